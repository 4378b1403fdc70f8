/*
 * Computes a periodic distance field over one unit cell, measures the volume it encloses and
 * stores it as a new surface. The cell, atom positions and radii are copied under a shared lock,
 * so the long grid calculation runs on local data without holding the registry. Atoms are sorted
 * into bins first, and each grid point then searches the bins outward for its smallest distance to
 * an atom sphere. For the contact surface a second pass rewrites that field from the places a
 * probe's centre can occupy. The surface entity is created only after the enclosed points have
 * been counted, and its components are then written under the exclusive lock.
 */
#include "scene/operations/VdwSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <shared_mutex>

#include <fmt/format.h>

#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/operations/CellGridSupport.h"

namespace {

struct GridShape {
    std::size_t na, nb, nc;  // intervals; the grid holds one more point per axis
    // The third axis runs fastest. With two intervals per axis, point (1, 0, 2) is at (1 * 3 + 0)
    // * 3 + 2 = 11.
    std::size_t index(std::size_t i, std::size_t j, std::size_t k) const { return (i * (nb + 1) + j) * (nc + 1) + k; }
};

// The atoms in bins over the cell, in fractions. A point visits the bins nearest to it
// first and stops once no atom in the remaining bins can come closer than its best value,
// so it sees a few dozen atoms, yet gets the minimum over all of them.
struct AtomBins {
    struct Offset {
        // Steps from the point's own bin along each axis, wrapped round the cell by the reader.
        int d[3];
        double reach;  // Å no atom of the bin can be nearer, wherever the point is in its own
    };
    // Stays zero when binAtoms gives up; execute then passes no bins to the field.
    std::array<long, 3> n{};
    std::array<double, 3> height{};  // of one bin across its faces, Å
    std::vector<std::uint32_t> start;  // of each bin in `order`, one past the last at the end
    std::vector<std::uint32_t> order;  // atom indices
    std::vector<Offset> offsets;  // nearest first
    bool complete = false;          // the offsets reach every bin
    double lastReach = 0.0;         // past this an incomplete list falls back to every atom
    std::vector<std::uint32_t> unbinned;  // too far outside the cell to place: every point tests them
    double slack = 0.0;  // the largest radius plus the rounding margin
};

// Evaluates the field at one grid point. It owns nothing: atoms, radii and bins point to data that
// must outlive it. Evaluation only reads, so several tasks can share one instance.
struct Field {
    GridShape shape;
    std::array<float, 3> origin;
    std::array<float, 3> step;  // fractional
    std::array<float, 9> matrix;
    const std::vector<std::array<double, 4>>* atoms;
    const std::vector<float>* radii;
    const AtomBins* bins;  // null: every point tests every atom

    // Each atom's distance goes to its image nearest in fractions, as the field is defined.
    float distance(const float p[3], std::size_t n) const {
        const auto& m = matrix;
        const auto& a = (*atoms)[n];
        float d[3];
        for (int axis = 0; axis < 3; ++axis) {
            d[axis] = p[axis] - static_cast<float>(a[axis]);
            // Rounding removes whole cells: a point at 0.95 and an atom at 0.05 differ by 0.90,
            // which becomes -0.10, the shorter way through the cell face.
            d[axis] -= std::nearbyint(d[axis]);
        }
        // The matrix is column-major and upper triangular, so elements 1, 2 and 5 are taken as
        // zero and not read.
        const float x = std::fma(m[0], d[0], std::fma(m[3], d[1], m[6] * d[2]));
        const float y = std::fma(m[4], d[1], m[7] * d[2]);
        const float z = m[8] * d[2];
        // Measured to the atom's sphere, not its centre: negative inside, zero on the surface,
        // positive outside.
        return std::sqrt(x * x + y * y + z * z) - (*radii)[n];
    }

    // Returns the minimum of distance() over the atoms. The bins only leave out atoms that cannot
    // lower the result, so both paths are meant to give the same value.
    float value(std::size_t i, std::size_t j, std::size_t k) const {
        const float p[3] = {origin[0] + float(i) * step[0], origin[1] + float(j) * step[1], origin[2] + float(k) * step[2]};
        float best = std::numeric_limits<float>::max();
        if (bins == nullptr) {
            for (std::size_t n = 0; n < atoms->size(); ++n) best = std::min(best, distance(p, n));
            return best;
        }
        const AtomBins& b = *bins;
        for (std::uint32_t n : b.unbinned) best = std::min(best, distance(p, n));
        long own[3];
        double below[3], above[3];  // from the point to its bin's lower and upper faces, Å
        for (int axis = 0; axis < 3; ++axis) {
            // Folds the fraction into one cell and scales it to bins: -0.25 with 10 bins becomes
            // 0.75 * 10 = 7.5, which is bin 7, half way between its faces.
            const double u = (double(p[axis]) - std::floor(double(p[axis]))) * double(b.n[axis]);
            // The clamp covers a fraction that rounds up to exactly 1 and would otherwise land one
            // bin past the end.
            own[axis] = std::clamp(long(std::floor(u)), 0l, b.n[axis] - 1);
            const double t = std::clamp(u - double(own[axis]), 0.0, 1.0);
            below[axis] = t * b.height[axis];
            above[axis] = (1.0 - t) * b.height[axis];
        }
        for (const AtomBins::Offset& o : b.offsets) {
            // The offsets are sorted by reach, so once one cannot improve the result none after it
            // can. With a slack of 1.7, a reach of 6.0 allows nothing below 4.3, which ends the
            // search if best is already 4.0.
            if (o.reach - b.slack > double(best)) return best;
            // A tighter bound than reach, using where the point lies in its bin. The distance to a
            // bin is at least the separation across the faces of any one axis, so the largest of
            // the three is a valid lower bound.
            double gap = 0.0;
            std::size_t bin = 0;
            for (int axis = 0; axis < 3; ++axis) {
                const int d = o.d[axis];
                const double h = b.height[axis];
                // Whole bins in between plus the rest of the point's own bin: two bins up, with
                // bins 2 Å high and 0.5 Å left above the point, gives 2.5 Å.
                double g = d > 0 ? (d - 1) * h + above[axis] : d < 0 ? (-d - 1) * h + below[axis] : 0.0;
                // Half way round the cell the bin is as near on the other side.
                if (d > 0 && 2 * d == b.n[axis]) g = std::min(g, (d - 1) * h + below[axis]);
                gap = std::max(gap, g);
                // A step is at most half the bin count, so one correction is enough: from bin 8 of
                // 10, three steps up give 11, which wraps to bin 1.
                long w = own[axis] + d;
                if (w >= b.n[axis]) w -= b.n[axis];
                if (w < 0) w += b.n[axis];
                bin = bin * std::size_t(b.n[axis]) + std::size_t(w);
            }
            // Skips this bin only. The gaps are not in sorted order, so a later bin may still hold
            // a nearer atom.
            if (gap - b.slack > double(best)) continue;
            for (std::uint32_t m = b.start[bin], last = b.start[bin + 1]; m < last; ++m)
                best = std::min(best, distance(p, b.order[m]));
        }
        // The list ran out before the result was certain, as in a wide void, so the point falls
        // back to the full scan.
        if (!b.complete && b.lastReach - b.slack <= double(best))
            for (std::size_t n = 0; n < atoms->size(); ++n) best = std::min(best, distance(p, n));
        return best;
    }
};

// Bins about two ångströms deep, not many more than atoms; the offsets cover what a point
// in all but the widest voids needs.
AtomBins binAtoms(const std::vector<std::array<double, 4>>& atoms, const std::vector<float>& radii,
                  const std::array<float, 9>& f, const std::array<float, 3>& origin) {
    // The early returns below hand back empty bins with zero counts, which makes the field test
    // every atom instead: slower, but it needs no assumptions about the cell.
    AtomBins bins;
    // The field reads only the upper triangle of the matrix: bound with the lattice it spans.
    const std::array<double, 9> m = {f[0], 0.0, 0.0, f[3], f[4], 0.0, f[6], f[7], f[8]};
    const std::array<double, 3> cellHeight = cellHeights(m);
    double largestRadius = 0.0, lengths = 0.0, farthestOrigin = 0.0;
    for (int axis = 0; axis < 3; ++axis) {
        // Written as a negated comparison so that a NaN height is rejected together with zero and
        // negative ones.
        if (!(cellHeight[axis] > 0.0) || !std::isfinite(cellHeight[axis])) return {};
        lengths += std::sqrt(m[3 * axis] * m[3 * axis] + m[3 * axis + 1] * m[3 * axis + 1] + m[3 * axis + 2] * m[3 * axis + 2]);
        farthestOrigin = std::max(farthestOrigin, std::abs(double(origin[axis])));
    }
    for (const float r : radii) largestRadius = std::max(largestRadius, double(r));
    if (!std::isfinite(largestRadius) || !std::isfinite(farthestOrigin) || atoms.size() >= (1ull << 31)) return {};
    constexpr double placeable = 16.0;  // fractions beyond this lose the precision the bins assume
    // Single-precision differences of fractions up to this size are off by far less.
    bins.slack = largestRadius + 1e-3 + 1e-5 * lengths * (1.0 + farthestOrigin + placeable);

    double edge = 2.0;
    // Reads edge by reference, so each round below sees the enlarged value. A height of 11 Å with
    // an edge of 2 Å gives 5 bins of 2.2 Å; an axis shorter than the edge still gets one bin.
    const auto countFor = [&](int axis) { return std::clamp(std::floor(cellHeight[axis] / edge), 1.0, 4096.0); };
    // Ties memory to the number of atoms: 100 atoms allow 464 bins, and no structure gets more
    // than 2^21.
    const double cap = std::min(4.0 * double(atoms.size()) + 64.0, double(1 << 21));
    // Enlarges the edge by the cube root of the excess, so eight times too many bins roughly
    // doubles it. The extra one percent keeps the edge growing when the excess is slight, and the
    // round limit guarantees an end.
    for (int round = 0; round < 64 && countFor(0) * countFor(1) * countFor(2) > cap; ++round)
        edge *= std::cbrt(countFor(0) * countFor(1) * countFor(2) / cap) * 1.01;
    for (int axis = 0; axis < 3; ++axis) {
        bins.n[axis] = long(countFor(axis));
        bins.height[axis] = cellHeight[axis] / double(bins.n[axis]);
    }

    const std::size_t total = std::size_t(bins.n[0]) * std::size_t(bins.n[1]) * std::size_t(bins.n[2]);
    // The largest 32-bit value marks an atom without a bin; the limit on the atom count above
    // keeps real indices clear of it.
    std::vector<std::uint32_t> binIndex(atoms.size(), std::numeric_limits<std::uint32_t>::max());
    bins.start.assign(total + 1, 0);
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        std::size_t bin = 0;
        bool placed = true;
        for (int axis = 0; axis < 3; ++axis) {
            // Narrowed to float first because distance() does the same; the bin must be chosen
            // from the very position that is measured later.
            const double a = static_cast<float>(atoms[i][axis]);
            placed = placed && std::abs(a) <= placeable;
            if (!placed) break;
            const long w = std::clamp(long(std::floor((a - std::floor(a)) * double(bins.n[axis]))), 0l, bins.n[axis] - 1);
            bin = bin * std::size_t(bins.n[axis]) + std::size_t(w);
        }
        if (!placed) {
            bins.unbinned.push_back(std::uint32_t(i));
            continue;
        }
        binIndex[i] = std::uint32_t(bin);
        // Counted one place ahead, so that the running sum below turns counts into start
        // positions: bins with 2, 0 and 3 atoms give starts 0, 2, 2, 5.
        ++bins.start[bin + 1];
    }
    for (std::size_t b = 0; b < total; ++b) bins.start[b + 1] += bins.start[b];
    // A moving write position per bin, kept apart so that start itself stays unchanged for the
    // lookups.
    std::vector<std::uint32_t> fill(bins.start.begin(), bins.start.end() - 1);
    bins.order.resize(bins.start[total]);
    for (std::size_t i = 0; i < atoms.size(); ++i)
        if (binIndex[i] != std::numeric_limits<std::uint32_t>::max()) bins.order[fill[binIndex[i]]++] = std::uint32_t(i);

    // Offsets one representative per bin, |d| least, out to about 12 Å beyond the largest radius.
    const double listReach = 12.0 + bins.slack;
    long from[3], to[3];
    bins.complete = true;
    for (int axis = 0; axis < 3; ++axis) {
        const long limit = long(std::ceil(listReach / bins.height[axis])) + 1;
        // Covers each bin once when the limit does not cut in: 5 bins give steps -2 to 2, and 6
        // bins give -2 to 3. For even counts, the step half way round exists only with a positive
        // sign, and Field::value checks both sides for it.
        from[axis] = -std::min((bins.n[axis] - 1) / 2, limit);
        to[axis] = std::min(bins.n[axis] / 2, limit);
        bins.complete = bins.complete && -from[axis] == (bins.n[axis] - 1) / 2 && to[axis] == bins.n[axis] / 2;
    }
    for (long a = from[0]; a <= to[0]; ++a)
        for (long b = from[1]; b <= to[1]; ++b)
            for (long c = from[2]; c <= to[2]; ++c) {
                const long d[3] = {a, b, c};
                // One step is taken off because the point and the atom may both touch the shared
                // face; the point's own bin and its direct neighbours therefore have a reach of 0.
                double reach = 0.0;
                for (int axis = 0; axis < 3; ++axis)
                    reach = std::max(reach, double(std::max(std::abs(d[axis]) - 1, 0l)) * bins.height[axis]);
                bins.offsets.push_back({{int(a), int(b), int(c)}, reach});
            }
    // The early return in Field::value depends on this order.
    std::stable_sort(bins.offsets.begin(), bins.offsets.end(),
                     [](const AtomBins::Offset& x, const AtomBins::Offset& y) { return x.reach < y.reach; });
    // An incomplete list is exhausted only where a bin beyond it could still hold the nearest atom.
    bins.lastReach = std::numeric_limits<double>::max();
    // Only axes cut short by the limit count. If one stops at 7 steps of 2.2 Å, the first bin left
    // out is 8 steps away with 7 whole bins between, so nothing in it is nearer than 15.4 Å.
    for (int axis = 0; axis < 3; ++axis)
        if (-from[axis] != (bins.n[axis] - 1) / 2 || to[axis] != bins.n[axis] / 2)
            bins.lastReach = std::min(bins.lastReach, double(std::min(-from[axis], to[axis])) * bins.height[axis]);
    return bins;
}

// Fills the last plane of each axis from the first, as the field repeats with the cell. The order
// matters: each later axis also copies the planes closed before it, so the far corner ends up with
// the value of point (0, 0, 0).
void copyClosingPlanes(Scene::GridValues& v, const GridShape& g) {
    for (std::size_t j = 0; j <= g.nb; ++j)
        for (std::size_t k = 0; k <= g.nc; ++k) v[g.index(g.na, j, k)] = v[g.index(0, j, k)];
    for (std::size_t i = 0; i <= g.na; ++i)
        for (std::size_t k = 0; k <= g.nc; ++k) v[g.index(i, g.nb, k)] = v[g.index(i, 0, k)];
    for (std::size_t i = 0; i <= g.na; ++i)
        for (std::size_t j = 0; j <= g.nb; ++j) v[g.index(i, j, g.nc)] = v[g.index(i, j, 0)];
}

bool near(double a, double b) { return std::abs(a - b) < 0.001; }

// Looks for an operator whose rotation is minus the identity (elements 0, 4 and 8 are the
// diagonal) and whose translation is a whole number of cells. A translation of 0.5 puts the centre
// elsewhere and does not count.
bool hasInversionAtOrigin(const Scene::UnitCellContext& cell) {
    return std::any_of(cell.operators.begin(), cell.operators.end(), [](const SymmetryOperation& op) {
        for (int i = 0; i < 9; ++i)
            if (!near(op.rotation[i], i % 4 == 0 ? -1.0 : 0.0)) return false;
        return std::all_of(op.translation.begin(), op.translation.end(),
                           [](double t) { return near(t - std::round(t), 0.0); });
    });
}

// Without a request, allows one task per 5000 points, at least one and at most the thread limit:
// 64000 points ask for 12.
unsigned tasksFor(std::uint64_t points, unsigned requested) {
    if (requested != 0) return std::clamp(requested, 1u, 16u);
    return std::min<unsigned>(cellGridThreadLimit(), unsigned(std::max<std::uint64_t>(1, points / 5000)));
}

}  // namespace

bool CalculateVdwSurface::execute(Structure& structure) {
    if (!hasValidUnitCell(structure)) return false;
    const std::vector<std::uint32_t> list = filterUnitCellAtoms(structure, filterMode);
    // The negated comparison also turns away a NaN resolution.
    if (list.empty() || !(gridResolution > 0.0f)) return false;

    Scene::UnitCellContext cell;
    std::vector<std::array<double, 4>> atoms;
    std::vector<float> radii;
    {
        std::shared_lock lock(structure.registryMutex);
        cell = *structure.unitCellContext();
        for (std::uint32_t e : list) {
            const ecs::Entity entity = toEntity(e);
            const auto* position = structure.registry.tryGet<Scene::FractionalCoordinateComponent>(entity);
            // Entities without fractional coordinates are left out, so atoms and radii can be
            // shorter than the list but stay parallel to each other.
            if (position == nullptr) continue;
            const std::uint8_t z = structure.registry.get<Scene::AtomDataComponent>(entity).atomicNumber;
            // Without a radius callback every atom gets a radius of 1.0 Å.
            const double vdw = structure.callbacks != nullptr && structure.callbacks->vdwRadius != nullptr
                                   ? structure.callbacks->vdwRadius(z)
                                   : 1.0;
            atoms.push_back({position->value[0], position->value[1], position->value[2], 0.0});
            // Growing each atom by the probe makes the zero level the limit for the probe's
            // centre: 1.7 Å with a 1.2 Å probe gives 2.9 Å.
            radii.push_back(static_cast<float>(vdw) + (surfaceType != 0 ? probeRadius : 0.0f));
        }
    }
    if (atoms.empty()) return false;

    // Rounds to whole intervals, so the real spacing differs slightly from the resolution: 10.1 Å
    // at 0.25 Å is 40.4, giving 40 intervals and 41 points.
    const long la = roundHalfAway(cell.dimensions[0] / gridResolution);
    const long lb = roundHalfAway(cell.dimensions[1] / gridResolution);
    const long lc = roundHalfAway(cell.dimensions[2] / gridResolution);
    if (la < 2 || lb < 2 || lc < 2) return false;
    // Limits the count before narrowing it to 32 bits, where a huge axis could otherwise wrap to a
    // small number and pass the size check.
    const auto clampAxis = [](long n) { return std::uint32_t(std::min<long>(n + 1, 1l << 30)); };
    if (checkedGridPointCount(clampAxis(la), clampAxis(lb), clampAxis(lc), maxCellGridPoints) == 0) return false;
    const GridShape g{std::size_t(la), std::size_t(lb), std::size_t(lc)};
    const std::size_t nA = g.na + 1, nB = g.nb + 1, nC = g.nc + 1;
    Scene::GridValues values;
    try {
        values.assign(nA * nB * nC, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    const AtomBins bins = binAtoms(atoms, radii, cell.orthogonalisationF, origin);
    const Field field{g,      origin, {1.0f / float(g.na), 1.0f / float(g.nb), 1.0f / float(g.nc)},
                      cell.orthogonalisationF, &atoms, &radii, bins.n[0] > 0 ? &bins : nullptr};
    // Index i mirrors to na - i, which is the inverted point only if twice the origin is a whole
    // number. With origin 0 and 40 intervals, index 10 at 0.25 mirrors to index 30 at 0.75, which
    // is -0.25 one cell on.
    const bool halfOrigin = std::all_of(origin.begin(), origin.end(), [](float o) {
        return std::abs(2.0 * o - std::round(2.0 * o)) < 1e-5;
    });
    // A filtered selection need not contain the inverted partner of each atom, so the shortcut is
    // kept for the unfiltered case.
    if (filterMode == 0 && halfOrigin && hasInversionAtOrigin(cell)) {
        // The field is inversion-symmetric: each value also stands at the mirrored point.
        const std::size_t half = nA / 2;
        // Tasks do not overlap: with 41 planes, the first half writes planes 0 to 19 and their
        // mirrors 40 to 21. All points of j and k are visited, so no closing copy is needed.
        runPlaneTasks(half, tasksFor(std::uint64_t(half) * (nB / 2) * (nC / 2), taskCount), [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t j = 0; j < nB; ++j)
                    for (std::size_t k = 0; k < nC; ++k) {
                        const double v = field.value(i, j, k);
                        values[g.index(i, j, k)] = v;
                        values[g.index(nA - 1 - i, nB - 1 - j, nC - 1 - k)] = v;
                    }
        });
        // An odd plane count leaves the middle plane, 20 of 0 to 40, which mirrors onto itself and
        // is computed directly.
        if (nA % 2 == 1)
            for (std::size_t j = 0; j < nB; ++j)
                for (std::size_t k = 0; k < nC; ++k) values[g.index(half, j, k)] = field.value(half, j, k);
    } else {
        // Computes one period only; the closing planes are copied afterwards.
        runPlaneTasks(g.na, tasksFor(std::uint64_t(g.na) * g.nb * g.nc, taskCount), [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t j = 0; j < g.nb; ++j)
                    for (std::size_t k = 0; k < g.nc; ++k) values[g.index(i, j, k)] = field.value(i, j, k);
        });
        copyClosingPlanes(values, g);
    }

    // For the contact surface, a point belongs to the space if some reachable probe centre lies
    // within a probe radius of it. The field so far is positive exactly where the centre can be.
    if (surfaceType == 2) {
        struct Offset {
            int di, dj, dk;
            float length;
        };
        std::vector<Offset> offsets;
        const auto& m = cell.orthogonalisationF;
        // Steps per axis needed to span the probe: 1.2 Å at a spacing of 0.25 Å is 4.8, so 5. The
        // length test below then trims this box to a sphere.
        const int ra = int(std::ceil(probeRadius / (cell.dimensions[0] / double(g.na))));
        const int rb = int(std::ceil(probeRadius / (cell.dimensions[1] / double(g.nb))));
        const int rc = int(std::ceil(probeRadius / (cell.dimensions[2] / double(g.nc))));
        for (int di = -ra; di <= ra; ++di)
            for (int dj = -rb; dj <= rb; ++dj)
                for (int dk = -rc; dk <= rc; ++dk) {
                    const float f[3] = {float(di) / float(g.na), float(dj) / float(g.nb), float(dk) / float(g.nc)};
                    const float x = m[0] * f[0] + m[3] * f[1] + m[6] * f[2];
                    const float y = m[4] * f[1] + m[7] * f[2];
                    const float z = m[8] * f[2];
                    const float length = std::sqrt(x * x + y * y + z * z);
                    if (length <= probeRadius) offsets.push_back({di, dj, dk, length});
                }
        // A separate array, because every point reads its neighbours' original values while other
        // tasks are writing results.
        Scene::GridValues contact;
        try {
            contact.assign(values.size(), 0.0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const float d = probeRadius;
        // The remainder of a negative number is negative in C++, hence the second step: -3 with 40
        // intervals becomes 37. It wraps by intervals, not points, since the closing plane repeats
        // plane 0.
        const auto wrap = [](long v, std::size_t n) { return std::size_t(((v % long(n)) + long(n)) % long(n)); };
        runPlaneTasks(g.na, tasksFor(std::uint64_t(g.na) * g.nb * g.nc, taskCount), [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t j = 0; j < g.nb; ++j)
                    for (std::size_t k = 0; k < g.nc; ++k) {
                        const float h = static_cast<float>(values[g.index(i, j, k)]);
                        // Stays at this value when no probe reaches the point. At h of -d or lower
                        // the search is skipped: the field changes by at most the distance moved,
                        // so nothing within d can be positive.
                        float v = -0.1f;
                        // Far enough into the open space that its whole neighbourhood is
                        // reachable, so no search is needed.
                        if (h > d) {
                            v = d + h;
                        } else if (h > -d) {
                            bool any = false;
                            for (const Offset& o : offsets) {
                                const std::size_t n = g.index(wrap(long(i) + o.di, g.na), wrap(long(j) + o.dj, g.nb),
                                                              wrap(long(k) + o.dk, g.nc));
                                if (values[n] > 0.0) {
                                    // Keeps the depth inside the nearest reachable probe: with a
                                    // radius of 1.2 Å and a centre 0.5 Å away the value is 0.7.
                                    v = any ? std::max(v, d - o.length) : d - o.length;
                                    any = true;
                                }
                            }
                        }
                        contact[g.index(i, j, k)] = v;
                    }
        });
        copyClosingPlanes(contact, g);
        values = std::move(contact);
    }

    // Lies below the smallest positive float, 2^-149. The stored values come from floats, so
    // comparing with it separates zero and negative values from positive ones.
    const double tiny = std::ldexp(1.0, -150);
    std::uint64_t count = 0;
    // Leaves out the closing planes, which would count the cell's faces twice.
    for (std::size_t i = 0; i < g.na; ++i)
        for (std::size_t j = 0; j < g.nb; ++j)
            for (std::size_t k = 0; k < g.nc; ++k) {
                const double v = values[g.index(i, j, k)];
                count += surfaceType == 0 ? v <= tiny : v > tiny;
            }
    if (count == 0) return false;
    // The share of points stands for the share of volume: 16000 of 64000 points is 0.25, or 250 Å³
    // of a 1000 Å³ cell.
    const double fraction = double(count) / (double(g.na) * double(g.nb) * double(g.nc));
    volume = fraction * cell.volume;
    percentage = fraction * 100.0;

    // Created this late so that the failures above leave no half-filled surface behind.
    SurfaceHandle surface = structure.surfaceManager.create();
    if (surface.isNull()) return false;
    surface.setName(surfaceType == 0 ? "van-der-Waals Surface" : surfaceType == 2 ? "Contact Surface" : "Void Space");
    surface.setNote(surfaceType == 0 ? fmt::format("vdW Volume: {:.2f} \u00c5\u00b3 ({:.1f}% occupied)", volume, percentage)
                                     : fmt::format("Volume: {:.2f} \u00c5\u00b3 ({:.1f}% porosity)", volume, percentage));
    {
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(surface.entity);
        // The size is in points, while the grid vectors below divide the cell axes by intervals;
        // mixing the two would stretch or shrink the surface by one step.
        registry.get<Scene::SurfaceGridSizeComponent>(e).value = {std::uint32_t(nA), std::uint32_t(nB), std::uint32_t(nC)};
        surface.volumetricData() = std::move(values);
        const std::array<std::size_t, 3> steps = {g.na, g.nb, g.nc};
        auto& vectors = surface.surfaceGridVectors();
        for (int axis = 0; axis < 3; ++axis)
            for (int r = 0; r < 3; ++r) vectors[axis][r] = cell.orthogonalisation[3 * axis + r] / double(steps[axis]);
        registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, 1);
        registry.emplaceOrReplace<Scene::SurfaceColorComponent>(
            e, Scene::SurfaceColorComponent{{0.933f, 0.867f, 0.533f}, {0.667f, 0.467f, 0.067f}});
        const auto start = cell.fractionalToCartesian({origin[0], origin[1], origin[2]});
        surface.setOrigin(Scene::Vec3d{start[0], start[1], start[2]});
    }
    // Runs between the two locked blocks, when this method does not hold registryMutex, and after
    // the grid values are in place.
    surface.updateSurfaceMinMax();
    {
        std::unique_lock lock(structure.registryMutex);
        surface.updateSurfaceModelMatrix();
    }
    return true;
}
