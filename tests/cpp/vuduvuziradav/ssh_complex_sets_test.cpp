// The generated Steady-state-hypothesis complex sets: value ranges and the
// energy-source warning on one SSH file, and the not-solved sets, which compare
// steady-state values with Equipment data on the merged model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "profile_rules_test_support.hpp"
#include "vuduvuziradav/generated/p61970_301_steadystatehypothesis_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_456_steadystatehypothesis_ap_con_complex.hpp"
#include "vuduvuziradav/generated/p61970_456_steadystatehypothesis_ap_con_complex_notsolvedmas.hpp"

using namespace profile_rules_test;
using vuduvuziradav::Config;

namespace {

// "object_id class_ property" of every finding, in order.
std::vector<std::string> where(const Violations& all) {
  std::vector<std::string> out;
  for (const auto& v : all) out.push_back(v.object_id + " " + v.class_ + " " + v.property);
  return out;
}

// An object described in a steady-state file, which refers to its Equipment
// description (rdf:about), possibly under a parent class.
std::string about(std::string_view cls, std::string_view id, std::initializer_list<P> props = {}) {
  // obj writes the object's own identifier first, so the first match is the right one. The 8
  // replaced characters are rdf:ID=" with its opening quote, and the closing quote stays in place.
  // If obj stopped writing that text, find would return npos and replace would throw
  // std::out_of_range.
  std::string out = obj(cls, id, props);
  out.replace(out.find("rdf:ID=\""), 8, "rdf:about=\"#");
  return out;
}

TEST(SshComplex301, ValueRangeBoundsAndNumberTexts) {
  // Counts the findings of the whole set, not of one rule. Each body below therefore holds a
  // single object with a single attribute, so that the count stands for that attribute's range
  // rule.
  const auto run = [](const std::string& body) {
    return vuduvuziradav::validate_p61970_301_steadystatehypothesis_ap_con_complex_shacl(decode(body)).size();
  };
  struct Row {
    const char* text;
    std::size_t positive;  // targetIdc must be > 0
    std::size_t not_negative;  // CurrentLimit.value must be >= 0
  };
  // Zero separates the two bounds: "0" and "-0" break "greater than 0" but keep "0 or more".
  // "-1e-300" breaks both, so a tiny negative value must not be rounded to zero. The infinities
  // are compared as numbers, while NaN in any letter case, a decimal comma and a blank text give
  // no finding.
  for (const Row& r : std::vector<Row>{{"0", 1, 0},
                                       {"-0", 1, 0},
                                       {"0.001", 0, 0},
                                       {"-0.5", 1, 1},
                                       {"-1e-300", 1, 1},
                                       {"nAn", 0, 0},
                                       {"-INF", 1, 1},
                                       {"INF", 0, 0},
                                       {"1,5", 0, 0},
                                       {"  ", 0, 0}}) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(run(obj("CsConverter", "c", {{"CsConverter.targetIdc", r.text}})), r.positive);
    EXPECT_EQ(run(obj("CurrentLimit", "l", {{"CurrentLimit.value", r.text}})), r.not_negative);
  }
}

TEST(SshComplex301, InheritedAttributesAreTestedPerConcreteClassInRunOrder) {
  // Each attribute sits on a concrete class, often one that inherits it, and the objects are
  // deliberately not written in the order in which they are reported. VsConverter.qShare is 0 like
  // its neighbours but is absent from the expected list, so zero is accepted there.
  const auto all = vuduvuziradav::validate_p61970_301_steadystatehypothesis_ap_con_complex_shacl(decode(
      obj("VsConverter", "vs",
          {{"VsConverter.droop", "0"}, {"VsConverter.targetPWMfactor", "0"}, {"VsConverter.targetPowerFactorPcc", "0"},
           {"VsConverter.targetUpcc", "0"}, {"ACDCConverter.targetUdc", "0"}, {"VsConverter.qShare", "0"},
           {"VsConverter.targetPhasePcc", "0"}, {"VsConverter.droopCompensation", "0"}}) +
      obj("TapChangerControl", "tcc", {{"RegulatingControl.targetDeadband", "-1"}}) +
      obj("WindGeneratingUnit", "wg", {{"GeneratingUnit.normalPF", "-0.1"}}) +
      obj("BatteryUnit", "bu", {{"BatteryUnit.storedE", "-5"}})));
  // Findings come grouped by class, BatteryUnit first and WindGeneratingUnit last, although the
  // input starts with the converter. The class column names the concrete class, while the property
  // keeps the class that declares it, as in "WindGeneratingUnit GeneratingUnit.normalPF".
  EXPECT_EQ(where(all), (std::vector<std::string>{
                            "bu BatteryUnit BatteryUnit.storedE",
                            "tcc TapChangerControl RegulatingControl.targetDeadband",
                            "vs VsConverter VsConverter.droop",
                            "vs VsConverter VsConverter.targetPWMfactor",
                            "vs VsConverter VsConverter.targetPowerFactorPcc",
                            "vs VsConverter VsConverter.targetUpcc",
                            "vs VsConverter ACDCConverter.targetUdc",
                            "vs VsConverter VsConverter.targetPhasePcc",
                            "vs VsConverter VsConverter.droopCompensation",
                            "wg WindGeneratingUnit GeneratingUnit.normalPF",
                        }));
  // The indexes rest on the order asserted above: 0 is the battery unit and 2 is the converter's
  // first finding, its droop.
  EXPECT_EQ(all[0].description, "The attribute shall be a positive value or zero and lower than BatteryUnit.ratedE.");
  EXPECT_EQ(all[2].message, "The value is negative or zero.");
  EXPECT_EQ(all[2].name, "C:301:SSH:VsConverter.droop:valueRange");
  // The two shunt-compensator descriptions end in a blank.
  const auto shunt = vuduvuziradav::validate_p61970_301_steadystatehypothesis_ap_con_complex_shacl(
      decode(obj("LinearShuntCompensator", "sc", {{"ShuntCompensator.sections", "-1"}})));
  // ASSERT rather than EXPECT, because the next check reads shunt[0], which must not happen on an
  // empty list.
  ASSERT_EQ(shunt.size(), 1u);
  EXPECT_EQ(shunt[0].description, "The attribute shall be a positive value or zero. ");
}

TEST(SshComplex456, LoadsAndTheEnergySourceWarning) {
  const std::string warning =
      "EnergySource modelled as voltage source (attributes voltageAngle and voltageMagnitude are used). Please assess "
      "depending on the use case.";
  // Either voltage attribute is enough to raise the warning, and both together still raise one.
  // What matters is that a number was given, not which: 0 and NaN count, while "abc" is treated as
  // if the attribute were absent. Active and reactive power alone raise nothing.
  check_cases(
      [](const CimDataset& d) { return vuduvuziradav::validate_p61970_456_steadystatehypothesis_ap_con_complex_shacl(d); },
      "ssh456:EnergySource-EnergySourcePQ",
      {
          {"magnitude alone", obj("EnergySource", "es", {{"EnergySource.voltageMagnitude", "1.0"}}), {"es | " + warning}},
          {"both, one warning",
           obj("EnergySource", "es", {{"EnergySource.voltageMagnitude", "1"}, {"EnergySource.voltageAngle", "3"}}),
           {"es | " + warning}},
          {"angle 0", obj("EnergySource", "es", {{"EnergySource.voltageAngle", "0"}}), {"es | " + warning}},
          {"angle NaN", obj("EnergySource", "es", {{"EnergySource.voltageAngle", "NaN"}}), {"es | " + warning}},
          {"angle not a number", obj("EnergySource", "es", {{"EnergySource.voltageAngle", "abc"}}), {}},
          {"PQ only", obj("EnergySource", "es", {{"EnergySource.activePower", "5"}, {"EnergySource.reactivePower", "1"}}),
           {}},
      });
  // The conform load's p of "-0" is not below zero and passes, whereas its q of "-1e-300" is and
  // does not. The non-conform load breaks both rules, which shows that q is reported before p
  // although p is written first.
  const auto all = vuduvuziradav::validate_p61970_456_steadystatehypothesis_ap_con_complex_shacl(
      decode(obj("EnergySource", "es", {{"EnergySource.voltageAngle", "1"}}) +
             obj("NonConformLoad", "ncl", {{"EnergyConsumer.p", "-0.5"}, {"EnergyConsumer.q", "-1"}}) +
             obj("ConformLoad", "cl", {{"EnergyConsumer.p", "-0"}, {"EnergyConsumer.q", "-1e-300"}})));
  // The warning concerns the object rather than one attribute, so its property column carries the
  // rule's name.
  EXPECT_EQ(where(all), (std::vector<std::string>{"cl ConformLoad EnergyConsumer.q",
                                                  "es EnergySource C:456:SSH:EnergySource:EnergySourcePQ",
                                                  "ncl NonConformLoad EnergyConsumer.q",
                                                  "ncl NonConformLoad EnergyConsumer.p"}));
  EXPECT_EQ(all[1].severity, "sh:Warning");
  EXPECT_EQ(all[1].name, "C:456:SSH:EnergySource:EnergySourcePQ");
  EXPECT_EQ(all[2].name, "C:456:SSH:EnergyConsumer.q:ValueRange");
  EXPECT_EQ(all[3].description,
            "Negative active power loads shall not be exchanged. In cases where this is needed EquivalentInjection is "
            "used instead.");
}

// The warning's rule id is also a hand-written rule's: a file run for SSH
// gives one warning per energy source, also where only a zero is set.
TEST(SshComplex456, OneEnergySourceWarningPerSourceInTheProfileRun) {
  Config config;
  for (const char* angle : {"0", "2"}) {
    SCOPED_TRACE(angle);
    const auto all = vuduvuziradav::validate_profile_local(
        decode(obj("EnergySource", "es", {{"EnergySource.voltageAngle", angle}, {"EnergySource.voltageMagnitude", "1"}})),
        "SSH", config);
    // Both rules report under this id, so a count of 2 would mean that the generated and the
    // hand-written one had both run.
    EXPECT_EQ(count(all, "ssh456:EnergySource-EnergySourcePQ"), 1u);
  }
}

// A file run for SSH: the 301 set, then the 456 set, then the simple set.
TEST(SshComplex, SetOrderInTheProfileRun) {
  // The load breaks a 456 rule and comes first both in the input and by class name, while the
  // current limit breaks a 301 rule. Seeing the 301 finding first can therefore only come from the
  // order of the sets.
  const auto all = vuduvuziradav::validate_profile_local(
      decode(obj("ConformLoad", "cl", {{"EnergyConsumer.p", "-1"}}) + obj("CurrentLimit", "z", {{"CurrentLimit.value", "-1"}})),
      "SSH", Config{});
  std::vector<std::string> prefixes;
  // Cuts each rule id after its first colon and drops adjacent repeats, which leaves one entry per
  // stretch of findings from the same set. An id without a colon would give an empty prefix, since
  // npos + 1 wraps to 0.
  for (const auto& r : rule_runs(all)) {
    const std::string p = r.substr(0, r.find(':') + 1);
    if (prefixes.empty() || prefixes.back() != p) prefixes.push_back(p);
  }
  // Only a lower bound, so further sets may add prefixes after the first two without breaking the
  // test.
  ASSERT_GE(prefixes.size(), 2u);
  EXPECT_EQ(prefixes[0], "sshu:");
  EXPECT_EQ(prefixes[1], "ssh456:");
}

TEST(SshComplex456NotSolved, RequiredFlagOnExactClassesOnly) {
  // Switch and Equipment lack the flag and are reported, but ConductingEquipment and
  // RotatingMachine lack it too and are not, so neither parents nor subclasses are drawn in.
  // Padding and upper case in " TRUE " are accepted. The last segment gives the flag as a
  // reference instead of a text, which counts as not given.
  const auto all = vuduvuziradav::validate_p61970_456_steadystatehypothesis_ap_con_complex_notsolvedmas_shacl(decode(
      obj("Switch", "sw") + obj("Equipment", "eq") + obj("ACLineSegment", "line", {{"Equipment.inService", " TRUE "}}) +
      obj("ConductingEquipment", "ce") + obj("RotatingMachine", "rm") + obj("Breaker", "br", {{"Equipment.inService", "0"}}) +
      "<cim:ACLineSegment rdf:ID=\"ref\"><cim:Equipment.inService rdf:resource=\"#true\"/></cim:ACLineSegment>"));
  // The order here is not alphabetical: ACLineSegment comes after Equipment and Switch, so sorting
  // the expectation by class name would break it.
  EXPECT_EQ(where(all), (std::vector<std::string>{"eq Equipment Equipment.inService", "sw Switch Equipment.inService",
                                                  "ref ACLineSegment Equipment.inService"}));
  EXPECT_EQ(all[0].rule_id, "sshn456:Equipment.inService-eqshhCardinality");
  EXPECT_EQ(all[0].name, "Equipment.inService-eqshhCardinality");
}

// The not-solved sets read Equipment bounds and the Equipment list, so they
// run on the merged model, only when the run declares both SSH and EQ.
TEST(SshComplexNotSolved, RunOnTheMergedModelWhenSshAndEqAreDeclared) {
  // Holds the bounds and the list of equipment, but no steady-state value. "line2" is the one
  // object that the steady-state file below leaves out.
  const File eq{{kEQ},
                obj("BatteryUnit", "bu", {{"BatteryUnit.ratedE", "10"}}) +
                    obj("RatioTapChanger", "rtc", {{"TapChanger.highStep", "5"}}) +
                    obj("CsConverter", "cs", {{"CsConverter.maxGamma", "20"}, {"CsConverter.maxAlpha", "30"}}) +
                    obj("ACLineSegment", "line") + obj("ACLineSegment", "line2") + obj("Breaker", "br")};
  // Stored energy 12 exceeds the rated 10, step 5.5 exceeds the high step 5, and alpha 31 exceeds
  // 30, while gamma 20 equals its maximum and passes. "line" is described under its parent class
  // Equipment and still counts as described. The breaker's "false" also satisfies the rule, which
  // asks for a value and not for true.
  const File ssh{{kSSH},
                 about("BatteryUnit", "bu", {{"BatteryUnit.storedE", "12"}, {"Equipment.inService", "true"}}) +
                     about("RatioTapChanger", "rtc", {{"TapChanger.step", "5.5"}}) +
                     about("CsConverter", "cs",
                           {{"CsConverter.targetGamma", "20"}, {"CsConverter.targetAlpha", "31"}, {"Equipment.inService", "1"}}) +
                     about("Equipment", "line", {{"Equipment.inService", "true"}}) +
                     about("Breaker", "br", {{"Equipment.inService", "false"}})};
  // A full run also reports findings of other sets, so only rule ids that start with "sshn" are
  // kept. Searching backwards from position 0 can match at the start only.
  const auto pair_findings = [](const Violations& all) {
    std::vector<std::string> out;
    for (const auto& v : all)
      if (v.rule_id.rfind("sshn", 0) == 0) out.push_back(v.rule_id + " " + v.object_id + " " + v.class_);
    return out;
  };
  // Merged and not solved: values beyond their Equipment bounds, and the line
  // the steady-state file does not describe.
  EXPECT_EQ(pair_findings(run_files({eq, ssh}, false)),
            (std::vector<std::string>{
                "sshn301:BatteryUnit.storedE-valueRangePair bu BatteryUnit",
                "sshn301:CsConverter.targetAlpha-valueRangePairTo cs CsConverter",
                "sshn301:TapChanger.step-valueRangePairTo rtc RatioTapChanger",
                "sshn456:Equipment.inService-eqshhCardinality line2 ACLineSegment",
            }));
  // Solved, SSH alone, EQ alone: nothing from these sets.
  EXPECT_EQ(pair_findings(run_files({eq, ssh}, true)), std::vector<std::string>{});
  EXPECT_EQ(pair_findings(run_files({ssh}, false)), std::vector<std::string>{});
  EXPECT_EQ(pair_findings(run_files({eq}, false)), std::vector<std::string>{});
  // A run limited to EQ does not run the steady-state sets either.
  EXPECT_EQ(pair_findings(run_files({eq, ssh}, false, std::vector<std::string>{"EQ"})), std::vector<std::string>{});
}

}  // namespace
