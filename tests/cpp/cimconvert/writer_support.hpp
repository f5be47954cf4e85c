// Small datasets and document pieces shared by the writer tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "cimconvert/writer.hpp"
#include "cimdecoder/dataset.hpp"
#include "cimstructs/registry.hpp"

namespace writer_test {

inline const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// The namespace declarations stand in prefix order: cim, dm, eu, md, rdf. Tests compare whole
// documents with this text, so a changed order or blank in the writer's root tag fails them.
inline const std::string kRoot =
    "<rdf:RDF xmlns:cim=\"http://iec.ch/TC57/CIM100#\" xmlns:dm=\"http://iec.ch/TC57/61970-552/DifferenceModel/1#\" "
    "xmlns:eu=\"http://iec.ch/TC57/CIM100-European#\" xmlns:md=\"http://iec.ch/TC57/61970-552/ModelDescription/1#\" "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
inline const std::string kEnd = "</rdf:RDF>\n";
inline const std::string kEqIri = "http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0";
inline const std::string kSshIri = "http://iec.ch/TC57/ns/CIM/SteadyStateHypothesis-EU/3.0";

// Wraps the body in a bare root, so bodies use prefixes such as cim: and md: without declaring
// them. A decoding error is recorded as a test failure and an empty dataset is returned, which
// lets the calling test run on.
inline cimdecoder::CimDataset decode(const std::string& body) {
  auto r = cimdecoder::CimDataset::decode_str("<rdf:RDF>" + body + "</rdf:RDF>");
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? std::move(r).value() : cimdecoder::CimDataset{};
}

// Stores an object with exactly the given block, as decoding would.
inline void add_object(cimdecoder::CimDataset& d, const std::string& cls, const std::string& id,
                       std::initializer_list<std::pair<const char*, cimstructs::FieldValue>> fields) {
  cimstructs::RdfBlock b;
  b.class_name = cls;
  b.id = id;
  for (const auto& [k, v] : fields) b.fields.add(k, v);
  // Must come before the move below, since the element is built from the block's fields.
  auto element = cimstructs::registry().at(cls)(b);
  d.store_decoded(std::move(b), std::move(element));
}

// On failure the test is marked failed and an empty string is returned, which the two helpers
// below turn into "<no header>".
inline std::string write(const cimdecoder::CimDataset& d, const std::string& profile) {
  auto r = cimconvert::dataset_to_xml_for_profile(d, profile);
  EXPECT_TRUE(r.ok()) << r.error();
  return r.ok() ? r.value() : std::string();
}

// The text between the header element and the root end tag.
inline std::string objects_of(const std::string& doc) {
  const std::string header_end = "</md:FullModel>\n";
  // The first end tag is the header's, even in FH documents where more FullModel elements follow
  // as objects.
  auto from = doc.find(header_end);
  // Kept distinct from an empty result, so a document without a header is not mistaken for one
  // without objects.
  if (from == std::string::npos) return "<no header>";
  from += header_end.size();
  auto to = doc.rfind(kEnd);
  return doc.substr(from, to - from);
}

// The header element, start tag to end tag.
inline std::string header_of(const std::string& doc) {
  auto from = doc.find("  <md:FullModel");
  auto to = doc.find("</md:FullModel>\n");
  if (from == std::string::npos || to == std::string::npos) return "<no header>";
  // 16 is the length of the end tag with its newline. The result starts at the two blanks of
  // indentation before the start tag.
  return doc.substr(from, to + 16 - from);
}

}  // namespace writer_test
