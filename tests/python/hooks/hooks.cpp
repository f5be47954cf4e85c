// A test-only module that drives the binding's failure mapping: an internal
// invariant break cannot be provoked through the public API; nor can the
// moment a thread takes the interpreter lock just as the interpreter ends.
#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "cimdecoder/result.hpp"
#include "py.hpp"

namespace {

PyObject* invariant_break(PyObject*, PyObject*) {
  return velmarin::guarded([]() -> PyObject* { throw cimdecoder::InvariantError("no entry found for key"); });
}

// Whether CPython has begun to end the interpreter; outside the limited API,
// under the name of the running version.
bool interpreter_ending() {
  static auto* ending = reinterpret_cast<int (*)()>(
      dlsym(RTLD_DEFAULT, "Py_IsFinalizing") ? dlsym(RTLD_DEFAULT, "Py_IsFinalizing")
                                             : dlsym(RTLD_DEFAULT, "_Py_IsFinalizing"));
  return ending != nullptr && ending() != 0;
}

// A stop check that passed its look at the exit note just before the
// interpreter began to end, and takes the lock after: CPython ends the thread
// there with an unwind through the binding's frames. Prints "ended" as the
// unwind passes. Calls ready first, with the lock still held.
PyObject* take_lock_once_ending(PyObject*, PyObject* ready) {
  return velmarin::guarded([&]() -> PyObject* {
    velmarin::Ref called(velmarin::check(PyObject_CallObject(ready, nullptr)));
    velmarin::without_gil([] {
      while (!interpreter_ending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      try {
        PyGILState_STATE state = PyGILState_Ensure();
        PyGILState_Release(state);
      } catch (abi::__forced_unwind&) {
        (void)!::write(1, "ended\n", 6);
        throw;
      }
    });
    Py_INCREF(Py_None);
    return Py_None;
  });
}

PyMethodDef kFunctions[] = {
    {"invariant_break", invariant_break, METH_NOARGS, nullptr},
    {"take_lock_once_ending", take_lock_once_ending, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "velmarin_hooks", nullptr, -1, kFunctions,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_velmarin_hooks() {
  if (velmarin::internal_error_type() == nullptr) return nullptr;
  return PyModule_Create(&kModule);
}
