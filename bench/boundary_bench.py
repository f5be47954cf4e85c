#!/usr/bin/env python3
"""Shared-node benchmark: many objects on one node, which rules visit one by one.

    bench/boundary_bench.py [--shape NAME ...] [--scale N ...] [--repeat R]

For each shape and each N (default 5000 10000 20000) writes one file of N
objects around one shared node and times validate_files with the shape's
solved flag, once on the model and once on the same model with the objects
that start the rule left out (each the shortest of R runs). The extra time
of the first should about double when N doubles. Shapes:

  boundary      N boundary points and N breaker terminals on one
                connectivity node (the not-solved boundary-point rules;
                left out: the points)
  interchange   N equivalent injections on one boundary node and an
                interchange area whose tie flow crosses it (the not-solved
                net-interchange rule; left out: the area)
  voltage       N terminals with voltage limits and N voltages on one
                topological node (the solved voltage-limit rule; left out:
                the voltage values)
"""

import argparse
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from models import BUILD_PYTHON  # noqa: E402

PROFILES = {
    "EQ": "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0",
    "TP": "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0",
    "SSH": "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0",
    "SV": "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0",
}


def document(name, profiles, parts):
    """One RDF/XML document declaring the profiles, holding the object texts."""
    declared = "".join(f"<md:Model.profile>{PROFILES[p]}</md:Model.profile>" for p in profiles)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<rdf:RDF '
            'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#" '
            'xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#">\n'
            f'<md:FullModel rdf:about="urn:uuid:{name}">{declared}</md:FullModel>\n'
            + "".join(parts) + "</rdf:RDF>\n")


def obj(cls, ident, members=()):
    """An object text; member values starting with '#' or "http:" are
    references, others literals."""
    body = []
    for member, value in dict(members).items():
        if value.startswith(("#", "http:")):
            body.append(f'<cim:{member} rdf:resource="{value}"/>')
        else:
            body.append(f"<cim:{member}>{value}</cim:{member}>")
    return f'<cim:{cls} rdf:ID="{ident}">{"".join(body)}</cim:{cls}>\n'


def terminal(ident, equipment, node_member, node):
    """A terminal of the equipment on the node, through Terminal.<node_member>."""
    return obj("Terminal", ident,
               {"Terminal.ConductingEquipment": "#" + equipment, "Terminal." + node_member: "#" + node})


def shared_node_model(n, trigger=True):
    """N boundary points (left out without trigger) and N breaker terminals,
    all on the connectivity node "_N"."""
    parts = [obj("ConnectivityNode", "_N")]
    for i in range(n):
        if trigger:
            parts.append(obj("BoundaryPoint", f"_BP{i}", {"BoundaryPoint.ConnectivityNode": "#_N"}))
        parts += [obj("Breaker", f"_B{i}"), terminal(f"_T{i}", f"_B{i}", "ConnectivityNode", "_N")]
    return document("shared-node", ["EQ"], parts)


def interchange_model(n, trigger=True):
    """N equivalent injections on the boundary node "_N" and a tie line whose
    terminal there is the tie flow of the interchange area "_CA" (left out
    without trigger)."""
    parts = [obj("ConnectivityNode", "_N"), obj("BoundaryPoint", "_BP", {"BoundaryPoint.ConnectivityNode": "#_N"}),
             obj("ACLineSegment", "_L"), terminal("_TL", "_L", "ConnectivityNode", "_N")]
    if trigger:
        kind = "http://iec.ch/TC57/CIM100#ControlAreaTypeKind.Interchange"
        parts += [obj("ControlArea", "_CA", {"ControlArea.type": kind, "ControlArea.netInterchange": "5"}),
                  obj("TieFlow", "_TF", {"TieFlow.ControlArea": "#_CA", "TieFlow.Terminal": "#_TL"})]
    for i in range(n):
        parts += [obj("EquivalentInjection", f"_EI{i}", {"EquivalentInjection.p": "1.5"}),
                  terminal(f"_TE{i}", f"_EI{i}", "ConnectivityNode", "_N")]
    return document("interchange", ["EQ", "SSH"], parts)


def voltage_model(n, trigger=True):
    """N breaker terminals on the topological node "_TN", each with voltage
    limits 300 and 500, and N voltages on the node: 400 each, within every
    terminal's limits (no value without trigger)."""
    kind = "http://iec.ch/TC57/CIM100#OperationalLimitDirectionKind."
    parts = [obj("TopologicalNode", "_TN"),
             obj("OperationalLimitType", "_low", {"OperationalLimitType.direction": kind + "low"}),
             obj("OperationalLimitType", "_high", {"OperationalLimitType.direction": kind + "high"})]
    for i in range(n):
        parts += [obj("Breaker", f"_B{i}"), terminal(f"_T{i}", f"_B{i}", "TopologicalNode", "_TN"),
                  obj("OperationalLimitSet", f"_LS{i}", {"OperationalLimitSet.Terminal": f"#_T{i}"})]
        for side, value in (("low", "300"), ("high", "500")):
            parts.append(obj("VoltageLimit", f"_VL{side}{i}",
                             {"OperationalLimit.OperationalLimitSet": f"#_LS{i}",
                              "OperationalLimit.OperationalLimitType": f"#_{side}", "VoltageLimit.value": value}))
        measured = {"SvVoltage.v": "400"} if trigger else {}
        parts.append(obj("SvVoltage", f"_SV{i}", {"SvVoltage.TopologicalNode": "#_TN", **measured}))
    return document("voltage", ["EQ", "TP", "SSH", "SV"], parts)


SHAPES = {"boundary": (shared_node_model, False), "interchange": (interchange_model, False),
          "voltage": (voltage_model, True)}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shape", nargs="*", choices=sorted(SHAPES), default=["boundary"])
    ap.add_argument("--scale", type=int, nargs="*", default=[5000, 10000, 20000])
    ap.add_argument("--repeat", type=int, default=1, help="time each run this often, keep the shortest")
    args = ap.parse_args()
    sys.path.insert(0, str(BUILD_PYTHON))
    import velmarin

    with tempfile.TemporaryDirectory() as tmp:
        for shape in args.shape:
            model, solved = SHAPES[shape]
            for n in args.scale:
                times = {}
                for trigger in (True, False):
                    path = pathlib.Path(tmp) / f"{shape}_{n}_{trigger}.xml"
                    path.write_text(model(n, trigger), encoding="utf-8")
                    best = None
                    for _ in range(args.repeat):
                        t = time.perf_counter()
                        found = velmarin.validate_files([str(path)], solved=solved)
                        took = time.perf_counter() - t
                        best = took if best is None else min(best, took)
                    times[trigger] = (best, len(found))
                    size = path.stat().st_size
                (w, wf), (wo, wof) = times[True], times[False]
                print(f"{shape} n {n:6d} | {size / 1e6:5.1f} MB | solved={solved} {w:8.3f} s ({wf} findings) | "
                      f"without trigger {wo:8.3f} s ({wof} findings) | extra {w - wo:8.3f} s", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
