/*
 * Gives tests a fixture that initialises the toolkit before a suite's first test, and a vector
 * comparison whose failure message prints both vectors.
 */
#pragma once

#include <Inventor/SbLinear.h>
#include <VolumeViz/nodes/SoVolumeRendering.h>

#include <gtest/gtest.h>

#include <functional>

namespace standintest {

// Registers the toolkit's types once for the whole test program.
class Toolkit : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SoVolumeRendering::init(); }
};

// Returns an AssertionResult, not a bool, so that EXPECT_TRUE can print the two vectors.
inline ::testing::AssertionResult closeTo(const SbVec3f& actual, const SbVec3f& expected,
                                          float tolerance = 1e-5f) {
    if (actual.equals(expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ") is not ("
           << expected[0] << ", " << expected[1] << ", " << expected[2] << ")";
}

} // namespace standintest
