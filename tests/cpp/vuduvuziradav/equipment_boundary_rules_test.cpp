// The tie-flow rule of boundary points, and how phase 2 runs the Equipment
// rules whose data lives in other profiles' files.
#include <algorithm>
#include <filesystem>

#include "rule_test_support.hpp"
#include "vuduvuziradav/config.hpp"
#include "vuduvuziradav/sparql.hpp"
#include "vuduvuziradav/validate.hpp"

using namespace rule_test;
namespace sparql = vuduvuziradav::sparql;

namespace {

const char* kRule = "eqbdn301:BoundaryPoint.isExcludedFromAreaInterchange-requiredTieFlow";
const std::string kRequired = "TieFlow is required but not modelled for this BoundaryPoint.";
const std::string kExcluded = "TieFlow is modelled but isExcludedFromAreaInterchange is true.";

// Builds a boundary point. An empty excluded text leaves the attribute out altogether, which is a
// different input from "false". The default node is the one kTieFlow connects to, so a case joins
// the two simply by adding both texts.
std::string bp(std::string_view id, std::string excluded = "", std::string node = "#_N") {
  std::string out = "<cim:BoundaryPoint rdf:ID=\"" + std::string(id) + "\"><cim:BoundaryPoint.ConnectivityNode rdf:resource=\"" + node + "\"/>";
  if (!excluded.empty())
    out += "<cim:BoundaryPoint.isExcludedFromAreaInterchange>" + excluded + "</cim:BoundaryPoint.isExcludedFromAreaInterchange>";
  return out + "</cim:BoundaryPoint>";
}
// The rule has to walk from the TieFlow to its Terminal and on to the node _N, where it meets the
// boundary point. No ConnectivityNode object is needed, since both sides only name the node.
const std::string kTieFlow = obj("TieFlow", "_TF", {{"TieFlow.Terminal", "#_T"}}) + obj("Terminal", "_T", {{"Terminal.ConnectivityNode", "#_N"}});

// Leaves out the second argument of validate, so points that no terminal reaches are judged as
// well. It also gives check_cases a function that takes nothing but the dataset.
Violations run(const CimDataset& d) { return sparql::equipment_boundary::validate(d); }

// Profile IRIs for header(), so that each small document states which profile its data belongs to.
// The phase 2 tests depend on this, because which rules run there depends on the profiles present.
const char* kEqIri = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
const char* kBdIri = "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0";
const char* kTpIri = "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0";
const char* kSshIri = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";

}  // namespace

// An absent flag counts like "false": _A and _B both need a tie flow, while _C, marked "true",
// must not have one. One tie flow serves every point on its node, so two points sharing _N both
// pass. A point that names no node is not judged, although no tie flow could be found for it
// either.
TEST(BoundaryTieFlow, Cases) {
  check_cases(run, kRule,
              {
                  {"no tie flow", bp("_A") + bp("_B", "false") + bp("_C", "true"), {"_A | " + kRequired, "_B | " + kRequired}},
                  {"tie flow at the node", bp("_A") + kTieFlow, {}},
                  {"excluded with tie flow", bp("_A", "true") + kTieFlow, {"_A | " + kExcluded}},
                  {"tie flow terminal is no terminal",
                   bp("_A") + obj("TieFlow", "_TF", {{"TieFlow.Terminal", "#_X"}}) + obj("Breaker", "_X"), {"_A | " + kRequired}},
                  {"two points on one node", bp("_A") + bp("_B") + kTieFlow, {}},
                  {"point without node", "<cim:BoundaryPoint rdf:ID=\"_A\"/>", {}},
              });
  // This dataset is filled property by property so that the tie flow's reference can carry a
  // doubled "#". The empty result shows that "##_T" still leads to _T; if it did not, _A would be
  // reported as lacking a tie flow.
  CimDataset d = decode(obj("Terminal", "_T", {{"Terminal.ConnectivityNode", "#_N"}}));
  put_raw(d, "TieFlow", "_TF", {{"TieFlow.Terminal", ref("##_T")}});
  put_raw(d, "BoundaryPoint", "_A", {{"BoundaryPoint.ConnectivityNode", ref("#_N")}});
  EXPECT_TRUE(run(d).empty());
  auto v = run(decode(bp("_A")));
  // The size is asserted first because the next check reads v[0]. That check compares the whole
  // finding, so class, property, severity and the long description code are covered too, where the
  // cases above look only at object and message.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0], (Violation{"_A", kRule, "BoundaryPoint", "isExcludedFromAreaInterchange", kRequired, "sh:Violation",
                             "C:301:EQBD:BoundaryPoint.isExcludedFromAreaInterchange:requiredTieFlow", ""}));
}

TEST(BoundaryTieFlow, UsedOnlySkipsPointsNoModelReaches) {
  // _A's node has a terminal (some model connects to it); _B's has none.
  const std::string body = bp("_A") + obj("Terminal", "_T", {{"Terminal.ConnectivityNode", "#_N"}}) + bp("_B", "", "#_M");
  // With the second argument true, _B is dropped because no terminal names its node _M. _A stays:
  // a terminal at its node makes it used, but does not stand in for a tie flow.
  EXPECT_EQ(found(sparql::equipment_boundary::validate(decode(body), true), kRule), Expected{"_A | " + kRequired});
  EXPECT_EQ(found(run(decode(body)), kRule), (Expected{"_A | " + kRequired, "_B | " + kRequired}));
}

TEST(MergedProfileRules, RunOnlyWithTheProfilesCarryingTheirData) {
  // An Equipment file with a line, its Topology, and a boundary file.
  const std::string eq = header("urn:uuid:eq", {kEqIri}) + obj("ACLineSegment", "_L") +
                         obj("Terminal", "_T1", {{"Terminal.ConductingEquipment", "#_L"}, {"ACDCTerminal.sequenceNumber", "1"}, {"Terminal.ConnectivityNode", "#_N"}}) +
                         obj("Terminal", "_T2", {{"Terminal.ConductingEquipment", "#_L"}, {"ACDCTerminal.sequenceNumber", "2"}});
  // The Terminal ids repeat those of the Equipment file, and merging joins the properties of equal
  // ids. Only then does the path close from the line over a terminal and its topological node to a
  // voltage: _T1 leads to 110 and _T2 to 220. The sequence numbers from the Equipment file say
  // which of them is end 1.
  const std::string tp = header("urn:uuid:tp", {kTpIri}) +
                         obj("Terminal", "_T1", {{"Terminal.TopologicalNode", "#_TN1"}}) + obj("Terminal", "_T2", {{"Terminal.TopologicalNode", "#_TN2"}}) +
                         obj("TopologicalNode", "_TN1", {{"TopologicalNode.BaseVoltage", "#_BV1"}}) +
                         obj("TopologicalNode", "_TN2", {{"TopologicalNode.BaseVoltage", "#_BV2"}});
  // _BP sits on _N, which terminal _T1 also names, while nothing connects to _M. So _UNUSED must
  // stay out of the phase 2 result. The base voltages are kept here, which means the line rule
  // draws on all three files.
  const std::string bd = header("urn:uuid:bd", {kBdIri}) + bp("_BP") + bp("_UNUSED", "", "#_M") +
                         obj("BaseVoltage", "_BV1", {{"BaseVoltage.nominalVoltage", "110"}}) +
                         obj("BaseVoltage", "_BV2", {{"BaseVoltage.nominalVoltage", "220"}});
  // Decodes each text on its own before merging, in the order given, as separate files would be.
  auto merged = [](std::initializer_list<std::string> files) {
    CimDataset out;
    for (const auto& f : files) out.merge(decode(f));
    return out;
  };
  vuduvuziradav::Config config;  // not solved, every profile enabled

  // Phase 1 on the Equipment file alone can judge neither the line nor a boundary point.
  EXPECT_TRUE(of_rule(sparql::validate_profile_local(decode(eq), "EQ", config), "eqn301:ACLineSegment-baseVoltage").empty());
  // The boundary file has two points and no tie flow, so running the rule here would report both.
  // The empty result shows that phase 1 holds the rule back, not that the data pass.
  EXPECT_TRUE(of_rule(sparql::validate_profile_local(decode(bd), "EQBD", config), kRule).empty());

  const Violations all = sparql::validate_crossprofile(merged({eq, tp, bd}), config);
  EXPECT_EQ(found(all, "eqn301:ACLineSegment-baseVoltage"),
            Expected{"_L | The ACLineSegment has different BaseVoltage.nominalVoltage at the two ends. Voltage at end 1 is: "
                     "110. Voltage at end 2 is: 220."});
  // The finding is placed on the node and not on the boundary point. _M is missing from it, so
  // this rule too passes over the point that no terminal reaches.
  EXPECT_EQ(found(all, "eqn600:BoundaryPoint-bppl1Bppl2"),
            Expected{"_N | Boundary Point ConnectivityNode does not have an EquivalentInjection connected."});
  EXPECT_EQ(found(all, kRule), Expected{"_BP | " + kRequired});
  // They come first in phase 2, before the header-dependency rules.
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().rule_id, "eqn301:ACLineSegment-baseVoltage");

  // Without the Topology file the line rules do not run; without Equipment
  // data the boundary points are not judged; a solved run skips the not-solved rules.
  const Violations no_tp = sparql::validate_crossprofile(merged({eq, bd}), config);
  EXPECT_TRUE(of_rule(no_tp, "eqn301:ACLineSegment-baseVoltage").empty());
  // The tie-flow rule needs only the Equipment and boundary data, so leaving out Topology must not
  // switch it off along with the line rule.
  EXPECT_FALSE(of_rule(no_tp, kRule).empty());
  EXPECT_TRUE(of_rule(sparql::validate_crossprofile(merged({bd}), config), kRule).empty());
  vuduvuziradav::Config solved = config;
  // Solved and not-solved are two separate fields, so both are set to turn the run around.
  solved.solved_mas = true;
  solved.not_solved_mas = false;
  const Violations s = sparql::validate_crossprofile(merged({eq, tp, bd}), solved);
  EXPECT_TRUE(of_rule(s, "eqn301:ACLineSegment-baseVoltage").empty());
  // The tie-flow rule does not belong to the not-solved group and gives the same finding in both
  // kinds of run.
  EXPECT_EQ(found(s, kRule), Expected{"_BP | " + kRequired});
  vuduvuziradav::Config only_tp = config;
  // The merged data still hold all three profiles, but the configuration enables only TP. Having
  // the data is not enough: a rule's profiles must be enabled as well.
  only_tp.profiles = {"TP"};
  EXPECT_TRUE(sparql::validate_merged_profile_rules(merged({eq, tp, bd}), only_tp).empty());
}

TEST(MergedProfileRules, SteadyStateGroupNeedsItsFile) {
  const std::string eq = header("urn:uuid:eq", {kEqIri}) +
                         obj("RegulatingControl", "_C", {{"RegulatingControl.mode", "#RegulatingControlModeKind.voltage"}, {"RegulatingControl.Terminal", "#_T"}}) +
                         obj("Terminal", "_T", {{"Terminal.ConnectivityNode", "#_N"}}) +
                         obj("ConnectivityNode", "_N", {{"ConnectivityNode.ConnectivityNodeContainer", "#_VL"}}) +
                         obj("VoltageLevel", "_VL", {{"VoltageLevel.BaseVoltage", "#_BV"}}) +
                         obj("BaseVoltage", "_BV", {{"BaseVoltage.nominalVoltage", "110"}}) +
                         obj("RatioTapChanger", "_R", {{"TapChanger.TapChangerControl", "#_C"}, {"RatioTapChanger.stepVoltageIncrement", "1"},
                                                       {"TapChanger.lowStep", "-5"}, {"TapChanger.highStep", "5"}, {"TapChanger.neutralStep", "0"}});
  // Adds properties to _C and _R under the same ids. The target in per unit is 150 / 110 =
  // 1.3636…, with the 110 reached from the control over terminal, node and voltage level. The tap
  // range is 1 + (-5 - 0) * 1 / 100 = 0.95 up to 1 + (5 - 0) * 1 / 100 = 1.05, so the target lies
  // outside.
  const std::string ssh = header("urn:uuid:ssh", {kSshIri}) +
                          obj("RegulatingControl", "_C", {{"RegulatingControl.enabled", "true"}, {"RegulatingControl.targetValue", "150"}}) +
                          obj("RatioTapChanger", "_R", {{"TapChanger.controlEnabled", "true"}});
  CimDataset m = decode(eq);
  // Must run before the merge below, while m holds Equipment data alone. The target value and the
  // enabled flags are still absent, and the result has to be empty for every merged rule.
  EXPECT_TRUE(sparql::validate_merged_profile_rules(m, vuduvuziradav::Config{}).empty());
  m.merge(decode(ssh));
  EXPECT_EQ(found(sparql::validate_merged_profile_rules(m, vuduvuziradav::Config{}), "eqn452:RegulatingControl.targetValue-tapChanger"),
            Expected{"_C | Target value PU (1.3636363636363635) is outside TapChanger capability limits [0.95, 1.05]."});
}

// The real MicroGrid exchange, one file per profile: judged file by file the
// rules see nothing (the line rules) or flag every served boundary point (the
// tie-flow rule); on the merged model they judge what the files hold together.
TEST(MergedProfileRules, MicroGridFilesOneByOneAndMerged) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(VELMARIN_SHARED_DIR) / "cgmes-models/MicroGrid";
  // The models are not part of the test itself, so a missing folder skips the test instead of
  // failing it.
  if (!fs::is_directory(folder)) GTEST_SKIP() << "real CGMES models not found at " << folder;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  // A directory iterator gives files in no fixed order. Sorting makes the merge order, and so the
  // result, the same on every run.
  std::sort(files.begin(), files.end());
  // Keeps one dataset per file, which the per-file counts need; a dataset merged at once would
  // hide what each file shows alone.
  auto separate = CimDataset::decode_files_parallel_separate(files);
  ASSERT_TRUE(separate.ok());
  std::size_t per_file_line = 0, per_file_boundary = 0;
  CimDataset merged;
  // The loop takes each dataset by non-const reference because the last step moves it into merged.
  // Detection and both validations read d and so have to come before that move.
  for (auto& d : separate.value()) {
    const auto profiles = vuduvuziradav::detect::detect_config(d).profiles;
    // The profile is taken from the file's content rather than its name. Each rule is then tried
    // only on files that declare its profile, so the counts are not mixed with findings from
    // unrelated files.
    auto declares = [&](const char* p) { return std::find(profiles.begin(), profiles.end(), p) != profiles.end(); };
    if (declares("EQ")) per_file_line += of_rule(sparql::equipment_not_solved_mas::validate(d), "eqn301:ACLineSegment-baseVoltage").size();
    if (declares("EQBD")) per_file_boundary += of_rule(sparql::equipment_boundary::validate(d), kRule).size();
    merged.merge(std::move(d));
  }
  EXPECT_EQ(per_file_line, 0u);
  EXPECT_GE(per_file_boundary, 5u);  // every served boundary point of the set

  vuduvuziradav::Config config;
  const Violations m = sparql::validate_merged_profile_rules(merged, config);
  EXPECT_GT(of_rule(m, "eqn301:ACLineSegment-baseVoltage").size(), 0u);  // the 380/400 kV tie lines
  // The points flagged file by file have their tie flows in another file. Once merged, none of
  // them may be left over.
  EXPECT_TRUE(of_rule(m, kRule).empty());
}

TEST(MergedProfileRules, SecondWindingMovesWithShortCircuitData) {
  const char* rule = "equ:PowerTransformerEnd-secondWindingValues";
  const char* sc_iri = "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0";
  const std::string eq = header("urn:uuid:eq", {kEqIri}) +
                         obj("PowerTransformerEnd", "_E1", {{"PowerTransformerEnd.PowerTransformer", "#_PT"}, {"TransformerEnd.endNumber", "1"}}) +
                         obj("PowerTransformerEnd", "_E2", {{"PowerTransformerEnd.PowerTransformer", "#_PT"}, {"TransformerEnd.endNumber", "2"}});
  // Only r0 of the second end comes from the Short-circuit file. The Equipment data give the ends
  // no electrical values, so the finding can appear only after merging, where absent R, X and X0
  // are shown as 0.
  const std::string sc = header("urn:uuid:sc", {sc_iri}) + obj("PowerTransformerEnd", "_E2", {{"PowerTransformerEnd.r0", "0.3"}});
  CimDataset merged = decode(eq);
  merged.merge(decode(sc));

  vuduvuziradav::Config with_sc;
  with_sc.profiles = {"EQ", "SC"};
  // With SC enabled the rule is left to the merged run, which reports it on the transformer _PT
  // that both ends name, not on the end holding the value.
  EXPECT_TRUE(of_rule(sparql::validate_profile_local(decode(eq), "EQ", with_sc), rule).empty());
  EXPECT_EQ(found(sparql::validate_merged_profile_rules(merged, with_sc), rule),
            Expected{"_PT | Non-zero values for the PowerTransformerEnd with TransformerEnd.endNumber=2 (R=0, R0=0.3, X=0, X0=0) "
                     "for a two Terminal PowerTransformer."});

  // Without Short-circuit data in the run the step stays in phase 1.
  vuduvuziradav::Config eq_only;
  eq_only.profiles = {"EQ"};
  // The merged data still contain r0 = 0.3, yet nothing is reported, because the enabled profiles
  // and not the data decide where this step runs.
  EXPECT_TRUE(of_rule(sparql::validate_merged_profile_rules(merged, eq_only), rule).empty());
  EXPECT_TRUE(of_rule(sparql::validate_profile_local(decode(eq), "EQ", eq_only), rule).empty());  // nothing wrong in EQ alone
}
