"""The hand-written Dynamics rules over the MicroGrid BE Dynamics file.

Run with -s to see every finding of the module's 457 rules.
"""

import collections

import pytest

from conftest import MODELS

FOLDER = MODELS / "MicroGrid-DY"

# Rule identifiers only the hand-written module reports (the association rule
# shares its identifiers with generated checks and is left out here).
MODULE_457 = (
    "dy457:ExcitationSystemDynamics.SynchronousMachineDynamicsSynchronousMachineSimplified-valueType",
    "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotor",
    "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientSalientPole",
    "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotorSimplified",
    "dyn457:TurbineGovernorDynamics-mbaseEquation",
)

# Both time-constant machine models are subtransient round-rotor models that
# give saturationFactor and saturationFactor120 as 0 and no q-axis saturation
# factors at all. Both governors give mwbase 0, and the Equipment data with the
# machine ratings is not in the folder: the MW-base rule stays silent.
EXPECTED = {
    "dy457:SynchronousMachineTimeConstantReactance-modelType-SubtransientRoundRotor": 2,
}


def test_microgrid_dynamics_findings(velmarin):
    if not FOLDER.is_dir():
        pytest.skip(f"the Dynamics model is not found at {FOLDER}")
    files = [str(f) for f in sorted(FOLDER.glob("*.xml"))]
    findings = [v for v in velmarin.validate_files(files) if v.rule_id in MODULE_457]
    for v in findings:
        print(f"\n{v.rule_id} {v.class_} {v.object_id}: {v.message}")
    assert dict(collections.Counter(v.rule_id for v in findings)) == EXPECTED
    assert sorted(v.object_id for v in findings) == [
        "_3a5b94b5-0790-41ee-9c6b-90237b9919eb",
        "_b1510df7-10dc-49e6-9ee5-eae9cfecd432",
    ]
