#!/usr/bin/env python3
"""Digests of what the real models decode and validate to, kept as a fixture so
that work on speed can prove it changed nothing a caller sees.

    python3 tests/python/findings_snapshot.py     # rewrite tests/fixtures/findings_snapshot.json

Run it after a change that is meant to change findings (a new or corrected
rule set); test_findings_snapshot.py compares the current build with the file.

Per case: the count per rule identifier, a SHA-256 of the findings in the order
validate_files returns them and one of the same tuples sorted, so a mismatch
says whether content or only order moved. Per folder also a digest of the
decode_files dataset (class lists in order and every element dict), which
guards the merge.
"""

import hashlib
import json
import os
import pathlib
import subprocess
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
MODELS = ROOT.parent / "shared" / "cgmes-models"
SCALER = ROOT.parent / "shared" / "tools" / "scale_model.py"
FIXTURE = ROOT / "tests" / "fixtures" / "findings_snapshot.json"
BUILD = pathlib.Path(os.environ.get("VELMARIN_BUILD_DIR", ROOT / "build"))

OPTIONS = {
    "default": {},
    "all": dict(common=True, quality=True, solved=True),
    "not-solved": dict(solved=False),
}
SCALED = ("SmallGrid", 3)
SCALED_OPTIONS = ("default", "all")


def folders():
    return sorted(p for p in MODELS.iterdir() if p.is_dir()) if MODELS.is_dir() else []


def model_files(folder):
    return [str(f) for f in sorted(pathlib.Path(folder).glob("*.xml"))]


def _sha(rows):
    h = hashlib.sha256()
    for row in rows:
        h.update(json.dumps(row, ensure_ascii=False, sort_keys=True).encode())
        h.update(b"\n")
    return h.hexdigest()


def findings_digest(velmarin, files, options):
    rows = [[v.severity, v.rule_id, v.object_id, v.name, v.class_, v.property, v.message, v.description]
            for v in velmarin.validate_files(files, **options)]
    counts = {}
    for row in rows:
        counts[row[1]] = counts.get(row[1], 0) + 1
    return {"total": len(rows), "per_rule": dict(sorted(counts.items())), "ordered": _sha(rows),
            "sorted": _sha(sorted(rows))}


def dataset_digest(velmarin, files):
    ds = velmarin.PyCimDataset.decode_files(files)
    by_type = ds.by_type()
    rows = [[name, ids] for name, ids in sorted(by_type.items())]
    rows += [[i, ds[i]] for i in sorted(ds.mrids())]
    return {"objects": len(ds), "sha": _sha(rows)}


def scaled_copy(tmp):
    """SmallGrid x3 written into tmp; returns its files."""
    subprocess.run([sys.executable, str(SCALER), str(MODELS / SCALED[0]), tmp, str(SCALED[1])], check=True,
                   stdout=subprocess.DEVNULL)
    return model_files(tmp)


def scaled_label():
    return f"{SCALED[0]} x{SCALED[1]}"


def snapshot(velmarin):
    out = {"models": {}, "scaled": {}}
    for folder in folders():
        files = model_files(folder)
        entry = {"decode_files": dataset_digest(velmarin, files)}
        for name, options in OPTIONS.items():
            entry[name] = findings_digest(velmarin, files, options)
        out["models"][folder.name] = entry
    with tempfile.TemporaryDirectory() as tmp:
        files = scaled_copy(tmp)
        entry = {"decode_files": dataset_digest(velmarin, files)}
        for name in SCALED_OPTIONS:
            entry[name] = findings_digest(velmarin, files, OPTIONS[name])
        out["scaled"][scaled_label()] = entry
    return out


def main():
    if not MODELS.is_dir():
        sys.exit(f"real CGMES models not found at {MODELS}")
    sys.path.insert(0, str(BUILD / "python"))
    import velmarin
    FIXTURE.parent.mkdir(parents=True, exist_ok=True)
    FIXTURE.write_text(json.dumps(snapshot(velmarin), indent=1, sort_keys=True) + "\n")
    print(f"wrote {FIXTURE}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
