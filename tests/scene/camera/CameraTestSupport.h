/*
 * Compares float arrays element by element for the camera tests and picks translations, columns
 * and rows out of column-major matrices.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "scene/SceneMath.h"

namespace cameratest {

// Stops at the first element out of tolerance but prints both arrays whole. N is deduced from both
// arguments, so arrays of different sizes do not compile.
template <std::size_t N>
::testing::AssertionResult near(const std::array<float, N>& got, const std::array<float, N>& want, float tolerance) {
    for (std::size_t i = 0; i < N; ++i) {
        // Written as a negated <= so that a NaN, which fails every comparison, counts as a
        // mismatch.
        if (!(std::fabs(got[i] - want[i]) <= tolerance)) {
            std::string text = "element " + std::to_string(i) + ": got (";
            for (std::size_t j = 0; j < N; ++j) text += (j ? ", " : "") + std::to_string(got[j]);
            text += "), want (";
            for (std::size_t j = 0; j < N; ++j) text += (j ? ", " : "") + std::to_string(want[j]);
            return ::testing::AssertionFailure() << text << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

inline Scene::Vec3f translationOf(const Scene::Mat4f& m) { return {m[12], m[13], m[14]}; }
inline Scene::Vec3f columnOf(const Scene::Mat4f& m, int c) { return {m[c * 4], m[c * 4 + 1], m[c * 4 + 2]}; }
// Row r of a column-major 3 x 3 view rotation.
inline Scene::Vec3f rowOf(const Scene::Mat3f& m, int r) { return {m[r], m[3 + r], m[6 + r]}; }

}  // namespace cameratest
