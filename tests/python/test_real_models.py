"""Every real CGMES file decodes, with the objects the XML holds."""

import collections
import pathlib
import sys
import xml.etree.ElementTree as ET

import pytest

from conftest import MODELS, ROOT, model_dirs, or_skip, require_models

sys.path.insert(0, str(ROOT / "codegen"))
import schema  # noqa: E402

KNOWN = set(schema.load(ROOT / "schema").classes)
RDF = "{http://www.w3.org/1999/02/22-rdf-syntax-ns#}"


def model_files():
    return or_skip([f for d in model_dirs() for f in sorted(d.glob("*.xml"))])


def expected_counts(path):
    """Top-level elements with an identifier, per known class, read independently."""
    counts = collections.Counter()
    last = {}
    for el in ET.parse(path).getroot():
        local = el.tag.rsplit("}", 1)[-1]
        ident = el.get(RDF + "ID") or el.get(RDF + "about")
        if ident is None or local not in KNOWN:
            continue
        ident = ident.rsplit("#", 1)[-1]
        if not ident:
            continue
        counts[local] += 1
        last[ident] = el
    return counts, last


@pytest.mark.parametrize("path", model_files(), ids=lambda p: f"{p.parent.name}/{p.name}" if p else "absent")
def test_file_decodes_with_every_object(velmarin, path):
    ds = velmarin.PyCimDataset.decode_file(str(path))
    counts, last = expected_counts(path)
    assert {k: len(v) for k, v in ds.by_type().items() if v} == dict(counts)
    assert len(ds) == len(last)
    # Spot checks of typed values against the source text.
    checked = 0
    for ident, el in list(last.items())[:400]:
        d = ds[ident]
        assert d["_type"] == el.tag.rsplit("}", 1)[-1]
        for prop in el:
            name = prop.tag.rsplit("}", 1)[-1]
            cls, _, attr = name.partition(".")
            key = schema.member_key(cls, attr)
            res = prop.get(RDF + "resource")
            if key not in d:
                continue
            if res is not None and isinstance(d[key], str):
                assert d[key] == res.rsplit("#", 1)[-1], (ident, name)
                checked += 1
            elif isinstance(d[key], bool) and prop.text:
                assert d[key] == (prop.text.strip() == "true"), (ident, name)
                checked += 1
            elif isinstance(d[key], float) and prop.text:
                assert d[key] == pytest.approx(float(prop.text)), (ident, name)
                checked += 1
    assert checked > 0 or len(last) < 5


def test_whole_folders_merge(velmarin):
    require_models()
    for folder in model_dirs():
        files = [str(f) for f in sorted(folder.glob("*.xml"))]
        merged = velmarin.PyCimDataset.decode_files(files)
        separate = [velmarin.PyCimDataset.decode_file(f) for f in files]
        assert len(merged) == len(set().union(*(set(s.mrids()) for s in separate)))
        # An element dict read back through item assignment is unchanged.
        for mrid in merged.mrids():
            d = merged[mrid]
            merged[mrid] = d
            assert merged[mrid] == d, mrid
