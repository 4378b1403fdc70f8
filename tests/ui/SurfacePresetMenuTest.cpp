/*
 * Checks how a surface preset is compared with a pair of colours, and how the preset menu reports
 * a click. The menu tests draw a fixed list of three presets, click rows by position and look at
 * what the callback received. The menu's return value is stored each frame, as it is expected to
 * be true whether or not something was clicked.
 */
#include "ImGuiTestContext.h"
#include "PopupRows.h"

#include "ui/shell/SurfacePresetMenu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

using Rgba = std::array<float, 4>;

SurfacePreset surfacePreset(const char* name, Rgba positive, Rgba negative, float alpha) {
    SurfacePreset p;
    p.key = name;
    p.name = name;
    p.positiveColor = positive;
    p.negativeColor = negative;
    p.alpha = alpha;
    return p;
}

struct SurfaceMatchCase {
    const char* name;
    Rgba first;
    Rgba second;
    bool expected;
};

TEST(SurfacePresetMatches, ComparesTheColoursWithThePresetsAlpha) {
    // Stored colours keep alpha 1; the preset's own alpha 0.6 is what is compared.
    const SurfacePreset p = surfacePreset("RB", {1, 0, 0, 1}, {0, 0, 1, 1}, 0.6f);
    // Both colours have to match. In the last case red is off by 0.00005, which squared is 2.5e-9
    // and so below the 1e-8 limit.
    const SurfaceMatchCase cases[] = {
        {"both with the preset's alpha", {1, 0, 0, 0.6f}, {0, 0, 1, 0.6f}, true},
        {"the stored alpha does not match", {1, 0, 0, 1}, {0, 0, 1, 1}, false},
        {"second colour differs", {1, 0, 0, 0.6f}, {0, 1, 0, 0.6f}, false},
        {"within 1e-8 squared", {0.99995f, 0, 0, 0.6f}, {0, 0, 1, 0.6f}, true},
    };
    for (const SurfaceMatchCase& c : cases)
        EXPECT_EQ(surfacePresetMatches(p, c.first, c.second), c.expected) << c.name;
}

class SurfacePresetMenuTest : public ::testing::Test {
protected:
    // The order of adding is the row order the tests rely on: Red/Blue is row 0, Clear row 1,
    // Green/Purple row 2.
    SurfacePresetMenuTest() {
        presets.add(surfacePreset("Red/Blue", {1, 0, 0, 1}, {0, 0, 1, 1}, 1.0f));
        presets.add(surfacePreset("Clear", {1, 1, 0, 0}, {0, 1, 1, 0}, 0.5f));
        presets.add(surfacePreset("Green/Purple", {0, 1, 0, 1}, {0.5f, 0, 0.5f, 1}, 0.8f));
    }
    std::function<void()> draw(const std::function<void(const SurfacePreset&)>& onChoose) {
        // The callback is captured by value, because the std::function made from a test's lambda
        // is a temporary that ends with the call to draw().
        return [this, onChoose] {
            ImGuiTestContext::inWindow("Menus", ImVec2(0, 0), ImVec2(400, 300), [&] {
                returned = surfacePresetMenu(onChoose, {1, 0, 0, 1}, {0, 0, 1, 1}, presets);
            });
        };
    }
    // Looks the window up on each call, so a frame must have been drawn before.
    ImVec2 row(int index) { return uitest::rowCentre(*ImGuiTestContext::window("Menus"), index, 150.0f); }

    ImGuiTestContext ui;
    SurfacePresets presets;
    bool returned = false;
};

TEST_F(SurfacePresetMenuTest, ClickHandsThePresetToTheCallback) {
    std::vector<std::string> chosen;
    const auto body = draw([&](const SurfacePreset& p) { chosen.push_back(p.name); });
    ui.frame(body);
    EXPECT_TRUE(returned); // also without a click
    // The id follows the position alone, whatever the name.
    ui.mouseMove(row(2));
    ui.frame(body);
    EXPECT_EQ(GImGui->HoveredId, uitest::itemId(*ImGuiTestContext::window("Menus"), "###colIdx2"));

    ui.click(row(2), body);
    ui.click(row(1), body); // a preset of clear colours is listed and chosen like the others
    // Comparing the whole list also shows that each click calls back exactly once and that plain
    // frames do not.
    EXPECT_EQ(chosen, (std::vector<std::string>{"Green/Purple", "Clear"}));
    EXPECT_TRUE(returned);
}

// Calling an empty std::function throws, so the click on row 0 passes only if the menu tests the
// callback first.
TEST_F(SurfacePresetMenuTest, EmptyCallbackIsSkipped) {
    const auto body = draw({});
    ui.frame(body);
    ui.click(row(0), body);
    EXPECT_TRUE(returned);
}

} // namespace
