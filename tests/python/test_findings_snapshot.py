"""Every real model and SmallGrid x3 decode and validate exactly as recorded in
tests/fixtures/findings_snapshot.json: same findings, same order, same dataset.

When a change is meant to alter findings, rewrite the fixture with
`python3 tests/python/findings_snapshot.py` and review the diff.
"""

import json
import tempfile

import pytest

import findings_snapshot as snap
from conftest import or_skip

REGENERATE = "if the change is intended, run: python3 tests/python/findings_snapshot.py"


def recorded():
    if not snap.FIXTURE.is_file():
        pytest.fail(f"{snap.FIXTURE} missing; {REGENERATE}")
    return json.loads(snap.FIXTURE.read_text())


def compare(actual, expected, what):
    assert expected is not None, f"{what} not recorded; {REGENERATE}"
    if actual != expected:
        # Name the rules whose counts moved before the opaque digests.
        moved = {r: (expected.get("per_rule", {}).get(r), actual.get("per_rule", {}).get(r))
                 for r in set(expected.get("per_rule", {})) | set(actual.get("per_rule", {}))
                 if expected.get("per_rule", {}).get(r) != actual.get("per_rule", {}).get(r)}
        pytest.fail(f"{what} differs from the recorded snapshot; rule counts (recorded, now): {moved}; "
                    f"recorded {expected}, now {actual}; {REGENERATE}")


@pytest.mark.parametrize("folder", or_skip(snap.folders()), ids=lambda p: p.name if p else "absent")
def test_real_model_matches_snapshot(velmarin, folder):
    expected = recorded()["models"].get(folder.name, {})
    files = snap.model_files(folder)
    compare(snap.dataset_digest(velmarin, files), expected.get("decode_files"), f"{folder.name} decode_files")
    for name, options in snap.OPTIONS.items():
        compare(snap.findings_digest(velmarin, files, options), expected.get(name), f"{folder.name} {name}")


@pytest.mark.slow
def test_scaled_model_matches_snapshot(velmarin):
    if not snap.folders():
        pytest.skip(f"real CGMES models not found at {snap.MODELS}")
    expected = recorded()["scaled"].get(snap.scaled_label(), {})
    with tempfile.TemporaryDirectory() as tmp:
        files = snap.scaled_copy(tmp)
        compare(snap.dataset_digest(velmarin, files), expected.get("decode_files"), f"{snap.scaled_label()} decode_files")
        for name in snap.SCALED_OPTIONS:
            compare(snap.findings_digest(velmarin, files, snap.OPTIONS[name]), expected.get(name),
                    f"{snap.scaled_label()} {name}")
