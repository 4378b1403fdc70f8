/*
 * Turns vector entities of a structure into instance records for two separate draw lists, shafts
 * and heads. Each builder holds the registry lock shared, has readArrow gather an entity's
 * components and style into an Arrow, and passes that to appendShaft or appendHeads, which append
 * to the caller's list. The two lists are built independently, yet they have to agree on one
 * geometry: the shaft gives up exactly the length the heads occupy, so any change to a style's
 * placement must be made in both functions.
 */
#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/renderdata/RenderListBuilders.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

using Scene::Vec3f;

// What both vector kinds read of one vector, with the derived sizes in Å.
struct Arrow {
    Vec3f c;            // anchor
    Vec3f d;            // unit direction
    Scene::Mat4f rotation;
    std::int32_t style = 0;
    float L = 0.0f;     // drawn length of the whole arrow
    float w = 0.0f;     // shaft radius
    // Equals headLength, since both are scale times width times head length scale; if they drifted
    // apart, shaft and head would overlap or leave a gap.
    float H = 0.0f;     // head length by which the shaft is shortened
    float headRadius = 0.0f;
    float headLength = 0.0f;
    InstanceRecord base;
};

// Raw: the caller holds registryMutex shared.
bool readArrow(Structure& structure, std::uint32_t id, Arrow& arrow) {
    // All four components are needed, and the check comes before anything is written to the arrow.
    // An entity lacking one gives false and is left out of the list without an error.
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(id);
    const auto* position = registry.tryGet<Scene::CoordinateComponent>(e);
    const auto* direction = registry.tryGet<Scene::NormalizedDirectionComponent>(e);
    const auto* length = registry.tryGet<Scene::LengthComponent>(e);
    const auto* rotation = registry.tryGet<Scene::RotationMatrixComponent>(e);
    if (position == nullptr || direction == nullptr || length == nullptr || rotation == nullptr) return false;
    const VectorHandle vector(&structure, id);
    // The scene-wide scale multiplies length, width and head sizes alike, so changing it keeps an
    // arrow's proportions.
    const float h = structure.sceneContext()->vectorScale;
    arrow.c = Scene::toFloat(position->value);
    arrow.d = direction->value;
    arrow.rotation = rotation->value;
    arrow.style = vector.vectorStyle();
    const float width = vector.width();
    arrow.L = h * vector.lengthScale() * length->value;
    arrow.w = h * width;
    arrow.H = arrow.w * vector.headLengthScale();
    arrow.headRadius = h * width * 1.4142135f * vector.headWidthScale();
    arrow.headLength = h * width * vector.headLengthScale();
    arrow.base.entityId = id;
    arrow.base.color = packColorRgba8(vector.vectorColor());
    arrow.base.flags = instanceFlags(structure, id);
    return true;
}

// Positions are midpoints of the drawn piece. With L = 10 and H = 2, style 1 spans 0 to 8 from the
// anchor, style 2 spans 2 to 8, style 3 spans -5 to 3 and style 4 spans -3 to 3.
void appendShaft(const Arrow& a, std::vector<InstanceRecord>& out) {
    float lambda = a.L;
    Vec3f p = a.c;
    switch (a.style) {
        case 0: p = a.c + a.d * (a.L / 2.0f); break;
        case 1:
            lambda = a.L - a.H;
            p = a.c + a.d * ((a.L - a.H) / 2.0f);
            break;
        case 2:
            lambda = a.L - 2.0f * a.H;
            p = a.c + a.d * (a.L / 2.0f);
            break;
        case 3:
            lambda = a.L - a.H;
            p = a.c - a.d * (a.H / 2.0f);
            break;
        case 4: lambda = a.L - 2.0f * a.H; break;
        default: break;  // 5 and unknown styles: centred on the anchor, full length
    }
    // Heads can use up the whole length: style 2 with L = 3 and H = 2 leaves -1, so no shaft is
    // drawn. The output may therefore hold fewer records than there were ids, and its positions do
    // not match theirs.
    if (lambda <= 0.0f || a.w <= 0.0f) return;
    InstanceRecord record = axisFrameRecord(a.rotation, a.w, lambda, p);
    stampIdentity(record, a.base);
    out.push_back(record);
}

void appendHeads(const Arrow& a, std::vector<InstanceRecord>& out) {
    // A head of no length would make q = L / l_h divide by zero.
    if (a.headRadius <= 0.0f || !(a.headLength > 0.0f)) return;
    // A vector shorter than one head gets one head shrunk to its length.
    const float q = std::clamp(a.L / a.headLength, 0.0f, 1.0f);
    // With L = 10 and a head of 2, the head's midpoint lies at 9 for styles 1 and 2 and at 4 for
    // styles 3 and 4, which puts its base on the shaft's end.
    Vec3f p1 = a.c;
    if (a.style == 3 || a.style == 4) p1 = a.c + a.d * ((a.L - q * a.headLength) / 2.0f);
    else if (a.style == 1 || a.style == 2) p1 = a.c + a.d * (a.L - q * a.headLength / 2.0f);
    InstanceRecord first = axisFrameRecord(a.rotation, q * a.headRadius, q * a.headLength, p1);
    stampIdentity(first, a.base);
    out.push_back(first);
    // Only styles 2 and 4 have a head at the tail, and a vector shorter than one head keeps just
    // the shrunken first one.
    if ((a.style != 2 && a.style != 4) || q < 1.0f) return;
    const Vec3f p2 = a.style == 2 ? a.c + a.d * (a.headLength / 2.0f) : a.c - a.d * ((a.L - a.headLength) / 2.0f);
    // A half turn about the local y axis points the cone back and keeps its handedness.
    const Scene::Mat4f& R = a.rotation;
    InstanceRecord second = axisFrameRecord(R, a.headRadius, a.headLength, p2);
    const float r = a.headRadius;
    // Overwrites what axisFrameRecord put there. The rotation is read column by column, elements 0
    // to 3 and 8 to 11 being the x and z columns; the y column stays as it was.
    second.column0 = {-r * R[0], -r * R[1], -r * R[2]};
    second.column0w = floatToHalf(-r * R[3]);
    second.column2 = {-a.headLength * R[8], -a.headLength * R[9], -a.headLength * R[10], -a.headLength * R[11]};
    stampIdentity(second, a.base);
    out.push_back(second);
}

}  // namespace

void buildVectorShaftList(Structure& structure, std::span<const std::uint32_t> ids, bool,
                          std::vector<InstanceRecord>& out) {
    std::shared_lock lock(structure.registryMutex);
    for (const std::uint32_t id : ids) {
        Arrow arrow;
        if (readArrow(structure, id, arrow)) appendShaft(arrow, out);
    }
}

void buildVectorHeadList(Structure& structure, std::span<const std::uint32_t> ids, bool,
                         std::vector<InstanceRecord>& out) {
    // Held over both the counting and the building pass, because readArrow expects its caller to
    // own the lock.
    std::shared_lock lock(structure.registryMutex);
    std::size_t doubled = 0;
    for (const std::uint32_t id : ids) {
        if (VectorHandle(&structure, id).vectorStyle() == 4) ++doubled;
    }
    out.reserve(out.size() + ids.size() + doubled);
    for (const std::uint32_t id : ids) {
        Arrow arrow;
        if (readArrow(structure, id, arrow)) appendHeads(arrow, out);
    }
}
