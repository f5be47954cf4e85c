#!/usr/bin/env python3
"""SPARQL benchmark: our store and engine against rdflib on the same triples.

    bench/query_bench.py [--scale N ...] [--build-dir DIR]

For SmallGrid and SmallGrid scaled N times (written to a temporary folder):
decodes the files, times the store build (the first query, an empty ASK)
next to the decode, then a selective property-path query and two GROUP BY
queries, each on our store and on an rdflib graph loaded with exactly the
triples of our store. Prints the times and the ratios; the targets are a
store build faster than the decode and queries at least 20x faster than
rdflib.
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
    measure("SmallGrid", sorted(SMALLGRID.glob("*.xml")), velmarin, args.runs)
    for n in args.scale:
        with tempfile.TemporaryDirectory() as tmp:
            subprocess.run([sys.executable, str(SCALER), str(SMALLGRID), tmp, str(n)], check=True)
            measure(f"SmallGrid x{n}", sorted(pathlib.Path(tmp).glob("*.xml")), velmarin, args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
