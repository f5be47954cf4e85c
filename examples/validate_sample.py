#!/usr/bin/env python3
"""Validates a set of CGMES files and prints a readable summary.

    validate_sample.py [FILE ...]     (default: the bundled sample model)

Exit status: 0 when no finding of severity sh:Violation remains, 1 otherwise,
so a script can tell whether the model conforms.
"""

import collections
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "build" / "python"))

import velmarin  # noqa: E402

SHOWN = 10  # findings listed in full; the rest are only counted


def label(ds, object_id):
    """The object's class and name beside its identifier, where the model has them."""
    element = ds.get(object_id)
    if not element:
        return object_id
    name = element.get("name") or ""
    return f"{element['_type']} '{name}' ({object_id})" if name else f"{element['_type']} ({object_id})"


def main(argv):
    files = argv[1:] or sorted(str(p) for p in (HERE / "sample").glob("*.xml"))
    print(f"Validating {len(files)} file(s): {', '.join(pathlib.Path(f).name for f in files)}")
    findings = velmarin.validate_files(files, common=True)
    ds = velmarin.PyCimDataset.decode_files(files)

    by_severity = collections.Counter(v.severity for v in findings)
    print(f"\n{len(findings)} finding(s): " + ", ".join(f"{n} {s}" for s, n in sorted(by_severity.items())))
    by_rule = collections.Counter((v.severity, v.rule_id) for v in findings)
    for (severity, rule_id), n in sorted(by_rule.items(), key=lambda kv: (-kv[1], kv[0])):
        print(f"  {n:6d}  {severity:13s} {rule_id}")

    if findings:
        print(f"\nFindings{' (first ' + str(SHOWN) + ')' if len(findings) > SHOWN else ''}:")
        for v in findings[:SHOWN]:
            print(f"  [{v.severity}] {v.rule_id}: {label(ds, v.object_id)}")
            print(f"      {v.message}")
    violations = by_severity.get("sh:Violation", 0)
    print(f"\n{'FAIL' if violations else 'OK'}: {violations} violation(s)")
    return 1 if violations else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
