// Result values carrying an error text, and the exceptions that are not
// results: an internal invariant break, and a caller giving up a wait.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace cimdecoder {

// A value or the text of the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  static Result failure(std::string message) { return Result(Error{std::move(message)}); }

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const T& value() const& { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).message; }

 private:
  struct Error {
    std::string message;
  };
  explicit Result(Error e) : v_(std::move(e)) {}
  std::variant<T, Error> v_;
};

// A broken internal invariant (e.g. an identifier listed in type_index
// without an entry). Ends the call; reaches Python as its own exception type.
class InvariantError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// The caller's stop check said to give up while a decode waited on a file.
// Every file the call opened is closed and every thread it started is joined
// before this leaves it.
class Interrupted : public std::runtime_error {
 public:
  Interrupted() : std::runtime_error("decoding interrupted") {}
};

}  // namespace cimdecoder
