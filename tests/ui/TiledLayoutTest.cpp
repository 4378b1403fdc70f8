/*
 * Drives a TiledLayout through whole ImGui frames without a display and checks what it does with
 * windows, tabs, splitters, colours and saved settings. Most tests pair a LayoutFrames, which owns
 * the ImGui context, with a TiledLayout: frame runs host, windows and render in order, and mouse
 * sets the input the next frame reads. Results come back as the names of the windows that began,
 * through the layout's getters, or from the host window's draw list, read after the frame has
 * ended. Some changes show only a frame later, so many tests run a frame or two before they look.
 */
#include "ui/shell/TiledLayout.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// One ImGui context with a CPU font atlas and no back end, so frames run headless.
class LayoutFrames {
public:
    LayoutFrames() {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither reads nor writes window settings on disk, so one test
        // cannot leave an arrangement behind for the next.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1200.0f, 800.0f);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels builds the font atlas, which NewFrame needs here. The pixels are
        // not used, since nothing uploads a texture.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    // A layout declared after this object is destroyed first, while the context still lives.
    // ARebuiltContextStillSavesTheLayout turns that order round: there the layout outlives three
    // contexts.
    ~LayoutFrames() { ImGui::DestroyContext(context_); }

    // One frame: the host over the whole display, then the given windows as tiled windows.
    // Returns the names whose begin returned true.
    std::vector<std::string> frame(TiledLayout& layout, const std::vector<std::string>& windows,
                                   const std::function<void()>& beforeWindows = {}, bool finishBackground = false) {
        ImGui::NewFrame();
        // The host must come before the windows: it places the tiles for the display size given
        // here, even when the list of windows is empty.
        layout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
        // The hook runs after the host and before the first tiled window. Tests use it to drop the
        // keyboard focus or to begin a dialog that the tiles then follow.
        if (beforeWindows) beforeWindows();
        std::vector<std::string> drawn;
        for (const std::string& name : windows) {
            if (layout.beginTiledWindow(name.c_str(), nullptr)) {
                drawn.push_back(name);
                ImGui::TextUnformatted("content");
            }
            // Each begin is paired with an end whatever it returned, as with ImGui's own Begin and
            // End. A tab that waits behind another returns false and still needs this call.
            layout.endTiledWindow();
        }
        // The host's background is cut only in frames that ask for it. This follows the last
        // window because the cut depends on which tiles were covered in this frame; without the
        // call the background stays whole.
        if (finishBackground) layout.finishHostBackground();
        ImGui::Render();
        return drawn;
    }

    // Only stores the state in ImGuiIO. Nothing reacts until the next NewFrame compares it with
    // the previous frame, so a press or release needs a frame call after it to count.
    void mouse(ImVec2 position, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = position;
        io.MouseDown[0] = down;
    }

    // Moves there, presses, releases, and lets one more frame settle.
    void click(TiledLayout& layout, const std::vector<std::string>& windows, ImVec2 position) {
        // The first frame has the button up, so the mouse already rests on its target when the
        // press arrives and the jump there is not part of the click.
        for (const bool down : {false, true, false, false}) {
            mouse(position, down);
            frame(layout, windows);
        }
    }

private:
    ImGuiContext* context_ = nullptr;
};

// The pixels of the window's list drawn in the background colour with the white texel: the
// summed area of those triangles, and whether any of them holds the point.
struct BackgroundCoverage {
    // Triangles that overlap are counted twice, so an area equal to the expected one also speaks
    // against double painting.
    double area = 0.0;
    // A point is inside when it lies on the same side of all three edges. Both signs are accepted
    // because the triangles may wind either way, and zero counts as inside, so a point on an edge
    // is held.
    bool covers(ImVec2 p) const {
        for (const std::array<ImVec2, 3>& t : triangles) {
            const auto side = [&](ImVec2 a, ImVec2 b) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
            const float d1 = side(t[0], t[1]), d2 = side(t[1], t[2]), d3 = side(t[2], t[0]);
            if ((d1 >= 0 && d2 >= 0 && d3 >= 0) || (d1 <= 0 && d2 <= 0 && d3 <= 0)) return true;
        }
        return false;
    }
    std::vector<std::array<ImVec2, 3>> triangles;
};

// Walks the host's draw list as the last frame left it, so it has to be called after a frame and
// before the next one. It compares with the style's current background colour: change the style
// only before the frame that is to be measured.
BackgroundCoverage hostBackground() {
    BackgroundCoverage coverage;
    const ImGuiWindow* host = ImGui::FindWindowByName(TiledLayout::kHostWindowName);
    // Before the first drawHost there is no such window, and the result is an area of 0 that
    // covers nothing.
    if (!host) return coverage;
    const ImDrawList& list = *host->DrawList;
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_WindowBg);
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    for (const ImDrawCmd& command : list.CmdBuffer) {
        for (unsigned e = 0; e + 2 < command.ElemCount; e += 3) {
            std::array<ImVec2, 3> t{};
            bool background = true;
            for (int k = 0; k < 3; ++k) {
                // Indices count from the command's own vertex offset, so both offsets have to be
                // added; otherwise a list split into several commands would read the wrong
                // vertices.
                const ImDrawVert& v = list.VtxBuffer[static_cast<int>(command.VtxOffset + list.IdxBuffer[static_cast<int>(command.IdxOffset + e + k)])];
                t[static_cast<std::size_t>(k)] = v.pos;
                // All three corners must match. The white texel tells a plain fill from glyphs,
                // which sample other parts of the font atlas, even if both had the same colour.
                background = background && v.col == colour && v.uv.x == white.x && v.uv.y == white.y;
            }
            // Half the cross product of two edges; the absolute value makes the winding
            // irrelevant.
            const double area = 0.5 * std::abs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y));
            // Flat triangles are dropped as well. One shrunk to a single point would give zero for
            // all three sides in covers and so claim to hold every point.
            if (!background || area == 0.0) continue;
            coverage.area += area;
            coverage.triangles.push_back(t);
        }
    }
    return coverage;
}

// Compares the pieces with a direct test of each sample point: a point in the area and in no hole
// must lie in exactly one piece, any other point in none. Counting the pieces that hold it finds
// gaps and overlaps alike.
TEST(TiledLayoutTest, UncoveredRectsHoldEveryPointOutsideTheHolesOnce) {
    struct Case {
        const char* name;
        LayoutRect area;
        std::vector<LayoutRect> holes;
    };
    const LayoutRect area{ImVec2(0, 0), ImVec2(40, 30)};
    const Case cases[] = {
        {"no hole", area, {}},
        {"one hole inside", area, {{ImVec2(10, 5), ImVec2(20, 25)}}},
        {"holes sharing an edge", area, {{ImVec2(0, 0), ImVec2(10, 30)}, {ImVec2(10, 0), ImVec2(25, 12)}}},
        {"a hole past the area and one outside it", area,
         {{ImVec2(-5, 20), ImVec2(45, 40)}, {ImVec2(50, 50), ImVec2(60, 60)}}},
        {"tiles of a layout, fractional edges", {ImVec2(0, 0), ImVec2(40.5f, 30.25f)},
         {{ImVec2(0, 2.5f), ImVec2(9.5f, 14)}, {ImVec2(0, 16), ImVec2(9.5f, 30.25f)}, {ImVec2(11.5f, 2.5f), ImVec2(29, 30.25f)},
          {ImVec2(31, 2.5f), ImVec2(40.5f, 12.75f)}, {ImVec2(31, 14.75f), ImVec2(40.5f, 30.25f)}}},
        {"the area covered", area, {{ImVec2(-1, -1), ImVec2(41, 31)}}},
    };
    // Left and upper edges belong to a rect, right and lower ones do not. Two pieces that share an
    // edge therefore never both hold a point on it, which the count of exactly one relies on.
    const auto holds = [](const LayoutRect& r, float x, float y) {
        return x >= r.min.x && x < r.max.x && y >= r.min.y && y < r.max.y;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<LayoutRect> pieces = uncoveredRects(c.area, c.holes);
        // Keeps the number of pieces in bounds as holes are added: 1 without a hole, at most 5 for
        // one hole, at most 61 for the five tiles of the fractional case.
        EXPECT_LE(pieces.size(), 2 * c.holes.size() * (c.holes.size() + 1) + 1);
        // Steps of a quarter pixel land on every edge of the cases.
        for (float y = -1.0f; y <= 32.0f; y += 0.25f)
            for (float x = -1.0f; x <= 42.0f; x += 0.25f) {
                // Samples start one pixel before the area and end beyond it, so a piece that
                // follows a hole past the area's border would be found where 0 is expected.
                bool hidden = false;
                for (const LayoutRect& hole : c.holes) hidden = hidden || holds(hole, x, y);
                const int expected = holds(c.area, x, y) && !hidden ? 1 : 0;
                int found = 0;
                for (const LayoutRect& piece : pieces) found += holds(piece, x, y) ? 1 : 0;
                ASSERT_EQ(found, expected) << "at " << x << ", " << y;
            }
    }
}

// Runs the same three windows through three states: background not cut, cut around opaque windows,
// and not cut because the windows are translucent.
TEST(TiledLayoutTest, TheHostFillsOnlyWhatNoOpaqueTiledWindowCovers) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows = {"Navigator###Navigator", "Atoms###Atoms", "Quartz###SceneViewport3"};
    const double whole = 1200.0 * 800.0;
    // ImGui's own style lets the windows show a little of what lies below; the themes do not.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1.0f;
    // A window appears one frame after its first begin.
    frames.frame(layout, windows, {}, true);
    // No finishing step in this frame, so the host fills the whole 1200 x 800 although opaque
    // windows lie on it.
    frames.frame(layout, windows);
    EXPECT_DOUBLE_EQ(hostBackground().area, whole);

    frames.frame(layout, windows, {}, true);
    double tiles = 0.0;
    // The three tiles that have a window. Only their content counts as covered: the tab strips
    // above them, the splitters and the tiles without a window still need the host's fill.
    for (const LayoutTile tile : {LayoutTile::UpperLeft, LayoutTile::UpperRight, LayoutTile::Centre}) {
        const ImVec2 min = layout.tileContentMin(tile), max = layout.tileContentMax(tile);
        tiles += double(max.x - min.x) * double(max.y - min.y);
    }
    const BackgroundCoverage cut = hostBackground();
    EXPECT_NEAR(cut.area, whole - tiles, 1e-3);
    // One point for each kind of place: 5 px inside a covered tile, halfway across the splitter
    // right of the left column, and 5 px inside a tile without a window. The area alone would not
    // notice a hole cut in the wrong place.
    const ImVec2 inAtoms{layout.tileContentMin(LayoutTile::UpperRight).x + 5.0f,
                         layout.tileContentMin(LayoutTile::UpperRight).y + 5.0f};
    const ImVec2 onSplitter{layout.tileContentMax(LayoutTile::UpperLeft).x + 0.5f * TiledLayout::kSplitterSize, 400.0f};
    const ImVec2 inEmptyTile{layout.tileContentMin(LayoutTile::LowerLeft).x + 5.0f,
                             layout.tileContentMin(LayoutTile::LowerLeft).y + 5.0f};
    EXPECT_FALSE(cut.covers(inAtoms));
    EXPECT_TRUE(cut.covers(onSplitter));
    EXPECT_TRUE(cut.covers(inEmptyTile));

    // Windows one sees through leave the host's background whole.
    ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 0.5f;
    frames.frame(layout, windows, {}, true);
    // The finishing step was asked for here too, so it is the alpha of 0.5 that keeps the cut from
    // being made: behind such windows a hole would show through.
    EXPECT_DOUBLE_EQ(hostBackground().area, whole);
}

// defaultTile is asked through the class alone, without a layout object or an ImGui context, so
// the answer depends on the name only and not on what has been drawn.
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
    // 274 is the left column of 270 px plus a splitter of 4 px, so it has to follow if
    // kSplitterSize changes. The right column gets floor(0.3 * 926) = 277 px and starts at 923.
    const float rest = 1200.0f - 274.0f;
    EXPECT_FLOAT_EQ(layout.tileContentMin(LayoutTile::UpperRight).x, 1200.0f - std::floor(0.3f * rest));
    // Lower left takes 0.55 of the height, below a splitter.
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::UpperLeft).y, 800.0f - 440.0f - TiledLayout::kSplitterSize);
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::LowerLeft).y, 800.0f);
    // Tiles may touch, so equality passes; only an overlap fails.
    EXPECT_LE(layout.tileContentMax(LayoutTile::Centre).y, layout.tileContentMin(LayoutTile::BottomCentre).y);
    EXPECT_LE(layout.tileContentMax(LayoutTile::UpperLeft).y, layout.tileContentMin(LayoutTile::LowerLeft).y);
    EXPECT_LE(layout.tileContentMax(LayoutTile::Centre).x, layout.tileContentMin(LayoutTile::UpperRight).x);
}

// Follows two tabs of one tile through the ways a selection can change: first come, selectWindow,
// a focus request, and the selected window going away. Navigator has a tile of its own and begins
// throughout as long as it is submitted.
TEST(TiledLayoutTest, OnlyTheSelectedTabOfATileBegins) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds", "Navigator###Navigator"};
    // The first window of a tile takes it; the others wait as tabs.
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Atoms###Atoms", "Navigator###Navigator"}));
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Atoms###Atoms", "Navigator###Navigator"}));
    // The strip lists both windows in the order they were submitted, including the one whose begin
    // returned false.
    EXPECT_EQ(layout.tabs(LayoutTile::UpperRight), (std::vector<std::string>{"Atoms###Atoms", "Bonds###Bonds"}));

    // The choice is made between two frames and must hold in the very next one, although Atoms is
    // still submitted first.
    layout.selectWindow("Bonds###Bonds");
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds", "Navigator###Navigator"}));

    // A focus request brings its window to the front of the tile.
    frames.frame(layout, windows);
    ImGui::NewFrame();
    layout.drawHost(ImVec2(0, 0), ImGui::GetIO().DisplaySize, 1.0f);
    // The request applies to the next window that begins, so nothing may begin between this line
    // and Atoms.
    ImGui::SetNextWindowFocus();
    EXPECT_TRUE(layout.beginTiledWindow("Atoms###Atoms"));
    layout.endTiledWindow();
    // Atoms took the tile within this frame, so Bonds must step back at once; otherwise both would
    // draw into the same tile.
    EXPECT_FALSE(layout.beginTiledWindow("Bonds###Bonds"));
    layout.endTiledWindow();
    ImGui::Render();
    EXPECT_TRUE(layout.isSelected("Atoms###Atoms"));

    // A window that is no longer submitted leaves the strip, and its tile falls to the next tab.
    frames.frame(layout, {"Bonds###Bonds"});
    EXPECT_EQ(frames.frame(layout, {"Bonds###Bonds"}), (std::vector<std::string>{"Bonds###Bonds"}));
    EXPECT_EQ(layout.tabs(LayoutTile::UpperRight), (std::vector<std::string>{"Bonds###Bonds"}));
}

// The button is down for a single frame, as with a quick tap. The selection must be in place in
// the frame of the release, because that frame's list of begun windows is what is compared.
TEST(TiledLayoutTest, AClickHeldForOneFrameSelectsATab) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds"};
    frames.frame(layout, windows);
    frames.frame(layout, windows);
    // The second tab starts at least one minimum tab width to the right of the tile's left edge.
    const ImVec2 tileMin = layout.tileContentMin(LayoutTile::UpperRight);
    // The tab strip lies directly above the tile's content, so 6 px above the content's top edge
    // is on the strip.
    const ImVec2 secondTab{tileMin.x + TiledLayout::kMinimumTabWidth + 10.0f, tileMin.y - 6.0f};
    frames.mouse(secondTab, false);
    frames.frame(layout, windows);
    frames.mouse(secondTab, true);
    frames.frame(layout, windows);
    frames.mouse(secondTab, false);
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds"}));
}

// The drag takes its steps from the mouse's movement, so the test checks three moves: the jump
// that comes with the press, an ordinary step, and one far outside the window.
TEST(TiledLayoutTest, ADraggedSplitterMovesItsTilesAndStaysInRange) {
    LayoutFrames frames;
    TiledLayout layout;
    frames.frame(layout, {});
    const float splitterX = layout.tileContentMax(LayoutTile::UpperLeft).x + TiledLayout::kSplitterSize * 0.5f;
    // The mouse jumps onto the splitter in the frame of the press: the jump moves nothing.
    frames.mouse(ImVec2(1100.0f, 400.0f), false);
    frames.frame(layout, {});
    // The mouse goes from x = 1100 to about 272 in the frame of the press. Counted as a drag, that
    // would push the column some 828 px to the left.
    frames.mouse(ImVec2(splitterX, 400.0f), true);
    frames.frame(layout, {});
    EXPECT_FLOAT_EQ(layout.ratios().left, 0.225f);
    frames.frame(layout, {});
    // 120 px of 1200 are a share of 0.1, so the left column goes from 0.225 to 0.325.
    frames.mouse(ImVec2(splitterX + 120.0f, 400.0f), true);
    frames.frame(layout, {});
    EXPECT_NEAR(layout.ratios().left, 0.225f + 120.0f / 1200.0f, 1e-4f);
    // Dragged far past the window, the share stops short of the edge.
    frames.mouse(ImVec2(5000.0f, 400.0f), true);
    // Moving to 5000 would ask for a share far above 1. Without a limit, the tiles to the right
    // would be left with no width.
    frames.frame(layout, {});
    EXPECT_LE(layout.ratios().left, 0.95f);
    frames.mouse(ImVec2(5000.0f, 400.0f), false);
    frames.frame(layout, {});
}

// Writes the settings in one context and reads them in a second one, so nothing but the text can
// carry the layout over. The inner block ends the first context and its layout before the second
// is made.
TEST(TiledLayoutTest, RatiosTilesAndSelectionsSurviveTheSettingsFile) {
    std::string saved;
    {
        LayoutFrames frames;
        TiledLayout layout;
        // Settings handlers belong to the current context, so each new context needs its own
        // registration, after it is created and before settings are saved or loaded.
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
    // Loading comes after the registration, since ImGui passes over sections for which it knows no
    // handler, and before the first frame, in which the windows claim their tiles.
    ImGui::LoadIniSettingsFromMemory(saved.c_str(), saved.size());
    EXPECT_FLOAT_EQ(layout.ratios().left, 0.3f);
    EXPECT_FLOAT_EQ(layout.ratios().bottom, 0.2f);
    // The selection read back holds although "Atoms" asks for its tile first.
    const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds"};
    // Without the saved selection Atoms would take the tile as the first window submitted. It is
    // checked twice, since the selection could also be lost in the second frame.
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds"}));
    EXPECT_EQ(frames.frame(layout, windows), (std::vector<std::string>{"Bonds###Bonds"}));
}

// Hands a freed context's block to the next context, as the system allocator may do:
// a rebuilt interface then gets a context at the address of the one it replaced.
struct ContextRecycler {
    // Blocks of context size that are in use. The spare is not among them: a block moves out of
    // the set when it becomes the spare and back in when it is handed out.
    std::unordered_set<void*> contextBlocks;
    // At most one freed block, kept for the next context. There is no destructor, so whoever uses
    // the recycler frees the last spare.
    void* spare = nullptr;

    static void* allocate(size_t size, void* self) {
        auto* r = static_cast<ContextRecycler*>(self);
        // A context is recognised by its size alone; everything else goes straight to malloc and
        // is not tracked.
        if (size != sizeof(ImGuiContext)) return std::malloc(size);
        void* block = r->spare != nullptr ? r->spare : std::malloc(size);
        r->spare = nullptr;
        r->contextBlocks.insert(block);
        return block;
    }
    static void release(void* block, void* self) {
        auto* r = static_cast<ContextRecycler*>(self);
        // Only a tracked block is kept, and only while the spare's place is empty. Anything else,
        // null included, goes on to free, and erasing an untracked address does nothing.
        if (block != nullptr && r->contextBlocks.count(block) != 0 && r->spare == nullptr) {
            r->contextBlocks.erase(block);
            r->spare = block;
            return;
        }
        r->contextBlocks.erase(block);
        std::free(block);
    }
};

// A layout that remembered its context by address alone would take the second context for the
// first and not register again, and the settings would lose its section. Three rounds with a
// recycled address show that each context gets its handler.
TEST(TiledLayoutTest, ARebuiltContextStillSavesTheLayout) {
    ImGuiMemAllocFunc previousAlloc = nullptr;
    ImGuiMemFreeFunc previousFree = nullptr;
    void* previousData = nullptr;
    // The allocator functions are shared by all contexts, so they are kept here and put back at
    // the end. The checks in between use EXPECT: an ASSERT would leave the test early, with ImGui
    // still pointing at a recycler that is gone.
    ImGui::GetAllocatorFunctions(&previousAlloc, &previousFree, &previousData);
    ContextRecycler recycler;
    ImGui::SetAllocatorFunctions(ContextRecycler::allocate, ContextRecycler::release, &recycler);

    TiledLayout layout;
    const std::vector<std::string> windows = {"Atoms###Atoms", "Bonds###Bonds"};
    const ImGuiContext* first = nullptr;
    std::string saved;
    for (int rebuild = 0; rebuild < 3; ++rebuild) {
        // Lives for one round only. Its end frees the context into the recycler, and the next
        // round gets the same block back.
        LayoutFrames frames;
        // Kept for comparing addresses only; by the time it is used, the context it pointed to is
        // gone.
        if (rebuild == 0) first = ImGui::GetCurrentContext();
        // The interface rebuild makes a new context and registers the layout with it again.
        layout.registerSettingsHandler();
        if (rebuild == 1) {
            EXPECT_EQ(ImGui::GetCurrentContext(), first) << "the new context took the old one's place";
            TiledLayout::Ratios r;
            // Set in the second context and looked for in the text saved by the third, so the
            // layout itself has to carry the value across a rebuild.
            r.left = 0.31f;
            layout.setRatios(r);
        }
        frames.frame(layout, windows);
        saved = ImGui::SaveIniSettingsToMemory();
        EXPECT_NE(saved.find("[TiledLayout][Main]"), std::string::npos) << "context " << rebuild;
    }
    EXPECT_NE(saved.find("Ratios=0.3100"), std::string::npos) << saved;
    ImGui::SetAllocatorFunctions(previousAlloc, previousFree, previousData);
    // The third context left its block as the spare. It came from malloc and nobody else frees it.
    std::free(recycler.spare);
}

TEST(TiledLayoutTest, MalformedSettingsLinesAreSkipped) {
    struct Case {
        const char* name;
        const char* line;
        float left;
    };
    // A line with too few numbers changes nothing, so left keeps its default of 0.225. With five
    // numbers the line is taken, but each value is kept in range: 7 becomes 0.95, and nan ends as
    // 0.5. A window line naming tile 9 must not turn up again in the settings text.
    const Case cases[] = {
        {"too few numbers", "Ratios=0.5,0.5", 0.225f},
        {"out of range", "Ratios=7,0.5,0.5,0.5,0.5", 0.95f},
        {"not a number", "Ratios=nan,0.5,0.5,0.5,0.5", 0.5f},
        {"unknown tile", "Window=0x12345678,9,1", 0.225f},
        {"garbage", "\x01\xff=,,,", 0.225f},
    };
    for (const Case& c : cases) {
        // A new layout for each case, so a value accepted from one line cannot hide what the next
        // one does.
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

// Mixes a style colour with the given one: 0 leaves the style colour, 1 gives the full colour. A
// red channel of 0.2 mixed with pure red at 0.4 becomes 0.2 + 0.8 * 0.4 = 0.52. The given colour
// counts as opaque whatever its alpha, and GetColorU32 applies the style's global alpha as it does
// for other colours.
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
    // The hook is passed to every frame of this test, because a window that appears may take the
    // focus again and the strip would then use the focused colours.
    frames.frame(layout, windows, unfocus);
    layout.setTabColor("Alpha###SceneViewport1", red);
    layout.setTabColor("Unknown###Nowhere", red); // ignored
    frames.frame(layout, windows, unfocus);
    frames.frame(layout, windows, unfocus);
    // Alpha is the selected tab here, so its tint is the weaker one of 0.4 over the colour for
    // active tabs. Beta was given no colour and must keep the plain one.
    EXPECT_TRUE(hostDrew(towards(ImGuiCol_TabUnfocusedActive, red, 0.4f))) << "selected tab";
    EXPECT_TRUE(hostDrew(ImGui::GetColorU32(ImGuiCol_TabUnfocused))) << "the other tab keeps its colour";

    layout.selectWindow("Beta###SceneViewport2");
    frames.frame(layout, windows, unfocus);
    EXPECT_TRUE(hostDrew(towards(ImGuiCol_TabUnfocused, red, 0.7f))) << "tab behind another";
    // The old tint must be gone as well: the state picks one of the two mixes, and Alpha is no
    // longer in front.
    EXPECT_FALSE(hostDrew(towards(ImGuiCol_TabUnfocusedActive, red, 0.4f)));

    // Alpha 0 means no colour: the default tab colours come back.
    layout.setTabColor("Alpha###SceneViewport1", IM_COL32(255, 0, 0, 0));
    frames.frame(layout, windows, unfocus);
    EXPECT_FALSE(hostDrew(towards(ImGuiCol_TabUnfocused, red, 0.7f)));
}

TEST(TiledLayoutTest, TheCentreTakesTheWholeHeightWhileNothingLivesBelowIt) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> tools = {"Navigator###Navigator", "Inspector###Inspector", "Atoms###Atoms",
                                            "BVS###BVS", "Quartz###SceneViewport1"};
    // None of these windows belongs below the centre, so that pane has no tab and must take no
    // height.
    frames.frame(layout, tools);
    frames.frame(layout, tools);
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::Centre).y, 800.0f) << "no empty pane under the views";

    // A window placed below the centre (as a saved arrangement may hold) gets its strip back.
    char line[64];
    // A settings line names the window by the hash of its name, then the tile's number. ImHashStr
    // starts over at ###, so the text shown before it does not matter. Console would otherwise go
    // to the centre by default.
    std::snprintf(line, sizeof line, "Window=0x%08X,%u,1", ImHashStr("Console###Console"),
                  static_cast<unsigned>(LayoutTile::BottomCentre));
    // The line is read before Console has ever been submitted, so the layout has to remember the
    // tile for a window it does not know yet.
    layout.readSettingsLine(line);
    std::vector<std::string> withConsole = tools;
    withConsole.push_back("Console###Console");
    frames.frame(layout, withConsole);
    frames.frame(layout, withConsole);
    // The pane below takes floor(0.333 * 800) = 266 px; with the splitter of 4 px the centre ends
    // at 530.
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::Centre).y, 800.0f - std::floor(0.333f * 800.0f) -
                                                                     TiledLayout::kSplitterSize);
    EXPECT_FLOAT_EQ(layout.tileContentMax(LayoutTile::BottomCentre).y, 800.0f);
}

// The structure views' tile keeps 400 x 300 below its tab strip: dragged splitters stop
// there, and shares that would leave less (a saved arrangement, a small window) give way.
TEST(TiledLayoutTest, TheCentreKeepsItsLeastSize) {
    LayoutFrames frames;
    TiledLayout layout;
    char line[64];
    std::snprintf(line, sizeof line, "Window=0x%08X,%u,1", ImHashStr("Console###Console"),
                  static_cast<unsigned>(LayoutTile::BottomCentre));
    // Places Console below the centre first. Without a window there the pane would have no height,
    // and there would be no splitter to drag upwards later.
    layout.readSettingsLine(line);
    const std::vector<std::string> windows = {"Navigator###Navigator", "Atoms###Atoms", "Quartz###SceneViewport1",
                                              "Console###Console"};
    frames.frame(layout, windows);
    frames.frame(layout, windows);
    const auto centreSize = [&] {
        const ImVec2 a = layout.tileContentMin(LayoutTile::Centre), b = layout.tileContentMax(LayoutTile::Centre);
        return ImVec2(b.x - a.x, b.y - a.y);
    };
    // Press and movement fall in separate frames, because a jump in the frame of the press moves
    // nothing. The frames after the release let the tiles settle before they are measured.
    const auto drag = [&](ImVec2 from, ImVec2 to) {
        frames.mouse(from, false);
        frames.frame(layout, windows);
        frames.mouse(from, true);
        frames.frame(layout, windows);
        frames.frame(layout, windows);
        frames.mouse(to, true);
        frames.frame(layout, windows);
        frames.mouse(to, false);
        frames.frame(layout, windows);
        frames.frame(layout, windows);
    };
    const float half = TiledLayout::kSplitterSize * 0.5f;
    // Positions are read from the layout before each drag, since the drag before it has moved the
    // splitters.
    drag(ImVec2(layout.tileContentMin(LayoutTile::Centre).x - half, 300.0f), ImVec2(5000.0f, 300.0f));
    EXPECT_GE(centreSize().x, TiledLayout::kCentreMinimumWidth) << "left column dragged to the right";
    // The upper bound shows that the drag really went as far as the limit, with 4 px left for
    // rounding. A splitter that had not moved would pass the check above it.
    EXPECT_LT(centreSize().x, TiledLayout::kCentreMinimumWidth + 4.0f) << "and stopped at the least width";
    const float leftStopped = layout.ratios().left;
    // The centre is already about as narrow as it may get, so this drag can only show that the
    // other column does not push it below the limit.
    drag(ImVec2(layout.tileContentMax(LayoutTile::Centre).x + half, 300.0f), ImVec2(-5000.0f, 300.0f));
    EXPECT_GE(centreSize().x, TiledLayout::kCentreMinimumWidth) << "right column dragged to the left";
    const ImVec2 centre = layout.tileContentMin(LayoutTile::Centre);
    drag(ImVec2(centre.x + 100.0f, layout.tileContentMax(LayoutTile::Centre).y + half), ImVec2(centre.x + 100.0f, -5000.0f));
    EXPECT_GE(centreSize().y, TiledLayout::kCentreMinimumHeight) << "pane below dragged upwards";
    EXPECT_LT(centreSize().y, TiledLayout::kCentreMinimumHeight + 4.0f);
    // Dragged back, the left column follows at once.
    drag(ImVec2(layout.tileContentMin(LayoutTile::Centre).x - half, 300.0f),
         ImVec2(layout.tileContentMin(LayoutTile::Centre).x - half - 100.0f, 300.0f));
    // 100 px of 1200 are a share of about 0.083, so a drop of more than 0.05 is expected. Had the
    // stored share kept growing while the column stood still, the way back would first use up the
    // surplus and the column would lag behind.
    EXPECT_LT(layout.ratios().left, leftStopped - 0.05f);

    // Shares set directly, past the limits of a drag. The left column would take 720 px and the
    // right one 285 of the remaining 476, leaving the centre about 187 px; the pane below would
    // take 720 of the 800 px of height.
    TiledLayout::Ratios wide;
    wide.left = 0.6f;
    wide.right = 0.6f;
    wide.bottom = 0.9f;
    layout.setRatios(wide);
    frames.frame(layout, windows);
    EXPECT_GE(centreSize().x, TiledLayout::kCentreMinimumWidth);
    EXPECT_GE(centreSize().y, TiledLayout::kCentreMinimumHeight);
    // The centre must not win its room by pushing the left column down to nothing.
    EXPECT_GT(layout.tileContentMax(LayoutTile::UpperLeft).x, 0.0f) << "the columns shrink, they stay";
}

TEST(TiledLayoutTest, LongTitlesAreCutOnWholeCharacters) {
    struct Case {
        std::string label;
        std::string title;
    };
    const std::string twentyEight(TiledLayout::kMaxTitleCharacters, 'a');
    const std::string greek = "\u03b1\u03b2\u03b3";  // two bytes each
    std::string longGreek;
    // Two characters over the limit, at two bytes each. The expected title keeps 2 *
    // kMaxTitleCharacters bytes, which is the limit counted in characters; a cut counted in bytes
    // would stop after half as many letters.
    for (std::size_t i = 0; i < TiledLayout::kMaxTitleCharacters + 2; ++i) longGreek += "\u03b1";
    const Case cases[] = {
        {"Quartz", "Quartz"},
        {twentyEight, twentyEight},
        {twentyEight + "bcd", twentyEight + "\u2026"},
        {greek, greek},
        {longGreek, longGreek.substr(0, 2 * TiledLayout::kMaxTitleCharacters) + "\u2026"},
        {"", ""},
    };
    // A title of exactly the limit stays as it is. A longer one keeps that many characters and
    // gets the ellipsis on top, so it ends up one character longer than the limit.
    for (const Case& c : cases) EXPECT_EQ(TiledLayout::tabTitle(c.label), c.title) << c.label;
}

// Thirty long names cannot fit into the centre's strip. The tabs must keep their readable width
// and scroll out of sight instead of shrinking, and both selectWindow and the list button must
// bring a hidden one back.
TEST(TiledLayoutTest, ManyTabsStayReadableAndTheHiddenOnesAreReachable) {
    LayoutFrames frames;
    TiledLayout layout;
    std::vector<std::string> views;
    for (int i = 1; i <= 30; ++i)
        views.push_back("data_block_of_a_long_name_" + std::to_string(i) + "###SceneViewport" + std::to_string(i));
    frames.frame(layout, views);
    frames.frame(layout, views);
    const float readable = TiledLayout::kReadableTabWidth;
    int drawn = 0;
    for (const std::string& view : views) {
        ImVec2 a, b;
        // tabRect returns false for a tab that is not on the strip at present; its corners are
        // used only when it returns true.
        if (!layout.tabRect(view, a, b)) continue;
        ++drawn;
        // The last one may be cut by the list button at the end of the strip.
        if (view != views.back() && b.x < layout.tileContentMax(LayoutTile::Centre).x - 40.0f) {
            EXPECT_GE(b.x - a.x, readable) << view;
        }
    }
    EXPECT_GT(drawn, 0);
    EXPECT_LT(drawn, 30) << "the others scroll";

    // A tab out of sight comes into view when it is selected.
    ImVec2 a, b;
    // The last tab must be out of sight to begin with, or the check after the selection would
    // prove nothing.
    EXPECT_FALSE(layout.tabRect(views.back(), a, b));
    layout.selectWindow(views.back());
    frames.frame(layout, views);
    frames.frame(layout, views);
    ASSERT_TRUE(layout.tabRect(views.back(), a, b));
    // The whole tab has to lie within the tile, not just a part of it.
    EXPECT_LE(b.x, layout.tileContentMax(LayoutTile::Centre).x);
    EXPECT_GE(a.x, layout.tileContentMin(LayoutTile::Centre).x);

    // The button at the strip's end lists every tab; choosing one selects it.
    const ImVec2 listButton{layout.tileContentMax(LayoutTile::Centre).x - 8.0f,
                            layout.tileContentMin(LayoutTile::Centre).y - 8.0f};
    frames.click(layout, views, listButton);
    // The popup stack is ImGui's internal list of open popups. It is empty when the click missed
    // the button, which the assertion reports instead of reading a null window.
    const ImGuiWindow* popup = GImGui->OpenPopupStack.Size > 0 ? GImGui->OpenPopupStack.back().Window : nullptr;
    ASSERT_NE(popup, nullptr) << "the list opens";
    // Its first row is the first tab.
    const ImVec2 firstRow{popup->Pos.x + 20.0f, popup->Pos.y + ImGui::GetStyle().WindowPadding.y + 4.0f};
    frames.click(layout, views, firstRow);
    EXPECT_TRUE(layout.isSelected(views.front()));
    // The strip was scrolled to the last tab, so choosing the first one also has to scroll it back
    // into sight.
    EXPECT_TRUE(layout.tabRect(views.front(), a, b));
}

// Drags the second tab of the upper-right tile over to the left column and follows the result into
// the settings text and from there into a fresh layout.
TEST(TiledLayoutTest, ADraggedTabMovesItsWindowToTheTileItIsDroppedOn) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows = {"Navigator###Navigator", "Atoms###Atoms", "Bonds###Bonds",
                                              "Quartz###SceneViewport1"};
    frames.frame(layout, windows);
    frames.frame(layout, windows);
    ImVec2 a, b;
    // Bonds waits behind Atoms, yet it has a tab on the strip that can be gripped. Without a rect
    // the drag would start nowhere, so the test stops here.
    ASSERT_TRUE(layout.tabRect("Bonds###Bonds", a, b));
    const ImVec2 grip{0.5f * (a.x + b.x), 0.5f * (a.y + b.y)};
    // Onto the upper-left tile's tab strip: the window becomes a tab there, and shows.
    const ImVec2 leftStrip{layout.tileContentMin(LayoutTile::UpperLeft).x + 200.0f,
                           layout.tileContentMin(LayoutTile::UpperLeft).y - 6.0f};
    frames.mouse(grip, false);
    frames.frame(layout, windows);
    frames.mouse(grip, true);
    frames.frame(layout, windows);
    // Moves in four equal steps, a frame each, with the button held, so ImGui sees a drag and not
    // a single jump. Step 2 is halfway; step 4 is exactly on the target strip.
    for (int step = 1; step <= 4; ++step) {
        frames.mouse(ImVec2(grip.x + (leftStrip.x - grip.x) * step / 4.0f, grip.y + (leftStrip.y - grip.y) * step / 4.0f),
                     true);
        frames.frame(layout, windows);
    }
    // Releasing over the strip is what moves the window; until then the tab is only being dragged.
    frames.mouse(leftStrip, false);
    frames.frame(layout, windows);
    EXPECT_EQ(layout.tileOf("Bonds###Bonds"), LayoutTile::UpperLeft);
    // Navigator is missing because the dropped tab took its place in front, and Atoms now has the
    // upper-right tile to itself.
    EXPECT_EQ(frames.frame(layout, windows),
              (std::vector<std::string>{"Atoms###Atoms", "Bonds###Bonds", "Quartz###SceneViewport1"}));
    EXPECT_EQ(layout.tabs(LayoutTile::UpperLeft), (std::vector<std::string>{"Navigator###Navigator", "Bonds###Bonds"}));

    // The move is kept with the settings.
    const std::string saved = layout.settingsText();
    TiledLayout again;
    std::size_t begin = 0;
    while (begin < saved.size()) {
        const std::size_t end = saved.find('\n', begin);
        // On a last line without a line break, end is npos and the length becomes very large;
        // substr cuts it to what is left. begin is then set to the size, which ends the loop.
        again.readSettingsLine(std::string_view(saved).substr(begin, end - begin));
        begin = end == std::string::npos ? saved.size() : end + 1;
    }
    frames.frame(again, windows);
    EXPECT_EQ(again.tileOf("Bonds###Bonds"), LayoutTile::UpperLeft);
}

// Checks where a drop would go, from its place within a tile: the middle means that tile, a strip
// along an edge means the neighbour beyond it.
TEST(TiledLayoutTest, ATabDroppedOnATilesEdgeGoesBeyondIt) {
    LayoutFrames frames;
    TiledLayout layout;
    // dropTarget works on tile rects, which exist only after a frame has placed them.
    frames.frame(layout, {"Navigator###Navigator", "Quartz###SceneViewport1"});
    // Turns fractions of a tile into a point on the screen, so the cases do not depend on pixel
    // sizes: (0.5, 0.95) is in the middle across and close to the lower edge.
    const auto inside = [&](LayoutTile tile, float fx, float fy) {
        const ImVec2 a = layout.tileContentMin(tile), b = layout.tileContentMax(tile);
        return ImVec2(a.x + fx * (b.x - a.x), a.y + fy * (b.y - a.y));
    };
    struct Case {
        const char* name;
        ImVec2 point;
        LayoutTile target;
    };
    // Beside the centre there are two tiles on either side, so the height of the point decides
    // between them: 0.1 gives the upper one, 0.75 the lower one. The pane below the centre can be
    // hit although no window is in it.
    const Case cases[] = {
        {"middle of the centre", inside(LayoutTile::Centre, 0.5f, 0.5f), LayoutTile::Centre},
        {"lower edge of the centre: the pane below", inside(LayoutTile::Centre, 0.5f, 0.95f), LayoutTile::BottomCentre},
        {"left edge of the centre, high", inside(LayoutTile::Centre, 0.05f, 0.1f), LayoutTile::UpperLeft},
        {"right edge of the centre, low", inside(LayoutTile::Centre, 0.95f, 0.75f), LayoutTile::LowerRight},
        {"lower edge of the upper left", inside(LayoutTile::UpperLeft, 0.5f, 0.95f), LayoutTile::LowerLeft},
        {"upper edge of the lower right", inside(LayoutTile::LowerRight, 0.5f, 0.05f), LayoutTile::UpperRight},
        {"middle of the upper right", inside(LayoutTile::UpperRight, 0.5f, 0.5f), LayoutTile::UpperRight},
    };
    for (const Case& c : cases) {
        LayoutTile target = LayoutTile::Centre;
        ASSERT_TRUE(layout.dropTarget(c.point, target)) << c.name;
        EXPECT_EQ(target, c.target) << c.name;
    }
    // Left without a value, since only the returned false is checked for a point outside.
    LayoutTile target;
    EXPECT_FALSE(layout.dropTarget(ImVec2(-10.0f, -10.0f), target)) << "outside every tile";

    // Moved there, the pane below the centre appears and the centre gives up its height.
    frames.frame(layout, {"Navigator###Navigator", "Quartz###SceneViewport1"});
    layout.moveWindow("Navigator###Navigator", LayoutTile::BottomCentre);
    frames.frame(layout, {"Navigator###Navigator", "Quartz###SceneViewport1"});
    frames.frame(layout, {"Navigator###Navigator", "Quartz###SceneViewport1"});
    // With the default share the centre would end at 530, well above 700; without the pane it
    // would reach down to 800.
    EXPECT_LT(layout.tileContentMax(LayoutTile::Centre).y, 700.0f);
    EXPECT_TRUE(layout.isShown("Navigator###Navigator"));
}

// A dialog over the tiles stays in front whatever tile is clicked behind it; the host
// stays behind the tiles.
TEST(TiledLayoutTest, ADialogStaysInFrontOfATileClickedBehindIt) {
    LayoutFrames frames;
    TiledLayout layout;
    const std::vector<std::string> windows{"View###SceneViewport1", "Atoms###Atoms"};
    // Passed as the hook, so the dialog begins before the tiles in every frame and covers x from
    // 400 to 700 and y from 300 to 500. Being submitted last cannot be what keeps it in front.
    const auto dialog = [] {
        ImGui::SetNextWindowPos(ImVec2(400, 300));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("Select By SOF###SelectBySOF");
        ImGui::End();
    };
    for (int i = 0; i < 3; ++i) frames.frame(layout, windows, dialog);
    // Position in ImGui's list of windows, which runs from back to front: the larger index is
    // drawn on top.
    const auto index = [](const char* name) { return ImGui::FindWindowDisplayIndex(ImGui::FindWindowByName(name)); };
    // Halfway between the centre's left edge and x = 390, and 20 px below its top, so the click
    // hits the view beside the dialog and not the dialog itself.
    const ImVec2 inTheView((layout.tileContentMin(LayoutTile::Centre).x + 390.0f) * 0.5f,
                           layout.tileContentMin(LayoutTile::Centre).y + 20.0f);
    for (const bool down : {false, true, false, false}) {
        frames.mouse(inTheView, down);
        frames.frame(layout, windows, dialog);
    }
    // ImGui normally brings a clicked window to the front together with the focus. The view must
    // get the focus and still stay behind the dialog, so this check shows that the click did
    // arrive.
    EXPECT_EQ(GImGui->NavWindow, ImGui::FindWindowByName("View###SceneViewport1")) << "the click focused the view";
    EXPECT_GT(index("Select By SOF###SelectBySOF"), index("View###SceneViewport1"));
    EXPECT_GT(index("Select By SOF###SelectBySOF"), index("Atoms###Atoms"));
    // The host covers the whole display. Were it in front of a tile, it would paint over its
    // content.
    EXPECT_LT(index(TiledLayout::kHostWindowName), index("View###SceneViewport1"));
    EXPECT_LT(index(TiledLayout::kHostWindowName), index("Atoms###Atoms"));
}

}  // namespace
