#!/usr/bin/env python3
"""Validates a set of CGMES files and prints a readable summary.

    validate_sample.py [FILE ...]     (default: the bundled sample model)
"""

import collections
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "build" / "python"))

import velmarin  # noqa: E402


def main(argv):
    files = argv[1:] or sorted(str(p) for p in (HERE / "sample").glob("*.xml"))
    print(f"Validating {len(files)} file(s):")
    for f in files:
        print(f"  {f}")
    findings = velmarin.validate_files(files, common=True)
    print(f"\n{len(findings)} finding(s)")
    by_rule = collections.Counter((v.severity, v.rule_id) for v in findings)
    for (severity, rule_id), n in sorted(by_rule.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {n:6d}  {severity:13s} {rule_id}")
    if findings:
        print("\nFirst findings:")
        for v in findings[:10]:
            print(f"  {v!r}")
            print(f"      {v.class_} / {v.property}" + (f": {v.description}" if v.description else ""))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
