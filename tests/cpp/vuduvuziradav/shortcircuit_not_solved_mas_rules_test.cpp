// The mutual-coupling rule of not-solved Short-circuit models, judged on the
// merged model, and where the driver runs it.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// Checks the rule that the two terminals of a mutual coupling lead to different line segments. The
// first test decodes coupling, terminals and equipment as one body and calls the rule directly
// through coupling_rule. The second passes separate Equipment and Short-circuit files to run_files
// and counts findings, which shows that the rule sees the files joined and that the solved flag
// turns it off.
Violations coupling_rule(const CimDataset& d) { return sparql::shortcircuit_not_solved_mas::validate(d); }

// An empty argument leaves that terminal out. The properties are thus chosen at run time, which
// the initializer_list of obj cannot express, so the element is written here by hand.
std::string coupling(std::string_view first = "#t1", std::string_view second = "#t2") {
  std::vector<P> props;
  if (!first.empty()) props.push_back({"MutualCoupling.First_Terminal", std::string(first)});
  if (!second.empty()) props.push_back({"MutualCoupling.Second_Terminal", std::string(second)});
  std::string body = "<cim:MutualCoupling rdf:ID=\"mc\">";
  for (const auto& p : props) body += "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>";
  return body + "</cim:MutualCoupling>";
}
std::string terminal(std::string_view id, std::string_view equipment) {
  return obj("Terminal", id, {{"Terminal.ConductingEquipment", "#" + std::string(equipment)}});
}

TEST(ShortCircuitNotSolvedRules, MutualCouplingTerminals) {
  const std::string rule = "scn301:MutualCoupling-terminalsAssignment";
  // Builds the full expected line; a and b are the equipment classes the rule reports for the
  // first and second terminal.
  auto msg = [](std::string_view a, std::string_view b) {
    return "mc | The terminals are either not related to ACLineSegment or the first and the second terminal "
           "associations are "
           "not pointing to different ACLineSegments. Type line 1: " +
           std::string(a) + ". Type line 2: " + std::string(b) + ".";
  };
  const std::string lines = obj("ACLineSegment", "l1") + obj("ACLineSegment", "l2");
  // Equipment that cannot be found is reported as unknown, as with the target gone, but a terminal
  // that is unset, absent or of another class ends the check without a finding. An object stored
  // as plain Equipment passes beside a real line.
  check_cases(coupling_rule, rule,
              {
                  {"two lines", coupling() + lines + terminal("t1", "l1") + terminal("t2", "l2"), {}},
                  {"the same line",
                   coupling() + lines + terminal("t1", "l1") + terminal("t2", "l1"),
                   {msg("ACLineSegment", "ACLineSegment")}},
                  {"second equipment missing",
                   coupling() + lines + terminal("t1", "l1") + terminal("t2", "gone"),
                   {msg("ACLineSegment", "unknown")}},
                  {"a transformer",
                   coupling() + lines + obj("PowerTransformer", "pt") + terminal("t1", "pt") + terminal("t2", "l2"),
                   {msg("PowerTransformer", "ACLineSegment")}},
                  {"equipment known only as Equipment",
                   coupling() + obj("Equipment", "l1") + obj("ACLineSegment", "l2") + terminal("t1", "l1") +
                       terminal("t2", "l2"),
                   {}},
                  {"second terminal unset", coupling("#t1", "") + lines + terminal("t1", "l1"), {}},
                  {"second terminal not a terminal",
                   coupling() + lines + terminal("t1", "l1") + obj("ConnectivityNode", "t2"),
                   {}},
                  {"first terminal missing", coupling() + lines + terminal("t2", "l2"), {}},
              });
  // The finding is attached to First_Terminal, even though it concerns the pair.
  expect_texts(coupling_rule(decode(coupling() + lines + terminal("t1", "l1") + terminal("t2", "l1"))),
               {rule, "MutualCoupling", "MutualCoupling.First_Terminal", "sh:Violation",
                "C:301:SC:MutualCoupling:terminalsAssignment"});
}

TEST(ShortCircuitNotSolvedDriver, CouplingAndLinesFromSeparateFiles) {
  const File eq{{kEQ},
                obj("ACLineSegment", "l1") + obj("ACLineSegment", "l2") + terminal("t1", "l1") + terminal("t2", "l2")};
  const File sc{{kSC}, coupling()};
  const File sc_same{{kSC}, coupling("#t1", "#t1")};
  const std::string rule = "scn301:MutualCoupling-terminalsAssignment";
  // Zero here would also result if the terminals were not found, so the next line is needed: t1
  // used twice leads to l1 both times and gives one finding, which takes data from both files. The
  // same pair gives none in a solved run, and none without the Equipment file, where t1 does not
  // resolve.
  EXPECT_EQ(count(run_files({eq, sc}, false), rule), 0u);
  EXPECT_EQ(count(run_files({eq, sc_same}, false), rule), 1u);
  EXPECT_EQ(count(run_files({eq, sc_same}, true), rule), 0u);
  EXPECT_EQ(count(run_files({sc_same}, false), rule), 0u);
}

}  // namespace
