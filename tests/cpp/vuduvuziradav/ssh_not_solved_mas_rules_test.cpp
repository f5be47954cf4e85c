// The not-solved Steady-state-hypothesis rules, judged on the merged model,
// and where the driver runs them.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// Leaves the options at their default, under which the interchange rule is judged. The step order
// test passes {false} to leave that rule out.
Violations nsm(const CimDataset& d) { return sparql::ssh_not_solved_mas::validate(d); }

TEST(SshNotSolvedRules, LinearSectionsRange) {
  const std::string rule = "sshn301:ShuntCompensator.sections-valueLinear";
  auto lsc = [](std::initializer_list<P> props) { return obj("LinearShuntCompensator", "sc", props); };
  // Unset attributes are read as 0. With nothing set, 0 lies between 0 and 0 and passes, while a
  // maximum of -1 makes the same unset value fail. A fraction such as 2.5 is within range, because
  // whole numbers are the concern of another rule. NaN is not reported here.
  check_cases(
      nsm, rule,
      {
          {"nothing set", lsc({}), {}},
          {"maximum -1, no sections",
           lsc({{"ShuntCompensator.maximumSections", "-1"}}),
           {"sc | The value (0) is not between zero and ShuntCompensator.maximumSections (-1)."}},
          {"2.5 of 3", lsc({{"ShuntCompensator.sections", "2.5"}, {"ShuntCompensator.maximumSections", "3"}}), {}},
          {"4 of 3",
           lsc({{"ShuntCompensator.sections", "4"}, {"ShuntCompensator.maximumSections", "3"}}),
           {"sc | The value (4) is not between zero and ShuntCompensator.maximumSections (3)."}},
          {"negative",
           lsc({{"ShuntCompensator.sections", "-0.5"}, {"ShuntCompensator.maximumSections", "3"}}),
           {"sc | The value (-0.5) is not between zero and ShuntCompensator.maximumSections (3)."}},
          {"NaN", lsc({{"ShuntCompensator.sections", "NaN"}, {"ShuntCompensator.maximumSections", "3"}}), {}},
      });
  // With no maximum given, 4 is compared with 0 and fails, which yields the finding whose fixed
  // texts are checked: rule id, class, property, severity and name.
  expect_texts(nsm(decode(lsc({{"ShuntCompensator.sections", "4"}}))),
               {rule, "LinearShuntCompensator", "ShuntCompensator.sections", "sh:Violation",
                "C:301:SSH:ShuntCompensator.sections:valueLinear"});
}

TEST(SshNotSolvedRules, NonlinearSectionsPoints) {
  const std::string rule = "sshn301:ShuntCompensator.sections-valueNonLinear";
  auto nsc = [](std::string_view sections) {
    return obj("NonlinearShuntCompensator", "sc", {{"ShuntCompensator.sections", std::string(sections)}});
  };
  // Every point refers to the shunt "sc", the id used by nsc above, so joining the strings is
  // enough to link them.
  auto point = [](std::string_view id, std::string_view number) {
    return obj("NonlinearShuntCompensatorPoint", id,
               {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", "#sc"},
                {"NonlinearShuntCompensatorPoint.sectionNumber", std::string(number)}});
  };
  const std::string points = point("p1", "1") + point("p2", "2");
  // The value must equal the number of one of the shunt's points; lying between two of them is not
  // enough. With points 1 and 2, both 3 and 1.5 fail, and without points even 1 fails. An unset
  // value is read as 0 and so matches a point numbered 0.
  check_cases(
      nsm, rule,
      {
          {"section of a point", nsc("2") + points, {}},
          {"no such point",
           nsc("3") + points,
           {"sc | The value (3) does not equal one of the NonlinearShuntCompenstorPoint.sectionNumber."}},
          {"fraction",
           nsc("1.5") + points,
           {"sc | The value (1.5) does not equal one of the NonlinearShuntCompenstorPoint.sectionNumber."}},
          {"no points",
           nsc("1"),
           {"sc | The value (1) does not equal one of the NonlinearShuntCompenstorPoint.sectionNumber."}},
          {"unset passes with a point numbered 0", obj("NonlinearShuntCompensator", "sc") + point("p0", "0"), {}},
      });
  expect_texts(nsm(decode(nsc("1"))), {rule, "NonlinearShuntCompensator", "ShuntCompensator.sections", "sh:Violation",
                                       "C:301:SSH:ShuntCompensator.sections:valueNonLinear"});
  // Point references written with a leading '#' still count.
  CimDataset d = decode(nsc("1"));
  // The point is put into the dataset directly instead of being decoded from text. The shunt alone
  // fails this rule, as checked just above, so an empty result proves that the point was matched.
  put_raw(d, "NonlinearShuntCompensatorPoint", "p1",
          {{"NonlinearShuntCompensatorPoint.NonlinearShuntCompensator", ref("#sc")},
           {"NonlinearShuntCompensatorPoint.sectionNumber", lit("1")}});
  EXPECT_EQ(found(nsm(d), rule), Expected{});
}

TEST(SshNotSolvedRules, SectionsIntegerUnderActiveDiscreteControl) {
  const std::string rule = "sshn456:ShuntCompensator.sections-value";
  // The default control "#rc" matches the id that rc below gives its object. Passing "#gone" keeps
  // the reference but leaves it without a target.
  auto sc = [](std::string_view cls, std::string_view sections, std::string_view control = "#rc") {
    return obj(cls, "sc",
               {{"ShuntCompensator.sections", std::string(sections)},
                {"ShuntCompensator.maximumSections", "3"},
                {"RegulatingCondEq.RegulatingControl", std::string(control)}});
  };
  auto rc = [](std::string_view cls, std::string_view discrete, std::string_view enabled) {
    // The list only refers to an array that lives until the lambda ends. That is long enough for
    // the obj call below, but the list itself must not be returned.
    std::initializer_list<P> props = {{"RegulatingControl.discrete", std::string(discrete)},
                                      {"RegulatingControl.enabled", std::string(enabled)}};
    return obj(cls, "rc", props);
  };
  const std::string active = rc("RegulatingControl", "true", "true");
  // The rule applies only when the reference leads to a RegulatingControl that is both discrete
  // and enabled; dropping any one of these conditions silences it. A TapChangerControl does not
  // qualify even with both flags set. NaN counts as not an integer here, although the range rule
  // for linear shunts lets it pass.
  check_cases(
      nsm, rule,
      {
          {"2.5, active discrete",
           sc("LinearShuntCompensator", "2.5") + active,
           {"sc | The value (2.5) is not integer for an active discrete regulating control."}},
          {"NaN, active discrete",
           sc("LinearShuntCompensator", "NaN") + active,
           {"sc | The value (NaN) is not integer for an active discrete regulating control."}},
          {"non-linear",
           sc("NonlinearShuntCompensator", "0.5") + active,
           {"sc | The value (0.5) is not integer for an active discrete regulating control."}},
          {"integral", sc("LinearShuntCompensator", "2") + active, {}},
          {"disabled", sc("LinearShuntCompensator", "2.5") + rc("RegulatingControl", "true", "false"), {}},
          {"continuous", sc("LinearShuntCompensator", "2.5") + rc("RegulatingControl", "false", "true"), {}},
          {"tap changer control", sc("LinearShuntCompensator", "2.5") + rc("TapChangerControl", "true", "true"), {}},
          {"control missing", sc("LinearShuntCompensator", "2.5", "#gone"), {}},
      });
  const auto all = nsm(decode(sc("NonlinearShuntCompensator", "0.5") + active));
  expect_texts(all, {rule, "NonlinearShuntCompensator", "ShuntCompensator.sections", "sh:Violation",
                     "C:456:SSH:ShuntCompensator.sections:value"});
}

TEST(SshNotSolvedRules, PowerFactorLimits) {
  const std::string rule = "sshn301:RegulatingControl-requiredAttributes";
  const std::string msg =
      "Both minAllowedTargetValue and maxAllowedTargetValue are not provided for RegulatingControl in mode "
      "powerFactor.";
  auto rc = [](std::string_view cls, std::string_view mode, std::initializer_list<P> limits) {
    // The element is written out by hand so that the mode goes in as an rdf:resource reference,
    // while the limits follow as plain text elements.
    std::string body = "<cim:" + std::string(cls) + " rdf:ID=\"rc\"><cim:RegulatingControl.mode rdf:resource=\"#" +
                       std::string(mode) + "\"/>";
    for (const auto& l : limits) body += "<cim:" + l.name + ">" + l.value + "</cim:" + l.name + ">";
    return body + "</cim:" + std::string(cls) + ">";
  };
  const P lo{"RegulatingControl.minAllowedTargetValue", "-0.95"}, hi{"RegulatingControl.maxAllowedTargetValue", "0.95"};
  // One missing limit is enough for a finding, although the message speaks of both: a control with
  // only the maximum is reported. NaN counts as given. Only the powerFactor mode is judged, so a
  // voltage control without limits passes, and unlike the shunt rule above this one also covers
  // TapChangerControl.
  check_cases(
      nsm, rule,
      {
          {"only the maximum", rc("RegulatingControl", "RegulatingControlModeKind.powerFactor", {hi}), {"rc | " + msg}},
          {"both", rc("RegulatingControl", "RegulatingControlModeKind.powerFactor", {lo, hi}), {}},
          {"NaN counts as given",
           rc("RegulatingControl", "RegulatingControlModeKind.powerFactor",
              {{"RegulatingControl.minAllowedTargetValue", "NaN"}, hi}),
           {}},
          {"other mode", rc("RegulatingControl", "RegulatingControlModeKind.voltage", {}), {}},
          {"tap changer control",
           rc("TapChangerControl", "RegulatingControlModeKind.powerFactor", {lo}),
           {"rc | " + msg}},
      });
  expect_texts(nsm(decode(rc("TapChangerControl", "RegulatingControlModeKind.powerFactor", {}))),
               {rule, "TapChangerControl", "RegulatingControl.mode", "sh:Violation",
                "C:301:SSH:RegulatingControl:requiredAttributes"});
}

TEST(SshNotSolvedRules, TapChangerStepInteger) {
  const std::string discrete_rule = "sshn301:TapChanger.step-valueType", active_rule = "sshn456:TapChanger.step-value";
  // The default control refers to the id that tcc below assigns, so joining the two strings links
  // them.
  auto tc = [](std::string_view cls, std::string_view step, std::string_view control = "#tcc") {
    return obj(cls, "tc",
               {{"TapChanger.step", std::string(step)}, {"TapChanger.TapChangerControl", std::string(control)}});
  };
  auto tcc = [](std::string_view cls, std::string_view discrete, std::string_view enabled) {
    return obj(
        cls, "tcc",
        {{"RegulatingControl.discrete", std::string(discrete)}, {"RegulatingControl.enabled", std::string(enabled)}});
  };
  struct Row {
    const char* label;
    std::string body;
    Expected findings;  // "rule | object | message" in order
  };
  // Keeps every finding of the set together with its rule id. A row therefore also fails on a
  // finding of some unrelated rule, or when the two step rules swap places.
  auto run = [&](const std::string& body) {
    Expected out;
    for (const auto& v : nsm(decode(body))) out.push_back(v.rule_id + " | " + v.object_id + " | " + v.message);
    return out;
  };
  // A step of 3.5 under a discrete control breaks the first rule whether or not the control is
  // enabled, and the second only when it is. Two findings for an active control are thus intended.
  // A whole or unset step passes, and so does a step whose control is a plain RegulatingControl.
  const std::vector<Row> rows = {
      {"3.5, active discrete",
       tc("RatioTapChanger", "3.5") + tcc("TapChangerControl", "true", "true"),
       {discrete_rule + " | tc | Non-integer value (3.5) for a discrete TapChangerControl.",
        active_rule + " | tc | Non-integer value (3.5) for an active (enabled) discrete TapChangerControl."}},
      {"3.5, discrete, disabled",
       tc("PhaseTapChangerTabular", "3.5") + tcc("TapChangerControl", "true", "false"),
       {discrete_rule + " | tc | Non-integer value (3.5) for a discrete TapChangerControl."}},
      {"3.5, continuous", tc("RatioTapChanger", "3.5") + tcc("TapChangerControl", "false", "true"), {}},
      {"step 4", tc("RatioTapChanger", "4") + tcc("TapChangerControl", "true", "true"), {}},
      {"step unset",
       obj("RatioTapChanger", "tc", {{"TapChanger.TapChangerControl", "#tcc"}}) +
           tcc("TapChangerControl", "true", "true"),
       {}},
      {"plain regulating control", tc("RatioTapChanger", "3.5") + tcc("RegulatingControl", "true", "true"), {}},
      {"non-linear phase tap changer is not walked",
       tc("PhaseTapChangerNonLinear", "3.5") + tcc("TapChangerControl", "true", "true"),
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    EXPECT_EQ(run(r.body), r.findings);
  }
  // One body breaks both rules, so the same list serves both text checks below.
  const auto all = nsm(decode(tc("PhaseTapChangerLinear", "0.5") + tcc("TapChangerControl", "true", "true")));
  expect_texts(all, {discrete_rule, "PhaseTapChangerLinear", "TapChanger.step", "sh:Violation",
                     "C:301:SSH:TapChanger.step:valueType"});
  expect_texts(all, {active_rule, "PhaseTapChangerLinear", "TapChanger.step", "sh:Violation",
                     "C:456:SSH:TapChanger.step:value"});
}

TEST(SshNotSolvedRules, CsConverterTargetAngles) {
  const std::string alpha_rule = "sshn301:CsConverter.targetAlpha-applicability",
                    gamma_rule = "sshn301:CsConverter.targetGamma-applicability";
  // The messages here already include the object id, since check_cases compares "object |
  // message". One text covers every cause, so only the case label tells which condition was
  // broken.
  const std::string alpha_msg =
      "c | CsConverter.targetAlpha is provided for an inverter or discrete tap changer control is used or "
      "RegulatingControl "
      "is not provided.";
  const std::string gamma_msg =
      "c | CsConverter.targetGamma is provided for a rectifier or discrete tap changer control is used or "
      "RegulatingControl "
      "is not provided.";
  // The converter always names the terminal "pcc", but does not create it. Whether the terminal
  // exists, and what it belongs to, is decided by the strings appended in each case.
  auto conv = [](std::string_view mode, std::initializer_list<P> targets) {
    std::string body = "<cim:CsConverter rdf:ID=\"c\"><cim:CsConverter.operatingMode rdf:resource=\"#" +
                       std::string(mode) + "\"/><cim:ACDCConverter.PccTerminal rdf:resource=\"#pcc\"/>";
    for (const auto& t : targets) body += "<cim:" + t.name + ">" + t.value + "</cim:" + t.name + ">";
    return body + "</cim:CsConverter>";
  };
  const std::string rectifier = "CsOperatingModeKind.rectifier", inverter = "CsOperatingModeKind.inverter";
  const std::string on_transformer =
      obj("Terminal", "pcc", {{"Terminal.ConductingEquipment", "#pt"}}) + obj("PowerTransformer", "pt");
  const std::string on_line =
      obj("Terminal", "pcc", {{"Terminal.ConductingEquipment", "#ln"}}) + obj("ACLineSegment", "ln");
  // The id comes from the class name, giving TapChangerControl1 or RegulatingControl1, so that one
  // body can hold both kinds without a clash.
  auto control = [](std::string_view cls, std::string_view discrete) {
    return obj(cls, std::string(cls) + "1",
               {{"RegulatingControl.Terminal", "#pcc"}, {"RegulatingControl.discrete", std::string(discrete)}});
  };
  const P alpha{"CsConverter.targetAlpha", "15"};
  // Alpha is accepted only if the whole chain holds: the converter is a rectifier, its terminal
  // exists and belongs to a power transformer, and a TapChangerControl on that terminal is not
  // discrete. Each failing case with target 15 breaks one link. A target of 0 counts as not
  // provided and passes even for an inverter, whereas NaN counts as provided. Without an operating
  // mode nothing is judged.
  check_cases(
      nsm, alpha_rule,
      {
          {"rectifier under continuous tap control",
           conv(rectifier, {alpha}) + on_transformer + control("TapChangerControl", "false"),
           {}},
          {"discrete control",
           conv(rectifier, {alpha}) + on_transformer + control("TapChangerControl", "true"),
           {alpha_msg}},
          {"no control on the terminal", conv(rectifier, {alpha}) + on_transformer, {alpha_msg}},
          {"terminal on a line",
           conv(rectifier, {alpha}) + on_line + control("TapChangerControl", "false"),
           {alpha_msg}},
          {"terminal missing", conv(rectifier, {alpha}), {alpha_msg}},
          {"inverter", conv(inverter, {alpha}) + on_transformer + control("TapChangerControl", "false"), {alpha_msg}},
          {"tap changer control wins over a plain one on the terminal",
           conv(rectifier, {alpha}) + on_transformer + control("RegulatingControl", "true") +
               control("TapChangerControl", "false"),
           {}},
          {"zero target", conv(inverter, {{"CsConverter.targetAlpha", "0"}}), {}},
          {"NaN target is judged", conv(inverter, {{"CsConverter.targetAlpha", "NaN"}}), {alpha_msg}},
          {"no mode", obj("CsConverter", "c", {alpha}), {}},
      });
  // The mirror image of the alpha rule: with the same terminal, transformer and continuous
  // control, gamma is accepted for an inverter and reported for a rectifier.
  check_cases(
      nsm, gamma_rule,
      {
          {"rectifier with gamma",
           conv(rectifier, {{"CsConverter.targetGamma", "18"}}) + on_transformer +
               control("TapChangerControl", "false"),
           {gamma_msg}},
          {"inverter with gamma",
           conv(inverter, {{"CsConverter.targetGamma", "18"}}) + on_transformer + control("TapChangerControl", "false"),
           {}},
          {"gamma unset", conv(rectifier, {}), {}},
      });
  // Gamma would suit an inverter, but there is no terminal or control in this body, so both
  // targets are reported, alpha first.
  const auto all = nsm(decode(conv(inverter, {alpha, {"CsConverter.targetGamma", "1"}})));
  EXPECT_EQ(rule_runs(all), (std::vector<std::string>{alpha_rule, gamma_rule}));
  expect_texts(all, {alpha_rule, "CsConverter", "CsConverter.targetAlpha", "sh:Violation",
                     "C:301:SSH:CsConverter.targetAlpha:applicability"});
  expect_texts(all, {gamma_rule, "CsConverter", "CsConverter.targetGamma", "sh:Violation",
                     "C:301:SSH:CsConverter.targetGamma:applicability"});
}

// An interchange area with tie flows on the boundary-side terminals of tie
// lines, and equivalent injections of the neighbourhood on those boundary
// nodes, as exchanged.
std::string area(std::string_view net) {
  return obj(
      "ControlArea", "ca",
      {en("ControlArea.type", "ControlAreaTypeKind.Interchange"), {"ControlArea.netInterchange", std::string(net)}});
}
std::string tie(std::string_view n) {
  const std::string i(n);
  // For n = 1, boundary point bp1 marks node cn1, terminal lt1 places line1 on that node, and tie
  // flow tf1 links the terminal to the area "ca". Every id except the area's ends in n, so several
  // ties can be joined in one body.
  return obj("BoundaryPoint", "bp" + i, {{"BoundaryPoint.ConnectivityNode", "#cn" + i}}) +
         obj("ConnectivityNode", "cn" + i) + obj("ACLineSegment", "line" + i) +
         obj("Terminal", "lt" + i,
             {{"Terminal.ConductingEquipment", "#line" + i}, {"Terminal.ConnectivityNode", "#cn" + i}}) +
         obj("TieFlow", "tf" + i, {{"TieFlow.ControlArea", "#ca"}, {"TieFlow.Terminal", "#lt" + i}});
}
std::string injection(std::string_view id, std::string_view node, std::string_view p) {
  // The terminal's id is "t_" plus the injection's id, which lets a case point a tie flow straight
  // at it, as "#t_ei" does below. The node is passed without its '#'.
  return obj("EquivalentInjection", id, {{"EquivalentInjection.p", std::string(p)}}) +
         obj("Terminal", "t_" + std::string(id),
             {{"Terminal.ConductingEquipment", "#" + std::string(id)},
              {"Terminal.ConnectivityNode", "#" + std::string(node)}});
}

// The expected sum is reached from the area through its tie flows to their terminals, on to the
// boundary nodes these sit on, and then to the active power of the equivalent injections at those
// nodes. The cases cut or double single links of that path.
TEST(SshNotSolvedRules, ControlAreaNetInterchange) {
  const std::string rule = "sshn301:ControlArea-netInterchangeCalculation";
  // Both numbers are passed as text because the message must match exactly: 60 + 39.5 has to
  // appear as 99.5, and a sum of nothing as 0.
  auto msg = [](std::string_view net, std::string_view sum) {
    return "ca | The sum of the EquivalentInjections which are connected to the BoundaryPoint-s differs from the "
           "ControlArea.netInterchange. ControlArea.netInterchange= " +
           std::string(net) + ". Sum of the EquivalentInjections= " + std::string(sum) + ".";
  };
  const std::string ties = tie("1") + tie("2");
  // 0.1 + 0.2 is not exactly 0.3 in binary floating point, so the comparison needs a tolerance. A
  // node reached by two tie flows counts once, giving 60 and not 120, and so does an injection
  // with two terminals on it. Two different injections on one node leave the area unjudged,
  // although the values given are far from 100. A net interchange of 0 is skipped, but NaN is
  // judged and reported.
  check_cases(
      nsm, rule,
      {
          {"sum matches", area("100") + ties + injection("ei1", "cn1", "60") + injection("ei2", "cn2", "40"), {}},
          {"sum differs",
           area("100") + ties + injection("ei1", "cn1", "60") + injection("ei2", "cn2", "39.5"),
           {msg("100", "99.5")}},
          {"decimal sum within rounding",
           area("0.3") + ties + injection("ei1", "cn1", "0.1") + injection("ei2", "cn2", "0.2"),
           {}},
          {"no tie flows", area("100"), {msg("100", "0")}},
          {"injection off the boundary",
           area("100") + ties + injection("ei1", "cn1", "60") + injection("ei2", "elsewhere", "40"),
           {msg("100", "60")}},
          {"a tie flow on the injection itself",
           area("25") + obj("BoundaryPoint", "bp", {{"BoundaryPoint.ConnectivityNode", "#cn"}}) +
               injection("ei", "cn", "25") +
               obj("TieFlow", "tf", {{"TieFlow.ControlArea", "#ca"}, {"TieFlow.Terminal", "#t_ei"}}),
           {}},
          {"two tie flows through one node count its injection once",
           area("60") + tie("1") + injection("ei1", "cn1", "60") +
               obj("Terminal", "lt1b",
                   {{"Terminal.ConductingEquipment", "#line1"}, {"Terminal.ConnectivityNode", "#cn1"}}) +
               obj("TieFlow", "tf1b", {{"TieFlow.ControlArea", "#ca"}, {"TieFlow.Terminal", "#lt1b"}}),
           {}},
          {"one injection with two terminals on a node is still the only one there",
           area("100") + tie("1") + injection("ei1", "cn1", "60") +
               obj("Terminal", "t_ei1b",
                   {{"Terminal.ConductingEquipment", "#ei1"}, {"Terminal.ConnectivityNode", "#cn1"}}),
           {msg("100", "60")}},
          {"injections of two merged models on one node: not judged",
           area("100") + ties + injection("ei1", "cn1", "60") + injection("other", "cn1", "-60") +
               injection("ei2", "cn2", "1"),
           {}},
          {"net interchange 0 is not judged", area("0") + ties, {}},
          {"NaN net interchange", area("NaN") + ties, {msg("NaN", "0")}},
          {"other area type",
           obj("ControlArea", "ca",
               {en("ControlArea.type", "ControlAreaTypeKind.Forecast"), {"ControlArea.netInterchange", "5"}}),
           {}},
      });
  // No tie flows means a sum of 0 against 100, the shortest body that yields this finding.
  expect_texts(nsm(decode(area("100"))), {rule, "ControlArea", "ControlArea.netInterchange", "sh:Violation",
                                          "C:301:SSH:ControlArea:netInterchangeCalculation"});
}

TEST(SshNotSolvedRules, EquivalentInjectionRegulation) {
  const std::string rule = "sshn456:EquivalentInjection-regulation";
  const std::string required =
      "ei | EquivalentInjection.regulationStatus and regulationTarget are required when regulationCapability is true.";
  const std::string not_exchanged =
      "ei | EquivalentInjection.regulationStatus and regulationTarget should not be exchanged when "
      "regulationCapability is false.";
  auto ei = [](std::initializer_list<P> props) { return obj("EquivalentInjection", "ei", props); };
  const P cap{"EquivalentInjection.regulationCapability", "true"},
      status{"EquivalentInjection.regulationStatus", "true"};
  // A target of 0 is read as not given: it fails a capable injection and passes one without the
  // capability. NaN is read as given, with the opposite results. An unset capability is treated
  // like false, so the last case is reported although it never mentions the capability.
  check_cases(
      nsm, rule,
      {
          {"capable, status and target", ei({cap, status, {"EquivalentInjection.regulationTarget", "110"}}), {}},
          {"capable, zero target", ei({cap, status, {"EquivalentInjection.regulationTarget", "0"}}), {required}},
          {"capable, no status", ei({cap, {"EquivalentInjection.regulationTarget", "110"}}), {required}},
          {"capable, NaN target", ei({cap, status, {"EquivalentInjection.regulationTarget", "NaN"}}), {}},
          {"capability unset, zero target", ei({{"EquivalentInjection.regulationTarget", "0"}}), {}},
          {"not capable, status", ei({{"EquivalentInjection.regulationCapability", "false"}, status}), {not_exchanged}},
          {"not capable, target", ei({{"EquivalentInjection.regulationTarget", "NaN"}}), {not_exchanged}},
      });
  // Here the property is the bare "regulationStatus", without the class prefix that the other
  // rules in these tests use.
  expect_texts(nsm(decode(ei({status}))), {rule, "EquivalentInjection", "regulationStatus", "sh:Violation",
                                           "C:456:SSH:EquivalentInjection:regulation"});
}

TEST(SshNotSolvedRules, RotatingMachineActivePowerLimits) {
  const std::string rule = "sshn456:RotatingMachine.p-limits";
  // An empty p leaves the element out altogether, which is how the unset case is made. The unit is
  // always called "gu", and its class is a parameter because the rule depends on it.
  auto sm = [](std::string_view cls, std::string_view p, std::string_view unit_cls, std::initializer_list<P> limits) {
    std::string body =
        "<cim:" + std::string(cls) + " rdf:ID=\"m\"><cim:RotatingMachine.GeneratingUnit rdf:resource=\"#gu\"/>";
    if (!p.empty()) body += "<cim:RotatingMachine.p>" + std::string(p) + "</cim:RotatingMachine.p>";
    return body + "</cim:" + std::string(cls) + ">" + obj(unit_cls, "gu", limits);
  };
  const P lo{"GeneratingUnit.minOperatingP", "50"}, hi{"GeneratingUnit.maxOperatingP", "100"};
  // The machine's sign is reversed before the comparison: p = -120 becomes 120, above the maximum
  // of 100, and -80 becomes 80, within 50 to 100. An unset p is read as 0 and fails the minimum of
  // 50. A ThermalGeneratingUnit is not judged, only the plain class. With no maximum given, 120
  // raises nothing, so the missing limit is not read as 0.
  check_cases(
      nsm, rule,
      {
          {"beyond maximum",
           sm("SynchronousMachine", "-120", "GeneratingUnit", {lo, hi}),
           {"m | Negated active power (120) is outside of the range [Min:50, Max:100] of associated GeneratingUnit."}},
          {"within", sm("SynchronousMachine", "-80", "GeneratingUnit", {lo, hi}), {}},
          {"p unset is 0",
           sm("SynchronousMachine", "", "GeneratingUnit", {lo, hi}),
           {"m | Negated active power (0) is outside of the range [Min:50, Max:100] of associated GeneratingUnit."}},
          {"thermal unit", sm("SynchronousMachine", "-120", "ThermalGeneratingUnit", {lo, hi}), {}},
          {"asynchronous machine",
           sm("AsynchronousMachine", "-120", "GeneratingUnit", {lo, hi}),
           {"m | Negated active power (120) is outside of the range [Min:50, Max:100] of associated GeneratingUnit."}},
          {"no maximum given", sm("SynchronousMachine", "-120", "GeneratingUnit", {lo}), {}},
      });
  expect_texts(
      nsm(decode(sm("AsynchronousMachine", "-120", "GeneratingUnit", {lo, hi}))),
      {rule, "AsynchronousMachine", "RotatingMachine.p", "sh:Violation", "C:456:SSH:RotatingMachine.p:limits"});
}

TEST(SshNotSolvedRules, SynchronousMachineReactivePowerLimits) {
  const std::string rule = "sshn456:RotatingMachine.q-limits";
  auto sm = [](std::string_view cls, std::initializer_list<P> props) { return obj(cls, "m", props); };
  const P in{"Equipment.inService", "true"}, lo{"SynchronousMachine.minQ", "-20"}, hi{"SynchronousMachine.maxQ", "20"};
  // The sign is reversed here too: q = 30 becomes -30, below the minimum of -20, and -10 becomes
  // 10, which fits. The machine must be in service, and an unset flag does not count as such. The
  // reference to a capability curve alone switches the rule off, since no curve "cv" is described
  // in the body.
  check_cases(
      nsm, rule,
      {
          {"beyond",
           sm("SynchronousMachine", {in, {"RotatingMachine.q", "30"}, lo, hi}),
           {"m | Negated reactive power (-30) is outside of the range [Min:-20, Max:20] (no "
            "ReactiveCapabilityCurve)."}},
          {"within", sm("SynchronousMachine", {in, {"RotatingMachine.q", "-10"}, lo, hi}), {}},
          {"in service unset", sm("SynchronousMachine", {{"RotatingMachine.q", "30"}, lo, hi}), {}},
          {"with a curve",
           sm("SynchronousMachine",
              {in, {"RotatingMachine.q", "30"}, lo, hi, {"SynchronousMachine.InitialReactiveCapabilityCurve", "#cv"}}),
           {}},
          {"no own limits", sm("SynchronousMachine", {in, {"RotatingMachine.q", "30"}}), {}},
          {"asynchronous machine", sm("AsynchronousMachine", {in, {"RotatingMachine.q", "30"}}), {}},
      });
  // The minimum alone is enough for a finding, because -30 lies below -20 whatever the maximum is.
  expect_texts(nsm(decode(sm("SynchronousMachine", {in, {"RotatingMachine.q", "30"}, lo}))),
               {rule, "SynchronousMachine", "RotatingMachine.q", "sh:Violation", "C:456:SSH:RotatingMachine.q:limits"});
}

TEST(SshNotSolvedRules, StepOrderWithoutTheSharedChecks) {
  // Each object breaks one rule: 4 sections against an unset maximum, no points for an unset
  // section, power factor mode without limits, and a regulation status without the capability. The
  // injection is also in service with a minimum of 1 and no active power, which is what gives the
  // shared check something to find.
  const std::string body =
      obj("LinearShuntCompensator", "lsc", {{"ShuntCompensator.sections", "4"}}) +
      obj("NonlinearShuntCompensator", "nsc") +
      obj("RegulatingControl", "rc", {en("RegulatingControl.mode", "RegulatingControlModeKind.powerFactor")}) +
      obj("EquivalentInjection", "ei",
          {{"Equipment.inService", "true"},
           {"EquivalentInjection.regulationStatus", "true"},
           {"EquivalentInjection.minP", "1"}});
  // The shared limit checks (here the injection's active power) are reported
  // by the plain steady-state set only.
  EXPECT_EQ(rule_runs(nsm(decode(body))),
            (std::vector<std::string>{
                "sshn301:ShuntCompensator.sections-valueLinear", "sshn301:ShuntCompensator.sections-valueNonLinear",
                "sshn301:RegulatingControl-requiredAttributes", "sshn456:EquivalentInjection-regulation"}));
  // Without boundary data the interchange rule is left out.
  EXPECT_EQ(count(sparql::ssh_not_solved_mas::validate(decode(area("5")), {false}),
                  "sshn301:ControlArea-netInterchangeCalculation"),
            0u);
}

TEST(SshNotSolvedDriver, RunsOnceOnTheMergedModelOfNotSolvedRuns) {
  // The maximum is only in the Equipment file and the sections only in the steady-state file. Both
  // use the id "lsc", so the two values meet on one object only after the merge.
  const File eq{{kEQ}, obj("LinearShuntCompensator", "lsc", {{"ShuntCompensator.maximumSections", "3"}})};
  auto ssh = [](std::string_view sections) {
    return File{{kSSH}, obj("LinearShuntCompensator", "lsc", {{"ShuntCompensator.sections", std::string(sections)}})};
  };
  const std::string rule = "sshn301:ShuntCompensator.sections-valueLinear";
  // Within the Equipment maximum: the steady-state file alone would compare with 0.
  EXPECT_EQ(count(run_files({eq, ssh("2")}, false), rule), 0u);
  // The 3 in the message proves that the maximum came from the Equipment file, since an unset one
  // would be shown as 0.
  EXPECT_EQ(found(run_files({eq, ssh("4")}, false), rule),
            Expected{"lsc | The value (4) is not between zero and ShuntCompensator.maximumSections (3)."});
  // Solved runs and runs without Equipment data leave the set out.
  EXPECT_EQ(count(run_files({eq, ssh("4")}, true), rule), 0u);
  EXPECT_EQ(count(run_files({ssh("4")}, false), rule), 0u);
}

TEST(SshNotSolvedDriver, SharedLimitChecksAreReportedOnce) {
  const File eq{{kEQ}, obj("EquivalentInjection", "ei", {{"EquivalentInjection.maxP", "10"}})};
  const File ssh{{kSSH},
                 obj("EquivalentInjection", "ei", {{"Equipment.inService", "true"}, {"EquivalentInjection.p", "-20"}})};
  // Exactly 1 matters: 2 would mean that the not-solved set repeats a check which the plain
  // steady-state set already reports, and 0 that neither covers it.
  EXPECT_EQ(count(run_files({eq, ssh}, false), "sshn456:EquivalentInjection.p-limits"), 1u);
}

TEST(SshNotSolvedDriver, InterchangeNeedsBoundaryPoints) {
  const std::string rule = "sshn301:ControlArea-netInterchangeCalculation";
  // The area's type comes from the Equipment file and its net interchange from the steady-state
  // file, so the rule needs the merged model to see both.
  const File eq{{kEQ}, obj("ControlArea", "ca", {en("ControlArea.type", "ControlAreaTypeKind.Interchange")})};
  const File ssh{{kSSH}, obj("ControlArea", "ca", {{"ControlArea.netInterchange", "100"}})};
  // Without tie flows the sum is 0 and differs from 100, so a count of 0 means that the rule did
  // not run, not that the area passed.
  EXPECT_EQ(count(run_files({eq, ssh}, false), rule), 0u);
  // The file holds just a connectivity node to which nothing refers. Adding it leaves the sum at
  // 0, so the finding that now appears is due to boundary data being part of the run.
  const File boundary{{kEQBD}, obj("ConnectivityNode", "cnb")};
  EXPECT_EQ(count(run_files({eq, ssh, boundary}, false), rule), 1u);
}

}  // namespace
