/*
 * Splits one rectangle into tiles with draggable splitters and shows ordinary ImGui windows in
 * them as tabs. In each frame drawHost computes the tile rectangles and draws splitters and tab
 * strips; beginTiledWindow, paired with endTiledWindow, places a window in its tile if it is the
 * selected one. finishHostBackground comes after them and cuts the host's background to what the
 * windows leave uncovered. The shared state is the entries, keyed by ImGui window id, and the
 * selected id of each tile; the frame an entry was last begun in decides whether it has a tab.
 * Ratios, tiles and selections persist through ImGui's ini settings.
 */
#include "ui/shell/TiledLayout.h"

#include <imgui_internal.h>

#include "ui/shell/ItemTooltip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Bounds that clampRatio puts on a share. With 0.05, a host 1000 pixels wide asks for a left
// column of at least 50 pixels, before layoutTiles makes room for the centre.
constexpr float kMinimumRatio = 0.05f;
constexpr float kMaximumRatio = 0.95f;

// Non-finite values are caught first because std::clamp would let a NaN through, all comparisons
// with it being false; sscanf can read one from a settings line. They become an even split, while
// a finite 1.4 becomes 0.95.
float clampRatio(float r) {
    if (!std::isfinite(r)) return 0.5f;
    return std::clamp(r, kMinimumRatio, kMaximumRatio);
}

// The identities of the tool windows of the default arrangement and their tiles.
struct DefaultPlace {
    // Compared as a whole with the result of identityOf: the text after "###" where a window name
    // has one, else the full name.
    std::string_view identity;
    LayoutTile tile;
};
constexpr DefaultPlace kDefaultPlaces[] = {
    {"Navigator", LayoutTile::UpperLeft},  {"Previews", LayoutTile::UpperLeft}, {"Inspector", LayoutTile::LowerLeft},
    {"Metadata", LayoutTile::LowerLeft},   {"Atoms", LayoutTile::UpperRight},   {"Bonds", LayoutTile::UpperRight},
    {"BondAngles", LayoutTile::UpperRight}, {"BVS", LayoutTile::LowerRight},    {"CShM", LayoutTile::LowerRight},
    {"CHN", LayoutTile::LowerRight},       {"VSA", LayoutTile::LowerRight},
};

// "Atoms (3)###Atoms" gives "Atoms", so a window keeps its identity while its visible title
// changes.
std::string_view identityOf(std::string_view name) {
    const auto hashes = name.find("###");
    return hashes == std::string_view::npos ? name : name.substr(hashes + 3);
}

// The visible part of a window name: the text before "##".
// The slot colour drawn `t` of the way towards the tab's own colour.
ImU32 tintedTowards(ImU32 slot, ImU32 color, float t) {
    const ImVec4 s = ImGui::ColorConvertU32ToFloat4(slot);
    // The alpha is forced to full first, so a faint tab colour tints as strongly as an opaque one
    // and t alone sets the strength: 0 gives the slot colour, 1 the tab's.
    const ImVec4 c = ImGui::ColorConvertU32ToFloat4(color | IM_COL32_A_MASK);
    return ImGui::GetColorU32(ImVec4(s.x + (c.x - s.x) * t, s.y + (c.y - s.y) * t, s.z + (c.z - s.z) * t,
                                     s.w + (c.w - s.w) * t));
}

// The search also stops at "###", so "Atoms (3)###Atoms" gives "Atoms (3)". The result is a view
// into name and must not outlive it.
std::string_view labelOf(std::string_view name) {
    const auto hashes = name.find("##");
    return hashes == std::string_view::npos ? name : name.substr(0, hashes);
}

// ImGui passes the returned pointer on to settingsReadLine as entry and skips the lines of a
// section for which it is null. "Main" must stay the name that settingsWriteAll writes.
void* settingsReadOpen(ImGuiContext*, ImGuiSettingsHandler* handler, const char* name) {
    return std::string_view(name) == "Main" ? handler->UserData : nullptr;
}

// entry is the layout that settingsReadOpen took from UserData, hence the cast.
void settingsReadLine(ImGuiContext*, ImGuiSettingsHandler*, void* entry, const char* line) {
    static_cast<TiledLayout*>(entry)->readSettingsLine(line);
}

void settingsWriteAll(ImGuiContext*, ImGuiSettingsHandler* handler, ImGuiTextBuffer* out) {
    const auto* layout = static_cast<const TiledLayout*>(handler->UserData);
    out->appendf("[%s][Main]\n", TiledLayout::kSettingsTypeName);
    // The text is appended as a range and not through appendf, so nothing in it is taken for a
    // format specifier.
    const std::string text = layout->settingsText();
    out->append(text.data(), text.data() + text.size());
    out->append("\n");
}

}  // namespace

// registeredIn_ may point to a context that no longer exists, so it is compared with the current
// one and dereferenced only when they are equal. Destroy the layout while its context is current
// or after that context is gone; a living context that is not current would keep a handler
// pointing at this object.
TiledLayout::~TiledLayout() {
    // The settings handler points at this layout: take it out of a context that outlives it.
    if (registeredIn_ == nullptr || ImGui::GetCurrentContext() != registeredIn_) return;
    auto& handlers = registeredIn_->SettingsHandlers;
    const ImGuiID hash = ImHashStr(kSettingsTypeName);
    for (int i = 0; i < handlers.Size; ++i) {
        // UserData is tested as well as the type, so the handler of another layout in the same
        // context stays. The loop ends after the erase, which has moved the later handlers down.
        if (handlers[i].TypeHash == hash && handlers[i].UserData == this) {
            handlers.erase(handlers.begin() + i);
            break;
        }
    }
}

// May be called repeatedly: a handler already present for this layout is recognised and not added
// twice. Call it before ImGui loads its ini settings, because ImGui drops sections whose type has
// no handler at that time.
void TiledLayout::registerSettingsHandler() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) return;
    // Asked of the context itself, not by its address: a context made after the interface
    // was rebuilt can land where the old one was, and it starts without our section.
    const ImGuiID hash = ImHashStr(kSettingsTypeName);
    for (const ImGuiSettingsHandler& existing : context->SettingsHandlers)
        if (existing.TypeHash == hash && existing.UserData == this) {
            registeredIn_ = context;
            return;
        }
    ImGuiSettingsHandler handler;
    handler.TypeName = kSettingsTypeName;
    // ImGui looks up the handler of a settings section by this hash of the type name, so the two
    // fields must agree.
    handler.TypeHash = ImHashStr(kSettingsTypeName);
    handler.ReadOpenFn = settingsReadOpen;
    handler.ReadLineFn = settingsReadLine;
    handler.WriteAllFn = settingsWriteAll;
    handler.UserData = this;
    context->SettingsHandlers.push_back(handler);
    registeredIn_ = context;
}

// Matches by identity, so "Atoms (3)###Atoms" goes to the upper right like "Atoms". Names not in
// the table go to the centre.
LayoutTile TiledLayout::defaultTile(std::string_view windowName) {
    const std::string_view identity = identityOf(windowName);
    for (const DefaultPlace& place : kDefaultPlaces) {
        if (place.identity == identity) return place.tile;
    }
    return LayoutTile::Centre;
}

ImGuiID TiledLayout::windowId(std::string_view name) {
    // The id ImGui gives a top-level window: only the part after "###" counts when present.
    return ImHashStr(name.data(), name.size(), 0);
}

// Null for an id that neither beginTiledWindow nor a settings line has added; the callers test for
// it. Id 0 is never stored, so looking up an empty selection finds nothing.
TiledLayout::Entry* TiledLayout::find(ImGuiID id) {
    for (Entry& e : entries_) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

const TiledLayout::Entry* TiledLayout::find(ImGuiID id) const {
    for (const Entry& e : entries_) {
        if (e.id == id) return &e;
    }
    return nullptr;
}

// An empty name marks an entry that came from the settings and has not been begun yet. The one
// frame of slack is needed because a strip drawn before the windows are begun sees only the stamps
// of the previous frame: a window last begun in frame 100 keeps its tab in 101 and loses it in
// 102.
bool TiledLayout::shownAsTab(const Entry& entry) const {
    // A window is a tab while it asked for its tile in this frame or the one before.
    return !entry.name.empty() && entry.lastFrame >= ImGui::GetFrameCount() - 1;
}

bool TiledLayout::holdsSelection(const Tile& tile, LayoutTile t) const {
    // A selection read from the settings file holds until its window had a chance to appear.
    const Entry* selected = find(tile.selected);
    // The tile is compared because a selected window may have been given another tile since.
    // Without the kNeverSeen case, the first window begun in a tile would take the selection from
    // the one the settings restored.
    return selected != nullptr && selected->tile == t && (shownAsTab(*selected) || selected->lastFrame == kNeverSeen);
}

// Each share is clamped on its own; columns that together leave too little for the centre are
// settled by layoutTiles. The ini settings are not marked dirty here, so reading them does not
// schedule a save.
void TiledLayout::setRatios(const Ratios& ratios) {
    ratios_.left = clampRatio(ratios.left);
    ratios_.leftLower = clampRatio(ratios.leftLower);
    ratios_.right = clampRatio(ratios.right);
    ratios_.rightLower = clampRatio(ratios.rightLower);
    ratios_.bottom = clampRatio(ratios.bottom);
}

// Selecting the tab that is already selected leaves the settings untouched, so repeated calls
// schedule no saves. The context test lets a layout be arranged before ImGui exists, as marking
// the settings needs a context.
void TiledLayout::select(Tile& tile, ImGuiID id) {
    if (tile.selected == id) return;
    tile.selected = id;
    if (ImGui::GetCurrentContext() != nullptr) ImGui::MarkIniSettingsDirty();
}

// Changes which tab the tile shows but does not give the window the keyboard focus. An unknown
// name is ignored.
void TiledLayout::selectWindow(std::string_view name) {
    const Entry* entry = find(windowId(name));
    if (entry != nullptr) select(tiles_[index(entry->tile)], entry->id);
}

void TiledLayout::moveEntry(Entry& entry, LayoutTile tile) {
    // A move into the entry's own tile only selects it and keeps its place in the strip.
    if (entry.tile == tile) {
        select(tiles_[index(tile)], entry.id);
        return;
    }
    Tile& from = tiles_[index(entry.tile)];
    // The old tile must not go on naming a window that has left it. With no selection, the next
    // window begun there or the first tab of its strip takes over.
    if (from.selected == entry.id) from.selected = 0;
    entry.tile = tile;
    // Last in its new strip, and shown there.
    entry.order = nextOrder_++;
    tiles_[index(tile)].selected = entry.id;
    if (ImGui::GetCurrentContext() != nullptr) ImGui::MarkIniSettingsDirty();
}

void TiledLayout::moveWindow(std::string_view name, LayoutTile tile) {
    if (Entry* entry = find(windowId(name))) moveEntry(*entry, tile);
}

// An unknown name gives the centre even where defaultTile says otherwise: "Atoms" reads as Centre
// until it has been begun or restored from the settings.
LayoutTile TiledLayout::tileOf(std::string_view name) const {
    const Entry* entry = find(windowId(name));
    return entry != nullptr ? entry->tile : LayoutTile::Centre;
}

// Finds the tile under p in the rectangles of the latest layoutTiles and turns a point near an
// inner edge into the neighbouring tile. The bounds are half open, so an empty tile never matches.
// Points on a splitter or outside the host give false and leave target as it was.
bool TiledLayout::dropTarget(ImVec2 p, LayoutTile& target) const {
    // The share of a tile's width or height, at each edge, that sends a tab beyond it.
    constexpr float kEdgeShare = 0.2f;
    for (std::size_t t = 0; t < kLayoutTileCount; ++t) {
        const Tile& tile = tiles_[t];
        if (p.x < tile.min.x || p.x >= tile.max.x || p.y < tile.min.y || p.y >= tile.max.y) continue;
        const LayoutTile here = static_cast<LayoutTile>(t);
        target = here;
        if (p.y < tile.contentMin.y) return true;  // the tab strip
        const float w = tile.max.x - tile.min.x, h = tile.max.y - tile.contentMin.y;
        // For a tile from x = 0 to 400 the left zone ends before 80 and the right one starts at
        // 320. The vertical zones are measured below the tab strip, which has been dealt with
        // above.
        const bool left = p.x < tile.min.x + kEdgeShare * w, right = p.x >= tile.max.x - kEdgeShare * w;
        const bool top = p.y < tile.contentMin.y + kEdgeShare * h, bottom = p.y >= tile.max.y - kEdgeShare * h;
        // Beside the centre, the height of the mouse picks the tile of the side column: anything
        // above the top of the lower tile, the splitter gap included, counts as the upper one.
        const auto column = [&](LayoutTile upper, LayoutTile lower) {
            return p.y < tiles_[index(lower)].min.y ? upper : lower;
        };
        // Top and bottom are tested before the sides, so in a corner the vertical neighbour wins.
        // An edge with no neighbour beyond it keeps the tile itself as target.
        switch (here) {
        case LayoutTile::UpperLeft:
            if (bottom) target = LayoutTile::LowerLeft;
            else if (right) target = LayoutTile::Centre;
            break;
        case LayoutTile::LowerLeft:
            if (top) target = LayoutTile::UpperLeft;
            else if (right) target = LayoutTile::Centre;
            break;
        case LayoutTile::UpperRight:
            if (bottom) target = LayoutTile::LowerRight;
            else if (left) target = LayoutTile::Centre;
            break;
        case LayoutTile::LowerRight:
            if (top) target = LayoutTile::UpperRight;
            else if (left) target = LayoutTile::Centre;
            break;
        case LayoutTile::Centre:
            if (bottom) target = LayoutTile::BottomCentre;
            else if (left) target = column(LayoutTile::UpperLeft, LayoutTile::LowerLeft);
            else if (right) target = column(LayoutTile::UpperRight, LayoutTile::LowerRight);
            break;
        case LayoutTile::BottomCentre:
            if (top) target = LayoutTile::Centre;
            break;
        }
        return true;
    }
    return false;
}

// Carries on the drag that a press in drawTabStrip started: it becomes a move once the mouse has
// passed the threshold, shows a preview while the button is held, and moves the entry on release.
// The state is cleared on each release.
void TiledLayout::drawTabDrop() {
    if (tabDrag_.id == 0) return;
    Entry* entry = find(tabDrag_.id);
    const bool released = !ImGui::IsMouseDown(ImGuiMouseButton_Left);
    // Followed by the mouse, not by ImGui's active item: the window of a tab chosen by the
    // press takes the focus, and with it the active item, in the next frame.
    const float threshold = 8.0f * std::max(ImGui::GetIO().FontGlobalScale, 1.0f);
    if (!released && ImGui::IsMouseDragging(ImGuiMouseButton_Left, threshold)) tabDrag_.moving = true;
    // A press released before the threshold was a plain click, so the drag is dropped without a
    // move. While the button is still down it is kept and waits.
    if (entry == nullptr || !tabDrag_.moving) {
        if (released || entry == nullptr) tabDrag_ = TabDrag{};
        return;
    }
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    LayoutTile target = entry->tile;
    const bool over = dropTarget(mouse, target);
    if (released) {
        // Releasing over the entry's own tile or outside the tiles cancels the move.
        if (over && target != entry->tile) moveEntry(*entry, target);
        tabDrag_ = TabDrag{};
        return;
    }
    // The foreground list is drawn over all windows; in the host's own list the preview would be
    // hidden behind the tiled windows.
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    if (over && target != entry->tile) {
        // Where the window will go; a pane that does not show yet takes the lower part of the centre.
        ImVec2 a = tiles_[index(target)].min, b = tiles_[index(target)].max;
        // layoutTiles gives the pane below no height while it has no tabs, so its own rectangle
        // would show nothing.
        if (b.y - a.y < 1.0f && target == LayoutTile::BottomCentre) {
            const Tile& centre = tiles_[index(LayoutTile::Centre)];
            // With a centre 800 pixels high and a bottom share of 0.25, the lowest 200 pixels are
            // marked.
            a = ImVec2(centre.min.x, centre.max.y - ratios_.bottom * (centre.max.y - centre.min.y));
            b = centre.max;
        }
        draw->AddRectFilled(a, b, ImGui::GetColorU32(ImGuiCol_DragDropTarget, 0.35f));
        draw->AddRect(a, b, ImGui::GetColorU32(ImGuiCol_DragDropTarget), 0.0f, 0, 2.0f);
    }
    const std::string title = tabTitle(labelOf(entry->name));
    const ImVec2 size = ImGui::CalcTextSize(title.c_str());
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    const ImVec2 a{mouse.x + 12.0f, mouse.y + 12.0f};
    draw->AddRectFilled(a, ImVec2(a.x + size.x + 2.0f * padding.x, a.y + size.y + 2.0f * padding.y),
                        ImGui::GetColorU32(ImGuiCol_TabActive));
    draw->AddText(ImVec2(a.x + padding.x, a.y + padding.y), ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
}

// Looks at the selection alone, so it can be true for a window the settings restored that has not
// been begun yet. isShown also asks for a begin in this frame or the last.
bool TiledLayout::isSelected(std::string_view name) const {
    const Entry* entry = find(windowId(name));
    return entry != nullptr && tiles_[index(entry->tile)].selected == entry->id;
}

bool TiledLayout::isTab(std::string_view name) const {
    const Entry* entry = find(windowId(name));
    return entry != nullptr && shownAsTab(*entry);
}

void TiledLayout::applyDefaultArrangement() {
    ratios_ = Ratios{};
    // Entries without a name cannot be looked up and keep their saved tile. The tiles' selections
    // are not reset: one that now names a window of another tile fails holdsSelection and is
    // replaced.
    for (Entry& e : entries_)
        if (!e.name.empty()) e.tile = defaultTile(e.name);
    hasSavedArrangement_ = true;
    if (ImGui::GetCurrentContext() != nullptr) ImGui::MarkIniSettingsDirty();
}

bool TiledLayout::isShown(std::string_view name) const {
    const Entry* entry = find(windowId(name));
    return entry != nullptr && tiles_[index(entry->tile)].selected == entry->id &&
           entry->lastFrame >= ImGui::GetFrameCount() - 1;
}

// True only when drawTabStrip has drawn the tab in the current frame, so it fails before drawHost
// and for tabs scrolled out of sight, leaving min and max unchanged. The right edge is cut where
// the tabs end, while min.x can lie left of the strip for a tab that is partly scrolled out.
bool TiledLayout::tabRect(std::string_view name, ImVec2& min, ImVec2& max) const {
    const Entry* entry = find(windowId(name));
    if (entry == nullptr || entry->tabFrame != ImGui::GetFrameCount()) return false;
    min = entry->tabMin;
    max = entry->tabMax;
    return true;
}

// Ignored for a name without an entry, so set it once the window has been begun. A colour whose
// alpha is 0 turns the tint off.
void TiledLayout::setTabColor(std::string_view name, ImU32 color) {
    if (Entry* entry = find(windowId(name))) entry->tabColor = color;
}

// Uses the same filter and order as drawTabStrip, so the names come from left to right as the tabs
// stand. They are the full names, with any "##" part.
std::vector<std::string> TiledLayout::tabs(LayoutTile tile) const {
    std::vector<const Entry*> shown;
    for (const Entry& e : entries_) {
        if (e.tile == tile && shownAsTab(e)) shown.push_back(&e);
    }
    std::sort(shown.begin(), shown.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    std::vector<std::string> names;
    names.reserve(shown.size());
    for (const Entry* e : shown) names.push_back(e->name);
    return names;
}

bool TiledLayout::tileHasTabs(LayoutTile tile) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [&](const Entry& e) { return e.tile == tile && shownAsTab(e); });
}

// The left column takes its share of the whole width, the right one its share of what the left one
// and its splitter leave, and the centre the rest. With a width of 1000, a splitter of 4 and
// shares of 0.2 and 0.25, the left column gets 200 and the right one 0.25 * 796 = 199.
void TiledLayout::layoutTiles(ImVec2 position, ImVec2 size, float stripHeight) {
    const float s = kSplitterSize;
    const float x0 = position.x, y0 = position.y;
    const float x1 = position.x + std::max(size.x, 0.0f), y1 = position.y + std::max(size.y, 0.0f);

    float leftWidth = std::floor(ratios_.left * (x1 - x0));
    float rightWidth = std::floor(ratios_.right * (x1 - std::min(x0 + leftWidth + s, x1)));
    // The structure views keep their least size while the window has room for it: the
    // side columns and the pane below give way.
    const float sideRoom = std::max(x1 - x0 - 2.0f * s - kCentreMinimumWidth, 0.0f);
    if (leftWidth + rightWidth > sideRoom) {
        // Both columns shrink by the same factor: 300 and 200 with room for 400 give 0.8, hence
        // 240 and 160. The divisor is above zero here, as it exceeds sideRoom, which is not
        // negative. The stored ratios stay as they are, so the columns grow back with the host.
        const float share = sideRoom / (leftWidth + rightWidth);
        leftWidth = std::floor(leftWidth * share);
        rightWidth = std::floor(rightWidth * share);
    }
    const float restX0 = std::min(x0 + leftWidth + s, x1);
    // In a host too narrow for the splitters, this keeps the right edge of the centre from passing
    // its left edge.
    const float centreX1 = std::max(x1 - rightWidth - s, restX0);
    const float leftLowerHeight = std::floor(ratios_.leftLower * (y1 - y0));
    const float rightLowerHeight = std::floor(ratios_.rightLower * (y1 - y0));
    // No window below the centre: the centre takes the whole height, with no empty pane.
    const bool bottomUsed = tileHasTabs(LayoutTile::BottomCentre);
    const float bottomGap = bottomUsed ? s : 0.0f;
    // The centre's tab strip and least height are taken off first; the pane below gets no more
    // than what is left, down to nothing.
    const float bottomRoom = std::max(y1 - y0 - bottomGap - stripHeight - kCentreMinimumHeight, 0.0f);
    const float bottomHeight = bottomUsed ? std::min(std::floor(ratios_.bottom * (y1 - y0)), bottomRoom) : 0.0f;

    // In a small host the subtractions below can give a right or bottom edge before the left or
    // top one. Raising it makes the tile empty instead of inverted, which the size tests elsewhere
    // rely on, and the content area stays inside the tile.
    auto set = [&](LayoutTile t, float ax, float ay, float bx, float by) {
        Tile& tile = tiles_[index(t)];
        tile.min = {ax, ay};
        tile.max = {std::max(bx, ax), std::max(by, ay)};
        tile.contentMin = {ax, std::min(ay + stripHeight, tile.max.y)};
        tile.contentMax = tile.max;
    };
    set(LayoutTile::UpperLeft, x0, y0, x0 + leftWidth, y1 - leftLowerHeight - s);
    set(LayoutTile::LowerLeft, x0, y1 - leftLowerHeight, x0 + leftWidth, y1);
    set(LayoutTile::UpperRight, x1 - rightWidth, y0, x1, y1 - rightLowerHeight - s);
    set(LayoutTile::LowerRight, x1 - rightWidth, y1 - rightLowerHeight, x1, y1);
    set(LayoutTile::Centre, restX0, y0, centreX1, y1 - bottomHeight - bottomGap);
    set(LayoutTile::BottomCentre, restX0, y1 - bottomHeight, centreX1, y1);
}

// extent is the length in pixels that ratio is a share of. invert is for panes to the right of or
// below their splitter, which grow as the mouse moves towards smaller coordinates. An empty
// rectangle returns early, since ImGui does not accept an invisible button without size.
void TiledLayout::drawSplitter(const char* id, ImVec2 min, ImVec2 max, bool vertical, float extent, float& ratio,
                               bool invert, float centreLimit) {
    if (max.x <= min.x || max.y <= min.y) return;
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(id, ImVec2(max.x - min.x, max.y - min.y));
    const bool hovered = ImGui::IsItemHovered();
    const bool active = ImGui::IsItemActive();
    if (hovered || active) ImGui::SetMouseCursor(vertical ? ImGuiMouseCursor_ResizeEW : ImGuiMouseCursor_ResizeNS);
    // The share follows the mouse from where the press started: the first frame's mouse
    // delta may hold a jump that happened before the press.
    const float mouse = vertical ? ImGui::GetIO().MousePos.x : ImGui::GetIO().MousePos.y;
    if (ImGui::IsItemActivated()) {
        drag_.id = ImGui::GetItemID();
        drag_.startRatio = ratio;
        drag_.startMouse = mouse;
    }
    // The id check keeps the start values of one splitter from being applied to another.
    if (active && extent > 0.0f && drag_.id == ImGui::GetItemID()) {
        const float d = (mouse - drag_.startMouse) / extent;
        // With an extent of 1000 and a starting share of 0.2, moving the mouse by +50 gives 0.25,
        // or 0.15 when inverted. A share already beyond centreLimit, as after the host became
        // smaller, can be dragged down but is not forced down.
        float next = clampRatio(drag_.startRatio + (invert ? -d : d));
        // A larger share leaves less to the centre: it grows no further than the centre allows.
        if (next > ratio && next > centreLimit) next = std::max(ratio, centreLimit);
        // Holding the mouse still during a drag marks no settings as changed.
        if (next != ratio) {
            ratio = next;
            ImGui::MarkIniSettingsDirty();
        }
    }
    const ImU32 colour = ImGui::GetColorU32(active    ? ImGuiCol_SeparatorActive
                                            : hovered ? ImGuiCol_SeparatorHovered
                                                      : ImGuiCol_Separator);
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, colour);
}

std::string TiledLayout::tabTitle(std::string_view label) {
    // Whole UTF-8 characters: a cut never splits one.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // Bytes from 0x80 to 0xBF continue a character and are not counted, so i in the next line
        // is at the start of one.
        if ((static_cast<unsigned char>(label[i]) & 0xC0) == 0x80) continue;
        // Tested before counting, so a label of exactly the limit stays whole. If the limit were
        // 3, "abc" would stay and "abcd" would become "abc" with the ellipsis added.
        if (characters == kMaxTitleCharacters) return std::string(label.substr(0, i)) + "\u2026";
        ++characters;
    }
    return std::string(label);
}

// Collects the tile's tabs, makes sure one of them is selected, fits their widths, settles the
// scroll position and only then draws and handles input. The order matters, as scrolling needs the
// final widths and the selection. The pointers in shown refer into entries_, so no entry may be
// added while it runs.
void TiledLayout::drawTabStrip(LayoutTile t, float stripHeight, float uiScale) {
    Tile& tile = tiles_[index(t)];
    std::vector<Entry*> shown;
    for (Entry& e : entries_) {
        if (e.tile == t && shownAsTab(e)) shown.push_back(&e);
    }
    if (shown.empty()) return;
    std::sort(shown.begin(), shown.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    // This happens when the selected window was closed or moved away, or when nothing was selected
    // yet.
    if (std::none_of(shown.begin(), shown.end(), [&](const Entry* e) { return e->id == tile.selected; })) {
        select(tile, shown.front()->id);
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 stripMin = tile.min;
    const ImVec2 stripMax{tile.max.x, std::min(tile.min.y + stripHeight, tile.max.y)};
    if (stripMax.x <= stripMin.x || stripMax.y <= stripMin.y) return;
    draw->AddRectFilled(stripMin, stripMax, ImGui::GetColorU32(ImGuiCol_TitleBg));

    // A tile is focused while the keyboard focus is in its selected window.
    const ImGuiWindow* focused = GImGui->NavWindow;
    // Focus inside a child window counts too, through its root window. The comparison works
    // because an entry's id is the id ImGui gives the window.
    const bool tileFocused = focused != nullptr && focused->RootWindow != nullptr &&
                             focused->RootWindow->ID == tile.selected;

    const float closeSize = ImGui::GetFontSize();
    const float minimumWidth = kMinimumTabWidth * uiScale;
    const float readableWidth = std::max(minimumWidth, kReadableTabWidth * uiScale);
    std::vector<std::string> titles;
    std::vector<float> widths;
    float total = 0.0f;
    for (const Entry* e : shown) {
        titles.push_back(tabTitle(labelOf(e->name)));
        const float text = ImGui::CalcTextSize(titles.back().c_str()).x;
        float w = text + 2.0f * style.FramePadding.x + (e->closable ? closeSize + style.ItemInnerSpacing.x : 0.0f);
        w = std::ceil(std::max(w, minimumWidth));
        widths.push_back(w);
        // The extra pixel is the gap between neighbouring tabs; the sums below include it as well.
        total += w + 1.0f;
    }
    const float available = stripMax.x - stripMin.x;
    if (total > available && total > 0.0f) {
        // Too many tabs: they shrink alike, but never below a width that still shows a
        // few characters of each name; what does not fit then scrolls.
        const float factor = available / total;
        total = 0.0f;
        for (float& w : widths) {
            // Three tabs of 149 pixels, 450 with gaps, in a strip of 300 give a factor of 2/3 and
            // 99 pixels each, which fits exactly. A tab is not shrunk below readableWidth, and one
            // that was narrower from the start keeps its width.
            w = std::max(std::floor(w * factor), std::min(readableWidth, w));
            total += w + 1.0f;
        }
    }
    // The half pixel absorbs float rounding, so tabs that just fit do not bring up the list
    // button.
    const bool overflow = total > available + 0.5f;
    const float listWidth = overflow ? std::min(stripHeight, available) : 0.0f;
    const float tabsRight = stripMax.x - listWidth;
    const float viewWidth = std::max(tabsRight - stripMin.x, 0.0f);

    // The selected tab is scrolled into view when it changes; the wheel scrolls the rest.
    std::vector<float> starts(shown.size());
    float position = 0.0f;
    std::size_t selectedIndex = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        starts[i] = position;
        position += widths[i] + 1.0f;
        if (shown[i]->id == tile.selected) selectedIndex = i;
    }
    if (!overflow) {
        tile.scroll = 0.0f;
    } else {
        // The wheel counts only over the strip of this tile, and one step moves the tabs by a
        // readable tab width. The clamp below corrects a step past either end.
        if (ImGui::IsMouseHoveringRect(stripMin, stripMax) && ImGui::GetIO().MouseWheel != 0.0f &&
            ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem))
            tile.scroll -= ImGui::GetIO().MouseWheel * readableWidth;
        // Done once per change of selection. If it ran in every frame, the wheel could not move
        // the selected tab out of view.
        if (tile.scrolledTo != tile.selected) {
            // With a view of 200 pixels at scroll 0, a tab from 250 to 330 sets the scroll to 130,
            // so that it ends at the right edge. For a tab wider than the view the second test
            // decides, and its right end is shown.
            const float a = starts[selectedIndex], b = a + widths[selectedIndex];
            if (a < tile.scroll) tile.scroll = a;
            if (b > tile.scroll + viewWidth) tile.scroll = b - viewWidth;
            tile.scrolledTo = tile.selected;
        }
        // Needed after the wheel and also when tabs have gone since the last frame and the old
        // position lies past the new end.
        tile.scroll = std::clamp(tile.scroll, 0.0f, std::max(total - viewWidth, 0.0f));
    }

    // The clip also limits what the mouse can hit, so the part of a tab behind the list button
    // does not react there.
    ImGui::PushClipRect(stripMin, ImVec2(tabsRight, stripMax.y), true);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        Entry& e = *shown[i];
        const float x = std::floor(stripMin.x + starts[i] - tile.scroll);
        const ImVec2 a{x, stripMin.y};
        const ImVec2 b{x + widths[i], stripMax.y};
        // A skipped tab keeps its old tabFrame, which makes tabRect report it as not drawn.
        if (b.x < stripMin.x || a.x > tabsRight) continue;
        e.tabMin = a;
        e.tabMax = ImVec2(std::min(b.x, tabsRight), b.y);
        e.tabFrame = ImGui::GetFrameCount();
        // The window id keeps the "##tab" buttons apart and stays the same when the tabs change
        // places.
        ImGui::PushID(static_cast<int>(e.id));
        ImGui::SetCursorScreenPos(a);
        // Selected on the press, so a click held for one frame is enough.
        ImGui::InvisibleButton("##tab", ImVec2(b.x - a.x, b.y - a.y),
                               static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_MouseButtonLeft) |
                                   static_cast<ImGuiButtonFlags>(ImGuiButtonFlags_PressedOnClick));
        const bool pressed = ImGui::IsItemActivated();
        const bool hovered = ImGui::IsItemHovered();
        // Only arms the drag; drawTabDrop decides later in the frame, and in the following ones,
        // whether it becomes a move.
        if (pressed) tabDrag_ = TabDrag{e.id, false};
        const bool selected = tile.selected == e.id;
        ImGuiCol slot = selected ? (tileFocused ? ImGuiCol_TabActive : ImGuiCol_TabUnfocusedActive)
                                 : (tileFocused ? ImGuiCol_Tab : ImGuiCol_TabUnfocused);
        if (hovered) slot = ImGuiCol_TabHovered;
        ImU32 fill = ImGui::GetColorU32(slot);
        ImU32 overline = tileFocused ? colors_.overline : colors_.overlineDimmed;
        // A coloured tab keeps the states apart by how far each is tinted.
        if ((e.tabColor & IM_COL32_A_MASK) != 0 && !hovered) {
            // A hovered tab is not tinted, so the hover colour stays visible on coloured tabs too.
            const float share = selected ? (tileFocused ? 0.6f : 0.4f) : (tileFocused ? 0.5f : 0.7f);
            fill = tintedTowards(fill, e.tabColor, share);
            overline = tileFocused ? (e.tabColor | IM_COL32_A_MASK) : tintedTowards(overline, e.tabColor, 0.4f);
        }
        draw->AddRectFilled(a, b, fill);
        if (selected) draw->AddRectFilled(a, ImVec2(b.x, a.y + kOverlineThickness * uiScale), overline);

        float textRight = b.x - style.FramePadding.x;
        if (e.closable) {
            const ImVec2 c0{b.x - style.FramePadding.x - closeSize, a.y + (b.y - a.y - closeSize) * 0.5f};
            const ImVec2 c1{c0.x + closeSize, c0.y + closeSize};
            textRight = c0.x - style.ItemInnerSpacing.x;
            const bool overClose = ImGui::IsMouseHoveringRect(c0, c1);
            // The rectangle test alone ignores windows lying over the strip; hovered makes sure
            // the mouse really reaches this tab.
            if (overClose && hovered) draw->AddRectFilled(c0, c1, ImGui::GetColorU32(ImGuiCol_ButtonHovered));
            const float m = closeSize * 0.28f;
            const ImU32 cross = ImGui::GetColorU32(ImGuiCol_Text);
            draw->AddLine(ImVec2(c0.x + m, c0.y + m), ImVec2(c1.x - m, c1.y - m), cross);
            draw->AddLine(ImVec2(c1.x - m, c0.y + m), ImVec2(c0.x + m, c1.y - m), cross);
            // The press is only recorded here. The next beginTiledWindow of this window passes it
            // on by clearing the caller's open flag. The select below is skipped, so closing a
            // background tab does not bring it to the front first.
            if (pressed && overClose) e.closeRequested = true;
        }
        if (pressed && !e.closeRequested) select(tile, e.id);

        const std::string& title = titles[i];
        const ImVec2 textSize = ImGui::CalcTextSize(title.c_str());
        const ImVec2 textMin{a.x + style.FramePadding.x, a.y + (b.y - a.y - ImGui::GetFontSize()) * 0.5f};
        // In a tab too narrow for its padding and cross, this keeps the text area empty instead of
        // negative.
        const float textMax = std::max(textRight, textMin.x);
        ImGui::RenderTextEllipsis(draw, textMin, ImVec2(textMax, b.y), textMax, textMax, title.c_str(), nullptr,
                                  &textSize);
        // The whole name, when the tab shows less of it.
        const std::string_view label = labelOf(e.name);
        if (title.size() != label.size() || textMin.x + textSize.x > textMax) showDelayedItemTooltip(label);
        ImGui::PopID();
    }
    ImGui::PopClipRect();

    if (overflow && listWidth > 0.0f) {
        // Every tab of the tile, also those scrolled out of sight.
        const ImVec2 a{tabsRight, stripMin.y};
        // Gives each tile its own button and popup id. OpenPopup and BeginPopup must both stay
        // inside this scope, or their ids would differ and the popup would not show.
        ImGui::PushID(static_cast<int>(t));
        ImGui::SetCursorScreenPos(a);
        if (ImGui::InvisibleButton("##tabList", ImVec2(listWidth, stripMax.y - stripMin.y)))
            ImGui::OpenPopup("##tabListPopup");
        const bool hovered = ImGui::IsItemHovered();
        draw->AddRectFilled(a, stripMax, ImGui::GetColorU32(hovered ? ImGuiCol_TabHovered : ImGuiCol_Tab));
        const float arrow = ImGui::GetFontSize();
        ImGui::RenderArrow(draw, ImVec2(a.x + 0.5f * (listWidth - arrow), a.y + 0.5f * (stripMax.y - a.y - arrow)),
                           ImGui::GetColorU32(ImGuiCol_Text), ImGuiDir_Down);
        showDelayedItemTooltip("All tabs of this pane");
        if (ImGui::BeginPopup("##tabListPopup")) {
            for (std::size_t i = 0; i < shown.size(); ++i) {
                const std::string_view label = labelOf(shown[i]->name);
                // The index keeps the entries of two windows with the same label apart; the text
                // after "##" is not displayed.
                const std::string text = std::string(label) + "##tabListEntry" + std::to_string(i);
                // A tab chosen here differs from scrolledTo, so the next frame scrolls it into
                // view.
                if (ImGui::Selectable(text.c_str(), shown[i]->id == tile.selected)) select(tile, shown[i]->id);
            }
            ImGui::EndPopup();
        }
        ImGui::PopID();
    }
}

// Call once per frame. The layout is computed first, because the splitters, the strips,
// drawTabDrop and beginTiledWindow all read the tile rectangles it sets.
void TiledLayout::drawHost(ImVec2 position, ImVec2 size, float uiScale) {
    // Written as a negated comparison so that a NaN is replaced too.
    if (!(uiScale > 0.0f) || !std::isfinite(uiScale)) uiScale = 1.0f;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float stripHeight = std::floor(ImGui::GetFontSize() + 2.0f * style.FramePadding.y + kOverlineThickness * uiScale);
    layoutTiles(position, size, stripHeight);

    ImGui::SetNextWindowPos(position);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // NoBackground is set because reserveHostBackground draws the background itself, in a form
    // that can be cut later. NoBringToFrontOnFocus keeps a click on a splitter or tab from raising
    // the host over the tiled windows.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavFocus |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                   ImGuiWindowFlags_NoBackground;
    const bool open = ImGui::Begin(kHostWindowName, nullptr, flags);
    // Popped right after Begin, so the zero padding and borders shape the host window but not the
    // popups opened inside it.
    ImGui::PopStyleVar(3);
    // Must come before anything else is drawn into the host, or the background would cover the
    // splitters and tabs.
    reserveHostBackground();
    if (open) {
        const float s = kSplitterSize;
        const Tile& ul = tiles_[index(LayoutTile::UpperLeft)];
        const Tile& ll = tiles_[index(LayoutTile::LowerLeft)];
        const Tile& ur = tiles_[index(LayoutTile::UpperRight)];
        const Tile& lr = tiles_[index(LayoutTile::LowerRight)];
        const Tile& centre = tiles_[index(LayoutTile::Centre)];
        const Tile& bottom = tiles_[index(LayoutTile::BottomCentre)];
        const float y0 = position.y, y1 = position.y + size.y;
        // The same width that layoutTiles takes the right column's share of, so dragging its
        // splitter follows the mouse.
        const float restWidth = position.x + size.x - centre.min.x;
        // The largest shares of the left and right columns and of the pane below that leave
        // the centre its least size; the right column's share is of what the left one leaves.
        const float centreShare = 1.0f - ratios_.right;
        // Solves the layout for the left share. With a width of 1000, a splitter of 4, a least
        // centre of 396 and a right share of 0.2, the rest must be at least 400 / 0.8 = 500, so
        // the left column may take 496, a share of 0.496. The right one then gets 100, and 500 -
        // 100 - 4 leaves 396.
        const float leftLimit =
            size.x > 0.0f && centreShare > 0.0f ? (size.x - s - (kCentreMinimumWidth + s) / centreShare) / size.x : 0.0f;
        const float rightLimit = restWidth > 0.0f ? 1.0f - (kCentreMinimumWidth + s) / restWidth : 0.0f;
        const float bottomLimit = size.y > 0.0f ? (size.y - s - stripHeight - kCentreMinimumHeight) / size.y : 0.0f;
        // For the splitters inside the side columns, which do not change the centre. It lies above
        // kMaximumRatio, so it never limits a drag.
        constexpr float kNoLimit = 1.0f;
        drawSplitter("##splitLeft", ImVec2(ul.max.x, y0), ImVec2(ul.max.x + s, y1), true, size.x, ratios_.left, false,
                     leftLimit);
        drawSplitter("##splitLeftLower", ImVec2(ul.min.x, ul.max.y), ImVec2(ul.max.x, ll.min.y), false, size.y,
                     ratios_.leftLower, true, kNoLimit);
        drawSplitter("##splitRight", ImVec2(centre.max.x, y0), ImVec2(ur.min.x, y1), true, restWidth, ratios_.right,
                     true, rightLimit);
        drawSplitter("##splitRightLower", ImVec2(ur.min.x, ur.max.y), ImVec2(ur.max.x, lr.min.y), false, size.y,
                     ratios_.rightLower, true, kNoLimit);
        // Without tabs below, the centre reaches the bottom of the host and there is nothing to
        // divide.
        if (bottom.max.y > bottom.min.y)
            drawSplitter("##splitBottom", ImVec2(centre.min.x, centre.max.y), ImVec2(centre.max.x, bottom.min.y),
                         false, size.y, ratios_.bottom, true, bottomLimit);
        for (std::size_t t = 0; t < kLayoutTileCount; ++t) drawTabStrip(static_cast<LayoutTile>(t), stripHeight, uiScale);
        // After the strips, so that a press in this frame is already known and the tile rectangles
        // are current.
        drawTabDrop();
    }
    // ImGui requires End after Begin even when Begin returned false.
    ImGui::End();
}

// Stands in for ImGui::Begin. Each path pushes exactly one value onto begun_, so call
// endTiledWindow once after each call, whatever this returns. Draw the contents only when it
// returns true.
bool TiledLayout::beginTiledWindow(const char* name, bool* open, ImGuiWindowFlags flags) {
    const std::string_view text(name);
    const ImGuiID id = windowId(text);
    Entry* entry = find(id);
    if (entry == nullptr) {
        entries_.push_back(Entry{});
        entry = &entries_.back();
        entry->id = id;
        entry->tile = defaultTile(text);
    }
    // The name is empty for a new entry and for one restored from the settings; both join the
    // strip in the order in which the windows are first begun.
    if (entry->name.empty()) entry->order = nextOrder_++;
    // Stored anew on each call, because the visible part of a name can change while its id stays
    // the same.
    entry->name.assign(text);
    entry->closable = open != nullptr;
    entry->lastFrame = ImGui::GetFrameCount();
    Tile& tile = tiles_[index(entry->tile)];

    // The request is used up here, and the window is not begun in this frame. A caller that
    // honours its open flag stops calling, and the tab disappears.
    if (entry->closeRequested) {
        entry->closeRequested = false;
        if (open != nullptr) *open = false;
        begun_.push_back(false);
        return false;
    }
    // Read before Begin, which consumes the data set by SetNextWindowFocus.
    const bool focusRequested = (GImGui->NextWindowData.Flags & ImGuiNextWindowDataFlags_HasFocus) != 0;
    // A window that asks for focus, or finds no other tab selected in its tile, is shown.
    if (focusRequested || !holdsSelection(tile, entry->tile)) select(tile, id);
    if (tile.selected != id) {
        // Begin is not called for a hidden tab, so whatever SetNextWindow calls prepared for it
        // would otherwise apply to the next window begun.
        GImGui->NextWindowData.ClearFlags();
        begun_.push_back(false);
        return false;
    }
    // Set after the caller's own SetNextWindow calls, so the tile decides position and size.
    ImGui::SetNextWindowPos(tile.contentMin);
    ImGui::SetNextWindowSize(ImVec2(tile.contentMax.x - tile.contentMin.x, tile.contentMax.y - tile.contentMin.y));
    // A click into a tile focuses its window but never raises it: the tiles stay behind
    // every dialog, popup and notification over them.
    const ImGuiWindowFlags tiled = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    const bool visible = ImGui::Begin(name, open, flags | tiled);
    ImGui::PopStyleVar();
    keepHostAtTheBack();
    // True even when visible is false, since ImGui expects an End for each Begin.
    begun_.push_back(true);
    return visible;
}

// True for the host and for windows begun through this layout at least once; an id known only from
// the settings does not count. The parameter hides the static function of the same name, hence the
// qualified call.
bool TiledLayout::holdsWindow(ImGuiID windowId) const {
    if (windowId == TiledLayout::windowId(kHostWindowName)) return true;
    const Entry* entry = find(windowId);
    return entry != nullptr && !entry->name.empty();
}

// Returns rectangles that do not overlap and together cover area except for the holes. An area of
// 100 by 100 with a hole from (20,30) to (60,70) gives four: the full bands above and below, and
// in the middle band the spans 0 to 20 and 60 to 100. An empty area gives none.
std::vector<LayoutRect> uncoveredRects(const LayoutRect& area, const std::vector<LayoutRect>& holes) {
    std::vector<LayoutRect> inside;
    for (const LayoutRect& hole : holes) {
        const LayoutRect cut{ImVec2(std::max(hole.min.x, area.min.x), std::max(hole.min.y, area.min.y)),
                             ImVec2(std::min(hole.max.x, area.max.x), std::min(hole.max.y, area.max.y))};
        // Holes that miss the area or are empty are dropped, so their edges do not split it into
        // needless bands.
        if (cut.min.x < cut.max.x && cut.min.y < cut.max.y) inside.push_back(cut);
    }
    std::vector<LayoutRect> pieces;
    if (!(area.min.x < area.max.x && area.min.y < area.max.y)) return pieces;
    // Bands between the holes' top and bottom edges; in each, the spans no hole covers.
    std::vector<float> edges{area.min.y, area.max.y};
    for (const LayoutRect& hole : inside) edges.insert(edges.end(), {hole.min.y, hole.max.y});
    std::sort(edges.begin(), edges.end());
    // Holes often share edges, and a repeated one would make a band of no height.
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    for (std::size_t band = 0; band + 1 < edges.size(); ++band) {
        const float top = edges[band], bottom = edges[band + 1];
        std::vector<std::pair<float, float>> spans;
        // Each hole edge is also a band edge, so a hole either spans a band completely or does not
        // touch it. Exact comparison works because the edges are copies of the same values.
        for (const LayoutRect& hole : inside)
            if (hole.min.y <= top && hole.max.y >= bottom) spans.emplace_back(hole.min.x, hole.max.x);
        std::sort(spans.begin(), spans.end());
        float x = area.min.x;
        for (const auto& [left, right] : spans) {
            if (left > x) pieces.push_back({ImVec2(x, top), ImVec2(left, bottom)});
            // The maximum keeps x from moving back when a hole ends inside an earlier, wider one.
            x = std::max(x, right);
        }
        if (x < area.max.x) pieces.push_back({ImVec2(x, top), ImVec2(area.max.x, bottom)});
    }
    return pieces;
}

namespace {

// The window's background as ImGui drew it first into its list: one opaque rectangle over
// the whole window, unclipped; false for anything else (rounded, see-through, none).
bool opaqueBackground(const ImGuiWindow& window, LayoutRect& rect) {
    // On any doubt the answer is false, and the host then keeps its background under the window. A
    // wrong true would leave a gap.
    const ImDrawList& list = *window.DrawList;
    if (list.CmdBuffer.Size < 1 || list.VtxBuffer.Size < 4 || list.IdxBuffer.Size < 6) return false;
    const ImDrawCmd& first = list.CmdBuffer[0];
    // The four vertices and six indices tested below belong to the first command only if it starts
    // at the beginning of both buffers. The font texture is asked for because it holds the white
    // pixel used for plain fills.
    if (first.UserCallback || first.ElemCount < 6 || first.IdxOffset != 0 || first.VtxOffset != 0 ||
        first.TextureId != ImGui::GetIO().Fonts->TexID)
        return false;
    const ImVec2 min = window.Pos, max{window.Pos.x + window.Size.x, window.Pos.y + window.Size.y};
    // If the clip rectangle is smaller than the window, the background does not cover all of it.
    if (first.ClipRect.x > min.x || first.ClipRect.y > min.y || first.ClipRect.z < max.x || first.ClipRect.w < max.y)
        return false;
    const ImVec2 corners[4] = {min, ImVec2(max.x, min.y), max, ImVec2(min.x, max.y)};
    const ImVec2 white = ImGui::GetDrawListSharedData()->TexUvWhitePixel;
    const ImDrawVert* v = list.VtxBuffer.Data;
    for (int i = 0; i < 4; ++i)
        if (v[i].pos.x != corners[i].x || v[i].pos.y != corners[i].y || v[i].uv.x != white.x ||
            v[i].uv.y != white.y || v[i].col != v[0].col)
            return false;
    if ((v[0].col & IM_COL32_A_MASK) != IM_COL32_A_MASK) return false;
    const ImDrawIdx* index = list.IdxBuffer.Data;
    // The order in which PrimRect writes the two triangles of a rectangle. Other shapes, such as a
    // rounded background, have other indices.
    const ImDrawIdx rectangle[6] = {0, 1, 2, 0, 2, 3};
    if (!std::equal(rectangle, rectangle + 6, index)) return false;
    rect = {min, max};
    return true;
}

} // namespace

// First step of two: draws one full rectangle, then reserves the other pieces as empty,
// transparent ones at the same place in the draw list. finishHostBackground later rewrites them in
// place. If it does not, the host still has its whole background.
void TiledLayout::reserveHostBackground() {
    // Cleared before the early return, so that finishHostBackground does not work on the list of
    // an earlier frame.
    backgroundList_ = nullptr;
    ImGuiWindow* host = ImGui::GetCurrentWindow();
    // Drawn as ImGui draws a window's background: with its colour, clipped to the display.
    const ImU32 colour = ImGui::GetColorU32(ImGuiCol_WindowBg);
    if (!host || (colour & IM_COL32_A_MASK) == 0) return;
    ImDrawList* list = host->DrawList;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    list->PushClipRect(viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + viewport->Size.y));
    const ImVec2 min = host->Pos, max{host->Pos.x + host->Size.x, host->Pos.y + host->Size.y};
    // An index and not a pointer, because the buffer can move as the host draws more.
    backgroundVertex_ = list->VtxBuffer.Size;
    // PrimRect writes into reserved room without growing the buffers, so these counts must match
    // the kBackgroundPieces calls below.
    list->PrimReserve(6 * kBackgroundPieces, 4 * kBackgroundPieces);
    list->PrimRect(min, max, colour);
    for (int i = 1; i < kBackgroundPieces; ++i) list->PrimRect(min, min, 0);
    list->PopClipRect();
    backgroundList_ = list;
    backgroundFrame_ = ImGui::GetFrameCount();
    backgroundColour_ = colour;
    backgroundMin_ = min;
    backgroundMax_ = max;
}

// Second step: call it after the host and the tiled windows of this frame have been begun and
// before the draw lists are rendered. Each early return leaves the full background in place.
void TiledLayout::finishHostBackground() {
    if (!backgroundList_ || backgroundFrame_ != ImGui::GetFrameCount()) return;
    ImGuiWindow* host = ImGui::FindWindowByName(kHostWindowName);
    ImGuiContext& g = *GImGui;
    // The vertices are overwritten directly below, so the list must still be the host's and still
    // contain the reserved range.
    if (!host || host->DrawList != backgroundList_ ||
        backgroundList_->VtxBuffer.Size < backgroundVertex_ + 4 * kBackgroundPieces)
        return;
    // ImGui keeps its windows from back to front, so a lower index lies further behind.
    const int hostOrder = g.Windows.index_from_ptr(std::find(g.Windows.begin(), g.Windows.end(), host));
    // The tiles' windows drawn this frame in front of the host, each hiding it under its
    // opaque background.
    std::vector<LayoutRect> holes;
    for (const Tile& tile : tiles_) {
        ImGuiWindow* window = tile.selected ? ImGui::FindWindowByID(tile.selected) : nullptr;
        // A tile can still name a window that is not drawn in this frame, which hides nothing.
        if (!window || !window->Active || window->Hidden || (window->Flags & ImGuiWindowFlags_ChildWindow)) continue;
        const auto at = std::find(g.Windows.begin(), g.Windows.end(), window);
        if (at == g.Windows.end() || g.Windows.index_from_ptr(at) < hostOrder) continue;
        LayoutRect rect;
        if (opaqueBackground(*window, rect)) holes.push_back(rect);
    }
    if (holes.empty()) return;
    const std::vector<LayoutRect> pieces = uncoveredRects({backgroundMin_, backgroundMax_}, holes);
    // More pieces than were reserved cannot be stored, so the full rectangle stays.
    if (pieces.size() > static_cast<std::size_t>(kBackgroundPieces)) return;
    ImDrawVert* v = backgroundList_->VtxBuffer.Data + backgroundVertex_;
    // All reserved pieces are rewritten, the first one included, which still covers the whole
    // host. Those not needed collapse to a point with a transparent colour.
    for (int i = 0; i < kBackgroundPieces; ++i, v += 4) {
        const bool used = static_cast<std::size_t>(i) < pieces.size();
        const LayoutRect piece = used ? pieces[static_cast<std::size_t>(i)] : LayoutRect{backgroundMin_, backgroundMin_};
        const ImVec2 corners[4] = {piece.min, ImVec2(piece.max.x, piece.min.y), piece.max,
                                   ImVec2(piece.min.x, piece.max.y)};
        for (int k = 0; k < 4; ++k) {
            // Only position and colour change; the indices and texture coordinates PrimRect wrote
            // stay valid for any rectangle.
            v[k].pos = corners[k];
            v[k].col = used ? backgroundColour_ : 0;
        }
    }
}

void TiledLayout::keepHostAtTheBack() {
    // ImGui puts a new window that never comes to the front behind all others, the host too.
    ImGuiWindow* host = ImGui::FindWindowByName(kHostWindowName);
    // The window at index 0 is the rearmost one, so nothing is reordered when the host is already
    // there.
    if (host != nullptr && !GImGui->Windows.empty() && GImGui->Windows[0] != host) ImGui::BringWindowToDisplayBack(host);
}

// Calls End only if the matching beginTiledWindow called Begin; otherwise it would close the
// enclosing window. The values form a stack, so nested pairs work, and a call without a begin does
// nothing.
void TiledLayout::endTiledWindow() {
    if (begun_.empty()) return;
    const bool begun = begun_.back();
    begun_.pop_back();
    if (begun) ImGui::End();
}

// The format must stay readable by readSettingsLine. Entries not begun in this run are written as
// well, so closed windows keep their tile. Tab order is not stored; it follows from the order in
// which windows are begun.
std::string TiledLayout::settingsText() const {
    char line[128];
    std::snprintf(line, sizeof line, "Ratios=%.4f,%.4f,%.4f,%.4f,%.4f\n", ratios_.left, ratios_.leftLower, ratios_.right,
                  ratios_.rightLower, ratios_.bottom);
    std::string text = line;
    for (const Entry& e : entries_) {
        const bool selected = tiles_[index(e.tile)].selected == e.id;
        // A selected window in tile 2 gives a line such as Window=0x0012ABCD,2,1. The tile is
        // stored as a number, so reordering LayoutTile would change what saved files mean.
        std::snprintf(line, sizeof line, "Window=0x%08X,%u,%d\n", e.id, static_cast<unsigned>(e.tile), selected ? 1 : 0);
        text += line;
    }
    return text;
}

void TiledLayout::readSettingsLine(std::string_view line) {
    // The settings file is the user's to edit: anything malformed is skipped.
    hasSavedArrangement_ = true;
    // sscanf needs a terminated string, which a string_view does not guarantee. The cut at 256
    // characters bounds the copy of an overlong line.
    const std::string copy(line.substr(0, 256));
    Ratios r;
    // All five shares must be read. A shorter line may have filled part of r, which is then
    // discarded, and ratios_ stays unchanged.
    if (std::sscanf(copy.c_str(), "Ratios=%f,%f,%f,%f,%f", &r.left, &r.leftLower, &r.right, &r.rightLower, &r.bottom) ==
        5) {
        setRatios(r);
        return;
    }
    unsigned id = 0, tile = 0;
    int selected = 0;
    // The tile number is checked before it serves as an index, and id 0 is refused because it
    // stands for no selection.
    if (std::sscanf(copy.c_str(), "Window=0x%X,%u,%d", &id, &tile, &selected) == 3 && id != 0 &&
        tile < kLayoutTileCount) {
        Entry* entry = find(id);
        if (entry == nullptr) {
            entries_.push_back(Entry{});
            // The name stays empty until beginTiledWindow meets this id, and until then the entry
            // has no tab.
            entry = &entries_.back();
            entry->id = id;
        }
        entry->tile = static_cast<LayoutTile>(tile);
        // If several lines claim the selection of one tile, the last one wins.
        if (selected != 0) tiles_[tile].selected = id;
    }
}
