// PyViolation: one finding handed to Python.
#pragma once

#include <vector>

#include "py.hpp"
#include "vuduvuziradav/violation.hpp"

namespace velmarin {

PyObject* make_violation_type();
// Moves each finding's texts into a new PyViolation; returns a list.
Ref violations_to_py(std::vector<vuduvuziradav::Violation> violations);

}  // namespace velmarin
