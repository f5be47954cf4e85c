// Element dicts: JSON values <-> Python objects, converted directly.
#pragma once

#include "cimstructs/base.hpp"
#include "py.hpp"

namespace velmarin {

Ref json_to_py(const cimstructs::Json& value);
// Throws PyError(RuntimeError) with the converter's text for values that
// have no JSON form.
cimstructs::Json py_to_json(PyObject* value);

// One typed object as an element dict: its JSON form plus "_type".
Ref element_to_py(const cimstructs::CimElement& element);

}  // namespace velmarin
