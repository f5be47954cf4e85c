"""Query texts that once crashed, hung or exhausted the stack, run through
PyCimDataset.query: the committed regression inputs (fuzz/regressions/sparql),
the fuzz seeds (fuzz/corpus/sparql), deep and long queries made here, and the
findings under ../shared/fuzz-findings/sparql when present. Each must end with
a result or one of the bridge's errors. They run in one child interpreter, so
a crash fails the input that caused it instead of the whole test run."""

import json
import pathlib
import subprocess
import sys

import pytest

from conftest import BUILD, ROOT

REGRESSIONS = ROOT / "fuzz" / "regressions" / "sparql"
SEEDS = ROOT / "fuzz" / "corpus" / "sparql"
FINDINGS = ROOT.parent / "shared" / "fuzz-findings" / "sparql"

DOC = """<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">
  <cim:ACLineSegment rdf:ID="_L1">
    <cim:IdentifiedObject.name>Line 1</cim:IdentifiedObject.name>
    <cim:IdentifiedObject.description>""" + "x" * 30000 + """</cim:IdentifiedObject.description>
    <cim:ACLineSegment.r>1.5</cim:ACLineSegment.r>
    <cim:ConductingEquipment.BaseVoltage rdf:resource="#_BV"/>
  </cim:ACLineSegment>
  <cim:BaseVoltage rdf:ID="_BV">
    <cim:BaseVoltage.nominalVoltage>400</cim:BaseVoltage.nominalVoltage>
  </cim:BaseVoltage>
</rdf:RDF>
"""

N = 100000
MADE = {
    "made/deep_parentheses": "ASK { FILTER(" + "(" * N + "1" + ")" * N + ") }",
    "made/deep_groups": "ASK " + "{ " * N + "} " * N,
    "made/deep_concat": "ASK { FILTER(" + "CONCAT(" * N + "'a'" + ")" * N + ") }",
    "made/deep_not": "ASK { FILTER(" + "!" * N + "true) }",
    "made/deep_optional": "ASK { " + "OPTIONAL { " * N + "} " * N + "}",
    "made/deep_path": "ASK { ?s " + "(" * N + "cim:p" + ")" * N + " ?o }",
    "made/long_union": "SELECT ?s WHERE {" + " { ?s ?p ?o } UNION" * (N - 1) + " { ?s ?p ?o } } LIMIT 3",
    "made/long_plus": "ASK { FILTER(" + "1 + " * (N - 1) + "1 = " + str(N) + ") }",
    "made/long_or": "ASK { FILTER(" + "false || " * (N - 1) + "true) }",
    "made/long_and": "ASK { FILTER(" + "true && " * (N - 1) + "true) }",
    "made/regex_from_data": "ASK { ?l cim:IdentifiedObject.description ?d FILTER(REGEX(?d, \"x+\")) }",
}

CHILD = r"""
import json, sys
sys.path.insert(0, sys.argv[1])
import velmarin
ds = velmarin.PyCimDataset.decode_str(json.loads(sys.stdin.readline()))
for line in sys.stdin:
    name, text = json.loads(line)
    print(json.dumps(["start", name]), flush=True)
    try:
        ds.query(text)
        outcome = "result"
    except RuntimeError as e:
        outcome = "error: " + str(e)[:200]
    except BaseException as e:
        outcome = "unexpected " + type(e).__name__ + ": " + str(e)[:200]
    print(json.dumps(["end", name, outcome]), flush=True)
"""


def read_query(path):
    data = path.read_bytes()
    return data.decode("utf-8", errors="replace")


def cases():
    found = {}
    for prefix, folder in (("regressions", REGRESSIONS), ("seeds", SEEDS), ("findings", FINDINGS)):
        if folder.is_dir():
            for p in sorted(folder.iterdir()):
                if p.is_file():
                    found[f"{prefix}/{p.name}"] = read_query(p)
    found.update(MADE)
    return found


@pytest.fixture(scope="module")
def outcomes(velmarin):
    queries = cases()
    feed = json.dumps(DOC) + "\n" + "".join(json.dumps([n, q]) + "\n" for n, q in queries.items())
    proc = subprocess.run([sys.executable, "-c", CHILD, str(BUILD / "python")], input=feed, capture_output=True,
                          text=True, timeout=600)
    results, started = {}, None
    for line in proc.stdout.splitlines():
        event = json.loads(line)
        if event[0] == "start":
            started = event[1]
        else:
            results[event[1]] = event[2]
            started = None
    if started is not None:
        results[started] = f"child died (exit status {proc.returncode}): {proc.stderr[-300:]}"
    return results


@pytest.mark.parametrize("name", sorted(cases()))
def test_query_ends_with_result_or_bridge_error(outcomes, name):
    if name.startswith("findings/") and not FINDINGS.is_dir():
        pytest.skip(f"fuzz findings not found at {FINDINGS}")
    assert name in outcomes, "not reached: an earlier input killed the child"
    outcome = outcomes[name]
    assert outcome == "result" or outcome.startswith(
        ("error: invalid SPARQL: ", "error: query evaluation failed: ")), outcome


def test_deep_queries_are_invalid_sparql(outcomes):
    for name in ("made/deep_parentheses", "made/deep_groups", "made/deep_concat", "made/deep_not",
                 "made/deep_optional", "made/deep_path"):
        assert outcomes.get(name, "").startswith("error: invalid SPARQL: "), (name, outcomes.get(name))
    for name in ("made/long_union", "made/long_plus", "made/long_or", "made/long_and", "made/regex_from_data"):
        assert outcomes.get(name) == "result", (name, outcomes.get(name))


CHAIN_CHILD = r"""
import json, resource, sys
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[2]), int(sys.argv[2])))
sys.path.insert(0, sys.argv[1])
import velmarin
ds = velmarin.PyCimDataset.decode_str(sys.stdin.readline().replace("\\n", "\n"))
for text in sys.stdin:
    try:
        print(json.dumps(ds.query(text)), flush=True)
    except RuntimeError as e:
        print(json.dumps(str(e)), flush=True)
"""

LOOP = """<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">
  <cim:ACLineSegment rdf:ID="_L1">
    <cim:Equipment.EquipmentContainer rdf:resource="#_L1"/>
  </cim:ACLineSegment>
</rdf:RDF>
"""


def test_long_chains_stay_within_memory(velmarin):
    # Each step of a chain is one pattern of the basic pattern: matching it
    # must not hold a row per pattern (30,000 steps once took 3.5 GB, 100,000
    # ended in std::bad_alloc), so the child, limited to 1 GiB of address
    # space, ends with the answer.
    link = "cim:Equipment.EquipmentContainer"
    queries = [
        "SELECT ?s ?o WHERE { ?s " + "/".join([link] * 100000) + " ?o }",
        "SELECT ?v0 WHERE { " + " ".join(f"?v{i} {link} ?v{i + 1} ." for i in range(100000)) + " }",
        "ASK { ?s " + "/".join([link + "?"] * 30000) + " ?s }",
    ]
    feed = LOOP.replace("\n", "\\n") + "\n" + "".join(q + "\n" for q in queries)
    proc = subprocess.run([sys.executable, "-c", CHAIN_CHILD, str(BUILD / "python"), str(1 << 30)], input=feed,
                          capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stderr[-500:]
    l1 = velmarin.PyCimDataset.decode_str(LOOP).query("SELECT ?s WHERE { ?s a cim:ACLineSegment }")[0]["s"]
    assert [json.loads(line) for line in proc.stdout.splitlines()] == [[{"s": l1, "o": l1}], [{"v0": l1}], True]
