#pragma once

#include "BvxPyVolume.h"

#include <pybind11/pybind11.h>

#include <functional>
#include <memory>

namespace bvxpy {

// File.section and File.horizon over the library's section and horizon readers, added to
// the module's File class; volumeOf finds the open volume of a File.
void defineInterp(pybind11::module_& m,
                  std::function<std::shared_ptr<Volume>(pybind11::handle)> volumeOf);

} // namespace bvxpy
