"""Every real model folder validates as a whole with the hand-written rules on.

Run with -s to see the findings per rule identifier of each folder.
"""

import collections

import pytest

from conftest import model_dirs, or_skip

# Rule-identifier prefixes of the hand-written rule modules.
HAND_WRITTEN = (
    "equ:", "eq452:", "eq600:", "eqn301:", "eqn452:", "eqn600:", "eqbdn301:", "all600:", "io:",
    "sm456:", "sm600:", "sm6002:", "prof10:", "quality:", "eqbd2:",
)


def folders():
    return or_skip(model_dirs())


def summary(findings):
    return collections.Counter(v.rule_id for v in findings if v.rule_id.startswith(HAND_WRITTEN))


@pytest.mark.parametrize("folder", folders(), ids=lambda p: p.name if p else "absent")
@pytest.mark.parametrize("options", [dict(common=True, quality=True), dict(solved=False)], ids=["common+quality", "not-solved"])
def test_folder_validates(velmarin, folder, options):
    files = [str(f) for f in sorted(folder.glob("*.xml"))]
    findings = velmarin.validate_files(files, **options)
    for v in findings:
        assert v.rule_id and v.severity in ("sh:Violation", "sh:Warning", "sh:Info"), v
        # Only a finding about the model as a whole has no object.
        assert v.object_id or v.rule_id == "eq600:GeographicalRegion-EQ__4", v
    counts = summary(findings)
    print(f"\n{folder.name} {options}: {sum(counts.values())} hand-written findings")
    for rule_id, n in sorted(counts.items()):
        print(f"  {rule_id}: {n}")
    # The same files give the same report every time.
    assert [(v.rule_id, v.object_id, v.message) for v in velmarin.validate_files(files, **options)] == [
        (v.rule_id, v.object_id, v.message) for v in findings
    ]
