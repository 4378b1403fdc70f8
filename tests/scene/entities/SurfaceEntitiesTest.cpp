/*
 * Checks surfaces: their defaults, the limits on grid size, the centre and model matrix derived
 * from grid vectors, and copying into the same or another structure. A surface keeps its grid
 * size, vectors and values in separate components, so the size is set first, the values are
 * appended, and the matrix and the minimum and maximum are updated last. A copy shares the values
 * with its source until one side writes. registryMutex is held for grid access and released around
 * creation, copying and updateSurfaceMinMax.
 */
#include <chrono>
#include <future>
#include <limits>

#include <gtest/gtest.h>

#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

class SurfaceEntitiesTest : public ::testing::Test {
protected:
    void SetUp() override { s = emptyStructure(); }

    // Reference into the registry's own storage; hold registryMutex while using it, and call it
    // only for a component the entity has.
    template <class T>
    T& component(std::uint32_t id) {
        // The entity's own value: no copy reads through these entities.
        return s->registry.storage<T>().get(ecs::toEntity(id));
    }

    // A filled 2 × 3 × 4 surface with a note, no lighting and a repeat range.
    SurfaceHandle filledSurface() {
        SurfaceHandle surface = s->surfaceManager.create();
        surface.setNote("density");
        surface.setLighting(false);
        std::unique_lock lock(s->registryMutex);
        // Setting the size reserves room but adds no values, so the 2 * 3 * 4 = 24 values are
        // appended afterwards. They run from -5 to 18, which gives the minimum and maximum known
        // values.
        surface.setSurfaceGridSize(2, 3, 4);
        for (int i = 0; i < 24; ++i) surface.volumetricData().push_back(i - 5.0);
        surface.surfaceGridVectors() = {Scene::Vec3d{0.5, 0, 0}, Scene::Vec3d{0, 0.5, 0}, Scene::Vec3d{0, 0, 0.5}};
        surface.setOrigin(Scene::Vec3d{1, 1, 1});
        s->registry.emplace<Scene::RepeatComponent>(ecs::toEntity(surface.entity));
        component<Scene::RepeatComponent>(surface.entity).range = {{{-1, 1}, {0, 2}, {0, 1}}};
        // Differs from the default of 0.05, so the copy test can tell whether the style was
        // carried over.
        s->registry.emplace<Scene::IsoValueComponent>(ecs::toEntity(surface.entity), 0.3f);
        // Must follow the origin and the grid vectors, since the matrix is computed from what is
        // stored at this moment.
        surface.updateSurfaceModelMatrix();
        lock.unlock();
        // Called only after the unlock, and after the values are complete, as it scans them for
        // the two extremes.
        surface.updateSurfaceMinMax();
        return surface;
    }

    std::unique_ptr<Structure> s;
};

TEST_F(SurfaceEntitiesTest, NewSurfaceIsEmptyWithSceneDefaults) {
    SurfaceHandle surface = s->surfaceManager.create();
    EXPECT_EQ(surface.name(), "Surface 1");
    EXPECT_EQ(s->surfaceManager.create().name(), "Surface 2");
    EXPECT_TRUE(s->surfaceManager.hasSurfaces());
    std::unique_lock lock(s->registryMutex);
    EXPECT_EQ(surface.surfaceGridPointCount(), 0u);
    EXPECT_TRUE(surface.volumetricData().empty());
    EXPECT_EQ(surface.surfaceMinValue(), 0.0);
    EXPECT_EQ(component<Scene::ModelMatrixComponent>(surface.entity).value, Scene::identityMat4f());
    EXPECT_EQ(component<Scene::UnionStyleComponent>(surface.entity).value, 0);
    EXPECT_EQ(surface.positiveSurfaceColor(), (Scene::ColorRGB{1, 0, 0}));
    EXPECT_EQ(surface.isoValue(), 0.05f);
    EXPECT_EQ(surface.lineWidth(), 0.0f);
    // Setting one colour must leave the other at its default.
    surface.setPositiveSurfaceColor({0, 1, 0});
    EXPECT_EQ(surface.negativeSurfaceColor(), (Scene::ColorRGB{0, 0, 1}));
    s->registry.emplace<Scene::OpacityComponent>(ecs::toEntity(surface.entity), 0.3f);
    // The alpha value comes from the separate opacity component; the colour itself stores only
    // red, green and blue.
    EXPECT_EQ(surface.positiveSurfaceColorRGBA(), (Scene::Color{0, 1, 0, 0.3f}));
}

TEST_F(SurfaceEntitiesTest, KindTestRefusesOtherEntities) {
    const auto surface = s->surfaceManager.create().entity;
    const auto atom = s->atomManager.create(1, {0, 0, 0}, "").entity;
    EXPECT_TRUE(s->surfaceManager.isSurface(surface));
    EXPECT_FALSE(s->surfaceManager.isSurface(atom));
    EXPECT_FALSE(s->surfaceManager.isSurface(kNullEntity));
    s->deletionQueue.markDeleted(surface);
    s->deletionQueue.purge();
    // The number still held here no longer names a surface once the purge has run, so a stale id
    // is refused.
    EXPECT_FALSE(s->surfaceManager.isSurface(surface));
    // Copying something that is not a surface creates nothing and reports this with kNullEntity.
    EXPECT_EQ(s->surfaceManager.copyTo(atom, *s), kNullEntity);
}

TEST_F(SurfaceEntitiesTest, CentreOfTheRepeatedGrid) {
    SurfaceHandle surface = s->surfaceManager.create();
    std::unique_lock lock(s->registryMutex);
    surface.setSurfaceGridSize(10, 20, 10);
    surface.surfaceGridVectors() = {Scene::Vec3d{0.5, 0, 0}, Scene::Vec3d{0.2, 0.4, 0}, Scene::Vec3d{0, 0, 1}};
    // The centre is half the sum of size times vector. For x this is (10 * 0.5 + 20 * 0.2) / 2 =
    // 4.5, for y 20 * 0.4 / 2 = 4 and for z 10 * 1 / 2 = 5.
    const Scene::Vec3d c = surface.surfaceCenter();
    EXPECT_NEAR(c[0], 4.5, 1e-12);
    EXPECT_NEAR(c[1], 4.0, 1e-12);
    EXPECT_NEAR(c[2], 5.0, 1e-12);
    s->registry.emplace<Scene::RepeatComponent>(ecs::toEntity(surface.entity));
    // The range counts whole grids. From -1 to 1 its middle is 0 on each axis, so the centre moves
    // to the origin.
    component<Scene::RepeatComponent>(surface.entity).range = {{{-1, 1}, {-1, 1}, {-1, 1}}};
    EXPECT_EQ(surface.surfaceCenter(), (Scene::Vec3d{0, 0, 0}));
}

// A requested grid size, whether the setter takes it, and the point count that must hold
// afterwards. For refused sizes that count is 6, left over from the 1 * 2 * 3 grid set beforehand.
struct GridCase {
    const char* name;
    std::uint32_t nx, ny, nz;
    bool accepted;
    std::uint64_t count;  // the point count afterwards
};

class SurfaceGridSizeTest : public ::testing::TestWithParam<GridCase> {};

TEST_P(SurfaceGridSizeTest, RefusesGridsWhoseCountDoesNotFit) {
    auto s = emptyStructure();
    SurfaceHandle surface = s->surfaceManager.create();
    std::unique_lock lock(s->registryMutex);
    // Gives the surface a known size first, so that a refused request can be seen to leave it
    // unchanged.
    ASSERT_TRUE(surface.setSurfaceGridSize(1, 2, 3));
    const GridCase& c = GetParam();
    EXPECT_EQ(surface.setSurfaceGridSize(c.nx, c.ny, c.nz), c.accepted);
    EXPECT_EQ(surface.surfaceGridPointCount(), c.count);
    // An accepted size reserves memory for all its points, which is why an oversized grid has to
    // be refused before any allocation.
    EXPECT_GE(surface.volumetricData().capacity(), c.count);
    EXPECT_TRUE(surface.volumetricData().empty());
}

// An axis of 0 is a valid, empty grid. 2048 * 2048 * 1025 is 4299161600 and exceeds the limit of
// 2^31, and the last row overflows even 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, SurfaceGridSizeTest,
    ::testing::Values(GridCase{"Small", 2, 3, 4, true, 24}, GridCase{"EmptyAxis", 0, 5, 5, true, 0},
                      GridCase{"WrapsIn32Bits", 65536, 65536, 1, false, 6},  // wraps to 0 in 32 bits
                      GridCase{"TooManyPoints", 2048, 2048, 1025, false, 6},
                      GridCase{"LargestCounts", 4294967295u, 4294967295u, 4294967295u, false, 6}),
    [](const ::testing::TestParamInfo<GridCase>& row) { return std::string(row.param.name); });

TEST(SurfaceGridCountTest, SaturatesSizesWrittenDirectly) {
    auto s = emptyStructure();
    SurfaceHandle surface = s->surfaceManager.create();
    std::unique_lock lock(s->registryMutex);
    // Writing the component directly goes round the setter's check, so the count itself must cope
    // with any size. It stops at the largest 64-bit value instead of wrapping to a small one.
    s->registry.get<Scene::SurfaceGridSizeComponent>(ecs::toEntity(surface.entity)).value = {
        4294967295u, 4294967295u, 4294967295u};
    EXPECT_EQ(surface.surfaceGridPointCount(), std::numeric_limits<std::uint64_t>::max());
    s->registry.get<Scene::SurfaceGridSizeComponent>(ecs::toEntity(surface.entity)).value = {65536, 65536, 1};
    // The limit belongs to the setter: 65536 * 65536 = 2^32 fits into 64 bits and is reported in
    // full.
    EXPECT_EQ(surface.surfaceGridPointCount(), 4294967296ull);
}

// A refused grid is reported as 0. The limit is inclusive: 27 points pass with a limit of 27 and
// fail with 26.
TEST(SurfaceGridCountTest, CheckedCountRefusesOverflowAndTheLimit) {
    EXPECT_EQ(checkedGridPointCount(4294967295u, 4294967295u, 4294967295u), 0u);
    EXPECT_EQ(checkedGridPointCount(1024, 1024, 1024), 1073741824u);
    EXPECT_EQ(checkedGridPointCount(1024, 1024, 4096), 0u);  // 2^32 > 2^31
    EXPECT_EQ(checkedGridPointCount(3, 3, 3, 27), 27u);
    EXPECT_EQ(checkedGridPointCount(3, 3, 3, 26), 0u);
}

TEST_F(SurfaceEntitiesTest, CopyCarriesGridAndDataButNotStyle) {
    auto target = emptyStructure();
    // Takes the first number in the target, so the copy's name shows that it is counted there and
    // not in the source structure.
    target->surfaceManager.create();
    const SurfaceHandle source = filledSurface();
    // Runs before the copy, so the level checked later reflects the copying and not the creation
    // above.
    updateStructure(*target);
    const std::uint32_t copied = s->surfaceManager.copyTo(source.entity, *target);
    ASSERT_NE(copied, kNullEntity);
    SurfaceHandle copy(target.get(), copied);
    EXPECT_EQ(copy.name(), "Surface 2");
    EXPECT_EQ(copy.noteView(), "density");
    EXPECT_FALSE(copy.hasLighting());
    EXPECT_EQ(level(*target), 3);
    const auto grid = [](Structure& owner, std::uint32_t id) {
        // Yields the shared grid itself rather than its numbers, so comparing two results tells
        // whether both surfaces use the same memory.
        return owner.registry.get<Scene::SurfaceVolumetricDataComponent>(ecs::toEntity(id)).values.share();
    };
    std::shared_lock lock(target->registryMutex);
    // One grid for both until either changes it.
    EXPECT_EQ(grid(*target, copied), grid(*s, source.entity));
    EXPECT_EQ(copy.surfaceGridPointCount(), 24u);
    EXPECT_EQ(copy.volumetricValues().size(), 24u);
    EXPECT_EQ(copy.surfaceMinValue(), -5.0);
    EXPECT_EQ(copy.surfaceMaxValue(), 18.0);
    EXPECT_EQ(copy.isoValue(), 0.05f);  // style is not copied
    EXPECT_EQ(target->registry.get<Scene::ModelMatrixComponent>(ecs::toEntity(copied)).value[12], 1.0f);
    EXPECT_EQ(target->registry.get<Scene::RepeatComponent>(ecs::toEntity(copied)).range[1][1], 2);
    // A shared lock cannot be upgraded. It has to go before the exclusive one is requested, or
    // this thread would wait for itself.
    lock.unlock();
    {
        std::unique_lock write(target->registryMutex);
        // Writing gives the copy a grid of its own; the source must keep -5 as its first value.
        copy.volumetricData()[0] = 100.0;
    }
    EXPECT_NE(grid(*target, copied), grid(*s, source.entity));
    EXPECT_EQ((*grid(*s, source.entity))[0], -5.0);
    EXPECT_EQ((*grid(*target, copied))[0], 100.0);
}

TEST_F(SurfaceEntitiesTest, CopyIntoItsOwnStructureDoesNotDeadlock) {
    const SurfaceHandle source = filledSurface();
    // Source and target share one mutex here, and locking it twice would hang. The copy runs on
    // another thread so that the wait below can time out and report this.
    auto copy = std::async(std::launch::async, [&] { return s->surfaceManager.copyTo(source.entity, *s); });
    ASSERT_EQ(copy.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const std::uint32_t id = copy.get();
    ASSERT_NE(id, kNullEntity);
    EXPECT_EQ(SurfaceHandle(s.get(), id).name(), "Surface 2");
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(SurfaceHandle(s.get(), id).volumetricData().size(), 24u);
}

}  // namespace
