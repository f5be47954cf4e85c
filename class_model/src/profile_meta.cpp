/*
 * Looks up constant tables by linear scan, from profile short name to IRI and from namespace IRI
 * to prefix key.
 */
#include "cimstructs/constants.hpp"
#include "cimstructs/profile_meta.hpp"

namespace cimstructs {

std::optional<std::string_view> profile_uri(std::string_view short_name) {
  for (const auto& row : PROFILE_URIS) {
    if (row.short_name == short_name) return row.iri;
  }
  return std::nullopt;
}

std::optional<std::string_view> namespace_prefix(std::string_view iri) {
  // Matching is exact and case-sensitive; with duplicates the first row wins.
  for (const auto& row : CIM_NAMESPACES) {
    if (row.ns == iri) return row.key;
  }
  return std::nullopt;
}

}  // namespace cimstructs
