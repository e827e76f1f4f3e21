#pragma once

#include <cstddef>

namespace oivvnfuzz {

// An input that once broke a fuzz target, kept under fuzz/regressions/<target>/ and
// embedded into the test binary at build time.
struct FuzzRegressionInput {
    const char* target; // "brick_store", "seismic_reader" or "scene_reader"
    const char* name;
    const unsigned char* data;
    std::size_t size;
};

// All embedded inputs; count receives their number.
const FuzzRegressionInput* regressionInputs(std::size_t& count);

} // namespace oivvnfuzz
