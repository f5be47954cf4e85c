// The thin layer over the CPython limited API: owned references, the error
// kinds that become Python exceptions, argument extraction and GIL scopes.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cxxabi.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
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
// For a failed C API call whose failure the caller answers in its own words:
// clears the error, unless it is MemoryError, which is thrown (PyAlreadySet)
// so that running out of memory always says so.
void clear_error();
// The UTF-8 bytes of a str (kept by the str), or nullopt when it has none
// (lone surrogates); any other failure, MemoryError, is thrown.
std::optional<std::string_view> utf8_of(PyObject* str);

// The exception type for internal invariant breaks; derives directly from
// BaseException so `except Exception` does not swallow it.
PyObject* internal_error_type();

// Makes, once per thread, the calling thread's storage of the runtime and of
// the libraries (cimdecoder::ready_this_thread, sparql::ready_this_thread)
// before anything of ours runs on it. False when memory is short.
bool ready_calling_thread();

// Runs body and turns every C++ exception into the Python exception it maps
// to; returns what body returned, or nullptr with the exception set. A
// thread whose storage cannot be readied gets MemoryError, body unrun.
PyObject* guarded(const std::function<PyObject*()>& body);
int guarded_int(const std::function<int()>& body);

// True, for every thread but the one ending the interpreter, once the
// interpreter has begun to end (Python's exit functions ran). CPython ends a
// thread that takes the interpreter lock back after that by unwinding its
// stack (abi::__forced_unwind), through our frames and the state they hold;
// our threads ask this first and stop their work without the lock instead.
bool interpreter_exiting();
// Registers the note behind interpreter_exiting with Python's atexit, whose
// functions run once the threads that are not daemons have ended and before
// CPython starts to end the others. False, with an exception set, on failure.
bool watch_interpreter_exit();

// Takes the interpreter lock back after PyEval_SaveThread. Once the
// interpreter is exiting, it is not taken back: on_park lets go of what other
// threads may wait for, and this thread sleeps until the process ends.
void take_gil_back(PyThreadState* saved, const std::function<void()>& on_park);

// Runs body with the interpreter lock released and takes the lock back after
// it, also when body throws. The lock is taken back in an ordinary call, not
// in a destructor: when CPython ends the thread there, its unwind may leave.
// An unwind that ends the thread inside body passes without the lock.
template <class F>
auto without_gil(F&& body, const std::function<void()>& on_park = {}) -> decltype(body()) {
  using R = decltype(body());
  PyThreadState* saved = PyEval_SaveThread();
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> result;
  try {
    if constexpr (std::is_void_v<R>) body();
    else result.emplace(body());
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  take_gil_back(saved, on_park);
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<R>) return std::move(*result);
}

// The stop check of a wait with the interpreter lock released: takes the
// lock back to run the pending signal handlers (Ctrl-C); true when one
// raised, its exception then set. True as well, without the lock and with no
// exception set, once the interpreter is exiting. A decode given this as its
// stop check ends with cimdecoder::Interrupted, which leaves the call with
// that exception.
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
