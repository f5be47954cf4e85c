// The not-solved Topology rules, judged on the merged model, and where the
// driver runs them.
#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/sparql.hpp"

namespace {

using namespace profile_rules_test;
namespace sparql = vuduvuziradav::sparql;

// Calls the rules directly on one decoded dataset, without the driver, so the cases here don't
// depend on the driver's choice of which rules to run.
Violations topology(const CimDataset& d) { return sparql::topology_not_solved_mas::validate(d); }

// Terminals on node "tn" with the given phase codes ("" for none), in order.
std::string terminals(std::initializer_list<std::string_view> phases) {
  std::string body;
  // Ids count from t1, and a terminal without a phase code takes a number too. In {"", N, N, AB}
  // the last one is t4, and the expected messages rely on this.
  int i = 0;
  for (auto p : phases) {
    const std::string id = "t" + std::to_string(++i);
    // An empty code leaves the property out instead of writing an empty value, so the rule meets a
    // terminal that has no phases at all.
    if (p.empty())
      body += obj("Terminal", id, {{"Terminal.TopologicalNode", "#tn"}});
    else
      body += obj("Terminal", id, {{"Terminal.TopologicalNode", "#tn"}, en("Terminal.phases", p)});
  }
  return body;
}

// The rule looks at pairs of terminals on one node, and the outcome depends on their order: N then
// A is reported, A then N is not. ABC with N is reported both ways.
TEST(TopologyRules, PhaseCodesOnOneNode) {
  const std::string rule = "tpn301:Terminal.phases-consistencyTopologicalNode";
  // The message starts with the node's id because the finding belongs to the node and not to a
  // terminal. An unset phase code is printed as nothing, which gives "code: ." at the end.
  auto msg = [](std::string_view a, std::string_view pa, std::string_view b, std::string_view pb) {
    return "tn | The phase codes for the connected terminals are not consistent. Terminal " + std::string(a) +
           " code: " + std::string(pa) + ", Terminal " + std::string(b) + " code: " + std::string(pb) + ".";
  };
  // A node gets one finding, for the first bad pair. With unset, N, N, AB the pairs t2-t4 and
  // t3-t4 hold the same codes, yet only t2-t4 is expected. With A, ABC, N, B the pairs starting at
  // t1 pass and t2-t3 is named. In the last case t2 reaches the node only through its connectivity
  // node and isn't compared with t1, so this rule uses direct links alone.
  check_cases(
      topology, rule,
      {
          {"N then ABC",
           terminals({"PhaseCode.N", "PhaseCode.ABC"}),
           {msg("t1", "PhaseCode.N", "t2", "PhaseCode.ABC")}},
          {"ABC then N",
           terminals({"PhaseCode.ABC", "PhaseCode.N"}),
           {msg("t1", "PhaseCode.ABC", "t2", "PhaseCode.N")}},
          {"N then A", terminals({"PhaseCode.N", "PhaseCode.A"}), {msg("t1", "PhaseCode.N", "t2", "PhaseCode.A")}},
          {"A then N", terminals({"PhaseCode.A", "PhaseCode.N"}), {}},
          {"ABC then unset", terminals({"PhaseCode.ABC", ""}), {}},
          {"N then unset", terminals({"PhaseCode.N", ""}), {msg("t1", "PhaseCode.N", "t2", "")}},
          {"ABCN then N", terminals({"PhaseCode.ABCN", "PhaseCode.N"}), {}},
          {"N then ABCN", terminals({"PhaseCode.N", "PhaseCode.ABCN"}), {}},
          {"ABC everywhere", terminals({"PhaseCode.ABC", "PhaseCode.ABC", "PhaseCode.ABC"}), {}},
          {"three terminals, first pair in pair order",
           terminals({"PhaseCode.A", "PhaseCode.ABC", "PhaseCode.N", "PhaseCode.B"}),
           {msg("t2", "PhaseCode.ABC", "t3", "PhaseCode.N")}},
          {"a later first terminal",
           terminals({"", "PhaseCode.N", "PhaseCode.N", "PhaseCode.AB"}),
           {msg("t2", "PhaseCode.N", "t4", "PhaseCode.AB")}},
          {"single terminal", terminals({"PhaseCode.N"}), {}},
          {"node reached through a connectivity node only",
           obj("Terminal", "t1", {{"Terminal.TopologicalNode", "#tn"}, en("Terminal.phases", "PhaseCode.N")}) +
               obj("Terminal", "t2", {{"Terminal.ConnectivityNode", "#cn"}, en("Terminal.phases", "PhaseCode.A")}) +
               obj("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", "#tn"}}),
           {}},
      });
  // The fields outside the message are checked once here. The class is that of the node, while the
  // property is the terminals' phase attribute.
  expect_texts(topology(decode(terminals({"PhaseCode.N", "PhaseCode.A"}))),
               {rule, "TopologicalNode", "Terminal.phases", "sh:Violation",
                "C:301:TP:Terminal.phases:consistencyTopologicalNode"});
}

// The rule compares the nodes of terminals 1 and 2 of a retained switch and reports when they are
// the same. Unlike the phase rule, it also follows a connectivity node to its topological node.
TEST(TopologyRules, RetainedSwitchOnOneNode) {
  const std::string rule = "tpn456:Switch-sameTopologicalNode";
  const std::string msg = "sw | Terminals of retained Switch connect to the same TopologicalNode.";
  // The id is fixed to "sw" because the expected message starts with it. An empty second argument
  // leaves Switch.retained out, and the rule treats that like "false".
  auto sw = [](std::string_view cls, std::string_view retained) {
    if (retained.empty()) return obj(cls, "sw");
    return obj(cls, "sw", {{"Switch.retained", std::string(retained)}});
  };
  // The sequence number decides which side of the switch the terminal is. The node comes in as a
  // whole property, so the same helper can build a direct link or one through the connectivity
  // node.
  auto terminal = [](std::string_view id, std::string_view seq, P node) {
    return obj("Terminal", id,
               {{"Terminal.ConductingEquipment", "#sw"}, {"ACDCTerminal.sequenceNumber", std::string(seq)}, node});
  };
  const P on_tn{"Terminal.TopologicalNode", "#tn"}, on_cn{"Terminal.ConnectivityNode", "#cn"},
      other{"Terminal.TopologicalNode", "#tn2"};
  // Kept apart from the terminals so that a case can leave it out. Without it, on_cn leads to no
  // node, terminal b has nothing to compare, and no finding is expected.
  const std::string cn = obj("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", "#tn"}});
  // In the Jumper case terminal b puts side 2 on tn2, then c, also with sequence number 2, puts it
  // on tn. The finding is expected only because the later one wins; keeping the first would
  // compare tn with tn2 and report nothing.
  check_cases(
      topology, rule,
      {
          {"retained breaker, one direct, one through its connectivity node",
           sw("Breaker", "true") + terminal("a", "1", on_tn) + terminal("b", "2", on_cn) + cn,
           {msg}},
          {"not retained", sw("Breaker", "false") + terminal("a", "1", on_tn) + terminal("b", "2", on_tn), {}},
          {"retained unset", sw("Breaker", "") + terminal("a", "1", on_tn) + terminal("b", "2", on_tn), {}},
          {"different nodes", sw("Disconnector", "true") + terminal("a", "1", on_tn) + terminal("b", "2", other), {}},
          {"only terminal 1", sw("Breaker", "true") + terminal("a", "1", on_tn), {}},
          {"connectivity node missing",
           sw("Breaker", "true") + terminal("a", "1", on_tn) + terminal("b", "2", on_cn),
           {}},
          {"protected switch is not walked",
           sw("ProtectedSwitch", "true") + terminal("a", "1", on_tn) + terminal("b", "2", on_tn),
           {}},
          {"a later terminal 2 replaces an earlier one",
           sw("Jumper", "true") + terminal("a", "1", on_tn) + terminal("b", "2", other) + terminal("c", "2", on_tn),
           {msg}},
      });
  // The class is the concrete one, Breaker, and the property is given as plain "retained", without
  // the "Switch." prefix that the data uses.
  expect_texts(topology(decode(sw("Breaker", "true") + terminal("a", "1", on_tn) + terminal("b", "2", on_tn))),
               {rule, "Breaker", "retained", "sh:Violation", "C:456:TP:Terminal:switch"});
  // Switch classes come in their fixed order.
  const std::string two =
      obj("Breaker", "b", {{"Switch.retained", "true"}}) + obj("Fuse", "f", {{"Switch.retained", "true"}}) +
      obj("Terminal", "b1", {{"Terminal.ConductingEquipment", "#b"}, {"ACDCTerminal.sequenceNumber", "1"}, on_tn}) +
      obj("Terminal", "b2", {{"Terminal.ConductingEquipment", "#b"}, {"ACDCTerminal.sequenceNumber", "2"}, on_tn}) +
      obj("Terminal", "f1", {{"Terminal.ConductingEquipment", "#f"}, {"ACDCTerminal.sequenceNumber", "1"}, on_tn}) +
      obj("Terminal", "f2", {{"Terminal.ConductingEquipment", "#f"}, {"ACDCTerminal.sequenceNumber", "2"}, on_tn});
  Expected classes;
  // Filters by rule first, so that findings of the other topology rules can't get into the list of
  // classes.
  for (const auto& v : of_rule(topology(decode(two)), rule)) classes.push_back(v.class_);
  // The data holds the Breaker before the Fuse, so getting the Fuse first shows that the order is
  // not taken from the file.
  EXPECT_EQ(classes, (Expected{"Fuse", "Breaker"}));
}

// A terminal named by a control needs a node, either its own or one reached through its
// connectivity node.
TEST(TopologyRules, ControlledTerminalWithoutNode) {
  const std::string rule = "tpn600:Terminal-EXCH8TopologicalNode";
  const std::string msg =
      "t | The Terminal is referenced by a RegulatingControl but is not associated with a TopologicalNode.";
  // This reference is what brings terminal t under the rule; the same bare terminal without it
  // passes.
  const std::string controlled = obj("TapChangerControl", "tcc", {{"RegulatingControl.Terminal", "#t"}});
  // A connectivity node that isn't in the data counts as no node, so the terminal is reported. The
  // switch rule above stays silent in the same situation.
  check_cases(topology, rule,
              {
                  {"no node at all", controlled + obj("Terminal", "t"), {msg}},
                  {"node through the connectivity node",
                   controlled + obj("Terminal", "t", {{"Terminal.ConnectivityNode", "#cn"}}) +
                       obj("ConnectivityNode", "cn", {{"ConnectivityNode.TopologicalNode", "#tn"}}),
                   {}},
                  {"own node", controlled + obj("Terminal", "t", {{"Terminal.TopologicalNode", "#tn"}}), {}},
                  {"connectivity node missing",
                   controlled + obj("Terminal", "t", {{"Terminal.ConnectivityNode", "#cn"}}),
                   {msg}},
                  {"terminal not controlled", obj("Terminal", "t"), {}},
              });
  expect_texts(topology(decode(controlled + obj("Terminal", "t"))),
               {rule, "Terminal", "TopologicalNode", "sh:Violation", "C:600:EQ:Terminal:EXCH8TopologicalNode"});
}

TEST(TopologyDriver, JudgesEquipmentAndTopologyFilesTogether) {
  // Phase codes are Equipment data, nodes Topology data.
  const File eq{{kEQ},
                obj("Terminal", "t1", {en("Terminal.phases", "PhaseCode.N")}) +
                    obj("Terminal", "t2", {en("Terminal.phases", "PhaseCode.A")})};
  // The ids t1 and t2 repeat those of the Equipment file, so that merging joins the codes N and A
  // with the node tn. Either file alone lacks half of what the rule needs.
  const File tp{{kTP},
                obj("Terminal", "t1", {{"Terminal.TopologicalNode", "#tn"}}) +
                    obj("Terminal", "t2", {{"Terminal.TopologicalNode", "#tn"}})};
  const std::string rule = "tpn301:Terminal.phases-consistencyTopologicalNode";
  EXPECT_EQ(count(run_files({eq, tp}, false), rule), 1u);
  // The same two files with the flag set to true give nothing, so the driver runs this rule only
  // when the flag is false.
  EXPECT_EQ(count(run_files({eq, tp}, true), rule), 0u);
  // Without the Equipment file both terminals have no phase code, and two unset codes don't
  // conflict.
  EXPECT_EQ(count(run_files({tp}, false), rule), 0u);
  // Both files are still passed in, but the list names only "EQ", and the topology rule then
  // yields no finding.
  EXPECT_EQ(count(run_files({eq, tp}, false, std::vector<std::string>{"EQ"}), rule), 0u);
}

}  // namespace
