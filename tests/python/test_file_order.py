"""Findings of rules that read several files: the same whatever the order of
the files, and base voltages found in the boundary set."""

import itertools

import pytest

from test_validate_files import document, files  # noqa: F401 - files is a fixture

CIM = "http://iec.ch/TC57/CIM100#"
EQ = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0"
EQBD = "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0"
TP = "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0"
SSH = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0"


def ref(prop, target):
    return f'<cim:{prop} rdf:resource="#{target}"/>'


def terminal(ident, phases):
    return (f'<cim:Terminal rdf:ID="{ident}"><cim:Terminal.phases rdf:resource="{CIM}PhaseCode.{phases}"/>'
            f'{ref("Terminal.ConductingEquipment", "_eq")}</cim:Terminal>')


def on_node(ident):
    return f'<cim:Terminal rdf:about="#{ident}">{ref("Terminal.TopologicalNode", "_tn")}</cim:Terminal>'


def link(ident, unit):
    return (f'<cim:ControlAreaGeneratingUnit rdf:ID="{ident}">{ref("ControlAreaGeneratingUnit.ControlArea", "_ca")}'
            f'{ref("ControlAreaGeneratingUnit.GeneratingUnit", unit)}</cim:ControlAreaGeneratingUnit>')


def unit_pf(ident):
    return (f'<cim:GeneratingUnit rdf:about="#{ident}"><cim:GeneratingUnit.normalPF>0.5'
            "</cim:GeneratingUnit.normalPF></cim:GeneratingUnit>")


# Read in Equipment-first order the terminals show A then N (consistent), in
# Topology-first order N then A (not); identifier order decides: _T1 first.
# Links to units sit in two Equipment files, in reverse identifier order.
ORDER_FILES = {
    "eq1.xml": document("e1", [EQ], terminal("_T2", "A") + terminal("_T1", "N")
                        + '<cim:ControlArea rdf:ID="_ca"/>' + link("_L3", "_G3")
                        + '<cim:GeneratingUnit rdf:ID="_G3"/><cim:GeneratingUnit rdf:ID="_G1"/>'),
    "eq2.xml": document("e2", [EQ], link("_L1", "_G1") + '<cim:ACLineSegment rdf:ID="_eq"/>'),
    "tp.xml": document("t1", [TP], '<cim:TopologicalNode rdf:ID="_tn"/>' + on_node("_T1") + on_node("_T2")),
    "ssh.xml": document("s1", [SSH], unit_pf("_G3") + unit_pf("_G1")),
}

ORDER_EXPECTED = [
    ("tpn301:Terminal.phases-consistencyTopologicalNode", "_tn",
     "The phase codes for the connected terminals are not consistent. Terminal _T1 code: PhaseCode.N, "
     "Terminal _T2 code: PhaseCode.A."),
    ("sshn456:GeneratingUnit-singleActivePowerSlack", "_ca",
     "Multiple generating units (_G1, _G3) in ControlArea _ca have non-zero normalPF."),
]


def selected(findings, rule_ids):
    return [(v.rule_id, v.object_id, v.message) for v in findings if v.rule_id in rule_ids]


def test_cross_file_findings_do_not_depend_on_the_file_order(velmarin, files):
    paths = [files(name, text) for name, text in ORDER_FILES.items()]
    rule_ids = {r for r, _, _ in ORDER_EXPECTED}
    for order in itertools.permutations(paths):
        found = selected(velmarin.validate_files(list(order)), rule_ids)
        assert sorted(found) == sorted(ORDER_EXPECTED), order


def voltage_level(ident, base_voltage):
    return f'<cim:VoltageLevel rdf:ID="{ident}">{ref("VoltageLevel.BaseVoltage", base_voltage)}</cim:VoltageLevel>'


def base_voltage(ident, kv):
    return (f'<cim:BaseVoltage rdf:ID="{ident}"><cim:BaseVoltage.nominalVoltage>{kv}'
            "</cim:BaseVoltage.nominalVoltage></cim:BaseVoltage>")


def node(ident, level):
    return (f'<cim:ConnectivityNode rdf:ID="{ident}">{ref("ConnectivityNode.ConnectivityNodeContainer", level)}'
            "</cim:ConnectivityNode>")


def switch_terminal(ident, cn):
    return (f'<cim:Terminal rdf:ID="{ident}">{ref("Terminal.ConductingEquipment", "_sw")}'
            f'{ref("Terminal.ConnectivityNode", cn)}</cim:Terminal>')


BOUNDARY_EQ = document("e1", [EQ], voltage_level("_vl1", "_bv400") + voltage_level("_vl2", "_bv220")
                       + '<cim:LinearShuntCompensator rdf:ID="_sh"><cim:ShuntCompensator.nomU>200'
                       f'</cim:ShuntCompensator.nomU>{ref("Equipment.EquipmentContainer", "_vl1")}'
                       "</cim:LinearShuntCompensator>"
                       + node("_cn1", "_vl1") + node("_cn2", "_vl2") + '<cim:Breaker rdf:ID="_sw"/>'
                       + switch_terminal("_st1", "_cn1") + switch_terminal("_st2", "_cn2"))
BOUNDARY_BD = document("b1", [EQBD], base_voltage("_bv400", 400) + base_voltage("_bv220", 220))
BOUNDARY_RULES = {"equ:ShuntCompensator.nomU-nominalVoltageDifference", "eq452:Switch-connection"}


@pytest.mark.parametrize("with_boundary, expected", [
    (True, [("equ:ShuntCompensator.nomU-nominalVoltageDifference", "_sh",
             "The value nomU (200) differs with more than 10% of the nominal voltage (400)."),
            ("eq452:Switch-connection", "_sw",
             "Switch (or its subclasses) connects ConnectivityNode-s that are not contained in either the same "
             "VoltageLevel or in different VoltageLevel-s which have the same BaseVoltage.")]),
    (False, []),
], ids=["boundary-voltages", "no-voltages"])
def test_base_voltages_of_the_boundary_set_are_seen(velmarin, files, with_boundary, expected):
    paths = [files("eq.xml", BOUNDARY_EQ)] + ([files("bd.xml", BOUNDARY_BD)] if with_boundary else [])
    for order in itertools.permutations(paths):
        assert selected(velmarin.validate_files(list(order)), BOUNDARY_RULES) == expected


def test_base_voltage_steps_need_equipment_in_the_run(velmarin, files):
    paths = [files("eq.xml", BOUNDARY_EQ), files("bd.xml", BOUNDARY_BD)]
    assert selected(velmarin.validate_files(paths, profiles=["EQBD"]), BOUNDARY_RULES) == []
    assert len(selected(velmarin.validate_files(paths, profiles=["EQ"]), BOUNDARY_RULES)) == 2
