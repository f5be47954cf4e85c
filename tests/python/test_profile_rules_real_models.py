"""The Steady-state-hypothesis, State-variables, Topology, Short-circuit,
Operation and Diagram-layout rules over every real model folder, solved and
not solved.

The conformity models are valid data, so every finding these rules report on
them has to follow from what the files say; the expected counts below name
each one and why. Run with -s to see the findings per rule identifier.
"""

import collections

import pytest

from conftest import model_dirs, or_skip

PREFIXES = (
    "sshu:", "ssh456:", "sshn301:", "sshn456:", "svu:", "sv456:", "svs301:", "svs456:",
    "tpn301:", "tpn456:", "tpn600:", "scu:", "sc452:", "sc600:", "scn301:", "opn452:", "dlu:",
)

# Findings per folder, the same for solved and not-solved runs.
EXPECTED = {
    # Five machines with earthing=true and earthingStarPointR = earthingStarPointX = 0,
    # six transformer ends with grounded=true and rground = xground = 0: a zero
    # impedance counts as not given.
    "MicroGrid": {"sc452:SynchronousMachine-attributes": 5, "sc452:TransformerEnd-grounding": 6},
    # Two grounded ends with zero rground and xground (two more carry xground 100 and 22).
    "MiniGrid": {"sc452:TransformerEnd-grounding": 2},
    # A discrete regulating control whose steady-state file gives no
    # targetDeadband: the value (2) sits in the Equipment file instead.
    "SmallGrid": {"sshu:RegulatingControl.targetDeadband-applicability": 1},
}


def folders():
    return or_skip(model_dirs())


@pytest.mark.parametrize("folder", folders(), ids=lambda p: p.name if p else "absent")
@pytest.mark.parametrize("solved", [True, False], ids=["solved", "not-solved"])
def test_folder_findings_per_rule(velmarin, folder, solved):
    files = [str(f) for f in sorted(folder.glob("*.xml"))]
    findings = [v for v in velmarin.validate_files(files, solved=solved) if v.rule_id.startswith(PREFIXES)]
    counts = collections.Counter(v.rule_id for v in findings)
    print(f"\n{folder.name} solved={solved}: {len(findings)} findings")
    for rule_id, n in sorted(counts.items()):
        print(f"  {rule_id}: {n}")
    for v in findings:
        assert v.description == "" and v.name and v.class_ and v.property, v
    # Every finding is reported once, however many rule sets share its check.
    keys = [(v.rule_id, v.object_id, v.message) for v in findings]
    assert len(keys) == len(set(keys))
    if folder.name in EXPECTED:
        assert dict(counts) == EXPECTED[folder.name]
