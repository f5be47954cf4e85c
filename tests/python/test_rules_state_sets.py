"""Totals of the Steady-state-hypothesis, Topology, State-variables,
Operation, Short-circuit and Equipment-boundary constraint sets, as data."""

import collections

import pytest

import gen_rules

from conftest import cim_schema, rule_set


@pytest.fixture(scope="module")
def schema():
    return cim_schema()


def load(schema, name):
    return rule_set(name)


def member_kind(schema, c):
    """The tested member's kind; enumeration values apart from references."""
    a = gen_rules._attr(schema, c.cls, c.prop, c.where)
    return "enumeration" if a.datatype == "enumeration" else a.kind


def family_counts(schema, checks):
    out = collections.Counter()
    for c in checks:
        key = c.family
        if c.family == "required":
            key += "." + member_kind(schema, c)
        out[key] += 1
    return out


def cut(checks):
    return sum(c.function.endswith("_etc") or "_etc_" in c.function for c in checks)


def numbered(checks):
    return sum("_etc_" in c.function for c in checks)


def class_groups(checks):
    groups = []
    for c in checks:
        if not groups or groups[-1] != c.cls:
            groups.append(c.cls)
    return groups


def short(rs, c):
    return c.function[len(f"check_{rs.name}_shacl_"):]


def test_steady_state_hypothesis_simple(schema):
    rs = load(schema, "p61970_600_2_steadystatehypothesis_ap_con_simple")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("SSH", "local", 5, "always", True)
    assert len(rs.checks) == 159
    assert family_counts(schema, rs.checks) == {
        "required.boolean": 66, "required.float": 46, "required.integer": 2, "required.text": 1,
        "required.enumeration": 9, "upper1": 26, "enum": 9}
    groups = class_groups(rs.checks)
    assert len(groups) == 46 == len(set(groups)) and groups == sorted(groups)
    assert (groups[0], groups[-1]) == ("ACDCConverterDCTerminal", "WindGeneratingUnit")
    assert (cut(rs.checks), numbered(rs.checks)) == (137, 36)
    assert len({c.function for c in rs.checks}) == 159
    # Every datatype check has the cardinality check of its class and property beside it.
    pairs = {(c.cls, c.prop) for c in rs.checks if c.family == "required"}
    assert all((c.cls, c.prop) in pairs for c in rs.checks if c.family == "enum")
    assert [c.rule_id for c in rs.checks if c.rule_id.startswith("ido:")] == ["ido:IdentifiedObject.mRID-cardinality"]
    assert sum(c.prop == "Equipment.inService" for c in rs.checks) == 31
    by_position = {i + 1: short(rs, c) for i, c in enumerate(rs.checks)}
    assert by_position[7] == "asynchronous_machine_asynchronous_ma_etc_2"
    assert by_position[19] == "conform_load_energy_consumer_p_required"
    assert by_position[110] == "regulating_control_regulating_contro_etc_8"
    assert by_position[146] == "vs_converter_vs_converter_q_pcc_cont_etc_2"
    assert rs.checks[145].rule_id == "ssh:VsConverter.qPccControl-datatype"
    assert rs.checks[145].name == "VsConverter.qPccControl-datatype"
    multiplier = next(c for c in rs.checks if c.family == "enum" and c.cls == "RegulatingControl")
    assert len(multiplier.args) == 21 and "UnitMultiplier.micro" in multiplier.args


def test_state_variables_simple(schema):
    rs = load(schema, "p61970_600_2_statevariables_ap_con_simple")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("SV", "local", 2, "always", True)
    assert len(rs.checks) == 37
    assert family_counts(schema, rs.checks) == {
        "required.float": 19, "required.boolean": 2, "required.text": 4, "required.uri_ref": 8,
        "upper1": 1, "lower1": 2, "valuetypes": 1}
    groups = class_groups(rs.checks)
    assert len(groups) == 11 and groups == sorted(groups)
    assert (cut(rs.checks), numbered(rs.checks)) == (15, 1)
    status = rs.checks[19]
    assert (short(rs, status), status.rule_id, status.args) == (
        "sv_status_sv_status_conducting_equipment_in", "sv:SvStatus.ConductingEquipment-valueType",
        ["CsConverter", "VsConverter"])
    assert short(rs, rs.checks[16]) == "sv_shunt_compensator_sections_sv_shunt_comp_etc_2"
    assert rs.checks[29].message == "Cardinality violation. Lower bound shall be 1"
    assert rs.checks[6].rule_id == "ido:IdentifiedObject.name-cardinality"


def test_topology_simple(schema):
    rs = load(schema, "p61970_600_2_topology_ap_con_simple")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("TP", "local", 2, "always", True)
    assert len(rs.checks) == 40
    assert family_counts(schema, rs.checks) == {"upper1": 26, "required.text": 2, "required.uri_ref": 7,
                                                "valuetype": 5}
    assert class_groups(rs.checks) == ["ACDCConverterDCTerminal", "ConnectivityNode", "DCNode", "DCTerminal",
                                       "DCTopologicalNode", "Terminal", "TopologicalNode"]
    assert (cut(rs.checks), numbered(rs.checks)) == (23, 3)
    assert short(rs, rs.checks[30]) == "terminal_terminal_topological_node_has_value"
    assert short(rs, rs.checks[19]) == "dc_terminal_dc_base_terminal_dc_topological_node_etc_2"
    # The upper bound of an association end carries the association's description.
    ends = {c.prop: c.description for c in rs.checks if c.family == "upper1"}
    assert ends["Terminal.TopologicalNode"].endswith("association at the used direction.")
    assert ends["IdentifiedObject.name"].endswith("property (attribute).")
    assert rs.checks[4].message.endswith("instance of the class: cim:DCTopologicalNode")


def test_state_variables_complex(schema):
    rs = load(schema, "p61970_301_statevariables_ap_con_complex")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("SV", "local", 1, "always", True)
    assert collections.Counter(tuple(c.args) for c in rs.checks) == {("minExclusive", "0"): 10,
                                                                     ("minInclusive", "0"): 2}
    assert [short(rs, c) for c in rs.checks[:3]] == [
        "cs_converter_cs_converter_gamma_min_excl", "cs_converter_cs_converter_alpha_min_excl",
        "cs_converter_acdc_converter_udc_min_excl"]
    assert short(rs, rs.checks[8]) == "vs_converter_vs_converter_delta_min_incl"
    delta = rs.checks[8]
    assert (delta.rule_id, delta.name, delta.message, delta.description) == (
        "svu:VsConverter.delta-valueRange", "C:301:SV:VsConverter.delta:valueRange", "The value is negative.",
        "The attribute shall be a positive value or zero.")
    assert {c.message for c in rs.checks if c.args[0] == "minExclusive"} == {"The value is negative or zero."}


def test_topology_complex(schema):
    rs = load(schema, "p61970_456_topology_ap_con_complex")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("TP", "local", 1, "always", True)
    assert [c.cls for c in rs.checks] == ["TopologicalNode", "DCTopologicalNode"]
    assert {(c.rule_id, c.name, c.message) for c in rs.checks} == {
        ("tp456:IdentifiedObject.name-cardinality", "C:456:TP:IdentifiedObject.name:instance",
         "Missing required property (attribute). ")}
    assert short(rs, rs.checks[1]) == "dc_topological_node_identified_object_name_required"


def assoc(c):
    return c.prop.split(".", 1)[1][:1].isupper()


def test_operation_simple(schema):
    rs = load(schema, "p61970_600_2_operation_ap_con_simple")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("OP", "local", 3, "always", True)
    assert len(rs.checks) == 211
    families = collections.Counter(c.family + (".assoc" if c.family in ("upper1", "required") and assoc(c) else "")
                                   for c in rs.checks)
    assert families == {"upper1": 62, "upper1.assoc": 11, "required": 65, "required.assoc": 20, "lower1": 2,
                        "valuetype": 20, "valuetypes": 1, "enum": 22, "datatype": 8}
    assert collections.Counter(c.description for c in rs.checks) == {
        "This constraint validates the cardinality of the property (attribute).": 127,
        "This constraint validates the cardinality of the association at the used direction.": 33,
        "This constraint validates the datatype of the property (attribute).": 30,
        "This constraint validates the value type of the association at the used direction.": 21}
    assert sum(c.rule_id.startswith("ido:") for c in rs.checks) == 57
    assert sum(c.function.endswith("_etc") for c in rs.checks) == 72 and numbered(rs.checks) == 12
    bounds = {"Accumulator": (1, 12), "AccumulatorLimit": (13, 18), "Command": (84, 101),
              "MeasurementValueQuality": (126, 141), "ValueToAlias": (206, 211)}
    for cls, (a, b) in bounds.items():
        assert [i + 1 for i, c in enumerate(rs.checks) if c.cls == cls] == list(range(a, b + 1))
    assert class_groups(rs.checks) == sorted(set(class_groups(rs.checks)))
    assert short(rs, rs.checks[0]) == "accumulator_measurement_power_system_resource_re_etc"
    assert short(rs, rs.checks[74]) == "analog_value_measurement_value_measurement_value_etc"
    quality = rs.checks[140]
    assert (quality.family, quality.args) == ("valuetypes", ["AccumulatorValue", "AnalogValue", "DiscreteValue",
                                                             "StringMeasurementValue"])
    units = next(c for c in rs.checks if c.prop == "Measurement.unitSymbol" and c.family == "enum")
    assert len(units.args) == 141
    assert {len(c.args) for c in rs.checks if c.prop.endswith(".phases") and c.family == "enum"} == {26}


def test_operation_complex(schema):
    limit = load(schema, "p61970_301_operation_ap_con_complex")
    assert (limit.profile, limit.slot, limit.entry) == ("OP", 1, False)
    assert limit.callable == "check_p61970_301_operation_ap_con_complex_shacl_accumulator_limit_accumulator_limit_value_min_excl"
    rs = load(schema, "p61970_452_operation_ap_con_complex")
    assert (rs.profile, rs.slot, rs.entry) == ("OP", 2, True)
    assert [c.family for c in rs.checks] == ["in", "in", "in", "in", "in", "in_required", "in"]
    assert {c.message for c in rs.checks} == {"Not allowed value."}
    assert short(rs, rs.checks[5]) == "discrete_measurement_unit_symbol_has_value"
    assert rs.checks[2].description.endswith("Frequency and TapPosition.")


def test_shortcircuit_simple(schema):
    rs = load(schema, "p61970_600_2_shortcircuit_ap_con_simple")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("SC", "local", 2, "always", True)
    assert len(rs.checks) == 108
    families = collections.Counter(c.family + (".assoc" if c.family in ("upper1", "required") and assoc(c) else "")
                                   for c in rs.checks)
    assert families == {"required": 73, "required.assoc": 2, "upper1": 31, "enum": 2}
    groups = class_groups(rs.checks)
    assert groups == sorted(set(groups))
    assert short(rs, rs.checks[13]) == "energy_source_energy_source_x_max_count"
    assert short(rs, rs.checks[0]) == "ac_line_segment_ac_line_segment_short_circuit_etc"
    assert [c.rule_id for c in rs.checks if c.rule_id.startswith("ido:")] == ["ido:IdentifiedObject.mRID-cardinality"]
    assert [(i + 1, c.cls) for i, c in enumerate(rs.checks) if c.prop == "EarthFaultCompensator.r"] == [
        (48, "GroundingImpedance"), (65, "PetersenCoil")]
    mode = rs.checks[71]
    assert (mode.rule_id, mode.family, len(mode.args)) == ("sc:PetersenCoil.mode-datatype", "enum", 3)


def test_shortcircuit_complex(schema):
    rs = load(schema, "p61970_301_shortcircuit_ap_con_complex")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("SC", "local", 1, "always", True)
    assert [tuple(c.args) for c in rs.checks] == [
        ("minInclusive", "0")] * 4 + [("minInclusive", "0.02"), ("maxInclusive", "0.2"), ("minInclusive", "0"),
                                     ("maxInclusive", "60"), ("minInclusive", "0"), ("maxInclusive", "11"),
                                     ("minExclusive", "0")]
    assert [c.severity for c in rs.checks].count("sh:Warning") == 4
    assert all(c.function.endswith("_etc") or c.function.endswith("_etc_2") for c in rs.checks)
    assert short(rs, rs.checks[7]) == "petersen_coil_petersen_coil_offset_current_max_etc"
    assert short(rs, rs.checks[9]) == "power_transformer_end_power_transformer_end_ph_etc_2"
    assert {c.name for c in rs.checks[:4]} == {"C:301:SC:MutualCoupling:lengthValueRange"}
    assert "positive or negative.  Typically" in rs.checks[6].description


def test_equipment_boundary_simple(schema):
    rs = load(schema, "p61970_600_2_equipmentboundary_ap_con_simple")
    assert (rs.profile, rs.phase, rs.slot, rs.when, rs.entry) == ("EQBD", "local", 2, "always", True)
    assert len(rs.checks) == 93
    families = collections.Counter(c.family + (".assoc" if c.family in ("upper1", "required") and assoc(c) else "")
                                   for c in rs.checks)
    assert families == {"required": 31, "required.assoc": 8, "upper1": 40, "upper1.assoc": 3, "valuetype": 9,
                        "valuetypes": 2}
    # The Junction's container check sorts under Equipment, the class that declares its property.
    junction = rs.checks[40]
    assert (junction.cls, junction.prop, junction.args) == ("Junction", "Equipment.EquipmentContainer",
                                                            ["Bay", "Line", "Substation", "VoltageLevel"])
    groups = class_groups(rs.checks[:40] + rs.checks[41:])
    assert groups == sorted(set(groups)) and rs.checks[39].cls < "Equipment" < rs.checks[41].cls
    assert short(rs, junction) == "junction_equipment_equipment_container_in"
    terminal = next(c for c in rs.checks if c.prop == "Terminal.ConductingEquipment" and c.family == "valuetype")
    assert terminal.message.endswith("cim:Junction")
