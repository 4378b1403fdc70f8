#pragma once

#include <array>
#include <cstdint>

// Singular value decomposition A = U·Σ·Vᵀ of a general 3 × 3 matrix (row-major) built on
// the Jacobi solver: U from the eigenvectors of A·Aᵀ, V from a Givens reduction of Aᵀ·U.
// The caller sets the three result matrices to the identity and `state` to 0 first.
struct Svd3x3 {
    std::array<double, 9> matrix{};
    std::array<double, 9> leftVectors{1, 0, 0, 0, 1, 0, 0, 0, 1};     // by descending singular value
    std::array<double, 9> rightVectors{1, 0, 0, 0, 1, 0, 0, 0, 1};    // a product of plane rotations
    std::array<double, 9> singularValues{1, 0, 0, 0, 1, 0, 0, 0, 1};  // diagonal; the last carries det's sign
    std::uint8_t state = 0;  // 0 not computed, 2 computing, 1 computed

    bool compute();
};
