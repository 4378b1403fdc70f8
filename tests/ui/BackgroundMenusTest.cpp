/*
 * Draws the background preset and style menus in a test window, clicks their rows and checks the
 * events that reach a recording main window. Two table tests cover the helpers for matching a
 * preset and for colouring a swatch. The fixture supplies one structure and a preset list with an
 * added "Sunset" entry; menu tests draw a frame first, use row() to aim the mouse, and flush the
 * main window before reading its recorded events.
 */
#include "ImGuiTestContext.h"
#include "PopupRows.h"
#include "RecordingMainWindow.h"

#include "appcore/StructureList.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/BackgroundMenus.h"
#include "ui/shell/PresetSwatches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using uitest::ImGuiTestContext;

namespace {

using Rgba = std::array<float, 4>;

// The name doubles as the key, so presets made here need distinct names when they share a list.
BackgroundPreset preset(const char* name, Rgba first, Rgba second, std::uint8_t gradient) {
    BackgroundPreset p;
    p.key = name;
    p.name = name;
    p.firstColor = first;
    p.secondColor = second;
    p.gradient = gradient;
    return p;
}

struct MatchCase {
    const char* name;
    BackgroundPreset preset;
    Rgba first;
    Rgba second;
    bool expected;
};

TEST(BackgroundPresetMatches, BothColoursWithinTheSquaredTolerance) {
    const Rgba grey{0.5f, 0.5f, 0.5f, 1.0f};
    const Rgba blue{0.0f, 0.0f, 1.0f, 1.0f};
    const Rgba zero{0.0f, 0.0f, 0.0f, 0.0f};
    // The limit lies between 2.5e-9, which matches, and 4e-8, which does not. An alpha of 0.9
    // against 1.0 is 0.01 squared and fails by a wide margin. All-zero against black differs in
    // alpha alone, by 1, which is enough to tell a vanished structure from a black background.
    const MatchCase cases[] = {
        {"same colours", preset("G", grey, blue, 1), grey, blue, true},
        // 5e-5 off in one channel: 2.5e-9 squared.
        {"first colour just inside", preset("G", grey, blue, 1), {0.50005f, 0.5f, 0.5f, 1.0f}, blue, true},
        // 2e-4 off: 4e-8 squared.
        {"first colour just outside", preset("G", grey, blue, 1), {0.5002f, 0.5f, 0.5f, 1.0f}, blue, false},
        {"alpha counts", preset("G", grey, blue, 1), {0.5f, 0.5f, 0.5f, 0.9f}, blue, false},
        {"single colour needs its second colour too", preset("S", grey, grey, 0), grey, blue, false},
        {"vanished structure matches an all-zero preset", preset("Z", zero, zero, 0), zero, zero, true},
        {"vanished structure does not match black", preset("B", {0, 0, 0, 1}, {0, 0, 0, 1}, 0), zero, zero,
         false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(backgroundPresetMatches(c.preset, c.first, c.second), c.expected) << c.name;
}

struct SwatchCase {
    const char* name;
    Rgba color;
    ImU32 expected;
};

TEST(OpaqueSwatchColor, ClampsRoundsAndDropsAlpha) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.5 * 255 is 127.5 and has to become 128, so plain truncation would fail here; 0.2 * 255 is
    // 51. The given alpha is ignored and 255 is expected throughout, even where alpha is not a
    // number.
    const SwatchCase cases[] = {
        {"in range, halves round up", {0.5f, 0.2f, 1.0f, 0.3f}, IM_COL32(128, 51, 255, 255)},
        {"out of range clamped", {1.7f, -0.4f, 0.0f, 0.0f}, IM_COL32(255, 0, 0, 255)},
        {"not a number as zero", {nan, 1.0f, nan, nan}, IM_COL32(0, 255, 0, 255)},
    };
    for (const SwatchCase& c : cases) EXPECT_EQ(opaqueSwatchColor(c.color), c.expected) << c.name;
}

class BackgroundMenusTest : public ::testing::Test {
protected:
    BackgroundMenusTest() {
        file = list.addFile().lock();
        structure = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        presets.addBuiltins();
        // Added after the built-in presets, so its index follows theirs; PresetItemRaisesItsIndex
        // expects it at 2.
        presets.add(preset("Sunset", {1.0f, 0.5f, 0.0f, 1.0f}, {0.2f, 0.0f, 0.4f, 1.0f}, 1));
    }

    // The menu function is copied into the result, but what it captured by reference is not, so a
    // test's locals must outlive the returned function.
    std::function<void()> inWindow(std::function<void()> menu) {
        return [menu] { ImGuiTestContext::inWindow("Menus", ImVec2(0, 0), ImVec2(400, 300), menu); };
    }
    // The window pointer is dereferenced, so a frame must have drawn "Menus" before this is
    // called.
    ImVec2 row(int index) { return uitest::rowCentre(*ImGuiTestContext::window("Menus"), index, 150.0f); }

    ImGuiTestContext ui;
    StructureList list;
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> structure;
    BackgroundPresets presets;
    uitest::RecordingMainWindow mainWindow;
};

TEST_F(BackgroundMenusTest, PresetItemRaisesItsIndex) {
    int clicks = 0;
    std::weak_ptr<Structure> target = structure;
    // target is captured by reference, so assigning an empty reference to it further down changes
    // what this same function passes to the menu.
    const auto draw = inWindow([&] {
        if (backgroundPresetMenu(mainWindow, target, presets)) ++clicks;
    });
    ui.frame(draw);
    ui.mouseMove(row(2));
    ui.frame(draw);
    // The hovered id ties row 2 to the "Sunset" item before the clicks rely on the row positions.
    EXPECT_EQ(GImGui->HoveredId, uitest::itemId(*ImGuiTestContext::window("Menus"), "Sunset##ColorEntry2"));

    ui.click(row(2), draw);
    ui.click(row(0), draw);
    // A vanished structure still gets its event, with the expired reference.
    target = std::weak_ptr<Structure>();
    ui.click(row(1), draw);

    mainWindow.flush();
    // Stops the test here when an event is missing, as the lines below index three entries.
    ASSERT_EQ(mainWindow.background.size(), 3u);
    EXPECT_EQ(mainWindow.background[0].index, 2u);
    EXPECT_EQ(mainWindow.background[0].structure.lock(), structure);
    EXPECT_EQ(mainWindow.background[1].index, 0u);
    EXPECT_EQ(mainWindow.background[2].index, 1u);
    EXPECT_TRUE(mainWindow.background[2].structure.expired());
    EXPECT_EQ(clicks, 3);
}

TEST_F(BackgroundMenusTest, StyleItemsInOrderRaiseTheirStyle) {
    const char* labels[] = {"Single Color",        "Spherical Gradient",           "Vertical Gradient",
                            "Vertical Gradient (Centered)", "Horizontal Gradient", "Horizontal Gradient (Centered)"};
    // The raised value is not the row number: row 1, "Spherical Gradient", raises 5 and row 4,
    // "Horizontal Gradient", raises 2. This order has to stay in step with the labels above.
    const std::vector<std::uint32_t> styles = {0, 5, 1, 3, 2, 4};
    int clicks = 0;
    const auto draw = inWindow([&] {
        if (backgroundStyleMenu(mainWindow, structure)) ++clicks;
    });
    ui.frame(draw);
    for (int i = 0; i < 6; ++i) {
        ui.mouseMove(row(i));
        ui.frame(draw);
        // Hovering proves which label sits in the row, and the click then proves which style that
        // row raises.
        EXPECT_EQ(GImGui->HoveredId, uitest::itemId(*ImGuiTestContext::window("Menus"), labels[i])) << labels[i];
        ui.click(row(i), draw);
    }
    mainWindow.flush();
    std::vector<std::uint32_t> raised;
    for (const SetBackgroundGradientEvent& e : mainWindow.backgroundGradient) {
        raised.push_back(e.gradient);
        EXPECT_EQ(e.structure.lock(), structure);
    }
    EXPECT_EQ(raised, styles);
    EXPECT_EQ(clicks, 6);
}

TEST_F(BackgroundMenusTest, StyleMenuOfAVanishedStructureDrawsNothing) {
    std::weak_ptr<Structure> gone = structure;
    // Both the file's list and the fixture's own pointer have to let go before the weak reference
    // expires.
    file->openStructures->remove(gone);
    structure.reset();
    ASSERT_TRUE(gone.expired());

    float before = 0.0f, after = 0.0f;
    // Starts as true so that the final check fails unless the menu really ran and returned false.
    bool result = true;
    const auto draw = inWindow([&] {
        before = ImGui::GetCursorPosY();
        result = backgroundStyleMenu(mainWindow, gone);
        after = ImGui::GetCursorPosY();
    });
    ui.frame(draw);
    // Clicks where the first item would have been, to show that no event comes from there either.
    ui.click(row(0), draw);
    EXPECT_FALSE(result);
    EXPECT_EQ(before, after);
    mainWindow.flush();
    EXPECT_TRUE(mainWindow.backgroundGradient.empty());
}

} // namespace
