"""PyCimDataset.query: result forms, the cached store, errors, real-model
queries checked against rdflib on the same triples, and threads."""

import os
import re
import signal
import threading

import pytest

from conftest import MODELS

# The plugin loader of rdflib uses an interface newer Pythons deprecate.
pytestmark = pytest.mark.filterwarnings("ignore:SelectableGroups dict interface:DeprecationWarning")

CIM = "http://iec.ch/TC57/CIM100#"
XSD = "http://www.w3.org/2001/XMLSchema#"

DOC = """<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">
  <cim:ACLineSegment rdf:ID="_L1">
    <cim:IdentifiedObject.name>Line 1</cim:IdentifiedObject.name>
    <cim:ACLineSegment.r>1.5</cim:ACLineSegment.r>
    <cim:ConductingEquipment.BaseVoltage rdf:resource="#_BV"/>
    <cim:ACLineSegment.unlisted>only in the decoded block</cim:ACLineSegment.unlisted>
  </cim:ACLineSegment>
  <cim:ACLineSegment rdf:ID="_L2">
    <cim:IdentifiedObject.name>Line 2</cim:IdentifiedObject.name>
  </cim:ACLineSegment>
  <cim:BaseVoltage rdf:ID="_BV">
    <cim:BaseVoltage.nominalVoltage>400</cim:BaseVoltage.nominalVoltage>
  </cim:BaseVoltage>
</rdf:RDF>
"""

# True while the store was built from the decoded blocks: the rebuilt blocks
# of the typed objects do not keep the unlisted property.
LOSSLESS = "ASK { ?l cim:ACLineSegment.unlisted ?x }"

NEW_LINE = {"_type": "ACLineSegment", "id": "_L3", "description": "", "energy_ident_code_eic": "", "m_rid": "",
            "name": "Line 3", "short_name": ""}


@pytest.fixture
def ds(velmarin):
    return velmarin.PyCimDataset.decode_str(DOC)


def base_iri(ds):
    [row] = ds.query("SELECT ?l WHERE { ?l cim:IdentifiedObject.name 'Line 1' }")
    return row["l"][:-len("L1")]


# --- result forms -------------------------------------------------------------


@pytest.mark.parametrize("text, expected", [
    ("ASK { ?l a cim:ACLineSegment }", True),
    ("ASK { ?l a cim:Breaker }", False),
    ("ASK {}", True),
])
def test_ask_gives_bool(ds, text, expected):
    assert ds.query(text) is expected


def test_select_unbound_variable_has_no_key(ds):
    rows = ds.query("SELECT ?name ?r WHERE { ?l cim:IdentifiedObject.name ?name "
                    "OPTIONAL { ?l cim:ACLineSegment.r ?r } } ORDER BY ?name")
    assert rows == [{"name": "Line 1", "r": "1.5"}, {"name": "Line 2"}]
    assert list(rows[0]) == ["name", "r"]
    assert ds.query("SELECT ?x WHERE {}") == [{}]
    assert ds.query("SELECT ?x WHERE { ?x a cim:Breaker }") == []


@pytest.mark.parametrize("expr, text", [
    ("?r", "1.5"),                                  # xsd:double keeps its lexical form
    ("STRLANG('abc', 'en')", "abc"),                # no language tag
    ("STRDT('7', xsd:integer)", "7"),               # no datatype
    ("'say \"hi\"'", 'say "hi"'),                   # no quotes, no escapes
    ("?bv", None),                                  # an IRI without angle brackets
    ("cim:X", CIM + "X"),
])
def test_term_to_string(ds, expr, text):
    [row] = ds.query(f"SELECT ({expr} AS ?v) WHERE {{ ?l cim:ACLineSegment.r ?r ; "
                     f"cim:ConductingEquipment.BaseVoltage ?bv }}")
    if text is None:
        assert row["v"] == base_iri(ds) + "BV"
    else:
        assert row["v"] == text


def test_blank_nodes(ds):
    [row] = ds.query("SELECT (BNODE() AS ?b) WHERE {}")
    assert re.fullmatch(r"_:\S+", row["b"])
    triples = ds.query("CONSTRUCT { _:n cim:of ?l . ?l cim:has _:m } WHERE { ?l cim:ACLineSegment.r ?r }")
    assert len(triples) == 2
    by_predicate = {p: (s, o) for s, p, o in triples}
    assert by_predicate[CIM + "of"][0].startswith("_:")
    assert by_predicate[CIM + "has"][1].startswith("_:")


def test_construct_and_describe_give_tuples_of_str(ds):
    base = base_iri(ds)
    triples = ds.query("CONSTRUCT { ?bv cim:usedBy ?l } WHERE { ?l cim:ConductingEquipment.BaseVoltage ?bv }")
    assert triples == [(base + "BV", CIM + "usedBy", base + "L1")]
    described = ds.query("DESCRIBE ?bv WHERE { ?bv a cim:BaseVoltage }")
    assert all(isinstance(t, tuple) and len(t) == 3 and all(isinstance(x, str) for x in t) for t in described)
    assert sorted(described) == sorted([
        (base + "BV", "http://www.w3.org/1999/02/22-rdf-syntax-ns#type", CIM + "BaseVoltage"),
        (base + "BV", CIM + "BaseVoltage.nominalVoltage", "400"),
    ])


def test_prefixes_are_bound(ds):
    assert ds.query("ASK { ?l rdf:type cim:ACLineSegment ; cim:ACLineSegment.r ?r "
                    "FILTER(datatype(?r) = xsd:double) FILTER NOT EXISTS { ?l eu:a|md:b|dm:c ?x } }") is True


# --- errors -------------------------------------------------------------------


@pytest.mark.parametrize("text", [
    "SELEC ?x WHERE { }",
    "SELECT ?x WHERE {\n ?x ?p",
    "SELECT ?x WHERE { ?x nope:p ?o }",
    "",
])
def test_invalid_sparql(ds, text):
    with pytest.raises(RuntimeError) as e:
        ds.query(text)
    assert re.match(r"invalid SPARQL: line \d+, column \d+: ", str(e.value)), str(e.value)


@pytest.mark.parametrize("call", [
    lambda ds: ds.query(5),
    lambda ds: ds.query(sparql=None),
    lambda ds: ds.query(),
])
def test_argument_errors(ds, call):
    with pytest.raises(TypeError):
        call(ds)


def test_keyword_argument(ds):
    assert ds.query(sparql="ASK {}") is True


# --- the cached store ---------------------------------------------------------


def test_two_queries_share_one_store_kept_after_drop_blocks(ds):
    assert ds.query(LOSSLESS) is True
    ds.drop_blocks()
    # A rebuilt store would come from the lossy blocks.
    assert ds.query(LOSSLESS) is True
    assert ds.query(LOSSLESS) is True


def change_assign(ds):
    ds["_L3"] = NEW_LINE


def change_delete(ds):
    del ds["_L2"]


def change_drop_store(ds):
    ds.drop_sparql_store()


@pytest.mark.parametrize("change", [change_assign, change_delete, change_drop_store])
def test_changes_discard_the_store(ds, change):
    assert ds.query(LOSSLESS) is True
    ds.drop_blocks()
    change(ds)
    assert ds.query(LOSSLESS) is False
    names = {r["n"] for r in ds.query("SELECT ?n WHERE { ?l a cim:ACLineSegment ; cim:IdentifiedObject.name ?n }")}
    expected = {"Line 1", "Line 2"}
    if change is change_assign:
        expected.add("Line 3")
    if change is change_delete:
        expected.discard("Line 2")
    assert names == expected


def test_failed_deletion_keeps_the_store(ds):
    ds.query(LOSSLESS)
    ds.drop_blocks()
    with pytest.raises(KeyError):
        del ds["_missing"]
    assert ds.query(LOSSLESS) is True


def test_merge_discards_both_stores(velmarin, ds):
    other = velmarin.PyCimDataset.decode_str(DOC.replace('"_L1"', '"_X1"').replace('"_L2"', '"_X2"'))
    for d in (ds, other):
        assert d.query(LOSSLESS) is True
        d.drop_blocks()
    ds.merge(other)
    assert ds.query(LOSSLESS) is False
    assert len(ds.query("SELECT ?l WHERE { ?l a cim:ACLineSegment }")) == 4
    assert other.query("ASK { ?s ?p ?o }") is False


def test_failing_first_query_still_builds_the_store(ds):
    with pytest.raises(RuntimeError, match="^invalid SPARQL: "):
        ds.query("not sparql")
    ds.drop_blocks()
    assert ds.query(LOSSLESS) is True


def test_store_is_a_snapshot(ds):
    assert len(ds.query("SELECT ?l WHERE { ?l a cim:ACLineSegment }")) == 2
    ds.drop_blocks()
    assert len(ds.query("SELECT ?l WHERE { ?l a cim:ACLineSegment }")) == 2


def test_query_after_drop_blocks_uses_rebuilt_blocks(ds):
    ds.drop_blocks()
    assert ds.query(LOSSLESS) is False
    [row] = ds.query("SELECT ?r ?v WHERE { ?l cim:ACLineSegment.r ?r ; cim:ConductingEquipment.BaseVoltage ?bv . "
                     "?bv cim:BaseVoltage.nominalVoltage ?v }")
    assert float(row["r"]) == 1.5 and float(row["v"]) == 400


# --- real model against rdflib --------------------------------------------------

MICROGRID = MODELS / "MicroGrid"

# Every term of the store with what it is, so the oracle gets the same terms.
DUMP = """SELECT ?s ?p ?o ?kind ?dt ?lang WHERE {
  ?s ?p ?o
  BIND(IF(isIRI(?o), "iri", IF(isBlank(?o), "blank", "literal")) AS ?kind)
  BIND(DATATYPE(?o) AS ?dt)
  BIND(LANG(?o) AS ?lang)
}"""

# (name, query, ordered): property paths, OPTIONAL, MINUS, GROUP BY, joins
# through references across profiles, filters, unions and construct forms.
CIM_QUERIES = [
    ("path sequence", """SELECT ?t ?sub WHERE {
        ?t cim:Terminal.ConductingEquipment/cim:Equipment.EquipmentContainer/cim:VoltageLevel.Substation ?sub }""",
     False),
    ("path one-or-more alternative", """SELECT ?x ?region WHERE {
        ?x (cim:Equipment.EquipmentContainer|cim:VoltageLevel.Substation|cim:Substation.Region)+ ?region .
        ?region a cim:SubGeographicalRegion }""", False),
    ("path inverse", """SELECT ?bv ?e WHERE { ?bv a cim:BaseVoltage ; ^cim:ConductingEquipment.BaseVoltage ?e }""",
     False),
    ("path zero-or-more", """SELECT ?a ?b WHERE { ?a a cim:SubGeographicalRegion ;
        cim:SubGeographicalRegion.Region* ?b }""", False),
    ("optional", """SELECT ?l ?name ?desc ?b0 WHERE { ?l a cim:ACLineSegment ; cim:IdentifiedObject.name ?name
        OPTIONAL { ?l cim:IdentifiedObject.description ?desc }
        OPTIONAL { ?l cim:ACLineSegment.b0ch ?b0 FILTER(?b0 > 0) } }""", False),
    ("minus", """SELECT ?e WHERE { ?e cim:ConductingEquipment.BaseVoltage ?bv
        MINUS { ?t cim:Terminal.ConductingEquipment ?e ; cim:ACDCTerminal.sequenceNumber 2 } }""", False),
    ("minus unrelated", """SELECT ?bv WHERE { ?bv a cim:BaseVoltage MINUS { ?x cim:Nothing.here ?y } }""", False),
    ("group by type", """SELECT ?type (COUNT(?s) AS ?n) WHERE { ?s a ?type } GROUP BY ?type""", False),
    ("group by having", """SELECT ?c (COUNT(?t) AS ?n) (MAX(?seq) AS ?last) (MIN(?seq) AS ?first) WHERE {
        ?t cim:Terminal.ConductingEquipment ?c ; cim:ACDCTerminal.sequenceNumber ?seq }
        GROUP BY ?c HAVING (COUNT(?t) > 1)""", False),
    ("group by joined", """SELECT ?v (COUNT(DISTINCT ?line) AS ?lines) (MIN(?name) AS ?first) WHERE {
        ?line a cim:ACLineSegment ; cim:IdentifiedObject.name ?name ; cim:ConductingEquipment.BaseVoltage ?bv .
        ?bv cim:BaseVoltage.nominalVoltage ?v } GROUP BY ?v""", False),
    ("join through references", """SELECT ?line ?name ?v WHERE {
        ?line a cim:ACLineSegment ; cim:IdentifiedObject.name ?name ; cim:ConductingEquipment.BaseVoltage ?bv .
        ?bv cim:BaseVoltage.nominalVoltage ?v }""", False),
    ("join across profiles", """SELECT ?t ?tn ?v ?angle WHERE {
        ?t a cim:Terminal ; cim:Terminal.TopologicalNode ?tn .
        ?sv cim:SvVoltage.TopologicalNode ?tn ; cim:SvVoltage.v ?v ; cim:SvVoltage.angle ?angle }""", False),
    ("filter numeric", """SELECT ?l ?r WHERE { ?l cim:ACLineSegment.r ?r FILTER(?r > 1 && ?r < 10) }""", False),
    ("filter string", """SELECT ?s ?n WHERE { ?s cim:IdentifiedObject.name ?n
        FILTER(REGEX(?n, "^n", "i") || STRSTARTS(?n, "BE")) }""", False),
    ("union and bind", """SELECT ?x ?what WHERE {
        { ?x a cim:Breaker BIND("breaker" AS ?what) } UNION { ?x a cim:Disconnector BIND("disconnector" AS ?what) } }""",
     False),
    ("values", """SELECT ?s ?type WHERE { VALUES ?type { cim:BaseVoltage cim:GeographicalRegion } ?s a ?type }""",
     False),
    ("distinct ordered", """SELECT DISTINCT ?p WHERE { ?s ?p ?o } ORDER BY ?p""", True),
    ("ask", """ASK { ?t cim:Terminal.ConductingEquipment ?e . ?e a cim:PowerTransformer }""", False),
    ("ask false", """ASK { ?e a cim:PowerTransformer ; cim:ACLineSegment.r ?r }""", False),
    ("construct", """CONSTRUCT { ?e cim:atVoltage ?v } WHERE {
        ?e cim:ConductingEquipment.BaseVoltage/cim:BaseVoltage.nominalVoltage ?v }""", False),
    # Client-style queries: aliases reusing a non-key variable, paths linking
    # the patterns around them, negated sets, MINUS on an optional variable.
    ("grouped alias of a non-key", """SELECT ?s (MAX(?n) AS ?n) WHERE { ?s cim:IdentifiedObject.name ?n } GROUP BY ?s""",
     False),
    ("grouped alias of the counted", """SELECT (COUNT(?t) AS ?t) { ?t a cim:Terminal }""", False),
    ("path linking patterns", """SELECT ?t ?c ?n WHERE { ?t cim:Terminal.ConductingEquipment ?eq .
        ?eq cim:Equipment.EquipmentContainer+ ?c . ?c cim:IdentifiedObject.name ?n }""", False),
    ("alternative between identifiers", """SELECT ?m ?r WHERE { ?t a cim:Terminal ; cim:IdentifiedObject.mRID ?m .
        ?m ^cim:IdentifiedObject.mRID/(cim:Terminal.ConductingEquipment|cim:Terminal.ConnectivityNode)/
           cim:IdentifiedObject.mRID ?r }""", False),
    ("alternative path inside optional", """SELECT ?eq ?c ?n WHERE { ?eq a cim:ACLineSegment
        OPTIONAL { ?eq cim:Equipment.EquipmentContainer ?c . ?c (cim:Line.Region|cim:VoltageLevel.Substation) ?r .
                   ?r cim:IdentifiedObject.name ?n } }""", False),
    ("negated property set", """SELECT ?t ?o WHERE { ?t a cim:Terminal ; !(cim:Terminal.ConductingEquipment|rdf:type) ?o }""",
     False),
    ("minus on an optional variable", """SELECT ?t ?sv WHERE { ?t a cim:Terminal
        OPTIONAL { ?sv cim:SvPowerFlow.Terminal ?t } MINUS { ?sv cim:SvPowerFlow.p ?p FILTER(?p = 0) } }""", False),
]


@pytest.fixture(scope="module")
def microgrid(velmarin):
    files = sorted(MICROGRID.glob("*.xml")) if MICROGRID.is_dir() else []
    if not files:
        pytest.skip(f"MicroGrid model not found at {MICROGRID}")
    return velmarin.PyCimDataset.decode_files([str(f) for f in files])


@pytest.fixture(scope="module")
def oracle(microgrid):
    rdflib = pytest.importorskip("rdflib", reason="rdflib (Debian python3-rdflib) is the oracle")
    import rdflib.term
    rdflib.NORMALIZE_LITERALS = False  # keep lexical forms as loaded
    graph = rdflib.Graph()
    for row in microgrid.query(DUMP):
        assert not row["s"].startswith("_:")
        if row["kind"] == "iri":
            o = rdflib.URIRef(row["o"])
        elif "lang" in row and row["lang"]:
            o = rdflib.Literal(row["o"], lang=row["lang"])
        elif row["dt"] == XSD + "string":
            o = rdflib.Literal(row["o"])
        else:
            o = rdflib.Literal(row["o"], datatype=rdflib.URIRef(row["dt"]))
        graph.add((rdflib.URIRef(row["s"]), rdflib.URIRef(row["p"]), o))
    return graph


def rdflib_answer(graph, text):
    import rdflib
    ns = {"cim": CIM, "eu": "http://iec.ch/TC57/CIM100-European#",
          "md": "http://iec.ch/TC57/61970-552/ModelDescription/1#",
          "dm": "http://iec.ch/TC57/61970-552/DifferenceModel/1#",
          "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "xsd": XSD}
    result = graph.query(text, initNs=ns)

    def s(term):
        return "_:" + str(term) if isinstance(term, rdflib.BNode) else str(term)

    if result.type == "ASK":
        return result.askAnswer
    if result.type in ("CONSTRUCT", "DESCRIBE"):
        return [tuple(s(t) for t in triple) for triple in result]
    names = [str(v) for v in result.vars]
    return [{n: s(row[i]) for i, n in enumerate(names) if row[i] is not None} for row in result]


def canonical(answer, ordered):
    if isinstance(answer, bool):
        return answer
    items = [tuple(sorted(a.items())) if isinstance(a, dict) else a for a in answer]
    return items if ordered else sorted(items)


def test_dump_matches_the_dataset(microgrid):
    rows = microgrid.query(DUMP)
    types = [r for r in rows if r["p"].endswith("#type")]
    assert len(types) == len(microgrid)
    assert all(r["kind"] in ("iri", "literal") for r in rows)
    subjects = {r["s"] for r in types}
    assert all(s.startswith(("urn:uuid:", "http://")) for s in subjects)
    lines = microgrid.get_type("ACLineSegment")
    names = {r["n"] for r in microgrid.query("SELECT ?n WHERE { ?l a cim:ACLineSegment ; "
                                             "cim:IdentifiedObject.name ?n }")}
    assert names == {d["name"] for d in lines}


@pytest.mark.parametrize("name, text, ordered", CIM_QUERIES, ids=[q[0] for q in CIM_QUERIES])
def test_cim_queries_match_rdflib(microgrid, oracle, name, text, ordered):
    ours = microgrid.query(text)
    theirs = rdflib_answer(oracle, text)
    assert canonical(ours, ordered) == canonical(theirs, ordered)
    if not isinstance(ours, bool) and not name.startswith("minus unrelated"):
        assert ours, f"{name}: the query should find something in MicroGrid"


# --- threads ------------------------------------------------------------------


def test_concurrent_queries(microgrid):
    queries = [q for _, q, _ in CIM_QUERIES if not q.lstrip().startswith("CONSTRUCT")][:8]
    expected = [canonical(microgrid.query(q), False) for q in queries]
    errors = []
    barrier = threading.Barrier(8)

    def worker(k):
        try:
            barrier.wait()
            for i in range(12):
                j = (k + i) % len(queries)
                if k % 4 == 0 and i % 3 == 0:
                    microgrid.drop_sparql_store()  # others then wait while it is rebuilt
                got = canonical(microgrid.query(queries[j]), False)
                if got != expected[j]:
                    errors.append((k, j))
        except Exception as e:  # noqa: BLE001 - reported below
            errors.append((k, repr(e)))

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


def test_concurrent_first_queries_on_fresh_datasets(velmarin):
    datasets = [velmarin.PyCimDataset.decode_str(DOC) for _ in range(4)]
    results = [[] for _ in datasets]

    def worker(k):
        ds = datasets[k % len(datasets)]
        results[k % len(datasets)].append(
            sorted(r["n"] for r in ds.query("SELECT ?n WHERE { ?x cim:IdentifiedObject.name ?n }")))

    threads = [threading.Thread(target=worker, args=(k,)) for k in range(16)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(r == [["Line 1", "Line 2"]] * 4 for r in results)


# --- bounded work --------------------------------------------------------------

CROSS = "{ ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }"


@pytest.mark.parametrize("text, expected", [
    (f"SELECT * {CROSS} LIMIT 10", 10),
    (f"SELECT ?a {CROSS} OFFSET 5 LIMIT 1", 1),
    (f"ASK {CROSS}", True),
    (f"ASK {{ ?t a cim:Terminal FILTER EXISTS {CROSS} }}", True),
])
def test_answers_over_a_cross_product_stop_early(microgrid, text, expected):
    got = microgrid.query(text)
    assert (got if isinstance(got, bool) else len(got)) == expected


def test_a_cross_product_fails_naming_the_limit(microgrid):
    with pytest.raises(RuntimeError, match=r"^query evaluation failed: intermediate results exceed the limit of \d+ "
                                           r"values"):
        microgrid.query(f"SELECT (COUNT(*) AS ?n) {CROSS}")
    assert microgrid.query("ASK { ?t a cim:Terminal }") is True


def test_a_signal_interrupts_a_long_query(microgrid):
    # Four patterns over MicroGrid: about 10^16 candidates, none passing.
    endless = "ASK { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l FILTER(?l = cim:Nothing) }"
    # Python leaves SIGINT ignored when started with it ignored (in the
    # background, under nohup): the handler this test relies on is installed here.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
    try:
        with pytest.raises(KeyboardInterrupt):
            timer.start()  # in here: on a loaded machine the signal may come before the query starts
            microgrid.query(endless)
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert microgrid.query("ASK { ?t a cim:Terminal }") is True
