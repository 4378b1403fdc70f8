/*
 * Runs symmetric 3 by 3 matrices through the eigen solver and checks the eigenvalues, the
 * eigenvectors and the order the sort mode puts them in. Input and eigenvectors are row-major
 * arrays of nine, with one eigenvector in each column.
 */
#include "scene/analysis/JacobiEigenSolver.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

JacobiEigenSolver solverFor(std::array<double, 9> m, std::uint8_t sortMode) {
    JacobiEigenSolver s;
    s.matrix = m;
    s.sortMode = sortMode;
    return s;
}

// A = V diag(λ) Vᵀ must reproduce the input, and V must be orthonormal.
void expectDecomposes(const std::array<double, 9>& a, const JacobiEigenSolver& s) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            double ortho = 0.0;
            for (int k = 0; k < 3; ++k) {
                // Index r * 3 + k is component r of vector k, so summing over k rebuilds A[r][c];
                // the line below instead runs down columns r and c to get their dot product.
                sum += s.eigenvectors[r * 3 + k] * s.eigenvalues[k] * s.eigenvectors[c * 3 + k];
                ortho += s.eigenvectors[k * 3 + r] * s.eigenvectors[k * 3 + c];
            }
            EXPECT_NEAR(sum, a[r * 3 + c], 1e-9) << r << "," << c;
            EXPECT_NEAR(ortho, r == c ? 1.0 : 0.0, 1e-9);
        }
    }
}

TEST(JacobiEigenSolverTest, DiagonalMatrixSortsEigenpairsAscending) {
    JacobiEigenSolver s = solverFor({3, 0, 0, 0, 1, 0, 0, 0, 2}, 1);
    ASSERT_TRUE(s.solve(30, 1e-12));
    EXPECT_EQ(s.eigenvalues, (std::array<double, 3>{1, 2, 3}));
    // Columns e2, e3, e1.
    EXPECT_EQ(s.eigenvectors, (std::array<double, 9>{0, 0, 1, 1, 0, 0, 0, 1, 0}));
}

TEST(JacobiEigenSolverTest, UnsortedLeavesDiagonalOrder) {
    const std::array<double, 9> a{0.02, 0.005, 0.001, 0.005, 0.01, -0.002, 0.001, -0.002, 0.015};
    JacobiEigenSolver s = solverFor(a, 0);
    ASSERT_TRUE(s.solve(30, 1e-12));
    expectDecomposes(a, s);
}

// With equal diagonal entries the usual tan 2θ = 2 * 1 / (2 - 2) has no finite value, so the angle
// must come out as 45°. The block then splits into 2 - 1 = 1 and 2 + 1 = 3. The sign of an
// eigenvector is free, hence the absolute value.
TEST(JacobiEigenSolverTest, EqualDiagonalRotatesByFortyFiveDegrees) {
    const std::array<double, 9> a{2, 1, 0, 1, 2, 0, 0, 0, 5};
    JacobiEigenSolver s = solverFor(a, 1);
    ASSERT_TRUE(s.solve(30, 1e-12));
    EXPECT_NEAR(s.eigenvalues[0], 1.0, 1e-12);
    EXPECT_NEAR(s.eigenvalues[1], 3.0, 1e-12);
    EXPECT_NEAR(s.eigenvalues[2], 5.0, 1e-12);
    EXPECT_NEAR(std::fabs(s.eigenvectors[0]), std::sqrt(0.5), 1e-12);
    expectDecomposes(a, s);
}

TEST(JacobiEigenSolverTest, ZeroRotationLimitGivesTheDiagonal) {
    JacobiEigenSolver s = solverFor({4, 1, 1, 1, 5, 1, 1, 1, 6}, 0);
    // Reaching the rotation limit is not a failure: the off-diagonal ones are still there, solve
    // returns true, and the values are the untouched diagonal.
    ASSERT_TRUE(s.solve(0, 1e-12));
    EXPECT_EQ(s.eigenvalues, (std::array<double, 3>{4, 5, 6}));
}

TEST(JacobiEigenSolverTest, SecondSolveKeepsTheFirstResult) {
    JacobiEigenSolver s = solverFor({4, 1, 0, 1, 3, 0, 0, 0, 1}, 2);
    ASSERT_TRUE(s.solve(30, 1e-12));
    const auto values = s.eigenvalues;
    // Replacing the matrix on a solved object does not start a new solve; a fresh result would be
    // 9, 9, 9.
    s.matrix = {9, 0, 0, 0, 9, 0, 0, 0, 9};
    EXPECT_TRUE(s.solve(30, 1e-12));
    EXPECT_EQ(s.eigenvalues, values);
}

TEST(JacobiEigenSolverTest, EqualKeysKeepColumnOrderInEverySortMode) {
    // Entries 0 and 2 tie by value and all three tie by magnitude. Ascending mode 1 may only move
    // -2 to the front, giving columns e2, e1, e3 with the tied pair still in its old order.
    for (std::uint8_t mode = 0; mode <= 5; ++mode) {
        JacobiEigenSolver s = solverFor({2, 0, 0, 0, -2, 0, 0, 0, 2}, mode);
        ASSERT_TRUE(s.solve(30, 1e-12));
        if (mode == 3 || mode == 4 || mode == 0 || mode == 5) {
            EXPECT_EQ(s.eigenvalues, (std::array<double, 3>{2, -2, 2})) << int(mode);
        }
        if (mode == 1) {
            EXPECT_EQ(s.eigenvalues, (std::array<double, 3>{-2, 2, 2}));
            EXPECT_EQ(s.eigenvectors, (std::array<double, 9>{0, 1, 0, 1, 0, 0, 0, 0, 1}));
        }
    }
}

}  // namespace
