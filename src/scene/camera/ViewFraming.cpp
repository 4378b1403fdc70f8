/*
 * Moves a view's camera along its viewing direction until what is shown just fits inside the
 * picture, less a border. FitView::execute copies the camera values and the visible entity lists,
 * gatherPoints feeds the points of these entities into a Reach, and Reach turns the outermost one
 * into a change of distance. The fit mode then decides whether that change is applied. Points are
 * projected with the matrices read at the start, so these must be up to date when the fit begins.
 */
#include "scene/camera/ViewFraming.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"

using namespace Scene;

namespace {

// Per corner, 0 or 1 for each axis: the near or the far end. Boxes and surface grids share it, and
// it fixes the order in which surfaceGridCorners returns its result.
constexpr std::array<std::array<int, 3>, 8> kCornerOrder{
    {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}}};

// A snapshot taken in one read of the camera, so that the whole gathering works with one
// consistent set of matrices. Reach keeps a reference to it, so it must outlive every Reach built
// on it.
struct CameraValues {
    bool perspective = false;
    float distance = 0.0f;
    Vec3f lookAt{};
    Vec3f viewDirection{};
    Mat4f viewProjection{};
    Mat4f modelViewProjection{};
};

struct VisibleLists {
    EntityList atoms;
    // Counts hidden atoms as well; comparing it with the visible list tells whether a bond may end
    // at a hidden atom.
    std::size_t allAtoms = 0;
    EntityList bonds;
    EntityList labels;
    EntityList vectors;
    EntityList boxes;
    EntityList lines;
    EntityList surfaces;
    EntityList polyhedra;
};

VisibleLists copyVisibleLists(Structure& s) {
    EntityListCache& lists = s.entityLists;
    VisibleLists v;
    v.atoms = lists.copy(&EntityListCache::visibleAtoms);
    v.allAtoms = lists.copy(&EntityListCache::atoms).size();
    v.bonds = lists.copy(&EntityListCache::visibleBonds);
    v.labels = lists.copy(&EntityListCache::visibleLabels);
    v.vectors = lists.copy(&EntityListCache::visibleVectors);
    v.boxes = lists.copy(&EntityListCache::visibleBoxes);
    v.lines = lists.copy(&EntityListCache::visibleLines);
    v.surfaces = lists.copy(&EntityListCache::visibleSurfaces);
    v.polyhedra = lists.copy(&EntityListCache::visiblePolyhedra);
    return v;
}

// Accumulates how far the gathered points reach past the shrunken picture edge.
class Reach {
public:
    Reach(const CameraValues& camera, float k) : camera_(camera), k_(k) {}

    // `radius` is the half extent of an atom on the screen, 0 for plain points.
    void add(const Vec3d& point, float radius) {
        const Vec3f p = toFloat(point);
        const Vec4f clip = transform(camera_.modelViewProjection, {p[0], p[1], p[2], 1.0f});
        ++count_;
        if (camera_.perspective) {
            // Half extent in clip units; the absolute value is needed because the projection's x
            // scale is negative.
            const float rx = std::fabs(camera_.viewProjection[0]) * radius;
            const float ry = std::fabs(camera_.viewProjection[5]) * radius;
            const float w = clip[3];
            for (float v : {clip[0] + rx, clip[0] - rx, clip[1] + ry, clip[1] - ry}) {
                // Moving the camera back raises w and leaves x and y alone, so |v| / k - w is how
                // far it must move for this point to reach the edge. With k = 0.9, v = 4.5 and w =
                // 3 that is 5 - 3 = 2. A negative value means there is room to come closer.
                m_ = std::max(m_, std::fabs(v) / k_ - w);
            }
            return;
        }
        Vec4f o{};
        if (radius != 0.0f) {
            o = transform(camera_.viewProjection, {radius, radius, radius, 0.0f});
            // A direction has w = 0 under an orthographic projection: dividing by it
            // would send every atom to infinity.
            if (std::fabs(o[3]) >= 1e-8f && std::fabs(o[3] - 1.0f) >= 1e-8f) {
                for (float& v : o) v /= o[3];
            }
        }
        // Both signs are tried because the projected extent may itself be negative. For a plain
        // point the extent is zero and the two passes agree.
        for (float sign : {-1.0f, 1.0f}) {
            const float x = clip[0] + sign * o[0];
            const float y = clip[1] + sign * o[1];
            minX_ = std::min(minX_, x);
            maxX_ = std::max(maxX_, x);
            minY_ = std::min(minY_, y);
            maxY_ = std::max(maxY_, y);
        }
    }

    bool empty() const { return count_ == 0; }

    // Takes in the points another Reach of the same camera gathered: every value kept is
    // a least or greatest one, so the points may be split and gathered in any order.
    void merge(const Reach& other) {
        count_ += other.count_;
        m_ = std::max(m_, other.m_);
        minX_ = std::min(minX_, other.minX_);
        maxX_ = std::max(maxX_, other.maxX_);
        minY_ = std::min(minY_, other.minY_);
        maxY_ = std::max(maxY_, other.maxY_);
    }

    // The change of the camera's distance that puts the outermost point on the edge.
    float distanceChange() const {
        if (camera_.perspective) {
            const Vec4f l =
                transform(camera_.modelViewProjection, {camera_.lookAt[0], camera_.lookAt[1], camera_.lookAt[2], 1.0f});
            // Scales the result by the stored distance over the target's clip w, which leaves it
            // unchanged where the two are equal.
            return m_ * camera_.distance / l[3];
        }
        const float m = std::max({std::fabs(minX_), std::fabs(minY_), std::fabs(maxX_), std::fabs(maxY_)});
        // The visible extents grow in proportion to the distance, so the outermost coordinate m
        // has to become k. With m = 0.45, k = 0.9 and distance 20 the change is (0.5 - 1) * 20 =
        // -10.
        return (m / k_ - 1.0f) * camera_.distance;
    }

private:
    const CameraValues& camera_;
    float k_;
    std::size_t count_ = 0;
    // The starting values lose against any finite point, so merging a Reach that gathered nothing
    // changes nothing.
    float m_ = -FLT_MAX;
    float minX_ = FLT_MAX, maxX_ = -FLT_MAX, minY_ = FLT_MAX, maxY_ = -FLT_MAX;
};

template <class T>
const T* find(const ecs::Registry& registry, std::uint32_t id) {
    const ecs::Entity e = toEntity(id);
    // The id lists were copied before the registry lock was taken, so an entity may be gone by
    // now; it then counts as having no component.
    return registry.valid(e) ? registry.tryGet<T>(e) : nullptr;
}

// Every point of the table of framed entities, in its order. Raw: registryMutex shared.
void gatherPoints(Structure& s, const VisibleLists& lists, Reach& reach) {
    const ecs::Registry& registry = s.registry;
    const float scale = s.sceneContext()->atomScale;
    // The atoms on every core, each chunk into a Reach of its own.
    std::vector<Reach> parts(chunkCount(lists.atoms.size(), 16384), reach);
    forEachChunk(lists.atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        for (std::size_t n = begin; n < end; ++n) {
            const auto* p = find<CoordinateComponent>(registry, lists.atoms[n]);
            if (p == nullptr) continue;
            const auto* radius = find<AtomRadiusComponent>(registry, lists.atoms[n]);
            // Each chunk writes to its own Reach, so the workers need no lock. An atom without a
            // radius counts as a plain point.
            parts[chunk].add(p->value, scale * static_cast<float>(radius != nullptr ? radius->value : 0.0));
        }
    });
    for (const Reach& part : parts) reach.merge(part);
    // A visible bond can end at a hidden atom that the loop above did not see. Such a bond adds
    // both its ends; a visible end added again with radius 0 lies within what was already
    // gathered.
    if (lists.atoms.size() < lists.allAtoms) {
        auto visible = [&](std::uint32_t id) {
            return !isNullEntity(id) && registry.valid(toEntity(id)) &&
                   registry.contains<VisibleComponent>(toEntity(id));
        };
        for (std::uint32_t bond : lists.bonds) {
            const auto* ends = find<BondRecordComponent>(registry, bond);
            if (ends == nullptr || (visible(ends->first) && visible(ends->second))) continue;
            for (std::uint32_t atom : {ends->first, ends->second}) {
                if (const auto* p = isNullEntity(atom) ? nullptr : find<CoordinateComponent>(registry, atom)) {
                    reach.add(p->value, 0.0f);
                }
            }
        }
    }
    for (std::uint32_t label : lists.labels) {
        if (const auto* p = find<CoordinateComponent>(registry, label)) reach.add(p->value, 0.0f);
    }
    for (std::uint32_t vector : lists.vectors) {
        if (find<CoordinateComponent>(registry, vector) == nullptr) continue;
        const auto [start, end] = VectorHandle(&s, vector).vectorEndpoints();
        reach.add(toDouble(start), 0.0f);
        reach.add(toDouble(end), 0.0f);
    }
    const UnitCellContext& cell = *s.unitCellContext();
    for (std::uint32_t box : lists.boxes) {
        const auto* origin = find<OriginComponent>(registry, box);
        const auto* lengths = find<BoxLengthComponent>(registry, box);
        if (origin == nullptr || lengths == nullptr) continue;
        const auto* style = find<UnionStyleComponent>(registry, box);
        const bool fractional = style != nullptr && style->value == 0;
        for (const auto& ijk : kCornerOrder) {
            Vec3d corner = origin->value;
            for (std::size_t t = 0; t < 3; ++t) corner[t] += ijk[t] * static_cast<double>(lengths->value[t]);
            // A box of style 0 is given in cell fractions, so origin and lengths are summed first
            // and converted afterwards: origin 0 with lengths (1, 1, 1) reaches the cell corner a
            // + b + c. A box without a style is taken as Cartesian.
            reach.add(fractional ? cell.fractionalToCartesian(corner) : corner, 0.0f);
        }
    }
    for (std::uint32_t line : lists.lines) {
        if (const auto* data = find<LineDataComponent>(registry, line)) {
            reach.add(data->start, 0.0f);
            reach.add(data->end, 0.0f);
        }
    }
    for (std::uint32_t surface : lists.surfaces) {
        // Without a grid size the eight corners would collapse into the base point, which would
        // still widen the reach.
        if (find<SurfaceGridSizeComponent>(registry, surface) == nullptr) continue;
        for (const Vec3d& corner : surfaceGridCorners(s, surface)) reach.add(corner, 0.0f);
    }
    for (std::uint32_t polyhedron : lists.polyhedra) {
        const auto* p = find<CoordinateComponent>(registry, polyhedron);
        const auto* hull = find<PolyhedronHullComponent>(registry, polyhedron);
        if (p == nullptr || hull == nullptr) continue;
        // Hull vertices are relative to the centre plus the hull's offset; the sum is formed in
        // double precision and rounded later, in Reach::add.
        const Vec3d base = p->value + toDouble(hull->offset);
        for (const Vec3f& vertex : hull->vertices) reach.add(base + toDouble(vertex), 0.0f);
    }
}

// Labels are deliberately not asked about: an atom with a label beside it still counts as alone.
bool isLoneAtom(const VisibleLists& l) {
    return l.atoms.size() == 1 && l.bonds.empty() && l.vectors.empty() && l.boxes.empty() && l.lines.empty() &&
           l.surfaces.empty() && l.polyhedra.empty();
}

}  // namespace

// Takes no lock, so the caller holds the registry lock, as gatherPoints has it from execute.
// Missing components fall back to a zero origin and shift, a repeat range of 0 to 1 and a zero
// grid.
std::array<Vec3d, 8> surfaceGridCorners(const Structure& structure, std::uint32_t surface) {
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(surface);
    const auto* origin = registry.tryGet<OriginComponent>(e);
    const auto* shift = registry.tryGet<SpatialShiftComponent>(e);
    const auto* repeat = registry.tryGet<RepeatComponent>(e);
    const auto* size = registry.tryGet<SurfaceGridSizeComponent>(e);
    const auto* vectors = registry.tryGet<SurfaceGridVectorsComponent>(e);
    const Vec3d base = (origin != nullptr ? origin->value : Vec3d{}) + (shift != nullptr ? shift->value : Vec3d{});
    std::array<Vec3d, 8> corners{};
    for (std::size_t c = 0; c < 8; ++c) {
        Vec3d corner = base;
        for (std::size_t j = 0; j < 3; ++j) {
            const double lo = repeat != nullptr ? repeat->range[j][0] : 0.0;
            const double hi = repeat != nullptr ? repeat->range[j][1] : 1.0;
            // Position along axis j in repeats of the grid: a range of 0 to 2 with 40 grid points
            // puts the far corner 80 grid vectors from the base.
            const double q = lo + kCornerOrder[c][j] * (hi - lo);
            const double n = size != nullptr ? static_cast<double>(size->value[j]) : 0.0;
            const Vec3d v = vectors != nullptr ? vectors->value[j] : Vec3d{};
            // Grid size j stretches grid vector j, as the surface centre has it.
            corner = corner + v * (q * n);
        }
        corners[c] = corner;
    }
    return corners;
}

bool FitView::execute(Structure& s) {
    if (fitMode == 0) return true;
    if (!s.viewManager.isView(viewEntity)) return false;
    // Written as a negated range test so that a NaN border is refused too.
    if (!(border >= 0.0f && border <= 0.4f)) return false;
    const float k = 1.0f - border;
    {
        // The continuous rotation settings go back to their defaults before the camera is read,
        // and stay so even if the fit fails further down. The scope ends the exclusive lock before
        // the shared one is requested on the same mutex.
        std::unique_lock lock(s.registryMutex);
        *s.sceneRotation() = SceneRotationComponent{};
    }

    CameraHandle camera(&s, viewEntity);
    const CameraValues values = camera.read<CameraValues>([](const CameraData& c) {
        return CameraValues{c.projectionType == 1, c.distance,       c.lookAt,
                            c.viewDirection,       c.viewProjection, c.modelViewProjection};
    });
    const VisibleLists lists = copyVisibleLists(s);
    Reach reach(values, k);
    {
        std::shared_lock lock(s.registryMutex);
        gatherPoints(s, lists, reach);
    }
    // Nothing to frame: the extremes still hold their starting values and would give a meaningless
    // distance.
    if (reach.empty()) return false;
    float change = reach.distanceChange();
    if (!std::isfinite(change)) return false;
    if (std::fabs(change) < 1e-4f) return true;

    // A single atom would fill the picture: keep it at least 10 units from the origin.
    if (isLoneAtom(lists)) {
        const Vec3f p = values.lookAt + values.viewDirection * (values.distance + change);
        // p is where the camera would end up. If it lies 3 units from the origin, 7 are added,
        // which gives exactly 10 when the target is the origin.
        if (dot(p, p) < 100.0f) change += 10.0f - std::sqrt(dot(p, p));
    }

    // Mode 1 moves either way, mode 2 only backs away and mode 3 only comes closer. A change that
    // the mode rules out still counts as success.
    const bool apply = fitMode == 1 || (fitMode == 2 && change > 0.0f) || (fitMode == 3 && change < 0.0f);
    if (!apply) return true;
    camera.setPosition(values.lookAt + values.viewDirection * (values.distance + change));
    // The new position alone leaves distance, extents and matrices as they were; the update
    // derives them again.
    camera.update();
    return true;
}
