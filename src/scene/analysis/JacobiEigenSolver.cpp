/*
 * Diagonalises a symmetric 3×3 matrix in place with Jacobi rotations, giving sorted eigenvalues
 * and, on request, matching eigenvectors. For each of the first two columns a tracker keeps a row
 * and a magnitude for the largest entry below the diagonal. The main loop picks the larger tracked
 * one, rotates it to zero and refreshes the trackers, until the picked entry falls under the
 * tolerance or the rotations run out. The state field lets one object do this work once.
 */
#include "scene/analysis/JacobiEigenSolver.h"

#include <cmath>
#include <utility>

void JacobiEigenSolver::recomputeColumn0() {
    pivotRow[0] = 1;
    pivotValue[0] = std::fabs(at(1, 0));
    if (std::fabs(at(2, 0)) > pivotValue[0]) {
        pivotRow[0] = 2;
        pivotValue[0] = std::fabs(at(2, 0));
    }
}

// Column 1 has a single entry below the diagonal, so its row is always 2.
void JacobiEigenSolver::recomputeColumn1() {
    pivotRow[1] = 2;
    pivotValue[1] = std::fabs(at(2, 1));
}

void JacobiEigenSolver::updatePivots(int p, int q) {
    // The trackers are refreshed only where a rotation could have changed them, so a
    // tracked value may be stale (larger than the entry now is).
    if (p == 0 || q == 0) {
        recomputeColumn0();
    } else {
        const int r = static_cast<int>(pivotRow[0]);
        // After a (1, 2) rotation the tracked row is one of the two mixed, and the value may only
        // rise: with 0.5 tracked, an entry of 0.6 replaces it and 0.3 leaves it.
        if (r == p || r == q) {
            const double v = std::fabs(at(r, 0));
            if (v > pivotValue[0]) {
                pivotValue[0] = v;
                pivotRow[0] = static_cast<std::uint64_t>(r);
            }
        } else {
            const double v = std::fabs(at(r, 0));
            if (v > pivotValue[0]) pivotValue[0] = v;
            else recomputeColumn0();
        }
    }
    if (p == 1 || q == 1) {
        recomputeColumn1();
    } else {
        const int r = static_cast<int>(pivotRow[1]);
        if (r == p || r == q) {
            const double v = std::fabs(at(r, 1));
            if (v > pivotValue[1]) {
                pivotValue[1] = v;
                pivotRow[1] = static_cast<std::uint64_t>(r);
            }
        } else {
            const double v = std::fabs(at(r, 1));
            if (v > pivotValue[1]) pivotValue[1] = v;
            else recomputeColumn1();
        }
    }
}

// The comparisons are strict, so equal keys never swap. Mode 3 orders -3, 1, 2 as 1, 2, -3; an
// unknown mode keeps the diagonal's order.
bool JacobiEigenSolver::lessBySortMode(double a, double b) const {
    switch (sortMode) {
        case 1: return a < b;
        case 2: return a > b;
        case 3: return std::fabs(a) < std::fabs(b);
        case 4: return std::fabs(a) > std::fabs(b);
        default: return false;
    }
}

void JacobiEigenSolver::sortEigenvalues() {
    // Insertion sort: stable, so equal keys keep their column order.
    for (int i = 1; i < 3; ++i) {
        for (int j = i; j > 0 && lessBySortMode(eigenvalues[static_cast<std::size_t>(j)],
                                                eigenvalues[static_cast<std::size_t>(j - 1)]);
             --j) {
            std::swap(eigenvalues[static_cast<std::size_t>(j)], eigenvalues[static_cast<std::size_t>(j - 1)]);
        }
    }
}

void JacobiEigenSolver::sortEigenpairs() {
    for (int i = 1; i < 3; ++i) {
        for (int j = i; j > 0 && lessBySortMode(eigenvalues[static_cast<std::size_t>(j)],
                                                eigenvalues[static_cast<std::size_t>(j - 1)]);
             --j) {
            std::swap(eigenvalues[static_cast<std::size_t>(j)], eigenvalues[static_cast<std::size_t>(j - 1)]);
            for (int row = 0; row < 3; ++row) {
                // Eigenvectors are columns of a row-major array, so a whole column moves with its
                // eigenvalue.
                std::swap(eigenvectors[static_cast<std::size_t>(row * 3 + j)],
                          eigenvectors[static_cast<std::size_t>(row * 3 + j - 1)]);
            }
        }
    }
}

bool JacobiEigenSolver::solve(std::uint64_t maxRotations, double tolerance) {
    // A later call leaves the results alone and only reports whether the first one finished.
    if (state != 0) return state == 1;
    state = 2;
    eigenvalues = {0.0, 0.0, 0.0};
    if (computeEigenvectors == 1) eigenvectors = {1, 0, 0, 0, 1, 0, 0, 0, 1};

    recomputeColumn0();
    recomputeColumn1();

    for (std::uint64_t i = 1; i <= maxRotations; ++i) {
        const int p = pivotValue[1] > pivotValue[0] ? 1 : 0;
        // q is always greater than p, so at(q, p) lies in the lower triangle, the half the
        // trackers read.
        const int q = static_cast<int>(pivotRow[static_cast<std::size_t>(p)]);
        const double app = at(p, p);
        const double aqq = at(q, q);
        const double aqp = at(q, p);
        // Tests whether the entry still shifts either diagonal value: 5 + 1e-20 rounds to 5, a
        // shift of 0. Zeroing it then ends the loop just below for a positive tolerance.
        if (std::fabs(app - (app + aqp)) < tolerance && std::fabs(aqq - (aqp + aqq)) < tolerance) {
            at(q, p) = 0.0;
            if (p == 0) recomputeColumn0();
            else recomputeColumn1();
        }
        if (std::fabs(at(q, p)) < tolerance) break;

        // Equal diagonal values divide to infinity, which atan turns into a quarter turn, halved
        // to 45°. With 2 and 2 on the diagonal and 1 beside them, the rotation leaves 3 and 1.
        const double theta = std::atan(2.0 * at(q, p) / (at(p, p) - at(q, q)));
        const double c = std::cos(theta * 0.5);
        const double s = std::sin(theta * 0.5);
        for (int j = 0; j < 3; ++j) {
            const double ajp = at(j, p);
            const double ajq = at(j, q);
            at(j, p) = c * ajp + s * ajq;
            at(j, q) = c * ajq - s * ajp;
        }
        // Works on the columns already rotated above; both passes together keep the matrix
        // symmetric and its eigenvalues unchanged.
        for (int j = 0; j < 3; ++j) {
            const double apj = at(p, j);
            const double aqj = at(q, j);
            at(p, j) = c * apj + s * aqj;
            at(q, j) = c * aqj - s * apj;
        }
        // Accumulates the rotations from the identity, so column k stays paired with diagonal
        // entry k.
        if (computeEigenvectors == 1) {
            for (int j = 0; j < 3; ++j) {
                const std::size_t jp = static_cast<std::size_t>(j * 3 + p);
                const std::size_t jq = static_cast<std::size_t>(j * 3 + q);
                const double vjp = eigenvectors[jp];
                const double vjq = eigenvectors[jq];
                eigenvectors[jp] = c * vjp + s * vjq;
                eigenvectors[jq] = c * vjq - s * vjp;
            }
        }
        updatePivots(p, q);
    }

    eigenvalues = {at(0, 0), at(1, 1), at(2, 2)};
    if (computeEigenvectors == 1) sortEigenpairs();
    else sortEigenvalues();
    state = 1;
    return true;
}
