// The thin layer over the CPython limited API: owned references, the error
// kinds that become Python exceptions, argument extraction and GIL scopes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmarin {

// An owned reference; releases it on destruction.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) : p_(owned) {}
  static Ref borrow(PyObject* borrowed) {
    Py_XINCREF(borrowed);
    return Ref(borrowed);
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }
  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// A Python exception to raise: which built-in type, and its argument.
struct PyError {
  PyObject* type;           // borrowed: a built-in exception type
  std::string message;      // used when arg is empty
  Ref arg;                  // a ready argument (e.g. the key of a KeyError)
};

// A Python exception is already set (by a C API call that failed).
struct PyAlreadySet {};

[[noreturn]] void throw_type_error(std::string message);
[[noreturn]] void throw_runtime_error(std::string message);
[[noreturn]] void throw_value_error(std::string message);
// Throws PyAlreadySet when the C API reported failure.
PyObject* check(PyObject* result);

// The exception type for internal invariant breaks; derives directly from
// BaseException so `except Exception` does not swallow it.
PyObject* internal_error_type();

// Runs body and turns every C++ exception into the Python exception it maps
// to; returns what body returned, or nullptr with the exception set.
PyObject* guarded(const std::function<PyObject*()>& body);
int guarded_int(const std::function<int()>& body);

// Releases the interpreter lock for its lifetime.
class ReleaseGil {
 public:
  ReleaseGil() : state_(PyEval_SaveThread()) {}
  ~ReleaseGil() { PyEval_RestoreThread(state_); }
  ReleaseGil(const ReleaseGil&) = delete;
  ReleaseGil& operator=(const ReleaseGil&) = delete;

 private:
  PyThreadState* state_;
};

// For a wait with the interpreter lock released: takes the lock back to run
// the pending signal handlers (Ctrl-C); true when one raised, its exception
// then set. A decode given this as its stop check ends with
// cimdecoder::Interrupted, which leaves the call with that exception.
bool signal_handler_raised();

// --- arguments ------------------------------------------------------------

struct Param {
  const char* name;
  bool required;
};

// Matches positional and keyword arguments to parameters in Python's own
// manner; absent optional parameters come back as nullptr (borrowed refs).
std::vector<PyObject*> parse_args(const char* qualname, PyObject* args, PyObject* kwargs,
                                  std::initializer_list<Param> params);

std::string type_name_of(PyObject* o);
std::string extract_str(PyObject* o, const char* param);
std::vector<std::string> extract_str_list(PyObject* o, const char* param);
// As extract_str / extract_str_list for file system paths: a NUL character
// would silently cut the path, so it raises ValueError as open() does.
std::string extract_path(PyObject* o, const char* param);
std::vector<std::string> extract_path_list(PyObject* o, const char* param);
bool extract_bool(PyObject* o, const char* param);

Ref to_py(std::string_view s);

// tp_new of the classes that Python code cannot instantiate.
PyObject* no_constructor(PyTypeObject* type, PyObject* args, PyObject* kwargs);

}  // namespace velmarin
