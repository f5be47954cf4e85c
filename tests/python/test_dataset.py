"""PyCimDataset: element dicts, item assignment, deletion, merge, iteration."""

import threading

import pytest

from conftest import run_child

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


@pytest.mark.parametrize("deleted, then, expected", [
    (["_T1", "_T3"], None, ["_T2", "_T4"]),
    (["_T1", "_T2", "_T3", "_T4"], None, []),
    (["_T2"], ("_T2", "Terminal"), ["_T1", "_T3", "_T4", "_T2"]),
    (["_T2"], ("_T2", "Breaker"), ["_T1", "_T3", "_T4"]),
])
def test_every_class_reader_sees_deletions(velmarin, deleted, then, expected):
    ds = velmarin.PyCimDataset.decode_str(
        "<rdf:RDF>" + "".join(f'<cim:Terminal rdf:ID="_T{i}"/>' for i in range(1, 5)) + '<cim:Breaker rdf:ID="_B"/></rdf:RDF>')
    kept = {"Terminal": ds["_T2"], "Breaker": ds["_B"]}
    for i in deleted:
        del ds[i]
    if then:
        ds[then[0]] = dict(kept[then[1]], id=then[0])
    assert ds.by_type()["Terminal"] == expected
    assert ds.count_type("Terminal") == len(expected)
    assert [e["id"] for e in ds.get_type("Terminal")] == expected
    rows = ds.query("SELECT ?t WHERE { ?t a cim:Terminal }")
    assert sorted(r["t"].rsplit("/", 1)[-1] for r in rows) == sorted(i.lstrip("_") for i in expected)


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


# Merges between the same two datasets in opposite roles, while queries hold
# each dataset's lock without the interpreter lock (building their store
# again after every merge), so the merges wait for the locks of both.
OPPOSITE_MERGES_CHILD = r"""
import threading
import velmarin


def decode(ids):
    return velmarin.PyCimDataset.decode_str(
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">'
        + "".join(f'<cim:Breaker rdf:ID="_b{i}"/>' for i in ids) + "</rdf:RDF>")


a, b = decode(range(0, 150)), decode(range(150, 300))
done = threading.Event()


def merges(into, other):
    while not done.is_set():
        into.merge(other)


def queries():
    for _ in range(20):
        for ds in (a, b):
            ds.query("ASK { ?a ?b ?c . ?d ?e ?f FILTER(?f = cim:Nothing) }")
    done.set()


threads = [threading.Thread(target=merges, args=(a, b)), threading.Thread(target=merges, args=(b, a)),
           threading.Thread(target=queries)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(sorted(a.mrids() + b.mrids()) == sorted(f"_b{i}" for i in range(300)))
"""


def test_merges_in_opposite_roles_do_not_wait_on_each_other(velmarin):
    child = run_child(OPPOSITE_MERGES_CHILD, timeout=60)
    assert (child.returncode, child.stdout, child.stderr[-500:]) == (0, "True\n", "")


def test_merge_with_itself_never_shows_other_threads_an_empty_dataset(velmarin):
    shared = velmarin.PyCimDataset.decode_str(DOC)
    stop = threading.Event()
    errors = []

    def read():
        # A query builds the store without the interpreter lock while holding
        # the dataset's: the others then wait on the dataset, the way a
        # two-step merge lets them in between its steps.
        try:
            while not stop.is_set():
                assert shared.query("ASK { ?s ?p ?o }") is True
                shared["_L1"]
                shared["_BV"] = dict(shared["_BV"], name="bv")
                assert len(shared) == 3
        except Exception as e:  # noqa: BLE001 - collected and asserted below
            errors.append(e)

    threads = [threading.Thread(target=read) for _ in range(4)]
    for t in threads:
        t.start()
    try:
        for _ in range(2000):
            shared.merge(shared)
    finally:
        stop.set()
        for t in threads:
            t.join()
    assert errors == []
    assert shared["_BV"]["name"] == "bv"
    assert shared.by_type() == {"ACLineSegment": ["_L1"], "BaseVoltage": ["_BV"], "Disconnector": ["_S1"]}


def test_more_specific_class_of_a_merge_lists_the_identifier_once(velmarin):
    twice = velmarin.PyCimDataset.decode_str(
        '<rdf:RDF><cim:ACLineSegment rdf:ID="_X"/><cim:Equipment rdf:ID="_X"/></rdf:RDF>')
    twice.merge(velmarin.PyCimDataset.decode_str('<rdf:RDF><cim:ACLineSegment rdf:ID="_X"/></rdf:RDF>'))
    assert twice.count_type("ACLineSegment") == 1
    assert twice.count_type("Equipment") == 0
    assert twice["_X"]["_type"] == "ACLineSegment"
    del twice["_X"]
    assert twice.by_type() == {"ACLineSegment": [], "Equipment": []}


def cyclic_dict():
    d = {"_type": "ACLineSegment", "id": "_C"}
    d["loop"] = d
    return d


def cyclic_list():
    items = []
    items.append(items)
    return {"_type": "ACLineSegment", "id": "_C", "aliases": items}


def nested(depth, make):
    value = 1
    for _ in range(depth):
        value = make(value)
    return value


@pytest.mark.parametrize("value, error", [
    pytest.param(cyclic_dict(), ValueError, id="dict-containing-itself"),
    pytest.param(cyclic_list(), ValueError, id="list-containing-itself"),
    pytest.param({"_type": "ACLineSegment", "r": nested(100_000, lambda v: [v])}, RecursionError, id="deep-list"),
    pytest.param({"_type": "ACLineSegment", "x": nested(100_000, lambda v: {"k": v})}, RecursionError,
                 id="deep-dict"),
    pytest.param({"_type": "ACLineSegment", "x": nested(50_000, lambda v: (v,))}, RecursionError, id="deep-tuple"),
])
def test_assignment_of_a_cyclic_or_very_deep_value_raises_and_changes_nothing(ds, value, error):
    before = ds.entries()
    for key in ("_C", "_L1"):
        with pytest.raises(error, match="Circular reference detected|maximum nesting depth"):
            ds[key] = value
    assert ds.entries() == before


def test_shared_but_acyclic_values_and_moderate_depth_are_no_cycle(ds):
    shared = ["a"]
    ds["_L1"] = dict(ds["_L1"], ignored=[shared, shared], deep=nested(500, lambda v: [v]))
    assert ds["_L1"]["r"] == 1.0


# Python code that runs while a method holds the dataset's lock and comes back
# to the same dataset: a signal handler run by a query's signal checks, and a
# finaliser run by a collection while entries() builds its dicts. The action
# it takes is refused and changes nothing, even a merge that would move the
# objects of another dataset in.
REENTRY_CHILD = r"""
import gc
import signal
import sys
import velmarin


def decode(ids):
    lines = "".join(f'<cim:ACLineSegment rdf:ID="_L{i}"><cim:IdentifiedObject.name>L{i}</cim:IdentifiedObject.name>'
                    "</cim:ACLineSegment>" for i in ids)
    return velmarin.PyCimDataset.decode_str(
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">'
        f"{lines}</rdf:RDF>")


ds, other = decode(range(40)), decode(range(100, 105))
action = sys.argv[2]
seen, inside = [], False


def come_back():
    if inside:
        try:
            seen.append(eval(action))
        except RuntimeError as e:
            seen.append(str(e))


if sys.argv[1] == "signal-handler-in-query":
    def handler(*_):
        global inside
        come_back()
        if seen and inside:
            # Ends the query; a later tick, even one that comes before the
            # query's error is caught, does nothing.
            inside = False
            raise RuntimeError(str(seen[-1]))

    signal.signal(signal.SIGALRM, handler)
    signal.setitimer(signal.ITIMER_REAL, 0.05, 0.05)  # again and again, until one comes during the query
    inside = True
    try:
        ds.query("ASK { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l FILTER(?l = cim:Nothing) }")
    except RuntimeError as e:
        print(e)
    inside = False
    signal.setitimer(signal.ITIMER_REAL, 0)
else:
    class Cycle:
        def __init__(self):
            self.me = self

        def __del__(self):
            come_back()

    for _ in range(20):
        Cycle()
    gc.set_threshold(1)
    inside = True
    got = ds.entries()
    inside = False
    gc.set_threshold(700)
    print(*sorted(set(map(str, seen))) or ["no collection while entries() ran"], sep="\n")
    assert len(got) == 40
print(len(ds), sorted(other) == [f"_L{i}" for i in range(100, 105)], ds.query("ASK { ?l a cim:ACLineSegment }"))
"""


@pytest.mark.parametrize("action", ["len(ds)", "ds.merge(other)", "other.merge(ds)"])
@pytest.mark.parametrize("case", ["signal-handler-in-query", "finaliser-in-entries"])
def test_reentry_from_the_thread_holding_the_lock_raises_and_changes_nothing(velmarin, case, action):
    child = run_child(REENTRY_CHILD, case, action, timeout=30)
    assert child.returncode == 0, child.stderr[-500:]
    if "no collection" in child.stdout:
        pytest.skip("this interpreter ran no collection inside entries()")
    assert child.stdout.splitlines() == ["dataset is in use by this thread", "40 True True"]
