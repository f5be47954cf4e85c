// Reading class records back from their JSON form. One procedure serves all
// classes (src/json_reader.cpp); per class it needs only the generated
// ClassReader: the own member keys, their key order, a member accessor and the
// step to the parent part of the record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cimstructs/base.hpp"

namespace cimstructs {

struct JsonError {
  std::string message;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = std::variant<T, JsonError>;

namespace json {

// A record member, by kind; the alternative fixes how a JSON value is read
// (text, float, integer, boolean, reference or enumeration, reference list,
// text list). Text and list members are required.
using Slot = std::variant<std::string*, std::optional<double>*, std::optional<std::int64_t>*,
                          std::optional<bool>*, std::optional<UriRef>*, std::vector<MridRef>*,
                          std::vector<std::string>*>;

// What the procedure knows of one class. `record` arguments point at a whole
// record of exactly this class.
struct ClassReader {
  std::string_view name;
  std::span<const std::string_view> keys;    // own members in record order (`id` first for a root)
  std::span<const std::uint8_t> by_key;      // positions in `keys`, ascending byte order of the keys
  Slot (*slot)(void* record, std::size_t member);
  const ClassReader* parent;                 // nullptr: a root class
  void* (*to_parent)(void* record);          // the parent part of a record
};

// The reader of a class (generated, indexed by class id).
const ClassReader& class_reader(ClassId id);

// One member of an object as the procedure visits it.
struct Member {
  std::string_view key;
  Json* value;  // may be moved from
};

// Reads a record of the reader's class from members visited in the given
// order. A JSON object never repeats a key; a member list can, so this is the
// place where "duplicate field" is observable.
std::optional<JsonError> read_members(const ClassReader& reader, std::span<const Member> members, void* record);

// Reads a record from a whole JSON value, which it takes over: an object, or
// for a root class also an array in record member order.
std::optional<JsonError> read_value(const ClassReader& reader, Json&& value, void* record);

// The JSON reader's own words for a value in a type error ("integer `5`").
std::string describe(const Json& value);
// A float as type errors write it: shortest digits that read back the same.
std::string number_text(double value);

template <class R>
std::optional<JsonError> read_members(std::span<const Member> members, R& record) {
  return read_members(class_reader(R::kClassId), members, &record);
}

// Builds a record of R from a JSON value it takes over.
template <class R>
JsonResult<R> construct(Json&& value) {
  R record;
  if (auto error = read_value(class_reader(R::kClassId), std::move(value), &record)) return std::move(*error);
  return record;
}

namespace detail {
struct CodeRange {
  char32_t first;
  char32_t last;
};
// Code points that a described string writes as \u{...} (generated from the
// Unicode database), ascending and disjoint.
std::span<const CodeRange> escaped_code_points();
}  // namespace detail

}  // namespace json
}  // namespace cimstructs
