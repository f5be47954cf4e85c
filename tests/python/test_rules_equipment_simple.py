"""Totals of the Equipment simple constraint set, as data and as run."""

import collections

import pytest

from conftest import rule_set

PREFIX = "check_p61970_600_2_equipment_ap_con_simple_shacl_"


@pytest.fixture(scope="module")
def eq_set():
    return rule_set("p61970_600_2_equipment_ap_con_simple")


def test_totals(eq_set):
    checks = eq_set.checks
    assert len(checks) == 1613
    families = collections.Counter()
    for c in checks:
        assoc = c.prop.split(".", 1)[1][:1].isupper()
        key = c.family
        if c.family in ("upper1", "required"):
            key += ".assoc" if assoc else ".attr"
        families[key] += 1
    assert families == {"upper1.attr": 701, "upper1.assoc": 142, "required.attr": 428, "required.assoc": 72,
                        "valuetype": 128, "valuetypes": 86, "enum": 44, "datatype": 12}
    assert sum(c.function.endswith("_etc") or "_etc_" in c.function for c in checks) == 1053
    assert len({c.function for c in checks}) == 1613


def test_run_order_groups(eq_set):
    groups = []
    special = {"Equipment.EquipmentContainer": "Equipment", "RegulatingCondEq.RegulatingControl": "RegulatingCondEq",
               "RotatingMachine.GeneratingUnit": "RotatingMachine"}
    for c in eq_set.checks:
        group = special[c.prop] if c.family == "valuetypes" and c.prop in special else c.cls
        if not groups or groups[-1] != group:
            groups.append(group)
    assert len(groups) == 128 == len(set(groups))
    assert groups == sorted(groups)


def test_named_examples(eq_set):
    first = eq_set.checks[0]
    assert first.function == PREFIX + "acdc_converter_dc_terminal_acdc_converter_dc_ter_etc"
    assert first.prop == "ACDCConverterDCTerminal.polarity" and first.family == "enum"
    sixth = eq_set.checks[5]
    assert sixth.function == PREFIX + "acdc_converter_dc_terminal_acdc_converter_dc_ter_etc_2"
    assert sixth.family == "required"


@pytest.mark.parametrize("cls, prop, family, rule_id, message, description", [
    ("Line", "Line.Region", "upper1", "eq:Line.Region-cardinality", "Cardinality violation. Upper bound shall be 1",
     "This constraint validates the cardinality of the association at the used direction."),
    ("ACLineSegment", "IdentifiedObject.mRID", "required", "ido:IdentifiedObject.mRID-cardinality",
     "Missing required property (attribute).", "This constraint validates the cardinality of the property (attribute)."),
    ("Line", "Line.Region", "valuetype", "eq:Line.Region-valueType",
     "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an instance "
     "of the class: cim:SubGeographicalRegion",
     "This constraint validates the value type of the association at the used direction."),
    ("SolarGeneratingUnit", "SolarGeneratingUnit.SolarPowerPlant", "valuetype",
     "eq:SolarGeneratingUnit.SolarPowerPlant-valueType",
     "One of the following does not conform: 1) The value type shall be IRI; 2) The value type shall be an instance "
     "of the class: eu:SolarPowerPlant",
     "This constraint validates the value type of the association at the used direction."),
    ("Terminal", "Terminal.phases", "enum", "eq:Terminal.phases-datatype",
     "The datatype is not IRI (Internationalized Resource Identifier) or it is enumerated value not part of the profile.",
     "This constraint validates the datatype of the property (attribute)."),
])
def test_texts(eq_set, cls, prop, family, rule_id, message, description):
    matches = [c for c in eq_set.checks if (c.cls, c.prop, c.family) == (cls, prop, family)]
    assert len(matches) == 1
    c = matches[0]
    assert (c.rule_id, c.message, c.description, c.severity) == (rule_id, message, description, "sh:Violation")
    assert c.name == rule_id.split(":", 1)[1]
