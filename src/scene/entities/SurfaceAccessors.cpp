/*
 * Reads and writes the components that describe one surface: its grid, its values, its look and
 * its placement. Display settings sit in optional components and fall back to the scene context
 * when absent, while grid, range and matrix components are fetched with get and have to exist
 * already. The value range and the model matrix are stored results, so updateSurfaceMinMax or
 * updateSurfaceModelMatrix has to run after their inputs change and before they are read. Of the
 * bodies here, only updateSurfaceMinMax takes registryMutex itself.
 */
#include <algorithm>
#include <limits>
#include <mutex>
#include <new>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"

using namespace Scene;

// Gives 0 both for a grid with a zero side and for one above the limit, so a caller that accepts
// empty grids has to tell the two apart first.
std::uint64_t checkedGridPointCount(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz, std::uint64_t limit) {
    // Each factor is below 2^32, so the first product fits; the second is tested first.
    const std::uint64_t xy = static_cast<std::uint64_t>(nx) * ny;
    // Dividing keeps the test itself from overflowing. With a limit of 100, 5 x 5 x 5 is refused
    // because 25 > 100 / 5, while 5 x 5 x 4 passes (25 against 25) and gives 100.
    if (nz != 0 && xy > limit / nz) return 0;
    const std::uint64_t count = xy * nz;
    return count <= limit ? count : 0;
}

SurfaceHandle& SurfaceHandle::writeSpatialShift(const Vec3d& shift) {
    structure->registry.emplaceOrReplace<SpatialShiftComponent>(toEntity(entity), shift);
    return *this;
}

float SurfaceHandle::surfaceOpacity() const {
    const auto* c = structure->registry.tryGet<OpacityComponent>(toEntity(entity));
    return c != nullptr ? c->value : structure->sceneContext()->surfaceOpacity;
}

ColorRGB SurfaceHandle::positiveSurfaceColor() const {
    const auto* c = structure->registry.tryGet<SurfaceColorComponent>(toEntity(entity));
    return c != nullptr ? c->positive : structure->sceneContext()->surfacePositiveColor;
}

ColorRGB SurfaceHandle::negativeSurfaceColor() const {
    const auto* c = structure->registry.tryGet<SurfaceColorComponent>(toEntity(entity));
    return c != nullptr ? c->negative : structure->sceneContext()->surfaceNegativeColor;
}

Color SurfaceHandle::positiveSurfaceColorRGBA() const {
    const ColorRGB c = positiveSurfaceColor();
    return {c[0], c[1], c[2], surfaceOpacity()};
}

Color SurfaceHandle::negativeSurfaceColorRGBA() const {
    const ColorRGB c = negativeSurfaceColor();
    return {c[0], c[1], c[2], surfaceOpacity()};
}

// One component holds both colours, so the negative one in effect is read first and written back.
// If it came from the scene context, it is now fixed on this surface and no longer follows that
// default.
SurfaceHandle& SurfaceHandle::setPositiveSurfaceColor(const ColorRGB& color) {
    const ColorRGB other = negativeSurfaceColor();
    structure->registry.emplaceOrReplace<SurfaceColorComponent>(toEntity(entity), color, other);
    return *this;
}

SurfaceHandle& SurfaceHandle::setNegativeSurfaceColor(const ColorRGB& color) {
    const ColorRGB other = positiveSurfaceColor();
    structure->registry.emplaceOrReplace<SurfaceColorComponent>(toEntity(entity), other, color);
    return *this;
}

float SurfaceHandle::isoValue() const {
    const auto* c = structure->registry.tryGet<IsoValueComponent>(toEntity(entity));
    return c != nullptr ? c->value : structure->sceneContext()->surfaceIsoValue;
}

SurfaceHandle& SurfaceHandle::setIsoValue(float value) {
    structure->registry.emplaceOrReplace<IsoValueComponent>(toEntity(entity), value);
    return *this;
}

SurfaceHandle& SurfaceHandle::setSurfaceMode(std::int32_t mode) { return setStyle(mode); }

bool SurfaceHandle::setSurfaceGridSize(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz) {
    // Sizes come from files: a grid whose point count does not fit is refused whole, so
    // that size and value list can never disagree by a wrapped product.
    const bool empty = nx == 0 || ny == 0 || nz == 0;
    const std::uint64_t count = empty ? 0 : checkedGridPointCount(nx, ny, nz);
    // An empty grid also counts 0 points but is accepted, so only a non-empty grid with a count of
    // 0 means refusal. Nothing has been written up to here.
    if (!empty && count == 0) return false;
    const ecs::Entity e = toEntity(entity);
    structure->registry.get<SurfaceGridSizeComponent>(e).value = {nx, ny, nz};
    SharedGridValues& values = structure->registry.get<SurfaceVolumetricDataComponent>(e).values;
    // Capacity is read through get(), so edit() is called only when room is missing. Reserving
    // adds room but no values.
    if (count == 0 || values.get().capacity() >= count) return true;
    try {
        values.edit().reserve(static_cast<std::size_t>(count));
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

std::uint64_t SurfaceHandle::surfaceGridPointCount() const {
    const auto& size = structure->registry.get<SurfaceGridSizeComponent>(toEntity(entity)).value;
    const std::uint64_t xy = static_cast<std::uint64_t>(size[0]) * size[1];
    // Unlike checkedGridPointCount, a product that does not fit gives the largest 64-bit value, so
    // an oversized grid can't pass for an empty or small one.
    if (size[2] != 0 && xy > std::numeric_limits<std::uint64_t>::max() / size[2])
        return std::numeric_limits<std::uint64_t>::max();
    return xy * size[2];
}

std::array<Vec3d, 3>& SurfaceHandle::surfaceGridVectors() {
    return structure->registry.get<SurfaceGridVectorsComponent>(toEntity(entity)).value;
}

// Goes through edit() because the list may be shared with a copy made by SurfaceManager::copyTo.
// Code that only reads should use volumetricValues.
GridValues& SurfaceHandle::volumetricData() {
    return structure->registry.get<SurfaceVolumetricDataComponent>(toEntity(entity)).values.edit();
}

const GridValues& SurfaceHandle::volumetricValues() const {
    return structure->registry.get<SurfaceVolumetricDataComponent>(toEntity(entity)).values.get();
}

SurfaceHandle& SurfaceHandle::updateSurfaceMinMax() {
    if (isNull()) return *this;
    // The lock is exclusive, so a caller that already holds registryMutex must not call this: it
    // would wait for itself.
    std::unique_lock lock(structure->registryMutex);
    const ecs::Entity e = toEntity(entity);
    const auto* data = structure->registry.tryGet<SurfaceVolumetricDataComponent>(e);
    auto* range = structure->registry.tryGet<SurfaceMinMaxValueComponent>(e);
    if (data == nullptr || range == nullptr) return *this;
    // For an empty list minmax_element returns the end iterator twice, which must not be
    // dereferenced, so the range goes back to its default.
    if (data->values.empty()) {
        *range = SurfaceMinMaxValueComponent{};
    } else {
        const auto [lo, hi] = std::minmax_element(data->values.begin(), data->values.end());
        range->min = *lo;
        range->max = *hi;
    }
    return *this;
}

double SurfaceHandle::surfaceMinValue() const {
    return structure->registry.get<SurfaceMinMaxValueComponent>(toEntity(entity)).min;
}

double SurfaceHandle::surfaceMaxValue() const {
    return structure->registry.get<SurfaceMinMaxValueComponent>(toEntity(entity)).max;
}

// Takes no lock, which lets copyTo call it while holding the target's registryMutex.
SurfaceHandle& SurfaceHandle::updateSurfaceModelMatrix() {
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    const auto& vectors = registry.get<SurfaceGridVectorsComponent>(e).value;
    const auto* shift = registry.tryGet<SpatialShiftComponent>(e);
    const Vec3d t = registry.get<OriginComponent>(e).value + (shift != nullptr ? shift->value : Vec3d{});
    Mat4f m{};
    for (std::size_t c = 0; c < 3; ++c) {
        // Each grid vector fills one column of four: vector c goes to elements 4c to 4c + 2, so
        // the y part of the second vector lands in m[5].
        for (std::size_t r = 0; r < 3; ++r) m[c * 4 + r] = static_cast<float>(vectors[c][r]);
    }
    // The fourth column is the translation, origin plus shift. A missing shift component adds
    // nothing.
    m[12] = static_cast<float>(t[0]);
    m[13] = static_cast<float>(t[1]);
    m[14] = static_cast<float>(t[2]);
    m[15] = 1.0f;
    registry.get<ModelMatrixComponent>(e).value = m;
    return *this;
}

Vec3d SurfaceHandle::surfaceCenter() const {
    const ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    const auto& size = registry.get<SurfaceGridSizeComponent>(e).value;
    const auto& vectors = registry.get<SurfaceGridVectorsComponent>(e).value;
    const auto* shift = registry.tryGet<SpatialShiftComponent>(e);
    const auto* repeat = registry.tryGet<RepeatComponent>(e);
    Vec3d c = registry.get<OriginComponent>(e).value + (shift != nullptr ? shift->value : Vec3d{});
    for (std::size_t axis = 0; axis < 3; ++axis) {
        const double lo = repeat != nullptr ? repeat->range[axis][0] : 0.0;
        const double hi = repeat != nullptr ? repeat->range[axis][1] : 1.0;
        // The middle is counted in whole cells and then scaled to grid steps. Without a repeat it
        // is 0.5, so 40 points give 20 steps along the vector; a repeat from 0 to 3 gives 1.5 and
        // 60 steps.
        const double middle = lo + (hi - lo) / 2.0;
        c = c + vectors[axis] * (middle * static_cast<double>(size[axis]));
    }
    return c;
}

float SurfaceHandle::lineWidth() const {
    const auto* c = structure->registry.tryGet<LineWidthComponent>(toEntity(entity));
    return c != nullptr ? c->value : structure->sceneContext()->surfaceLineWidth;
}

Color SurfaceHandle::lineColor() const {
    const auto* c = structure->registry.tryGet<LineColorComponent>(toEntity(entity));
    return c != nullptr ? c->value : structure->sceneContext()->surfaceLineColor;
}
