// The generated cross-profile value-type sets, run by the driver's phase-2
// loop on the merged model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/generated/p61970_456_statevariables_ap_con_complex_explicit_crossprofile.hpp"
#include "vuduvuziradav/generated/p61970_456_statevariables_ap_con_complex_implicit_crossprofile.hpp"
#include "vuduvuziradav/generated/p61970_600_2_operation_ap_con_complex_implicit_crossprofile.hpp"

using namespace profile_rules_test;
using vuduvuziradav::Config;

namespace {

// "rule_id object_id class_" of the findings of the generated cross sets.
std::vector<std::string> cross(const Violations& all) {
  // The findings keep the order in which the run reported them, because the order tests below
  // compare whole lists.
  std::vector<std::string> out;
  // The test looks for the marker anywhere in the id, since each set puts its own prefix before
  // it, as in dl453cpi: and sv456cpe:. Findings of other rules that the same run reports are
  // dropped, so they cannot disturb the expected lists.
  for (const auto& v : all)
    if (v.rule_id.find("cpi:") != std::string::npos || v.rule_id.find("cpe:") != std::string::npos)
      out.push_back(v.rule_id + " " + v.object_id + " " + v.class_);
  return out;
}

// Nothing is filtered and repeats are kept, so this suits a call to one generated set, where the
// number of findings per rule is part of the result.
std::vector<std::string> where_rules(const Violations& all) {
  std::vector<std::string> out;
  for (const auto& v : all) out.push_back(v.rule_id);
  return out;
}

// Targets of every kind the tables below point at.
const std::string kTargets =
    obj("ACLineSegment", "line") + obj("Terminal", "t") + obj("SvVoltage", "svv") + obj("Equipment", "eq") +
    obj("Conductor", "cond") + obj("ProtectedSwitch", "ps") + obj("TapChanger", "tc") + obj("RatioTapChanger", "rtc") +
    obj("ConnectivityNode", "cn") + obj("TopologicalNode", "tn") + obj("Substation", "sub") + obj("DCTerminal", "dct") +
    obj("ShuntCompensator", "shc") + obj("LoadStatic", "ls") + obj("LoadAggregate", "la") + obj("VoltageLevel", "vl");

// One case of the table. The referrer is the XML of a single object, which must have the id x,
// because the loop checks that each finding is reported on x. When a case breaks two rules,
// rule_id holds both ids in run order with one blank between them.
struct Row {
  const char* label;
  std::string referrer;
  const char* rule_id;  // the finding expected, or "" for none
};

// Each case adds one referring object to the same targets and runs the whole phase-2 loop on it,
// so a case also proves that no other cross set reports anything for that reference.
TEST(CrossProfileSets, AllowedClassesAndTheirSubclasses) {
  // The implicit and explicit State-variables sets accept different classes, so several cases
  // expect a finding from only one of them. An SvStatus at a cim:Equipment object is reported by
  // the implicit set alone, while one at a cim:Conductor is reported by the explicit set alone. A
  // connectivity node as the target of SvVoltage breaks both. A reference whose target is not in
  // the model gives no finding, so a dangling link is not mistaken for a wrong class.
  const std::vector<Row> rows = {
      {"diagram object of a line", obj("DiagramObject", "x", {{"DiagramObject.IdentifiedObject", "#line"}}), ""},
      {"diagram object of a state variable", obj("DiagramObject", "x", {{"DiagramObject.IdentifiedObject", "#svv"}}),
       "dl453cpi:DiagramObject.IdentifiedObject-valueType"},
      {"text diagram objects are not visited",
       obj("TextDiagramObject", "x", {{"DiagramObject.IdentifiedObject", "#svv"}}), ""},
      {"location of a substation", obj("Location", "x", {{"Location.PowerSystemResources", "#sub"}}), ""},
      {"location of a terminal", obj("Location", "x", {{"Location.PowerSystemResources", "#t"}}),
       "gl13cpi:Location.PowerSystemResources-valueType"},
      {"load model of the parent class", obj("ConformLoad", "x", {{"EnergyConsumer.LoadDynamics", "#la"}}), ""},
      {"load model of another branch", obj("ConformLoad", "x", {{"EnergyConsumer.LoadDynamics", "#ls"}}),
       "dy457cpi:EnergyConsumer.LoadDynamics-valueType"},
      {"reference to nothing", obj("SvVoltage", "x", {{"SvVoltage.TopologicalNode", "#elsewhere"}}), ""},
      {"voltage at a connectivity node", obj("SvVoltage", "x", {{"SvVoltage.TopologicalNode", "#cn"}}),
       "sv456cpe:SvVoltage.TopologicalNode-valueType sv456cpi:SvVoltage.TopologicalNode-valueType"},
      {"status of an Equipment stand-in", obj("SvStatus", "x", {{"SvStatus.ConductingEquipment", "#eq"}}),
       "sv456cpi:SvStatus.ConductingEquipment-valueType"},
      {"status of a conductor", obj("SvStatus", "x", {{"SvStatus.ConductingEquipment", "#cond"}}),
       "sv456cpe:SvStatus.ConductingEquipment-valueType"},
      {"switch state of a protected switch", obj("SvSwitch", "x", {{"SvSwitch.Switch", "#ps"}}),
       "sv456cpe:SvSwitch.Switch-valueType"},
      {"tap step of the parent class", obj("SvTapStep", "x", {{"SvTapStep.TapChanger", "#tc"}}),
       "sv456cpe:SvTapStep.TapChanger-valueType"},
      {"tap step of a ratio tap changer", obj("SvTapStep", "x", {{"SvTapStep.TapChanger", "#rtc"}}), ""},
      {"sections of the parent class",
       obj("SvShuntCompensatorSections", "x", {{"SvShuntCompensatorSections.ShuntCompensator", "#shc"}}),
       "sv456cpe:SvShuntCompensatorSections.ShuntCompensator-valueType"},
      {"node in a voltage level", obj("TopologicalNode", "x", {{"TopologicalNode.ConnectivityNodeContainer", "#vl"}}),
       ""},
      {"node in a node", obj("TopologicalNode", "x", {{"TopologicalNode.ConnectivityNodeContainer", "#cn"}}),
       "tp456cpi:TopologicalNode.ConnectivityNodeContainer-valueType"},
      // Operation files hold only subclasses of Control and Measurement.
      {"analog at a DC terminal", obj("Analog", "x", {{"Measurement.Terminal", "#dct"}}), ""},
      {"analog at a node", obj("Analog", "x", {{"Measurement.Terminal", "#cn"}}),
       "op452cpi:Measurement.ACDCTerminal-valueType"},
      {"set point of a terminal", obj("SetPoint", "x", {{"Control.PowerSystemResource", "#t"}}),
       "op452cpi:Control.PowerSystemResource-valueType"},
  };
  // One default configuration serves every case, so the cases differ only in their referring
  // object.
  Config config;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::string expected;
    // The header declares the Equipment profile, which the implicit State-variables set needs in
    // order to run. Without it the sv456cpi findings in the table would be missing.
    for (const auto& v : cross(vuduvuziradav::validate_crossprofile(
             decode(header("urn:m", {kEQ}) + kTargets + r.referrer), config))) {
      // The two characters after the first blank are the object id x and the blank before the
      // class. For "sv456cpe:SvSwitch.Switch-valueType x SvSwitch" that is "x ", which shows that
      // the finding names the referring object and not its target.
      EXPECT_EQ(v.substr(v.find(' ') + 1, 2), "x ");
      // Despite its name, this string gathers the ids that the run actually reported. It stays
      // empty when there are none, which matches the cases with an empty rule_id.
      expected += (expected.empty() ? "" : " ") + v.substr(0, v.find(' '));
    }
    // A mismatch does not stop the loop, so one run shows every failing case, each with its label
    // from the trace.
    EXPECT_EQ(expected, r.rule_id);
  }
}

// The generated functions are called directly here, past the driver's choice of sets, so the data
// needs no header that names a profile.
TEST(CrossProfileSets, TextsOfTheFindings) {
  // Each of the two objects breaks a rule of its own family: the analog points at a connectivity
  // node and the switch state at a terminal. The Operation set therefore finds one object, and
  // each of the two State-variables sets finds the other.
  const auto d = decode(kTargets + obj("Analog", "a", {{"Measurement.Terminal", "#cn"}}) +
                        obj("SvSwitch", "s", {{"SvSwitch.Switch", "#t"}}));
  const auto op = vuduvuziradav::validate_p61970_600_2_operation_ap_con_complex_implicit_crossprofile_shacl(d);
  // The size must be asserted before op[0] is read, since indexing an empty vector is undefined.
  // The same holds for the other two sets.
  ASSERT_EQ(op.size(), 1u);
  EXPECT_EQ(op[0].class_, "Analog");
  // The property is the member as it is written in the data, Measurement.Terminal, while the name
  // and the message speak of ACDCTerminal. Both spellings have to be kept apart.
  EXPECT_EQ(op[0].property, "Measurement.Terminal");
  EXPECT_EQ(op[0].name, "Measurement.ACDCTerminal-valueType");
  EXPECT_EQ(op[0].message,
            "One of the following does not conform: 1) The value type shall be IRI; 2) The value type is not an "
            "instance of the class ACDCTerminal or its subclass.");
  const auto sv = vuduvuziradav::validate_p61970_456_statevariables_ap_con_complex_implicit_crossprofile_shacl(d);
  ASSERT_EQ(sv.size(), 1u);
  EXPECT_EQ(sv[0].description, "");
  EXPECT_EQ(sv[0].message,
            "One of the following does not conform: 1) The value type shall be IRI; 2) The value type is not an "
            "instance of the class Switch or its subclass.");
  const auto e = vuduvuziradav::validate_p61970_456_statevariables_ap_con_complex_explicit_crossprofile_shacl(d);
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].description, "This constraint validates the value type of the association at the used direction.");
}

// A list element of '#' alone names nothing; '#'s before an identifier are
// dropped; each offending element gives its own finding.
TEST(CrossProfileSets, ListElements) {
  // The dataset is not const because the island is added to it after decoding.
  CimDataset d = decode(kTargets);
  // Of the four list elements, "##" leaves no identifier and "##tn" leads to a topological node,
  // which is allowed, so neither is reported. "#cn" and "cn" name the same connectivity node and
  // give one finding each. With "###line", which leads to a line, that makes three findings.
  put_raw(d, "TopologicalIsland", "island",
          {{"TopologicalIsland.TopologicalNodes", ref("##")},
           {"TopologicalIsland.TopologicalNodes", ref("##tn")},
           {"TopologicalIsland.TopologicalNodes", ref("#cn")},
           {"TopologicalIsland.TopologicalNodes", ref("cn")},
           {"TopologicalIsland.AngleRefTopologicalNode", ref("###line")}});
  // The finding for AngleRefTopologicalNode comes first although that member was put in last, so
  // the order is that of the checks and not that of the members.
  EXPECT_EQ(where_rules(vuduvuziradav::validate_p61970_456_statevariables_ap_con_complex_implicit_crossprofile_shacl(d)),
            (std::vector<std::string>{"sv456cpi:TopologicalIsland.AngleRefTopologicalNode-valueType",
                                      "sv456cpi:TopologicalIsland.TopologicalNodes-valueType",
                                      "sv456cpi:TopologicalIsland.TopologicalNodes-valueType"}));
}

// The phase-2 loop runs the sets in profile order DL, DY, GL, OP, SV explicit
// and implicit, TP; the implicit State-variables set only when Equipment
// files are in the run, since steady-state files name equipment by a
// cim:Equipment stand-in.
TEST(CrossProfileSets, PhaseTwoOrderAndTheEquipmentGate) {
  // The offending objects are written in the reverse of the expected profile order, topology first
  // and diagram layout last. A result in profile order can then come only from the loop and not
  // from the order of the data.
  const std::string bad = obj("TopologicalNode", "n", {{"TopologicalNode.BaseVoltage", "#t"}}) +
                          obj("SvStatus", "s", {{"SvStatus.ConductingEquipment", "#t"}}) +
                          obj("Discrete", "m", {{"Measurement.PowerSystemResource", "#t"}}) +
                          obj("Location", "l", {{"Location.PowerSystemResources", "#t"}}) +
                          obj("SynchronousMachineSimplified", "y", {{"SynchronousMachineDynamics.SynchronousMachine", "#t"}}) +
                          obj("DiagramObject", "o", {{"DiagramObject.IdentifiedObject", "#svv"}});
  Config config;
  // Six objects give seven findings, because the status s points at a terminal and so breaks both
  // the explicit and the implicit State-variables rule.
  EXPECT_EQ(cross(vuduvuziradav::validate_crossprofile(decode(header("urn:m", {kEQ}) + kTargets + bad), config)),
            (std::vector<std::string>{
                "dl453cpi:DiagramObject.IdentifiedObject-valueType o DiagramObject",
                "dy457cpi:SynchronousMachineDynamics.SynchronousMachine-valueType y SynchronousMachineSimplified",
                "gl13cpi:Location.PowerSystemResources-valueType l Location",
                "op452cpi:Measurement.PowerSystemResource-valueType m Discrete",
                "sv456cpe:SvStatus.ConductingEquipment-valueType s SvStatus",
                "sv456cpi:SvStatus.ConductingEquipment-valueType s SvStatus",
                "tp456cpi:TopologicalNode.BaseVoltage-valueType n TopologicalNode",
            }));
  // Steady-state, state-variables and topology files alone: the statuses name
  // the stand-ins, which the implicit set does not judge without Equipment.
  const File ssh{{kSSH}, "<cim:Equipment rdf:about=\"#line\"><cim:Equipment.inService>true</cim:Equipment.inService>"
                         "</cim:Equipment>"};
  // This status is correct in a full model, where the id line belongs to an ACLineSegment. With
  // the steady-state file alone, the same id is known only as a cim:Equipment.
  const File sv{{kSV}, obj("SvStatus", "s", {{"SvStatus.ConductingEquipment", "#line"}})};
  // The explicit set still runs here and accepts cim:Equipment, as the table above shows. The
  // implicit set would report it, so the empty result depends on the gate staying shut.
  EXPECT_EQ(cross(run_files({ssh, sv}, true)), std::vector<std::string>{});
  // The Equipment file gives line its concrete class and also adds a terminal, which serves as the
  // wrong target further down.
  const File eq{{kEQ}, obj("ACLineSegment", "line") + obj("Terminal", "t")};
  EXPECT_EQ(cross(run_files({eq, ssh, sv}, true)), std::vector<std::string>{});
  // This status has a target that is wrong for both sets, which proves that the empty results
  // before it do not come from sets that never ran.
  const File bad_sv{{kSV}, obj("SvStatus", "s", {{"SvStatus.ConductingEquipment", "#t"}})};
  EXPECT_EQ(cross(run_files({eq, ssh, bad_sv}, true)),
            (std::vector<std::string>{"sv456cpe:SvStatus.ConductingEquipment-valueType s SvStatus",
                                      "sv456cpi:SvStatus.ConductingEquipment-valueType s SvStatus"}));
  // A profile left out of the run leaves its set out.
  EXPECT_EQ(cross(run_files({eq, ssh, bad_sv}, true, std::vector<std::string>{"EQ", "SSH"})), std::vector<std::string>{});
}

// On the merged model the class lists follow the files; findings do not.
TEST(CrossProfileSets, FindingsDoNotDependOnTheOrderOfTheFiles) {
  // The targets are in a file of their own, so moving the files also changes whether a target is
  // read before or after the objects that refer to it.
  const File eq{{kEQ}, obj("ConnectivityNode", "cn") + obj("Terminal", "t")};
  // The first State-variables file holds the ids that sort last, v2 and f9. If findings followed
  // the files, they would come before v1 and f1.
  const File a{{kSV}, obj("SvVoltage", "v2", {{"SvVoltage.TopologicalNode", "#cn"}}) +
                          obj("SvPowerFlow", "f9", {{"SvPowerFlow.Terminal", "#cn"}})};
  const File b{{kSV}, obj("SvVoltage", "v1", {{"SvVoltage.TopologicalNode", "#t"}}) +
                          obj("SvPowerFlow", "f1", {{"SvPowerFlow.Terminal", "#cn"}})};
  // The four objects each point at a class that both State-variables sets reject, which makes
  // eight findings.
  const auto forward = cross(run_files({eq, a, b}, true));
  // In the second run one of the referring files comes before the Equipment file, and the two
  // State-variables files change places.
  EXPECT_EQ(forward, cross(run_files({b, eq, a}, true)));
  // Comparing the two runs alone would accept any stable order, so the list is also fixed here:
  // explicit before implicit, then by rule, then by object id, with f1 before f9.
  EXPECT_EQ(forward, (std::vector<std::string>{
                         "sv456cpe:SvPowerFlow.Terminal-valueType f1 SvPowerFlow",
                         "sv456cpe:SvPowerFlow.Terminal-valueType f9 SvPowerFlow",
                         "sv456cpe:SvVoltage.TopologicalNode-valueType v1 SvVoltage",
                         "sv456cpe:SvVoltage.TopologicalNode-valueType v2 SvVoltage",
                         "sv456cpi:SvPowerFlow.Terminal-valueType f1 SvPowerFlow",
                         "sv456cpi:SvPowerFlow.Terminal-valueType f9 SvPowerFlow",
                         "sv456cpi:SvVoltage.TopologicalNode-valueType v1 SvVoltage",
                         "sv456cpi:SvVoltage.TopologicalNode-valueType v2 SvVoltage",
                     }));
}

}  // namespace
