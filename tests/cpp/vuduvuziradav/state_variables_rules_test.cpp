// The State-variables rules: the island check on the state file alone, the
// typical converter angles on the merged model, and where the driver runs them.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// Runs the check that a state file can answer by itself; merged below runs those that need an
// angle and a mode from different files.
Violations local(const CimDataset& d) { return sparql::state_variables::validate(d); }
Violations merged(const CimDataset& d) { return sparql::state_variables::validate_merged(d); }

TEST(StateVariablesRules, TopologicalIslandPresent) {
  const std::string rule = "sv456:TopologicalIsland-instance";
  // Only the existence of an island object counts, so one that lists no nodes passes. With no
  // island there is no object to name, and the finding carries "global" as its object id.
  check_cases(local, rule,
              {
                  {"empty dataset", "", {"global | No TopologicalIsland instantiated."}},
                  {"an island without nodes", obj("TopologicalIsland", "ti"), {}},
                  {"other objects only", obj("SvVoltage", "v"), {"global | No TopologicalIsland instantiated."}},
              });
  const auto all = local(decode(""));
  // The size is asserted first because all[0] on an empty vector is undefined behaviour.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0], (Violation{"global", rule, "TopologicalIsland", "rdf:type", "No TopologicalIsland instantiated.",
                               "sh:Violation", "C:456:SV:TopologicalIsland:instance", ""}));
}

// The mode is written as a reference and the angles as text. An empty mode leaves the element out
// altogether, which is how a row gets a converter with its mode unset.
std::string converter(std::string_view mode, std::initializer_list<P> angles) {
  std::string body = "<cim:CsConverter rdf:ID=\"c\">";
  if (!mode.empty()) body += "<cim:CsConverter.operatingMode rdf:resource=\"#" + std::string(mode) + "\"/>";
  for (const auto& a : angles) body += "<cim:" + a.name + ">" + a.value + "</cim:" + a.name + ">";
  return body + "</cim:CsConverter>";
}

TEST(StateVariablesRules, TypicalFiringAngles) {
  const std::string alpha = "c | The alpha value is outside typical range (10-18 degrees) for a rectifier.";
  const std::string gamma = "c | The gamma value is outside typical range (17-20 degrees) for an inverter.";
  const std::string rectifier = "CsOperatingModeKind.rectifier", inverter = "CsOperatingModeKind.inverter";
  struct Row {
    const char* label;
    std::string body;
    Expected expected;  // both rules together
  };
  // The mode picks the angle: a rectifier is judged on alpha, an inverter on gamma, and the
  // spelling "Rectifier" on neither. Both ranges include their ends, so 10 and 18 pass while 9.5
  // and 18.5 do not. An angle that is not given is reported with the same text as one out of
  // range, but NaN is not reported.
  const std::vector<Row> rows = {
      {"rectifier 10", converter(rectifier, {{"CsConverter.alpha", "10"}}), {}},
      {"rectifier 18", converter(rectifier, {{"CsConverter.alpha", "18"}}), {}},
      {"rectifier 9.5", converter(rectifier, {{"CsConverter.alpha", "9.5"}}), {alpha}},
      {"rectifier 18.5", converter(rectifier, {{"CsConverter.alpha", "18.5"}}), {alpha}},
      {"rectifier unset", converter(rectifier, {}), {alpha}},
      {"rectifier NaN", converter(rectifier, {{"CsConverter.alpha", "NaN"}}), {}},
      {"rectifier gamma is not tested",
       converter(rectifier, {{"CsConverter.alpha", "12"}, {"CsConverter.gamma", "99"}}),
       {}},
      {"inverter 17", converter(inverter, {{"CsConverter.gamma", "17"}}), {}},
      {"inverter 20", converter(inverter, {{"CsConverter.gamma", "20"}}), {}},
      {"inverter 16.9", converter(inverter, {{"CsConverter.gamma", "16.9"}}), {gamma}},
      {"inverter 20.1", converter(inverter, {{"CsConverter.gamma", "20.1"}}), {gamma}},
      {"inverter unset", converter(inverter, {{"CsConverter.alpha", "1"}}), {gamma}},
      {"mode unset", converter("", {{"CsConverter.alpha", "1"}}), {}},
      {"mode in another case", converter("CsOperatingModeKind.Rectifier", {}), {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    Expected got;
    // Findings of both rules are collected without a filter, so a row also fails if the angle rule
    // of the other mode reports something.
    for (const auto& v : merged(decode(r.body))) got.push_back(v.object_id + " | " + v.message);
    EXPECT_EQ(got, r.expected);
  }
  expect_texts(merged(decode(converter(rectifier, {}))),
               {"svu:CsConverter.alpha-valueRangeTypical", "CsConverter", "CsConverter.alpha", "sh:Warning",
                "C:301:SV:CsConverter.alpha:valueRangeTypical"});
  expect_texts(merged(decode(converter(inverter, {}))),
               {"svu:CsConverter.gamma-valueRangeTypical", "CsConverter", "CsConverter.gamma", "sh:Warning",
                "C:301:SV:CsConverter.gamma:valueRangeTypical"});
}

TEST(StateVariablesDriver, IslandOnEachStateFile) {
  // A lone voltage makes a state file with no island. The second argument tells whether the run is
  // a solved one; the finding comes with either value.
  const File sv{{kSV}, obj("SvVoltage", "v")};
  EXPECT_EQ(count(run_files({sv}, true), "sv456:TopologicalIsland-instance"), 1u);
  EXPECT_EQ(count(run_files({sv}, false), "sv456:TopologicalIsland-instance"), 1u);
  EXPECT_EQ(count(run_files({{{kSV}, obj("TopologicalIsland", "ti")}}, true), "sv456:TopologicalIsland-instance"), 0u);
}

TEST(StateVariablesDriver, AnglesJoinTheModeOfTheSteadyStateFile) {
  // The angle is solved data, the mode steady-state data: each file alone
  // gives nothing to judge.
  const File ssh{{kSSH}, converter("CsOperatingModeKind.rectifier", {})};
  // The id "c" is the same as in the steady-state file, so the merged converter has the mode of
  // one and the alpha of the other.
  auto sv = [](std::string_view alpha) {
    return File{{kSV}, obj("CsConverter", "c", {{"CsConverter.alpha", std::string(alpha)}})};
  };
  const std::string rule = "svu:CsConverter.alpha-valueRangeTypical";
  // 25 lies above 18 and is reported, 15 lies inside 10 to 18. Without the steady-state file there
  // is no mode, so 25 goes unjudged; with the list holding only "SSH" the finding is absent as
  // well.
  EXPECT_EQ(count(run_files({ssh, sv("25")}, true), rule), 1u);
  EXPECT_EQ(count(run_files({ssh, sv("15")}, true), rule), 0u);
  EXPECT_EQ(count(run_files({sv("25")}, true), rule), 0u);
  EXPECT_EQ(count(run_files({ssh, sv("25")}, true, std::vector<std::string>{"SSH"}), rule), 0u);
}

}  // namespace
