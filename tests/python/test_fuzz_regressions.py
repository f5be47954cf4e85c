"""The inputs of the fuzz targets (fuzz/corpus: seeds, fuzz/regressions: inputs
that once crashed or hung) replayed through the module's public API: each
ends with a result or a Python exception, never a crash or a hang."""

import pathlib

import pytest

from conftest import ROOT

FUZZ = ROOT / "fuzz"
PROFILES = ["DL", "DY", "EQ", "EQBD", "GL", "OP", "SC", "SSH", "SV", "TP"]
SEPARATOR = b"\n--8<--\n"


def inputs(target):
    found = []
    for kind in ("corpus", "regressions"):
        folder = FUZZ / kind / target
        if folder.is_dir():
            found += [pytest.param(p, id=f"{kind}/{p.name}") for p in sorted(folder.iterdir()) if p.is_file()]
    return found or [pytest.param(None, id="none")]


def write(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    return str(path)


@pytest.mark.parametrize("path", inputs("xml_reader"))
def test_xml_reader_inputs(velmarin, tmp_path, path):
    if path is None:
        pytest.skip("no inputs")
    try:
        velmarin.PyCimDataset.decode_file(write(tmp_path, "in.xml", path.read_bytes()))
    except RuntimeError:
        pass


@pytest.mark.parametrize("path", inputs("decode_write"))
def test_decode_write_inputs(velmarin, tmp_path, path):
    if path is None:
        pytest.skip("no inputs")
    try:
        ds = velmarin.PyCimDataset.decode_file(write(tmp_path, "in.xml", path.read_bytes()))
    except RuntimeError:
        return
    for ident, element in ds.entries().items():
        try:
            ds[ident] = element
        except (RuntimeError, ValueError):
            pass
    try:
        ds.write_xml_files(str(tmp_path / "out"), PROFILES)
    except RuntimeError:
        return
    for profile in PROFILES:
        velmarin.PyCimDataset.decode_file(str(tmp_path / "out" / f"{profile}.xml"))


@pytest.mark.parametrize("path", inputs("validate"))
def test_validate_inputs(velmarin, tmp_path, path):
    if path is None:
        pytest.skip("no inputs")
    data = path.read_bytes()
    flags = 0
    if data[:1].isdigit():
        flags, data = int(data[:1]), data[1:]
    paths = [write(tmp_path, f"{n}.xml", doc) for n, doc in enumerate(data.split(SEPARATOR)[:4])]
    solved = bool(flags & 8) if flags & 4 else None
    try:
        velmarin.validate_files(paths, solved=solved, common=bool(flags & 1), quality=bool(flags & 2))
    except RuntimeError:
        pass
