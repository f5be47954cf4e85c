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

import gen_records  # noqa: E402
import schema as schema_mod  # noqa: E402


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--schema", required=True, type=pathlib.Path)
    ap.add_argument("--out", type=pathlib.Path)
    ap.add_argument("--list-outputs", action="store_true")
    args = ap.parse_args()
    try:
        schema = schema_mod.load(args.schema)
    except schema_mod.SchemaError as e:
        print(f"schema error: {e}", file=sys.stderr)
        return 1
    if args.list_outputs:
        print(";".join(gen_records.outputs(schema)))
        return 0
    files = gen_records.generate(schema, args.out)
    assert sorted(files) == sorted(gen_records.outputs(schema))
    for rel, text in files.items():
        path = args.out / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        # Leave unchanged files alone so the build recompiles only what changed.
        if not path.exists() or path.read_text(encoding="utf-8") != text:
            path.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
