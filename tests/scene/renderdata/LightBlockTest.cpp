/*
 * Checks how LightBlockState copies a structure's lights into a block that takes at most the first
 * 32, and when refresh does so again. The tests build structures whose lights can be told apart by
 * intensity, call refresh, and compare the block with the registry's components in entity list
 * order. A refill follows from needsRebuild being set or from a light with an update request of 1;
 * otherwise refresh returns false and the block stays as it was. Components are read and written
 * under registryMutex, which is released before the next refresh or setRequest.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/components/CommonComponents.h"
#include "scene/renderdata/LightBlock.h"

namespace {

// A structure with `count` lights; the light at list position i has intensity i and is
// enabled unless listed.
std::unique_ptr<Structure> withLights(std::size_t count, const std::vector<std::size_t>& disabled = {}) {
    auto structure = scenetest::emptyStructure();
    for (std::size_t i = 0; i < count; ++i) structure->lightManager.create();
    structure->entityLists.rebuildEntityLists();
    // The position in this copied list, not the order of creation, decides which intensity and
    // enabled flag a light gets. The lists are rebuilt first so that the new lights appear in it.
    const EntityList list = structure->entityLists.copy(&EntityListCache::lights);
    std::unique_lock lock(structure->registryMutex);
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto& data = structure->registry.get<Scene::LightDataComponent>(toEntity(list[i]));
        data.intensity = static_cast<float>(i);
        data.enabled = std::find(disabled.begin(), disabled.end(), i) == disabled.end() ? 1u : 0u;
    }
    return structure;
}

// Holds the registry lock exclusively while writing the request. A caller must have released
// registryMutex, because one thread cannot lock it twice.
void setRequest(Structure& structure, std::uint32_t entity, std::int32_t value) {
    std::unique_lock lock(structure.registryMutex);
    EntityHandle(&structure, entity).setUpdateRequest(value);
}

TEST(LightBlock, NewBlockHoldsDefaultLightsAndNoCount) {
    const LightBlockState state;
    EXPECT_TRUE(state.needsRebuild);
    EXPECT_EQ(state.block.count, 0u);
    EXPECT_EQ(state.block.enabledSum, 0u);
    // Index 31 is the last record a fill can reach, so defaults here show that construction covers
    // more than the first few.
    const Scene::LightDataComponent& last = state.block.lights[31];
    EXPECT_EQ(last.enabled, 1u);
    EXPECT_EQ(last.position, (Scene::Vec3f{1000.0f, 1000.0f, 1000.0f}));
    EXPECT_EQ(last.shininess, 96.0f);
}

// Here count is what the block should report, capped at 32, and enabledSum counts enabled lights
// among those records only. With 40 lights and position 35 disabled, the disabled light lies past
// the cap, so both are 32. With 33 lights and positions 0 and 31 disabled, count is 32 and
// enabledSum is 30.
struct LightCase {
    std::string name;
    std::size_t lights;
    std::vector<std::size_t> disabled;
    std::uint32_t count;
    std::uint32_t enabledSum;
};

class LightBlockFill : public testing::TestWithParam<LightCase> {};

TEST_P(LightBlockFill, CopiesTheListedLightsInOrder) {
    const LightCase& c = GetParam();
    auto structure = withLights(c.lights, c.disabled);
    LightBlockState state;
    ASSERT_TRUE(state.refresh(*structure));
    EXPECT_FALSE(state.needsRebuild);
    EXPECT_EQ(state.block.count, c.count);
    EXPECT_EQ(state.block.enabledSum, c.enabledSum);
    const EntityList list = structure->entityLists.copy(&EntityListCache::lights);
    std::shared_lock lock(structure->registryMutex);
    for (std::uint32_t i = 0; i < c.count; ++i) {
        const auto& data = structure->registry.get<Scene::LightDataComponent>(toEntity(list[i]));
        // Compares the whole record as bytes, so a field missed by the copy shows up as well as a
        // light in the wrong place.
        EXPECT_EQ(std::memcmp(&state.block.lights[i], &data, sizeof data), 0) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(LightBlock, LightBlockFill,
                         testing::Values(LightCase{"NoLights", 0, {}, 0, 0},
                                         LightCase{"TwoEnabledOneDisabled", 3, {1}, 3, 2},
                                         LightCase{"FortyKeepTheFirstThirtyTwo", 40, {35}, 32, 32},
                                         LightCase{"DisabledAmongTheFirstThirtyTwo", 33, {0, 31}, 32, 30}),
                         [](const auto& row) { return row.param.name; });

TEST(LightBlock, RefillsOnlyWhenAskedOrWhenALightRequestsIt) {
    auto structure = withLights(2);
    LightBlockState state;
    ASSERT_TRUE(state.refresh(*structure));
    // The first fill cleared needsRebuild and no light has asked since, so there is nothing to do.
    EXPECT_FALSE(state.refresh(*structure));

    const EntityList list = structure->entityLists.copy(&EntityListCache::lights);
    // Presence alone (value 0, as camera edits leave it) asks for nothing.
    setRequest(*structure, list[1], 0);
    EXPECT_FALSE(state.refresh(*structure));

    {
        // The scope ends before setRequest, which locks the same mutex. The sum of 2 in the block
        // drops to 1 only once refresh copies this edit.
        std::unique_lock lock(structure->registryMutex);
        structure->registry.get<Scene::LightDataComponent>(toEntity(list[1])).enabled = 0;
    }
    setRequest(*structure, list[1], 1);
    ASSERT_TRUE(state.refresh(*structure));
    EXPECT_EQ(state.block.enabledSum, 1u);

    // Withdraws the request, so that the flag is the only reason left for the next refill.
    setRequest(*structure, list[1], 0);
    state.needsRebuild = true;
    EXPECT_TRUE(state.refresh(*structure));
    EXPECT_FALSE(state.needsRebuild);
}

TEST(LightBlock, RecordsBeyondTheCountKeepTheirLastContents) {
    auto many = withLights(5);
    LightBlockState state;
    ASSERT_TRUE(state.refresh(*many));
    const Scene::LightDataComponent fifth = state.block.lights[4];
    EXPECT_EQ(fifth.intensity, 4.0f);

    auto few = withLights(2);
    // The state is already filled, so the flag is what makes refresh take the other structure. It
    // writes records 0 and 1 and sets the count to 2; record 4 still holds the old fifth light, so
    // a reader has to stop at the count.
    state.needsRebuild = true;
    ASSERT_TRUE(state.refresh(*few));
    EXPECT_EQ(state.block.count, 2u);
    EXPECT_EQ(std::memcmp(&state.block.lights[4], &fifth, sizeof fifth), 0);
}

}  // namespace
