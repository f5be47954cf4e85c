"""Profile RDF/XML output: round trips on the real models, rdflib as an
independent reader, and the file-writing edge cases."""

import os
import pathlib
import re
import sys
import uuid
import xml.etree.ElementTree as ET

import pytest

from conftest import ROOT, model_dirs, require_models

sys.path.insert(0, str(ROOT / "codegen"))
import schema  # noqa: E402

rdflib = pytest.importorskip("rdflib", reason="python3-rdflib is not installed (the RDF/XML oracle)")

from gen_records import PROFILE_IRIS  # noqa: E402  (the one table of profile IRIs)
PROFILES = list(PROFILE_IRIS)
MD = "http://iec.ch/TC57/61970-552/ModelDescription/1#"
RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
HEADER_NAMESPACE = uuid.UUID("a2f26cf2-4ef4-4c77-b522-e2c6f46c988a")
SYNTHESIZED = " profile, header synthesized by velmarin"
BASE = "http://velmarin.test/model"

SCHEMA = schema.load(ROOT / "schema")

MODEL_PARAMS = [pytest.param(d, id=d.name) for d in model_dirs()] or [pytest.param(None, id="no-models")]


def comparable(obj, written):
    """Whether every part of an object is exchanged by one of the written
    profiles: its class, and each member that holds a value."""
    cls = SCHEMA.classes.get(obj["_type"])
    if cls is None or not set(cls.profiles) & written:
        return False
    exchanged = {a.key for a in SCHEMA.all_members(cls) if set(a.profiles) & written}
    return all(key in exchanged for key, value in obj.items()
               if key not in ("_type", "id") and value not in ("", [], None))


def expected_header_urn(profile, ids):
    name = profile + "".join("\0" + i for i in sorted(ids, key=lambda s: s.encode()))
    return "urn:uuid:" + str(uuid.uuid5(HEADER_NAMESPACE, name))


class Written:
    def __init__(self, velmarin, model, out):
        self.sources = sorted(str(p) for p in model.glob("*.xml"))
        self.dataset = velmarin.PyCimDataset.decode_files(self.sources)
        self.out = out
        self.dataset.write_xml_files(str(out), PROFILES)
        self.paths = {p: out / f"{p}.xml" for p in PROFILES}
        self.original = self.dataset.entries()
        self._graphs = {}

    def graph(self, profile):
        """The written document as rdflib reads it, parsed once."""
        if profile not in self._graphs:
            g = rdflib.Graph()
            g.parse(str(self.paths[profile]), format="xml", publicID=BASE)
            self._graphs[profile] = g
        return self._graphs[profile]


@pytest.fixture(scope="module", params=MODEL_PARAMS)
def written(request, velmarin, tmp_path_factory):
    if request.param is None:
        require_models()
    return Written(velmarin, request.param, tmp_path_factory.mktemp(request.param.name))


def test_round_trip_keeps_every_object(velmarin, written):
    back = velmarin.PyCimDataset.decode_files([str(written.paths[p]) for p in PROFILES]).entries()
    written_profiles = set(PROFILES)
    compared = 0
    for ident, obj in written.original.items():
        if not comparable(obj, written_profiles):
            continue
        assert back.get(ident) == obj, ident
        compared += 1
    assert compared == len(written.original)
    for ident in back.keys() - written.original.keys():
        assert back[ident]["_type"] == "FullModel" and back[ident]["description"].endswith(SYNTHESIZED), ident


def test_writing_what_was_written_and_read_back_gives_the_same_bytes(velmarin, written, tmp_path):
    """A header declaring several profiles is written in each of their
    documents and again in FH; reading them all back must not grow it."""
    back = velmarin.PyCimDataset.decode_files([str(written.paths[p]) for p in PROFILES])
    # The headers the first write synthesized are new objects by design.
    synthesized = set(back.mrids()) - written.original.keys()
    for ident in synthesized:
        assert back[ident]["_type"] == "FullModel" and back[ident]["description"].endswith(SYNTHESIZED), ident
        del back[ident]
    back.write_xml_files(str(tmp_path), PROFILES)
    for profile in PROFILES:
        assert (tmp_path / f"{profile}.xml").read_bytes() == written.paths[profile].read_bytes(), profile


@pytest.mark.parametrize("profile", PROFILES)
def test_document_parses_and_header_declares_profile(velmarin, written, profile):
    path = written.paths[profile]
    graph = written.graph(profile)

    root = ET.parse(path).getroot()
    header = root[0]
    assert header.tag == "{%s}FullModel" % MD
    about = header.get("{%s}about" % RDF)
    declared = [e.text for e in header.findall("{%s}Model.profile" % MD)]
    assert PROFILE_IRIS[profile] in declared
    assert (rdflib.URIRef(about), rdflib.URIRef(MD + "Model.profile"),
            rdflib.Literal(PROFILE_IRIS[profile])) in graph

    declaring = sorted((i for i, o in written.original.items()
                        if o["_type"] == "FullModel" and PROFILE_IRIS[profile] in o["profile"]),
                       key=lambda s: s.encode())
    if declaring:
        assert about == declaring[0]
        alone = velmarin.PyCimDataset.decode_file(str(path))
        assert alone[about] == written.original[about]
    else:
        assert about == expected_header_urn(profile, written.original.keys())
        assert header.find("{%s}Model.description" % MD).text == profile + SYNTHESIZED


def test_rdflib_reads_the_source_statements_back(written):
    """Every statement of the source files, and nothing else but synthesized
    headers, read by rdflib from the written documents. Classes are compared
    by local name: the class table may place a class in another namespace
    than a source file did."""
    def normalized(graphs):
        out = set()
        for graph in graphs:
            synthesized = {s for s, o in graph.subject_objects(rdflib.URIRef(MD + "Model.description"))
                           if str(o).endswith(SYNTHESIZED)}
            for s, p, o in graph:
                if s in synthesized:
                    continue
                if p == rdflib.RDF.type:
                    o = str(o).rsplit("#", 1)[-1]
                out.add((s, p, o))
        return out

    source = rdflib.Graph()
    for path in written.sources:
        source.parse(path, format="xml", publicID=BASE)
    assert normalized(written.graph(p) for p in PROFILES) == normalized([source])


# --- small datasets -------------------------------------------------------------

SMALL = (
    '<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" '
    'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
    '<cim:Terminal rdf:ID="_T"><cim:IdentifiedObject.name>t &amp; &lt;x&gt;</cim:IdentifiedObject.name>'
    '<cim:ACDCTerminal.connected>true</cim:ACDCTerminal.connected></cim:Terminal>'
    '<cim:Terminal rdf:ID="_a&amp;b"><cim:IdentifiedObject.name>odd</cim:IdentifiedObject.name>'
    '<cim:Terminal.ConductingEquipment rdf:resource="#_T"/></cim:Terminal>'
    '<cim:Terminal rdf:about="urn:uuid:3f1d"><cim:IdentifiedObject.name>urn</cim:IdentifiedObject.name>'
    '<cim:Terminal.ConductingEquipment rdf:resource="#_a&amp;b"/></cim:Terminal>'
    '</rdf:RDF>'
)


@pytest.fixture
def small(velmarin):
    return velmarin.PyCimDataset.decode_str(SMALL)


def test_to_xml_for_profile_round_trips_odd_identifiers(velmarin, small):
    text = small.to_xml_for_profile(profile="EQ")
    assert isinstance(text, str)
    again = velmarin.PyCimDataset.decode_str(text)
    for ident in small.mrids():
        kept = {k: v for k, v in small[ident].items() if k != "connected"}  # a property of SSH
        assert again[ident] == kept
    assert 'rdf:about="#_a&amp;b"' in text and 'rdf:about="urn:uuid:3f1d"' in text
    graph = rdflib.Graph()
    graph.parse(data=text, format="xml", publicID=BASE)
    name = rdflib.URIRef("http://iec.ch/TC57/CIM100#IdentifiedObject.name")
    assert graph.value(rdflib.URIRef(BASE + "#_a&b"), name) == rdflib.Literal("odd")
    assert graph.value(rdflib.URIRef("urn:uuid:3f1d"), name) == rdflib.Literal("urn")


@pytest.mark.parametrize("profile", ["eq", "XX", "", "EQ "])
def test_unknown_profile_gives_an_almost_empty_document(small, profile):
    assert small.to_xml_for_profile(profile).count("\n") == 3


def test_unwritable_character_names_object_and_property(velmarin):
    ds = velmarin.PyCimDataset.decode_str(
        '<rdf:RDF><cim:Terminal rdf:ID="_T"><cim:IdentifiedObject.name>a&#1;b</cim:IdentifiedObject.name>'
        '</cim:Terminal></rdf:RDF>')
    with pytest.raises(RuntimeError, match=r'object "_T", property "IdentifiedObject.name".*U\+0001'):
        ds.to_xml_for_profile("EQ")
    assert "_T" not in ds.to_xml_for_profile("SSH")


def test_after_drop_blocks_only_the_header(small):
    small.drop_blocks()
    text = small.to_xml_for_profile("EQ")
    assert "EQ" + SYNTHESIZED in text and "cim:Terminal" not in text


def test_argument_errors(small, tmp_path):
    with pytest.raises(TypeError, match="profile"):
        small.to_xml_for_profile(1)
    with pytest.raises(TypeError, match="profiles"):
        small.write_xml_files(str(tmp_path), "EQ")
    with pytest.raises(TypeError, match="dir"):
        small.write_xml_files(tmp_path, ["EQ"])


def test_write_xml_files_creates_parents_and_matches_to_xml(small, tmp_path):
    target = tmp_path / "a" / "b" / "c"
    assert small.write_xml_files(dir=str(target), profiles=["EQ", "SSH", "XX"]) is None
    assert sorted(p.name for p in target.iterdir()) == ["EQ.xml", "SSH.xml", "XX.xml"]
    for p in ("EQ", "SSH", "XX"):
        assert (target / f"{p}.xml").read_bytes() == small.to_xml_for_profile(p).encode()


def test_write_xml_files_empty_list_creates_only_the_directory(small, tmp_path):
    target = tmp_path / "new" / "dir"
    small.write_xml_files(str(target), [])
    assert target.is_dir() and list(target.iterdir()) == []
    small.write_xml_files(str(target) + "/", [])  # an existing directory is fine


def test_write_xml_files_same_entry_twice_and_replaces_content(small, tmp_path):
    (tmp_path / "EQ.xml").write_text("x" * 100000)
    small.write_xml_files(str(tmp_path), ["EQ", "EQ"])
    assert [p.name for p in tmp_path.iterdir()] == ["EQ.xml"]
    assert (tmp_path / "EQ.xml").read_text() == small.to_xml_for_profile("EQ")


@pytest.mark.parametrize("bad", ["..", ".", "", "a/b", "/EQ", "EQ/", "E\0Q"])
def test_write_xml_files_refuses_entries_before_creating_anything(small, tmp_path, bad):
    target = tmp_path / "never"
    with pytest.raises(ValueError) as info:
        small.write_xml_files(str(target), ["EQ", bad])
    assert '"%s"' % bad.replace("\0", "\\x00") in str(info.value)
    assert not target.exists()


@pytest.mark.parametrize("layout", ["dir is a file", "parent is a file"])
def test_write_xml_files_when_the_directory_cannot_be(small, tmp_path, layout):
    blocker = tmp_path / "blocker"
    blocker.write_text("keep")
    target = blocker if layout == "dir is a file" else blocker / "sub"
    with pytest.raises(RuntimeError, match=r"os error \d+"):
        small.write_xml_files(str(target), ["EQ"])
    assert blocker.read_text() == "keep"


def test_write_xml_files_stops_at_the_first_failing_file(small, tmp_path):
    (tmp_path / "SSH.xml").mkdir()  # a file cannot replace a directory, not even for root
    with pytest.raises(RuntimeError, match=r"Is a directory \(os error \d+\)"):
        small.write_xml_files(str(tmp_path), ["EQ", "SSH", "TP"])
    assert (tmp_path / "EQ.xml").is_file()
    assert not (tmp_path / "TP.xml").exists()


def test_write_xml_files_read_only_directory(small, tmp_path):
    target = tmp_path / "ro"
    target.mkdir()
    target.chmod(0o555)
    try:
        if os.access(target, os.W_OK):
            pytest.skip("this user may write into read-only directories (root)")
        with pytest.raises(RuntimeError, match=r"Permission denied \(os error 13\)"):
            small.write_xml_files(str(target), ["EQ"])
        assert list(target.iterdir()) == []
    finally:
        target.chmod(0o755)


def test_identifiers_that_differ_only_by_an_escape_stay_distinct(velmarin, tmp_path):
    ds = velmarin.PyCimDataset.decode_str(SMALL)
    base = {k: v for k, v in ds["_T"].items() if k != "connected"}
    idents = ["a&b", "a&amp;b", "a<b", "a&lt;b", 'a"b\'c', "a&quot;b'c"]
    for n, ident in enumerate(idents):
        ds[ident] = dict(base, id=ident, name=f"n{n}", conducting_equipment=ident)
    ds.write_xml_files(str(tmp_path), ["EQ"])
    again = velmarin.PyCimDataset.decode_file(str(tmp_path / "EQ.xml"))
    names = {again[i]["name"]: i for i in again.mrids() if again[i].get("name", "").startswith("n")}
    assert len(names) == len(idents)
    for ident in names.values():
        assert again[ident]["conducting_equipment"] == ident
    assert names["n1"] == "a&amp;b" and names["n3"] == "a&lt;b"
    graph = rdflib.Graph()
    graph.parse(str(tmp_path / "EQ.xml"), format="xml", publicID=BASE)


# Each identifier refers to the next one, so references are checked with them.
ODD_IDENTIFIERS = ["x&b", "y&b", "a<b", 'q"r', "it's", "&amp;", "&quot;", "a&lt;b>", "_\u00e9\u20ac", "_plain",
                   "a#b", "c#b", "#lead", "trail#", "x##y", "http://example.org/x#y", "a\tb", "a\nb", "a\rb"]


def odd_dataset(velmarin, identifiers):
    ds = velmarin.PyCimDataset.decode_str(SMALL)
    base = {k: v for k, v in ds["_T"].items() if k != "connected"}
    for ident in list(ds.mrids()):
        del ds[ident]
    for n, ident in enumerate(identifiers):
        ds[ident] = dict(base, id=ident, name=f"n{n}",
                         conducting_equipment=identifiers[(n + 1) % len(identifiers)])
    return ds


def terminals(ds):
    return {ident: (ds[ident]["name"], ds[ident]["conducting_equipment"])
            for ident in ds.mrids() if ds[ident]["_type"] == "Terminal"}


@pytest.mark.parametrize("how", ["write_xml_files", "to_xml_for_profile"])
def test_odd_identifiers_come_back_unchanged_and_distinct(velmarin, tmp_path, how):
    ds = odd_dataset(velmarin, ODD_IDENTIFIERS)
    if how == "write_xml_files":
        ds.write_xml_files(str(tmp_path), PROFILES)
        again = velmarin.PyCimDataset.decode_files([str(tmp_path / f"{p}.xml") for p in PROFILES])
        text = (tmp_path / "EQ.xml").read_bytes().decode()
    else:
        text = ds.to_xml_for_profile("EQ")
        again = velmarin.PyCimDataset.decode_str(text)
    assert len(terminals(ds)) == len(ODD_IDENTIFIERS)
    assert terminals(again) == terminals(ds)
    # A standard XML reader resolves the escapes the same way ...
    cim, rdf = "{http://iec.ch/TC57/CIM100#}", "{%s}" % RDF
    read = {}
    for el in ET.fromstring(text).iter(cim + "Terminal"):
        ident = el.get(rdf + "ID") or el.get(rdf + "about").removeprefix("#")
        ref = el.find(cim + "Terminal.ConductingEquipment").get(rdf + "resource").removeprefix("#")
        read[ident] = (el.findtext(cim + "IdentifiedObject.name"), ref)
    assert read == terminals(ds)
    # ... and so does an RDF reader, which drops tab, line feed and carriage
    # return from an IRI (no IRI may hold them) whatever the document says.
    graph = rdflib.Graph()
    graph.parse(data=text, format="xml", publicID=BASE)
    name = rdflib.URIRef("http://iec.ch/TC57/CIM100#IdentifiedObject.name")
    for n, ident in enumerate(ODD_IDENTIFIERS):
        if not set(ident) & set("\t\n\r"):
            assert graph.value(rdflib.URIRef(BASE + "#" + ident), name) == rdflib.Literal(f"n{n}"), ident


def test_texts_holding_a_number_sign_come_back_from_every_place_they_are_written(velmarin):
    """A header's identifier and its references, an enumeration value and a
    "Class.member" text each take a base of their own when written."""
    ds = velmarin.PyCimDataset.decode_str(SMALL)
    ds["m#1"] = {"_type": "FullModel", "id": "m#1", "created": "", "description": "",
                 "modeling_authority_set": "", "scenario_time": "", "supersedes": [],
                 "profile": [PROFILE_IRIS["EQ"]], "dependent_on": ["d#2", "urn:uuid:x#y", "_plain"]}
    ds["t#1"] = dict({k: v for k, v in ds["_T"].items() if k != "connected"},
                     id="t#1", phases="PhaseCode.A#B", conducting_equipment="ACLineSegment.x#y")
    text = ds.to_xml_for_profile("EQ")
    again = velmarin.PyCimDataset.decode_str(text)
    for ident in ("m#1", "t#1"):
        assert again[ident] == {k: v for k, v in ds[ident].items() if k != "connected"}, ident
    graph = rdflib.Graph()
    graph.parse(data=text, format="xml", publicID=BASE)
    assert (rdflib.URIRef(BASE + "#m#1"), rdflib.URIRef(MD + "Model.DependentOn"),
            rdflib.URIRef(BASE + "#d#2")) in graph
