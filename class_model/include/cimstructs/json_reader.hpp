// Reading class records back from their JSON form.
#pragma once

#include <string>
#include <variant>

#include "cimstructs/base.hpp"

namespace cimstructs {

struct JsonError {
  std::string message;
  bool operator==(const JsonError&) const = default;
};

template <class T>
using JsonResult = std::variant<T, JsonError>;

namespace json {

// Builds a record of R from a JSON value it takes over.
template <class R>
JsonResult<R> construct(Json&& value) {
  Json dropped = std::move(value);
  return JsonError{"reading a " + std::string(R::kTypeName) + " from JSON is not supported yet"};
}

}  // namespace json
}  // namespace cimstructs
