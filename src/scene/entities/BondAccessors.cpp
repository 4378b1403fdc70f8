#include <cmath>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"

using namespace Scene;

namespace {

constexpr Color kFallbackBondColor{1.0f, 0.549f, 0.0f, 1.0f};

// The colour of the bond half at `atom`. The alive test is the raw one: callers already
// hold registryMutex, and taking it again would be recursive locking.
Color halfColor(const Structure& structure, std::uint32_t atom, std::int32_t style, const Color& own) {
    if (style != 0) return own;
    if (!structure.entityPool.isAliveRaw(atom)) return kFallbackBondColor;
    const auto* color = structure.registry.tryGet<ColorComponent>(toEntity(atom));
    return color != nullptr ? color->value : kFallbackBondColor;
}

}  // namespace

BondHandle& BondHandle::setBondRadius(float radius) {
    structure->registry.get<RadiusComponent>(toEntity(entity)).value = radius;
    return updateBondModelMatrix();
}

BondGeometry Scene::bondGeometry(const Vec3d& p1, const Vec3d& p2, float scaledRadius) {
    BondGeometry g;
    g.middle = (p1 + p2) * 0.5;
    const Vec3d d = p2 - p1;
    g.direction = d;
    const double length = std::sqrt(dot(d, d));
    g.length = static_cast<float>(length);
    Vec3f n{0.0f, 0.0f, 1.0f};
    if (length > 7.0e-46) {
        const float inv = 1.0f / static_cast<float>(length);
        n = {static_cast<float>(d[0]) * inv, static_cast<float>(d[1]) * inv, static_cast<float>(d[2]) * inv};
    }
    g.unit = n;
    g.rotation = rotationOntoZ(n);
    const float r = scaledRadius;
    const float len = g.length;
    Mat4f& model = g.model;
    for (int i = 0; i < 4; ++i) {
        model[i] = r * g.rotation[i];
        model[4 + i] = r * g.rotation[4 + i];
    }
    model[8] = len * n[0];
    model[9] = len * n[1];
    model[10] = len * n[2];
    model[11] = 0.0f;
    model[12] = static_cast<float>(g.middle[0]);
    model[13] = static_cast<float>(g.middle[1]);
    model[14] = static_cast<float>(g.middle[2]);
    model[15] = 1.0f;
    return g;
}

BondHandle& BondHandle::updateBondModelMatrix() {
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    const BondConnectivityComponent atoms = registry.get<BondConnectivityComponent>(e);
    const Vec3d p1 = registry.get<CoordinateComponent>(toEntity(atoms.first)).value;
    const Vec3d p2 = registry.get<CoordinateComponent>(toEntity(atoms.second)).value;
    const BondGeometry g =
        bondGeometry(p1, p2, registry.get<RadiusComponent>(e).value * structure->sceneContext()->bondScale);
    registry.get<CoordinateComponent>(e).value = g.middle;
    registry.get<DirectionComponent>(e).value = g.direction;
    registry.get<LengthComponent>(e).value = g.length;
    registry.get<NormalizedDirectionComponent>(e).value = g.unit;
    registry.get<RotationMatrixComponent>(e).value = g.rotation;
    registry.get<ModelMatrixComponent>(e).value = g.model;
    return *this;
}

float BondHandle::bondLength() const { return structure->registry.get<LengthComponent>(toEntity(entity)).value; }

BondHandle& BondHandle::setBondFragments(std::uint8_t fragments) {
    structure->registry.get<BondTypeComponent>(toEntity(entity)).fragments = fragments;
    return *this;
}

std::uint32_t BondHandle::firstAtom() const {
    return structure->registry.get<BondConnectivityComponent>(toEntity(entity)).first;
}

std::uint32_t BondHandle::secondAtom() const {
    return structure->registry.get<BondConnectivityComponent>(toEntity(entity)).second;
}

BondHandle& BondHandle::setBondColors(const Color& color) { return setBondColors(color, color); }

BondHandle& BondHandle::setBondColors(const Color& first, const Color& second) {
    BondColorComponent& colors = structure->registry.get<BondColorComponent>(toEntity(entity));
    colors.first = first;
    colors.second = second;
    return *this;
}

Color BondHandle::bondFirstColor() const {
    const ecs::Entity e = toEntity(entity);
    const ecs::Registry& registry = structure->registry;
    return halfColor(*structure, registry.get<BondConnectivityComponent>(e).first,
                     registry.get<UnionStyleComponent>(e).value, registry.get<BondColorComponent>(e).first);
}

Color BondHandle::bondSecondColor() const {
    const ecs::Entity e = toEntity(entity);
    const ecs::Registry& registry = structure->registry;
    return halfColor(*structure, registry.get<BondConnectivityComponent>(e).second,
                     registry.get<UnionStyleComponent>(e).value, registry.get<BondColorComponent>(e).second);
}

bool BondHandle::isBondOpaque() const { return bondFirstColor()[3] >= 1.0f && bondSecondColor()[3] >= 1.0f; }
