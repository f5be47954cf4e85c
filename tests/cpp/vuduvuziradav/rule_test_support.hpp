// Small RDF/XML fixtures for the hand-written rule tests and views of the
// findings they give.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "cimdecoder/dataset.hpp"
#include "cimstructs/registry.hpp"
#include "vuduvuziradav/rule_sets.hpp"
#include "vuduvuziradav/violation.hpp"

namespace rule_test {

using cimdecoder::CimDataset;
using vuduvuziradav::Violation;
using vuduvuziradav::Violations;

// One property of a fixture object: a value starting with '#' is written as a
// reference (rdf:resource), anything else as a literal.
struct P {
  std::string name;
  std::string value;
};

// One object as RDF/XML: <cim:Class rdf:ID="id"> with its properties.
inline std::string obj(std::string_view cls, std::string_view id, std::initializer_list<P> props = {}) {
  std::string out = "<cim:" + std::string(cls) + " rdf:ID=\"" + std::string(id) + "\">";
  for (const auto& p : props) {
    if (!p.value.empty() && p.value[0] == '#')
      out += "<cim:" + p.name + " rdf:resource=\"" + p.value + "\"/>";
    else
      out += "<cim:" + p.name + ">" + p.value + "</cim:" + p.name + ">";
  }
  out += "</cim:" + std::string(cls) + ">";
  return out;
}

// A file header declaring the given profile IRIs.
inline std::string header(std::string_view id, std::initializer_list<std::string_view> profiles,
                          std::initializer_list<std::string_view> depends = {}) {
  std::string out = "<md:FullModel rdf:about=\"" + std::string(id) + "\">";
  for (auto p : profiles) out += "<md:Model.profile>" + std::string(p) + "</md:Model.profile>";
  for (auto d : depends) out += "<md:Model.DependentOn rdf:resource=\"" + std::string(d) + "\"/>";
  out += "</md:FullModel>";
  return out;
}

inline CimDataset decode(const std::string& body) {
  auto r = CimDataset::decode_str(
      "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" xmlns:cim=\"http://iec.ch/TC57/CIM100#\" "
      "xmlns:eu=\"http://iec.ch/TC57/CIM100-European#\" "
      "xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\">" +
      body + "</rdf:RDF>");
  EXPECT_TRUE(r.ok()) << (r.ok() ? std::string() : r.error());
  return std::move(r).value();
}

// Stores an object built from properties as given, without the decoder's
// reading of references: for reference texts that keep a leading '#' or a
// whole enumeration IRI, which decoding never produces.
inline void put_raw(CimDataset& d, std::string_view cls, std::string_view id,
                    std::initializer_list<std::pair<const char*, cimstructs::FieldValue>> fields) {
  cimstructs::RdfBlock b;
  b.class_name = std::string(cls);
  b.id = std::string(id);
  for (const auto& [k, v] : fields) b.fields.add(k, v);
  d.set(std::string(id), cimstructs::registry().at(cls)(b));
}
inline cimstructs::FieldValue ref(std::string text) { return cimstructs::Resource{std::move(text)}; }
inline cimstructs::FieldValue lit(std::string text) { return cimstructs::Literal{std::move(text)}; }

// The findings of one rule, in order.
inline Violations of_rule(const Violations& all, std::string_view rule_id) {
  Violations out;
  for (const auto& v : all)
    if (v.rule_id == rule_id) out.push_back(v);
  return out;
}

// "object_id | message" of the findings of one rule, in order.
inline std::vector<std::string> found(const Violations& all, std::string_view rule_id) {
  std::vector<std::string> out;
  for (const auto& v : of_rule(all, rule_id)) out.push_back(v.object_id + " | " + v.message);
  return out;
}

// The rule identifiers of the findings, in order, each run of one identifier
// collapsed to one entry.
inline std::vector<std::string> rule_runs(const Violations& all) {
  std::vector<std::string> out;
  for (const auto& v : all)
    if (out.empty() || out.back() != v.rule_id) out.push_back(v.rule_id);
  return out;
}

using Expected = std::vector<std::string>;

// A table row: a fixture and the "object_id | message" lines it must give.
struct Case {
  const char* label;
  std::string body;
  Expected expected;
};

template <class Fn>
void check_cases(Fn&& run, std::string_view rule_id, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(found(run(decode(c.body)), rule_id), c.expected);
  }
}

}  // namespace rule_test
