/*
 * Checks the table of oxidation states, a flat list in ascending order, and the lists per element
 * that are offered from it, which run the other way, from the highest state to the lowest. An
 * atomic number without entries gives an empty list.
 */
#include "scene/reference/OxidationStates.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(OxidationStatesTest, TableHoldsEveryElementSortedByElementThenState) {
    const auto table = Scene::oxidationStateTable();
    ASSERT_EQ(table.size(), 627u);
    EXPECT_EQ(table.front().atomicNumber, 1);
    EXPECT_EQ(table.back().atomicNumber, 118);
    // The strict comparison also rules out a state listed twice. With the ends fixed at 1 and 118,
    // steps of at most 1 mean that every element is present.
    for (std::size_t i = 1; i < table.size(); ++i) {
        const auto& a = table[i - 1];
        const auto& b = table[i];
        EXPECT_TRUE(a.atomicNumber < b.atomicNumber || (a.atomicNumber == b.atomicNumber && a.state < b.state))
            << "pair " << i;
        // No element is skipped.
        EXPECT_LE(b.atomicNumber - a.atomicNumber, 1) << "pair " << i;
    }
}

TEST(OxidationStatesTest, OfferedStatesRunFromHighestToLowest) {
    struct Case {
        const char* name;
        std::uint8_t atomicNumber;
        std::vector<std::int8_t> states;
    };
    const Case cases[] = {
        {"iron skips -3", 26, {7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -4}},
        {"hydrogen, the first element", 1, {1, 0, -1}},
        {"boron's gap between -5 and -1", 5, {3, 2, 1, 0, -1, -5}},
        {"xenon's even states", 54, {8, 6, 4, 2, 0}},
        {"oganesson, the last element", 118, {0}},
        {"dummy atoms have none", 0, {}},
        {"beyond the table", 119, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Scene::offeredOxidationStates(c.atomicNumber), c.states);
    }
}

} // namespace
