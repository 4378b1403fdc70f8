#pragma once

#include <cstdint>
#include <optional>

#include "ecs/Registry.h"
#include "scene/SceneMath.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"

class Structure;

namespace Scene {

// Whether a drawn atom is drawn as its displacement ellipsoid (an ellipsoid style and a
// displacement): only such an atom keeps a ModelMatrixComponent of its own, the others are
// spheres whose matrix is worked out where it is read.
bool drawnAsEllipsoid(const ecs::Registry& registry, ecs::Entity atom);

// The model matrices of a structure's drawn atoms as they are drawn: the matrix an atom keeps
// (an ellipsoid, or one set on it directly), else the sphere at its coordinate, its radius
// times the scene's atom scale. The caller holds the registry lock while it reads.
class AtomMatrixReader {
public:
    explicit AtomMatrixReader(const Structure& structure);

    // Nothing for an entity that is no drawn atom or lacks a coordinate or radius.
    [[nodiscard]] std::optional<Mat4f> operator()(ecs::Entity atom) const;

private:
    const ecs::Storage<ModelMatrixComponent>* kept_;
    const ecs::SparseSet* drawn_;
    ecs::SharedReader<CoordinateComponent> positions_;
    ecs::SharedReader<AtomRadiusComponent> radii_;
    float atomScale_;
};

// One atom's matrix as AtomMatrixReader reads it.
std::optional<Mat4f> atomModelMatrix(const Structure& structure, std::uint32_t atom);

}  // namespace Scene
