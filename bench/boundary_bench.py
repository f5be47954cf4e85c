#!/usr/bin/env python3
"""Boundary-point benchmark: many boundary points on one shared node.

    bench/boundary_bench.py [--scale N ...]

For each N (default 5000 10000 20000) writes one Equipment file holding N
boundary points on one connectivity node and N breakers with a terminal on
that node, and prints the time of validate_files with solved=False (which
runs the not-solved boundary-point rules) and with solved=True (which does
not). The extra time of the first should about double when N doubles.
"""

import argparse
import pathlib
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from models import BUILD_PYTHON  # noqa: E402

EQ = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0"


def shared_node_model(n):
    """The Equipment document: N boundary points and N breaker terminals, all
    on the node "_N"."""
    parts = ['<?xml version="1.0" encoding="UTF-8"?>\n<rdf:RDF '
             'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#" '
             'xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#">\n'
             f'<md:FullModel rdf:about="urn:uuid:shared-node"><md:Model.profile>{EQ}</md:Model.profile>'
             '</md:FullModel>\n<cim:ConnectivityNode rdf:ID="_N"/>\n']
    for i in range(n):
        parts.append(f'<cim:BoundaryPoint rdf:ID="_BP{i}"><cim:BoundaryPoint.ConnectivityNode rdf:resource="#_N"/>'
                     f'</cim:BoundaryPoint>\n<cim:Breaker rdf:ID="_B{i}"/>\n'
                     f'<cim:Terminal rdf:ID="_T{i}"><cim:Terminal.ConductingEquipment rdf:resource="#_B{i}"/>'
                     '<cim:Terminal.ConnectivityNode rdf:resource="#_N"/></cim:Terminal>\n')
    parts.append("</rdf:RDF>\n")
    return "".join(parts)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--scale", type=int, nargs="*", default=[5000, 10000, 20000])
    scales = ap.parse_args().scale
    sys.path.insert(0, str(BUILD_PYTHON))
    import velmarin

    with tempfile.TemporaryDirectory() as tmp:
        for n in scales:
            path = pathlib.Path(tmp) / f"shared_node_{n}_EQ.xml"
            path.write_text(shared_node_model(n), encoding="utf-8")
            times = {}
            for solved in (False, True):
                t = time.perf_counter()
                found = velmarin.validate_files([str(path)], solved=solved)
                times[solved] = (time.perf_counter() - t, len(found))
            (ns, nf), (s, sf) = times[False], times[True]
            print(f"n {n:6d} | {path.stat().st_size / 1e6:5.1f} MB | solved=False {ns:8.3f} s ({nf} findings) | "
                  f"solved=True {s:8.3f} s ({sf} findings) | extra {ns - s:8.3f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
