/*
 * Wraps each finding in a Python object that owns one C++ Violation and shows its strings as
 * read-only attributes. make_violation_type must succeed before violations_to_py runs, because the
 * latter allocates through the type pointer kept here. Texts are moved in once and become Python
 * str on each read.
 */
#include "violation_type.hpp"

#include <cstddef>

namespace velmarin {
namespace {

PyTypeObject* g_type = nullptr;

// The allocator zeroes the object, so v is null until violations_to_py assigns it; deleting null
// in dealloc is harmless.
struct ViolationObject {
  PyObject_HEAD
  vuduvuziradav::Violation* v;
};

vuduvuziradav::Violation& of(PyObject* self) { return *reinterpret_cast<ViolationObject*>(self)->v; }

// PyGetSetDef takes plain function pointers, so each member gets its own instance of this
// template.
template <std::string vuduvuziradav::Violation::*Member>
PyObject* getter(PyObject* self, void*) {
  return guarded([&] { return to_py(of(self).*Member).release(); });
}

PyObject* repr(PyObject* self) {
  return guarded([&] {
    const auto& v = of(self);
    // The escaped bytes are an em dash in UTF-8.
    return to_py("[" + v.severity + "] " + v.rule_id + " \xE2\x80\x94 " + v.message + " (" + v.object_id + ")").release();
  });
}

// An instance of a heap type owns a reference to its type. The type is read before the memory is
// freed and released last.
void dealloc(PyObject* self) {
  delete reinterpret_cast<ViolationObject*>(self)->v;
  PyTypeObject* tp = Py_TYPE(self);
  reinterpret_cast<freefunc>(PyType_GetSlot(tp, Py_tp_free))(self);
  Py_DECREF(tp);
}

using V = vuduvuziradav::Violation;
// The type keeps pointers into this table, so it must be static. A null setter makes assignment
// raise AttributeError.
PyGetSetDef kGetSet[] = {
    {"object_id", getter<&V::object_id>, nullptr, nullptr, nullptr},
    {"rule_id", getter<&V::rule_id>, nullptr, nullptr, nullptr},
    {"name", getter<&V::name>, nullptr, nullptr, nullptr},
    {"class_", getter<&V::class_>, nullptr,
     "The CIM class of the offending element. Named ``class_`` to avoid the Python keyword.", nullptr},
    {"property", getter<&V::property>, nullptr, nullptr, nullptr},
    {"message", getter<&V::message>, nullptr, nullptr, nullptr},
    {"severity", getter<&V::severity>, nullptr, nullptr, nullptr},
    {"description", getter<&V::description>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyObject* make_violation_type() {
  PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("A single SHACL or custom validation finding.")},
      {Py_tp_new, reinterpret_cast<void*>(no_constructor)},
      {Py_tp_dealloc, reinterpret_cast<void*>(dealloc)},
      {Py_tp_getset, kGetSet},
      {Py_tp_repr, reinterpret_cast<void*>(repr)},
      {0, nullptr},
  };
  PyType_Spec spec = {"velmarin.PyViolation", sizeof(ViolationObject), 0, Py_TPFLAGS_DEFAULT, slots};
  PyObject* type = PyType_FromSpec(&spec);
  g_type = reinterpret_cast<PyTypeObject*>(type);
  // The caller gets one reference, which the module takes over; this second one keeps g_type
  // valid.
  Py_XINCREF(type);
  return type;
}

Ref violations_to_py(std::vector<vuduvuziradav::Violation> violations) {
  Ref list(check(PyList_New(static_cast<Py_ssize_t>(violations.size()))));
  auto alloc = reinterpret_cast<allocfunc>(PyType_GetSlot(g_type, Py_tp_alloc));
  for (std::size_t i = 0; i < violations.size(); ++i) {
    Ref obj(check(alloc(g_type, 0)));  // owned first: a failed new below frees it
    reinterpret_cast<ViolationObject*>(obj.get())->v = new vuduvuziradav::Violation(std::move(violations[i]));
    // Takes over the reference. If a later element throws, the list is destroyed with its
    // remaining slots still null, which it allows.
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), obj.release());
  }
  return list;
}

}  // namespace velmarin
