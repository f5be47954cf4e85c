"""PyCimDataset: element dicts, item assignment, deletion, merge, iteration."""

import threading

import pytest

DOC = """<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">
  <cim:ACLineSegment rdf:ID="_L1">
    <cim:IdentifiedObject.name>Line 1</cim:IdentifiedObject.name>
    <cim:ACLineSegment.r>1</cim:ACLineSegment.r>
    <cim:ConductingEquipment.BaseVoltage rdf:resource="#_BV"/>
  </cim:ACLineSegment>
  <cim:BaseVoltage rdf:ID="_BV">
    <cim:BaseVoltage.nominalVoltage>400</cim:BaseVoltage.nominalVoltage>
  </cim:BaseVoltage>
  <cim:Disconnector rdf:ID="_S1"/>
</rdf:RDF>
"""


@pytest.fixture
def ds(velmarin):
    return velmarin.PyCimDataset.decode_str(DOC)


def test_element_dicts(ds):
    line = ds["_L1"]
    assert list(line)[0] == "_type"
    assert list(line)[1:] == sorted(list(line)[1:])
    assert line["_type"] == "ACLineSegment"
    assert line["r"] == 1.0 and isinstance(line["r"], float)
    assert line["base_voltage"] == "_BV"
    assert "x" not in line
    assert ds.get("_missing") is None
    assert ds.get("#_L1") is None
    with pytest.raises(KeyError) as e:
        ds["_missing"]
    assert e.value.args == ("_missing",)


def test_reads(ds):
    assert len(ds) == 3
    assert sorted(ds.mrids()) == ["_BV", "_L1", "_S1"]
    assert sorted(ds) == sorted(ds.mrids())
    assert ds.by_type() == {"ACLineSegment": ["_L1"], "BaseVoltage": ["_BV"], "Disconnector": ["_S1"]}
    assert ds.count_type("ACLineSegment") == 1 and ds.count_type("Nope") == 0
    assert [d["id"] for d in ds.get_type("BaseVoltage")] == ["_BV"]
    assert ds.get_type("Nope") == []
    assert set(ds.entries()) == {"_BV", "_L1", "_S1"}
    assert "_L1" in ds and "_x" not in ds


def test_assignment_moves_between_classes(ds):
    ds["_S1"] = {"_type": "Breaker", "id": "_S1", "description": "", "energy_ident_code_eic": "", "m_rid": "",
                 "name": "b", "short_name": "", "open": True}
    assert ds.count_type("Disconnector") == 0
    assert ds.by_type()["Disconnector"] == []
    assert ds["_S1"]["_type"] == "Breaker" and ds["_S1"]["open"] is True


def test_assignment_errors_leave_the_dataset(ds):
    before = ds.entries()
    for value in (5, {"id": "_x"}, {"_type": 1}):
        with pytest.raises(ValueError, match='element dict missing "_type" key'):
            ds["_x"] = value
    with pytest.raises(ValueError, match='unknown CIM type "Nope"'):
        ds["_x"] = {"_type": "Nope"}
    with pytest.raises(RuntimeError, match="JSON number out of range"):
        ds["_x"] = {"_type": "ACLineSegment", "r": 10 ** 30}
    with pytest.raises(TypeError, match="argument 'mrid'"):
        ds[5] = {"_type": "ACLineSegment"}
    assert ds.entries() == before


def test_delete_and_iterate_over_a_snapshot(ds):
    it = iter(ds)
    del ds["_L1"]
    with pytest.raises(KeyError):
        del ds["_L1"]
    assert sorted(it) == ["_BV", "_L1", "_S1"]
    assert len(ds) == 2
    with pytest.raises(StopIteration):
        next(it)


def test_merge(velmarin, ds):
    other = velmarin.PyCimDataset.decode_str(
        '<rdf:RDF><cim:Terminal rdf:ID="_T"/><cim:ACLineSegment rdf:ID="_L1">'
        '<cim:ACLineSegment.x>2</cim:ACLineSegment.x></cim:ACLineSegment></rdf:RDF>')
    ds.merge(other)
    assert len(other) == 0
    assert len(ds) == 4
    assert ds["_L1"]["x"] == 2.0 and ds["_L1"]["r"] == 1.0
    ds.merge(ds)
    assert len(ds) == 4


def test_threads_decode_read_and_merge(velmarin):
    shared = velmarin.PyCimDataset.decode_str(DOC)
    errors = []

    def work(n):
        try:
            for i in range(30):
                mine = velmarin.PyCimDataset.decode_str(DOC.replace("_L1", f"_L{n}_{i}"))
                shared.merge(mine)
                mine.merge(shared)
                shared.merge(mine)
                len(shared)
                list(shared)
                shared.get_type("ACLineSegment")
        except Exception as e:  # noqa: BLE001 - collected and asserted below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(n,)) for n in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert shared.count_type("ACLineSegment") == 1 + 8 * 30
