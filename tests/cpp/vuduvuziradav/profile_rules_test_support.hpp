// Fixtures for the Steady-state-hypothesis, State-variables, Topology,
// Short-circuit, Operation and Diagram-layout rule tests: profile headers,
// enumeration values, the fixed texts of a rule, and runs of the whole driver
// over several small files.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rule_test_support.hpp"
#include "vuduvuziradav/config.hpp"
#include "vuduvuziradav/validate.hpp"

namespace profile_rules_test {

using namespace rule_test;

inline constexpr std::string_view kEQ = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
inline constexpr std::string_view kEQBD = "http://iec.ch/TC57/ns/CIM/EquipmentBoundary-EU/3.0";
inline constexpr std::string_view kSSH = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";
inline constexpr std::string_view kSV = "http://iec.ch/TC57/ns/CIM/StateVariables-EU/3.0";
inline constexpr std::string_view kTP = "http://iec.ch/TC57/ns/CIM/Topology-EU/3.0";
inline constexpr std::string_view kSC = "http://iec.ch/TC57/ns/CIM/ShortCircuit-EU/3.0";
inline constexpr std::string_view kOP = "http://iec.ch/TC57/ns/CIM/Operation-EU/3.0";
inline constexpr std::string_view kDL = "http://iec.ch/TC57/ns/CIM/DiagramLayout-EU/3.0";

// A property whose value is an enumeration ("Kind.literal"), written as a
// resource; decoding keeps "Kind.literal", as it does for the full IRI.
inline P en(std::string name, std::string_view literal) { return P{std::move(name), "#" + std::string(literal)}; }

// The texts every finding of a rule carries besides object and message.
struct Texts {
  std::string rule_id, class_, property, severity, name;
};

// Every finding of the rule carries exactly these texts and an empty
// description; there is at least one.
inline void expect_texts(const Violations& all, const Texts& t) {
  const Violations mine = of_rule(all, t.rule_id);
  ASSERT_FALSE(mine.empty()) << t.rule_id;
  for (const auto& v : mine) {
    EXPECT_EQ(v.class_, t.class_) << t.rule_id;
    EXPECT_EQ(v.property, t.property) << t.rule_id;
    EXPECT_EQ(v.severity, t.severity) << t.rule_id;
    EXPECT_EQ(v.name, t.name) << t.rule_id;
    EXPECT_EQ(v.description, "") << t.rule_id;
  }
}

// One file of a run: the profiles its header declares and its objects.
struct File {
  std::vector<std::string_view> profiles;
  std::string body;
};

// The whole driver over the files, as a run with the given solved flag and
// the profiles the headers declare.
inline Violations run_files(const std::vector<File>& files, bool solved,
                            std::optional<std::vector<std::string>> profiles = std::nullopt) {
  std::vector<CimDataset> datasets;
  int n = 0;
  for (const auto& f : files) {
    std::string head = "<md:FullModel rdf:about=\"urn:uuid:file-" + std::to_string(n++) + "\">";
    for (auto p : f.profiles) head += "<md:Model.profile>" + std::string(p) + "</md:Model.profile>";
    head += "</md:FullModel>";
    datasets.push_back(decode(head + f.body));
  }
  auto config = vuduvuziradav::combined_config(datasets, std::move(profiles), solved, false, false, {});
  return vuduvuziradav::validate_files(std::move(datasets), config);
}

// How many findings of a rule a result holds.
inline std::size_t count(const Violations& all, std::string_view rule_id) { return of_rule(all, rule_id).size(); }

}  // namespace profile_rules_test
