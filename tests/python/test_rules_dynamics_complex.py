"""The Dynamics complex constraint set: its totals as data, silencing shared
rule identifiers, and the findings on the real MicroGrid Dynamics file."""

import collections
import itertools

import pytest

from conftest import MODELS, rule_set


SET = "p61970_302_dynamics_ap_con_complex"
PREFIX = f"check_{SET}_shacl_"


@pytest.fixture(scope="module")
def checks():
    return rule_set(SET).checks


def kind_of(c):
    """The rule-id kind, or the family for the association checks."""
    return c.rule_id.rsplit("-", 1)[1] if c.family != "xone" else "xone"


def test_totals(checks):
    assert len(checks) == 1389
    assert len({c.rule_id for c in checks}) == 1309
    # A group is a class's value checks, or the association checks of a declaring class.
    groups = [k for k, _ in itertools.groupby(c.rule_id[4:] if c.family == "xone" else c.cls for c in checks)]
    assert len(groups) == 152
    assert groups == sorted(set(groups), key=lambda g: g.encode())
    twice = collections.Counter((c.rule_id, c.cls) for c in checks)
    assert sum(1 for n in twice.values() if n == 2) == 15 and max(twice.values()) == 2
    families = collections.Counter((c.family, kind_of(c)) for c in checks)
    assert families == {
        ("range", "valueRange"): 1204,
        ("pair", "valueRangePair"): 132,
        ("range", "valueRangePair"): 11,
        ("xone", "xone"): 35,
        ("in", "allowedValues"): 6,
        ("required_value", "allowedValues"): 1,
    }
    assert all(c.severity == "sh:Violation" for c in checks)


@pytest.mark.parametrize("suffix", [
    "wind_protection_iec_wind_protection_iec_tfma_min_incl",
    "gov_hydro_francis_gov_hydro_francis_valvmin_less_than",
    "exc_ac1a_exc_ac1a_ka_min_excl",
    "exc_ieeedc1a_exc_ieeedc1a_efd1_min_excl",
    "v_adj_ieee_v_adj_ieee_vadjmin_less_than",
    "load_motor_load_motor_pfrac_max_incl",
    "pss_wecc_pss_wecc_input_signal1type_in",
    "pss2st_pss2st_input_signal1type_in",
    "pss_ieee2b_pss_ieee2b_input_signal2type_has_value",
    "gov_ct1_xone",
    "mech_load1_xone",
    "mechanical_load_user_defined_xone",
    "turbine_governor_user_defined_xone",
    "asynchronous_machine_equivalent_circuit_rotating_m_etc",
    "asynchronous_machine_equivalent_circuit_rotating_m_etc_2",
])
def test_function_names(checks, suffix):
    assert PREFIX + suffix in {c.function for c in checks}


def test_range_halves_share_the_texts_of_their_pair(checks):
    by_id = collections.defaultdict(list)
    for c in checks:
        if c.rule_id.endswith("-valueRangePair"):
            by_id[(c.rule_id, c.cls)].append(c)
    halves = [v for v in by_id.values() if len(v) == 2]
    assert len(halves) == 11
    for bound, order in halves:
        assert (bound.family, order.family) == ("range", "pair")
        assert (bound.prop, bound.message, bound.name, bound.description) == (
            order.prop, order.message, order.name, order.description)
        assert bound.message.startswith(f"The value is either equal to or greater than {order.args[1]}; or ")


DY_HEADER = ('<md:FullModel rdf:about="urn:uuid:1"><md:Model.profile>http://iec.ch/TC57/ns/CIM/Dynamics-EU/1.0'
             '</md:Model.profile></md:FullModel>')


def dy_file(tmp_path, body):
    path = tmp_path / "dy.xml"
    path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n<rdf:RDF '
                    'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#" '
                    'xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#">'
                    + DY_HEADER + body + "</rdf:RDF>", encoding="utf-8")
    return str(path)


@pytest.mark.parametrize("silence, remaining", [
    ([], ["AsynchronousMachineEquivalentCircuit", "AsynchronousMachineUserDefined", "GovHydro1", "GovSteam0",
          "MechLoad1"]),
    (["dyu:RotatingMachineDynamics.damping-valueRange"], ["GovHydro1", "GovSteam0", "MechLoad1"]),
    (["dyu:TurbineGovernorDynamics"], ["AsynchronousMachineEquivalentCircuit", "AsynchronousMachineUserDefined",
                                       "MechLoad1"]),
    (["dyu:TurbineGovernorDynamics", "dyu:MechanicalLoadDynamics",
      "dyu:RotatingMachineDynamics.damping-valueRange"], []),
])
def test_silencing_a_shared_rule_id(velmarin, tmp_path, silence, remaining):
    damping = "<cim:RotatingMachineDynamics.damping>-1</cim:RotatingMachineDynamics.damping>"
    path = dy_file(tmp_path,
                   f'<cim:AsynchronousMachineEquivalentCircuit rdf:ID="a">{damping}</cim:AsynchronousMachineEquivalentCircuit>'
                   f'<cim:AsynchronousMachineUserDefined rdf:ID="b">{damping}</cim:AsynchronousMachineUserDefined>'
                   '<cim:GovHydro1 rdf:ID="g"/><cim:GovSteam0 rdf:ID="s"/><cim:MechLoad1 rdf:ID="m"/>')
    found = velmarin.validate_files([path], silence=silence)
    # The hand-written Dynamics rules report unattached models under the same
    # rule identifiers, with "rdf:type" as property.
    assert sorted(v.class_ for v in found if v.rule_id.startswith("dyu:") and v.property != "rdf:type") == remaining
    assert not {v.rule_id for v in found} & set(silence)


def test_texts_reach_python_byte_for_byte(velmarin, tmp_path):
    path = dy_file(tmp_path, '<cim:ExcNI rdf:ID="n"><cim:ExcNI.r>-5</cim:ExcNI.r></cim:ExcNI>'
                             '<cim:DiscExcContIEEEDEC2A rdf:ID="d"><cim:DiscExcContIEEEDEC2A.td2>-1'
                             '</cim:DiscExcContIEEEDEC2A.td2></cim:DiscExcContIEEEDEC2A>')
    found = {v.class_: v.description for v in velmarin.validate_files([path]) if v.rule_id.startswith("dyu:")}
    assert found == {
        "ExcNI": "rc / rfd (R) (>= 0). \n0 means exciter has negative current capability\n"
                 "> 0 means exciter does not have negative current capability.  \nTypical value = 5.",
        "DiscExcContIEEEDEC2A": "Discontinuous controller washout time constant (T<sub>D2</sub>) (>= 0). ",
    }


def test_microgrid_dynamics_findings(velmarin):
    path = MODELS / "MicroGrid-DY" / "MicroGrid_BE_DY.xml"
    if not path.is_file():
        pytest.skip(f"real CGMES Dynamics model not found at {path}")
    found = [v for v in velmarin.validate_files([str(path)]) if v.rule_id.startswith("dyu:")]
    assert [(v.rule_id, v.class_, v.message) for v in found] == [
        ("dyu:GovSteam0.mwbase-valueRange", "GovSteam0", "The value is negative or zero."),
        ("dyu:GovSteam1.mwbase-valueRange", "GovSteam1", "The value is negative or zero."),
    ]
