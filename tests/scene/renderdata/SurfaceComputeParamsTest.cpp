/*
 * Checks the parameters computed for a surface in two steps: first the inverse of the grid vectors
 * on its own, then the record filled from a surface entity. The second test writes some components
 * straight into the registry, sets the rest through the handle, and compares the record with what
 * it set and what follows from it.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/renderdata/SurfaceComputeParams.h"

namespace {

using Scene::Vec3d;

TEST(SurfaceComputeParams, InverseGridOfRowVectors) {
    struct Case {
        std::string name;
        std::array<Vec3d, 3> grid;
        Scene::Mat3f inverse;  // column-major
    };
    // The grid vectors are the rows of the matrix that is inverted. In the degenerate case the
    // second is twice the first, so the determinant is 0 and the result is the zero matrix.
    const std::vector<Case> cases = {
        {"scaled axes", {Vec3d{2, 0, 0}, Vec3d{0, 4, 0}, Vec3d{0, 0, 0.5}}, {0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 2}},
        // Rows (1,0,0), (1,1,0), (0,0,1): the inverse has -1 at row 1, column 0.
        {"sheared", {Vec3d{1, 0, 0}, Vec3d{1, 1, 0}, Vec3d{0, 0, 1}}, {1, -1, 0, 0, 1, 0, 0, 0, 1}},
        {"degenerate", {Vec3d{1, 0, 0}, Vec3d{2, 0, 0}, Vec3d{0, 0, 1}}, {}},
    };
    for (const Case& c : cases) {
        const Scene::Mat3f m = inverseGridMatrix(c.grid);
        for (std::size_t i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.inverse[i], 1e-6f) << c.name << " element " << i;
    }
}

TEST(SurfaceComputeParams, FromTheSurfaceEntity) {
    Structure s(&scenetest::elementCallbacks(), kNoDefaultView | kNoDefaultLights);
    SurfaceHandle surface = s.surfaceManager.create();
    {
        std::unique_lock lock(s.registryMutex);
        surface.setSurfaceGridSize(3, 4, 5);
        surface.setIsoValue(0.25f);
        surface.setPositiveSurfaceColor({0.1f, 0.2f, 0.3f});
        surface.surfaceGridVectors() = {Vec3d{1, 0, 0}, Vec3d{0.5, 1, 0}, Vec3d{0, 0, 1}};
        s.registry.emplaceOrReplace<Scene::OpacityComponent>(toEntity(surface.entity), 0.5f);
        s.registry.emplaceOrReplace<Scene::UnionStyleComponent>(toEntity(surface.entity), 1);
    }
    surface.setVisible(true);
    surface.setLighting(true);
    const SurfaceComputeParams p = makeSurfaceComputeParams(surface);
    EXPECT_EQ(p.gridSize, (std::array<std::uint32_t, 3>{3, 4, 5}));
    EXPECT_FLOAT_EQ(p.isoValue, 0.25f);
    EXPECT_FLOAT_EQ(p.negativeIsoValue, -0.25f);
    // The alpha comes from the opacity component, and being 0.5 it is also why the record is not
    // opaque.
    EXPECT_EQ(p.positiveColor, (Scene::Color{0.1f, 0.2f, 0.3f, 0.5f}));
    EXPECT_EQ(p.stateBits, 5u);
    EXPECT_EQ(p.visible, 1u);
    EXPECT_EQ(p.opaque, 0u);
    EXPECT_EQ(p.styleOne, 1u);
    // The second grid vector (0.5, 1, 0) has a dot product of 0.5 with the first, so the axes are
    // not at right angles.
    EXPECT_EQ(p.skewed, 1u);
    EXPECT_EQ(p.entity, surface.entity);
}

}  // namespace
