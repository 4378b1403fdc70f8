/*
 * Checks how the display settings and the time since start become one selection block. The tests
 * start from the same coloured settings, pack them with makeSelectionBlock and read a field back,
 * or copy the block into an array of floats to see where each colour lies.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

#include "scene/renderdata/SelectionBlock.h"

namespace {

using namespace std::chrono_literals;

SelectionDisplaySettings colouredSettings() {
    SelectionDisplaySettings s;
    s.firstColor = {1.0f, 0.0f, 0.0f, 1.0f};
    s.secondColor = {0.0f, 1.0f, 0.0f, 0.5f};
    s.hoverColor = {0.0f, 0.0f, 1.0f, 0.25f};
    s.inspectionColor = {0.5f, 0.5f, 0.5f, 1.0f};
    s.crosshairColor = {0.1f, 0.2f, 0.3f, 0.4f};
    return s;
}

struct FlagCase {
    std::string name;
    bool selection;
    bool hover;
    bool crosshair;
    std::uint32_t flags;
};

class SelectionFlags : public testing::TestWithParam<FlagCase> {};

TEST_P(SelectionFlags, PackTheThreeShowSettings) {
    SelectionDisplaySettings s = colouredSettings();
    s.showSelection = GetParam().selection;
    s.showHoverEffect = GetParam().hover;
    s.showCrosshair = GetParam().crosshair;
    // Selection adds 1, the hover effect 2 and the crosshair 4, so all three together give 7.
    EXPECT_EQ(makeSelectionBlock(s, 0s).flags, GetParam().flags);
}

INSTANTIATE_TEST_SUITE_P(SelectionBlock, SelectionFlags,
                         testing::Values(FlagCase{"AllOn", true, true, true, 7}, FlagCase{"CrosshairOnly", false, false, true, 4},
                                         FlagCase{"SelectionOnly", true, false, false, 1},
                                         FlagCase{"HoverOnly", false, true, false, 2}, FlagCase{"AllOff", false, false, false, 0}),
                         [](const auto& row) { return row.param.name; });

TEST(SelectionBlock, TimeRunsFourTimesTheSecondsSinceStart) {
    EXPECT_FLOAT_EQ(makeSelectionBlock(colouredSettings(), 2500ms).time, 10.0f);
    EXPECT_FLOAT_EQ(makeSelectionBlock(colouredSettings(), 0s).time, 0.0f);
    // 90 min is 5400 s, and 4 × 5400 = 21600.
    EXPECT_FLOAT_EQ(makeSelectionBlock(colouredSettings(), 90min).time, 21600.0f);
}

TEST(SelectionBlock, ColoursLieInTheirSlots) {
    const SelectionBlock block = makeSelectionBlock(colouredSettings(), 0s);
    // Five colours of four floats fill words 0 to 19, the colour at position i starting at word
    // 4i; word 11 is the alpha of the hover colour, 4 × 2 + 3.
    float words[22] = {};
    std::memcpy(words, &block, sizeof words);
    EXPECT_EQ(words[0], 1.0f);
    EXPECT_EQ(words[7], 0.5f);
    EXPECT_EQ(words[11], 0.25f);
    EXPECT_EQ(words[12], 0.5f);
    EXPECT_EQ(words[16], 0.1f);
    EXPECT_EQ(words[19], 0.4f);
}

}  // namespace
