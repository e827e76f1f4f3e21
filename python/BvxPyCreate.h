#pragma once

#include <pybind11/pybind11.h>

namespace bvxpy {

// Adds bvx.create to the module.
void defineCreate(pybind11::module_& m);

} // namespace bvxpy
