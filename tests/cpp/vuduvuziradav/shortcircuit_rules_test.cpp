// The Short-circuit rules on varistors, grounding and earthing, judged on each
// Short-circuit file.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// Checks the rules that tie a flag on a Short-circuit object to the values that go with it. Most
// tests decode a small body, pass it through sc and compare the findings of one rule with a table
// of expected lines, then use expect_texts for the class, property, severity and name. PassOrder
// looks at the sequence of rules over a mixed body, and the driver test goes through run_files
// instead of calling the validator directly.
Violations sc(const CimDataset& d) { return sparql::shortcircuit::validate(d); }

// The id is fixed to sc, which is why the expected messages in the two varistor tests start with
// it.
std::string compensator(std::initializer_list<P> props) { return obj("SeriesCompensator", "sc", props); }

// Covers values given although the varistor is absent. An unset flag is treated like false, so
// leaving it out does not silence the rule.
TEST(ShortCircuitRules, VaristorValuesWithoutVaristor) {
  const std::string current = "scu:SeriesCompensator.varistorRatedCurrent-usage",
                    voltage = "scu:SeriesCompensator.varistorVoltageThreshold-usage";
  const std::string msg = "sc | The attribute is present and SeriesCompensator.varistorPresent is false.";
  // Both rules are judged on the same body, so a row shows that a finding for one value does not
  // bring one for the other.
  struct Row {
    const char* label;
    std::string body;
    Expected current, voltage;
  };
  // In the first row the current of 500 is reported but the threshold of 0 is not, so a zero
  // threshold counts as not given. NaN does count as given, as the third row shows for the
  // current.
  const std::vector<Row> rows = {
      {"absent varistor, current 500, threshold 0",
       compensator({{"SeriesCompensator.varistorPresent", "false"},
                    {"SeriesCompensator.varistorRatedCurrent", "500"},
                    {"SeriesCompensator.varistorVoltageThreshold", "0"}}),
       {msg},
       {}},
      {"flag unset", compensator({{"SeriesCompensator.varistorRatedCurrent", "500"}}), {msg}, {}},
      {"both, NaN counts as given",
       compensator(
           {{"SeriesCompensator.varistorRatedCurrent", "NaN"}, {"SeriesCompensator.varistorVoltageThreshold", "3"}}),
       {msg},
       {msg}},
      {"varistor present",
       compensator({{"SeriesCompensator.varistorPresent", "true"},
                    {"SeriesCompensator.varistorRatedCurrent", "500"},
                    {"SeriesCompensator.varistorVoltageThreshold", "3"}}),
       {},
       {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    // One validation serves both comparisons, since found filters the complete list by rule
    // identifier.
    const auto all = sc(decode(r.body));
    EXPECT_EQ(found(all, current), r.current);
    EXPECT_EQ(found(all, voltage), r.voltage);
  }
  // With both values given and no flag, the body yields both findings, which fixes their order as
  // current before voltage.
  const auto all = sc(decode(compensator(
      {{"SeriesCompensator.varistorRatedCurrent", "1"}, {"SeriesCompensator.varistorVoltageThreshold", "1"}})));
  EXPECT_EQ(rule_runs(all), (std::vector<std::string>{current, voltage}));
  expect_texts(all, {current, "SeriesCompensator", "SeriesCompensator.varistorRatedCurrent", "sh:Violation",
                     "C:301:SC:SeriesCompensator.varistorRatedCurrent:usage"});
  expect_texts(all, {voltage, "SeriesCompensator", "SeriesCompensator.varistorVoltageThreshold", "sh:Violation",
                     "C:301:SC:SeriesCompensator.varistorVoltageThreshold:usage"});
}

// The counterpart of the usage test: with the flag true, the same two values must be there.
TEST(ShortCircuitRules, VaristorValuesRequiredWithVaristor) {
  const std::string current = "sc600:SeriesCompensator.varistorRatedCurrent-required",
                    voltage = "sc600:SeriesCompensator.varistorVoltageThreshold-required";
  const std::string msg = "sc | The attribute is missing when SeriesCompensator.varistorPresent is true.";
  const P present{"SeriesCompensator.varistorPresent", "true"};
  struct Row {
    const char* label;
    std::string body;
    Expected current, voltage;
  };
  // Zero does not satisfy the rule, so a current of 0 is reported as missing while the threshold
  // of 2 beside it passes. NaN does satisfy it: the second row gets a finding for the absent
  // current and none for the threshold. The last row has no flag at all, and nothing is required.
  const std::vector<Row> rows = {
      {"neither", compensator({present}), {msg}, {msg}},
      {"threshold NaN", compensator({present, {"SeriesCompensator.varistorVoltageThreshold", "NaN"}}), {msg}, {}},
      {"current zero",
       compensator({present,
                    {"SeriesCompensator.varistorRatedCurrent", "0"},
                    {"SeriesCompensator.varistorVoltageThreshold", "2"}}),
       {msg},
       {}},
      {"both",
       compensator({present,
                    {"SeriesCompensator.varistorRatedCurrent", "9"},
                    {"SeriesCompensator.varistorVoltageThreshold", "2"}}),
       {},
       {}},
      {"no varistor", compensator({}), {}, {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    const auto all = sc(decode(r.body));
    EXPECT_EQ(found(all, current), r.current);
    EXPECT_EQ(found(all, voltage), r.voltage);
  }
  // The flag alone leaves both values missing, so one body gives both findings and shows their
  // order.
  const auto all = sc(decode(compensator({present})));
  EXPECT_EQ(rule_runs(all), (std::vector<std::string>{current, voltage}));
  expect_texts(all, {current, "SeriesCompensator", "SeriesCompensator.varistorRatedCurrent", "sh:Violation",
                     "C:600:SC:SeriesCompensator.varistorRatedCurrent:required"});
  expect_texts(all, {voltage, "SeriesCompensator", "SeriesCompensator.varistorVoltageThreshold", "sh:Violation",
                     "C:600:SC:SeriesCompensator.varistorVoltageThreshold:required"});
}

// One nonzero value out of rground and xground is enough for a grounded end.
TEST(ShortCircuitRules, TransformerEndGrounding) {
  const std::string rule = "sc452:TransformerEnd-grounding";
  const std::string msg = "end | Missing required properties .rground or .xground when grounded=true.";
  auto end = [](std::initializer_list<P> props) { return obj("PowerTransformerEnd", "end", props); };
  const P grounded{"TransformerEnd.grounded", "true"};
  // With r 0 the result depends on x: 5 passes, while unset and 0 both give the finding, so zero
  // is treated like a missing value. Without the flag set to true, the r of 0 in the fourth row
  // has no effect.
  check_cases(
      sc, rule,
      {
          {"r 0, x 5", end({grounded, {"TransformerEnd.rground", "0"}, {"TransformerEnd.xground", "5"}}), {}},
          {"r 0, x unset", end({grounded, {"TransformerEnd.rground", "0"}}), {msg}},
          {"both zero", end({grounded, {"TransformerEnd.rground", "0"}, {"TransformerEnd.xground", "0"}}), {msg}},
          {"grounded unset", end({{"TransformerEnd.rground", "0"}}), {}},
          {"not grounded", end({{"TransformerEnd.grounded", "false"}}), {}},
      });
  // The property text is the bare word grounded, unlike the varistor findings, which carry the
  // class prefix. The class is that of the object, PowerTransformerEnd, although the flag is
  // written under TransformerEnd.
  expect_texts(sc(decode(end({grounded}))), {rule, "PowerTransformerEnd", "grounded", "sh:Violation",
                                             "C:452:SC:PowerTransformerEnd.grounded:grounding"});
}

// Follows the same scheme as the grounding test, with the star point R and X of a machine.
TEST(ShortCircuitRules, MachineEarthing) {
  const std::string rule = "sc452:SynchronousMachine-attributes";
  const std::string msg =
      "sm | Missing required properties .earthingStarPointR or .earthingStarPointX when earthing=true.";
  auto sm = [](std::initializer_list<P> props) { return obj("SynchronousMachine", "sm", props); };
  const P earthing{"SynchronousMachine.earthing", "true"};
  // R of 2 or X of 1 passes with the other one unset. Two zeros give the same single finding as
  // two missing values.
  check_cases(sc, rule,
              {
                  {"R 2", sm({earthing, {"SynchronousMachine.earthingStarPointR", "2"}}), {}},
                  {"X 1", sm({earthing, {"SynchronousMachine.earthingStarPointX", "1"}}), {}},
                  {"neither", sm({earthing}), {msg}},
                  {"both zero",
                   sm({earthing,
                       {"SynchronousMachine.earthingStarPointR", "0"},
                       {"SynchronousMachine.earthingStarPointX", "0"}}),
                   {msg}},
                  {"not earthed", sm({{"SynchronousMachine.earthing", "false"}}), {}},
              });
  // Here too the finding names the property without its class prefix.
  expect_texts(sc(decode(sm({earthing}))), {rule, "SynchronousMachine", "earthing", "sh:Violation",
                                            "C:452:SC:SynchronousMachine.earthing:attributes"});
}

TEST(ShortCircuitRules, PassOrder) {
  // The compensator is visited twice: every finding of the first pass comes
  // before those of the last.
  const std::string body = compensator({{"SeriesCompensator.varistorRatedCurrent", "1"}}) +
                           obj("SeriesCompensator", "sc2", {{"SeriesCompensator.varistorPresent", "true"}}) +
                           obj("PowerTransformerEnd", "end", {{"TransformerEnd.grounded", "true"}}) +
                           obj("SynchronousMachine", "sm", {{"SynchronousMachine.earthing", "true"}});
  // Compensator sc has a current but no flag and gives the usage finding. Compensator sc2 has the
  // flag but no values and gives the two required findings, which come last although it stands
  // before the end and the machine in the body. Handling both compensator checks in one visit
  // would move the sc600 entries ahead of the sc452 ones and fail here.
  EXPECT_EQ(rule_runs(sc(decode(body))),
            (std::vector<std::string>{"scu:SeriesCompensator.varistorRatedCurrent-usage",
                                      "sc452:TransformerEnd-grounding", "sc452:SynchronousMachine-attributes",
                                      "sc600:SeriesCompensator.varistorRatedCurrent-required",
                                      "sc600:SeriesCompensator.varistorVoltageThreshold-required"}));
}

// The grounding rule needs nothing from other files, so a lone Short-circuit file is enough to
// trigger it.
TEST(ShortCircuitDriver, RunsOnEachShortCircuitFileInEveryRun) {
  const File file{{kSC}, obj("PowerTransformerEnd", "end", {{"TransformerEnd.grounded", "true"}})};
  // Exactly one finding is expected with either flag value, so the count also catches a rule that
  // runs twice on the file. The mutual-coupling rule differs, as it is skipped in solved runs.
  for (bool solved : {true, false}) EXPECT_EQ(count(run_files({file}, solved), "sc452:TransformerEnd-grounding"), 1u);
}

}  // namespace
