/*
 * Takes volumetric values from file order to a surface in the scene. A grid is sized with
 * cappedGridPointCount, gets its memory from allocateGridValues and has its values placed by
 * gridStorageIndex, ZyxGridWriter or storeZyxFloats, with z running fastest in storage. The
 * finished grid then passes by move through finishGridRead or straight into addGridSurface, so the
 * caller's copy is used up. ZyxGridWriter needs a fixed order of calls: ready() must succeed
 * before the first push(), and a last flush() writes whatever is still gathered.
 */
#include "io/readers/VolumetricGrid.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>
#include <type_traits>

#include <fmt/format.h>

#include "appcore/StructureList.h"
#include "io/formats/MemoryStream.h"
#include "io/readers/ReaderSupport.h"
#include "platform/MemoryAdvice.h"
#include "scene/EntityHandle.h"
#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

// Splits n into the file's three loop indices, slowest first, and recombines them as (ix·ny +
// iy)·nz + iz. For sizes 2, 3, 4 in ZYX order, n = 7 gives q = 7 / 6 = 1 for z, s = 1 / 2 = 0 for
// y and t = 1 % 2 = 1 for x, hence index (1·3 + 0)·4 + 1 = 13.
std::uint64_t gridStorageIndex(const std::array<std::int32_t, 3>& dims, GridFileOrder order, std::uint64_t n) {
    const std::uint64_t nx = static_cast<std::uint32_t>(dims[0]);
    const std::uint64_t ny = static_cast<std::uint32_t>(dims[1]);
    const std::uint64_t nz = static_cast<std::uint32_t>(dims[2]);
    switch (order) {
    case GridFileOrder::XZY: {
        const std::uint64_t q = n / (ny * nz), r = n % (ny * nz), s = r / ny, t = r % ny;
        return q * ny * nz + t * nz + s;
    }
    case GridFileOrder::ZYX: {
        const std::uint64_t q = n / (nx * ny), r = n % (nx * ny), s = r / nx, t = r % nx;
        return (t * ny + s) * nz + q;
    }
    case GridFileOrder::ZXY: {
        const std::uint64_t q = n / (nx * ny), r = n % (nx * ny), s = r / ny, t = r % ny;
        return (s * ny + t) * nz + q;
    }
    case GridFileOrder::YXZ: {
        const std::uint64_t q = n / (nx * nz), r = n % (nx * nz), s = r / nz, t = r % nz;
        return (s * ny + q) * nz + t;
    }
    case GridFileOrder::YZX: {
        const std::uint64_t q = n / (nx * nz), r = n % (nx * nz), s = r / nx, t = r % nx;
        return (t * ny + q) * nz + s;
    }
    default:
        return n;
    }
}

std::uint64_t cappedGridPointCount(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz) {
    if (nx == 0 || ny == 0 || nz == 0) return 0;
    if (nx > kMaxGridPoints || ny > kMaxGridPoints || nz > kMaxGridPoints) return 0;
    const std::uint64_t xy = nx * ny;  // both below 2^28: no wrap
    // Dividing keeps the test itself from wrapping, since xy may be near 2^56. 1024·1024·256
    // passes as exactly 2^28; with 257 as the last size the result is 0.
    if (xy > kMaxGridPoints / nz) return 0;
    return xy * nz;
}

bool finiteGridGeometry(const VolumetricGrid& grid) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (!std::isfinite(grid.origin[k])) return false;
        for (double component : grid.steps[k])
            if (!std::isfinite(component)) return false;
    }
    return true;
}

ZyxGridWriter::ZyxGridWriter(double* values, std::uint64_t nx, std::uint64_t ny, std::uint64_t nz,
                             std::uint64_t strideX, std::uint64_t strideY)
    : values_(values), nx_(nx), ny_(ny), nz_(nz), strideX_(strideX), strideY_(strideY) {}

// allocateGridValues succeeds for a count of 0, so the empty test is what turns down a grid with a
// zero size, for which flush() would divide by zero.
bool ZyxGridWriter::ready() {
    const std::uint64_t planes = nz_ < kPlanes ? nz_ : kPlanes;
    return allocateGridValues(slab_, planes * nx_ * ny_) && !slab_.empty();
}

// Whole planes move z0_ on, a partial one does not: values pushed after a partial plane was
// flushed would start that same plane again, so such a flush has to be the last.
void ZyxGridWriter::flush() {
    const std::uint64_t plane = nx_ * ny_;
    const std::uint64_t room = nz_ > z0_ ? nz_ - z0_ : 0;  // never past the last plane
    const std::uint64_t full = std::min<std::uint64_t>(filled_ / plane, room);
    const std::uint64_t rest = full < room ? filled_ % plane : 0;
    // x outermost: the storage's block of one x is contiguous, so the writes stay in it.
    for (std::uint64_t x = 0; x < nx_; ++x) {
        for (std::uint64_t y = 0; y < ny_; ++y) {
            const std::uint64_t inPlane = y * nx_ + x;
            // Points that arrived before the cut get one value more. With nx = 4 and rest = 6, row
            // 0 gets all four and row 1 only x = 0 and x = 1.
            const std::uint64_t planes = full + (inPlane < rest ? 1 : 0);
            double* target = values_ + x * strideX_ + y * strideY_ + z0_;
            for (std::uint64_t dz = 0; dz < planes; ++dz) target[dz] = slab_[dz * plane + inPlane];
        }
    }
    z0_ += full;
    filled_ = 0;
    // Shrinks the slab to the planes still due, so that push() flushes by itself after the last
    // one: nz = 40 is gathered as 16, 16 and 8. Once none is left, one plane stays as a place for
    // surplus values, which the next flush drops because room is 0. The size never grows here, so
    // nothing is allocated.
    if (z0_ + slab_.size() / plane > nz_) {
        const std::uint64_t left = nz_ > z0_ ? nz_ - z0_ : 0;
        slab_.resize(static_cast<std::size_t>((left > 0 ? left : 1) * plane));
    }
}

namespace {

constexpr std::uint64_t kTileX = 16;  // one 64-byte line of floats
constexpr std::uint64_t kTileZ = 8;   // one 64-byte line of doubles
constexpr std::uint64_t kValuesPerChunk = 1u << 18;

struct ZyxFloatSource {
    const char* bytes;
    double* values;
    std::uint64_t nx, ny, nz;

    // xn values of x from x0 and zn of z from z0 at one y; with constant counts the compiler
    // unrolls the tile.
    template <class CountX, class CountZ>
    void tile(std::uint64_t x0, std::uint64_t y, std::uint64_t z0, CountX xn, CountZ zn) const {
        float rows[kTileZ][kTileX];
        for (std::uint64_t k = 0; k < zn; ++k) {
            // Copying bytes lets the source start at any address, aligned for a float or not.
            std::memcpy(rows[k], bytes + 4 * (((z0 + k) * ny + y) * nx + x0), 4 * static_cast<std::size_t>(xn));
        }
        double* target = values + (x0 * ny + y) * nz + z0;
        // One step in x lies ny·nz values further on in storage, while the values of one x along z
        // are neighbours.
        for (std::uint64_t i = 0; i < xn; ++i, target += ny * nz) {
            for (std::uint64_t k = 0; k < zn; ++k) target[k] = rows[k][i];
        }
    }

    // Unit u is one tile of x at one y, every z: its writes are kTileX runs of nz values.
    void units(std::size_t first, std::size_t end) const {
        // With nx = 40 and ny = 10, unit 25 has x0 = 2·16 = 32 and y = 5, and its tile is only 40
        // - 32 = 8 wide.
        for (std::size_t u = first; u < end; ++u) {
            const std::uint64_t x0 = (u / ny) * kTileX, y = u % ny;
            const std::uint64_t xn = std::min(kTileX, nx - x0);
            std::uint64_t z0 = 0;
            if (xn == kTileX) {
                for (; z0 + kTileZ <= nz; z0 += kTileZ) {
                    tile(x0, y, z0, std::integral_constant<std::uint64_t, kTileX>{},
                         std::integral_constant<std::uint64_t, kTileZ>{});
                }
            }
            // Takes what the constant-size loop left: the last nz % 8 values of z, or the whole z
            // range when the tile is narrower than kTileX.
            for (; z0 < nz; z0 += kTileZ) tile(x0, y, z0, xn, std::min(kTileZ, nz - z0));
        }
    }
};

}  // namespace

void storeZyxFloats(const char* source, double* values, std::uint64_t nx, std::uint64_t ny, std::uint64_t nz) {
    if (nx == 0 || ny == 0 || nz == 0) return;
    const ZyxFloatSource from{source, values, nx, ny, nz};
    // The tiles in x are rounded up to include a narrow last one. No two units write the same
    // value, so chunks can run side by side without a lock.
    const std::uint64_t units = (nx + kTileX - 1) / kTileX * ny;
    // At nz = 128 a unit holds 2048 values and the minimum comes to 128 units; for very large nz
    // the quotient is 0 and one unit is used.
    const std::uint64_t minUnits = std::max<std::uint64_t>(1, kValuesPerChunk / (kTileX * nz));
    forEachChunk(static_cast<std::size_t>(units), static_cast<std::size_t>(minUnits),
                 [&from](std::size_t first, std::size_t end, std::size_t) { from.units(first, end); });
}

bool parseGridNumber(std::string_view field, double& value) { return parseDouble(field, value); }

bool allocateGridValues(Scene::GridValues& values, std::uint64_t count) {
    // Emptied first, so that each failing return leaves an empty vector and reserve has no old
    // values to carry over.
    values.clear();
    if (count > kMaxGridPoints) return false;
    try {
        // Nothing writes the block here: its pages first fault in the reader's own pass, which
        // may run on every core, and with huge pages a fault every 2 MiB.
        values.reserve(static_cast<std::size_t>(count));
        Platform::adviseHugePages(values.data(), static_cast<std::size_t>(count) * sizeof(double));
        values.resize(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

// The view borrows from the stream's buffer or from `storage`, so both must stay alive and
// unchanged for as long as `text` is used.
bool remainingText(std::istream& stream, std::string& storage, std::string_view& text) {
    if (const auto* memory = dynamic_cast<const MemoryStreamBuffer*>(stream.rdbuf())) {
        text = memory->remaining();
        return true;
    }
    if (!readRemainingBytes(stream, storage)) return false;
    text = storage;
    return true;
}

std::shared_ptr<Structure> createGridStructure(OpenStructures& structures, std::uint32_t flags) {
    return createStructure(structures.callbacksHolder, {}, flags);
}

namespace {

// `value` to two significant digits, so that the iso value reads as one would type it.
double twoDigits(double value) {
    // Zero, negative and non-finite values have no usable logarithm and come back unchanged. For
    // 0.00347 the logarithm floors to -3, the scale is 1e-4, and 34.7 rounds to 35, giving 0.0035.
    if (!(value > 0.0) || !std::isfinite(value)) return value;
    const double scale = std::pow(10.0, std::floor(std::log10(value)) - 1.0);
    return std::round(value / scale) * scale;
}

}  // namespace

std::uint32_t addGridSurface(StructureReader& reader, Structure& structure, VolumetricGrid&& grid,
                             std::optional<float> isoValue) {
    SurfaceHandle surface = structure.surfaceManager.create();
    if (!grid.title.empty()) surface.setNote(std::move(grid.title));  // takes the lock itself
    {
        std::unique_lock lock(structure.registryMutex);
        surface.setOrigin(grid.origin);
        surface.surfaceGridVectors() = grid.steps;
        // The values go in before the size, so that the size finds its room taken and
        // reserves nothing of its own.
        surface.volumetricData() = std::move(grid.values);
        surface.setSurfaceGridSize(grid.size[0], grid.size[1], grid.size[2]);
        surface.updateSurfaceModelMatrix();
        if (isoValue) surface.setIsoValue(*isoValue);
    }
    // Runs with the lock released, and has to come before the minimum and maximum are read below.
    surface.updateSurfaceMinMax();
    std::unique_lock lock(structure.registryMutex);
    // The surface is drawn at +iso and at -iso.
    const double iso = surface.isoValue();
    const double lo = surface.surfaceMinValue();
    const double hi = surface.surfaceMaxValue();
    const double largest = std::max(std::fabs(lo), std::fabs(hi));
    // The iso value stays when either sign reaches it, and also when the grid is all zero or its
    // range is not finite, since no level can be derived then. With values from -0.002 to 0.0347
    // and an iso value of 0.05 neither sign reaches it, so the surface takes 0.1·0.0347, rounded
    // to 0.0035. This replaces a value passed in by the reader just as it does the default.
    if (hi >= iso || lo <= -iso || !(largest > 0.0) || !std::isfinite(largest)) return surface.entity;
    const float chosen = static_cast<float>(twoDigits(kVisibleIsoShare * largest));
    surface.setIsoValue(chosen);
    reader.addWarning(fmt::format("The values of the volumetric data lie between {:.4g} and {:.4g}, so that the iso "
                                  "value {:.4g} would show nothing; the surface takes the iso value {:.4g}.",
                                  lo, hi, iso, chosen));
    return surface.entity;
}

// Raises GridComplete without checking the values, so it may only be given a grid that has all of
// them. `out` receives either the error or the single structure.
void finishGridRead(StructureReader& reader, ReadResult& out, OpenStructures& structures, VolumetricGrid&& grid) {
    std::shared_ptr<Structure> structure = createGridStructure(structures, 7);
    if (!structure) {
        reader.fail(out, kOutOfMemoryMessage);
        return;
    }
    addGridSurface(reader, *structure, std::move(grid));
    ApplyPendingUpdate{}.execute(*structure);
    reader.postLoadFlags[PostLoad::GridComplete] = 1;
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}
