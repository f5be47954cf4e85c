// Element dicts: JSON values <-> Python objects, converted directly.
#pragma once

#include "cimstructs/base.hpp"
#include "py.hpp"

namespace velmarin {

Ref json_to_py(const cimstructs::Json& value);
// A float that is not finite becomes null. Throws PyError(RuntimeError) with
// the converter's text for values that have no JSON form; as Python's json
// module, ValueError for a container that contains itself and RecursionError
// past kMaxJsonDepth nested ones.
cimstructs::Json py_to_json(PyObject* value);
inline constexpr int kMaxJsonDepth = 1000;

// One typed object as an element dict: its JSON form plus "_type".
Ref element_to_py(const cimstructs::CimElement& element);

}  // namespace velmarin
