/*
 * Carries calls between Python and C++: the extraction functions turn Python arguments into C++
 * values and throw PyError or PyAlreadySet on a mismatch, and guarded and guarded_int catch what
 * escapes and set the matching Python exception. The lock helpers share one atomic thread id,
 * stored by a callback that watch_interpreter_exit registers with atexit; until that callback
 * runs, they take the interpreter lock as usual. Code that touches Python objects or the error
 * indicator here needs that lock held.
 */
#include "py.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <thread>

#include "cimdecoder/descriptors.hpp"
#include "cimdecoder/result.hpp"
#include "cimdecoder/threads.hpp"
#include "sparql/engine.hpp"

namespace velmarin {

// The empty third member makes set_error_from_current_exception build the exception from the
// message instead of a ready argument.
[[noreturn]] void throw_type_error(std::string message) { throw PyError{PyExc_TypeError, std::move(message), {}}; }
[[noreturn]] void throw_runtime_error(std::string message) { throw PyError{PyExc_RuntimeError, std::move(message), {}}; }
[[noreturn]] void throw_value_error(std::string message) { throw PyError{PyExc_ValueError, std::move(message), {}}; }

// Passes the pointer through unchanged, so a C API call can be wrapped inside an expression. Null
// must mean that the call has already set an exception.
PyObject* check(PyObject* result) {
  if (result == nullptr) throw PyAlreadySet{};
  return result;
}

// Call it only while an exception is set: PyErr_ExceptionMatches must not be asked without one.
void clear_error() {
  if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw PyAlreadySet{};
  PyErr_Clear();
}

std::optional<std::string_view> utf8_of(PyObject* str) {
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(str, &n);
  if (s != nullptr) return std::string_view(s, static_cast<std::size_t>(n));
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) throw PyAlreadySet{};
  PyErr_Clear();
  return std::nullopt;
}

// Callers get a borrowed reference. The static is initialised once, so a null from a failed
// creation would stay; PyInit_velmarin asks for the type first and stops the import on null, which
// lets raise rely on it later.
PyObject* internal_error_type() {
  // Created once under the interpreter lock; kept for the process.
  static PyObject* type = PyErr_NewExceptionWithDoc(
      "velmarin_internal.InternalFailure",
      "An internal invariant of velmarin was broken. Not an ordinary error: derived from BaseException.",
      PyExc_BaseException, nullptr);
  return type;
}

namespace {

// When the text itself cannot be made, the exception of that failure stays set, so the caller may
// return its error value either way.
void raise(PyObject* type, const std::string& message) {
  Ref text(PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())));
  if (!text) return;
  PyErr_SetObject(type, text.get());
}

// Must run inside a catch handler, because a bare throw with no current exception terminates the
// process. The handler for bad_alloc stands before the one for std::exception, its base, which
// would otherwise report InternalFailure in place of MemoryError.
void set_error_from_current_exception() {
  try {
    throw;
  } catch (const PyAlreadySet&) {
    // Returning null to CPython without an exception set is an error of its own, so a missing one
    // is replaced here.
    if (!PyErr_Occurred()) raise(internal_error_type(), "error indicator missing");
  } catch (PyError& e) {
    if (e.arg) PyErr_SetObject(e.type, e.arg.get());
    else raise(e.type, e.message);
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const cimdecoder::InvariantError& e) {
    raise(internal_error_type(), e.what());
  } catch (const cimdecoder::Interrupted& e) {
    // An exception left by a signal handler, such as KeyboardInterrupt, is already set and stays
    // as it is. When the wait stopped because the interpreter is exiting, none is set.
    if (!PyErr_Occurred()) raise(internal_error_type(), e.what());
  } catch (const std::exception& e) {
    raise(internal_error_type(), e.what());
  } catch (...) {
    raise(internal_error_type(), "unknown internal failure");
  }
}

}  // namespace

namespace {

// The thread that runs Python's exit functions, once they run; none before.
std::atomic<std::thread::id> g_exiting_thread{};

// Python calls this from its exit functions, so the current thread is the one ending the
// interpreter. The release store pairs with the acquire load in interpreter_exiting.
PyObject* note_interpreter_exit(PyObject*, PyObject*) {
  g_exiting_thread.store(std::this_thread::get_id(), std::memory_order_release);
  Py_INCREF(Py_None);
  return Py_None;
}

// Static, because the function object keeps a pointer to this definition.
PyMethodDef kNoteExit = {"_note_interpreter_exit", note_interpreter_exit, METH_NOARGS, nullptr};

}  // namespace

// A default-constructed id belongs to no running thread and so stands for "not exiting". Once
// thread A is stored, A still gets false and can finish the shutdown, while thread B gets true.
bool interpreter_exiting() {
  const std::thread::id exiting = g_exiting_thread.load(std::memory_order_acquire);
  return exiting != std::thread::id() && exiting != std::this_thread::get_id();
}

bool watch_interpreter_exit() {
  // A new interpreter after an earlier one ended starts unwatched.
  g_exiting_thread.store(std::thread::id(), std::memory_order_release);
  Ref atexit(PyImport_ImportModule("atexit"));
  if (!atexit) return false;
  Ref note(PyCFunction_NewEx(&kNoteExit, nullptr, nullptr));
  if (!note) return false;
  // atexit keeps its own reference to the function, so both local ones may be dropped on return.
  Ref done(PyObject_CallMethod(atexit.get(), "register", "O", note.get()));
  return static_cast<bool>(done);
}

// on_park runs without the interpreter lock, so it must not touch Python objects. In the exiting
// case this function does not return, and the frames above it are not unwound.
void take_gil_back(PyThreadState* saved, const std::function<void()>& on_park) {
  if (interpreter_exiting()) {
    // The process is about to end, and with it this thread.
    if (on_park) on_park();
    // pause returns after each handled signal, hence the loop.
    for (;;) ::pause();
  }
  PyEval_RestoreThread(saved);
}

// Call it with the lock released, as within without_gil. The thread state saved there is reused by
// PyGILState_Ensure, so an exception set by a handler outlives the release and is found again by
// guarded. Python runs signal handlers only on the main thread; elsewhere the check finds nothing.
bool signal_handler_raised() {
  if (interpreter_exiting()) return true;
  PyGILState_STATE state = PyGILState_Ensure();
  const bool raised = PyErr_CheckSignals() != 0;
  PyGILState_Release(state);
  return raised;
}

bool ready_calling_thread() {
  // Asked on every call, so the answer is kept where asking allocates
  // nothing: a thread-library key, whose values live in the thread's own
  // descriptor (a thread_local of ours would be the very storage to make).
  static const std::optional<pthread_key_t> key = []() -> std::optional<pthread_key_t> {
    pthread_key_t k;
    if (pthread_key_create(&k, nullptr) != 0) return std::nullopt;  // then every call readies
    return k;
  }();
  // Only the address counts: any non-null value marks the thread as ready. The mark is set after
  // both preparations succeed, so a thread that failed halfway tries again on its next call.
  static char ready = 1;
  if (key && pthread_getspecific(*key) != nullptr) return true;
  if (!cimdecoder::ready_this_thread()) return false;
  try {
    // The main thread's stack bounds are read from /proc/self/maps.
    cimdecoder::as_one_open([] { sparql::ready_this_thread(); });
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (key) pthread_setspecific(*key, &ready);  // refused (no memory): asked again next call
  return true;
}

// The caller must hold the interpreter lock, since failures are reported through the error
// indicator.
PyObject* guarded(const std::function<PyObject*()>& body) {
  if (!ready_calling_thread()) return PyErr_NoMemory();
  // The forced unwind has its own handler ahead of catch (...), which would also take it: an
  // unwind that ends a thread must be rethrown, or the runtime aborts the process.
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;  // CPython ends this thread: no interpreter lock, no exception to set
  } catch (...) {
    set_error_from_current_exception();
    return nullptr;
  }
}

// For slots that return int, where -1 with an exception set is the C API's sign of failure.
int guarded_int(const std::function<int()>& body) {
  if (!ready_calling_thread()) {
    PyErr_NoMemory();
    return -1;
  }
  try {
    return body();
  } catch (abi::__forced_unwind&) {
    throw;  // as in guarded
  } catch (...) {
    set_error_from_current_exception();
    return -1;
  }
}

// Serves error texts, so its own failures fall back to "object" and do not hide the error being
// reported; running out of memory is still thrown. The name is read as an attribute because the
// limited API keeps the type structure opaque, and a metaclass may answer with something that is
// no str.
std::string type_name_of(PyObject* o) {
  Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__name__"));
  if (!name) {
    clear_error();
    return "object";
  }
  if (!PyUnicode_Check(name.get())) return "object";
  return std::string(utf8_of(name.get()).value_or("object"));
}

namespace {

std::string plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// Unlike utf8_of, a str with lone surrogates leaves its UnicodeEncodeError set and throws.
std::string utf8(PyObject* str) {
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(str, &n);
  if (s == nullptr) throw PyAlreadySet{};
  return std::string(s, static_cast<std::size_t>(n));
}

}  // namespace

// The result has one entry per parameter, in declaration order, borrowed from args and kwargs and
// valid while the caller holds those. An explicit None comes back as Py_None, not nullptr, so
// callers that treat both alike must test for both.
std::vector<PyObject*> parse_args(const char* qualname, PyObject* args, PyObject* kwargs,
                                  std::initializer_list<Param> params) {
  std::vector<const Param*> ps;
  for (const auto& p : params) ps.push_back(&p);
  const std::size_t n = ps.size();
  std::size_t required = 0;
  for (auto* p : ps) required += p->required ? 1 : 0;
  std::vector<PyObject*> out(n, nullptr);
  const Py_ssize_t npos = args ? PyTuple_Size(args) : 0;
  // Methods count self in Python's own wording of these errors.
  const bool method = std::string_view(qualname).find('.') != std::string_view::npos;
  const std::size_t offset = method ? 1 : 0;
  if (static_cast<std::size_t>(npos) > n) {
    // With six parameters, one of them required, and eight values given, validate_files reports
    // "takes from 1 to 6 positional arguments but 8 were given". A method adds one to each of
    // these numbers for self.
    std::string takes = required == n ? plural(n + offset, "positional argument")
                                      : "from " + std::to_string(required + offset) + " to " +
                                            plural(n + offset, "positional argument");
    std::size_t given = static_cast<std::size_t>(npos) + offset;
    throw_type_error(std::string(qualname) + "() takes " + takes + " but " + std::to_string(given) +
                     (given == 1 ? " was" : " were") + " given");
  }
  for (Py_ssize_t i = 0; i < npos; ++i) out[static_cast<std::size_t>(i)] = PyTuple_GetItem(args, i);
  if (kwargs && PyDict_Size(kwargs) > 0) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      if (!PyUnicode_Check(key)) throw_type_error(std::string(qualname) + "() keywords must be strings");
      std::string k = utf8(key);
      std::size_t idx = n;
      for (std::size_t i = 0; i < n; ++i)
        if (k == ps[i]->name) idx = i;
      if (idx == n) throw_type_error(std::string(qualname) + "() got an unexpected keyword argument '" + k + "'");
      // Dict keys are unique, so an entry already filled came from a positional argument, as in
      // validate_files(p, paths=p).
      if (out[idx] != nullptr)
        throw_type_error(std::string(qualname) + "() got multiple values for argument '" + k + "'");
      out[idx] = value;
    }
  }
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < n; ++i)
    if (ps[i]->required && out[i] == nullptr) missing.push_back(std::string("'") + ps[i]->name + "'");
  if (!missing.empty()) {
    std::string list;
    for (std::size_t i = 0; i < missing.size(); ++i) {
      // Two names give "'a' and 'b'"; three give "'a', 'b', and 'c'".
      if (i > 0) list += missing.size() == 2 ? " and " : (i + 1 == missing.size() ? ", and " : ", ");
      list += missing[i];
    }
    throw_type_error(std::string(qualname) + "() missing " + plural(missing.size(), "required positional argument") +
                     ": " + list);
  }
  return out;
}

std::string extract_str(PyObject* o, const char* param) {
  if (!PyUnicode_Check(o))
    throw_type_error(std::string("argument '") + param + "': expected str, got " + type_name_of(o));
  const auto s = utf8_of(o);
  if (!s) throw_type_error(std::string("argument '") + param + "': str is not valid UTF-8");
  return std::string(*s);
}

// A str is itself a sequence of str, so "ab" would be read as "a" and "b"; it is refused before
// the general sequence check.
std::vector<std::string> extract_str_list(PyObject* o, const char* param) {
  if (PyUnicode_Check(o))
    throw_type_error(std::string("argument '") + param + "': expected a sequence of str, got a single str");
  if (!PySequence_Check(o) || PyDict_Check(o))
    throw_type_error(std::string("argument '") + param + "': expected a sequence of str, got " + type_name_of(o));
  Py_ssize_t n = PySequence_Size(o);
  // A class with __getitem__ but no __len__ passes the sequence check and fails here.
  if (n < 0) {
    clear_error();
    throw_type_error(std::string("argument '") + param + "': expected a sequence of str, got " + type_name_of(o));
  }
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The length was read once. If a user-defined sequence shrinks meanwhile, its IndexError
    // passes through unchanged.
    Ref item(check(PySequence_GetItem(o, i)));
    if (!PyUnicode_Check(item.get()))
      throw_type_error(std::string("argument '") + param + "': expected a sequence of str, found " +
                       type_name_of(item.get()) + " at index " + std::to_string(i));
    out.push_back(extract_str(item.get(), param));
  }
  return out;
}

namespace {

const std::string& refuse_nul(const std::string& path, const char* param) {
  if (path.find('\0') != std::string::npos)
    throw_value_error(std::string("argument '") + param + "': embedded null byte");
  return path;
}

}  // namespace

// The temporary string lives until the end of the full expression, so the reference from
// refuse_nul is still valid when the result is copied from it.
std::string extract_path(PyObject* o, const char* param) { return refuse_nul(extract_str(o, param), param); }

std::vector<std::string> extract_path_list(PyObject* o, const char* param) {
  std::vector<std::string> paths = extract_str_list(o, param);
  for (const auto& p : paths) refuse_nul(p, param);
  return paths;
}

// Truthiness is not enough: 1 gives "expected bool, got int", and None is refused too, so callers
// handle None first.
bool extract_bool(PyObject* o, const char* param) {
  if (PyBool_Check(o)) return o == Py_True;
  // NumPy's boolean scalars count by their truth value.
  Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(o)), "__module__"));
  if (!module) clear_error();
  if (module && PyUnicode_Check(module.get()) && utf8(module.get()) == "numpy") {
    std::string name = type_name_of(o);
    // NumPy releases differ in which of these two names the scalar type has.
    if (name == "bool_" || name == "bool") {
      int truth = PyObject_IsTrue(o);
      if (truth < 0) throw PyAlreadySet{};
      return truth == 1;
    }
  }
  throw_type_error(std::string("argument '") + param + "': expected bool, got " + type_name_of(o));
}

// For PyViolation the TypeError reads "No constructor defined for PyViolation", as __name__ leaves
// out the module.
PyObject* no_constructor(PyTypeObject* type, PyObject*, PyObject*) {
  return guarded([&]() -> PyObject* {
    Ref name(check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__")));
    std::string text = "No constructor defined for ";
    if (PyUnicode_Check(name.get())) text += utf8_of(name.get()).value_or("");
    throw_type_error(std::move(text));
  });
}

// The length is passed on, so embedded NUL characters survive. Bytes that are not UTF-8 make the
// call fail and throw PyAlreadySet.
Ref to_py(std::string_view s) {
  return Ref(check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()))));
}

}  // namespace velmarin
