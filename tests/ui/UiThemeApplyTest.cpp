/*
 * Checks how theme colours reach an ImGui style, first the mapping from a theme colour's index to
 * its ImGui slot, then the copying of a loaded theme's colours. For the copying, loadThemes writes
 * TOML text to a temporary file and loads it, a theme is selected, and applyUiTheme runs on a
 * style whose earlier colours are known. The whole slot array is then compared, so a colour
 * written to the wrong place shows up as well as a missing one. Selection has to come before
 * applying, because the active theme is what gets copied.
 */
#include "ui/shell/UiThemeApply.h"

#include "environment/FilePreloader.h"
#include "environment/HexColor.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

std::uint32_t themeIndex(std::string_view name) {
    for (std::uint32_t i = 0; i < kThemeColorCount; ++i)
        if (themeColorName(i) == name) return i;
    // ADD_FAILURE records the error without leaving the function, which a fatal assertion could
    // not do here because the function returns a value. The caller then goes on with index 0, so
    // an unknown name can report a second mismatch.
    ADD_FAILURE() << "no theme colour " << name;
    return 0;
}

TEST(UiThemeApplyTest, ThemeNamesFindTheirStyleSlotByName) {
    struct Case {
        const char* theme;
        int slot;
    };
    const Case cases[] = {
        {"Text", ImGuiCol_Text},
        {"FrameBgHovered", ImGuiCol_FrameBgHovered},
        {"CheckMark", ImGuiCol_CheckMark},  // after a theme-only index, 1.86 is one slot lower
        {"ResizeGripActive", ImGuiCol_ResizeGripActive},
        {"Tab", ImGuiCol_Tab},
        {"TabHovered", ImGuiCol_TabHovered},  // the two are swapped in the theme order
        {"TabSelected", ImGuiCol_TabActive},
        {"TabDimmed", ImGuiCol_TabUnfocused},
        {"TabDimmedSelected", ImGuiCol_TabUnfocusedActive},
        {"PlotHistogramHovered", ImGuiCol_PlotHistogramHovered},
        {"TextSelectedBg", ImGuiCol_TextSelectedBg},
        {"ModalWindowDimBg", ImGuiCol_ModalWindowDimBg},
        // our own drawing's colours have no slot
        {"CheckboxSelectedBg", -1},
        {"TabSelectedOverline", -1},
        {"TabDimmedSelectedOverline", -1},
        {"DockingPreview", -1},
        {"DockingEmptyBg", -1},
        {"TextLink", -1},
        {"TreeLines", -1},
        {"DragDropTargetBg", -1},
        {"UnsavedMarker", -1},
        {"PlotBg", -1},
        {"SidebarBackground", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(imguiColorSlot(themeIndex(c.theme)), c.slot) << c.theme;
    EXPECT_EQ(imguiColorSlot(34), -1) << "the text cursor";
    EXPECT_EQ(imguiColorSlot(91), -1);

    // Every 1.86 slot is reached by exactly one theme index.
    int reached[ImGuiCol_COUNT] = {};
    // A slot that no theme index maps to stays at 0 and one hit twice ends at 2, so the check for
    // 1 catches both. Indices without a slot give -1 and are skipped, as they would write before
    // the array.
    for (std::uint32_t i = 0; i < kThemeColorCount; ++i)
        if (const int slot = imguiColorSlot(i); slot >= 0) ++reached[slot];
    for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) EXPECT_EQ(reached[slot], 1) << ImGui::GetStyleColorName(slot);
}

// The themes of one theme file, loaded as at start-up.
UiThemeList loadThemes(const std::string& toml) {
    // The process id separates test processes running at the same time, the counter separates
    // calls within one process.
    static int counter = 0;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("vx-themes-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".toml");
    {
        // The inner block closes the stream, so the text is on disk before load reads it. Binary
        // mode keeps the line ends as they are written in the cases.
        std::ofstream out(path, std::ios::binary);
        out << toml;
    }
    UiThemeList themes;
    FilePreloader preloader;
    EXPECT_TRUE(themes.load(path.string(), preloader));
    // The file is gone before the caller selects or applies a theme, so load must already have
    // read all that those steps need.
    std::filesystem::remove(path);
    return themes;
}

// There is no tolerance, so a slot rewritten with an almost equal colour also counts as changed.
bool sameColor(const ImVec4& a, const ImVec4& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(UiThemeApplyTest, ApplyCopiesOnlyTheActiveThemesStyleColours) {
    const auto parsed = [](const char* hex) {
        const ColorRGBA c = parseHexColor(hex).value();
        return ImVec4(c[0], c[1], c[2], c[3]);
    };
    const ImVec4 red = parsed("#ff0000"), green = parsed("#00ff00"), blue = parsed("#0000ff"), white = parsed("#ffffff");
    ImGuiStyle base;
    ImGui::StyleColorsDark(&base);

    struct Case {
        const char* name;
        const char* toml;
        const char* select;
        std::vector<std::pair<int, ImVec4>> changed;  // every other slot keeps its colour
    };
    const Case cases[] = {
        {"named colours land in their slots",
         "[Vexoral.Themes.A.Colors]\nText = \"#ff0000\"\nTabSelected = \"#00ff00\"\nCheckMark = \"#0000ff\"\n", "A",
         {{ImGuiCol_Text, red}, {ImGuiCol_TabActive, green}, {ImGuiCol_CheckMark, blue}}},
        {"colours without a slot and the program's own are not copied",
         "[Vexoral.Themes.A.Colors]\nTextLink = \"#ff0000\"\nTreeLines = \"#ff0000\"\nPlotBg = \"#ff0000\"\n"
         "SidebarIcon = \"#ff0000\"\nSelectionBackground = \"#ff0000\"\n",
         "A", {}},
        {"a theme with an empty colour table changes nothing", "[Vexoral.Themes.Empty.Colors]\n", "Empty", {}},
        {"only the active theme is applied",
         "[Vexoral.Themes.A.Colors]\nText = \"#ff0000\"\n[Vexoral.Themes.B.Colors]\nWindowBg = \"#ffffff\"\n", "B",
         {{ImGuiCol_WindowBg, white}}},
    };
    for (const Case& c : cases) {
        UiThemeList themes = loadThemes(c.toml);
        themes.select(c.select);
        // A list without themes leaves the style alone too, so without this check the cases that
        // expect no change could pass with nothing selected.
        ASSERT_NE(themes.activeTheme(), nullptr) << c.name;
        ImGuiStyle style = base;
        applyUiTheme(themes, style);
        for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) {
            // In the last case theme B is active: WindowBg is expected white, while Text keeps the
            // dark base colour, so the red of theme A would fail here.
            ImVec4 expected = base.Colors[slot];
            for (const auto& [changedSlot, color] : c.changed)
                if (changedSlot == slot) expected = color;
            EXPECT_TRUE(sameColor(style.Colors[slot], expected)) << c.name << ": " << ImGui::GetStyleColorName(slot);
        }
    }
}

TEST(UiThemeApplyTest, AnEmptyThemeListLeavesTheStyleAlone) {
    UiThemeList themes;
    themes.select("DefaultDark");
    ImGuiStyle style;
    // A new ImGuiStyle already has the dark colours. Starting from the light ones makes a reset to
    // the defaults visible as a change.
    ImGui::StyleColorsLight(&style);
    const ImGuiStyle before = style;
    applyUiTheme(themes, style);
    for (int slot = 0; slot < ImGuiCol_COUNT; ++slot) EXPECT_TRUE(sameColor(style.Colors[slot], before.Colors[slot]));
}

}  // namespace
