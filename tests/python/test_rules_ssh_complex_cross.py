"""Totals and allowed lists of the steady-state complex sets and the
cross-profile value-type sets, read from their rules files."""


import pytest

import gen_rules

from conftest import ROOT, cim_schema


@pytest.fixture(scope="module")
def sets():
    s = cim_schema()
    return s, {rs.name: rs for rs in gen_rules.load(ROOT / "rules", s)}


# set, profile, phase, when, checks, distinct rule ids
TOTALS = [
    ("p61970_301_steadystatehypothesis_ap_con_complex", "SSH", "local", "always", 31, 23),
    ("p61970_456_steadystatehypothesis_ap_con_complex", "SSH", "local", "always", 9, 3),
    ("p61970_301_steadystatehypothesis_ap_con_complex_notsolvedmas", "SSH", "cross", "nsm", 8, 4),
    ("p61970_456_steadystatehypothesis_ap_con_complex_notsolvedmas", "SSH", "cross", "nsm", 61, 1),
    ("p61970_453_diagramlayout_ap_con_complex_implicit_crossprofile", "DL", "cross", "always", 1, 1),
    ("p61970_457_dynamics_ap_con_complex_implicit_crossprofile", "DY", "cross", "always", 18, 7),
    ("p61970_600_2_geographicallocation_ap_con_complex_implicit_crossprofile", "GL", "cross", "always", 1, 1),
    # three constraints, each visiting its class and every subclass
    ("p61970_600_2_operation_ap_con_complex_implicit_crossprofile", "OP", "cross", "always", 16, 3),
    ("p61970_456_statevariables_ap_con_complex_explicit_crossprofile", "SV", "cross", "always", 10, 10),
    ("p61970_456_statevariables_ap_con_complex_implicit_crossprofile", "SV", "cross", "always", 10, 10),
    ("p61970_456_topology_ap_con_complex_implicit_crossprofile", "TP", "cross", "always", 3, 3),
]


@pytest.mark.parametrize("name, profile, phase, when, checks, rule_ids", TOTALS)
def test_totals(sets, name, profile, phase, when, checks, rule_ids):
    rs = sets[1][name]
    assert (rs.profile, rs.phase, rs.when) == (profile, phase, when)
    assert len(rs.checks) == checks
    assert len({c.rule_id for c in rs.checks}) == rule_ids


def test_301_bounds(sets):
    checks = sets[1]["p61970_301_steadystatehypothesis_ap_con_complex"].checks
    kinds = [c.args[0] for c in checks]
    assert (kinds.count("minExclusive"), kinds.count("minInclusive")) == (12, 19)
    assert all(c.message == ("The value is negative or zero." if c.args[0] == "minExclusive" else "The value is negative.")
               for c in checks)


def test_the_not_solved_flag_set_covers_61_classes(sets):
    s, by_name = sets
    classes = {c.cls for c in by_name["p61970_456_steadystatehypothesis_ap_con_complex_notsolvedmas"].checks}
    equipment = set(gen_rules.expand_classes(s, ["Equipment+"], ""))
    leaves = {k for k in equipment if not s.children[k]}
    assert len(classes) == 61 and len(leaves) == 55
    assert classes == leaves | {"Equipment", "Breaker", "DCSwitch", "EnergyConsumer", "GeneratingUnit", "Switch"}


# set, check class, property, allowed names
LISTS = [
    ("p61970_453_diagramlayout_ap_con_complex_implicit_crossprofile", "DiagramObject", 416),
    ("p61970_600_2_geographicallocation_ap_con_complex_implicit_crossprofile", "Location", 105),
    ("p61970_456_statevariables_ap_con_complex_implicit_crossprofile", "SvStatus", 46),
    ("p61970_456_statevariables_ap_con_complex_explicit_crossprofile", "SvStatus", 36),
    ("p61970_456_statevariables_ap_con_complex_implicit_crossprofile", "SvSwitch", 10),
    ("p61970_456_statevariables_ap_con_complex_implicit_crossprofile", "SvTapStep", 8),
    ("p61970_456_topology_ap_con_complex_implicit_crossprofile", "TopologicalNode", 1),
]


@pytest.mark.parametrize("name, cls, size", LISTS)
def test_allowed_lists_expand_subclasses(sets, name, cls, size):
    s, by_name = sets
    check = next(c for c in by_name[name].checks if c.cls == cls)
    allowed = gen_rules._allowed(check)
    assert len(allowed) == size
    assert allowed == sorted(allowed, key=str.encode)


def test_diagram_list_leaves_out_the_thirty_non_identified_classes(sets):
    s, by_name = sets
    allowed = set(gen_rules._allowed(by_name["p61970_453_diagramlayout_ap_con_complex_implicit_crossprofile"].checks[0]))
    left_out = set(s.classes) - allowed
    assert {"SvVoltage", "DiagramObjectPoint", "FullModel", "CurveData", "URI"} <= left_out
    assert len(left_out) == 30


# Function names from the published run-order tables.
NAMES = [
    ("p61970_301_steadystatehypothesis_ap_con_complex", 22, "vs_converter_vs_converter_droop_min_excl"),
    ("p61970_301_steadystatehypothesis_ap_con_complex", 7, "cs_converter_acdc_converter_target_ud_etc"),
    ("p61970_456_steadystatehypothesis_ap_con_complex", 4, "energy_source_and"),
    ("p61970_456_steadystatehypothesis_ap_con_complex", 0, "conform_load_energy_consumer_q_min_incl"),
    ("p61970_301_steadystatehypothesis_ap_con_complex_notsolvedmas", 2, "cs_converter_cs_converte_etc_2"),
    ("p61970_456_steadystatehypothesis_ap_con_complex_notsolvedmas", 0, "equipment_equipment_in_s_etc"),
    ("p61970_456_statevariables_ap_con_complex_implicit_crossprofile", 9, "topological_island_top_etc_2"),
]


@pytest.mark.parametrize("name, index, suffix", NAMES)
def test_function_names(sets, name, index, suffix):
    assert sets[1][name].checks[index].function == f"check_{name}_shacl_{suffix}"


def test_property_override_and_either(tmp_path, sets):
    s, _ = sets
    path = tmp_path / "x.rules"
    path.write_text("set: x\nprofile: SSH\nphase: local\nslot: 1\nwhen: always\nentry: yes\nseverity: sh:Violation\n"
                    "name: given\nmessage.either: m\ndescription.either: d\n\nchecks:\n"
                    "EnergySource | - | and | either EnergySource.voltageMagnitude EnergySource.voltageAngle | r:x | n"
                    " | property=\"C:x \"\n", encoding="utf-8")
    c = gen_rules.parse(path, s).checks[0]
    assert c.function == "check_x_shacl_energy_source_and"
    assert '"C:x "' in gen_rules._texts(c)
    assert gen_rules._call(s, c, "T", None) == (
        "fam::either_present<EnergySource>(d, T, &EnergySource::voltage_magnitude, &EnergySource::voltage_angle)")


def test_cross_type_message_names_the_class_as_written(tmp_path, sets):
    s, _ = sets
    path = tmp_path / "x.rules"
    path.write_text("set: x\nprofile: TP\nphase: cross\nslot: 1\nwhen: always\nentry: yes\nseverity: sh:Violation\n"
                    "name: strip\nmessage.crosstype: not {allowed_class}.\ndescription.crosstype: d\n\nchecks:\n"
                    "TopologicalNode | TopologicalNode.ConnectivityNodeContainer | class | crosstype "
                    "ConnectivityNodeContainer+ | r:x\n", encoding="utf-8")
    c = gen_rules.parse(path, s).checks[0]
    assert c.message == "not ConnectivityNodeContainer."
    assert gen_rules._allowed(c)[:3] == ["Bay", "ConnectivityNodeContainer", "DCConverterUnit"]
