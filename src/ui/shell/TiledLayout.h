#pragma once

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The areas of the main window's layout, split as the default arrangement does it: a left
// column (upper and lower), a right column (upper and lower), a strip below the centre,
// and the centre, which holds the structure viewports.
enum class LayoutTile : std::uint8_t { UpperLeft, LowerLeft, UpperRight, LowerRight, BottomCentre, Centre };
inline constexpr std::size_t kLayoutTileCount = 6;

// A fixed, resizable tiled layout of ImGui windows: our ImGui has no docking, so the tool
// windows are placed into tiles separated by draggable splitters, and windows that share a
// tile are tabs of that tile's tab strip. The split ratios, the tile of each window and
// the selected tab of each tile are kept in the ImGui settings file.
// An axis-aligned area from min (inside) to max (outside).
struct LayoutRect {
    ImVec2 min{}, max{};
};

// The parts of `area` outside every hole, as rectangles that meet without overlapping:
// each point of `area` that lies in no hole lies in exactly one of them, counting a
// rectangle's left and top edges in and its right and bottom edges out.
std::vector<LayoutRect> uncoveredRects(const LayoutRect& area, const std::vector<LayoutRect>& holes);

class TiledLayout {
public:
    // Shares of the split nodes, in the order the default arrangement splits them.
    struct Ratios {
        float left = 0.225f;       // left column of the whole area
        float leftLower = 0.55f;   // lower part of the left column
        float right = 0.3f;        // right column of what the left column leaves
        float rightLower = 0.4f;   // lower part of the right column
        float bottom = 0.333f;     // strip below the centre
    };

    // Colours of our own drawing that have no ImGui slot; the themes may set them.
    struct Colors {
        ImU32 overline = IM_COL32(28, 163, 235, 255);
        ImU32 overlineDimmed = IM_COL32(80, 80, 80, 255);
    };

    static constexpr float kSplitterSize = 4.0f;
    // The least size of the centre's windows, the structure views, below their tab strip.
    static constexpr float kCentreMinimumWidth = 400.0f;
    static constexpr float kCentreMinimumHeight = 300.0f;
    static constexpr float kMinimumTabWidth = 60.0f;  // times the UI scale
    // Many tabs shrink no further than this (times the UI scale): a few characters of
    // each name stay readable, and the strip scrolls and lists the tabs instead.
    static constexpr float kReadableTabWidth = 96.0f;
    // A longer name is cut on its tab; the tooltip shows it whole.
    static constexpr std::size_t kMaxTitleCharacters = 28;
    static constexpr float kOverlineThickness = 2.0f;
    static constexpr const char* kHostWindowName = "DockspaceWindow";
    static constexpr const char* kSettingsTypeName = "TiledLayout";

    TiledLayout() = default;
    ~TiledLayout();
    TiledLayout(const TiledLayout&) = delete;
    TiledLayout& operator=(const TiledLayout&) = delete;

    // Adds the layout's section to the settings of the current ImGui context; call once
    // after the context is created and before its first frame (which reads the file).
    void registerSettingsHandler();

    // The tile a window goes to the first time it is shown: the tool windows of the
    // default arrangement by their identity (the text after "###"); anything else, such
    // as the structure viewports, goes to the centre.
    static LayoutTile defaultTile(std::string_view windowName);

    // Draws the host window over (position, size) with the splitters and the tab strips,
    // and lays out the tiles for the windows of this frame. Call once per frame before
    // any tiled window begins.
    void drawHost(ImVec2 position, ImVec2 size, float uiScale);

    // Lets the host fill its background only where no tiled window's opaque background
    // covers it, which looks the same and spares the device drawing those pixels twice.
    // Call once per frame after the last tiled window ended and before ImGui::Render;
    // without the call the host fills its whole area.
    void finishHostBackground();

    // Begins `name` in its tile, in place of ImGui::Begin. Returns false, without
    // beginning an ImGui window, when the window is not the selected tab of its tile or
    // its tab's close button was pressed (then *open is cleared). Always pair with
    // endTiledWindow. A focus request (ImGui::SetNextWindowFocus) selects its tab. Tiled
    // windows stay behind every other window, above the host.
    bool beginTiledWindow(const char* name, bool* open = nullptr, ImGuiWindowFlags flags = 0);
    void endTiledWindow();

    // Makes the window the selected tab of its tile (no effect for an unknown window).
    void selectWindow(std::string_view name);
    // Moves the window's tab to another tile, where it becomes the selected tab; marks
    // the settings to be written. Unknown windows are ignored.
    void moveWindow(std::string_view name, LayoutTile tile);
    // The tile that holds the window's tab; Centre for an unknown window.
    LayoutTile tileOf(std::string_view name) const;
    // Where a tab dropped at `point` goes: onto a tile's tab strip or into its middle, that
    // tile; onto a tile's edge, the tile beyond that edge (the pane below the centre
    // appears when a tab is dropped on the centre's lower edge). False outside every tile.
    bool dropTarget(ImVec2 point, LayoutTile& target) const;
    bool isSelected(std::string_view name) const;
    // Whether the ImGui window of that id is one of the layout's windows (or its host).
    bool holdsWindow(ImGuiID windowId) const;
    // Asked for its tile in this or the previous frame, so it shows as a tab.
    bool isTab(std::string_view name) const;
    // Selected in its tile and begun in this or the previous frame.
    bool isShown(std::string_view name) const;
    // A colour the window's tab is tinted with (RGB; alpha 0: none). Unknown windows
    // are ignored.
    void setTabColor(std::string_view name, ImU32 color);
    // The window names shown as tabs of a tile, in tab order.
    std::vector<std::string> tabs(LayoutTile tile) const;
    // The area a tile's selected window fills (below its tab strip), in screen pixels.
    ImVec2 tileContentMin(LayoutTile tile) const { return tiles_[index(tile)].contentMin; }
    ImVec2 tileContentMax(LayoutTile tile) const { return tiles_[index(tile)].contentMax; }

    const Ratios& ratios() const { return ratios_; }
    // Whether the settings file held the layout's section, or the default was made.
    bool hasSavedArrangement() const { return hasSavedArrangement_; }
    // The default shares, every window back in its default tile; marks the settings
    // to be written.
    void applyDefaultArrangement();
    void setRatios(const Ratios& ratios);
    Colors& colors() { return colors_; }

    // Where the window's tab was drawn in the last frame; false when it was not (scrolled
    // out of sight, or no tab).
    bool tabRect(std::string_view name, ImVec2& min, ImVec2& max) const;

    // A tab's title: the label cut to kMaxTitleCharacters characters with an ellipsis.
    static std::string tabTitle(std::string_view label);

    // The settings text of the layout, as written into the settings file, and its reading;
    // exposed for the settings handler and its tests.
    std::string settingsText() const;
    void readSettingsLine(std::string_view line);

private:
    static constexpr int kNeverSeen = -1000;
    struct Entry {
        std::string name;  // empty while only known from the settings file
        ImGuiID id = 0;
        LayoutTile tile = LayoutTile::Centre;
        int lastFrame = kNeverSeen;
        int order = 0;
        bool closable = false;
        bool closeRequested = false;
        ImU32 tabColor = 0;
        ImVec2 tabMin{}, tabMax{};
        int tabFrame = kNeverSeen;  // the frame that drew the tab at tabMin..tabMax
    };
    struct Tile {
        ImVec2 min{}, max{};
        ImVec2 contentMin{}, contentMax{};
        ImGuiID selected = 0;
        float scroll = 0.0f;      // of the tab strip, when its tabs do not fit
        ImGuiID scrolledTo = 0;   // the selection last scrolled into view
    };

    static std::size_t index(LayoutTile tile) { return static_cast<std::size_t>(tile); }
    static ImGuiID windowId(std::string_view name);
    Entry* find(ImGuiID id);
    const Entry* find(ImGuiID id) const;
    bool shownAsTab(const Entry& entry) const;
    bool holdsSelection(const Tile& tile, LayoutTile t) const;
    bool tileHasTabs(LayoutTile tile) const;
    void layoutTiles(ImVec2 position, ImVec2 size, float stripHeight);
    // A drag grows the ratio no further than `centreLimit` (it may shrink it).
    void drawSplitter(const char* id, ImVec2 min, ImVec2 max, bool vertical, float extent, float& ratio, bool invert,
                      float centreLimit);
    void drawTabStrip(LayoutTile tile, float stripHeight, float uiScale);
    void select(Tile& tile, ImGuiID id);
    static void keepHostAtTheBack();
    void reserveHostBackground();

    void moveEntry(Entry& entry, LayoutTile tile);
    void drawTabDrop();

    // A tab pulled out of its strip: it is moved where the mouse lets it go.
    struct TabDrag {
        ImGuiID id = 0;
        bool moving = false;  // past the drag threshold
    };
    TabDrag tabDrag_;

    struct SplitterDrag {
        ImGuiID id = 0;
        float startRatio = 0.0f;
        float startMouse = 0.0f;
    };

    Ratios ratios_;
    SplitterDrag drag_;
    Colors colors_;
    std::array<Tile, kLayoutTileCount> tiles_{};
    std::vector<Entry> entries_;
    std::vector<bool> begun_;
    int nextOrder_ = 0;
    bool hasSavedArrangement_ = false;
    // The host's background: rectangles reserved at the start of its draw list in this
    // frame, the first of them the whole host until finishHostBackground cuts it up.
    static constexpr int kBackgroundPieces = 96;
    ImDrawList* backgroundList_ = nullptr;
    int backgroundVertex_ = 0;
    int backgroundFrame_ = kNeverSeen;
    ImU32 backgroundColour_ = 0;
    ImVec2 backgroundMin_{}, backgroundMax_{};
    ImGuiContext* registeredIn_ = nullptr;
};
