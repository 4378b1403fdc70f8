#include "ui/shell/TiledLayout.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// One ImGui context with a CPU font atlas and no back end, so frames run headless.
class LayoutFrames {
public:
    LayoutFrames() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200.0f, 800.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~LayoutFrames() { ImGui::DestroyContext(context_); }

    // One frame: the host over the whole display, then the given windows as tiled windows.
    // Returns the names whose begin returned true.
    std::vector<std::string> frame(TiledLayout& layout, const std::vector<std::string>& windows,
                                   const std::function<void()>& beforeWindows = {}) {
        ImGui::NewFrame();
        layout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
        if (beforeWindows) beforeWindows();
        std::vector<std::string> drawn;
        for (const std::string& name : windows) {
            if (layout.beginTiledWindow(name.c_str(), nullptr)) {
                drawn.push_back(name);
                ImGui::TextUnformatted("content");
            }
            layout.endTiledWindow();
        }
        ImGui::Render();
        return drawn;
    }

    void mouse(ImVec2 position, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = position;
        io.MouseDown[0] = down;
    }

private:
    ImGuiContext* context_ = nullptr;
};

TEST(TiledLayoutTest, ToolWindowsGoToTheTilesOfTheDefaultArrangement) {
    struct Case {
        const char* name;
        LayoutTile tile;
    };
    const Case cases[] = {
        {"Navigator###Navigator", LayoutTile::UpperLeft},   {"Previews###Previews", LayoutTile::UpperLeft},
        {"Inspector###Inspector", LayoutTile::LowerLeft},   {"Metadata###Metadata", LayoutTile::LowerLeft},
        {"Atoms###Atoms", LayoutTile::UpperRight},          {"Bond Angles###BondAngles", LayoutTile::UpperRight},
        {"BVS###BVS", LayoutTile::LowerRight},              {"VSA###VSA", LayoutTile::LowerRight},
        {"Quartz###SceneViewport3", LayoutTile::Centre},    {"Console###Console", LayoutTile::Centre},
    };
    for (const Case& c : cases) EXPECT_EQ(TiledLayout::defaultTile(c.name), c.tile) << c.name;
}

TEST(TiledLayoutTest, TilesFollowTheSplitRatiosAndNeverOverlap) {
    LayoutFrames frames;
    TiledLayout layout;
    frames.frame(layout, {});
    // Left column 0.225 of 1200 px, right column 0.3 of the rest.
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::UpperLeft).x, 270.0f);
    EXPECT_FLOAT_EQ(layout.tileContentMin(LayoutTile::Centre).x, 270.0f + TiledLayout::kSplitterSize);
    const float rest = 1200.0f - 274.0f;
    EXPECT_FLOAT_EQ(layout.tileContentMin(LayoutTile::UpperRight).x, 1200.0f - std::floor(0.3f * rest));
    // Lower left takes 0.55 of the height, below a splitter.
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::UpperLeft).y, 800.0f - 440.0f - TiledLayout::kSplitterSize);
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::LowerLeft).y, 800.0f);
    EXPECT_LE(layout.tileContentMax(LayoutTile::Centre).y, layout.tileContentMin(LayoutTile::BottomCentre).y);
    EXPECT_LE(layout.tileContentMax(LayoutTile::UpperLeft).y, layout.tileContentMin(LayoutTile::LowerLeft).y);
    EXPECT_LE(layout.tileContentMax(LayoutTile::Centre).x, layout.tileContentMin(LayoutTile::UpperRight).x);
}

TEST(TiledLayoutTest, OnlyTheSelectedTabOfATileBegins) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds", "Navigator###Navigator"};
    // The first window of a tile takes it; the others wait as tabs.
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Atoms###Atoms", "Navigator###Navigator"}));
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Atoms###Atoms", "Navigator###Navigator"}));
    EXPECT_EQ(layout.tabs(LayoutTile::UpperRight), (std::vector<std::string>{"Atoms###Atoms", "Bonds###Bonds"}));

    layout.selectWindow("Bonds###Bonds");
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds", "Navigator###Navigator"}));

    // A focus request brings its window to the front of the tile.
    frames.frame(layout, windows);
    ImGui::NewFrame();
    layout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
    ImGui::SetNextWindowFocus();
    EXPECT_TRUE(layout.beginTiledWindow("Atoms###Atoms"));
    layout.endTiledWindow();
    EXPECT_FALSE(layout.beginTiledWindow("Bonds###Bonds"));
    layout.endTiledWindow();
    ImGui::Render();
    EXPECT_TRUE(layout.isSelected("Atoms###Atoms"));

    // A window that is no longer submitted leaves the strip, and its tile falls to the next tab.
    frames.frame(layout, {"Bonds###Bonds"});
    EXPECT_EQ(frames.frame(layout, {"Bonds###Bonds"}), (std::vector<std::string>{"Bonds###Bonds"}));
    EXPECT_EQ(layout.tabs(LayoutTile::UpperRight), (std::vector<std::string>{"Bonds###Bonds"}));
}

TEST(TiledLayoutTest, AClickHeldForOneFrameSelectsATab) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds"};
    frames.frame(layout, windows);
    frames.frame(layout, windows);
    // The second tab starts at least one minimum tab width to the right of the tile's left edge.
    const ImVec2 tileMin = layout.tileContentMin(LayoutTile::UpperRight);
    const ImVec2 secondTab{tileMin.x + TiledLayout::kMinimumTabWidth + 10.0f, tileMin.y - 6.0f};
    frames.mouse(secondTab, false);
    frames.frame(layout, windows);
    frames.mouse(secondTab, true);
    frames.frame(layout, windows);
    frames.mouse(secondTab, false);
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds"}));
}

TEST(TiledLayoutTest, ADraggedSplitterMovesItsTilesAndStaysInRange) {
    LayoutFrames frames;
    TiledLayout layout;
    frames.frame(layout, {});
    const float splitterX = layout.tileContentMax(LayoutTile::UpperLeft).x + TiledLayout::kSplitterSize * 0.5f;
    // The mouse jumps onto the splitter in the frame of the press: the jump moves nothing.
    frames.mouse(ImVec2(1100.0f, 400.0f), false);
    frames.frame(layout, {});
    frames.mouse(ImVec2(splitterX, 400.0f), true);
    frames.frame(layout, {});
    EXPECT_FLOAT_EQ(layout.ratios().left, 0.225f);
    frames.frame(layout, {});
    frames.mouse(ImVec2(splitterX + 120.0f, 400.0f), true);
    frames.frame(layout, {});
    EXPECT_NEAR(layout.ratios().left, 0.225f + 120.0f / 1200.0f, 1e-4f);
    // Dragged far past the window, the share stops short of the edge.
    frames.mouse(ImVec2(5000.0f, 400.0f), true);
    frames.frame(layout, {});
    EXPECT_LE(layout.ratios().left, 0.95f);
    frames.mouse(ImVec2(5000.0f, 400.0f), false);
    frames.frame(layout, {});
}

TEST(TiledLayoutTest, RatiosTilesAndSelectionsSurviveTheSettingsFile) {
    std::string saved;
    {
        LayoutFrames frames;
        TiledLayout layout;
        layout.registerSettingsHandler();
        TiledLayout::Ratios r;
        r.left = 0.3f;
        r.bottom = 0.2f;
        layout.setRatios(r);
        const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds"};
        frames.frame(layout, windows);
        layout.selectWindow("Bonds###Bonds");
        frames.frame(layout, windows);
        saved = ImGui::SaveIniSettingsToMemory();
    }
    EXPECT_NE(saved.find("[TiledLayout][Main]"), std::string::npos);

    LayoutFrames frames;
    TiledLayout layout;
    layout.registerSettingsHandler();
    ImGui::LoadIniSettingsFromMemory(saved.c_str(), saved.size());
    EXPECT_FLOAT_EQ(layout.ratios().left, 0.3f);
    EXPECT_FLOAT_EQ(layout.ratios().bottom, 0.2f);
    // The selection read back holds although "Atoms" asks for its tile first.
    const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds"};
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds"}));
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds"}));
}

TEST(TiledLayoutTest, MalformedSettingsLinesAreSkipped) {
    struct Case {
        const char* name;
        const char* line;
        float left;
    };
    const Case cases[] = {
        {"too few numbers", "Ratios=0.5,0.5", 0.225f},
        {"out of range", "Ratios=7,0.5,0.5,0.5,0.5", 0.95f},
        {"not a number", "Ratios=nan,0.5,0.5,0.5,0.5", 0.5f},
        {"unknown tile", "Window=0x12345678,9,1", 0.225f},
        {"garbage", "\x01\xff=,,,", 0.225f},
    };
    for (const Case& c : cases) {
        TiledLayout layout;
        layout.readSettingsLine(c.line);
        EXPECT_FLOAT_EQ(layout.ratios().left, c.left) << c.name;
        EXPECT_EQ(layout.settingsText().find("0x12345678"), std::string::npos) << c.name;
    }
}

// Whether the host window (which draws the tab strips) used this colour in the last frame.
bool hostDrew(ImU32 colour) {
    const ImGuiWindow* host = ImGui::FindWindowByName(TiledLayout::kHostWindowName);
    if (host == nullptr) return false;
    for (const ImDrawVert& v : host->DrawList->VtxBuffer)
        if (v.col == colour) return true;
    return false;
}

ImU32 towards(ImGuiCol slot, ImU32 colour, float share) {
    const ImVec4 s = ImGui::GetStyleColorVec4(slot);
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour | IM_COL32_A_MASK);
    return ImGui::GetColorU32(ImVec4(s.x + (c.x - s.x) * share, s.y + (c.y - s.y) * share, s.z + (c.z - s.z) * share,
                                     s.w + (c.w - s.w) * share));
}

TEST(TiledLayoutTest, ATabColourTintsItsTabByItsState) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows = {"Alpha###SceneViewport1", "Beta###SceneViewport2"};
    const ImU32 red = IM_COL32(255, 0, 0, 255);
    // No window keeps the keyboard focus, so the tabs are drawn dimmed.
    const auto unfocus = [] { ImGui::FocusWindow(nullptr); };
    frames.frame(layout, windows, unfocus);
    layout.setTabColor("Alpha###SceneViewport1", red);
    layout.setTabColor("Unknown###Nowhere", red); // ignored
    frames.frame(layout, windows, unfocus);
    frames.frame(layout, windows, unfocus);
    EXPECT_TRUE(hostDrew(towards(ImGuiCol_TabUnfocusedActive, red, 0.4f))) << "selected tab";
    EXPECT_TRUE(hostDrew(ImGui::GetColorU32(ImGuiCol_TabUnfocused))) << "the other tab keeps its colour";

    layout.selectWindow("Beta###SceneViewport2");
    frames.frame(layout, windows, unfocus);
    EXPECT_TRUE(hostDrew(towards(ImGuiCol_TabUnfocused, red, 0.7f))) << "tab behind another";
    EXPECT_FALSE(hostDrew(towards(ImGuiCol_TabUnfocusedActive, red, 0.4f)));

    // Alpha 0 means no colour: the default tab colours come back.
    layout.setTabColor("Alpha###SceneViewport1", IM_COL32(255, 0, 0, 0));
    frames.frame(layout, windows, unfocus);
    EXPECT_FALSE(hostDrew(towards(ImGuiCol_TabUnfocused, red, 0.7f)));
}

}  // namespace
