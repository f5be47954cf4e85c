"""The rules format as the generator reads it: fields, quoted texts and the
value pair order family."""

import re

import pytest

import gen_rules

from conftest import ROOT, cim_schema


@pytest.fixture(scope="module")
def loaded():
    return cim_schema()


@pytest.mark.parametrize("line, fields", [
    ("A | A.x | required", ["A", "A.x", "required"]),
    ("A |  A.x  | in a b", ["A", "A.x", "in a b"]),
    # A quoted override keeps its trailing blank, its line feed and a separator.
    ('A | A.x | k | range minInclusive 0 | r | message="Neg. " | severity=w',
     ["A", "A.x", "k", "range minInclusive 0", "r", "message=Neg. ", "severity=w"]),
    ('A | A.x | k | f | r | description="one\\ntwo | three "',
     ["A", "A.x", "k", "f", "r", "description=one\ntwo | three "]),
    ('A | A.x | k | f | r | description="say \\"x\\" \\\\ \\u00e9"  ', ["A", "A.x", "k", "f", "r",
                                                                       'description=say "x" \\ \u00e9']),
    ('A | A.x | k | f | "  r  " | name=n', ["A", "A.x", "k", "f", "  r  ", "name=n"]),
    ('A | A.x | k | f | r | message=""', ["A", "A.x", "k", "f", "r", "message="]),
    # Unquoted texts may hold quotes anywhere but at their start.
    ('A | A.x | k | in "a b" c | r | message=say "x"', ["A", "A.x", "k", 'in "a b" c', "r", 'message=say "x"']),
])
def test_fields(line, fields):
    assert gen_rules.split_fields(line, "t") == fields


@pytest.mark.parametrize("line, error", [
    ('A | A.x | k | f | r | message="open', "bad quoted text"),
    ('A | A.x | k | f | r | message="a" b | name=n', "expected ' | ' after a quoted text"),
    ('A | A.x | k | f | r | message="a\\q"', "bad quoted text"),
])
def test_bad_quoted_fields(line, error):
    with pytest.raises(gen_rules.RulesError, match=error):
        gen_rules.split_fields(line, "t")


def test_unquoted_rows_split_as_before():
    for path in sorted((ROOT / "rules").glob("*.rules")):
        for lineno, raw in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            line = raw.strip()
            quoted = re.search(r'(^|\| )(\w+=)?"', line)
            if " | " in line and not line.startswith("#") and not quoted:
                assert gen_rules.split_fields(line, "t") == [f.strip() for f in line.split(" | ")], (path.name, lineno)


HEAD = """set: s
profile: DY
phase: local
slot: 9
when: always
entry: yes
severity: sh:Violation
name: strip
message.range: "The value is negative. "
description.range: plain
message.pair: unused
description.pair: unused
checks:
"""


def parse(tmp_path, loaded, rows):
    path = tmp_path / "s.rules"
    path.write_text(HEAD + rows, encoding="utf-8")
    return gen_rules.parse(path, loaded)


def test_quoted_texts_reach_the_check(tmp_path, loaded):
    rs = parse(tmp_path, loaded,
               "GovHydroFrancis | GovHydroFrancis.bp | min_incl | range minInclusive 0 | dyu:a\n"
               'GovHydroFrancis | GovHydroFrancis.h1 | min_incl | range minInclusive 0 | dyu:b | '
               'description="Head (H1).\\nTypical value = 4. " | message=" spaced "\n')
    a, b = rs.checks
    assert (a.message, a.description) == ("The value is negative. ", "plain")
    assert (b.message, b.description) == (" spaced ", "Head (H1).\nTypical value = 4. ")
    # The emitted C++ literal carries the line feed and the blank.
    assert gen_rules.cstr(b.description) == '"Head (H1).\\x0a""Typical value = 4. "'


@pytest.mark.parametrize("spec, call", [
    ("pair lt GovHydroFrancis.valvmax", "fam::value_pair<GovHydroFrancis>(d, T, &GovHydroFrancis::valvmin, "
                                        "&GovHydroFrancis::valvmax, fam::Order::Less)"),
    ("pair le GovHydroFrancis.valvmax", "fam::value_pair<GovHydroFrancis>(d, T, &GovHydroFrancis::valvmin, "
                                        "&GovHydroFrancis::valvmax, fam::Order::LessOrEqual)"),
    ("pair gt GovHydroFrancis.valvmax", "fam::value_pair<GovHydroFrancis>(d, T, &GovHydroFrancis::valvmin, "
                                        "&GovHydroFrancis::valvmax, fam::Order::Greater)"),
])
def test_pair_rows(tmp_path, loaded, spec, call):
    rs = parse(tmp_path, loaded, f"GovHydroFrancis | GovHydroFrancis.valvmin | less_than | {spec} | dyu:p\n")
    assert gen_rules._call(loaded, rs.checks[0], "T", None) == call


def test_pair_reads_an_inherited_member(tmp_path, loaded):
    rs = parse(tmp_path, loaded, "AsynchronousMachineTimeConstantReactance | AsynchronousMachineTimeConstantReactance.xpp"
                                 " | less_than | pair le RotatingMachineDynamics.statorLeakageReactance | dyu:p\n")
    call = gen_rules._call(loaded, rs.checks[0], "T", None)
    assert "&RotatingMachineDynamics::stator_leakage_reactance, fam::Order::LessOrEqual" in call


@pytest.mark.parametrize("spec, error", [
    ("pair lt", "a pair is"),
    ("pair ge GovHydroFrancis.valvmax", "a pair is"),
    ("pair lt GovHydroFrancis.nope", "not a record member"),
    ("pair lt GovHydroPID2.velmax", "no attribute of GovHydroFrancis"),
    ("pair lt GovHydroFrancis.waterTunnelSurgeChamberSimulation", "two Float or two Integer"),
])
def test_bad_pair_rows(tmp_path, loaded, spec, error):
    rs = parse(tmp_path, loaded, f"GovHydroFrancis | GovHydroFrancis.valvmin | less_than | {spec} | dyu:p\n")
    with pytest.raises(gen_rules.RulesError, match=error):
        gen_rules._call(loaded, rs.checks[0], "T", None)


def test_bad_quoted_setting(tmp_path, loaded):
    path = tmp_path / "s.rules"
    path.write_text(HEAD.replace('"The value is negative. "', '"The value" is negative.'), encoding="utf-8")
    with pytest.raises(gen_rules.RulesError, match="text after a quoted value"):
        gen_rules.parse(path, loaded)


@pytest.mark.parametrize("cls, prop, spec, error", [
    ("GovHydro1", "C:302:DY:TurbineGovernorDynamics:associationsCondition",
     "xone TurbineGovernorDynamics.SynchronousMachineDynamics", "xone names its two references"),
    ("GovHydro1", "C:302:DY:TurbineGovernorDynamics:associationsCondition",
     "xone TurbineGovernorDynamics.SynchronousMachineDynamics GovHydro1.at", "two single references"),
    ("MechLoad1", "C:302:DY:TurbineGovernorDynamics:associationsCondition",
     "xone TurbineGovernorDynamics.SynchronousMachineDynamics TurbineGovernorDynamics.AsynchronousMachineDynamics",
     "no attribute of MechLoad1"),
    ("PssIEEE2B", "PssIEEE2B.t1", "required_value InputSignalKind.busVoltage", "single reference or enumeration"),
    ("PssIEEE2B", "PssIEEE2B.inputSignal2Type", "required_value a b", "takes one text"),
])
def test_bad_family_rows(tmp_path, loaded, cls, prop, spec, error):
    rs = parse(tmp_path, loaded, f"{cls} | {prop} | k | {spec} | dyu:p | message=m | description=d\n")
    with pytest.raises(gen_rules.RulesError, match=error):
        gen_rules._call(loaded, rs.checks[0], "T", None)


def test_association_checks_are_named_by_class_alone(tmp_path, loaded):
    rs = parse(tmp_path, loaded, "GovCT1 | C:302:DY:TurbineGovernorDynamics:associationsCondition | xone | xone "
               "TurbineGovernorDynamics.SynchronousMachineDynamics TurbineGovernorDynamics.AsynchronousMachineDynamics"
               " | dyu:TurbineGovernorDynamics | message=m | description=d\n")
    assert rs.checks[0].function == "check_s_shacl_gov_ct1_xone"
    assert gen_rules._call(loaded, rs.checks[0], "T", None) == (
        "fam::exactly_one<GovCT1>(d, T, &TurbineGovernorDynamics::synchronous_machine_dynamics, "
        "&TurbineGovernorDynamics::asynchronous_machine_dynamics)")
