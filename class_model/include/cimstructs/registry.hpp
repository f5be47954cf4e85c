// Class name -> constructor, from a decoded block or from a JSON value.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "cimstructs/base.hpp"
#include "cimstructs/json_reader.hpp"

namespace cimstructs {

using BlockCtor = ElementPtr (*)(const RdfBlock&);
using JsonCtor = JsonResult<ElementPtr> (*)(Json&&);
using BlockRegistry = std::unordered_map<std::string_view, BlockCtor>;
using JsonRegistry = std::unordered_map<std::string_view, JsonCtor>;

// The parent of a class ("" for a class without one or an unknown name).
std::string_view parent_class(std::string_view class_name);

// Whether cls lies strictly below ancestor in the class tree.
inline bool derives_from(std::string_view cls, std::string_view ancestor) {
  for (std::string_view p = parent_class(cls); !p.empty(); p = parent_class(p)) {
    if (p == ancestor) return true;
  }
  return false;
}

// The maps of all classes, built once on first use; safe to read from any
// thread.
const BlockRegistry& registry();
const JsonRegistry& json_registry();

template <class R>
ElementPtr make_from_block(const RdfBlock& block) {
  return std::make_unique<Element<R>>(std::in_place, [&] { return R::from_block(block); });
}

template <class R>
JsonResult<ElementPtr> make_from_json(Json&& value) {
  auto record = json::construct<R>(std::move(value));
  if (auto* error = std::get_if<JsonError>(&record)) return *error;
  return ElementPtr(std::make_unique<Element<R>>(std::move(std::get<R>(record))));
}

}  // namespace cimstructs
