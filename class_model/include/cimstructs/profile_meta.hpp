// Constant tables of how classes and properties are exchanged in CGMES 3.0:
// profiles, namespaces, datatypes and kinds. Rows stand in ascending key order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace cimstructs {

struct OriginRow {
  std::string_view key;
  std::span<const std::string_view> profiles;  // home profile first
};
struct NamespaceRow {
  std::string_view key;
  std::string_view ns;
};
enum : std::uint8_t { kKindLiteral = 0, kKindReference = 1, kKindEnumeration = 2 };
struct AttrRdfRow {
  std::string_view key;
  std::string_view ns;
  std::string_view datatype;  // empty for references
  std::uint8_t kind;
};
struct ProfileUriRow {
  std::string_view short_name;
  std::string_view iri;
};

extern const std::span<const OriginRow> TYPE_ORIGINS;
extern const std::span<const OriginRow> ATTR_ORIGINS;
extern const std::span<const NamespaceRow> TYPE_NS;
extern const std::span<const AttrRdfRow> ATTR_RDF;
extern const std::span<const ProfileUriRow> PROFILE_URIS;
extern const std::string_view XSD_NAMESPACE;

// Row of a key, by exact comparison; nullptr when absent.
template <class Row>
const Row* find_row(std::span<const Row> table, std::string_view key) {
  std::size_t lo = 0, hi = table.size();
  while (lo < hi) {
    std::size_t mid = (lo + hi) / 2;
    if (table[mid].key < key) lo = mid + 1;
    else hi = mid;
  }
  return lo < table.size() && table[lo].key == key ? &table[lo] : nullptr;
}

std::optional<std::string_view> profile_uri(std::string_view short_name);

}  // namespace cimstructs
