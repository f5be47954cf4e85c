/*
 * Turns the constant profile tables into hash maps, so that the writer finds a class or property
 * by name without scanning rows. The maps are built once, on the first call of tables(), and hold
 * views into the constant tables instead of copies of their text.
 */
#include "cimconvert/tables.hpp"

#include <string>

#include "cimstructs/constants.hpp"
#include "cimstructs/profile_meta.hpp"

namespace cimconvert {
namespace {

Tables build() {
  using namespace cimstructs;
  Tables t;
  std::unordered_map<std::string_view, std::string_view> prefix_of_iri;
  // emplace keeps the first row, so if two prefixes share a namespace the earlier one is used.
  for (const auto& row : CIM_NAMESPACES) prefix_of_iri.emplace(row.ns, row.key);
  auto prefix_of = [&](std::string_view iri) -> std::string_view {
    auto it = prefix_of_iri.find(iri);
    return it == prefix_of_iri.end() ? std::string_view("cim") : it->second;
  };

  t.type_origins.reserve(TYPE_ORIGINS.size());
  for (const auto& row : TYPE_ORIGINS) t.type_origins.emplace(row.key, row.profiles);
  t.attr_origins.reserve(ATTR_ORIGINS.size());
  for (const auto& row : ATTR_ORIGINS) t.attr_origins.emplace(row.key, row.profiles);
  t.type_prefix.reserve(TYPE_NS.size());
  t.type_ns.reserve(TYPE_NS.size());
  for (const auto& row : TYPE_NS) {
    t.type_prefix.emplace(row.key, prefix_of(row.ns));
    t.type_ns.emplace(row.key, row.ns);
  }
  t.attr_metadata.reserve(ATTR_RDF.size());
  for (const auto& row : ATTR_RDF)
    t.attr_metadata.emplace(row.key, AttrMeta{prefix_of(row.ns), row.datatype, row.kind == kKindEnumeration});

  // A profile owns a property when it stands first in that property's list. One such row is
  // enough; a profile that gets through all rows without one joins the set.
  for (const auto& p : PROFILE_URIS) {
    bool owns = false;
    for (const auto& row : ATTR_ORIGINS) {
      if (!row.profiles.empty() && row.profiles.front() == p.short_name) {
        owns = true;
        break;
      }
    }
    if (!owns) t.non_owning_profiles.insert(p.short_name);
  }
  return t;
}

}  // namespace

const Tables& tables() {
  // Thread-safe once-only initialization; never destroyed, as every table of
  // ours, so a thread still running when the process exits may read it.
  static const Tables& t = *new Tables(build());
  return t;
}

std::string_view prefix_for_type(std::string_view class_name) {
  const auto& m = tables().type_prefix;
  auto it = m.find(class_name);
  return it == m.end() ? std::string_view("cim") : it->second;
}

// "Terminal.phases" is found directly, while "phases" held by a Terminal is retried as
// "Terminal.phases". The pointer stays valid because the map is not changed after it is built.
const AttrMeta* attr_meta(std::string_view name, std::string_view class_name) {
  const auto& m = tables().attr_metadata;
  if (auto it = m.find(name); it != m.end()) return &it->second;
  std::string qualified;
  qualified.reserve(class_name.size() + 1 + name.size());
  qualified.append(class_name).append(".").append(name);
  if (auto it = m.find(qualified); it != m.end()) return &it->second;
  return nullptr;
}

}  // namespace cimconvert
