// Hash indexes over the constant profile tables, built once per process:
// which profiles exchange a class or a property, and how each is named.
#pragma once

#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace cimconvert {

using ProfileList = std::span<const std::string_view>;  // home or owning profile first

// How one property is written.
struct AttrMeta {
  std::string_view prefix;    // namespace prefix of the property element
  std::string_view datatype;  // XML Schema IRI, empty for references, literal namespace for enumerations
  bool is_enum = false;
};

struct Tables {
  std::unordered_map<std::string_view, ProfileList> type_origins;  // class -> profiles
  std::unordered_map<std::string_view, ProfileList> attr_origins;  // "Class.attr" -> profiles
  std::unordered_map<std::string_view, std::string_view> type_prefix;
  std::unordered_map<std::string_view, std::string_view> type_ns;
  std::unordered_map<std::string_view, AttrMeta> attr_metadata;
  // Profiles that own no property; their documents carry every property they list.
  std::unordered_set<std::string_view> non_owning_profiles;
};

// The process-wide indexes; the first caller builds them, later ones only read.
const Tables& tables();

// Namespace prefix of a class, "cim" for a class the tables do not list.
std::string_view prefix_for_type(std::string_view class_name);

// Metadata of a property: by its name as held, else by class name, "." and
// the name; nullptr when neither is listed.
const AttrMeta* attr_meta(std::string_view name, std::string_view class_name);

}  // namespace cimconvert
