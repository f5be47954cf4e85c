// Equipment rules on load models, shunt compensators, limits, equivalents,
// generating units, control areas and DC converter units.
#include "rule_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

using namespace rule_test;
namespace eq = vuduvuziradav::sparql::equipment;

namespace {

// Gives the whole equipment rule set the shape the table helper takes. The result holds findings
// of every rule that fires, so each test picks its rule by id, and a fixture may break other rules
// without disturbing the case.
Violations run(const CimDataset& d) { return eq::validate(d); }

// The id is fixed to _L because the expected texts of the load response cases begin with it.
std::string lrc(std::initializer_list<P> props) { return obj("LoadResponseCharacteristic", "_L", props); }

}  // namespace

// The rule branches on exponentModel. Absent means nothing is checked, true asks for the four
// exponents and no coefficient, false asks for the six coefficients and no exponent, and only then
// are the P and Q sums compared with 1.
TEST(EquipmentLoadResponse, Cases) {
  const P exp_true{"LoadResponseCharacteristic.exponentModel", "true"};
  const P exp_false{"LoadResponseCharacteristic.exponentModel", "false"};
  // The complete set for the exponential model. Single entries serve other cases: exponents[0]
  // alone makes an incomplete set, and exponents[2] is the foreign attribute in a coefficient
  // model.
  const std::vector<P> exponents = {{"LoadResponseCharacteristic.pFrequencyExponent", "1"},
                                    {"LoadResponseCharacteristic.pVoltageExponent", "1"},
                                    {"LoadResponseCharacteristic.qFrequencyExponent", "1"},
                                    {"LoadResponseCharacteristic.qVoltageExponent", "1"}};
  // The P part is fixed at 0.2 + 0.3 + 0.5 = 1, so only the Q part can go wrong. It sums to 0.1 +
  // 0.1 + qp, which makes "0.8" the matching value.
  auto coefficients = [](std::string qp) {
    return std::vector<P>{{"LoadResponseCharacteristic.pConstantCurrent", "0.2"},
                          {"LoadResponseCharacteristic.pConstantImpedance", "0.3"},
                          {"LoadResponseCharacteristic.pConstantPower", "0.5"},
                          {"LoadResponseCharacteristic.qConstantCurrent", "0.1"},
                          {"LoadResponseCharacteristic.qConstantImpedance", "0.1"},
                          {"LoadResponseCharacteristic.qConstantPower", qp}};
  };
  // Writes the model flag first, then the properties of a, then those of b. The second set exists
  // for the mixture cases, where it carries an attribute of the other model.
  auto make = [](P model, std::vector<P> a, std::vector<P> b = {}) {
    std::string out = "<cim:LoadResponseCharacteristic rdf:ID=\"_L\"><cim:" + model.name + ">" + model.value + "</cim:" + model.name + ">";
    for (const auto& set : {a, b})
      for (const auto& p : set) out += "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
    return out + "</cim:LoadResponseCharacteristic>";
  };
  // Missing and mixed attributes share one text, so a case can only tell that the set is wrong,
  // not which of the two reasons applied.
  const std::string exponent_msg =
      "_L | Missing required properties (attributes) for the exponential voltage dependency model, or there is a mixture "
      "with coefficient model attributes.";
  const std::string coefficient_msg =
      "_L | Missing required properties (attributes) for the coefficient model, or there is a mixture with exponential "
      "model attributes.";
  // With "0.7" the Q sum in double arithmetic is 0.8999999999999999, and the message prints it
  // unrounded. With "0.8000005" the sum is 1.0000005, which must still pass, so the comparison
  // needs a tolerance above 5e-7. A NaN coefficient makes the sum NaN and is expected to give no
  // finding.
  check_cases(run, "equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
              {
                  {"model absent", lrc({{"LoadResponseCharacteristic.pConstantPower", "7"}}), {}},
                  {"exponential complete", make(exp_true, exponents), {}},
                  {"exponential with a coefficient", make(exp_true, exponents, {{"LoadResponseCharacteristic.pConstantPower", "0"}}),
                   {exponent_msg}},
                  {"exponential incomplete", make(exp_true, {exponents[0]}), {exponent_msg}},
                  {"coefficients sum to 1", make(exp_false, coefficients("0.8")), {}},
                  {"Q sum off", make(exp_false, coefficients("0.7")),
                   {"_L | The sum of coefficients does not equal 1 (P sum: 1, Q sum: 0.8999999999999999)."}},
                  {"off by 5e-7", make(exp_false, coefficients("0.8000005")), {}},
                  {"NaN in one set", make(exp_false, coefficients("NaN")), {}},
                  {"coefficient with an exponent", make(exp_false, coefficients("0.8"), {exponents[2]}), {coefficient_msg}},
              });
  // The table compares only object and message, so the remaining fields are read from one finding
  // here.
  auto v = of_rule(run(decode(make(exp_false, coefficients("0.7")))), "equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient");
  // Must be an ASSERT, because the lines below index v[0] and an EXPECT would let them run on an
  // empty result.
  ASSERT_EQ(v.size(), 1u);
  // The name ends in coefficientSum while the rule id ends in exponentCoefficient, so a sum
  // finding is told from the other findings of this rule by message and name, not by id.
  EXPECT_EQ(v[0].name, "C:301:EQ:LoadResponseCharacteristic.exponentModel:coefficientSum");
  EXPECT_EQ(v[0].class_, "LoadResponseCharacteristic");
  EXPECT_EQ(v[0].property, "LoadResponseCharacteristic.exponentModel");
}

TEST(EquipmentShuntSections, Cases) {
  // Creates _P0 to _P(n-1), each pointing at _SC. The link runs from point to compensator, so the
  // rule has to gather the points by their reference.
  auto points = [](int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
      out += obj("NonlinearShuntCompensatorPoint", "_P" + std::to_string(i), {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", "#_SC"}});
    return out;
  };
  // An empty argument leaves maximumSections out altogether, which is a different fixture from
  // giving it as "0".
  auto sc = [](std::string sections) {
    return sections.empty() ? obj("NonlinearShuntCompensator", "_SC")
                            : obj("NonlinearShuntCompensator", "_SC", {{"ShuntCompensator.maximumSections", sections}});
  };
  // An absent maximumSections counts as 0, so three points against it give "(3)" and "(0)".
  // Without points there is no finding, even with five sections declared. The last case repeats
  // the id _P0 and still expects a count of 2, so entries are counted and not distinct ids.
  check_cases(run, "equ:ShuntCompensator.maximumSections-numberOfInstances",
              {
                  {"three points, three sections", points(3) + sc("3"), {}},
                  {"three points, two sections", points(3) + sc("2"),
                   {"_SC | The number of NonlinearShuntCompenstorPoint instances (3) does not equal to maximumSections (2)."}},
                  {"three points, sections absent", points(3) + sc(""),
                   {"_SC | The number of NonlinearShuntCompenstorPoint instances (3) does not equal to maximumSections (0)."}},
                  {"no points", sc("5"), {}},
                  {"linear compensator", points(1) + obj("LinearShuntCompensator", "_SC"), {}},
                  {"point listed twice",
                   points(1) + obj("NonlinearShuntCompensatorPoint", "_P0", {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", "#_SC"}}) + sc("1"),
                   {"_SC | The number of NonlinearShuntCompenstorPoint instances (2) does not equal to maximumSections (1)."}},
              });
}

TEST(EquipmentShuntNomU, Cases) {
  // The nominal voltage is reached from the shunt through its container and that container's base
  // voltage. _SUB is a container without such a link, for the case where the chain ends early.
  const std::string level = obj("VoltageLevel", "_VL", {{"VoltageLevel.BaseVoltage", "#_BV"}}) +
                            obj("BaseVoltage", "_BV", {{"BaseVoltage.nominalVoltage", "110"}}) + obj("Substation", "_SUB");
  // The class is a parameter because the rule covers linear and non-linear compensators, and the
  // container defaults to the level with 110 kV so that most cases vary nomU alone.
  auto sc = [](std::string_view cls, std::string_view id, std::string nom, std::string container = "#_VL") {
    return obj(cls, id, {{"ShuntCompensator.nomU", std::move(nom)}, {"Equipment.EquipmentContainer", std::move(container)}});
  };
  // Ten percent of 110 is 11, so 99 and 121 are the bounds and both still pass, while 98.9 and
  // 121.1 do not. _N stands before _L in the file but is reported after it, because the findings
  // are ordered by class first. A nomU of 1 passes wherever no nominal voltage can be reached.
  check_cases(run, "equ:ShuntCompensator.nomU-nominalVoltageDifference",
              {
                  {"bounds pass", level + sc("LinearShuntCompensator", "_A", "99") + sc("LinearShuntCompensator", "_B", "121"), {}},
                  {"outside, linear before non-linear",
                   level + sc("NonlinearShuntCompensator", "_N", "98.9") + sc("LinearShuntCompensator", "_L", "121.1"),
                   {"_L | The value nomU (121.1) differs with more than 10% of the nominal voltage (110).",
                    "_N | The value nomU (98.9) differs with more than 10% of the nominal voltage (110)."}},
                  {"in a substation", level + sc("LinearShuntCompensator", "_A", "1", "#_SUB"), {}},
                  {"level without base voltage", obj("VoltageLevel", "_VL") + sc("LinearShuntCompensator", "_A", "1"), {}},
              });
  auto v = of_rule(run(decode(level + sc("LinearShuntCompensator", "_A", "1"))), "equ:ShuntCompensator.nomU-nominalVoltageDifference");
  ASSERT_EQ(v.size(), 1u);
  // This rule only warns, and the class it reports is ShuntCompensator, the one that declares the
  // property, although the object is a LinearShuntCompensator.
  EXPECT_EQ(v[0].severity, "sh:Warning");
  EXPECT_EQ(v[0].class_, "ShuntCompensator");
}

TEST(EquipmentVoltageLimitPatl, Cases) {
  // The limit alone refers to a type that is not in the file. Each case adds _TYPE with its kind,
  // and the last one leaves the reference open, which must give no finding.
  auto limit = obj("VoltageLimit", "_VLIM", {{"OperationalLimit.OperationalLimitType", "#_TYPE"}});
  check_cases(run, "equ:LimitKind.patl-allowedType",
              {
                  {"patl", limit + obj("OperationalLimitType", "_TYPE", {{"OperationalLimitType.kind", "#LimitKind.patl"}}),
                   {"_VLIM | PATL type is provided for VoltageLimit."}},
                  {"tatl", limit + obj("OperationalLimitType", "_TYPE", {{"OperationalLimitType.kind", "#LimitKind.tatl"}}), {}},
                  {"type missing", limit, {}},
              });
  // The type is added after decoding, with its kind as a full IRI from another namespace than the
  // CIM100 one. It must be recognised as patl just like the short "#LimitKind.patl".
  CimDataset d = decode(limit);
  put_raw(d, "OperationalLimitType", "_TYPE", {{"OperationalLimitType.kind", ref("http://iec.ch/TC57/CIM100-European#LimitKind.patl")}});
  EXPECT_EQ(found(run(d), "equ:LimitKind.patl-allowedType"), Expected{"_VLIM | PATL type is provided for VoltageLimit."});
}

TEST(EquipmentEquivalents, AggregateR21X21AndCurve) {
  // The file lists injection, shunts, branch, yet the findings come as branch, shunt, injection,
  // so the order is set by class. The shunt with aggregate false gives none, so the value counts
  // and not the mere presence of the property.
  check_cases(run, "equ:Equipment.aggregate-notUsed",
              {
                  {"class order",
                   obj("EquivalentInjection", "_I", {{"Equipment.aggregate", "true"}}) + obj("EquivalentShunt", "_S", {{"Equipment.aggregate", "true"}}) +
                       obj("EquivalentShunt", "_F", {{"Equipment.aggregate", "false"}}) + obj("EquivalentBranch", "_B", {{"Equipment.aggregate", "true"}}),
                   {"_B | Not allowed property (attribute).", "_S | Not allowed property (attribute).", "_I | Not allowed property (attribute)."}},
              });
  auto v = of_rule(run(decode(obj("EquivalentShunt", "_S", {{"Equipment.aggregate", "true"}}))), "equ:Equipment.aggregate-notUsed");
  ASSERT_EQ(v.size(), 1u);
  // Here the reported class is the concrete class of the object.
  EXPECT_EQ(v[0].class_, "EquivalentShunt");

  const std::string r21 = "_B | Asymmetrical EquivalentBranch is modelled as EquivalentBranch.r is different from EquivalentBranch.r21.";
  // An absent r counts as different from r21. An r21 of 0 is passed over even when r is 3, while
  // NaN equals neither 0 nor r and is therefore reported.
  check_cases(run, "equ:EquivalentBranch.r21-usage",
              {
                  {"r absent", obj("EquivalentBranch", "_B", {{"EquivalentBranch.r21", "0.5"}}), {r21}},
                  {"equal", obj("EquivalentBranch", "_B", {{"EquivalentBranch.r21", "0.5"}, {"EquivalentBranch.r", "0.5"}}), {}},
                  {"zero", obj("EquivalentBranch", "_B", {{"EquivalentBranch.r21", "0"}, {"EquivalentBranch.r", "3"}}), {}},
                  {"NaN", obj("EquivalentBranch", "_B", {{"EquivalentBranch.r21", "NaN"}}), {r21}},
              });
  // All r21 findings come before the x21 findings.
  Violations all = run(decode(obj("EquivalentBranch", "_B1", {{"EquivalentBranch.x21", "1"}}) + obj("EquivalentBranch", "_B2", {{"EquivalentBranch.r21", "1"}})));
  // _B1 breaks the x21 rule and stands first in the file, so a pass object by object would give
  // the reverse order.
  EXPECT_EQ(rule_runs(all), (std::vector<std::string>{"equ:EquivalentBranch.r21-usage", "equ:EquivalentBranch.x21-usage"}));
  EXPECT_EQ(of_rule(all, "equ:EquivalentBranch.x21-usage")[0].severity, "sh:Info");

  const std::string curve = "_I | The value does not allow a ReactiveCapabilityCurve to be associated.";
  // The curve _C is not in the file, so the reference alone counts as an associated curve. An
  // absent regulationCapability is treated as not true.
  check_cases(run, "equ:EquivalentInjection.regulationCapability-associatedCurve",
              {
                  {"curve, capability absent", obj("EquivalentInjection", "_I", {{"EquivalentInjection.ReactiveCapabilityCurve", "#_C"}}), {curve}},
                  {"curve, capability true",
                   obj("EquivalentInjection", "_I", {{"EquivalentInjection.ReactiveCapabilityCurve", "#_C"}, {"EquivalentInjection.regulationCapability", "true"}}),
                   {}},
                  {"no curve", obj("EquivalentInjection", "_I"), {}},
              });
}

TEST(EquipmentUnitNominalP, Cases) {
  // Each machine points at _U, so the rated values of a unit are collected from the machines that
  // name it.
  auto machine = [](std::string_view id, std::string rated) {
    return obj("SynchronousMachine", id, {{"RotatingMachine.GeneratingUnit", "#_U"}, {"RotatingMachine.ratedS", std::move(rated)}});
  };
  auto unit = [](std::string p) { return obj("HydroGeneratingUnit", "_U", {{"GeneratingUnit.nominalP", std::move(p)}}); };
  // The limit is the largest ratedS of the unit's machines. With 80 and 120 a nominalP of 100
  // fits, and with 80 and 90 it does not, so the message shows 90. Zero and negative values are
  // reported as well, but only when a machine exists: -5 without one gives nothing.
  check_cases(run, "equ:GeneratingUnit.nominalP-valueRangePair",
              {
                  {"largest machine covers it", unit("100") + machine("_M1", "80") + machine("_M2", "120"), {}},
                  {"above both", unit("100") + machine("_M1", "80") + machine("_M2", "90"),
                   {"_U | The value (100) is either negative, zero or greater than RotatingMachine.ratedS (90)."}},
                  {"zero", unit("0") + machine("_M1", "80"), {"_U | The value (0) is either negative, zero or greater than RotatingMachine.ratedS (80)."}},
                  {"negative", unit("-5") + machine("_M1", "80"),
                   {"_U | The value (-5) is either negative, zero or greater than RotatingMachine.ratedS (80)."}},
                  {"no machine", unit("-5"), {}},
              });
  auto v = of_rule(run(decode(unit("100") + machine("_M1", "90"))), "equ:GeneratingUnit.nominalP-valueRangePair");
  ASSERT_EQ(v.size(), 1u);
  // Expects the concrete unit class, unlike the nomU rule, which reports the class that declares
  // the property.
  EXPECT_EQ(v[0].class_, "HydroGeneratingUnit");
}

TEST(EquipmentControlAreaUnit, Cases) {
  // Neither the area nor the unit is put into the file, so the rule must work from the two
  // references alone.
  auto assignment = [](std::string_view id, std::string_view area, std::string_view unit) {
    return obj("ControlAreaGeneratingUnit", id,
               {{"ControlAreaGeneratingUnit.ControlArea", "#" + std::string(area)}, {"ControlAreaGeneratingUnit.GeneratingUnit", "#" + std::string(unit)}});
  };
  const std::string msg = "_U | The GeneratingUnit is assigned to more than once in a ControlArea.";
  // The finding is on the unit, so two and three assignments to one area both give a single
  // finding. Each pair of area and unit is counted by itself, which lets "two areas" pass. A
  // repeated id still counts twice, and assignments without an area are not counted against each
  // other.
  check_cases(run, "equ:ControlAreaGeneratingUnit.GeneratingUnit-instance",
              {
                  {"twice", assignment("_1", "_A", "_U") + assignment("_2", "_A", "_U"), {msg}},
                  {"three times", assignment("_1", "_A", "_U") + assignment("_2", "_A", "_U") + assignment("_3", "_A", "_U"), {msg}},
                  {"two areas", assignment("_1", "_A", "_U") + assignment("_2", "_B", "_U"), {}},
                  {"listed twice", assignment("_1", "_A", "_U") + assignment("_1", "_A", "_U"), {msg}},
                  {"no area", obj("ControlAreaGeneratingUnit", "_1", {{"ControlAreaGeneratingUnit.GeneratingUnit", "#_U"}}) +
                                  obj("ControlAreaGeneratingUnit", "_2", {{"ControlAreaGeneratingUnit.GeneratingUnit", "#_U"}}),
                   {}},
              });
  // The second assignment stores its area as "_A" without '#'. Both must fall into the same group,
  // otherwise each pair would be seen once and nothing reported.
  CimDataset d = decode(assignment("_1", "_A", "_U"));
  put_raw(d, "ControlAreaGeneratingUnit", "_2",
          {{"ControlAreaGeneratingUnit.ControlArea", ref("_A")}, {"ControlAreaGeneratingUnit.GeneratingUnit", ref("#_U")}});
  EXPECT_EQ(found(run(d), "equ:ControlAreaGeneratingUnit.GeneratingUnit-instance"), Expected{msg});
}

TEST(EquipmentDcConverterTransformer, Cases) {
  auto cs = [](std::string_view id, std::string_view container) {
    return obj("CsConverter", id, {{"Equipment.EquipmentContainer", "#" + std::string(container)}});
  };
  const std::string msg = "_U | A DCConverterUnit that contains CsConverter does not contain a PowerTransformer.";
  // The finding is on the unit, so two converters give one finding and not two. A container that
  // is a Substation, or that is not in the file, is no DCConverterUnit and gives none.
  check_cases(run, "equ:DCConverterUnit-cscPowerTransformer",
              {
                  {"two converters, no transformer", obj("DCConverterUnit", "_U") + cs("_C1", "_U") + cs("_C2", "_U"), {msg}},
                  {"with transformer", obj("DCConverterUnit", "_U") + cs("_C1", "_U") + obj("PowerTransformer", "_PT", {{"Equipment.EquipmentContainer", "#_U"}}), {}},
                  {"in a substation", obj("Substation", "_U") + cs("_C1", "_U"), {}},
                  {"container missing", cs("_C1", "_U"), {}},
              });
}

TEST(EquipmentLimitTypes, PatlCount) {
  // Written out by hand because the kind is a reference and the flag a text. An empty infinite
  // leaves the flag out, which the rule reads as false.
  auto type = [](std::string kind, std::string infinite = "") {
    std::string out = "<cim:OperationalLimitType rdf:ID=\"_T\"><cim:OperationalLimitType.kind rdf:resource=\"#LimitKind." + kind + "\"/>";
    if (!infinite.empty()) out += "<cim:OperationalLimitType.isInfiniteDuration>" + infinite + "</cim:OperationalLimitType.isInfiniteDuration>";
    return out + "</cim:OperationalLimitType>";
  };
  // The limit set _S is never defined; limits belong together when they name the same set.
  auto limit = [](std::string_view cls, std::string_view id, std::string set = "#_S") {
    return obj(cls, id, {{"OperationalLimit.OperationalLimitType", "#_T"}, {"OperationalLimit.OperationalLimitSet", std::move(set)}});
  };
  // Both reasons for a finding share this text, so the flag printed at its end is the only hint
  // which one applied.
  auto msg = [](std::string flag) {
    return "_T | Either there is more than one PATL defined for a given OperationalLimitSet or "
           "OperationalLimitType.isInfiniteDuration is not set to true for PATL type. The "
           "OperationalLimitType.isInfiniteDuration is: " + flag + ".";
  };
  // Limits are counted for each class within a set, so two current limits clash while one current
  // and one active power limit do not. The flag is only examined for a type that a counted limit
  // uses: "unused, not infinite" passes, and voltage limits or limits without a set do not count
  // as use.
  check_cases(run, "equ:LimitKind.patl-numberOfLimitType",
              {
                  {"two current limits in a set", type("patl", "true") + limit("CurrentLimit", "_1") + limit("CurrentLimit", "_2"), {msg("true")}},
                  {"current and active", type("patl", "true") + limit("CurrentLimit", "_1") + limit("ActivePowerLimit", "_2"), {}},
                  {"unused, not infinite", type("patl", "false"), {}},
                  {"one limit, flag absent", type("patl") + limit("CurrentLimit", "_1"), {msg("false")}},
                  {"voltage limits not counted", type("patl") + limit("VoltageLimit", "_1") + limit("VoltageLimit", "_2"), {}},
                  {"tc is no patl", type("tc") + limit("CurrentLimit", "_1") + limit("CurrentLimit", "_2"), {}},
                  {"limit without set", type("patl") + obj("CurrentLimit", "_1", {{"OperationalLimit.OperationalLimitType", "#_T"}}), {}},
              });
}

TEST(EquipmentLimitTypes, TcDuration) {
  // Without an argument the duration is left out, and the message then shows it as 0.
  auto type = [](std::string duration = "") {
    std::string out = "<cim:OperationalLimitType rdf:ID=\"_T\"><cim:OperationalLimitType.kind rdf:resource=\"#LimitKind.tc\"/>";
    if (!duration.empty()) out += "<cim:OperationalLimitType.acceptableDuration>" + duration + "</cim:OperationalLimitType.acceptableDuration>";
    return out + "</cim:OperationalLimitType>";
  };
  auto limit = [](std::string_view cls, std::string_view id) {
    return obj(cls, id, {{"OperationalLimit.OperationalLimitType", "#_T"}, {"OperationalLimit.OperationalLimitSet", "#_S"}});
  };
  auto msg = [](std::string d) {
    return "_T | Either OperationalLimitType.acceptableDuration is present and different than 0 or there is more than one "
           "limit with TC type. The OperationalLimitType.acceptableDuration is: " + d + ".";
  };
  // In contrast to the PATL rule, a duration of 60 is reported even when no limit uses the type,
  // and a current and a voltage limit in one set are counted together. NaN differs from 0 and so
  // is reported.
  check_cases(run, "equ:LimitKind.tc-duration",
              {
                  {"unused with 60", type("60"), {msg("60")}},
                  {"unused, absent", type(), {}},
                  {"unused, 0", type("0"), {}},
                  {"current and voltage limit in one set", type() + limit("CurrentLimit", "_1") + limit("VoltageLimit", "_2"), {msg("0")}},
                  {"one limit", type() + limit("CurrentLimit", "_1"), {}},
                  {"NaN", type("NaN"), {msg("NaN")}},
              });
  // The references are spelled "#_T" and "_T", "_S" and "##_S". Only if leading '#' characters are
  // ignored do the two limits share a type and a set, which is what the expected finding needs.
  CimDataset d = decode(type());
  put_raw(d, "CurrentLimit", "_1", {{"OperationalLimit.OperationalLimitType", ref("#_T")}, {"OperationalLimit.OperationalLimitSet", ref("_S")}});
  put_raw(d, "CurrentLimit", "_2", {{"OperationalLimit.OperationalLimitType", ref("_T")}, {"OperationalLimit.OperationalLimitSet", ref("##_S")}});
  EXPECT_EQ(found(run(d), "equ:LimitKind.tc-duration"), Expected{msg("0")});
}
