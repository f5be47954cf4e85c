"""validate_files from Python: phases, profile detection and the run arguments."""

import pytest

NS = ('xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#" '
      'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"')
DL = "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0"
SV = "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0"
OTHER = "http://example.org/no-such-profile"


def document(header_id, profiles, body, created="2026-01-01T00:00:00Z"):
    profile_lines = "".join(f"<md:Model.profile>{p}</md:Model.profile>" for p in profiles)
    created_line = f"<md:Model.created>{created}</md:Model.created>" if created is not None else ""
    return (f'<rdf:RDF {NS}><md:FullModel rdf:about="urn:uuid:{header_id}">{created_line}'
            "<md:Model.scenarioTime>2026-01-01T00:00:00Z</md:Model.scenarioTime>"
            "<md:Model.description>d</md:Model.description>"
            "<md:Model.modelingAuthoritySet>http://example.org</md:Model.modelingAuthoritySet>"
            f"<md:Model.version>1</md:Model.version>{profile_lines}</md:FullModel>{body}</rdf:RDF>")


DL_BODY = ('<cim:DiagramObjectPoint rdf:ID="_p1"><cim:DiagramObjectPoint.sequenceNumber>0'
           "</cim:DiagramObjectPoint.sequenceNumber></cim:DiagramObjectPoint>"
           '<cim:GeneratingUnit rdf:ID="_gu"/>'
           '<cim:DiagramObject rdf:ID="_do"><cim:DiagramObject.IdentifiedObject rdf:resource="#_gu"/></cim:DiagramObject>')


@pytest.fixture
def files(tmp_path):
    def write(name, text):
        path = tmp_path / name
        path.write_text(text, encoding="utf-8")
        return str(path)
    return write


def rule_ids(findings):
    return [v.rule_id for v in findings]


def test_header_set_runs_first_on_every_file(velmarin, files):
    a = files("a.xml", document("a", [OTHER], "", created=None))
    b = files("b.xml", document("b", [OTHER], "", created="2026-01-01"))
    found = velmarin.validate_files([a, b])
    assert rule_ids(found) == ["fh:Model.created-cardinality", "fh:Model.created-datatype"]
    assert [v.object_id for v in found] == ["urn:uuid:a", "urn:uuid:b"]
    v = found[0]
    assert (v.class_, v.property, v.severity, v.name) == ("FullModel", "Model.created", "sh:Violation",
                                                          "Model.created-cardinality")
    assert repr(v) == ("[sh:Violation] fh:Model.created-cardinality \u2014 Missing required property (attribute). "
                       "(urn:uuid:a)")
    assert str(v) == repr(v)
    with pytest.raises(AttributeError):
        v.rule_id = "x"


def test_detected_profiles_choose_the_rule_sets(velmarin, files):
    dl = files("dl.xml", document("dl", [DL], DL_BODY))
    nothing = files("none.xml", document("none", [OTHER], DL_BODY))
    assert "dlu:DiagramObjectPoint.sequenceNumber-valueRange" in rule_ids(velmarin.validate_files([dl]))
    assert rule_ids(velmarin.validate_files([nothing])) == []


@pytest.mark.parametrize("kwargs, present, absent", [
    ({}, ["dln301:DiagramObject.IdentifiedObject-GeneratingUnitvalueType",
          "dlu:DiagramObjectPoint.sequenceNumber-valueRange"], []),
    ({"solved": True}, ["dlu:DiagramObjectPoint.sequenceNumber-valueRange"],
     ["dln301:DiagramObject.IdentifiedObject-GeneratingUnitvalueType"]),
    ({"profiles": ["EQ"]}, [], ["dlu:DiagramObjectPoint.sequenceNumber-valueRange"]),
    ({"profiles": []}, ["dlu:DiagramObjectPoint.sequenceNumber-valueRange"], []),
    ({"silence": ["dlu:DiagramObjectPoint.sequenceNumber-valueRange"]},
     ["dln301:DiagramObject.IdentifiedObject-GeneratingUnitvalueType"],
     ["dlu:DiagramObjectPoint.sequenceNumber-valueRange"]),
    ({"silence": ["dlu:DiagramObjectPoint"]}, ["dlu:DiagramObjectPoint.sequenceNumber-valueRange"], []),
    ({"common": True, "quality": True}, ["dlu:DiagramObjectPoint.sequenceNumber-valueRange"], []),
])
def test_run_arguments(velmarin, files, kwargs, present, absent):
    dl = files("dl.xml", document("dl", [DL], DL_BODY))
    found = rule_ids(velmarin.validate_files([dl], **kwargs))
    for r in present:
        assert r in found
    for r in absent:
        assert r not in found


def test_a_declared_sv_profile_makes_the_run_solved(velmarin, files):
    dl = files("dl.xml", document("dl", [DL], DL_BODY))
    sv = files("sv.xml", document("sv", [SV], ""))
    found = rule_ids(velmarin.validate_files([dl, sv]))
    assert "dln301:DiagramObject.IdentifiedObject-GeneratingUnitvalueType" not in found
    found = rule_ids(velmarin.validate_files([dl, sv], solved=False))
    assert "dln301:DiagramObject.IdentifiedObject-GeneratingUnitvalueType" in found


def test_arguments_by_position_and_keyword(velmarin, files):
    dl = files("dl.xml", document("dl", [DL], DL_BODY))
    by_position = velmarin.validate_files([dl], None, None, False, False, None)
    by_keyword = velmarin.validate_files(paths=(dl,), profiles=None, solved=None, common=False, quality=False,
                                         silence=None)
    assert rule_ids(by_position) == rule_ids(by_keyword)


def test_errors(velmarin, files, tmp_path):
    good = files("a.xml", document("a", [OTHER], ""))
    with pytest.raises(RuntimeError, match=r"^No such file or directory \(os error 2\)$"):
        velmarin.validate_files([good, str(tmp_path / "missing.xml"), str(tmp_path / "also-missing")])
    assert velmarin.validate_files([]) == []


def test_real_models_validate(velmarin):
    from conftest import model_dirs, require_models
    require_models()
    for folder in model_dirs():
        files = sorted(str(p) for p in folder.glob("*.xml"))
        for solved in (None, True, False):
            found = velmarin.validate_files(files, solved=solved, common=True, quality=True)
            assert all(v.severity in ("sh:Violation", "sh:Warning", "sh:Info") for v in found)


@pytest.mark.parametrize("call", [
    "velmarin.validate_files([good, big])",
    "velmarin.PyCimDataset.decode_files([good, big])",
    "velmarin.PyCimDataset.decode_file(big)",
])
def test_a_file_too_large_for_memory_raises_memory_error(velmarin, tmp_path, call):
    # A file is read into room of its size; when that room cannot be had the
    # call ends with MemoryError, on whichever thread the file was read.
    from conftest import run_child
    good = tmp_path / "good.xml"
    good.write_text(document("1", [], ""))
    big = tmp_path / "big.xml"
    with open(big, "wb") as f:
        f.truncate(6 << 30)  # sparse: no disk taken, but 6 GiB of room needed
    done = run_child(f"""
import resource, sys, velmarin
good, big = sys.argv[1:]
resource.setrlimit(resource.RLIMIT_AS, (2 << 30, resource.RLIM_INFINITY))
try:
    {call}
except MemoryError:
    print("MemoryError")
""", str(good), str(big))
    assert done.stdout.split() == ["MemoryError"], done.stderr


def test_boundary_points_sharing_a_node_each_report(velmarin, files):
    # The model of bench/boundary_bench.py, small: every boundary point on the
    # shared node reports the missing injection; the breakers there are
    # two-terminal equipment. Solved models do not run the rules.
    import importlib.util
    from conftest import ROOT
    spec = importlib.util.spec_from_file_location("boundary_bench", ROOT / "bench" / "boundary_bench.py")
    bench = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(bench)
    path = files("shared_EQ.xml", bench.shared_node_model(4))
    rules = ("eqn600:BoundaryPoint-bppl1Bppl2", "eqn600:BoundaryPoint-bppl3")
    found = [(v.rule_id, v.object_id, v.message) for v in velmarin.validate_files([path], solved=False)
             if v.rule_id in rules]
    assert found == [(rules[0], "_N", "Boundary Point ConnectivityNode does not have an EquivalentInjection connected.")] * 4
    assert not [v for v in velmarin.validate_files([path], solved=True) if v.rule_id in rules]
