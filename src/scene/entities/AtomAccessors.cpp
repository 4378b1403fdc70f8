/*
 * Reads and writes the components of a single atom through a handle that holds a structure pointer
 * and an entity id. Most getters look for an optional component first and fall back to a
 * scene-wide setting, a neutral value or one derived from the element. Setters replace or patch
 * components in the registry, and only setAtomStyle goes on to refresh the stored model matrix.
 * After a change of displacement or coordinate, updateAtomModelMatrix has to be called separately.
 * Nothing here locks registryMutex, because AtomManager calls into this code while it already
 * holds that lock.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/entities/AtomMatrices.h"

using namespace Scene;

namespace {

// Without a lookup function each element counts as 1.0, so radii and masses stay usable when the
// structure has no callbacks.
double elementValue(double (*function)(std::uint8_t), std::uint8_t element) {
    return function != nullptr ? function(element) : 1.0;
}

// Drops the digits a float cannot hold while keeping the double type: 0.1 comes back as about
// 0.1000000015.
double roundToFloat(double v) { return static_cast<double>(static_cast<float>(v)); }

}  // namespace

Vec3d AtomHandle::fractionalCoordinate() const {
    return structure->registry.get<FractionalCoordinateComponent>(toEntity(entity)).value;
}

AtomHandle& AtomHandle::setFractionalCoordinate(const Vec3d& f) {
    const ecs::Entity e = toEntity(entity);
    // The lattice cell is derived from the coordinate and is written with it, so the two cannot
    // drift apart: (1.25, -0.1, 0.5) is stored with cell (1, -1, 0). The Cartesian coordinate is a
    // separate component and stays as it was.
    structure->registry.emplaceOrReplace<FractionalCoordinateComponent>(e, f);
    structure->registry.emplaceOrReplace<CellTupleComponent>(e, latticeCellOf(f));
    return *this;
}

Color AtomHandle::contrastLineColor() const {
    const ecs::Entity e = toEntity(entity);
    // An explicit line colour wins over the contrast rule.
    if (const auto* line = structure->registry.tryGet<LineColorComponent>(e)) return line->value;
    const Color c = structure->registry.get<ColorComponent>(e).value;
    // The weights add up to 1, so luma stays within 0 to 1 for colours in that range. Pure green
    // gives 0.587 and takes ellipsoidColorA; pure blue gives 0.114 and takes ellipsoidColorB.
    const float luma = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
    const SceneContext& scene = *structure->sceneContext();
    return luma >= 0.5f ? scene.ellipsoidColorA : scene.ellipsoidColorB;
}

float AtomHandle::atomProbability() const {
    // An atom's own probability overrides the scene's. The value is returned unclamped;
    // ellipsoidModelMatrix limits it when it is used.
    if (const auto* p = structure->registry.tryGet<AtomProbabilityComponent>(toEntity(entity)))
        return static_cast<float>(p->value);
    return structure->sceneContext()->ellipsoidProbability;
}

std::optional<std::array<double, 9>> displacementMatrixOf(const Structure& structure) {
    // Callers pass the empty result on as a null matrix, which gives an anisotropic atom the
    // default Cartesian ellipsoid and makes no difference to an isotropic one.
    if (!hasValidUnitCell(structure)) return std::nullopt;
    const UnitCellContext& cell = *structure.unitCellContext();
    // The tensor is referred to the reciprocal axes: scaling the edge directions by
    // a·a*, b·b*, c·c* keeps ellipsoids of oblique cells true to shape.
    return cellDisplacementMatrix(cell.axisDirections, cell.dimensions, cell.reciprocalDimensions);
}

AtomDisplacement AtomHandle::atomDisplacement() const {
    const auto* d = structure->registry.tryGet<AtomDisplacementComponent>(toEntity(entity));
    if (d == nullptr) return AtomDisplacement{};
    const std::optional<std::array<double, 9>> m = displacementMatrixOf(*structure);
    // The pointer refers to the local optional, so it is good only for the duration of this call.
    return displacementEllipsoids(*d, m ? &*m : nullptr);
}

AtomHandle& AtomHandle::setIsotropicDisplacement(double u) {
    structure->registry.emplaceOrReplace<AtomDisplacementComponent>(toEntity(entity), isotropicDisplacement(u));
    return *this;
}

AtomHandle& AtomHandle::setIsotropicDisplacement(float u) { return setIsotropicDisplacement(static_cast<double>(u)); }

AtomHandle& AtomHandle::setAnisotropicDisplacement(double u11, double u22, double u33, double u12, double u13,
                                                   double u23) {
    AtomDisplacementComponent d;
    // A tensor that is not positive definite leaves the earlier displacement in place, and the
    // returned handle looks the same either way. With zero off-diagonal terms, a u11 of -0.01 is
    // itself an eigenvalue and is enough for rejection.
    if (!displacementFromTensor({u11, u22, u33, u12, u13, u23}, d)) return *this;
    structure->registry.emplaceOrReplace<AtomDisplacementComponent>(toEntity(entity), d);
    return *this;
}

AtomHandle& AtomHandle::setAnisotropicDisplacement(float u11, float u22, float u33, float u12, float u13,
                                                   float u23) {
    return setAnisotropicDisplacement(static_cast<double>(u11), static_cast<double>(u22), static_cast<double>(u33),
                                      static_cast<double>(u12), static_cast<double>(u13), static_cast<double>(u23));
}

AtomHandle& AtomHandle::setAtomStyle(std::int32_t style) {
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    registry.update<UnionStyleComponent>(e, [&](UnionStyleComponent& s) { s.value = style; });
    const double radius = radiusForStyle(style);
    // The radius must be stored before the matrix update, which may read it. Apart from styles 1
    // and 2, a change of style overwrites a radius set through setAtomRadius.
    registry.patch<AtomRadiusComponent>(e, [&](AtomRadiusComponent& r) { r.value = radius; });
    return updateAtomModelMatrix();
}

double AtomHandle::radiusForStyle(std::int32_t style) const {
    const ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    const std::uint8_t element = registry.get<AtomDataComponent>(e).atomicNumber;
    const StructureCallbacks* cb = structure->callbacks;
    // An empty table stands in for missing callbacks, so the switch can read its members without a
    // null check and elementValue supplies 1.0.
    const StructureCallbacks none{};
    const StructureCallbacks& callbacks = cb != nullptr ? *cb : none;
    double radius = registry.get<AtomRadiusComponent>(e).value;
    switch (style) {
        // These two styles keep whatever radius the atom has now.
        case 1:
        case 2:
            break;
        case 3:
            radius = roundToFloat(elementValue(callbacks.vdwRadius, element));
            break;
        case 4:
            radius = roundToFloat(elementValue(callbacks.covalentRadius, element));
            break;
        case 5:
            radius = roundToFloat(elementValue(callbacks.normalizedRadius, element));
            break;
        case 6:
            radius = 0.0;
            break;
        // Style 0, which new atoms start with, lands here, as does any number without a case of
        // its own.
        default:
            radius = roundToFloat(elementValue(callbacks.displayRadius, element));
            break;
    }
    return radius;
}

AtomHandle& AtomHandle::setAtomRadius(float radius) {
    // A drawn atom needs no matrix update after this: a sphere's matrix is worked out from the
    // radius when it is read, and an ellipsoid's does not use the radius.
    structure->registry.patch<AtomRadiusComponent>(toEntity(entity), [&](AtomRadiusComponent& r) { r.value = radius; });
    return *this;
}

AtomHandle& AtomHandle::updateAtomModelMatrix() {
    ecs::Registry& registry = structure->registry;
    const ecs::Entity e = toEntity(entity);
    // Atoms that are never drawn (asymmetric-unit and unit-cell atoms) keep no matrix, nor
    // does a drawn sphere: AtomMatrixReader works its matrix out from its coordinate and
    // radius. Only an ellipsoid keeps one. An atom whose slot is already as it should be is
    // left with the same slots, so atoms with their slots set may be updated on every core.
    ModelMatrixComponent* stored = registry.tryGet<ModelMatrixComponent>(e);
    const bool ellipsoid = drawnAsEllipsoid(registry, e);  // a new slot changes neither input
    if (!registry.contains<AtomComponent>(e)) {
        // An undrawn atom without a slot is done. One that already has a slot falls through and
        // gets it refreshed.
        if (stored == nullptr) return *this;
    } else if (!ellipsoid) {
        // Removing a slot changes the shared storage, so an atom that may reach this line must not
        // be updated in parallel with others.
        if (stored != nullptr) registry.remove<ModelMatrixComponent>(e);
        return *this;
    }
    // Adding a slot may move the storage. Parallel callers therefore create all slots beforehand,
    // as updateModelMatrices does, and never get to this emplace.
    if (stored == nullptr) stored = &registry.emplace<ModelMatrixComponent>(e);
    const Vec3d position = registry.get<CoordinateComponent>(e).value;
    Mat4f matrix;
    if (ellipsoid) {
        // Fetched without a null check, so this relies on drawnAsEllipsoid being true only for
        // atoms that have a displacement.
        const auto& displacement = registry.get<AtomDisplacementComponent>(e);
        const std::optional<std::array<double, 9>> m = displacementMatrixOf(*structure);
        matrix = ellipsoidModelMatrix(position, cartesianEllipsoid(displacement, m ? &*m : nullptr),
                                      atomProbability());
    } else {
        // Reached only by an undrawn atom that already had a slot. A radius of 1.5 with an
        // atomScale of 0.4 gives a scale of 0.6.
        const float scale = static_cast<float>(registry.get<AtomRadiusComponent>(e).value) *
                            structure->sceneContext()->atomScale;
        matrix = sphereModelMatrix(position, scale);
    }
    // The pointer is still good because no matrix slot was added or removed since it was obtained.
    stored->value = matrix;
    return *this;
}

float AtomHandle::massTimesOccupancy() const {
    const ecs::Entity e = toEntity(entity);
    const auto* occupancy = structure->registry.tryGet<OccupancyComponent>(e);
    // The mass is narrowed before the product, so this can differ in the last digits from
    // massTimesOccupancyDouble. An atom without an occupancy counts as fully occupied; a mass of
    // 12 at occupancy 0.5 gives 6.
    return static_cast<float>(structure->registry.get<MassComponent>(e).value) *
           (occupancy != nullptr ? occupancy->value : 1.0f);
}

double AtomHandle::massTimesOccupancyDouble() const {
    const ecs::Entity e = toEntity(entity);
    const auto* occupancy = structure->registry.tryGet<OccupancyComponent>(e);
    return structure->registry.get<MassComponent>(e).value *
           (occupancy != nullptr ? static_cast<double>(occupancy->value) : 1.0);
}

AtomHandle& AtomHandle::setAttachedHydrogens(std::uint8_t count) {
    const ecs::Entity e = toEntity(entity);
    // Counts above 8 are stored as 8, and the mass below uses the limited count. A count of 0
    // still leaves a component behind, unlike removeAttachedHydrogens.
    const std::uint8_t m = std::min<std::uint8_t>(count, 8);
    structure->registry.emplaceOrReplace<AttachedHydrogenComponent>(e, m);
    double (*mass)(std::uint8_t) = structure->callbacks != nullptr ? structure->callbacks->elementMass : nullptr;
    const std::uint8_t element = structure->registry.get<AtomDataComponent>(e).atomicNumber;
    // The mass is rebuilt from the element table instead of being added to the stored one, so
    // repeated calls do not pile up. With table masses 12.011 and 1.008, three hydrogens on carbon
    // give 15.035.
    const double total = roundToFloat(elementValue(mass, element) + m * elementValue(mass, 1));
    structure->registry.patch<MassComponent>(e, [&](MassComponent& c) { c.value = total; });
    return *this;
}

AtomHandle& AtomHandle::removeAttachedHydrogens() {
    const ecs::Entity e = toEntity(entity);
    structure->registry.remove<AttachedHydrogenComponent>(e);
    double (*mass)(std::uint8_t) = structure->callbacks != nullptr ? structure->callbacks->elementMass : nullptr;
    const std::uint8_t element = structure->registry.get<AtomDataComponent>(e).atomicNumber;
    // Goes back to the bare element mass, whatever mass was stored before.
    const double total = roundToFloat(elementValue(mass, element));
    structure->registry.patch<MassComponent>(e, [&](MassComponent& c) { c.value = total; });
    return *this;
}

float AtomHandle::nuclearCharge() const {
    if (const auto* c = structure->registry.tryGet<NuclearChargeComponent>(toEntity(entity))) return c->value;
    // Together with the fallback in electronicCharge this makes an atom neutral by default: oxygen
    // has +8 here and -8 there.
    return static_cast<float>(atomicNumber());
}

float AtomHandle::electronicCharge() const {
    if (const auto* c = structure->registry.tryGet<ElectronicChargeComponent>(toEntity(entity))) return c->value;
    return -static_cast<float>(atomicNumber());
}

std::int8_t AtomHandle::oxidationState() const {
    const auto* s = structure->registry.tryGet<OxidationStateComponent>(toEntity(entity));
    // A stored state of 0 and no state at all read the same here; removeOxidationState tells them
    // apart by its result.
    return s != nullptr ? s->value : std::int8_t{0};
}

bool AtomHandle::removeOxidationState() {
    return structure->registry.remove<OxidationStateComponent>(toEntity(entity)) > 0;
}

std::uint8_t AtomHandle::atomicNumber() const {
    return structure->registry.get<AtomDataComponent>(toEntity(entity)).atomicNumber;
}

bool AtomHandle::isHydrogen() const { return atomicNumber() == 1; }

bool AtomHandle::isTransitionMetal() const {
    // Only the low seven bits count, so 154 is treated like 26.
    const unsigned z = atomicNumber() % 128u;
    // The third row takes 57 and then 72 to 80, leaving out 58 to 71; the fourth leaves out 90 to
    // 103 in the same way.
    return (z >= 21 && z <= 30) || (z >= 39 && z <= 48) || z == 57 || (z >= 72 && z <= 80) || z == 89 ||
           (z >= 104 && z <= 112);
}

std::int32_t AtomHandle::atomId() const { return structure->registry.get<AtomIDComponent>(toEntity(entity)).id; }

AtomHandle& AtomHandle::setAtomSerial(std::int32_t serial) {
    structure->registry.update<AtomIDComponent>(toEntity(entity), [&](AtomIDComponent& id) { id.serial = serial; });
    return *this;
}

std::int32_t AtomHandle::atomSerial() const {
    return structure->registry.get<AtomIDComponent>(toEntity(entity)).serial;
}

// Zero means no serial. New atoms start with it, and setAtomSerial(0) brings that state back.
bool AtomHandle::hasAtomSerial() const { return atomSerial() != 0; }

std::string_view AtomHandle::wyckoffPosition() const {
    const auto* w = structure->registry.tryGet<WyckoffPositionComponent>(toEntity(entity));
    if (w == nullptr) return {};
    if (std::all_of(w->label.begin(), w->label.end(), [](char c) { return c == 0; })) return {};
    // One character more than the multiplicity has digits: 4 gives 2, 48 gives 3 and 192 gives 4.
    // The view points into the component, so it must not outlive it.
    const std::size_t length = w->multiplicity < 10 ? 2 : w->multiplicity < 100 ? 3 : 4;
    return std::string_view(w->label.data(), length);
}

std::string_view AtomHandle::wyckoffSymbol() const {
    const auto* w = structure->registry.tryGet<WyckoffPositionComponent>(toEntity(entity));
    if (w == nullptr) return {};
    // The text may fill the whole array without a terminator; the search then stops at the array's
    // end.
    const auto end = std::find(w->siteSymmetry.begin(), w->siteSymmetry.end(), '\0');
    return std::string_view(w->siteSymmetry.data(), static_cast<std::size_t>(end - w->siteSymmetry.begin()));
}

float AtomHandle::lineWidth() const {
    if (const auto* w = structure->registry.tryGet<LineWidthComponent>(toEntity(entity))) return w->value;
    return structure->sceneContext()->ellipsoidLineWidth;
}
