"""Item assignment through the JSON readers: what is accepted, the error texts."""

import pytest

from conftest import run_child

BASE = {"_type": "ACLineSegment", "id": "_l", "description": "", "energy_ident_code_eic": "", "m_rid": "",
        "name": "", "short_name": ""}


@pytest.fixture
def ds(velmarin):
    return velmarin.PyCimDataset.decode_str('<rdf:RDF><cim:ACLineSegment rdf:ID="_l"/></rdf:RDF>')


@pytest.mark.parametrize("change, message", [
    ({"r": "1.5"}, 'invalid type: string "1.5", expected f64'),
    ({"r": True}, "invalid type: boolean `true`, expected f64"),
    ({"name": 5}, "invalid type: integer `5`, expected a string"),
    ({"name": None}, "invalid type: null, expected a string"),
    ({"base_voltage": 1.5}, "invalid type: floating point `1.5`, expected a string"),
    ({"aggregate": "yes"}, 'invalid type: string "yes", expected a boolean'),
    ({"m_rid": ["x"]}, "invalid type: sequence, expected a string"),
])
def test_wrong_kind_for_a_member(ds, change, message):
    with pytest.raises(RuntimeError) as e:
        ds["_l"] = dict(BASE, **change)
    assert str(e.value) == message


def test_missing_required_text(ds):
    value = dict(BASE)
    del value["name"]
    with pytest.raises(RuntimeError, match="^missing field `name`$"):
        ds["_l"] = value
    value = dict(BASE)
    del value["id"]
    with pytest.raises(RuntimeError, match="^missing field `id`$"):
        ds["_l"] = value


def test_integer_out_of_range(velmarin):
    ds = velmarin.PyCimDataset.decode_str("<r/>")
    value = {"_type": "Terminal", "id": "_t", "description": "", "energy_ident_code_eic": "", "m_rid": "",
             "name": "", "short_name": "", "sequence_number": 2 ** 63}
    with pytest.raises(RuntimeError, match=r"^invalid value: integer `9223372036854775808`, expected i64$"):
        ds["_t"] = value


def test_accepted_forms(ds):
    ds["_l"] = dict(BASE, r=None, x=2, extra={"nested": [1, 2]}, name="n")
    got = ds["_l"]
    assert "r" not in got                      # null optional: unset
    assert got["x"] == 2.0 and isinstance(got["x"], float)
    assert "extra" not in got                  # unknown keys are ignored
    assert got["name"] == "n"


def test_id_member_is_kept_while_the_key_decides_the_listing(ds):
    ds["x"] = dict(BASE, id="y")
    assert ds["x"]["id"] == "y"
    assert "x" in ds.by_type()["ACLineSegment"]


NON_FINITE = pytest.mark.parametrize("bad", [float("nan"), float("inf"), float("-inf")], ids=["nan", "inf", "-inf"])


@NON_FINITE
def test_a_nonfinite_float_leaves_an_optional_number_unset(ds, bad):
    ds["_l"] = dict(BASE, r=bad, x=bad, length=2.5)
    got = ds["_l"]
    assert "r" not in got and "x" not in got and got["length"] == 2.5
    xml = ds.to_xml_for_profile("EQ")
    assert "<cim:Conductor.length>2.5</cim:Conductor.length>" in xml
    assert "ACLineSegment.r>" not in xml and "ACLineSegment.x>" not in xml


SET_LINE = dict(BASE, aggregate=True, base_voltage="_bv", r=1.0)
SET_TERMINAL = dict(BASE, _type="Terminal", id="_t", sequence_number=2)
SET_LIMITS = dict(BASE, _type="AccumulatorLimitSet", id="_s", measurements=["_m"])


@NON_FINITE
@pytest.mark.parametrize("base, change", [
    (SET_LINE, lambda v: {"aggregate": v}),             # optional boolean
    (SET_LINE, lambda v: {"base_voltage": v}),          # optional reference
    (SET_TERMINAL, lambda v: {"sequence_number": v}),   # optional integer
    (SET_LINE, lambda v: {"name": v}),                  # required text
    (SET_LIMITS, lambda v: {"measurements": v}),        # required list
    (SET_LIMITS, lambda v: {"measurements": ["_m", v]}),
    (SET_LINE, lambda v: {"_type": v}),
], ids=["boolean", "reference", "integer", "text", "list", "list-element", "type"])
def test_a_nonfinite_float_is_taken_as_none(velmarin, bad, base, change):
    def outcome(value):
        ds = velmarin.PyCimDataset.decode_str("<r/>")
        try:
            ds["k"] = dict(base, **change(value))
        except (RuntimeError, ValueError) as e:
            return type(e), str(e)
        return ds["k"]

    assert outcome(bad) == outcome(None)


# Containers whose hooks change the element dict while it is converted. The
# child runs with the debug allocator, which fills freed memory, so a read of
# a freed object crashes instead of passing by luck.
HOSTILE_CHILD = r"""
import sys
import velmarin

ds = velmarin.PyCimDataset.decode_str('<rdf:RDF><cim:ACLineSegment rdf:ID="_l"/></rdf:RDF>')
before = ds["_l"]
value = {}


class ClearingList(list):
    def __getitem__(self, i):
        value.clear()
        return super().__getitem__(i)


class ClearingTuple(tuple):
    def __getitem__(self, i):
        value.clear()
        return super().__getitem__(i)


class FailingLength(list):
    def __len__(self):
        raise ValueError("no length")


hostile = {
    "list": lambda: ClearingList(["a", "b"]),
    "tuple": lambda: ClearingTuple(("a", "b")),
    "list-in-nested-dict": lambda: {"inner": ClearingList(["a", "b"])},
    "failing-length": lambda: FailingLength(["a"]),
}[sys.argv[1]]
value["hostile"] = hostile()  # first, so the other members are read after its hook ran
value.update({"_type": "ACLineSegment", "id": "_l", "description": "", "energy_ident_code_eic": "", "m_rid": "",
              "name": "renamed", "short_name": ""})
try:
    ds["_l"] = value
except Exception as e:
    assert ds["_l"] == before
    print("raised", type(e).__name__, e)
else:
    assert ds["_l"]["name"] == "renamed"
    print("stored")
"""


@pytest.mark.parametrize("case, expected", [
    ("list", "stored"),
    ("tuple", "stored"),
    ("list-in-nested-dict", "stored"),
    ("failing-length", "raised ValueError no length"),
])
def test_hooks_that_change_the_value_being_converted(velmarin, case, expected):
    # A container is converted as it was when the walk reached it.
    child = run_child(HOSTILE_CHILD, case, env={"PYTHONMALLOC": "debug"})
    assert child.returncode == 0, child.stderr[-500:]
    assert child.stdout.strip() == expected
