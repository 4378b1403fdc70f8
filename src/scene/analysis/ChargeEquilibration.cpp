#include "scene/analysis/ChargeEquilibration.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <future>
#include <thread>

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

// The rows of L⁻¹ by columns: column k from row k down, row after row.
inline std::size_t columnStart(std::size_t k, std::size_t n) { return k * (2 * n - k + 1) / 2; }

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Threads kept for one solve, which take the chunks of each sweep as they come free, so a
// member the system has put to sleep holds up no more than the chunk it took. Between
// sweeps members spin a moment, then sleep.
class Team {
public:
    explicit Team(unsigned size) : size_(std::max(1u, size)) {
        members_.reserve(size_ - 1);
        for (unsigned t = 1; t < size_; ++t) members_.push_back(std::async(std::launch::async, [this] { serve(); }));
    }
    ~Team() {
        stop_.store(true, std::memory_order_relaxed);
        next_.fetch_add(std::uint64_t{1} << 32, std::memory_order_release);
        next_.notify_all();
        for (std::future<void>& m : members_) m.wait();
    }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;

    unsigned size() const { return size_; }

    // body(c) for every chunk c < chunks, on the members and the calling thread; returns once all are done.
    template <class Body>
    void run(std::size_t chunks, const Body& body) {
        if (size_ == 1 || chunks <= 1) {
            for (std::size_t c = 0; c < chunks; ++c) body(c);
            return;
        }
        body_ = &body;
        call_ = [](const void* b, std::size_t c) { (*static_cast<const Body*>(b))(c); };
        chunks_.store(chunks, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        // A new sweep: the next generation in the high half, chunk 0 in the low half.
        const std::uint64_t generation = (next_.load(std::memory_order_relaxed) >> 32) + 1;
        next_.store(generation << 32, std::memory_order_release);
        next_.notify_all();
        work(generation);
        for (unsigned spin = 0; done_.load(std::memory_order_acquire) != chunks; ++spin) {
            if (spin < 4096) pause();
            else std::this_thread::yield();
        }
    }

private:
    // Takes chunks of `generation` until none is left. A chunk is taken only while its
    // sweep runs, and the next sweep's body and size are written only after every chunk
    // of this one was taken, so what this reads after a successful take belongs to it.
    void work(std::uint64_t generation) {
        std::uint64_t v = next_.load(std::memory_order_acquire);
        for (;;) {
            if ((v >> 32) != generation || (v & 0xFFFFFFFFu) >= chunks_.load(std::memory_order_relaxed)) return;
            if (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire)) continue;
            call_(body_, static_cast<std::size_t>(v & 0xFFFFFFFFu));
            done_.fetch_add(1, std::memory_order_release);
            v = next_.load(std::memory_order_acquire);
        }
    }

    void serve() {
        std::uint64_t seen = 0;
        for (;;) {
            std::uint64_t v = next_.load(std::memory_order_acquire);
            for (unsigned spin = 0; (v >> 32) == seen; ++spin) {
                if (spin < 4096) pause();
                else next_.wait(v, std::memory_order_acquire);
                v = next_.load(std::memory_order_acquire);
            }
            seen = v >> 32;
            if (stop_.load(std::memory_order_relaxed)) return;
            work(seen);
        }
    }

    unsigned size_;
    std::vector<std::future<void>> members_;
    std::atomic<std::uint64_t> next_{0};  // generation << 32 | next chunk
    std::atomic<std::size_t> done_{0};
    std::atomic<bool> stop_{false};
    // Atomic because a member that finished the last sweep may still look at it while the
    // next sweep's size is written; what it reads then only sends it back to wait.
    std::atomic<std::size_t> chunks_{0};
    const void* body_ = nullptr;
    void (*call_)(const void*, std::size_t) = nullptr;
};

// Where chunk t of `size` starts when rows cost alike, cost their index, or cost their
// distance from the end (t = size gives n).
std::size_t evenSplit(std::size_t n, unsigned t, unsigned size) { return n * t / size; }
std::size_t risingSplit(std::size_t n, unsigned t, unsigned size) {
    return std::min(n, static_cast<std::size_t>(std::lround(static_cast<double>(n) * std::sqrt(double(t) / size))));
}
std::size_t fallingSplit(std::size_t n, unsigned t, unsigned size) { return n - risingSplit(n, size - t, size); }

// A = L D Lᵀ (the pivots of Doolittle's LU, no row exchanges) and its corrections
// x += L⁻ᵀ D⁻¹ L⁻¹ r on a team. L⁻¹ is kept by rows and by columns, so that every product
// is a sweep over rows in chunks that share nothing they write and never wait on each other.
// Each row's sums run in one fixed order, so the result does not depend on the team size.
class TeamFactor {
public:
    TeamFactor(Team& team, std::size_t n)
        : team_(team), n_(n), f_(rowStart(n)), byRow_(rowStart(n)), byColumn_(rowStart(n)), inversePivot_(n),
          wu_(n), wv_(n), sizes_(4 * team.size()) {
        const unsigned size = 4 * team.size();
        for (unsigned t = 0; t <= size; ++t) {
            even_.push_back(evenSplit(n, t, size));
            rising_.push_back(risingSplit(n, t, size));
            falling_.push_back(fallingSplit(n, t, size));
            // L⁻¹ column k costs (n - k)² / 2.
            const double left = std::cbrt(1.0 - double(t) / size);
            columns_.push_back(t == size ? n : std::min(n, static_cast<std::size_t>(std::lround(double(n) * (1.0 - left)))));
        }
    }

    // The chunks of a sweep, and where each starts in a sweep of rows that cost alike.
    std::size_t chunks() const { return sizes_.size(); }
    const std::vector<std::size_t>& evenRows() const { return even_; }

    // Factors the lower triangle of the full rows of `a`; false when a pivot is (nearly) zero.
    bool factor(const std::vector<double>& a) {
        const std::size_t n = n_;
        team_.run(chunks(), [&](std::size_t t) {
            for (std::size_t i = rising_[t]; i < rising_[t + 1]; ++i)
                std::copy_n(&a[i * n], i + 1, &f_[rowStart(i)]);
        });
        // Left-looking: a row first holds W = L·D, then becomes L. Each block of rows takes
        // its columns left of the block on the team, four rows to a chunk, then its own
        // triangle on the calling thread. The block size sets which sums run in which
        // order, so it stays the same for any team.
        constexpr std::size_t block = 32;
        for (std::size_t first = 0; first < n; first += block) {
            const std::size_t last = std::min(n, first + block);
            if (first > 0)
                team_.run((last - first + 3) / 4, [&](std::size_t t) { updateLeftColumns(first + 4 * t, last, first); });
            for (std::size_t i = first; i < last; ++i) {
                double* row = &f_[rowStart(i)];
                for (std::size_t j = first; j < i; ++j) row[j] -= dot(row, &f_[rowStart(j)], j);
                Pair p0{}, p1{};
                std::size_t j = 0;
                for (; j + 4 <= i; j += 4) {
                    const Pair w0 = load(row + j), w1 = load(row + j + 2);
                    const Pair l0 = w0 * load(&inversePivot_[j]), l1 = w1 * load(&inversePivot_[j + 2]);
                    p0 += l0 * w0;
                    p1 += l1 * w1;
                    store(row + j, l0);
                    store(row + j + 2, l1);
                }
                double pivot = row[i] - sum(p0 + p1);
                for (; j < i; ++j) {
                    const double l = row[j] * inversePivot_[j];
                    pivot -= l * row[j];
                    row[j] = l;
                }
                if (std::abs(pivot) < 1e-8) return false;
                row[i] = pivot;
                inversePivot_[i] = 1.0 / pivot;
            }
        }
        // L⁻¹ column by column: each is L solved for one unit vector, on its own.
        team_.run(chunks(), [&](std::size_t t) {
            for (std::size_t k = columns_[t]; k < columns_[t + 1]; ++k) {
                double* column = &byColumn_[columnStart(k, n)];
                column[0] = 1.0;
                for (std::size_t i = k + 1; i < n; ++i) column[i - k] = -dot(&f_[rowStart(i) + k], column, i - k);
            }
        });
        team_.run(chunks(), [&](std::size_t t) {
            for (std::size_t i = rising_[t]; i < rising_[t + 1]; ++i) {
                double* row = &byRow_[rowStart(i)];
                for (std::size_t k = 0; k <= i; ++k) row[k] = byColumn_[columnStart(k, n) + i - k];
            }
        });
        return true;
    }

    // x += M⁻¹ ru and y += M⁻¹ rv; the larger of the corrections' sizes next to their solutions.
    double correct(const std::vector<double>& ru, const std::vector<double>& rv, std::vector<double>& x,
                   std::vector<double>& y) {
        const std::size_t n = n_;
        team_.run(chunks(), [&](std::size_t t) {
            for (std::size_t i = rising_[t]; i < rising_[t + 1]; ++i) {
                double su = 0.0, sv = 0.0;
                dot2(&byRow_[rowStart(i)], ru.data(), rv.data(), i + 1, su, sv);
                wu_[i] = su * inversePivot_[i];
                wv_[i] = sv * inversePivot_[i];
            }
        });
        team_.run(chunks(), [&](std::size_t t) {
            Sizes s;
            for (std::size_t k = falling_[t]; k < falling_[t + 1]; ++k) {
                double cu = 0.0, cv = 0.0;
                dot2(&byColumn_[columnStart(k, n)], wu_.data() + k, wv_.data() + k, n - k, cu, cv);
                x[k] += cu;
                y[k] += cv;
                s.correctionX = std::max(s.correctionX, std::abs(cu));
                s.correctionY = std::max(s.correctionY, std::abs(cv));
                s.x = std::max(s.x, std::abs(x[k]));
                s.y = std::max(s.y, std::abs(y[k]));
            }
            sizes_[t] = s;
        });
        Sizes all;
        for (const Sizes& s : sizes_) {
            all.correctionX = std::max(all.correctionX, s.correctionX);
            all.correctionY = std::max(all.correctionY, s.correctionY);
            all.x = std::max(all.x, s.x);
            all.y = std::max(all.y, s.y);
        }
        // The size of a correction next to the solution it corrects.
        const auto relative = [](double correction, double size) { return size > 0.0 ? correction / size : correction; };
        return std::max(relative(all.correctionX, all.x), relative(all.correctionY, all.y));
    }

private:
    // Row i's columns left of `left` for the (at most four) rows from `begin` below `end`.
    void updateLeftColumns(std::size_t begin, std::size_t end, std::size_t left) {
        if (begin >= end) return;
        if (end - begin >= 4) {
            double* r[4];
            for (std::size_t t = 0; t < 4; ++t) r[t] = &f_[rowStart(begin + t)];
            for (std::size_t j = 0; j < left; ++j) {
                double s[4];
                dot4(&f_[rowStart(j)], r[0], r[1], r[2], r[3], j, s);
                for (std::size_t t = 0; t < 4; ++t) r[t][j] -= s[t];
            }
            return;
        }
        for (std::size_t i = begin; i < end; ++i) {
            double* row = &f_[rowStart(i)];
            for (std::size_t j = 0; j < left; ++j) row[j] -= dot(row, &f_[rowStart(j)], j);
        }
    }

    struct alignas(64) Sizes {
        double correctionX = 0.0, correctionY = 0.0, x = 0.0, y = 0.0;
    };

    Team& team_;
    std::size_t n_;
    std::vector<double> f_, byRow_, byColumn_, inversePivot_, wu_, wv_;
    std::vector<Sizes> sizes_;
    // Each chunk's first row in sweeps of rows costing alike, costing their index, costing
    // their distance from the end, and its first column of L⁻¹.
    std::vector<std::size_t> even_, rising_, falling_, columns_;
};

// r = b - A x and s = c - A y over the full rows of A, on the team.
void residuals(Team& team, const TeamFactor& factor, const std::vector<double>& a, const std::vector<double>& x,
               const std::vector<double>& y, const std::vector<double>& b, const std::vector<double>& c,
               std::vector<double>& r, std::vector<double>& s) {
    const std::size_t n = b.size();
    const std::vector<std::size_t>& rows = factor.evenRows();
    team.run(factor.chunks(), [&](std::size_t t) {
        for (std::size_t i = rows[t]; i < rows[t + 1]; ++i) {
            double sx = 0.0, sy = 0.0;
            dot2(&a[i * n], x.data(), y.data(), n, sx, sy);
            r[i] = b[i] - sx;
            s[i] = c[i] - sy;
        }
    });
}

// Solves A x = b and A y = c (A in full rows) by iterative refinement on a factor of a nearby
// matrix: between passes only the hydrogen diagonal moves, so one factorisation serves
// many passes. x and y hold the start on entry. False when the refinement stalls, or
// converges too slowly to beat a new factor, while the factor is stale.
bool refine(Team& team, std::vector<double>& x, std::vector<double>& y, const std::vector<double>& b,
            const std::vector<double>& c, const std::vector<double>& a, TeamFactor& factor, bool freshFactor) {
    const std::size_t n = b.size();
    std::vector<double> rx(n), ry(n);
    double previous = 0.0;
    for (int step = 0; step < 30; ++step) {
        residuals(team, factor, a, x, y, b, c, rx, ry);
        const double change = factor.correct(rx, ry, x, y);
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

    // Small systems are not worth a team's start and its waits.
    Team team(std::min<unsigned>({chunkThreads(), 8u, static_cast<unsigned>(std::max<std::size_t>(1, n / 32))}));
    TeamFactor factor(team, n);

    // Only the diagonal changes between passes: the pair integrals are computed once.
    std::vector<double> a(n * n);
    const auto pairsOfRow = [&](std::size_t i) {
        for (std::size_t j = 0; j < i; ++j) a[i * n + j] = std::max(0.0, coulombIntegral(j, i));
    };
    // Row k pairs with row n-1-k so that every chunk holds about the same number of pairs.
    const std::size_t halfRows = (n + 1) / 2;
    team.run(factor.chunks(), [&](std::size_t t) {
        const std::size_t chunks = factor.chunks();
        for (std::size_t k = halfRows * t / chunks; k < halfRows * (t + 1) / chunks; ++k) {
            pairsOfRow(k);
            if (n - 1 - k != k) pairsOfRow(n - 1 - k);
        }
    });
    team.run(factor.chunks(), [&](std::size_t t) {
        const std::vector<std::size_t>& rows = factor.evenRows();
        for (std::size_t i = rows[t]; i < rows[t + 1]; ++i)
            for (std::size_t j = i + 1; j < n; ++j) a[i * n + j] = a[j * n + i];
    });
    bool factored = false;
    std::vector<double> u(n, 0.0), v(n, 0.0), ones(n, 1.0);
    History first, second;
    for (int pass = 0; pass < passes; ++pass) {
        for (std::size_t i = 0; i < n; ++i) a[i * n + i] = std::max(0.0, coulombIntegral(i, i));
        // u = A⁻¹χ and v = A⁻¹1 give the chemical potential and the charges; they settle
        // with the charges, so their own trend is the best start.
        first.predict(u);
        second.predict(v);
        const bool solved = factored && refine(team, u, v, chi, ones, a, factor, false);
        if (!solved) {
            // A singular system has no charges to offer; the caller reports the count mismatch.
            if (!factor.factor(a)) {
                charges.clear();
                return;
            }
            factored = true;
            std::fill(u.begin(), u.end(), 0.0);
            std::fill(v.begin(), v.end(), 0.0);
            factor.correct(chi, ones, u, v);
            refine(team, u, v, chi, ones, a, factor, true);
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
