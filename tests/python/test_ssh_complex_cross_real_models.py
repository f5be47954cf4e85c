"""The steady-state complex sets and the cross-profile value-type sets on the
real models: every folder, solved and not solved, and its steady-state, state
and topology files alone."""

import collections
import re
import shutil

import pytest

from conftest import MODELS, model_dirs, or_skip

PREFIXES = ("sshn301:", "sshn456:", "ssh456:", "dl453cpi:", "dy457cpi:", "gl13cpi:", "op452cpi:", "sv456cpe:",
            "sv456cpi:", "tp456cpi:")


def ours(findings):
    return collections.Counter(
        (v.rule_id, v.class_) for v in findings
        if v.rule_id.startswith(PREFIXES) or (v.rule_id.startswith("sshu:") and v.rule_id.endswith("-valueRange")))


def state_files(folder):
    return [str(f) for f in sorted(folder.glob("*.xml")) if re.search(r"_(SSH|SV|TP)_", f.name)]


@pytest.mark.parametrize("folder", or_skip(model_dirs()), ids=lambda p: p.name if p else "absent")
def test_published_models_break_none_of_these_constraints(velmarin, folder):
    files = [str(f) for f in sorted(folder.glob("*.xml"))]
    assert ours(velmarin.validate_files(files)) == {}
    assert ours(velmarin.validate_files(files, solved=False)) == {}
    if state_files(folder):
        # Without Equipment files the statuses name cim:Equipment stand-ins,
        # which the implicit State-variables set leaves alone.
        assert ours(velmarin.validate_files(state_files(folder))) == {}


def test_edited_microgrid(velmarin, tmp_path):
    if not (MODELS / "MicroGrid").is_dir():
        pytest.skip(f"real CGMES models not found at {MODELS}")
    folder = tmp_path / "MicroGrid"
    shutil.copytree(MODELS / "MicroGrid", folder)
    ssh = next(folder.glob("*_BE_SSH_*.xml"))
    text = ssh.read_text(encoding="utf-8")
    text = re.sub(r"\s*<cim:Equipment.inService>[^<]*</cim:Equipment.inService>", "", text, count=1)
    text = re.sub(r"<cim:TapChanger.step>[^<]*<", "<cim:TapChanger.step>99<", text, count=1)
    text = re.sub(r"<cim:EnergyConsumer.p>[^<]*<", "<cim:EnergyConsumer.p>-5<", text, count=1)
    ssh.write_text(text, encoding="utf-8")
    files = [str(f) for f in sorted(folder.glob("*.xml"))]
    load = {("ssh456:EnergyConsumer.p-valueRange", "ConformLoad"): 1}
    assert ours(velmarin.validate_files(files)) == load
    # The tap step beyond its Equipment bound and the flag left out show in
    # the merged not-solved run alone.
    assert ours(velmarin.validate_files(files, solved=False)) == {
        **load,
        ("sshn301:TapChanger.step-valueRangePairTo", "PhaseTapChangerAsymmetrical"): 1,
        ("sshn456:Equipment.inService-eqshhCardinality", "SynchronousMachine"): 1,
    }
    assert ours(velmarin.validate_files(state_files(folder), solved=False)) == load
