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
