/*
 * Maps CIM names and identifiers to IRIs. Table lookups go through hash indexes built on first
 * use, and what they return points into data that lasts for the process. A reference text is tried
 * as an identifier of the dataset, then as a "Class.member" name, and last goes to mrid_to_iri,
 * which tells absolute IRIs, UUIDs and other identifiers apart. The IRIs are not validated here;
 * triples.cpp does that before it makes terms of them.
 */
#include "cimsparql/iri.hpp"

#include <unordered_map>

#include "cimstructs/constants.hpp"
#include "cimstructs/profile_meta.hpp"
#include "sparql/term.hpp"

namespace cimsparql::iri {
namespace {

using Index = std::unordered_map<std::string_view, AttrRdf>;
using NsIndex = std::unordered_map<std::string_view, std::string_view>;

// Keys and values point into the constant tables, which live for the
// process. Function-local statics: the first user builds, concurrent first
// users wait for it. Never destroyed, like every table here: a store still
// being built or queried when the process exits reads them.
const Index& attr_index() {
  static const Index& index = *new Index([] {
    Index out;
    out.reserve(cimstructs::ATTR_RDF.size());
    for (const auto& row : cimstructs::ATTR_RDF) {
      // A row kind that is neither literal nor enumeration is read as a reference.
      AttrKind kind = row.kind == cimstructs::kKindLiteral       ? AttrKind::Literal
                      : row.kind == cimstructs::kKindEnumeration ? AttrKind::Enumeration
                                                                 : AttrKind::Reference;
      // emplace does not overwrite, so a repeated key keeps its first row.
      out.emplace(row.key, AttrRdf{row.ns, row.datatype, kind});
    }
    return out;
  }());
  return index;
}

const NsIndex& type_ns_index() {
  static const NsIndex& index = *new NsIndex([] {
    NsIndex out;
    out.reserve(cimstructs::TYPE_NS.size());
    for (const auto& row : cimstructs::TYPE_NS) out.emplace(row.key, row.ns);
    return out;
  }());
  return index;
}

std::string_view prefix_namespace(std::string_view prefix) {
  for (const auto& row : cimstructs::CIM_NAMESPACES)
    if (row.key == prefix) return row.ns;
  return {};
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view cim_namespace() {
  // A view needs no destruction, so this static does without the heap object that rdf_type() uses.
  static const std::string_view ns = prefix_namespace("cim");
  return ns;
}

const std::string& rdf_type() {
  static const std::string& iri = *new std::string(std::string(prefix_namespace("rdf")) + "type");
  return iri;
}

const AttrRdf* attr_rdf(std::string_view qualified_name) {
  const Index& index = attr_index();
  auto it = index.find(qualified_name);
  return it == index.end() ? nullptr : &it->second;
}

std::optional<std::string_view> type_namespace(std::string_view class_name) {
  const NsIndex& index = type_ns_index();
  auto it = index.find(class_name);
  if (it == index.end()) return std::nullopt;
  return it->second;
}

const sparql::PrefixMap& sparql_prefixes() {
  static const sparql::PrefixMap& prefixes = *new sparql::PrefixMap([] {
    sparql::PrefixMap out;
    for (const auto& row : cimstructs::CIM_NAMESPACES) out.emplace_back(row.key, row.ns);
    out.emplace_back("xsd", cimstructs::XSD_NAMESPACE);
    return out;
  }());
  return prefixes;
}

// Scans to the first ':' and gives up at a character a scheme cannot hold: "urn:x" passes at index
// 3, "a/b:c" fails at '/', and "abc" ends without a colon.
bool has_scheme(std::string_view t) {
  if (t.empty() || !is_alpha(t[0])) return false;
  for (std::size_t i = 1; i < t.size(); ++i) {
    char c = t[i];
    if (c == ':') return true;
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return false;
  }
  return false;
}

bool is_uuid(std::string_view t) {
  if (t.size() != 36) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? t[i] != '-' : !is_hex(t[i])) return false;
  }
  return true;
}

std::string mrid_to_iri(std::string_view id) {
  if (has_scheme(id)) return std::string(id);
  // The '_' goes whether or not a UUID follows: "_ab" and "ab" both become kIdentifierBase + "ab".
  if (!id.empty() && id[0] == '_') id.remove_prefix(1);
  std::string out;
  if (is_uuid(id)) {
    out.reserve(9 + id.size());
    out += "urn:uuid:";
  } else {
    out.reserve(kIdentifierBase.size() + id.size());
    out += kIdentifierBase;
  }
  out += id;
  return out;
}

std::string foreign_reference_iri(std::string_view v) {
  auto dot = v.find('.');
  if (dot != std::string_view::npos) {
    if (auto ns = type_namespace(v.substr(0, dot))) {
      std::string out;
      out.reserve(ns->size() + v.size());
      out += *ns;
      out += v;
      return out;
    }
  }
  return mrid_to_iri(v);
}

std::string reference_iri(std::string_view v, const cimdecoder::CimDataset& dataset) {
  // Identifiers go first, so one that looks like "Class.member" still leads to its subject.
  // Loader::object_term keeps the same order.
  if (dataset.entries.find(v) != dataset.entries.end()) return mrid_to_iri(v);
  return foreign_reference_iri(v);
}

}  // namespace cimsparql::iri
