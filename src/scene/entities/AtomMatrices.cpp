/*
 * Yields the model matrix of a drawn atom at the moment it is asked for. The reader looks up its
 * storages and copies the atom scale once, at construction; each call then prefers the matrix the
 * atom keeps and otherwise builds a sphere. A scale changed later is seen only by a new reader,
 * and atomModelMatrix makes one per call.
 */
#include "scene/entities/AtomMatrices.h"

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/entities/AtomGeometry.h"

namespace Scene {

bool drawnAsEllipsoid(const ecs::Registry& registry, ecs::Entity atom) {
    const auto* style = registry.tryGet<UnionStyleComponent>(atom);
    if (style == nullptr || (style->value != 1 && style->value != 2)) return false;
    return registry.tryGet<AtomDisplacementComponent>(atom) != nullptr;
}

AtomMatrixReader::AtomMatrixReader(const Structure& structure)
    : kept_(structure.registry.find<ModelMatrixComponent>()),
      drawn_(structure.registry.find<AtomComponent>()),
      positions_(structure.registry),
      radii_(structure.registry),
      atomScale_(structure.sceneContext()->atomScale) {}

std::optional<Mat4f> AtomMatrixReader::operator()(ecs::Entity atom) const {
    if (drawn_ == nullptr || !drawn_->contains(atom)) return std::nullopt;
    // A kept matrix is returned as it stands: no coordinate or radius is needed, and atomScale_ is
    // not applied.
    if (kept_ != nullptr)
        if (const auto* own = kept_->tryGet(atom)) return own->value;
    const auto* position = positions_.tryGet(atom);
    const auto* radius = radii_.tryGet(atom);
    if (position == nullptr || radius == nullptr) return std::nullopt;
    // The same arithmetic as the matrix an atom used to keep: the radius rounded to a float,
    // then scaled.
    return sphereModelMatrix(position->value, static_cast<float>(radius->value) * atomScale_);
}

std::optional<Mat4f> atomModelMatrix(const Structure& structure, std::uint32_t atom) {
    return AtomMatrixReader(structure)(toEntity(atom));
}

}  // namespace Scene
