#pragma once

#include <array>
#include <cstdint>

// Ordering of the eigenpairs after a solve: 0 none, 1 ascending, 2 descending,
// 3 ascending by magnitude, 4 descending by magnitude; other values sort nothing.
enum class EigenSortMode : std::uint8_t {
    None = 0,
    Ascending = 1,
    Descending = 2,
    AscendingMagnitude = 3,
    DescendingMagnitude = 4,
};

// Diagonalises the symmetric 3 x 3 matrix the caller fills in by Jacobi plane
// rotations. A plain value: fill, solve once, read. Column k of `eigenvectors`
// (row-major) belongs to eigenvalue k.
struct JacobiEigenSolver {
    std::array<double, 9> matrix{};        // row-major; worked on in place
    std::array<double, 9> eigenvectors{};  // row-major
    std::array<double, 3> eigenvalues{};
    std::array<double, 2> pivotValue{};
    std::array<std::uint64_t, 2> pivotRow{};
    std::uint8_t computeEigenvectors = 1;
    std::uint8_t sortMode = 0;
    std::uint8_t state = 0;  // 0 not solved, 2 solving, 1 solved

    // Returns true; a solved object returns its stored outcome without recomputing.
    bool solve(std::uint64_t maxRotations, double tolerance);

    void updatePivots(int p, int q);
    void sortEigenvalues();
    void sortEigenpairs();

private:
    double& at(int row, int col) { return matrix[static_cast<std::size_t>(row * 3 + col)]; }
    void recomputeColumn0();
    void recomputeColumn1();
    bool lessBySortMode(double a, double b) const;
};
