#include "json_py.hpp"

#include <cmath>
#include <limits>

namespace velmarin {

using cimstructs::Json;

Ref json_to_py(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return Ref::borrow(Py_None);
    case Json::value_t::boolean:
      return Ref::borrow(value.get<bool>() ? Py_True : Py_False);
    case Json::value_t::number_integer:
      return Ref(check(PyLong_FromLongLong(value.get<std::int64_t>())));
    case Json::value_t::number_unsigned:
      return Ref(check(PyLong_FromUnsignedLongLong(value.get<std::uint64_t>())));
    case Json::value_t::number_float:
      return Ref(check(PyFloat_FromDouble(value.get<double>())));
    case Json::value_t::string:
      return to_py(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      Ref list(check(PyList_New(static_cast<Py_ssize_t>(value.size()))));
      Py_ssize_t i = 0;
      for (const auto& item : value) PyList_SetItem(list.get(), i++, json_to_py(item).release());
      return list;
    }
    case Json::value_t::object: {
      // nlohmann keeps members sorted by name, so keys go in in byte order.
      Ref dict(check(PyDict_New()));
      for (auto it = value.begin(); it != value.end(); ++it) {
        Ref key = to_py(it.key());
        Ref item = json_to_py(it.value());
        if (PyDict_SetItem(dict.get(), key.get(), item.get()) < 0) throw PyAlreadySet{};
      }
      return dict;
    }
    default:
      throw_runtime_error("JSON value has no Python form");
  }
}

namespace {

// The containers being converted, outermost first: met again below itself,
// a container is a cycle; merely met twice, it is not.
class Path {
 public:
  class Step {
   public:
    Step(Path& path, PyObject* container) : path_(path) {
      if (path_.open_.size() >= static_cast<std::size_t>(kMaxJsonDepth))
        throw PyError{PyExc_RecursionError, "maximum nesting depth exceeded while converting to JSON", {}};
      for (PyObject* o : path_.open_)
        if (o == container) throw_value_error("Circular reference detected");
      path_.open_.push_back(container);
    }
    ~Step() { path_.open_.pop_back(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    Path& path_;
  };

 private:
  std::vector<PyObject*> open_;
};

Json to_json(PyObject* value, Path& path) {
  if (value == Py_None) return Json();
  if (PyBool_Check(value)) return Json(value == Py_True);
  if (PyLong_Check(value)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
    if (v == -1 && PyErr_Occurred()) throw PyAlreadySet{};
    if (overflow == 0) return Json(static_cast<std::int64_t>(v));
    if (overflow > 0) {
      unsigned long long u = PyLong_AsUnsignedLongLong(value);
      if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) return Json(static_cast<std::uint64_t>(u));
      clear_error();
    }
    throw_runtime_error("JSON number out of range");
  }
  if (PyFloat_Check(value)) {
    double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) throw PyAlreadySet{};
    // JSON has no NaN or infinity; such a float is null, as the writer makes it.
    if (!std::isfinite(d)) return Json();
    return Json(d);
  }
  if (PyUnicode_Check(value)) {
    const auto s = utf8_of(value);
    if (!s) throw_runtime_error("str is not valid UTF-8");
    return Json(std::string(*s));
  }
  // Converting an item may run Python code (a subclass's __len__ or
  // __getitem__) that changes or empties any container on the path, so the
  // walk holds its own reference to everything it still reads.
  if (PyList_Check(value) || PyTuple_Check(value)) {
    Path::Step step(path, value);
    Json arr = Json::array();
    Py_ssize_t n = PySequence_Size(value);
    if (n < 0) throw PyAlreadySet{};
    for (Py_ssize_t i = 0; i < n; ++i) {
      Ref item(check(PySequence_GetItem(value, i)));
      arr.push_back(to_json(item.get(), path));
    }
    return arr;
  }
  if (PyDict_Check(value)) {
    Path::Step step(path, value);
    Json obj = Json::object();
    // The members as they are now, each (key, value) pair owned by the copy.
    Ref pairs(check(PyDict_Items(value)));
    for (Py_ssize_t i = 0; i < PyList_Size(pairs.get()); ++i) {
      Ref pair = Ref::borrow(PyList_GetItem(pairs.get(), i));
      PyObject* key = PyTuple_GetItem(pair.get(), 0);
      PyObject* item = PyTuple_GetItem(pair.get(), 1);
      if (!PyUnicode_Check(key)) throw_runtime_error("dict keys must be str, got " + type_name_of(key));
      const auto name = utf8_of(key);
      if (!name) throw_runtime_error("str is not valid UTF-8");
      obj[std::string(*name)] = to_json(item, path);
    }
    return obj;
  }
  throw_runtime_error("unsupported type: " + type_name_of(value));
}

}  // namespace

Json py_to_json(PyObject* value) {
  Path path;
  return to_json(value, path);
}

Ref element_to_py(const cimstructs::CimElement& element) {
  Json form = element.to_json_value();
  if (form.is_object()) form["_type"] = std::string(element.type_name());
  return json_to_py(form);
}

}  // namespace velmarin
