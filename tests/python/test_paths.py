"""File system paths: a NUL character is refused as open() refuses it."""

import pytest

DOC = '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"/>'


@pytest.fixture
def paths(tmp_path):
    real = tmp_path / "model.xml"
    real.write_text(DOC)
    # The text before the NUL names an existing file and directory: cutting the
    # path there would silently open them.
    return str(real), str(tmp_path)


@pytest.mark.parametrize("call", [
    lambda v, f, d: v.PyCimDataset.decode_file(f + "\0.other"),
    lambda v, f, d: v.PyCimDataset.decode_files([f, f + "\0"]),
    lambda v, f, d: v.validate_files([f + "\0x"]),
    lambda v, f, d: v.PyCimDataset.decode_str(DOC).write_xml_files(d + "\0sub", ["EQ"]),
], ids=["decode_file", "decode_files", "validate_files", "write_xml_files"])
def test_nul_in_a_path_is_a_value_error(velmarin, paths, call, tmp_path):
    before = sorted(p.name for p in tmp_path.iterdir())
    with pytest.raises(ValueError, match="embedded null byte"):
        call(velmarin, *paths)
    assert sorted(p.name for p in tmp_path.iterdir()) == before


@pytest.mark.parametrize("size", [10, 200_000, 6_000_000], ids=["small", "past-first-room", "large"])
def test_a_file_read_from_a_pipe_decodes_like_the_same_file(velmarin, tmp_path, size):
    # A pipe says nothing of its size: the reader grows its room as bytes come.
    # The writer is another process, as in the usual use of a named pipe.
    import os
    import subprocess
    body = "".join(f'<cim:Breaker rdf:ID="_b{i}"><cim:IdentifiedObject.name>n{i}</cim:IdentifiedObject.name>'
                   f'</cim:Breaker>' for i in range(size // 90 + 1))
    doc = ('<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" '
           'xmlns:cim="http://iec.ch/TC57/CIM100#">' + body + '</rdf:RDF>')
    plain = tmp_path / "model.xml"
    plain.write_text(doc)
    fifo = tmp_path / "model.pipe"
    os.mkfifo(fifo)
    writer = subprocess.Popen(["cp", str(plain), str(fifo)])
    try:
        piped = velmarin.PyCimDataset.decode_file(str(fifo))
    finally:
        writer.wait(timeout=60)
    read = velmarin.PyCimDataset.decode_file(str(plain))
    assert len(piped) == len(read) == size // 90 + 1
    assert piped.mrids() == read.mrids()
    assert piped["_b0"] == read["_b0"]
