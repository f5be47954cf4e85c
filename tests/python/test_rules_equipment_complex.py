"""Totals of the complex Equipment and Equipment-boundary constraint sets, as data."""

import collections

import pytest

import gen_rules

from conftest import cim_schema, rule_set


@pytest.fixture(scope="module")
def schema():
    return cim_schema()


def load(schema, name):
    return rule_set(name)


def families(rs):
    out = collections.Counter()
    for c in rs.checks:
        key = c.family
        if c.family in ("terminals", "terminals_or", "terminals_and"):
            key = "terminal count"
        elif c.family == "valuetypes" and "via" in c.options:
            key = "coupling terminal"
        out[key] += 1
    return out


def test_301_equipment(schema):
    rs = load(schema, "p61970_301_equipment_ap_con_complex")
    assert (rs.profile, rs.phase, rs.slot, rs.entry) == ("EQ", "local", 1, True)
    assert families(rs) == {"range": 84, "pair": 27, "terminal count": 69, "grounding_phase": 4, "length": 12,
                            "in": 2, "coupling terminal": 2, "curve_values": 1}
    by_form = collections.Counter(c.family for c in rs.checks if c.family.startswith("terminals"))
    assert by_form == {"terminals": 31, "terminals_or": 37, "terminals_and": 1}
    bounds = collections.Counter(c.args[0] for c in rs.checks if c.family == "terminals")
    assert bounds == {"max": 14, "min": 16, "exactly": 1}  # min 2 in 12, min 1 in 4; the busbar section
    assert collections.Counter(c.severity for c in rs.checks) == {"sh:Violation": 198, "sh:Warning": 3}
    # Checks about an object as a whole carry their name as property.
    for c in rs.checks:
        if c.family.startswith("terminals") or c.family == "curve_values":
            assert c.property_text == c.name
    coupling = next(c for c in rs.checks if c.function.endswith("vs_converter_acdc_converter_pcc_terminal_or_class"))
    assert sorted(coupling.args) == sorted(["PowerTransformer", "Switch", "Breaker", "Cut", "Disconnector",
                                            "DisconnectingCircuitBreaker", "Fuse", "GroundDisconnector", "Jumper",
                                            "LoadBreakSwitch", "ProtectedSwitch"])


def test_452_equipment(schema):
    rs = load(schema, "p61970_452_equipment_ap_con_complex")
    assert (rs.profile, rs.slot, len(rs.checks)) == ("EQ", 2, 131)
    assert len({c.rule_id for c in rs.checks}) == 43
    assert families(rs) == {"required": 58, "valuetype": 32, "valuetypes": 23, "range": 9, "pair": 7, "in": 1,
                            "referenced_by": 1}
    rc = next(c for c in rs.checks if c.family == "referenced_by")
    assert sorted(rc.args) == ["AsynchronousMachine", "ExternalNetworkInjection", "LinearShuntCompensator",
                               "NonlinearShuntCompensator", "PowerElectronicsConnection", "RegulatingCondEq",
                               "RotatingMachine", "ShuntCompensator", "StaticVarCompensator", "SynchronousMachine"]
    assert rc.property_text == rc.name == "C:452:EQ:RegulatingControl:RegulatingEquipment"


def test_small_sets(schema):
    eq6002 = load(schema, "p61970_600_2_equipment_ap_con_complex")
    assert [c.family for c in eq6002.checks] == ["class_count", "required", "required"]
    assert (eq6002.slot, eq6002.entry) == (4, True)
    eq6001 = load(schema, "p61970_600_1_equipment_ap_con_complex")
    assert (len(eq6001.checks), eq6001.slot, eq6001.entry) == (1, 3, False)
    eqbd = load(schema, "p61970_301_equipmentboundary_ap_con_complex")
    assert (eqbd.profile, eqbd.slot, len(eqbd.checks)) == ("EQBD", 1, 15)
    assert families(eqbd) == {"range": 1, "length": 12, "in": 2}
    assert [len(c.args) for c in eqbd.checks if c.family == "in"] == [39, 39]


@pytest.mark.parametrize("row, error", [
    ("A | - | or | terminals_or 1 | r:x | n", "without property gives property="),
    ("Cut | Terminal.ConductingEquipment | max_count | terminals most 2 | r:x | n | property=p", "min|max|exactly"),
    ("Cut | Cut.lengthFromTerminal1 | max_count | terminals max 2 | r:x | n | property=p", "not a single reference"),
    ("Cut | Cut.lengthFromTerminal1 | max_length | length max 2 | r:x | n", "on a text"),
    ("Cut | ACDCConverter.PccTerminal | in | valuetypes Nowhere+ | r:x | n", "unknown class Nowhere"),
    ("Cut | Cut.lengthFromTerminal1 | min_incl | range minInclusive 0 | r:x | n | description=@missing", "text.missing"),
])
def test_row_errors(schema, tmp_path, row, error):
    path = tmp_path / "x.rules"
    path.write_text("set: x\nprofile: EQ\nphase: local\nslot: 9\nwhen: always\nentry: yes\nseverity: s\n"
                    "name: given\nmessage.range: m\ndescription.range: d\nmessage.terminals: m\n"
                    "description.terminals: d\nmessage.terminals_or: m\ndescription.terminals_or: d\n"
                    "message.length: m\ndescription.length: d\nmessage.valuetypes: m\ndescription.valuetypes: d\n"
                    f"checks:\n{row}\n")
    with pytest.raises(gen_rules.RulesError, match=error):
        rs = gen_rules.parse(path, schema)
        for c in rs.checks:
            gen_rules._call(schema, c, "kT", "kA")


def model_file(tmp_path, name, profile, body):
    path = tmp_path / name
    path.write_text('<?xml version="1.0" encoding="UTF-8"?>\n<rdf:RDF '
                    'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#" '
                    'xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#">'
                    f'<md:FullModel rdf:about="urn:uuid:{name}"><md:Model.profile>{profile}</md:Model.profile>'
                    '</md:FullModel>' + body + "</rdf:RDF>", encoding="utf-8")
    return str(path)


EQ = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0"
EQBD = "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0"
SETS = ["p61970_301_equipment_ap_con_complex", "p61970_452_equipment_ap_con_complex",
        "p61970_600_1_equipment_ap_con_complex", "p61970_600_2_equipment_ap_con_complex",
        "p61970_301_equipmentboundary_ap_con_complex"]


def test_sets_run_in_their_slots(velmarin, schema, tmp_path):
    ours = {c.rule_id for name in SETS for c in load(schema, name).checks}
    eq = model_file(tmp_path, "eq.xml", EQ,
                    '<cim:GeographicalRegion rdf:ID="_g1"/><cim:GeographicalRegion rdf:ID="_g2"/>'
                    '<cim:SynchronousMachine rdf:ID="_sm"/>'
                    '<cim:Terminal rdf:ID="_t"><cim:Terminal.ConductingEquipment rdf:resource="#_sm"/></cim:Terminal>'
                    '<cim:RegulatingControl rdf:ID="_rc"/>')
    bd = model_file(tmp_path, "bd.xml", EQBD,
                    '<cim:BoundaryPoint rdf:ID="_bp"><cim:BoundaryPoint.toEndIsoCode>de</cim:BoundaryPoint.toEndIsoCode>'
                    '</cim:BoundaryPoint>')
    found = [(v.rule_id, v.object_id) for v in velmarin.validate_files([eq, bd]) if v.rule_id in ours]
    assert found == [
        ("eq452:EnergyConnection-containment", "_sm"),
        ("eq452:RegulatingControl-RegulatingEquipment", "_rc"),
        ("eq6001:Terminal-EXCH8ConnectivityNode", "_t"),
        ("eq600:GeographicalRegion-EQ__4", ""),
        ("eq600:RotatingMachine.ratedS-required", "_sm"),
        ("eqbdu:BoundaryPoint.toEndIsoCode-valueValidity", "_bp"),
    ]
    silenced = velmarin.validate_files([eq, bd], silence=["eq452:EnergyConnection-containment"])
    assert not any(v.rule_id == "eq452:EnergyConnection-containment" for v in silenced)
