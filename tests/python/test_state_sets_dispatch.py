"""The driver runs each profile's generated sets in phase 1, complex before
simple, only on files that declare the profile and only when it is enabled."""

import pytest

IRI = "http://iec.ch/TC57/ns/CIM/{}-EU/3.0"


def write(tmp_path, name, profile, body):
    path = tmp_path / f"{name}.xml"
    path.write_text(
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#" '
        'xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#">'
        f'<md:FullModel rdf:about="urn:uuid:{name}"><md:Model.profile>{IRI.format(profile)}</md:Model.profile>'
        f"</md:FullModel>{body}</rdf:RDF>", encoding="utf-8")
    return str(path)


CASES = [
    ("SteadyStateHypothesis", '<cim:Breaker rdf:ID="b"/>',
     ["ssh:Equipment.inService-cardinality", "ssh:Switch.open-cardinality", "ssh:Switch.locked-cardinality"]),
    ("StateVariables", '<cim:SvVoltage rdf:ID="v"><cim:SvVoltage.v>0</cim:SvVoltage.v>'
     '<cim:SvVoltage.angle>0</cim:SvVoltage.angle></cim:SvVoltage>',
     ["svu:SvVoltage.v-valueRange", "sv:SvVoltage.TopologicalNode-cardinality"]),
    ("Topology", '<cim:TopologicalNode rdf:ID="t"><cim:IdentifiedObject.mRID>t</cim:IdentifiedObject.mRID>'
     '<cim:TopologicalNode.BaseVoltage rdf:resource="#bv"/>'
     '<cim:TopologicalNode.ConnectivityNodeContainer rdf:resource="#vl"/></cim:TopologicalNode>',
     ["tp456:IdentifiedObject.name-cardinality"]),
    ("Operation", '<cim:AccumulatorLimit rdf:ID="l"><cim:IdentifiedObject.mRID>l</cim:IdentifiedObject.mRID>'
     '<cim:IdentifiedObject.name>l</cim:IdentifiedObject.name><cim:AccumulatorLimit.value>0</cim:AccumulatorLimit.value>'
     '<cim:AccumulatorLimit.LimitSet rdf:resource="#s"/></cim:AccumulatorLimit>'
     '<cim:MeasurementValueSource rdf:ID="s"><cim:IdentifiedObject.mRID>s</cim:IdentifiedObject.mRID>'
     '<cim:IdentifiedObject.name>EMS</cim:IdentifiedObject.name></cim:MeasurementValueSource>',
     ["opu:AccumulatorLimit.value-valueRange", "op452:MeasurementValueSource-name",
      "op:AccumulatorLimit.LimitSet-valueType"]),
    ("ShortCircuit", '<cim:SeriesCompensator rdf:ID="c"><cim:SeriesCompensator.varistorRatedCurrent>0'
     '</cim:SeriesCompensator.varistorRatedCurrent></cim:SeriesCompensator>',
     ["scu:SeriesCompensator.varistorRatedCurrent-valueRange", "sc:SeriesCompensator.r0-cardinality",
      "sc:SeriesCompensator.x0-cardinality", "sc:SeriesCompensator.varistorPresent-cardinality"]),
    ("EquipmentBoundary", '<cim:Line rdf:ID="l"><cim:IdentifiedObject.mRID>l</cim:IdentifiedObject.mRID></cim:Line>',
     ["ido:IdentifiedObject.name-cardinality"]),
]


@pytest.mark.parametrize("profile, body, expected", CASES, ids=[c[0] for c in CASES])
def test_sets_run_in_their_slots(velmarin, tmp_path, profile, body, expected):
    path = write(tmp_path, "f", profile, body)
    prefixes = tuple(r.split(":")[0] + ":" for r in expected)
    found = [v.rule_id for v in velmarin.validate_files([path]) if v.rule_id.startswith(prefixes)]
    assert found == expected


def test_sets_follow_the_enabled_profiles(velmarin, tmp_path):
    ssh = write(tmp_path, "ssh", "SteadyStateHypothesis", '<cim:Breaker rdf:ID="b"/>')
    tp = write(tmp_path, "tp", "Topology", '<cim:TopologicalNode rdf:ID="t"/>')
    # A Topology file's Breaker is not the steady-state hypothesis's concern, and a disabled profile runs nothing.
    found = {v.rule_id.split(":")[0] for v in velmarin.validate_files([ssh, tp], profiles=["TP"])}
    assert "ssh" not in found and {"tp", "tp456"} <= found
