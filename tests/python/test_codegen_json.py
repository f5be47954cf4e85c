"""The JSON reader tables the generator derives from the schema."""

import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "codegen"))

import gen_json  # noqa: E402
import schema  # noqa: E402


@pytest.fixture(scope="module")
def loaded():
    return schema.load(ROOT / "schema")


@pytest.mark.parametrize("keys, order", [
    (["b", "a"], [1, 0]),
    (["a_b", "ab", "a"], [2, 0, 1]),          # "_" sorts before letters, a prefix first
    (["flim2", "flim10", "flim1"], [2, 1, 0]),  # bytes, not numbers
    (["Zeta", "alpha"], [0, 1]),              # upper case first
    ([], []),
])
def test_key_order_is_byte_order(keys, order):
    assert gen_json.key_order(keys) == order


@pytest.mark.parametrize("cls, first, count", [
    ("IdentifiedObject", ("id", "id"), 6),
    ("SvVoltage", ("id", "id"), 4),
    ("ExcBBC", ("efdmax", "efdmax"), 11),
    ("StreetDetail", ("id", "id"), 14),
    ("PowerSystemResource", None, 0),
])
def test_own_keys(loaded, cls, first, count):
    keys = gen_json.own_keys(loaded.classes[cls])
    assert len(keys) == count
    assert (keys[0] if keys else None) == first


def test_renamed_members_keep_their_key(loaded):
    assert ("switch_", "switch_") in gen_json.own_keys(loaded.classes["ExcBBC"])
    assert ("type_", "type_") in gen_json.own_keys(loaded.classes["StreetDetail"])
    assert ("identified_object_", "identified_object_") in gen_json.own_keys(loaded.classes["DiagramObject"])


def test_every_class_has_a_reader(loaded):
    files = gen_json.generate(loaded)
    assert sorted(files) == sorted(gen_json.outputs(loaded))
    text = "".join(files.values())
    for name in loaded.classes:
        assert text.count(f"constinit const ClassReader kReader{name}{{") == 1, name
    index = files["src/json_readers_index.cpp"]
    assert index.count("&generated::kReader") == len(loaded.classes)


def test_escaped_ranges():
    ranges = gen_json.escaped_ranges()
    assert all(a <= b for a, b in ranges)
    assert all(b + 1 < c for (_, b), (c, _) in zip(ranges, ranges[1:]))  # sorted, disjoint, merged

    def escaped(cp):
        return any(a <= cp <= b for a, b in ranges)

    for cp in (0x0, 0x1F, 0x7F, 0x85, 0xA0, 0x301, 0x200B, 0x2028, 0xE000, 0xFEFF, 0x10FFFF, 0x3164):
        assert escaped(cp), hex(cp)
    for cp in (0x20, ord("a"), ord("~"), 0xE9, 0x4E2D, 0x1F600):
        assert not escaped(cp), hex(cp)
