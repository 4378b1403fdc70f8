/*
 * Runs SelectBySof on small structures and reads the result back from the selection and the
 * selectedAtoms list. Each test calls updateStructure before the operation and again after it,
 * before looking at the result. execute returns whether anything was selected, not whether the
 * selection changed.
 */
#include "scene/operations/SiteOccupationSelection.h"

#include <gtest/gtest.h>

#include "scene/operations/OperationsTestSupport.h"

namespace {

using namespace optest;

struct SofCase {
    const char* name;
    // Codes 0 to 4 mean <, <=, ==, > and >=; code 5 stands for an unknown one and selects nothing.
    std::uint32_t comparison;
    float threshold;
    std::size_t selected;  // of occupancies 0.25, 0.5, 1 (component) and none (1)
};

class SelectBySofTest : public ::testing::TestWithParam<SofCase> {};

TEST_P(SelectBySofTest, ComparesOccupancyWithTheThreshold) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    // These values are exact in binary, so the Equal row can compare without a tolerance.
    for (float occupancy : {0.25f, 0.5f, 1.0f}) {
        const auto a = addAtom(*s, 6, {occupancy, 0, 0});
        std::unique_lock lock(s->registryMutex);
        s->registry.emplace<Scene::OccupancyComponent>(toEntity(a), occupancy);
    }
    // Has no OccupancyComponent and counts as fully occupied, so Greater than 0.5 finds two atoms:
    // this one and the one with 1.0.
    addAtom(*s, 6, {5, 0, 0});
    updateStructure(*s);
    SelectBySof op;
    op.comparison = GetParam().comparison;
    op.threshold = GetParam().threshold;
    EXPECT_EQ(op.execute(*s), GetParam().selected > 0);
    updateStructure(*s);
    EXPECT_EQ(s->entityLists.copy(&EntityListCache::selectedAtoms).size(), GetParam().selected);
}

INSTANTIATE_TEST_SUITE_P(Comparisons, SelectBySofTest,
                         ::testing::Values(SofCase{"Less", 0, 0.5f, 1}, SofCase{"LessOrEqual", 1, 0.5f, 2},
                                           SofCase{"Equal", 2, 0.5f, 1}, SofCase{"Greater", 3, 0.5f, 2},
                                           SofCase{"GreaterOrEqual", 4, 1.0f, 2},
                                           SofCase{"UnknownComparison", 5, 0.5f, 0}),
                         [](const ::testing::TestParamInfo<SofCase>& row) { return std::string(row.param.name); });

TEST(SelectBySofTest2, ReplaceClearsHiddenSelectionsButSelectsOnlyVisibleAtoms) {
    auto s = scenetest::emptyStructure(&scenetest::elementCallbacks());
    const auto hidden = addAtom(*s, 6, {0, 0, 0});
    const auto shown = addAtom(*s, 6, {2, 0, 0});
    s->selection.setSelected(hidden, true);
    EntityHandle(s.get(), hidden).setVisible(false);
    updateStructure(*s);
    SelectBySof op;
    op.comparison = 4;
    op.threshold = 1.0f;
    op.replace = 1;
    EXPECT_TRUE(op.execute(*s));
    updateStructure(*s);
    EXPECT_FALSE(s->selection.isSelected(hidden));
    EXPECT_TRUE(s->selection.isSelected(shown));

    // No occupancy lies below 0, so nothing matches and execute returns false.
    SelectBySof none;
    none.comparison = 0;
    none.threshold = 0.0f;
    none.replace = 1;
    EXPECT_FALSE(none.execute(*s));
    updateStructure(*s);
    EXPECT_FALSE(s->selection.isSelected(shown));  // cleared all the same
}

}  // namespace
