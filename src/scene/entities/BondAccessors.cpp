/*
 * Reads and writes the values a bond is drawn with: colours, radius, ends, axis and model matrix.
 * Colours and radius get a component of their own only once they differ from the defaults, while
 * axis and frame are recomputed from the two atoms' coordinates on each call. bondAxisOf fetches
 * the coordinates for bondAxis, and bondFrameOf passes the result with the scaled radius to
 * bondFrame. No function here locks registryMutex itself.
 */
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"
#include "scene/entities/BondValues.h"

using namespace Scene;

namespace {

// The colour of the bond half at `atom`. The alive test is the raw one: callers already
// hold registryMutex, and taking it again would be recursive locking.
Color halfColor(const Structure& structure, std::uint32_t atom, std::int32_t style, const Color& own) {
    // Any style but 0 ends here with the bond's own colour, whatever state the atom is in. Under
    // style 0 a dead atom is passed on as a null colour, so its id is never looked up in the
    // registry.
    if (style != 0) return own;
    const bool alive = structure.entityPool.isAliveRaw(atom);
    return bondHalfColor(style, own, alive, alive ? structure.registry.tryGet<ColorComponent>(toEntity(atom)) : nullptr);
}

// Bit patterns are compared, not values: 0.0 and -0.0 differ, and a NaN matches an identical NaN.
// A colour taken for the default can thus be left unstored without changing a bit of it.
bool sameBits(const Color& a, const Color& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::bit_cast<std::uint32_t>(a[i]) != std::bit_cast<std::uint32_t>(b[i])) return false;
    return true;
}

}  // namespace

bool Scene::isDefaultBondColors(const Color& first, const Color& second) {
    const BondColorComponent defaults;
    return sameBits(first, defaults.first) && sameBits(second, defaults.second);
}

bool Scene::isDefaultBondRadius(float radius) {
    return std::bit_cast<std::uint32_t>(radius) == std::bit_cast<std::uint32_t>(kDefaultBondRadius);
}

// An existing component is overwritten even with the defaults and is not removed, so having one
// does not prove that the colours differ. Defaults given to a bond without one store nothing.
void Scene::keepBondColors(ecs::Registry& registry, ecs::Entity bond, const Color& first, const Color& second) {
    if (BondColorComponent* own = registry.tryGet<BondColorComponent>(bond)) {
        own->first = first;
        own->second = second;
    } else if (!isDefaultBondColors(first, second)) {
        registry.emplace<BondColorComponent>(bond, first, second);
    }
}

void Scene::keepBondRadius(ecs::Registry& registry, ecs::Entity bond, float radius) {
    if (RadiusComponent* own = registry.tryGet<RadiusComponent>(bond))
        own->value = radius;
    else if (!isDefaultBondRadius(radius))
        registry.emplace<RadiusComponent>(bond, radius);
}

BondHandle& BondHandle::setBondRadius(float radius) {
    keepBondRadius(structure->registry, toEntity(entity), radius);
    return *this;
}

// Difference and length are taken in double and narrowed only afterwards, so two close atoms far
// from the origin keep their digits. Atoms at (0,0,0) and (0,3,4) give middle (0,1.5,2), length 5
// and unit (0,0.6,0.8).
BondAxis Scene::bondAxis(const Vec3d& p1, const Vec3d& p2) {
    BondAxis a;
    a.middle = (p1 + p2) * 0.5;
    const Vec3d d = p2 - p1;
    a.direction = d;
    const double length = std::sqrt(dot(d, d));
    a.length = static_cast<float>(length);
    Vec3f n{0.0f, 0.0f, 1.0f};
    // Coincident atoms have length 0 and must not reach the division; n then keeps its starting
    // value.
    if (length > 7.0e-46) {
        const float inv = 1.0f / static_cast<float>(length);
        n = {static_cast<float>(d[0]) * inv, static_cast<float>(d[1]) * inv, static_cast<float>(d[2]) * inv};
    }
    a.unit = n;
    return a;
}

std::optional<BondAxis> Scene::bondAxisOf(const ecs::Registry& registry, std::uint32_t bond) {
    const auto* atoms = registry.tryGet<BondRecordComponent>(toEntity(bond));
    if (atoms == nullptr) return std::nullopt;
    const auto* p1 = registry.tryGet<CoordinateComponent>(toEntity(atoms->first));
    const auto* p2 = registry.tryGet<CoordinateComponent>(toEntity(atoms->second));
    if (p1 == nullptr || p2 == nullptr) return std::nullopt;
    return bondAxis(p1->value, p2->value);
}

std::optional<Vec3d> Scene::entityCoordinate(const ecs::Registry& registry, std::uint32_t entity) {
    const ecs::Entity e = toEntity(entity);
    if (registry.contains<BondRecordComponent>(e)) {
        const std::optional<BondAxis> axis = bondAxisOf(registry, entity);
        // A bond whose axis cannot be found ends here and does not fall back to a coordinate of
        // its own.
        if (!axis) return std::nullopt;
        return axis->middle;
    }
    if (const auto* c = registry.tryGet<CoordinateComponent>(e)) return c->value;
    return std::nullopt;
}

BondFrame Scene::bondFrame(const Vec3f& n, float length, const Vec3d& middle, float scaledRadius) {
    BondFrame f;
    f.rotation = rotationOntoZ(n);
    const float r = scaledRadius;
    Mat4f& model = f.model;
    for (int i = 0; i < 4; ++i) {
        model[i] = r * f.rotation[i];
        model[4 + i] = r * f.rotation[4 + i];
    }
    // Elements 8 to 10 carry the axis at full length: unit (0,0.6,0.8) and length 5 give (0,3,4).
    // As elements 12 to 14 hold the middle, local z from -0.5 to 0.5 runs from one atom to the
    // other. The radius scales only the first two groups of four, and f.rotation stays unscaled.
    model[8] = length * n[0];
    model[9] = length * n[1];
    model[10] = length * n[2];
    model[11] = 0.0f;
    model[12] = static_cast<float>(middle[0]);
    model[13] = static_cast<float>(middle[1]);
    model[14] = static_cast<float>(middle[2]);
    model[15] = 1.0f;
    return f;
}

BondFrame Scene::bondFrameOf(const Structure& structure, std::uint32_t bond) {
    const ecs::Registry& registry = structure.registry;
    const std::optional<BondAxis> axis = bondAxisOf(registry, bond);
    if (!axis) return {};
    return bondFrame(axis->unit, axis->length, axis->middle,
                     bondRadiusOf(registry, toEntity(bond)) * structure.sceneContext()->bondScale);
}

float BondHandle::bondLength() const {
    const std::optional<BondAxis> axis = bondAxisOf(structure->registry, entity);
    // A result of 0 can mean coincident atoms as well as a missing record or coordinate.
    return axis ? axis->length : 0.0f;
}

BondHandle& BondHandle::setBondFragments(std::uint8_t fragments) {
    // The record is fetched without a test, so the handle must name an entity that has one.
    structure->registry.get<BondRecordComponent>(toEntity(entity)).fragments = fragments;
    return *this;
}

// BondManager stores the smaller atom id as first, so this may not be the atom the bond's creator
// named first.
std::uint32_t BondHandle::firstAtom() const {
    return structure->registry.get<BondRecordComponent>(toEntity(entity)).first;
}

std::uint32_t BondHandle::secondAtom() const {
    return structure->registry.get<BondRecordComponent>(toEntity(entity)).second;
}

BondHandle& BondHandle::setBondColors(const Color& color) { return setBondColors(color, color); }

BondHandle& BondHandle::setBondColors(const Color& first, const Color& second) {
    keepBondColors(structure->registry, toEntity(entity), first, second);
    return *this;
}

Color BondHandle::bondFirstColor() const {
    const ecs::Entity e = toEntity(entity);
    const ecs::Registry& registry = structure->registry;
    const BondRecordComponent& record = registry.get<BondRecordComponent>(e);
    return halfColor(*structure, record.first, record.style, bondColorsOf(registry, e).first);
}

Color BondHandle::bondSecondColor() const {
    const ecs::Entity e = toEntity(entity);
    const ecs::Registry& registry = structure->registry;
    const BondRecordComponent& record = registry.get<BondRecordComponent>(e);
    return halfColor(*structure, record.second, record.style, bondColorsOf(registry, e).second);
}

// Judged by the colours halfColor resolves, not by the stored ones. Both halves must pass: alphas
// of 1.0 and 0.5 give false.
bool BondHandle::isBondOpaque() const { return bondFirstColor()[3] >= 1.0f && bondSecondColor()[3] >= 1.0f; }
