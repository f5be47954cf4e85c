// A test-only module that drives the binding's failure mapping: an internal
// invariant break cannot be provoked through the public API.
#include "cimdecoder/result.hpp"
#include "py.hpp"

namespace {

PyObject* invariant_break(PyObject*, PyObject*) {
  return velmarin::guarded([]() -> PyObject* { throw cimdecoder::InvariantError("no entry found for key"); });
}

PyMethodDef kFunctions[] = {
    {"invariant_break", invariant_break, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {PyModuleDef_HEAD_INIT, "velmarin_hooks", nullptr, -1, kFunctions,
                       nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_velmarin_hooks() {
  if (velmarin::internal_error_type() == nullptr) return nullptr;
  return PyModule_Create(&kModule);
}
