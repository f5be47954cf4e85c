#!/usr/bin/env python3
"""SPARQL benchmark: our store and engine against rdflib on the same triples.

    bench/query_bench.py [--scale N ...] [--build-dir DIR]

For SmallGrid and SmallGrid scaled N times (written to a temporary folder):
decodes the files, times the store build (the first query, an empty ASK)
next to the decode, then a selective property-path query and two GROUP BY
queries, each on our store and on an rdflib graph loaded with exactly the
triples of our store, then client-style queries on our store alone. Prints
the times and the ratios, and closes with each client-style query's growth
from SmallGrid to the scaled models; the targets are a store build faster
than the decode, queries at least 20x faster than rdflib, and no query
growing more than about 12x for 10x the data.
"""

import argparse
import gc
import pathlib
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
SMALLGRID = ROOT.parent / "shared" / "cgmes-models" / "SmallGrid"
SCALER = ROOT.parent / "shared" / "tools" / "scale_model.py"

CIM = "http://iec.ch/TC57/CIM100#"
XSD = "http://www.w3.org/2001/XMLSchema#"
PREFIXES = {"cim": CIM, "eu": "http://iec.ch/TC57/CIM100-European#",
            "md": "http://iec.ch/TC57/61970-552/ModelDescription/1#",
            "dm": "http://iec.ch/TC57/61970-552/DifferenceModel/1#",
            "rdf": "http://www.w3.org/1999/02/22-rdf-syntax-ns#", "xsd": XSD}

DUMP = """SELECT ?s ?p ?o ?iri ?dt WHERE { ?s ?p ?o
  BIND(isIRI(?o) AS ?iri) BIND(DATATYPE(?o) AS ?dt) }"""

# The substation with the most equipment, found once; the path query asks
# for the equipment below that one substation only.
BUSIEST = """SELECT ?sub (COUNT(?e) AS ?n) WHERE {
  ?e cim:Equipment.EquipmentContainer/cim:VoltageLevel.Substation ?sub } GROUP BY ?sub ORDER BY DESC(?n) ?sub LIMIT 1"""

QUERIES = [
    ("path (selective)", """SELECT ?t ?e WHERE {
  ?t cim:Terminal.ConductingEquipment ?e .
  ?e cim:Equipment.EquipmentContainer/cim:VoltageLevel.Substation <{sub}> }"""),
    ("path + (selective)", """SELECT ?x WHERE {
  ?x (cim:Equipment.EquipmentContainer|cim:VoltageLevel.Substation)+ <{sub}> }"""),
    ("GROUP BY type", """SELECT ?type (COUNT(?s) AS ?n) WHERE { ?s a ?type } GROUP BY ?type"""),
    ("GROUP BY joined", """SELECT ?v (COUNT(?t) AS ?terminals) (MAX(?seq) AS ?maxseq) WHERE {
  ?t cim:Terminal.ConductingEquipment ?e ; cim:ACDCTerminal.sequenceNumber ?seq .
  ?e cim:ConductingEquipment.BaseVoltage/cim:BaseVoltage.nominalVoltage ?v } GROUP BY ?v"""),
]


# Client-style queries (the shapes that client libraries send), timed on our
# engine only: SmallGrid against the scaled model shows how each grows.
CLIENT_QUERIES = [
    ("AC lines, grouped alias", """SELECT ?line (MAX(?name) AS ?name) (COUNT(?t) AS ?terminals) WHERE {
  ?line a cim:ACLineSegment ; cim:IdentifiedObject.name ?name . ?t cim:Terminal.ConductingEquipment ?line }
  GROUP BY ?line"""),
    ("count alias", """SELECT (COUNT(?t) AS ?t) { ?t a cim:Terminal }"""),
    ("container path linked", """SELECT ?t ?c ?n WHERE { ?t cim:Terminal.ConductingEquipment ?eq .
  ?eq cim:Equipment.EquipmentContainer+ ?c . ?c cim:IdentifiedObject.name ?n }"""),
    ("mRID alternative path", """SELECT ?m ?r WHERE { ?t a cim:Terminal ; cim:IdentifiedObject.mRID ?m .
  ?m ^cim:IdentifiedObject.mRID/(cim:Terminal.ConductingEquipment|cim:Terminal.ConnectivityNode)/
     cim:IdentifiedObject.mRID ?r }"""),
    ("alternative in OPTIONAL", """SELECT ?eq ?c ?n WHERE { ?eq a cim:ACLineSegment
  OPTIONAL { ?eq cim:Equipment.EquipmentContainer ?c . ?c (cim:Line.Region|cim:VoltageLevel.Substation) ?r .
             ?r cim:IdentifiedObject.name ?n } }"""),
    ("switches", """SELECT ?sw ?name ?open ?tn1 ?tn2 WHERE {
  VALUES ?type { cim:Breaker cim:Disconnector cim:LoadBreakSwitch cim:Switch }
  ?sw a ?type ; cim:IdentifiedObject.name ?name .
  OPTIONAL { ?sw cim:Switch.open ?open }
  ?t1 cim:Terminal.ConductingEquipment ?sw ; cim:ACDCTerminal.sequenceNumber 1 .
  ?t2 cim:Terminal.ConductingEquipment ?sw ; cim:ACDCTerminal.sequenceNumber 2 .
  OPTIONAL { ?t1 cim:Terminal.TopologicalNode ?tn1 } OPTIONAL { ?t2 cim:Terminal.TopologicalNode ?tn2 } }"""),
    ("SvPowerFlow deviation", """SELECT ?eq ?p ?svp WHERE {
  ?eq cim:EnergyConsumer.p ?p . ?t cim:Terminal.ConductingEquipment ?eq .
  OPTIONAL { ?sv cim:SvPowerFlow.Terminal ?t ; cim:SvPowerFlow.p ?svp }
  FILTER(!BOUND(?svp) || ABS(?svp + ?p) > 1e-3) }"""),
    ("MINUS on OPTIONAL var", """SELECT ?t ?sv WHERE { ?t a cim:Terminal
  OPTIONAL { ?sv cim:SvPowerFlow.Terminal ?t } MINUS { ?sv cim:SvPowerFlow.p ?p FILTER(?p = 0) } }"""),
    ("negated property set", """SELECT (COUNT(*) AS ?n) { ?s !cim:Terminal.ConductingEquipment ?o }"""),
    ("LIMIT over 3-way cross", """SELECT * { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i } LIMIT 10"""),
    ("ASK over 3-way cross", """ASK { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i }"""),
    ("LIMIT 1 scan", """SELECT * { ?s ?p ?o } LIMIT 1"""),
]


def best(n, fn):
    """Best of n runs, with the collector off while timing (as timeit does)."""
    times, result = [], None
    gc.collect()
    gc.disable()
    try:
        for _ in range(n):
            t = time.perf_counter()
            result = fn()
            times.append(time.perf_counter() - t)
    finally:
        gc.enable()
    return min(times), result


def rdflib_graph(rows):
    import rdflib
    rdflib.NORMALIZE_LITERALS = False  # keep lexical forms as loaded, like our store
    graph = rdflib.Graph()
    uri = {}

    def u(text):
        term = uri.get(text)
        if term is None:
            term = uri[text] = rdflib.URIRef(text)
        return term

    def quads():
        for r in rows:
            if r["iri"] == "true":
                o = u(r["o"])
            elif r["dt"] == XSD + "string":
                o = rdflib.Literal(r["o"])
            else:
                o = rdflib.Literal(r["o"], datatype=u(r["dt"]))
            yield u(r["s"]), u(r["p"]), o, graph

    graph.addN(quads())
    return graph


def rdflib_rows(graph, text):
    result = graph.query(text, initNs=PREFIXES)
    return len(list(result))


def measure(label, files, velmarin, runs):
    print(f"\n== {label}: {len(files)} files, {sum(f.stat().st_size for f in files) / 1e6:.1f} MB")
    paths = [str(f) for f in files]
    decode_t, ds = best(3, lambda: velmarin.PyCimDataset.decode_files(paths))

    build_times = []
    for _ in range(3):
        ds.drop_sparql_store()  # freeing the previous store is not part of the build
        build_times.append(best(1, lambda: ds.query("ASK {}"))[0])
    build_t = min(build_times)
    triples = ds.query("SELECT (COUNT(*) AS ?n) WHERE { ?s ?p ?o }")[0]["n"]
    print(f"objects {len(ds)}, triples {triples}")
    print(f"decode {decode_t * 1e3:9.1f} ms | store build {build_t * 1e3:9.1f} ms | "
          f"build/decode {build_t / decode_t:5.2f} (target < 1)")

    rows = ds.query(DUMP)
    load_t, graph = best(1, lambda: rdflib_graph(rows))
    del rows
    print(f"rdflib load of the same triples {load_t:7.2f} s ({len(graph)} triples)")

    sub = ds.query(BUSIEST)[0]["sub"]
    for name, template in QUERIES:
        text = template.replace("{sub}", sub)
        ours_t, ours = best(runs, lambda: ds.query(text))
        theirs_t, theirs = best(1 if "x10" in label else 3, lambda: rdflib_rows(graph, text))
        assert len(ours) == theirs, (name, len(ours), theirs)
        print(f"{name:20s} {len(ours):7d} rows | ours {ours_t * 1e3:9.2f} ms | rdflib {theirs_t * 1e3:10.1f} ms | "
              f"rdflib/ours {theirs_t / ours_t:8.1f}x (target >= 20)")
    del graph

    times = {"store build": build_t}
    for name, text in CLIENT_QUERIES:
        times[name], result = best(runs, lambda: ds.query(text))
        size = result if isinstance(result, bool) else len(result)
        print(f"{name:28s} {str(size):>7s} | ours {times[name] * 1e3:9.2f} ms")
    return times


def growth_table(labels, times):
    """The closing table: each client-style query's time per model and how
    much it grew from the first model to each scaled one (target <= ~12x)."""
    print("\n== growth (best of the runs, ms)")
    print(f"{'':28s}" + "".join(f"{label:>16s}" for label in labels) +
          "".join(f"{'growth ' + label.split()[-1]:>14s}" for label in labels[1:]))
    for name in times[0]:
        row = f"{name:28s}" + "".join(f"{t[name] * 1e3:16.2f}" for t in times)
        for t in times[1:]:
            g = t[name] / times[0][name]
            row += f"{g:13.1f}x" + ("!" if g > 12 else " ")
        print(row)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--scale", type=int, nargs="*", default=[10])
    ap.add_argument("--build-dir", default=str(ROOT / "build"))
    ap.add_argument("--runs", type=int, default=20)
    args = ap.parse_args()
    sys.path.insert(0, str(pathlib.Path(args.build_dir).resolve() / "python"))
    import velmarin
    try:
        import rdflib  # noqa: F401
    except ImportError:
        print("rdflib not installed (Debian python3-rdflib)")
        return 1
    if not SMALLGRID.is_dir():
        print(f"SmallGrid not found at {SMALLGRID}")
        return 1
    labels, times = ["SmallGrid"], [measure("SmallGrid", sorted(SMALLGRID.glob("*.xml")), velmarin, args.runs)]
    for n in args.scale:
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, str(SCALER), str(SMALLGRID), tmp, str(n)], check=True)
            labels.append(f"SmallGrid x{n}")
            times.append(measure(labels[-1], sorted(pathlib.Path(tmp).glob("*.xml")), velmarin, args.runs))
    growth_table(labels, times)
    return 0


if __name__ == "__main__":
    sys.exit(main())
