#include "scene/analysis/ChargeEquilibration.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "scene/ParallelChunks.h"
#include "scene/analysis/SlaterIntegrals.h"
#include "scene/reference/ElementTables.h"

namespace {

struct QeqParameters {
    double electronegativity;  // eV
    double hardness;           // eV
    double radius;             // Å
};

constexpr std::array<QeqParameters, 104> qeqParameters = {{
    {0, 0, 0},  // dummy
    {4.528, 13.8904, 0.371},  // H
    {9.66, 29.8397, 1.3},  // He
    {3.006, 4.772, 1.557},  // Li
    {4.877, 8.8859, 1.24},  // Be
    {5.11, 9.4999, 0.822},  // B
    {5.343, 10.1259, 0.759},  // C
    {6.899, 11.7599, 0.715},  // N
    {8.741, 13.3639, 0.669},  // O
    {10.874, 14.9479, 0.706},  // F
    {11.04, 21.0998, 1.768},  // Ne
    {2.843, 4.5919, 2.085},  // Na
    {3.951, 7.3859, 1.5},  // Mg
    {4.06, 7.1799, 1.201},  // Al
    {4.168, 6.974, 1.176},  // Si
    {5.463, 7.9999, 1.102},  // P
    {6.928, 8.9719, 1.047},  // S
    {8.564, 9.8919, 0.994},  // Cl
    {9.465, 12.7099, 2.108},  // Ar
    {2.421, 3.84, 2.586},  // K
    {3.231, 5.7599, 2.0},  // Ca
    {3.395, 6.16, 1.75},  // Sc
    {3.47, 6.7599, 1.607},  // Ti
    {3.65, 6.8199, 1.47},  // V
    {3.415, 7.7299, 1.402},  // Cr
    {3.325, 8.2099, 1.533},  // Mn
    {3.76, 8.2799, 1.393},  // Fe
    {4.105, 8.3499, 1.406},  // Co
    {4.465, 8.4099, 1.398},  // Ni
    {4.2, 8.4399, 1.434},  // Cu
    {5.106, 8.5699, 1.4},  // Zn
    {3.641, 6.32, 1.211},  // Ga
    {4.051, 6.8759, 1.189},  // Ge
    {5.188, 7.6179, 1.204},  // As
    {6.428, 8.2619, 1.224},  // Se
    {7.79, 8.8499, 1.141},  // Br
    {8.505, 11.4299, 2.27},  // Kr
    {2.331, 3.692, 2.77},  // Rb
    {3.024, 4.88, 2.415},  // Sr
    {3.83, 5.6199, 1.998},  // Y
    {3.4, 7.0999, 1.758},  // Zr
    {3.55, 6.7599, 1.603},  // Nb
    {3.465, 7.5099, 1.53},  // Mo
    {3.29, 7.9799, 1.5},  // Tc
    {3.575, 8.0299, 1.5},  // Ru
    {3.975, 8.0099, 1.509},  // Rh
    {4.32, 7.9999, 1.544},  // Pd
    {4.436, 6.268, 1.622},  // Ag
    {5.034, 7.9139, 1.6},  // Cd
    {3.506, 5.7919, 1.404},  // In
    {3.987, 6.248, 1.354},  // Sn
    {4.899, 6.6839, 1.404},  // Sb
    {5.816, 7.0519, 1.38},  // Te
    {6.822, 7.5239, 1.333},  // I
    {7.595, 9.9499, 2.459},  // Xe
    {2.183, 3.422, 2.984},  // Cs
    {2.814, 4.792, 2.442},  // Ba
    {2.8355, 5.483, 2.071},  // La
    {2.774, 5.384, 1.925},  // Ce
    {2.858, 5.128, 2.007},  // Pr
    {2.8685, 5.241, 2.007},  // Nd
    {2.881, 5.3459, 2.0},  // Pm
    {2.9115, 5.439, 1.978},  // Sm
    {2.8785, 5.575, 2.227},  // Eu
    {3.1665, 5.949, 1.968},  // Gd
    {3.018, 5.6679, 1.954},  // Tb
    {3.0555, 5.743, 1.934},  // Dy
    {3.127, 5.782, 1.925},  // Ho
    {3.1865, 5.829, 1.915},  // Er
    {3.2514, 5.8657, 2.0},  // Tm
    {3.2889, 5.93, 2.158},  // Yb
    {2.9629, 4.9258, 1.896},  // Lu
    {3.7, 6.7999, 1.759},  // Hf
    {5.1, 5.6999, 1.605},  // Ta
    {4.63, 6.6199, 1.538},  // W
    {3.96, 7.8399, 1.6},  // Re
    {5.14, 7.2599, 1.7},  // Os
    {5.0, 7.9999, 1.866},  // Ir
    {4.79, 8.8599, 1.557},  // Pt
    {4.894, 5.172, 1.618},  // Au
    {6.27, 8.3199, 1.6},  // Hg
    {3.2, 5.7999, 1.53},  // Tl
    {3.9, 7.0599, 1.444},  // Pb
    {4.69, 7.4799, 1.514},  // Bi
    {4.21, 8.4199, 1.48},  // Po
    {4.75, 9.4999, 1.47},  // At
    {5.37, 10.7399, 2.2},  // Rn
    {2.0, 4.0, 2.3},  // Fr
    {2.843, 4.868, 2.2},  // Ra
    {2.835, 5.67, 2.108},  // Ac
    {3.175, 5.81, 2.018},  // Th
    {2.985, 5.81, 1.8},  // Pa
    {3.341, 5.706, 1.713},  // U
    {3.549, 5.434, 1.8},  // Np
    {3.243, 5.638, 1.84},  // Pu
    {2.9895, 6.0069, 1.942},  // Am
    {2.8315, 6.3789, 1.9},  // Cm
    {3.1935, 6.0709, 1.9},  // Bk
    {3.197, 6.2019, 1.9},  // Cf
    {3.333, 6.1779, 1.9},  // Es
    {3.4, 6.2, 1.9},  // Fm
    {3.47, 6.22, 1.9},  // Md
    {3.475, 6.3499, 1.9},  // No
    {3.5, 6.4, 1.9},  // Lr
}};

constexpr double orbitalExponentFactor = 0.4913;
constexpr double hydrogenExponent = 1.0511513350684658;
constexpr std::uint8_t maxQeqElement = 103;

struct Orbital {
    std::uint32_t n;
    double zeta;  // inverse bohr
};

Orbital orbitalOf(std::uint8_t z, std::uint32_t maxN) {
    const std::uint32_t period = z == 0 ? 0u : ElementPeriods[z & 0x7F];
    std::uint32_t n = std::min(maxN, period);
    if (n == 0) n = 1;
    const double r = std::abs(qeqParameters[z].radius) / bohrInAngstrom;
    return {n, r < 0.001 ? 1.0 : orbitalExponentFactor * (2.0 * n + 1.0) / (2.0 * r)};
}

// A symmetric matrix as L D Lᵀ without row exchanges (the pivots of Doolittle's LU), half
// the work of a general factorisation. Lower triangle row-major; the diagonal holds D.
class SymmetricFactor {
public:
    // False when a pivot is (nearly) zero.
    bool factor(const std::vector<double>& matrix, std::size_t n) {
        n_ = n;
        f_ = matrix;
        std::vector<double> scaled(n);
        for (std::size_t k = 0; k < n; ++k) {
            const double pivot = at(k, k);
            if (std::abs(pivot) < 1e-8) return false;
            for (std::size_t j = k + 1; j < n; ++j) scaled[j] = at(j, k) / pivot;
            for (std::size_t i = k + 1; i < n; ++i) {
                const double c = at(i, k);
                if (c == 0.0) continue;
                double* row = &f_[i * n];
                for (std::size_t j = k + 1; j <= i; ++j) row[j] -= c * scaled[j];
            }
            for (std::size_t i = k + 1; i < n; ++i) at(i, k) = scaled[i];
        }
        return true;
    }

    // x = A⁻¹ x and y = A⁻¹ y in place, both in one sweep over the factor.
    void solve(std::vector<double>& x, std::vector<double>& y) const {
        const std::size_t n = n_;
        for (std::size_t i = 0; i < n; ++i) {
            const double* row = &f_[i * n];
            double sx = x[i], sy = y[i];
            for (std::size_t k = 0; k < i; ++k) {
                sx -= row[k] * x[k];
                sy -= row[k] * y[k];
            }
            x[i] = sx;
            y[i] = sy;
        }
        for (std::size_t i = 0; i < n; ++i) {
            x[i] /= f_[i * n + i];
            y[i] /= f_[i * n + i];
        }
        for (std::size_t k = n; k-- > 0;) {
            const double* row = &f_[k * n];
            const double xk = x[k], yk = y[k];
            for (std::size_t i = 0; i < k; ++i) {
                x[i] -= row[i] * xk;
                y[i] -= row[i] * yk;
            }
        }
    }

private:
    double& at(std::size_t i, std::size_t j) { return f_[i * n_ + j]; }
    std::size_t n_ = 0;
    std::vector<double> f_;
};

double maxAbs(const std::vector<double>& v) {
    double m = 0.0;
    for (const double x : v) m = std::max(m, std::abs(x));
    return m;
}

// The size of a correction next to the solution it corrects.
double relativeChange(const std::vector<double>& correction, const std::vector<double>& x) {
    const double size = maxAbs(x);
    return size > 0.0 ? maxAbs(correction) / size : maxAbs(correction);
}

// Solves `matrix` x = b and `matrix` y = c by iterative refinement on a factor of a nearby
// matrix: between passes only the hydrogen diagonal moves, so one factorisation serves
// many passes. x and y hold the start on entry. False when the refinement stalls and the
// factor is stale.
bool refine(std::vector<double>& x, std::vector<double>& y, const std::vector<double>& b, const std::vector<double>& c,
            const std::vector<double>& matrix, const SymmetricFactor& factor, bool freshFactor) {
    const std::size_t n = b.size();
    std::vector<double> rx(n), ry(n);
    double previous = 0.0;
    for (int step = 0; step < 30; ++step) {
        for (std::size_t i = 0; i < n; ++i) {
            const double* row = &matrix[i * n];
            double ax = 0.0, ay = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                ax += row[j] * x[j];
                ay += row[j] * y[j];
            }
            rx[i] = b[i] - ax;
            ry[i] = c[i] - ay;
        }
        factor.solve(rx, ry);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += rx[i];
            y[i] += ry[i];
        }
        const double change = std::max(relativeChange(rx, x), relativeChange(ry, y));
        if (change <= 1e-15) return true;
        // Rounding now limits the change: x and y are as good as a direct solve makes them.
        const bool stalled = step > 0 && change > 0.5 * previous;
        if (stalled) return freshFactor || change <= 1e-13;
        previous = change;
    }
    return freshFactor;
}

}  // namespace

double ChargeEquilibration::coulombIntegral(std::size_t i, std::size_t j) const {
    if (i >= atoms.size() || j >= atoms.size()) return 0.0;
    if (i == j) {
        const std::uint8_t z = atoms[i].atomicNumber;
        if (z == 1 && hydrogenCorrection != 0) {
            const double previous = i < charges.size() ? charges[i] : 0.0;
            return (previous / hydrogenExponent + 1.0) * qeqParameters[1].hardness;
        }
        return qeqParameters[z].hardness;
    }
    const QeqAtom& p = atoms[i];
    const QeqAtom& q = atoms[j];
    const double dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz) / bohrInAngstrom;
    Orbital a = orbitalOf(p.atomicNumber, maxPrincipalQuantumNumber);
    Orbital b = orbitalOf(q.atomicNumber, maxPrincipalQuantumNumber);
    if (a.n > b.n) std::swap(a, b);
    double j0 = 0.0;
    if (b.n > 3) j0 = coulombIntegral1s1s(r, a.zeta, b.zeta);
    else if (a.n == 1 && b.n == 1) j0 = coulombIntegral1s1s(r, a.zeta, b.zeta);
    else if (a.n == 1 && b.n == 2) j0 = coulombIntegral1s2s(r, a.zeta, b.zeta);
    else if (a.n == 2 && b.n == 2) j0 = coulombIntegral2s2s(r, a.zeta, b.zeta);
    else if (a.n == 1 && b.n == 3) j0 = coulombIntegral1s3s(r, a.zeta, b.zeta);
    else if (a.n == 2 && b.n == 3) j0 = coulombIntegral2s3s(r, a.zeta, b.zeta);
    else j0 = coulombIntegral3s3s(r, a.zeta, b.zeta);
    return j0 * hartreeInEv;
}

void ChargeEquilibration::solve(const std::vector<QeqAtom>& input) {
    atoms.clear();
    charges.clear();
    if (input.empty()) return;
    std::copy_if(input.begin(), input.end(), std::back_inserter(atoms),
                 [](const QeqAtom& a) { return a.atomicNumber <= maxQeqElement; });
    const std::size_t n = atoms.size();
    if (n == 0) return;
    if (n == 1) {
        charges = {totalCharge};
        return;
    }
    charges.assign(n, 0.0);
    std::vector<double> chi(n);
    for (std::size_t i = 0; i < n; ++i) chi[i] = qeqParameters[atoms[i].atomicNumber].electronegativity;
    const bool hasHydrogen =
        std::any_of(atoms.begin(), atoms.end(), [](const QeqAtom& a) { return a.atomicNumber == 1; });
    const int passes = hydrogenCorrection != 0 && hasHydrogen ? 50 : 1;

    // Only the diagonal changes between passes: the pair integrals are computed once.
    std::vector<double> a(n * n);
    const auto pairsOfRow = [&](std::size_t i) {
        for (std::size_t j = i + 1; j < n; ++j) a[i * n + j] = a[j * n + i] = std::max(0.0, coulombIntegral(i, j));
    };
    // Row k pairs with row n-1-k so that every chunk holds about the same number of pairs.
    forEachChunk((n + 1) / 2, 16, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t k = begin; k < end; ++k) {
            pairsOfRow(k);
            if (n - 1 - k != k) pairsOfRow(n - 1 - k);
        }
    });
    SymmetricFactor factor;
    bool factored = false;
    std::vector<double> u(n, 0.0), v(n, 0.0), ones(n, 1.0);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < n; ++i) a[i * n + i] = std::max(0.0, coulombIntegral(i, i));
        // u = A⁻¹χ and v = A⁻¹1 give the chemical potential and the charges.
        const bool solved = factored && refine(u, v, chi, ones, a, factor, false);
        if (!solved) {
            // A singular system has no charges to offer; the caller reports the count mismatch.
            if (!factor.factor(a, n)) {
                charges.clear();
                return;
            }
            factored = true;
            u = chi;
            v = ones;
            factor.solve(u, v);
            refine(u, v, chi, ones, a, factor, true);
        }
        double sumU = 0.0, sumV = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sumU += u[i];
            sumV += v[i];
        }
        const double mu = (totalCharge + sumU) / sumV;
        for (std::size_t i = 0; i < n; ++i) charges[i] = mu * v[i] - u[i];
    }
}
