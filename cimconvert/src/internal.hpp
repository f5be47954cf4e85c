// Helpers shared by the writer's source files.
#pragma once

#include <string>
#include <string_view>

#include "cimconvert/escape.hpp"
#include "cimconvert/writer.hpp"

namespace cimconvert::internal {

// Throws WriteError naming the object and the property (empty property: the
// object's identifier).
[[noreturn]] inline void fail_at(std::string_view id, std::string_view property, const std::string& why) {
  std::string msg = "cannot write object \"" + printable(id) + "\"";
  if (property.empty()) msg += " (its identifier)";
  else msg += ", property \"" + printable(property) + "\"";
  throw WriteError(msg + ": " + why);
}

// The base written before an identifier or reference text, `usual` unless
// the text holds a "#": then a "#", since a reader names everything after the
// first "#" of a same-document reference but only what follows the last "#"
// of any other value.
inline std::string_view base_for(std::string_view text, std::string_view usual) {
  return text.find('#') == std::string_view::npos ? usual : std::string_view("#");
}

// Whether a property name can stand as the local part of an element name.
// Bytes from 0x80 up are taken as name characters.
inline bool is_local_name(std::string_view name) {
  auto start = [](unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; };
  if (name.empty() || !start(static_cast<unsigned char>(name[0]))) return false;
  for (char ch : name.substr(1)) {
    auto c = static_cast<unsigned char>(ch);
    if (!start(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace cimconvert::internal
