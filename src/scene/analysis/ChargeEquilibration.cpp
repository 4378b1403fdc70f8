#include "scene/analysis/ChargeEquilibration.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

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

// The lower triangle of a symmetric n × n matrix, diagonal included, row after row.
inline std::size_t rowStart(std::size_t i) { return i * (i + 1) / 2; }

// Two doubles in one SSE register: the kernels below work on pairs so that each takes
// half the instructions, and keep several sums apart to hide the latency of the additions.
using Pair = double __attribute__((vector_size(16)));

inline Pair load(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(double* p, Pair v) { std::memcpy(p, &v, sizeof v); }

inline double sum(Pair v) { return v[0] + v[1]; }

// Σ row[k]·x[k] and Σ row[k]·y[k] for k < n.
inline void dot2(const double* row, const double* x, const double* y, std::size_t n, double& sx, double& sy) {
    Pair x0{}, x1{}, y0{}, y1{};
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const Pair r0 = load(row + k), r1 = load(row + k + 2);
        x0 += r0 * load(x + k);
        x1 += r1 * load(x + k + 2);
        y0 += r0 * load(y + k);
        y1 += r1 * load(y + k + 2);
    }
    double tx = 0.0, ty = 0.0;
    for (; k < n; ++k) {
        tx += row[k] * x[k];
        ty += row[k] * y[k];
    }
    sx = sum(x0 + x1) + tx;
    sy = sum(y0 + y1) + ty;
}

inline double dot(const double* a, const double* b, std::size_t n) {
    Pair s0{}, s1{};
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        s0 += load(a + k) * load(b + k);
        s1 += load(a + k + 2) * load(b + k + 2);
    }
    double t = 0.0;
    for (; k < n; ++k) t += a[k] * b[k];
    return sum(s0 + s1) + t;
}

// The inner products of four rows with one row `b` over k < n: b is read once for all four.
inline void dot4(const double* b, const double* r0, const double* r1, const double* r2, const double* r3,
                 std::size_t n, double* out) {
    Pair s0{}, s1{}, s2{}, s3{};
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const Pair v = load(b + k);
        s0 += load(r0 + k) * v;
        s1 += load(r1 + k) * v;
        s2 += load(r2 + k) * v;
        s3 += load(r3 + k) * v;
    }
    out[0] = sum(s0);
    out[1] = sum(s1);
    out[2] = sum(s2);
    out[3] = sum(s3);
    if (k < n) {
        out[0] += r0[k] * b[k];
        out[1] += r1[k] * b[k];
        out[2] += r2[k] * b[k];
        out[3] += r3[k] * b[k];
    }
}

// x[k] -= a[k]·s and y[k] -= a[k]·t for k < n.
inline void subtract2(const double* a, double s, double t, std::size_t n, double* x, double* y) {
    const Pair sp = {s, s}, tp = {t, t};
    std::size_t k = 0;
    for (; k + 2 <= n; k += 2) {
        const Pair v = load(a + k);
        store(x + k, load(x + k) - v * sp);
        store(y + k, load(y + k) - v * tp);
    }
    for (; k < n; ++k) {
        x[k] -= a[k] * s;
        y[k] -= a[k] * t;
    }
}

// (ax, ay) -= S (x, y) for the symmetric S of packed lower rows. Rows go in pairs, so that
// x, y, ax and ay pass through the registers once for two rows.
void subtractSymmetricProduct2(const std::vector<double>& packed, std::size_t n, const double* x, const double* y,
                               double* ax, double* ay) {
    std::size_t i = 0;
    for (; i + 2 <= n; i += 2) {
        const double* r0 = &packed[rowStart(i)];
        const double* r1 = &packed[rowStart(i + 1)];
        const Pair x0 = {x[i], x[i]}, y0 = {y[i], y[i]}, x1 = {x[i + 1], x[i + 1]}, y1 = {y[i + 1], y[i + 1]};
        Pair sx0{}, sy0{}, sx1{}, sy1{};
        std::size_t k = 0;
        for (; k + 2 <= i; k += 2) {
            const Pair a0 = load(r0 + k), a1 = load(r1 + k), xk = load(x + k), yk = load(y + k);
            sx0 += a0 * xk;
            sy0 += a0 * yk;
            sx1 += a1 * xk;
            sy1 += a1 * yk;
            store(ax + k, load(ax + k) - (a0 * x0 + a1 * x1));
            store(ay + k, load(ay + k) - (a0 * y0 + a1 * y1));
        }
        double tx0 = sum(sx0), ty0 = sum(sy0), tx1 = sum(sx1), ty1 = sum(sy1);
        for (; k < i; ++k) {
            tx0 += r0[k] * x[k];
            ty0 += r0[k] * y[k];
            tx1 += r1[k] * x[k];
            ty1 += r1[k] * y[k];
            ax[k] -= r0[k] * x[i] + r1[k] * x[i + 1];
            ay[k] -= r0[k] * y[i] + r1[k] * y[i + 1];
        }
        // The block's own corner: S(i, i), S(i + 1, i) and S(i + 1, i + 1).
        ax[i] -= tx0 + r0[i] * x[i] + r1[i] * x[i + 1];
        ay[i] -= ty0 + r0[i] * y[i] + r1[i] * y[i + 1];
        ax[i + 1] -= tx1 + r1[i] * x[i] + r1[i + 1] * x[i + 1];
        ay[i + 1] -= ty1 + r1[i] * y[i] + r1[i + 1] * y[i + 1];
    }
    if (i < n) {
        const double* row = &packed[rowStart(i)];
        double sx = 0.0, sy = 0.0;
        dot2(row, x, y, i, sx, sy);
        subtract2(row, x[i], y[i], i, ax, ay);
        ax[i] -= sx + row[i] * x[i];
        ay[i] -= sy + row[i] * y[i];
    }
}

// A symmetric matrix as L D Lᵀ without row exchanges (the pivots of Doolittle's LU), half
// the work of a general factorisation. Packed lower rows: L below the diagonal, D on it.
class SymmetricFactor {
public:
    // False when a pivot is (nearly) zero.
    bool factor(const std::vector<double>& packed, std::size_t n) {
        n_ = n;
        f_ = packed;
        // Left-looking: a row first holds W = L·D against the finished rows above it, then
        // becomes L. Four rows at a time take each finished row from cache once.
        for (std::size_t block = 0; block < n; block += 4) {
            const std::size_t rows = std::min<std::size_t>(4, n - block);
            if (rows == 4) {
                double* r[4];
                for (std::size_t t = 0; t < 4; ++t) r[t] = &f_[rowStart(block + t)];
                for (std::size_t j = 0; j < block; ++j) {
                    double s[4];
                    dot4(&f_[rowStart(j)], r[0], r[1], r[2], r[3], j, s);
                    for (std::size_t t = 0; t < 4; ++t) r[t][j] -= s[t];
                }
            } else {
                for (std::size_t t = 0; t < rows; ++t) {
                    double* row = &f_[rowStart(block + t)];
                    for (std::size_t j = 0; j < block; ++j) row[j] -= dot(row, &f_[rowStart(j)], j);
                }
            }
            for (std::size_t i = block; i < block + rows; ++i) {
                double* row = &f_[rowStart(i)];
                for (std::size_t j = block; j < i; ++j) row[j] -= dot(row, &f_[rowStart(j)], j);
                double pivot = row[i];
                for (std::size_t j = 0; j < i; ++j) {
                    const double l = row[j] / f_[rowStart(j) + j];
                    pivot -= l * row[j];
                    row[j] = l;
                }
                if (std::abs(pivot) < 1e-8) return false;
                row[i] = pivot;
            }
        }
        return true;
    }

    // x = A⁻¹ x and y = A⁻¹ y in place, both in one sweep over the factor, two rows at a time.
    void solve(std::vector<double>& xv, std::vector<double>& yv) const {
        const std::size_t n = n_;
        double* x = xv.data();
        double* y = yv.data();
        std::size_t i = 0;
        for (; i + 2 <= n; i += 2) {
            const double* r0 = &f_[rowStart(i)];
            const double* r1 = &f_[rowStart(i + 1)];
            Pair sx0{}, sy0{}, sx1{}, sy1{};
            std::size_t k = 0;
            for (; k + 2 <= i; k += 2) {
                const Pair a0 = load(r0 + k), a1 = load(r1 + k), xk = load(x + k), yk = load(y + k);
                sx0 += a0 * xk;
                sy0 += a0 * yk;
                sx1 += a1 * xk;
                sy1 += a1 * yk;
            }
            double tx0 = sum(sx0), ty0 = sum(sy0), tx1 = sum(sx1), ty1 = sum(sy1);
            for (; k < i; ++k) {
                tx0 += r0[k] * x[k];
                ty0 += r0[k] * y[k];
                tx1 += r1[k] * x[k];
                ty1 += r1[k] * y[k];
            }
            x[i] -= tx0;
            y[i] -= ty0;
            x[i + 1] -= tx1 + r1[i] * x[i];
            y[i + 1] -= ty1 + r1[i] * y[i];
        }
        if (i < n) {
            double sx = 0.0, sy = 0.0;
            dot2(&f_[rowStart(i)], x, y, i, sx, sy);
            x[i] -= sx;
            y[i] -= sy;
        }
        for (std::size_t j = 0; j < n; ++j) {
            x[j] /= f_[rowStart(j) + j];
            y[j] /= f_[rowStart(j) + j];
        }
        // Backwards, rows k - 1 and k - 2 together; with n odd, row 0 is left with nothing to do.
        for (std::size_t k = n; k >= 2; k -= 2) {
            const double* r1 = &f_[rowStart(k - 1)];
            const double* r0 = &f_[rowStart(k - 2)];
            x[k - 2] -= r1[k - 2] * x[k - 1];
            y[k - 2] -= r1[k - 2] * y[k - 1];
            const Pair x1 = {x[k - 1], x[k - 1]}, y1 = {y[k - 1], y[k - 1]};
            const Pair x0 = {x[k - 2], x[k - 2]}, y0 = {y[k - 2], y[k - 2]};
            std::size_t j = 0;
            for (; j + 2 <= k - 2; j += 2) {
                const Pair a0 = load(r0 + j), a1 = load(r1 + j);
                store(x + j, load(x + j) - (a1 * x1 + a0 * x0));
                store(y + j, load(y + j) - (a1 * y1 + a0 * y0));
            }
            for (; j < k - 2; ++j) {
                x[j] -= r1[j] * x[k - 1] + r0[j] * x[k - 2];
                y[j] -= r1[j] * y[k - 1] + r0[j] * y[k - 2];
            }
        }
    }

private:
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

// Solves `matrix` x = b and `matrix` y = c (packed lower rows) by iterative refinement on a factor of a nearby
// matrix: between passes only the hydrogen diagonal moves, so one factorisation serves
// many passes. x and y hold the start on entry. False when the refinement stalls, or
// converges too slowly to beat a new factor, while the factor is stale.
bool refine(std::vector<double>& x, std::vector<double>& y, const std::vector<double>& b, const std::vector<double>& c,
            const std::vector<double>& matrix, const SymmetricFactor& factor, bool freshFactor) {
    const std::size_t n = b.size();
    std::vector<double> rx(n), ry(n);
    double previous = 0.0;
    for (int step = 0; step < 30; ++step) {
        rx = b;
        ry = c;
        subtractSymmetricProduct2(matrix, n, x.data(), y.data(), rx.data(), ry.data());
        factor.solve(rx, ry);
        for (std::size_t i = 0; i < n; ++i) {
            x[i] += rx[i];
            y[i] += ry[i];
        }
        const double change = std::max(relativeChange(rx, x), relativeChange(ry, y));
        if (change <= 1e-15) return true;
        // A fresh factor leaves only rounding to correct after its first step.
        if (freshFactor && step == 0 && change <= 1e-13) return true;
        if (step == 0) {
            previous = change;
            continue;
        }
        const double rate = change / previous;
        // Rounding now limits the change: x and y are as good as a direct solve makes them.
        if (rate > 0.5) return freshFactor || change <= 1e-13;
        // The next correction would be lost in rounding.
        if (change * rate <= 1e-14) return true;
        // A stale factor that needs many more steps costs more than a new one.
        if (!freshFactor && std::log(change / 1e-14) > 8.0 * std::log(1.0 / rate)) return false;
        previous = change;
    }
    return freshFactor;
}

// For a sequence that settles geometrically, its latest value q and the two before it
// (p, then e): the ratio of its last two steps, or 0 when they do not shrink.
double settlingRatio(const std::vector<double>& q, const std::vector<double>& p, const std::vector<double>& e) {
    double along = 0.0, last = 0.0;
    for (std::size_t i = 0; i < q.size(); ++i) {
        along += (q[i] - p[i]) * (p[i] - e[i]);
        last += (p[i] - e[i]) * (p[i] - e[i]);
    }
    const double ratio = last > 0.0 ? along / last : 0.0;
    return std::abs(ratio) <= 0.9 ? ratio : 0.0;
}

// The last three solutions of one right-hand side, newest first.
struct History {
    std::vector<double> latest, before, earlier;
    int count = 0;

    void push(const std::vector<double>& x) {
        earlier.swap(before);
        before.swap(latest);
        latest = x;
        ++count;
    }
    // Where the next solution most likely lies; x unchanged with fewer than three.
    void predict(std::vector<double>& x) const {
        if (count < 3) return;
        const double ratio = settlingRatio(latest, before, earlier);
        for (std::size_t i = 0; i < x.size(); ++i) x[i] += ratio * (x[i] - before[i]);
    }
};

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
    std::vector<double> a(rowStart(n));
    const auto pairsOfRow = [&](std::size_t i) {
        for (std::size_t j = 0; j < i; ++j) a[rowStart(i) + j] = std::max(0.0, coulombIntegral(j, i));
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
    History first, second;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < n; ++i) a[rowStart(i) + i] = std::max(0.0, coulombIntegral(i, i));
        // u = A⁻¹χ and v = A⁻¹1 give the chemical potential and the charges; they settle
        // with the charges, so their own trend is the best start.
        first.predict(u);
        second.predict(v);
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
        first.push(u);
        second.push(v);
        double sumU = 0.0, sumV = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            sumU += u[i];
            sumV += v[i];
        }
        const double mu = (totalCharge + sumU) / sumV;
        for (std::size_t i = 0; i < n; ++i) charges[i] = mu * v[i] - u[i];
    }
}
