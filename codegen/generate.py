#!/usr/bin/env python3
"""Build-time generator: schema/*.cls -> C++ records, registries, profile tables.

  generate.py --schema DIR --out DIR          write the files (only changed ones)
  generate.py --schema DIR --list-outputs     print the relative output paths
"""

from __future__ import annotations

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

import importlib  # noqa: E402

import schema as schema_mod  # noqa: E402

# Each generator module offers outputs(schema) and generate(schema) -> {path: text}.
GENERATORS = ["gen_records", "gen_json", "gen_rules"]


def _generators():
    return [importlib.import_module(name) for name in GENERATORS]


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--schema", required=True, type=pathlib.Path)
    ap.add_argument("--out", type=pathlib.Path)
    ap.add_argument("--rules", type=pathlib.Path, help="rules folder (default: beside the schema folder)")
    ap.add_argument("--list-outputs", action="store_true")
    args = ap.parse_args()
    try:
        schema = schema_mod.load(args.schema)
        schema.rules_dir = args.rules or args.schema.parent / "rules"
        outputs = [out for g in _generators() for out in g.outputs(schema)]
    except Exception as e:  # noqa: BLE001 - every data error ends the build with its text
        print(f"codegen error: {type(e).__name__}: {e}", file=sys.stderr)
        return 1
    if args.list_outputs:
        print(";".join(outputs))
        return 0
    files: dict[str, str] = {}
    for g in _generators():
        produced = g.generate(schema)
        assert sorted(produced) == sorted(g.outputs(schema)), g.__name__
        files.update(produced)
    for rel, text in files.items():
        path = args.out / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        # Leave unchanged files alone so the build recompiles only what changed.
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
