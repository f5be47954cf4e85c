"""The Dynamics simple constraint set: its data and what it finds."""

import collections

import pytest

from conftest import rule_set

SET = "p61970_600_2_dynamics_ap_con_simple"
PREFIX = f"check_{SET}_shacl_"

# Groups that hold only the value-type checks of their class's associations,
# one per visited class: group -> association -> checks.
ABSTRACT_GROUPS = {
    "CrossCompoundTurbineGovernorDynamics": {"HighPressureSynchronousMachineDynamics": 1,
                                             "LowPressureSynchronousMachineDynamics": 1},
    "DiscontinuousExcitationControlDynamics": {"ExcitationSystemDynamics": 4},
    "ExcitationSystemDynamics": {"SynchronousMachineDynamics": 57},
    "MechanicalLoadDynamics": {"AsynchronousMachineDynamics": 2, "SynchronousMachineDynamics": 2},
    "OverexcitationLimiterDynamics": {"ExcitationSystemDynamics": 5},
    "PFVArControllerType1Dynamics": {"ExcitationSystemDynamics": 3},
    "PFVArControllerType2Dynamics": {"ExcitationSystemDynamics": 4},
    "PowerSystemStabilizerDynamics": {"ExcitationSystemDynamics": 19},
    "TurbineGovernorDynamics": {"AsynchronousMachineDynamics": 33, "SynchronousMachineDynamics": 33},
    "TurbineLoadControllerDynamics": {"TurbineGovernorDynamics": 2},
    "UnderexcitationLimiterDynamics": {"ExcitationSystemDynamics": 6},
    "VoltageAdjusterDynamics": {"PFVArControllerType1Dynamics": 2},
    "VoltageCompensatorDynamics": {"ExcitationSystemDynamics": 3},
    "WindTurbineType1or2Dynamics": {"AsynchronousMachineDynamics": 4},
    "WindTurbineType3or4Dynamics": {"WindPlantDynamics": 4},
}


@pytest.fixture(scope="module")
def dy_set():
    return rule_set(SET)


def group_of(c):
    decl, _, assoc = c.prop.partition(".")
    in_abstract = c.family in ("valuetype", "valuetypes") and assoc in ABSTRACT_GROUPS.get(decl, {})
    return decl if in_abstract else c.cls


def test_totals(dy_set):
    checks = dy_set.checks
    assert len(checks) == 4069
    families = collections.Counter()
    for c in checks:
        assoc = c.prop.split(".", 1)[1][:1].isupper()
        families["required_assoc" if c.family == "required" and assoc else c.family] += 1
    assert families == {"required": 3043, "upper1": 557, "valuetype": 85, "valuetypes": 193, "enum": 31,
                        "required_assoc": 160}
    assert collections.Counter(c.name.rsplit("-", 1)[1] for c in checks) == {
        "cardinality": 3760, "valueType": 278, "datatype": 31}
    assert sum(c.rule_id.startswith("ido:") for c in checks) == 575
    assert all(c.rule_id.startswith(("ido:IdentifiedObject.", "dy:")) for c in checks)
    assert len({c.function for c in checks}) == len({(c.cls, c.name) for c in checks}) == 4069
    assert (dy_set.profile, dy_set.phase, dy_set.slot, dy_set.when) == ("DY", "local", 2, "always")


def test_run_order_groups(dy_set):
    groups = []
    sizes = collections.Counter()
    for c in dy_set.checks:
        g = group_of(c)
        if not groups or groups[-1] != g:
            groups.append(g)
        sizes[g] += 1
    assert len(groups) == 208 == len(set(groups))
    assert groups == sorted(groups)  # byte order: ExcST7B before ExcitationSystemDynamics
    per_assoc = collections.Counter((group_of(c), c.prop.split(".")[1]) for c in dy_set.checks)
    assert {g: {a: per_assoc[g, a] for a in assocs} for g, assocs in ABSTRACT_GROUPS.items()} == ABSTRACT_GROUPS
    assert sum(sizes[g] for g in ABSTRACT_GROUPS) == 185
    concrete = [g for g in groups if g not in ABSTRACT_GROUPS]
    assert len(concrete) == 193 and sum(sizes[g] for g in concrete) == 3884
    assert (min(sizes[g] for g in concrete), sizes["LoadAggregate"], max(sizes[g] for g in concrete),
            sizes["PssIEEE4B"]) == (3, 3, 72, 72)
    # Inherited wind associations stand in the groups of the classes that inherit them.
    wind = [c for c in dy_set.checks
            if c.family.startswith("valuetype") and not c.prop.startswith(c.cls + ".") and group_of(c) == c.cls]
    assert (len(wind), len({c.prop for c in wind})) == (36, 12)
    # Every class an abstract group visits has a concrete group of its own.
    assert {c.cls for c in dy_set.checks} == set(concrete)


def test_abstract_group_visits_in_listed_order(dy_set):
    esd = [c.cls for c in dy_set.checks if group_of(c) == "ExcitationSystemDynamics"]
    assert esd[:3] == ["ExcELIN2", "ExcSK", "ExcST4B"] and esd[-1] == "ExcST1A" and len(set(esd)) == 57
    tgd = [(c.prop.split(".")[1], c.cls) for c in dy_set.checks if group_of(c) == "TurbineGovernorDynamics"]
    assert [p for p, _ in tgd] == ["AsynchronousMachineDynamics"] * 33 + ["SynchronousMachineDynamics"] * 33
    assert {cls for _, cls in tgd[:33]} == {cls for _, cls in tgd[33:]}


@pytest.mark.parametrize("suffix, cls, prop, family, allowed", [
    ("asynchronous_machine_equivalent_circuit_dynamics_etc", "AsynchronousMachineEquivalentCircuit",
     "DynamicsFunctionBlock.enabled", "required", []),
    ("exc_ni_exc_ni_r_required", "ExcNI", "ExcNI.r", "required", []),
    ("exc_rexs_exc_rexs_fbf_in", "ExcREXS", "ExcREXS.fbf", "enum",
     ["ExcREXSFeedbackSignalKind.fieldCurrent", "ExcREXSFeedbackSignalKind.fieldVoltage",
      "ExcREXSFeedbackSignalKind.outputVoltage"]),
    ("exc_elin2_excitation_system_dynamics_synchronous_etc", "ExcELIN2",
     "ExcitationSystemDynamics.SynchronousMachineDynamics", "required", []),
    ("exc_elin2_excitation_system_dynamics_synchronous_etc_2", "ExcELIN2",
     "ExcitationSystemDynamics.SynchronousMachineDynamics", "valuetypes",
     ["SynchronousMachineEquivalentCircuit", "SynchronousMachineSimplified",
      "SynchronousMachineTimeConstantReactance", "SynchronousMachineUserDefined"]),
    ("exc_ieeeac1a_identified_object_description_max_count", "ExcIEEEAC1A", "IdentifiedObject.description",
     "upper1", []),
    ("synchronous_machine_time_constant_reactance_synch_etc_15", "SynchronousMachineTimeConstantReactance",
     "SynchronousMachineTimeConstantReactance.tppqo", "required", []),
    ("synchronous_machine_time_constant_reactance_synch_etc_17", "SynchronousMachineTimeConstantReactance",
     "SynchronousMachineTimeConstantReactance.tpqo", "upper1", []),
    ("wind_dynamics_lookup_table_wind_dynamics_lookup_t_etc_11", "WindDynamicsLookupTable",
     "WindDynamicsLookupTable.WindPitchContPowerIEC", "valuetype", ["WindPitchContPowerIEC"]),
    ("pss5_power_system_stabilizer_dynamics_excitation_etc", "Pss5",
     "PowerSystemStabilizerDynamics.ExcitationSystemDynamics", "valuetypes", None),
    ("gov_hydro_francis_gov_hydro_francis_valvmax_required", "GovHydroFrancis", "GovHydroFrancis.valvmax",
     "required", []),
    ("wind_cont_qiec_wind_cont_qiec_wind_uvrt_qcontrol_etc", "WindContQIEC",
     "WindContQIEC.windUVRTQcontrolModesType", "enum",
     ["WindUVRTQcontrolModeKind.mode0", "WindUVRTQcontrolModeKind.mode1", "WindUVRTQcontrolModeKind.mode2"]),
    ("wind_gen_type4iec_wind_gen_type4iec_diqmin_required", "WindGenType4IEC", "WindGenType4IEC.diqmin",
     "required", []),
])
def test_named_checks(dy_set, suffix, cls, prop, family, allowed):
    [c] = [c for c in dy_set.checks if c.function == PREFIX + suffix]
    assert (c.cls, c.prop, c.family) == (cls, prop, family)
    if allowed is None:
        assert len(c.args) == 57 and c.args == sorted(c.args)
    else:
        assert sorted(c.args) == allowed


@pytest.mark.parametrize("cls, prop, family, rule_id, message, description", [
    ("Pss1", "Pss1.kf", "required", "dy:Pss1.kf-cardinality", "Missing required property (attribute).",
     "This constraint validates the cardinality of the property (attribute)."),
    ("ExcAC1A", "IdentifiedObject.mRID", "required", "ido:IdentifiedObject.mRID-cardinality",
     "Missing required property (attribute).", "This constraint validates the cardinality of the property (attribute)."),
    ("SynchronousMachineTimeConstantReactance", "SynchronousMachineTimeConstantReactance.tpqo", "upper1",
     "dy:SynchronousMachineTimeConstantReactance.tpqo-cardinality", "Cardinality violation. Upper bound shall be 1",
     "This constraint validates the cardinality of the property (attribute)."),
    ("WindDynamicsLookupTable", "WindDynamicsLookupTable.WindPlantReactiveControlIEC", "upper1",
     "dy:WindDynamicsLookupTable.WindPlantReactiveControlIEC-cardinality",
     "Cardinality violation. Upper bound shall be 1",
     "This constraint validates the cardinality of the association at the used direction."),
    ("WindTurbineType3IEC", "WindTurbineType3or4IEC.WindProtectionIEC", "required",
     "dy:WindTurbineType3or4IEC.WindProtectionIEC-cardinality", "Missing required association.",
     "This constraint validates the cardinality of the association at the used direction."),
    ("WindDynamicsLookupTable", "WindDynamicsLookupTable.WindPitchContPowerIEC", "valuetype",
     "dy:WindDynamicsLookupTable.WindPitchContPowerIEC-valueType",
     "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an instance "
     "of the class: cim:WindPitchContPowerIEC",
     "This constraint validates the value type of the association at the used direction."),
    ("ExcAC1A", "ExcitationSystemDynamics.SynchronousMachineDynamics", "valuetypes",
     "dy:ExcitationSystemDynamics.SynchronousMachineDynamics-valueType",
     "One of the following occurs: 1) The value type is not IRI; 2) The value type is not the right class.",
     "This constraint validates the value type of the association at the used direction."),
    ("SynchronousMachineTimeConstantReactance", "SynchronousMachineTimeConstantReactance.rotorType", "enum",
     "dy:SynchronousMachineTimeConstantReactance.rotorType-datatype",
     "The datatype is not IRI (Internationalized Resource Identifier) or it is enumerated value not part of the profile.",
     "This constraint validates the datatype of the property (attribute)."),
])
def test_texts(dy_set, cls, prop, family, rule_id, message, description):
    [c] = [c for c in dy_set.checks if (c.cls, c.prop, c.family) == (cls, prop, family)]
    assert (c.rule_id, c.message, c.description, c.severity) == (rule_id, message, description, "sh:Violation")
    assert c.name == rule_id.split(":", 1)[1]


# --- what the set finds --------------------------------------------------------

NS = ('xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#" '
      'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"')
DY = "http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0"
CIM = "http://iec.ch/TC57/CIM100#"


@pytest.fixture
def findings(velmarin, tmp_path, dy_set):
    """Validates one DY file with the given body; the findings of this set only."""
    ours = {(c.rule_id, c.cls) for c in dy_set.checks}

    def run(body):
        path = tmp_path / "dy.xml"
        path.write_text(f'<rdf:RDF {NS}><md:FullModel rdf:about="urn:uuid:dy">'
                        f"<md:Model.profile>{DY}</md:Model.profile></md:FullModel>{body}</rdf:RDF>", encoding="utf-8")
        return [(v.object_id, v.rule_id) for v in velmarin.validate_files([str(path)]) if (v.rule_id, v.class_) in ours]
    return run


def element(cls, ident, *props):
    return f'<cim:{cls} rdf:ID="{ident}">' + "".join(props) + f"</cim:{cls}>"


def text(prop, value):
    return f"<cim:{prop}>{value}</cim:{prop}>"


def ref(prop, target):
    return f'<cim:{prop} rdf:resource="{target}"/>'


SMTCR = "SynchronousMachineTimeConstantReactance"


@pytest.mark.parametrize("cls, prop, given, reported", [
    # float: any number is a value, NaN and infinities included
    (SMTCR, f"{SMTCR}.tppqo", [text(f"{SMTCR}.tppqo", "0.5")], False),
    (SMTCR, f"{SMTCR}.tppqo", [text(f"{SMTCR}.tppqo", " 1e-3 ")], False),
    (SMTCR, f"{SMTCR}.tppqo", [text(f"{SMTCR}.tppqo", "NaN")], False),
    (SMTCR, f"{SMTCR}.tppqo", [text(f"{SMTCR}.tppqo", "-INF")], False),
    (SMTCR, f"{SMTCR}.tppqo", [text(f"{SMTCR}.tppqo", "0,5")], True),
    (SMTCR, f"{SMTCR}.tppqo", [text(f"{SMTCR}.tppqo", "")], True),
    (SMTCR, f"{SMTCR}.tppqo", [ref(f"{SMTCR}.tppqo", "#_x")], True),
    (SMTCR, f"{SMTCR}.tppqo", [], True),
    # integer
    ("Pss2B", "Pss2B.m", [text("Pss2B.m", "+3")], False),
    ("Pss2B", "Pss2B.m", [text("Pss2B.m", "3.0")], True),
    ("Pss2B", "Pss2B.m", [text("Pss2B.m", "3e0")], True),
    # boolean: false and any other text are values
    ("Pss1", "Pss1.vadat", [text("Pss1.vadat", "false")], False),
    ("Pss1", "Pss1.vadat", [text("Pss1.vadat", "yes")], False),
    ("Pss1", "Pss1.vadat", [text("Pss1.vadat", "")], True),
    ("Pss1", "Pss1.vadat", [ref("Pss1.vadat", "#_x")], True),
    # enumeration, inherited: only a reference gives it a value, whatever its text
    (SMTCR, "SynchronousMachineDetailed.ifdBaseType",
     [ref("SynchronousMachineDetailed.ifdBaseType", CIM + "NoSuchKind.x")], False),
    (SMTCR, "SynchronousMachineDetailed.ifdBaseType",
     [ref("SynchronousMachineDetailed.ifdBaseType", CIM)], False),  # the empty text is a value
    (SMTCR, "SynchronousMachineDetailed.ifdBaseType",
     [text("SynchronousMachineDetailed.ifdBaseType", "IfdBaseKind.ifag")], True),
    # text
    ("Pss1", "IdentifiedObject.mRID", [text("IdentifiedObject.mRID", "m")], False),
    ("Pss1", "IdentifiedObject.mRID", [], True),
    # required association: present once, whatever it names; absent or twice
    ("WindTurbineType3IEC", "WindTurbineType3or4IEC.WindProtectionIEC",
     [ref("WindTurbineType3or4IEC.WindProtectionIEC", "#_nowhere")], False),
    ("WindTurbineType3IEC", "WindTurbineType3or4IEC.WindProtectionIEC", [], True),
    ("WindTurbineType3IEC", "WindTurbineType3or4IEC.WindProtectionIEC",
     [ref("WindTurbineType3or4IEC.WindProtectionIEC", "#_a"), ref("WindTurbineType3or4IEC.WindProtectionIEC", "#_b")],
     True),
])
def test_required(findings, cls, prop, given, reported):
    kind = "cardinality"
    rule = ("ido:" if prop.startswith("IdentifiedObject.") else "dy:") + f"{prop}-{kind}"
    assert (("_o", rule) in findings(element(cls, "_o", *given))) == reported


@pytest.mark.parametrize("given, count", [
    ([text(f"{SMTCR}.tpqo", "1")], 0),
    ([text(f"{SMTCR}.tpqo", "1"), text(f"{SMTCR}.tpqo", "1")], 1),
    ([text(f"{SMTCR}.tpqo", "1"), text(f"{SMTCR}.tpqo", "2"), text(f"{SMTCR}.tpqo", "x")], 1),
    ([text(f"{SMTCR}.tpqo", "1"), ref(f"{SMTCR}.tpqo", "#_x")], 0),
])
def test_upper_bound(findings, given, count):
    found = findings(element(SMTCR, "_o", *given))
    assert found.count(("_o", f"dy:{SMTCR}.tpqo-cardinality")) == count


TABLE = "WindDynamicsLookupTable"
PITCH = f"{TABLE}.WindPitchContPowerIEC"


@pytest.mark.parametrize("target, extra, reported", [
    ("#_p", element("WindPitchContPowerIEC", "_p"), False),
    ("##_p", element("WindPitchContPowerIEC", "_p"), False),
    ("_p", element("WindPitchContPowerIEC", "_p"), False),
    ("#_p", element("WindProtectionIEC", "_p"), True),
    ("#_nowhere", "", False),
    (None, "", False),
])
def test_value_type(findings, target, extra, reported):
    given = [ref(PITCH, target)] if target else []
    found = findings(element(TABLE, "_t", *given) + extra)
    assert (("_t", f"dy:{PITCH}-valueType") in found) == reported


@pytest.mark.parametrize("target, reported", [
    ("#_m", False),            # one of the listed machine models
    ("#_e", True),             # an excitation system is not a machine
    ("#_nowhere", False),
])
def test_value_type_class_list(findings, target, reported):
    body = (element("ExcAC1A", "_x", ref("ExcitationSystemDynamics.SynchronousMachineDynamics", target))
            + element("SynchronousMachineSimplified", "_m") + element("ExcAC2A", "_e"))
    found = findings(body)
    assert (("_x", "dy:ExcitationSystemDynamics.SynchronousMachineDynamics-valueType") in found) == reported


@pytest.mark.parametrize("value, reported", [
    ("RotorKind.roundRotor", False),
    ("RotorKind.salientPole", False),
    ("RotorKind.RoundRotor", True),
    ("roundRotor", True),
    ("RotorKind.roundRotor ", True),
    ("NoSuchKind.roundRotor", True),
    ("", True),
])
def test_enumeration(findings, value, reported):
    found = findings(element(SMTCR, "_o", ref(f"{SMTCR}.rotorType", CIM + value)))
    assert (("_o", f"dy:{SMTCR}.rotorType-datatype") in found) == reported


def test_findings_follow_run_order_then_object_order(findings):
    esd = "ExcitationSystemDynamics.SynchronousMachineDynamics"
    body = (element("Pss1", "_s2") + element("Pss1", "_s1")
            + element("ExcST4B", "_st4b", ref(esd, "#_bad")) + element("ExcDC2A", "_dc2a", ref(esd, "#_bad"))
            + element("ExcAC1A", "_ac1a", ref(esd, "#_bad")) + element("ExcAC2A", "_bad"))
    found = findings(body)
    # Within a group: run order (kpe before kf), then the objects in listed order.
    pss = [f for f in found if f[1] in ("dy:Pss1.kf-cardinality", "dy:Pss1.kpe-cardinality")]
    assert pss == [("_s2", "dy:Pss1.kpe-cardinality"), ("_s1", "dy:Pss1.kpe-cardinality"),
                   ("_s2", "dy:Pss1.kf-cardinality"), ("_s1", "dy:Pss1.kf-cardinality")]
    # The value-type checks stand in the later group of the declaring class, in its own visiting order.
    vt = [i for i, f in enumerate(found) if f[1] == f"dy:{esd}-valueType"]
    assert [found[i][0] for i in vt] == ["_st4b", "_dc2a", "_ac1a"]
    assert found.index(("_ac1a", "dy:ExcAC1A.ka-cardinality")) < vt[0]
    assert max(i for i, f in enumerate(found) if f[0] == "_st4b" and f[1] != f"dy:{esd}-valueType") < vt[0]


def test_wind_value_type_stands_in_the_concrete_group(findings):
    prot = "WindTurbineType3or4IEC.WindProtectionIEC"
    body = (element("WindTurbineType3IEC", "_w3", ref(prot, "#_bad"), ref("WindTurbineType3or4Dynamics.WindPlantDynamics",
                                                                           "#_bad"))
            + element("WindTurbineType4aIEC", "_w4") + element("WindMechIEC", "_bad"))
    found = findings(body)
    at = found.index(("_w3", f"dy:{prot}-valueType"))
    later = [found.index(("_w3", "dy:WindTurbineType3or4Dynamics.WindPlantDynamics-valueType")),
             found.index(("_w4", "ido:IdentifiedObject.mRID-cardinality"))]
    assert all(at < i for i in later)


def test_empty_and_unrelated_datasets_find_nothing(findings):
    assert findings("") == []
    assert findings(element("ACLineSegment", "_l")) == []


def test_micro_grid_dy(velmarin, dy_set):
    from conftest import MODELS, require_models
    require_models()
    files = sorted(str(p) for p in (MODELS / "MicroGrid-DY").glob("*.xml"))
    ours = {(c.rule_id, c.cls) for c in dy_set.checks}
    found = [v for v in velmarin.validate_files(files) if (v.rule_id, v.class_) in ours]
    assert collections.Counter(v.rule_id for v in found) == {
        # CGMES 2.4.15 identifies objects by rdf:ID only; mRID is new in 3.0
        "ido:IdentifiedObject.mRID-cardinality": 16,
        # attributes that CGMES 3.0 added to the two machine models
        "dy:SynchronousMachineDetailed.efdBaseRatio-cardinality": 2,
        "dy:SynchronousMachineDetailed.ifdBaseType-cardinality": 2,
        "dy:SynchronousMachineTimeConstantReactance.ks-cardinality": 2,
        "dy:SynchronousMachineTimeConstantReactance.tc-cardinality": 2,
    }


def test_identifier_reused_in_one_file(findings):
    name = text("IdentifiedObject.name", "n")
    # Listed twice under Pss1: visited twice.
    twice = findings(element("Pss1", "_x") + element("Pss1", "_x"))
    assert twice.count(("_x", "dy:Pss1.kf-cardinality")) == 2
    # A later Pss2B under the same identifier: the Pss1 checks skip the object,
    # except the upper bound, which reads the entry's block as it is.
    reused = findings(element("Pss1", "_x") + element("Pss2B", "_x", name, name))
    assert ("_x", "dy:Pss1.kf-cardinality") not in reused
    assert reused.count(("_x", "ido:IdentifiedObject.name-cardinality")) == 2  # under Pss1 and under Pss2B
