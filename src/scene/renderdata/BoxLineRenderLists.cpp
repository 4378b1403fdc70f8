/*
 * Builds the instance records for box edges, box corner spheres and dashed lines from registry
 * components. Both box builders pass through boxFrame, so edges and corners agree on visibility,
 * opacity side and cell mapping, while the line builder reads its components directly. Each
 * builder holds registryMutex shared over its whole loop, appends to `out` without clearing it,
 * and silently passes over entities that lack a needed component.
 */
#include <array>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/renderdata/BoxCorners.h"
#include "scene/renderdata/RenderListBuilders.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

using Scene::Vec3f;

struct BoxFrame {
    BoxCorners corners;
    // Kept as stored, even when the corners have been mapped into the cell, because the corner
    // list judges flatness on them.
    Vec3f lengths;
    InstanceRecord base;  // entity id, colour and flags
};

// Visibility and the list's side are tested again here, whatever the gather passed.
// Style 0 boxes are fractional: the corners are carried into the cell's Cartesian frame
// by its upper-triangular matrix. Raw: the caller holds registryMutex shared.
bool boxFrame(Structure& structure, std::uint32_t id, bool opaque, BoxFrame& frame) {
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(id);
    if (!registry.contains<Scene::VisibleComponent>(e)) return false;
    const auto* origin = registry.tryGet<Scene::OriginComponent>(e);
    const auto* lengths = registry.tryGet<Scene::BoxLengthComponent>(e);
    const auto* style = registry.tryGet<Scene::UnionStyleComponent>(e);
    if (origin == nullptr || lengths == nullptr || style == nullptr) return false;
    const BoxHandle box(&structure, id);
    const Scene::Color color = box.color();
    // Alpha 1 or more belongs to the opaque list and anything lower, such as 0.99, to the other,
    // so a box is never emitted for both values of `opaque`.
    if ((color[3] >= 1.0f) != opaque) return false;
    frame.lengths = lengths->value;
    frame.corners = boxCorners(Scene::toFloat(origin->value), frame.lengths);
    if (style->value == 0) {
        const auto& m = structure.unitCellContext()->orthogonalisationF;
        for (Vec3f& p : frame.corners) {
            // The matrix is stored by columns, and its zero entries m[1], m[2] and m[5] are left
            // out. All three sums read the old p before it is overwritten. With m[0] = 10, m[3] =
            // -5 and m[4] = 8, the corner (1, 1, 0) becomes (5, 8, 0).
            p = {m[0] * p[0] + m[3] * p[1] + m[6] * p[2], m[4] * p[1] + m[7] * p[2], m[8] * p[2]};
        }
    }
    frame.base.entityId = id;
    frame.base.color = packColorRgba8(color);
    frame.base.flags = instanceFlags(structure, id);
    return true;
}

}  // namespace

// kBoxEdges and the skip table in buildBoxCornerList index into this order: corner 4 is +x+y,
// where edges {1, 4} and {2, 4} meet. Reordering the corners means changing both tables too.
BoxCorners boxCorners(const Vec3f& o, const Vec3f& l) {
    return {o,
            o + Vec3f{l[0], 0.0f, 0.0f},
            o + Vec3f{0.0f, l[1], 0.0f},
            o + Vec3f{0.0f, 0.0f, l[2]},
            o + Vec3f{l[0], l[1], 0.0f},
            o + Vec3f{l[0], 0.0f, l[2]},
            o + Vec3f{0.0f, l[1], l[2]},
            o + l};
}

void appendEdgeSegments(const BoxCorners& corners, float radius, const InstanceRecord& base,
                        std::vector<InstanceRecord>& out) {
    for (const auto& [a, b] : kBoxEdges) {
        const Vec3f d = corners[b] - corners[a];
        // The test is on the squared length, hence 1e-8 for a limit of 1e-4. It runs on the
        // corners as mapped: a box with lengths (2, 3, 0) loses its four z edges and still appends
        // the other eight.
        if (Scene::dot(d, d) < 1e-8f) continue;
        InstanceRecord record = segmentRecord(corners[a], corners[b], radius);
        stampIdentity(record, base);
        out.push_back(record);
    }
}

void buildBoxEdgeList(Structure& structure, std::span<const std::uint32_t> ids, bool opaque,
                      std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    const float scale = structure.sceneContext()->boxScale;
    for (const std::uint32_t id : ids) {
        BoxFrame frame;
        if (!boxFrame(structure, id, opaque, frame)) continue;
        appendEdgeSegments(frame.corners, scale * BoxHandle(&structure, id).lineWidth(), frame.base, out);
    }
}

void buildBoxCornerList(Structure& structure, std::span<const std::uint32_t> ids, bool opaque,
                        std::vector<InstanceRecord>& out) {
    out.reserve(out.size() + 8 * ids.size());
    std::shared_lock lock(structure.registryMutex);
    const float scale = structure.sceneContext()->boxScale;
    for (const std::uint32_t id : ids) {
        BoxFrame frame;
        if (!boxFrame(structure, id, opaque, frame)) continue;
        const Vec3f& l = frame.lengths;
        // Also a squared length: a box whose stored diagonal is below about 0.032 gets no corner
        // spheres, though its edges may still pass their own, much smaller limit.
        if (Scene::dot(l, l) < 0.001f) continue;
        // Corners of a flat or line-like box that coincide with an earlier corner are left
        // out, judged on the lengths before any cell mapping.
        const bool zx = std::fabs(l[0]) < 1e-8f, zy = std::fabs(l[1]) < 1e-8f, zz = std::fabs(l[2]) < 1e-8f;
        // A corner is dropped when any axis it is offset along has no length. Lengths (2, 3, 0)
        // set only zz, which skips 3, 5, 6 and 7 and leaves the four distinct corners 0, 1, 2 and
        // 4. Corner 0 always stays.
        const std::array<bool, 8> skip{false, zx, zy, zz, zx || zy, zx || zz, zy || zz, zx || zy || zz};
        // Slightly larger than the edges, so that the corner spheres cover the edge ends.
        const float radius = scale * 1.001f * BoxHandle(&structure, id).lineWidth();
        for (std::size_t i = 0; i < 8; ++i) {
            if (skip[i]) continue;
            InstanceRecord record = sphereRecord(radius, frame.corners[i]);
            stampIdentity(record, frame.base);
            out.push_back(record);
        }
    }
}

// The opacity flag is ignored here, so a line's colour does not decide whether it is emitted; the
// choice of ids rests with the caller.
void buildLineList(Structure& structure, std::span<const std::uint32_t> ids, bool, std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    const float lambda = structure.sceneContext()->lineScale;
    for (const std::uint32_t id : ids) {
        const ecs::Entity e = toEntity(id);
        const auto* color = registry.tryGet<Scene::ColorComponent>(e);
        const auto* data = registry.tryGet<Scene::LineDataComponent>(e);
        const auto* model = registry.tryGet<Scene::ModelMatrixComponent>(e);
        const auto* rotation = registry.tryGet<Scene::RotationMatrixComponent>(e);
        const auto* width = registry.tryGet<Scene::WidthComponent>(e);
        const auto* position = registry.tryGet<Scene::CoordinateComponent>(e);
        if (color == nullptr || data == nullptr || model == nullptr || rotation == nullptr || width == nullptr ||
            position == nullptr)
            continue;
        InstanceRecord base;
        base.entityId = id;
        base.color = packColorRgba8(color->value);
        base.flags = instanceFlags(structure, id);
        const int f = data->fragments;
        // The model matrix holds radius and length but not the line scale factor.
        if (f == 1 && std::fabs(lambda - 1.0f) < 1e-8f) {
            InstanceRecord record = copiedRecord(model->value);
            stampIdentity(record, base);
            out.push_back(record);
            continue;
        }
        if (f == 0) continue;
        // The line is cut into n equal slots, dashes on the even ones and gaps between, so it
        // starts and ends with a dash. Three fragments over length 10 give n = 5, slots of 2 and
        // dashes centred 1, 5 and 9 from the start. A solid line with a scale other than 1 also
        // comes this way, as one full-length piece.
        const int n = 2 * f - 1;
        const float length = static_cast<float>(data->length);
        const Vec3f along = Scene::toFloat(Scene::normalizedOrUnchanged(data->direction)) * length;
        // Lines shorter than 1e-4 are dropped, but only on this path; the copied model matrix
        // above is emitted whatever its length.
        if (Scene::dot(along, along) < 1e-8f) continue;
        const float radius = lambda * width->value;
        const float sigma = length / static_cast<float>(n);
        // The stored position is the middle of the line, so the first slot begins half a length
        // before it.
        const Vec3f start = Scene::toFloat(position->value) - along * 0.5f;
        const Vec3f step = along * (1.0f / static_cast<float>(n));
        for (int j = 0; j < n; j += 2) {
            InstanceRecord record =
                axisFrameRecord(rotation->value, radius, sigma, start + step * (static_cast<float>(j) + 0.5f));
            stampIdentity(record, base);
            out.push_back(record);
        }
    }
}
