/*
 * Computes an electron density on a grid over one unit cell by summing Gaussian terms of the atoms
 * and their lattice images, and stores it as a surface. Atom data is copied under a shared lock,
 * expanded into every image within the cut-off of the cell, and sorted into bins. Plane tasks then
 * evaluate the grid points from those read-only lists, each writing its own planes. The closing
 * planes are copied from the first ones before the values move into the surface. The bins only
 * save distance tests: a point sums the same images in the same order without them.
 */
#include "scene/operations/ElectronDensity.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <mutex>
#include <new>
#include <optional>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/StructureFactors.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/operations/CellGridSupport.h"

namespace {

// One atom copy at a Cartesian position. At squared distance r2 it adds the sum over t of coef[t]
// · exp(expo[t] · r2), so expo already holds the negative sign.
struct DensityImage {
    float x, y, z, unused;
    float coef[4];
    float expo[4];
};

// An atom before its lattice images are made: its position in cell fractions, and the Gaussian
// terms that each image copies.
struct AtomTerms {
    std::array<float, 3> fractional;
    float coef[4];
    float expo[4];
};

// The matrix is stored column by column: o[0] to o[2] is the first cell vector, o[3] to o[5] the
// second, o[6] to o[8] the third.
std::array<float, 3> toCartesian(const std::array<float, 9>& o, float a, float b, float c) {
    return {o[0] * a + o[3] * b + o[6] * c, o[1] * a + o[4] * b + o[7] * c, o[2] * a + o[5] * b + o[8] * c};
}

float squaredDistance(const std::array<float, 3>& p, const DensityImage& image) {
    const float dx = p[0] - image.x, dy = p[1] - image.y, dz = p[2] - image.z;
    return dx * dx + dy * dy + dz * dz;
}

// The images sorted into bins over the box they fill, in fractions of the cell, so that a
// point tests only the images whose fractions can lie within the cut-off of its own.
struct ImageBins {
    bool valid = false;  // false: every point tests every image
    std::array<double, 3> low{}, scale{}, reach{};  // bin = floor((f - low) · scale); reach in fractions
    std::array<long, 3> n{};
    std::vector<std::uint32_t> start;  // of each bin in `order`, one past the last at the end
    std::vector<std::uint32_t> order;  // image indices, ascending within a bin
    std::vector<std::array<float, 3>> at;  // their Cartesian positions, in bin order

    // Clamping sends a fraction outside the box to the nearest border bin, so the result is always
    // a usable index. With low 0, scale 4 and n 4, f = 0.6 gives bin 2 and f = 1.3 gives 5,
    // clamped to 3.
    long binOf(int axis, double f) const { return std::clamp(long(std::floor((f - low[axis]) * scale[axis])), 0l, n[axis] - 1); }

    // Takes the same point twice: q in fractions picks the bins, p in Cartesian coordinates
    // measures the distance. Hits are appended to `near` in bin order, not image order, so the
    // caller clears the list before and sorts it after.
    void collect(const std::array<float, 3>& q, const std::array<float, 3>& p, float cutoff2,
                 std::vector<std::pair<std::uint32_t, float>>& near) const {
        long from[3], to[3];
        for (int axis = 0; axis < 3; ++axis) {
            // A point whose reach misses the box altogether has no image near it. Without this
            // test binOf would clamp the range to border bins and scan them for nothing.
            if (double(q[axis]) + reach[axis] < low[axis] || double(q[axis]) - reach[axis] > low[axis] + double(n[axis]) / scale[axis])
                return;
            from[axis] = binOf(axis, double(q[axis]) - reach[axis]);
            to[axis] = binOf(axis, double(q[axis]) + reach[axis]);
        }
        for (long a = from[0]; a <= to[0]; ++a)
            for (long b = from[1]; b <= to[1]; ++b) {
                const std::size_t row = (std::size_t(a) * std::size_t(n[1]) + std::size_t(b)) * std::size_t(n[2]);
                // Bins along the third axis lie next to each other in `order`, so the whole range
                // from[2] to to[2] is one run. With n = {2, 3, 4}, a = 1 and b = 2, row is 20;
                // bins 1 to 2 run from start[21] up to start[23].
                for (std::uint32_t m = start[row + std::size_t(from[2])], last = start[row + std::size_t(to[2]) + 1]; m < last; ++m) {
                    const float dx = p[0] - at[m][0], dy = p[1] - at[m][1], dz = p[2] - at[m][2];
                    const float r2 = dx * dx + dy * dy + dz * dz;
                    if (r2 < cutoff2) near.emplace_back(order[m], r2);
                }
            }
    }
};

// `images` and `fractions` must match index by index. Every early return leaves `valid` false,
// which makes the caller test all images; an infinite cut-off takes that way too.
ImageBins binImages(const std::vector<DensityImage>& images, const std::vector<std::array<float, 3>>& fractions,
                    const Scene::UnitCellContext& cell, float cutoff2) {
    ImageBins bins;
    const double cutoff = std::sqrt(double(cutoff2));
    if (images.empty() || !std::isfinite(cutoff) || images.size() >= (1ull << 31)) return bins;
    std::array<double, 9> m{};
    for (int i = 0; i < 9; ++i) m[std::size_t(i)] = cell.orthogonalisationF[std::size_t(i)];
    const std::array<double, 3> heights = cellHeights(m);
    std::array<double, 3> high{};
    double largest = 0.0;  // coordinate, for the rounding margin
    for (int axis = 0; axis < 3; ++axis) {
        if (!(heights[axis] > 0.0) || !std::isfinite(heights[axis])) return bins;
        bins.low[axis] = high[axis] = fractions.front()[axis];
    }
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            bins.low[axis] = std::min(bins.low[axis], double(fractions[i][axis]));
            high[axis] = std::max(high[axis], double(fractions[i][axis]));
        }
        largest = std::max({largest, std::abs(double(images[i].x)), std::abs(double(images[i].y)), std::abs(double(images[i].z))});
    }
    // Single-precision positions and distances are off by far less than this.
    const double margin = 1e-3 + 1e-5 * (cutoff + largest);
    // Bins about half the cut-off deep, and not many more than images.
    double edge = std::max(0.5 * cutoff, 0.25);
    std::array<double, 3> extent{};
    // The floor keeps the division for `scale` finite when all images share one fraction on an
    // axis, as with a single image.
    for (int axis = 0; axis < 3; ++axis) extent[axis] = std::max(high[axis] - bins.low[axis], 1e-6);
    // Extent times height is the depth of the box across that axis's faces, in the length unit of
    // the cut-off, so oblique cells get bins of the intended depth.
    const auto countFor = [&](int axis) { return std::clamp(std::floor(extent[axis] * heights[axis] / edge), 1.0, 4096.0); };
    const double cap = std::min(2.0 * double(images.size()) + 64.0, double(1 << 22));
    // Widens the bins by the cube root of the excess until the product fits the cap; 100 images
    // allow 264 bins. One step may fall short, since an axis already at one bin cannot shrink
    // further, hence the repeats.
    for (int round = 0; round < 64 && countFor(0) * countFor(1) * countFor(2) > cap; ++round)
        edge *= std::cbrt(countFor(0) * countFor(1) * countFor(2) / cap) * 1.01;
    for (int axis = 0; axis < 3; ++axis) {
        bins.n[axis] = long(countFor(axis));
        // Past the top face by a hair, so the highest image falls in the last bin.
        bins.scale[axis] = double(bins.n[axis]) / (extent[axis] * (1.0 + 1e-9));
        // Dividing by the height turns the length into a fraction. The margin only lets in extra
        // candidates; the distance test in collect still decides.
        bins.reach[axis] = (cutoff + margin) / heights[axis];
    }
    const std::size_t total = std::size_t(bins.n[0]) * std::size_t(bins.n[1]) * std::size_t(bins.n[2]);
    std::vector<std::uint32_t> binIndex(images.size());
    // A counting sort: the size of bin b is tallied at b + 1, so the running sum turns the tallies
    // into starts. Sizes 2, 0, 3 become 0, 2, 2, 5, where the last entry closes the last bin.
    bins.start.assign(total + 1, 0);
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::size_t b = (std::size_t(bins.binOf(0, fractions[i][0])) * std::size_t(bins.n[1]) +
                               std::size_t(bins.binOf(1, fractions[i][1]))) * std::size_t(bins.n[2]) +
                              std::size_t(bins.binOf(2, fractions[i][2]));
        binIndex[i] = std::uint32_t(b);
        ++bins.start[b + 1];
    }
    for (std::size_t b = 0; b < total; ++b) bins.start[b + 1] += bins.start[b];
    // A moving copy of the starts, as `start` itself must stay intact for collect. Filling in
    // image order keeps the indices ascending within each bin.
    std::vector<std::uint32_t> fill(bins.start.begin(), bins.start.end() - 1);
    bins.order.resize(images.size());
    bins.at.resize(images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::uint32_t slot = fill[binIndex[i]]++;
        bins.order[slot] = std::uint32_t(i);
        bins.at[slot] = {images[i].x, images[i].y, images[i].z};
    }
    bins.valid = true;
    return bins;
}

}  // namespace

bool CalculateElectronDensity::execute(Structure& structure) {
    // Written as a negated comparison so that a NaN resolution is refused along with zero and
    // negative ones.
    if (!hasValidUnitCell(structure) || !(resolution > 0.0f)) return false;
    const std::vector<std::uint32_t> atoms = filterUnitCellAtoms(structure, mode);
    if (atoms.empty()) return false;

    Scene::UnitCellContext cell;
    std::vector<AtomTerms> terms;
    {
        // The cell and the atom data are copied under this lock, so the long grid evaluation below
        // does not hold it.
        std::shared_lock lock(structure.registryMutex);
        cell = *structure.unitCellContext();
        terms.reserve(atoms.size());
        // Atoms of one element and charge share their terms: each pair is looked up once.
        std::vector<std::optional<AtomTerms>> known(128 * 21);
        const auto termsOf = [&](std::uint8_t z, double charge) -> const AtomTerms& {
            // One slot per element 0 to 127 and charge -10 to 10: element 8 with charge -2 uses
            // slot 8 · 21 + 8 = 176. The index is in range only because the caller masks the
            // element and clamps the charge.
            std::optional<AtomTerms>& slot = known[std::size_t(z) * 21 + std::size_t(charge + 10.0)];
            if (slot) return *slot;
            // The new entry starts zeroed, so a lookup without a match or a skipped term adds
            // nothing to the density.
            AtomTerms& t = slot.emplace();
            const FormFactorCoefficients f = lookupFormFactor(z, static_cast<std::int8_t>(charge));
            if (f.element != 0 || f.charge != 0) {
                const double a[4] = {f.a1, f.a2, f.a3, f.a4};
                const double b[4] = {f.b1, f.b2, f.b3, f.b4};
                for (int i = 0; i < 4; ++i) {
                    if (!(b[i] > 0.0)) continue;
                    const float bi = static_cast<float>(b[i]);
                    // A larger b gives a lower and wider Gaussian: b = 10 yields a coefficient of
                    // about 1.41 · a and an exponent of about -3.95.
                    t.coef[i] = static_cast<float>(a[i]) * std::pow(12.566371f / bi, 1.5f);
                    t.expo[i] = -39.47842f / bi;
                }
            }
            return t;
        };
        for (std::uint32_t e : atoms) {
            const ecs::Entity entity = toEntity(e);
            const auto& data = structure.registry.get<Scene::AtomDataComponent>(entity);
            const auto* position = structure.registry.tryGet<Scene::FractionalCoordinateComponent>(entity);
            if (position == nullptr) continue;
            double charge = 0.0;
            if (const auto* q = structure.registry.tryGet<Scene::TotalChargeComponent>(entity))
                charge = std::clamp(std::round(static_cast<double>(q->value)), -10.0, 10.0);
            // NaN passes through round and clamp unchanged, so it has to be caught before termsOf
            // turns the charge into an index.
            if (std::isnan(charge)) charge = 0.0;
            // A copy, so that the position set next does not end up in the shared cache entry.
            AtomTerms t = termsOf(data.atomicNumber & 0x7F, charge);
            for (int i = 0; i < 3; ++i) t.fractional[i] = static_cast<float>(position->value[i]);
            terms.push_back(t);
        }
    }
    if (terms.empty()) return false;

    // Both end faces are grid planes, so there is one point more than there are steps. An edge of
    // 10 at resolution 0.3 gives 33 steps and 34 points, an actual spacing of about 0.303.
    const long na = roundHalfAway(cell.dimensions[0] / resolution) + 1;
    const long nb = roundHalfAway(cell.dimensions[1] / resolution) + 1;
    const long nc = roundHalfAway(cell.dimensions[2] / resolution) + 1;
    if (na < 3 || nb < 3 || nc < 3) return false;
    // Capping each count at 2^30 before the cast keeps an oversized one from wrapping to a small
    // number that would pass the check.
    if (checkedGridPointCount(std::uint32_t(std::min<long>(na, 1l << 30)), std::uint32_t(std::min<long>(nb, 1l << 30)),
                              std::uint32_t(std::min<long>(nc, 1l << 30)), maxCellGridPoints) == 0)
        return false;
    Scene::GridValues values;
    try {
        values.assign(std::size_t(na) * std::size_t(nb) * std::size_t(nc), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // Every lattice image that can come within the cut-off of the grid.
    const std::array<float, 9>& o = cell.orthogonalisationF;
    std::vector<DensityImage> images;
    std::vector<std::array<float, 3>> fractions;  // of each image
    // The cut-off reaches past a face by the cut-off over the cell's height across that
    // face, not over its edge length: in an oblique cell the height is the shorter.
    std::array<double, 9> columns{};
    for (int i = 0; i < 9; ++i) columns[std::size_t(i)] = o[std::size_t(i)];
    const std::array<double, 3> heights = cellHeights(columns);
    float lower[3], upper[3];
    for (int axis = 0; axis < 3; ++axis) {
        if (!(heights[axis] > 0.0) || !std::isfinite(heights[axis])) return false;
        // With a cut-off of 5, a height of 10 and origin 0, reach is 0.5 and images are kept from
        // -0.5 to 1.5.
        const float reach = static_cast<float>(double(cutoff) / heights[axis]);
        lower[axis] = origin[axis] - reach;
        upper[axis] = origin[axis] + 1.0f + reach;
    }
    // Each axis's shifts are independent: the images are their products, in the same order.
    int firstShift[3], lastShift[3];
    double expected = double(terms.size());
    for (int axis = 0; axis < 3; ++axis) {
        // Atoms are wrapped into the cell first, so these whole shifts cover the range. For -0.5
        // to 1.5 they are -1, 0 and 1; an atom at 0.7 then keeps -0.3 and 0.7, while 1.7 falls
        // outside.
        firstShift[axis] = int(std::floor(lower[axis]));
        lastShift[axis] = int(std::floor(upper[axis]));
        expected *= std::max(double(upper[axis]) - double(lower[axis]), 0.0) + 1.0;
    }
    // An estimate for reserving only. A very large or NaN figure skips the reservation, and the
    // vectors grow as they fill.
    if (expected < 1e8) {
        images.reserve(std::size_t(expected));
        fractions.reserve(std::size_t(expected));
    }
    std::array<std::vector<float>, 3> shifted;
    for (const AtomTerms& t : terms) {
        for (int axis = 0; axis < 3; ++axis) {
            const float f = t.fractional[axis] - std::floor(t.fractional[axis]);
            shifted[axis].clear();
            for (int shift = firstShift[axis]; shift <= lastShift[axis]; ++shift) {
                const float p = f + shift;
                if (p >= lower[axis] && p <= upper[axis]) shifted[axis].push_back(p);
            }
        }
        for (const float x : shifted[0])
            for (const float y : shifted[1])
                for (const float z : shifted[2]) {
                    const auto c = toCartesian(o, x, y, z);
                    DensityImage image{c[0], c[1], c[2], 0.0f, {}, {}};
                    std::copy(std::begin(t.coef), std::end(t.coef), image.coef);
                    std::copy(std::begin(t.expo), std::end(t.expo), image.expo);
                    images.push_back(image);
                    // Pushed in step with `images`, because binImages pairs the two by index.
                    fractions.push_back({x, y, z});
                }
    }

    const float cutoff2 = cutoff * cutoff;
    const ImageBins bins = binImages(images, fractions, cell, cutoff2);
    // Dividing by the number of steps would put the last index exactly one cell past the first,
    // which is why that plane can be copied rather than computed.
    const auto pointAt = [&](std::size_t i, long j, long k) {
        return std::array<float, 3>{origin[0] + float(i) / float(na - 1), origin[1] + float(j) / float(nb - 1),
                                    origin[2] + float(k) / float(nc - 1)};
    };
    // Each point adds its images' terms in the order of the image list, whichever bins they come from.
    const auto evaluate = [&](std::size_t first, std::size_t end) {
        std::vector<std::pair<std::uint32_t, float>> near;
        near.reserve(256);
        for (std::size_t i = first; i < end; ++i)
            for (long j = 0; j < nb - 1; ++j)
                for (long k = 0; k < nc - 1; ++k) {
                    const auto q = pointAt(i, j, k);
                    const auto p = toCartesian(o, q[0], q[1], q[2]);
                    near.clear();
                    if (bins.valid) {
                        bins.collect(q, p, cutoff2, near);
                        // Float addition depends on the order of its terms. Sorting by image index
                        // gives the same order as the exhaustive branch below, so both reach the
                        // same sum.
                        std::sort(near.begin(), near.end());
                    } else {
                        for (std::size_t n = 0; n < images.size(); ++n) {
                            const float r2 = squaredDistance(p, images[n]);
                            if (r2 < cutoff2) near.emplace_back(std::uint32_t(n), r2);
                        }
                    }
                    float s = 0.0f;
                    for (const auto& [n, r2] : near) {
                        const DensityImage& image = images[n];
                        for (int t = 0; t < 4; ++t) s += image.coef[t] * std::exp(image.expo[t] * r2);
                    }
                    // The third axis runs fastest and the first slowest, so a plane of the first
                    // axis is one contiguous block.
                    values[std::size_t(k) + std::size_t(nc) * (std::size_t(j) + std::size_t(nb) * i)] = s;
                }
    };
    const unsigned hw = cellGridThreadLimit();
    // A requested count is held to 1 to 16. Otherwise each task gets at least two planes on
    // average: 10 steps allow at most 5 tasks, and fewer than 4 steps run as one.
    unsigned tasks = taskCount != 0 ? std::clamp(taskCount, 1u, 16u)
                                    : (na - 1 < 4 ? 1u : std::min<unsigned>(hw, unsigned((na - 1) / 2)));
    runPlaneTasks(std::size_t(na - 1), tasks, evaluate);

    // The closing planes repeat the first ones.
    const auto at = [&](long i, long j, long k) -> double& {
        return values[std::size_t(k) + std::size_t(nc) * (std::size_t(j) + std::size_t(nb) * std::size_t(i))];
    };
    // The order matters: each later pass also covers the planes filled before it, so edges and
    // corners come out right. The far corner takes its value from (na-1, nb-1, 0), which came from
    // (na-1, 0, 0) and so from (0, 0, 0).
    for (long j = 0; j < nb; ++j)
        for (long k = 0; k < nc; ++k) at(na - 1, j, k) = at(0, j, k);
    for (long i = 0; i < na; ++i)
        for (long k = 0; k < nc; ++k) at(i, nb - 1, k) = at(i, 0, k);
    for (long i = 0; i < na; ++i)
        for (long j = 0; j < nb; ++j) at(i, j, nc - 1) = at(i, j, 0);

    // Created only once the grid is complete, so none of the earlier failures leaves an empty
    // surface behind.
    SurfaceHandle surface = structure.surfaceManager.create();
    if (surface.isNull()) return false;
    surface.setName("Electron Density");
    surface.setNote(fmt::format("Calculated ED of the Promolecule (Resolution: {:.2f} \u00c5)", resolution));
    {
        std::unique_lock lock(structure.registryMutex);
        // The size is within the cap already; the values move in without a second copy.
        structure.registry.get<Scene::SurfaceGridSizeComponent>(toEntity(surface.entity)).value = {
            std::uint32_t(na), std::uint32_t(nb), std::uint32_t(nc)};
        surface.volumetricData() = std::move(values);
        const std::array<long, 3> steps = {na - 1, nb - 1, nc - 1};
        auto& vectors = surface.surfaceGridVectors();
        // Each grid vector is one step, the cell vector divided by the steps and not by the
        // points; dividing by na would shrink the surface against the cell.
        for (int axis = 0; axis < 3; ++axis)
            for (int r = 0; r < 3; ++r) vectors[axis][r] = cell.orthogonalisation[3 * axis + r] / double(steps[axis]);
        // `origin` is in cell fractions, while the surface takes a Cartesian start point.
        const auto start = toCartesian(o, origin[0], origin[1], origin[2]);
        surface.setOrigin(Scene::Vec3d{start[0], start[1], start[2]});
    }
    surface.updateSurfaceMinMax();
    {
        std::unique_lock lock(structure.registryMutex);
        surface.updateSurfaceModelMatrix();
    }
    return true;
}
