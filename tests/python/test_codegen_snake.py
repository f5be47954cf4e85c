"""The snake rule and the member-name exceptions of the generator."""

import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "codegen"))

import schema  # noqa: E402


@pytest.mark.parametrize("name, expected", [
    ("mRID", "m_rid"),
    ("energyIdentCodeEic", "energy_ident_code_eic"),
    ("governorSCD", "governor_scd"),
    ("targetPWMfactor", "target_pw_mfactor"),
    ("maxR0ToX0Ratio", "max_r0to_x0ratio"),
    ("value1Unit", "value1unit"),
    ("DCTopologicalNodes", "dc_topological_nodes"),
    ("ACDCConverter", "acdc_converter"),
    ("IdentifiedObject", "identified_object"),
    ("PFVArControllerType1Dynamics", "pfv_ar_controller_type1dynamics"),
    ("ExcIEEEAC1A", "exc_ieeeac1a"),
    ("ExcAC4A", "exc_ac4a"),
    ("x", "x"),
])
def test_snake_rule(name, expected):
    assert schema.snake(name) == expected


@pytest.mark.parametrize("cls, attr, key", [
    ("ControlArea", "type", "type_"),
    ("StreetDetail", "type", "type_"),
    ("SynchronousMachine", "type", "type_"),
    ("PFVArType2Common1", "ref", "ref_"),
    ("ExcBBC", "switch", "switch_"),
    ("DiagramObject", "IdentifiedObject", "identified_object_"),
    ("SvSwitch", "Switch", "switch"),
    ("Terminal", "phases", "phases"),
])
def test_member_keys(cls, attr, key):
    assert schema.member_key(cls, attr) == key


def test_cpp_names_avoid_keywords():
    assert schema.cpp_ident("switch") == "switch_"
    assert schema.cpp_ident("name") == "name"


def test_schema_loads_every_class():
    s = schema.load(pathlib.Path(__file__).resolve().parents[2] / "schema")
    assert len(s.classes) == 446
    assert sum(1 for c in s.classes.values() if s.is_parent(c)) == 83


def test_schema_rejects_bad_rows(tmp_path):
    cases = {
        "unsorted": "A : - | cim | EQ\n  b double cim EQ\n  a double cim EQ\n",
        "unknown parent": "A : B | cim | EQ\n",
        "profile of no class": "A : - | cim | EQ\n  a double cim SSH\n",
        "bad datatype": "A : - | cim | EQ\n  a float cim EQ\n",
        "member clash": "A : - | cim | EQ\n  x double cim EQ\nB : A | cim | EQ\n  x double cim EQ\n",
    }
    for what, text in cases.items():
        d = tmp_path / what.replace(" ", "_")
        d.mkdir()
        (d / "a.cls").write_text(text)
        with pytest.raises(schema.SchemaError):
            schema.load(d)
