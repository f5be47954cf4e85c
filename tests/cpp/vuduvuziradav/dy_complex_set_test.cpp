// The generated Dynamics complex constraint set on small decoded fixtures:
// one table of cases per family, texts byte for byte, and the run order.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rule_test_support.hpp"
#include "vuduvuziradav/generated/p61970_302_dynamics_ap_con_complex.hpp"

using namespace vuduvuziradav;
using rule_test::decode;
using rule_test::obj;
using rule_test::P;

namespace {

// The whole set runs on every fixture, so checks other than the one under test may report as well.
// Callers filter the result or build their objects so that nothing else is broken.
Violations run(const std::string& body) { return validate_p61970_302_dynamics_ap_con_complex_shacl(decode(body)); }

// The messages of the findings whose property is `property`, in order.
std::vector<std::string> messages(const Violations& all, std::string_view property) {
  // Equal messages are not merged, so a value that broke both halves of a range would show up
  // twice.
  std::vector<std::string> out;
  for (const auto& v : all)
    if (v.property == property) out.push_back(v.message);
  return out;
}

// A governor tied to one machine, so that only the checks under test report.
P machine() { return {"TurbineGovernorDynamics.SynchronousMachineDynamics", "#sm"}; }

// The value is the text as it stands in the file, so a case tests the reading of the number
// together with the comparison.
struct RangeCase {
  const char* cls;
  const char* property;
  const char* value;
  std::vector<std::string> expected;  // messages, in run order
};

// Each kind of bound is tried at the bound itself, right next to it, and with special values and
// text that is no number.
TEST(DyComplexSet, ValueRangeByBoundKind) {
  // The wording follows the kind of bound. An inclusive bound at zero says only "negative" or
  // "positive", while an exclusive one adds "or zero", because zero itself is then reported.
  const std::string neg = "The value is negative.";
  const std::string nonpos = "The value is negative or zero.";
  const std::string pos = "The value is positive.";
  const std::string nonneg = "The value is positive or zero.";
  const std::string small = "The value is less than or equal to 0.005.";
  const std::string unit = "The value is outside the range [0,1].";
  const std::string nav = "The value is outside the range [1,16].";
  // A value is reported only when it compares as lying on the wrong side, so NaN passes every
  // range check, and so does text such as "abc". Negative zero equals zero and is treated like it.
  // The literal 5e-324 stands for the smallest double above zero, so it tells an exclusive bound
  // from an inclusive one. Infinities are compared like other values: "inf" breaks an upper bound
  // and "-INF" a lower one.
  const std::vector<RangeCase> cases = {
      // minInclusive 0
      {"ExcAC1A", "ExcAC1A.kc", "0", {}},
      {"ExcAC1A", "ExcAC1A.kc", "-0", {}},
      {"ExcAC1A", "ExcAC1A.kc", "-5e-324", {neg}},
      {"ExcAC1A", "ExcAC1A.kc", "NaN", {}},
      {"ExcAC1A", "ExcAC1A.kc", "-INF", {neg}},
      {"ExcAC1A", "ExcAC1A.kc", "abc", {}},
      // minExclusive 0
      {"ExcAC1A", "ExcAC1A.ka", "0", {nonpos}},
      {"ExcAC1A", "ExcAC1A.ka", "-0", {nonpos}},
      {"ExcAC1A", "ExcAC1A.ka", "5e-324", {}},
      {"ExcAC1A", "ExcAC1A.ka", "-nan", {}},
      {"ExcAC1A", "ExcAC1A.ka", "1e999", {}},
      // maxExclusive 0
      {"ExcAC1A", "ExcAC1A.vamin", "0", {nonneg}},
      {"ExcAC1A", "ExcAC1A.vamin", "-0", {nonneg}},
      {"ExcAC1A", "ExcAC1A.vamin", "-5e-324", {}},
      {"ExcAC1A", "ExcAC1A.vamin", "inf", {nonneg}},
      // maxInclusive 0
      {"ExcAC3A", "ExcAC3A.vemin", "0", {}},
      {"ExcAC3A", "ExcAC3A.vemin", "5e-324", {pos}},
      {"ExcAC3A", "ExcAC3A.vemin", "-inf", {}},
      // minExclusive 0.005: the double nearest to 0.005 and its neighbours
      {"PssSK", "PssSK.t1", "0.005", {small}},
      {"PssSK", "PssSK.t1", "0.0049999999999999996", {small}},
      {"PssSK", "PssSK.t1", "0.004999999999999999", {small}},
      {"PssSK", "PssSK.t1", "0.005000000000000001", {}},
      {"PssSK", "PssSK.t1", "0", {small}},
      // closed ranges: two checks with one message, a value breaks at most one
      {"LoadMotor", "LoadMotor.pfrac", "0", {}},
      {"LoadMotor", "LoadMotor.pfrac", "1", {}},
      {"LoadMotor", "LoadMotor.pfrac", "-0.1", {unit}},
      {"LoadMotor", "LoadMotor.pfrac", "1.2", {unit}},
      {"LoadMotor", "LoadMotor.pfrac", "NaN", {}},
      {"PssPTIST3", "PssPTIST3.nav", "0.5", {nav}},
      {"PssPTIST3", "PssPTIST3.nav", "16", {}},
      {"PssPTIST3", "PssPTIST3.nav", "inf", {nav}},
  };
  // Each case decodes a fresh object that carries only the member under test.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.property) + " = " + c.value);
    // Filtering by property removes findings about other members or missing associations.
    // Comparing whole lists also catches a finding that is reported twice.
    EXPECT_EQ(messages(run(obj(c.cls, "o", {{c.property, c.value}})), c.property), c.expected);
  }
}

// An empty optional means that the element is left out of the object, which is not the same as an
// element with a value that cannot be read as a number.
struct PairCase {
  const char* cls;
  std::optional<std::string> left, right;  // literals of the two members
  const char* left_prop;
  const char* right_prop;
  std::vector<std::string> expected;  // messages of the findings of left_prop
};

// These checks compare two members of one object, and the finding is reported on the left one.
TEST(DyComplexSet, ValuePairOrder) {
  // The first text belongs to a strict order, where equal values are reported. The texts for xs
  // and tpdo both belong to checks that accept equal values, although the one for tpdo says
  // "greater than or equal to".
  const std::string francis = "The value is either equal to or greater than GovHydroFrancis.valvmax.";
  const std::string xs = "The value is greater than AsynchronousMachineTimeConstantReactance.xs.";
  const std::string tpdo = "The value is greater than or equal to SynchronousMachineTimeConstantReactance.tpdo.";
  const std::string dc1a = "The value is either equal to or greater than ExcDC1A.vrmax; or positive or zero.";
  const std::string rtemp = "The value of GovHydro1.rperm is either equal to or greater than GovHydro1.rtemp.";
  using O = std::optional<std::string>;
  // A pair is reported when the wanted relation does not hold, so NaN on either side is reported,
  // unlike in the range checks. If one member is missing or is no number, as with "0,1", there is
  // no pair to compare and no finding. ExcDC1A.vrmin has two tests with the same text, one against
  // zero and one against vrmax: 0.5 with 1 fails only the first, -1 with -2 only the second, and 2
  // with 1 fails both, so the message comes twice.
  const std::vector<PairCase> cases = {
      {"GovHydroFrancis", O("0"), O("0"), "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {francis}},
      {"GovHydroFrancis", O("-0"), O("0"), "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {francis}},
      {"GovHydroFrancis", O("0.1"), O("1"), "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {}},
      {"GovHydroFrancis", O("NaN"), std::nullopt, "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {}},
      {"GovHydroFrancis", O("1"), O("NaN"), "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {francis}},
      {"GovHydroFrancis", O("0,1"), O("0"), "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {}},
      {"GovHydroFrancis", O("-inf"), O("inf"), "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {}},
      {"GovHydroFrancis", O("inf"), O("inf"), "GovHydroFrancis.valvmin", "GovHydroFrancis.valvmax", {francis}},
      // less than or equal: equal passes, NaN reports
      {"AsynchronousMachineTimeConstantReactance", O("0.3"), O("0.3"), "AsynchronousMachineTimeConstantReactance.xp",
       "AsynchronousMachineTimeConstantReactance.xs", {}},
      {"AsynchronousMachineTimeConstantReactance", O("0.4"), O("0.3"), "AsynchronousMachineTimeConstantReactance.xp",
       "AsynchronousMachineTimeConstantReactance.xs", {xs}},
      {"AsynchronousMachineTimeConstantReactance", O("nan"), O("0.3"), "AsynchronousMachineTimeConstantReactance.xp",
       "AsynchronousMachineTimeConstantReactance.xs", {xs}},
      {"SynchronousMachineTimeConstantReactance", O("-0"), O("0"), "SynchronousMachineTimeConstantReactance.tppdo",
       "SynchronousMachineTimeConstantReactance.tpdo", {tpdo}},
      // a range half and its order check: same texts, separate tests
      {"ExcDC1A", O("0.5"), O("1"), "ExcDC1A.vrmin", "ExcDC1A.vrmax", {dc1a}},
      {"ExcDC1A", O("-1"), O("-2"), "ExcDC1A.vrmin", "ExcDC1A.vrmax", {dc1a}},
      {"ExcDC1A", O("2"), O("1"), "ExcDC1A.vrmin", "ExcDC1A.vrmax", {dc1a, dc1a}},
      {"ExcDC1A", O("0"), std::nullopt, "ExcDC1A.vrmin", "ExcDC1A.vrmax", {dc1a}},
      {"GovHydro1", O("0.3"), O("0.3"), "GovHydro1.rperm", "GovHydro1.rtemp", {rtemp}},
  };
  // Missing members appear as "-" in the trace, since value_or supplies a text for the empty
  // optional.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.left_prop) + " " + c.left.value_or("-") + " / " + c.right.value_or("-"));
    // The object is put together by hand so that a member without a value leaves no element
    // behind.
    std::string body = "<cim:" + std::string(c.cls) + " rdf:ID=\"o\">";
    if (c.left) body += "<cim:" + std::string(c.left_prop) + ">" + *c.left + "</cim:" + c.left_prop + ">";
    if (c.right) body += "<cim:" + std::string(c.right_prop) + ">" + *c.right + "</cim:" + c.right_prop + ">";
    // The governors get their one required machine link, so that their association check stays
    // satisfied. The other classes in the table are not governors and do not take this member.
    if (std::string_view(c.cls).starts_with("Gov"))
      body += "<cim:TurbineGovernorDynamics.SynchronousMachineDynamics rdf:resource=\"#sm\"/>";
    body += "</cim:" + std::string(c.cls) + ">";
    auto found = run(body);
    std::vector<std::string> got;
    // The suffix matters as well as the property, because the left member can also have a plain
    // range check of its own, and its findings are not part of this test.
    for (const auto& v : found)
      if (v.property == c.left_prop && v.rule_id.ends_with("-valueRangePair")) got.push_back(v.message);
    EXPECT_EQ(got, c.expected);
  }
}

// velmax must lie above velmin (the published rule asks the reverse).
TEST(DyComplexSet, GovHydroPid2VelmaxAboveVelmin) {
  const std::string msg = "The value is either equal to or less than GovHydroPID2.velmin.";
  // Both members are always written here, so an empty velmin is an element without text and not a
  // missing one.
  struct Row {
    const char* velmax;
    const char* velmin;
    std::vector<std::string> expected;
  };
  // The order is strict, so 0 with 0 is reported, and NaN is reported as in the other pair checks.
  // The empty velmin gives no number to compare, so that case expects nothing.
  for (const auto& r : std::vector<Row>{{"0.2", "-0.2", {}},
                                        {"-0.2", "0.2", {msg}},
                                        {"0", "0", {msg}},
                                        {"NaN", "0.2", {msg}},
                                        {"0.2", "", {}}}) {
    SCOPED_TRACE(std::string(r.velmax) + " / " + r.velmin);
    // The machine link keeps the association check quiet, which the loop over all findings below
    // relies on.
    auto found = run(obj("GovHydroPID2", "g",
                         {{"GovHydroPID2.velmax", r.velmax}, {"GovHydroPID2.velmin", r.velmin}, machine()}));
    EXPECT_EQ(messages(found, "GovHydroPID2.velmax"), r.expected);
    // Every finding is checked without a filter, so a finding from any other rule would fail here.
    // For the cases that expect nothing the loop has nothing to do.
    for (const auto& v : found) {
      EXPECT_EQ(v.rule_id, "dyu:GovHydroPID2.velmax-valueRangePair");
      EXPECT_EQ(v.name, "C:302:DY:GovHydroPID2.velmax:valueRangePair");
      EXPECT_EQ(v.description,
                "Maximum gate opening velocity (Velmax) (> GovHydroPID2.velmin).  Unit = PU / s.  Typical value = 0.");
    }
  }
}

// The check counts the links over both members together and wants exactly one.
TEST(DyComplexSet, ExactlyOneAssociation) {
  // Neither #sm nor #am exists in the data. Only the presence of the link counts, not whether its
  // target can be found.
  const P sync{"TurbineGovernorDynamics.SynchronousMachineDynamics", "#sm"};
  const P async{"TurbineGovernorDynamics.AsynchronousMachineDynamics", "#am"};
  struct Row {
    const char* label;
    std::string body;
    std::vector<std::string> rule_ids;
  };
  // No link gives a count of 0, and one of each kind gives 2, and so does the synchronous link
  // given twice. All of these are reported, each with a single finding per object. The rule
  // applies to subclasses too, including the user-defined ones.
  const std::vector<Row> rows = {
      {"neither", obj("GovHydro1", "g"), {"dyu:TurbineGovernorDynamics"}},
      {"both", obj("GovHydro1", "g", {sync, async}), {"dyu:TurbineGovernorDynamics"}},
      {"sync only", obj("GovHydro1", "g", {sync}), {}},
      {"async only, naming nothing", obj("GovHydro1", "g", {async}), {}},
      {"sync given twice", obj("GovHydro1", "g", {sync, {sync.name, "#sm2"}}), {"dyu:TurbineGovernorDynamics"}},
      {"user-defined governor", obj("TurbineGovernorUserDefined", "g"), {"dyu:TurbineGovernorDynamics"}},
      {"mechanical load", obj("MechLoad1", "m"), {"dyu:MechanicalLoadDynamics"}},
      {"mechanical load, both",
       obj("MechanicalLoadUserDefined", "m",
           {{"MechanicalLoadDynamics.SynchronousMachineDynamics", "#sm"},
            {"MechanicalLoadDynamics.AsynchronousMachineDynamics", "#am"}}),
       {"dyu:MechanicalLoadDynamics"}},
      {"mechanical load, one", obj("MechLoad1", "m", {{"MechanicalLoadDynamics.AsynchronousMachineDynamics", "#am"}}),
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<std::string> got;
    // The ids are taken unfiltered, so the fixtures must not break any other rule of the set.
    for (const auto& v : run(r.body)) got.push_back(v.rule_id);
    EXPECT_EQ(got, r.rule_ids);
  }
  // The texts are checked on one object that has no link at all.
  auto v = run(obj("MechLoad1", "m"));
  ASSERT_EQ(v.size(), 1u);
  // The class is that of the object, MechLoad1, although the rule is named after
  // MechanicalLoadDynamics.
  EXPECT_EQ(v[0].class_, "MechLoad1");
  // The finding concerns two members at once, so the property holds the name of the constraint
  // instead of a single member.
  EXPECT_EQ(v[0].property, "C:302:DY:MechanicalLoadDynamics:associationsCondition");
  EXPECT_EQ(v[0].name, "C:302:DY:MechanicalLoadDynamics:associationsCondition");
  EXPECT_EQ(v[0].message,
            "Required association to either SynchronousMachineDynamics or to AsynchronousMachineDynamics is missing.");
  EXPECT_EQ(v[0].description,
            "MechanicalLoadDynamics shall have either an association to SynchronousMachineDynamics or to "
            "AsynchronousMachineDynamics.");
}

// The first signal may be left out but must have an allowed value when present. The second is
// required as well, and one rule id covers both its absence and a wrong value.
TEST(DyComplexSet, AllowedAndRequiredInputSignals) {
  // This value is allowed for the second signal but not for the first, so it also shows that the
  // two lists differ.
  const std::string ok2 = "InputSignalKind.generatorElectricalPower";
  struct Row {
    std::optional<std::string> signal1, signal2;
    std::vector<std::string> rule_ids;
  };
  using O = std::optional<std::string>;
  const std::string in1 = "dyu:PssIEEE2B.inputSignal1Type-allowedValues";
  const std::string has2 = "dyu:PssIEEE2B.inputSignal2Type-allowedValues";
  // The comparison is exact: BusFrequencyDeviation with a capital B is rejected, and so is a value
  // without the InputSignalKind prefix. With both signals missing only the second one is reported.
  const std::vector<Row> rows = {
      {std::nullopt, std::nullopt, {has2}},  // the required second signal is missing
      {O("InputSignalKind.busFrequencyDeviation"), O(ok2), {}},
      {O("InputSignalKind.generatorElectricalPower"), O(ok2), {in1}},
      {O("InputSignalKind.BusFrequencyDeviation"), O("InputSignalKind.busVoltage"), {in1, has2}},
      {O("busFrequencyDeviation"), O("generatorElectricalPower"), {in1, has2}},
      {O(""), O(""), {in1, has2}},  // an empty text is present, and allowed nowhere
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.signal1.value_or("-") + " / " + r.signal2.value_or("-"));
    // A present signal is written as a full resource IRI. An empty text still writes the element,
    // with an IRI that ends in '#', whereas an empty optional writes nothing.
    auto signal = [](const char* prop, const std::optional<std::string>& v) {
      return v ? "<cim:" + std::string(prop) + " rdf:resource=\"http://iec.ch/TC57/CIM100#" + *v + "\"/>" : std::string();
    };
    auto d = decode("<cim:PssIEEE2B rdf:ID=\"p\">" + signal("PssIEEE2B.inputSignal1Type", r.signal1) +
                    signal("PssIEEE2B.inputSignal2Type", r.signal2) + "</cim:PssIEEE2B>");
    // Only the findings on allowed values are collected, since this object carries no other
    // members and may break further rules.
    std::vector<std::string> got;
    for (const auto& v : validate_p61970_302_dynamics_ap_con_complex_shacl(d))
      if (v.rule_id.ends_with("-allowedValues")) got.push_back(v.rule_id);
    EXPECT_EQ(got, r.rule_ids);
  }
}

// Texts are kept byte for byte: a trailing blank, a line feed.
TEST(DyComplexSet, DescriptionsByteForByte) {
  // The value -1 breaks a lower bound of zero, and the asserted size of one makes it certain that
  // the text belongs to that check.
  auto td1 = run(obj("DiscExcContIEEEDEC2A", "d", {{"DiscExcContIEEEDEC2A.td1", "-1"}}));
  ASSERT_EQ(td1.size(), 1u);
  EXPECT_EQ(td1[0].description, "Discontinuous controller time constant (T<sub>D1</sub>) (>= 0). ");
  // This description spans several lines and has two blanks before its last line feed, which a
  // cleanup of white space would destroy.
  auto ni = run(obj("ExcNI", "n", {{"ExcNI.r", "-5"}}));
  ASSERT_EQ(ni.size(), 1u);
  EXPECT_EQ(ni[0].description,
            "rc / rfd (R) (>= 0). \n0 means exciter has negative current capability\n> 0 means exciter does not have "
            "negative current capability.  \nTypical value = 5.");
  // The value 2 for xQuadTrans lies above 1 for xQuadSync, which breaks the order. The rule id and
  // the description belong to xQuadSync, while the finding is reported on xQuadTrans, so the two
  // must not be assumed to agree.
  auto xq = run(obj("SynchronousMachineTimeConstantReactance", "s",
                    {{"SynchronousMachineTimeConstantReactance.xQuadTrans", "2"},
                     {"SynchronousMachineTimeConstantReactance.xQuadSync", "1"}}));
  ASSERT_EQ(xq.size(), 1u);
  EXPECT_EQ(xq[0].rule_id, "dyu:SynchronousMachineTimeConstantReactance.xQuadSync-valueRangePair");
  EXPECT_EQ(xq[0].property, "SynchronousMachineTimeConstantReactance.xQuadTrans");
  EXPECT_EQ(xq[0].description,
            "Quadrature-axis synchronous reactance (Xq) (>= SynchronousMachineTimeConstantReactance.xQuadTrans).\nThe "
            "ratio of the component of reactive armature voltage, due to the quadrature-axis component of armature "
            "current, to this component of current, under steady state conditions and at rated frequency.  Typical "
            "value = 1,6.");
  // Equal values are enough here, because the order is strict: 1 is not less than 1.
  auto dth = run(obj("WindContPitchAngleIEC", "w",
                     {{"WindContPitchAngleIEC.dthetamin", "1"}, {"WindContPitchAngleIEC.dthetamax", "1"}}));
  ASSERT_EQ(dth.size(), 1u);
  EXPECT_EQ(dth[0].description,
            "Maximum pitch negative ramp rate (dtheta<sub>min</sub>) (< WindContPitchAngleIEC.dthetamax). It is a "
            "type-dependent parameter. Unit = degrees / s. ");
}

// Findings come by check in run order, then by object in list order; the
// association checks run in their declaring class's group.
TEST(DyComplexSet, RunOrder) {
  // The governor breaks two rules, equal gate limits and a missing machine link. The pair check of
  // its own class comes before the association check declared in the parent class.
  auto francis = run(obj("GovHydroFrancis", "f", {{"GovHydroFrancis.valvmin", "1"}, {"GovHydroFrancis.valvmax", "1"}}));
  std::vector<std::string> ids;
  for (const auto& v : francis) ids.push_back(v.rule_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"dyu:GovHydroFrancis.valvmin-valueRangePair", "dyu:TurbineGovernorDynamics"}));

  // Object b is written before a, and both break the same two checks. The expected order shows the
  // checks as the outer loop and the objects as the inner one, with b still ahead of a, so the ids
  // are not sorted.
  auto two = run(obj("ExcAC1A", "b", {{"ExcAC1A.vamax", "-1"}, {"ExcAC1A.seve2", "-1"}}) +
                 obj("ExcAC1A", "a", {{"ExcAC1A.vamax", "-1"}, {"ExcAC1A.seve2", "-1"}}));
  std::vector<std::string> order;
  for (const auto& v : two) order.push_back(v.property + " " + v.object_id);
  EXPECT_EQ(order, (std::vector<std::string>{"ExcAC1A.vamax b", "ExcAC1A.vamax a", "ExcAC1A.seve2 b",
                                             "ExcAC1A.seve2 a"}));

  // The values run against the required order in every link, for instance tppqo 2 against tpqo 1,
  // and 0.9, 0.8, 0.7, 0.6 from the leakage reactance to the synchronous one. Eleven members then
  // give eight findings: one for each of the two time constant pairs and three along each of the
  // two axes.
  std::vector<P> reversed = {{"SynchronousMachineTimeConstantReactance.tppqo", "2"},
                             {"SynchronousMachineTimeConstantReactance.tpqo", "1"},
                             {"SynchronousMachineTimeConstantReactance.tppdo", "2"},
                             {"SynchronousMachineTimeConstantReactance.tpdo", "1"},
                             {"RotatingMachineDynamics.statorLeakageReactance", "0.9"},
                             {"SynchronousMachineTimeConstantReactance.xDirectSubtrans", "0.8"},
                             {"SynchronousMachineTimeConstantReactance.xDirectTrans", "0.7"},
                             {"SynchronousMachineTimeConstantReactance.xDirectSync", "0.6"},
                             {"SynchronousMachineTimeConstantReactance.xQuadSubtrans", "0.8"},
                             {"SynchronousMachineTimeConstantReactance.xQuadTrans", "0.7"},
                             {"SynchronousMachineTimeConstantReactance.xQuadSync", "0.6"}};
  std::string body = "<cim:SynchronousMachineTimeConstantReactance rdf:ID=\"s\">";
  // The members are written in the order of the vector, which is not the order of the findings
  // expected below.
  for (const auto& p : reversed) body += "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  body += "</cim:SynchronousMachineTimeConstantReactance>";
  std::vector<std::string> links;
  // The 44 characters cut off are "dyu:", the class name of 39 letters and the dot, which leaves
  // texts such as "tpqo-valueRangePair". A rule id shorter than that would make substr throw.
  for (const auto& v : run(body))
    if (v.rule_id.ends_with("-valueRangePair")) links.push_back(v.rule_id.substr(44));
  // The links of the direct and quadrature axes are mixed in this list, so it has to be kept as it
  // stands and not sorted into chains.
  EXPECT_EQ(links, (std::vector<std::string>{"tpqo-valueRangePair", "tpdo-valueRangePair", "xDirectSync-valueRangePair",
                                             "xDirectTrans-valueRangePair", "xQuadSync-valueRangePair",
                                             "xQuadSubtrans-valueRangePair", "xDirectSubtrans-valueRangePair",
                                             "xQuadTrans-valueRangePair"}));
}

TEST(DyComplexSet, EmptyAndForeignObjects) {
  // A dataset without any objects must pass through every check and give nothing.
  EXPECT_TRUE(validate_p61970_302_dynamics_ap_con_complex_shacl(cimdecoder::CimDataset{}).empty());
  // An ExcAC1A object listed under ExcAC1A, with a later object of another
  // class under the same identifier, is skipped by the ExcAC1A checks.
  auto d = decode(obj("ExcAC1A", "x", {{"ExcAC1A.ka", "-1"}}) + obj("ExcAC2A", "x", {{"ExcAC2A.ka", "-1"}}));
  std::vector<std::string> classes;
  // Both objects have a ka of -1, which is not above zero, so each would be reported if it were
  // visited under its own class.
  for (const auto& v : validate_p61970_302_dynamics_ap_con_complex_shacl(d)) classes.push_back(v.class_);
  // One finding remains, for the later class. Judging the id under ExcAC1A as well would add a
  // second entry to this list.
  EXPECT_EQ(classes, (std::vector<std::string>{"ExcAC2A"}));
}

}  // namespace
