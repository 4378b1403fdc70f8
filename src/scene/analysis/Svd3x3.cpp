/*
 * Factors a 3 × 3 matrix in two stages. A Jacobi eigen solve of A·Aᵀ gives U, then three plane
 * rotations reduce B = Aᵀ·U to a diagonal; its entries are the singular values and the accumulated
 * rotations are V. The second stage reads the finished U, so a failed solve returns before any
 * result matrix is written.
 */
#include "scene/analysis/Svd3x3.h"

#include <cmath>

#include "scene/analysis/JacobiEigenSolver.h"

namespace {

using Mat3 = std::array<double, 9>;

// Rotates rows i and j of `b` so that b[j][col] becomes 0 and returns the rotation's
// (c, s); below 2^-52 the pair is left alone.
void givens(Mat3& b, Mat3& q, int i, int j, int col) {
    const double x = b[static_cast<std::size_t>(i * 3 + col)];
    const double y = b[static_cast<std::size_t>(j * 3 + col)];
    const double r2 = x * x + y * y;
    double c = 1.0, s = 0.0;
    // For x = 3 and y = 4, r is 5, c 0.6 and s 0.8, and the pair becomes (5, 0).
    if (r2 >= 2.220446049250313e-16) {
        const double r = std::sqrt(r2);
        c = x / r;
        s = y / r;
    }
    for (int k = 0; k < 3; ++k) {
        const std::size_t ik = static_cast<std::size_t>(i * 3 + k), jk = static_cast<std::size_t>(j * 3 + k);
        const double bi = b[ik], bj = b[jk];
        b[ik] = c * bi + s * bj;
        b[jk] = -s * bi + c * bj;
    }
    // Q accumulates the transposed rotations so that the original B equals Q·T.
    for (int k = 0; k < 3; ++k) {
        const std::size_t ki = static_cast<std::size_t>(k * 3 + i), kj = static_cast<std::size_t>(k * 3 + j);
        const double qi = q[ki], qj = q[kj];
        q[ki] = c * qi + s * qj;
        q[kj] = -s * qi + c * qj;
    }
}

}  // namespace

bool Svd3x3::compute() {
    // Stays 2 if the solver fails.
    state = 2;
    const Mat3& a = matrix;
    JacobiEigenSolver solver;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) sum += a[static_cast<std::size_t>(r * 3 + k)] * a[static_cast<std::size_t>(c * 3 + k)];
            solver.matrix[static_cast<std::size_t>(r * 3 + c)] = sum;
        }
    solver.computeEigenvectors = 1;
    solver.sortMode = static_cast<std::uint8_t>(EigenSortMode::Descending);
    if (!solver.solve(30, 1e-12)) return false;
    leftVectors = solver.eigenvectors;

    // B = Aᵀ·U: column k is Aᵀ·u_k.
    Mat3 b{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k)
                sum += a[static_cast<std::size_t>(k * 3 + r)] * leftVectors[static_cast<std::size_t>(k * 3 + c)];
            b[static_cast<std::size_t>(r * 3 + c)] = sum;
        }
    Mat3 q{1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The columns of B are orthogonal, so clearing the entries below the diagonal empties those
    // above it too. Column 0 must go first: the last call mixes rows 1 and 2, whose column 0
    // entries are 0 by then and stay 0.
    givens(b, q, 0, 1, 0);
    givens(b, q, 0, 2, 0);
    givens(b, q, 1, 2, 1);
    rightVectors = q;
    singularValues = {b[0], 0, 0, 0, b[4], 0, 0, 0, b[8]};
    state = 1;
    return true;
}
