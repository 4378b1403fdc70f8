/*
 * Draws a gallery with one thumbnail per live viewport and lets a click make the structure behind
 * it current. drawGallery goes through the viewport manager's list by index, takes the manager's
 * lock for a moment per tile and draws from strong references after that. It renders no pictures
 * itself: it shows the preview texture a viewport already has and sets the deadlines of visible
 * ones to zero to ask for a new one. The size class picked in the right-click popup sets the tile
 * side and is stored at once.
 */
#include "ui/export/PreviewsWindow.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "environment/SettingsStore.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/export/ExportRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/UiContext.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"

#include <QVariant>
#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <mutex>
#include <shared_mutex>

namespace {

// Tile side before the UI scale, indexed by the size class: class 1 at a scale of 1.5 gives 192
// pixels.
constexpr float kSizeClassPixels[] = {64.0f, 128.0f, 256.0f};

// Strong references that keep binding, viewport and structure alive while the tile is drawn
// without the manager's lock.
struct Tile {
    std::shared_ptr<ViewBinding> binding;
    std::shared_ptr<Viewport> viewport;
    std::shared_ptr<Structure> structure;
};

// The title the viewport's tab shows.
std::string structureName(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->tag;
}

// The value is copied out under a shared lock, so the caller draws without holding it. In the
// gallery a zero top byte stands for no tag.
std::uint32_t structureTag(Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->color;
}

std::string fileNameOf(const std::shared_ptr<Structure>& structure) {
    AppContext* app = currentAppContext();
    const std::shared_ptr<StructureFile> file = app ? app->structures.findFile(structure).lock() : nullptr;
    return file ? file->fileName : std::string();
}

} // namespace

std::unique_ptr<ImGuiLayerPreviews> makePreviewsLayer(LayerStack& stack) {
    auto layer = std::make_unique<ImGuiLayerPreviews>(&stack);
    layer->loadSettings(SettingsStore::instance());
    return layer;
}

ImGuiLayerPreviews::ImGuiLayerPreviews(LayerStack* owner)
    : PersistentLayer(owner, LayerTypeId::Previews, 145, kWindowName) {}

void ImGuiLayerPreviews::loadSettings(SettingsStore& store) {
    previewSize = ExportRules::previewSizeClass(store.readUInt64("Previews", "Size", Medium));
}

void ImGuiLayerPreviews::saveSettings(SettingsStore& store) const {
    store.writeValue("Previews", "Size", QVariant::fromValue(static_cast<unsigned int>(previewSize)));
}

void ImGuiLayerPreviews::onImGuiRender() {
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    bool open = true;
    bool rightClicked = false;
    TiledLayout& layout = stack->tiledLayout;
    if (layout.beginTiledWindow(windowName().c_str(), &open, ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
        // The click is read before the tiles, but the popup is opened after them, outside the
        // table, at the ID level where drawSizePopup looks for it.
        rightClicked = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows) && ImGui::IsMouseClicked(ImGuiMouseButton_Right);
        drawGallery();
        if (rightClicked) ImGui::OpenPopup("##galleryPopupMenu");
        drawSizePopup();
    }
    layout.endTiledWindow();
    firstFrame = false;
    if (!open) closed = true;
}

void ImGuiLayerPreviews::drawGallery() {
    MainWindowServices* services = currentMainWindowServices();
    ViewportManager* views = services ? services->viewportManager() : nullptr;
    const float s = currentUiScale();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float t = kSizeClassPixels[std::min<std::uint32_t>(previewSize, 2)] * s;
    const float avail = ImGui::GetContentRegionAvail().x;
    const float m = std::min(t, avail);
    const float stride = m + 4.0f * style.ItemSpacing.x;
    std::size_t count = 0;
    if (views) {
        std::lock_guard lock(views->viewMutex);
        count = views->live.size();
    }
    // The column count goes to BeginTable and serves as a divisor below, so it has to be at least
    // 1.
    const std::int32_t columns = ExportRules::galleryColumns(avail, stride, count);
    lastColumns = columns;
    if (!ImGui::BeginTable("##galleryTable", columns, ImGuiTableFlags_NoSavedSettings)) return;
    constexpr ImGuiTableColumnFlags kColumn = ImGuiTableColumnFlags_WidthStretch | ImGuiTableColumnFlags_NoResize |
                                              ImGuiTableColumnFlags_NoReorder | ImGuiTableColumnFlags_NoHide |
                                              ImGuiTableColumnFlags_NoSort | ImGuiTableColumnFlags_NoHeaderLabel;
    for (std::int32_t c = 0; c < columns; ++c) ImGui::TableSetupColumn(fmt::format("##col{:d}", c).c_str(), kColumn, stride);
    ImGui::TableNextRow();
    std::shared_ptr<Structure> active;
    if (views) {
        std::lock_guard lock(views->viewMutex);
        if (const auto binding = views->activeBinding.lock()) active = binding->structure.lock();
    }
    for (std::size_t i = 0; i < count; ++i) {
        Tile tile;
        {
            std::lock_guard lock(views->viewMutex);
            // The list can shrink between the count above and this tile, so the index is checked
            // again under the lock.
            if (i >= views->live.size()) break;
            tile.binding = views->live[i];
        }
        // A skipped tile takes no cell; these checks stand before TableNextColumn and PushID so
        // that nothing has to be undone.
        if (!tile.binding) continue;
        tile.viewport = tile.binding->viewport.lock();
        tile.structure = tile.binding->structure.lock();
        if (!tile.viewport || !tile.structure) continue;
        ImGui::TableNextColumn();
        ImGui::PushID(static_cast<int>(i));
        const bool isActive = active == tile.structure;
        // At least 1, so that a preview without a size does not divide by zero below.
        const float w = std::max(tile.viewport->previewExtent[0], 1.0f);
        const float h = std::max(tile.viewport->previewExtent[1], 1.0f);
        const float r = h / w;
        // With t and m at 128, a 100 by 200 preview has r 2; 256 is above 128, so it is tall and
        // drawn 64 by 128. A 200 by 100 one has r 0.5 and is drawn 128 by 64, moved down by 32.
        const bool tall = r * m > t;
        const ImVec2 size = tall ? ImVec2(m / r, t) : ImVec2(m, r * m);
        float shiftX = (ImGui::GetContentRegionAvail().x - m) / 2.0f;
        if (tall) shiftX += (t - m / r) / 2.0f;
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(shiftX, 0.0f));
        if (!tall) ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (t - size.y) / 2.0f);
        const ImU32 border = ImGui::GetColorU32(isActive ? ImGuiCol_TabActive : ImGuiCol_FrameBg);
        const ImVec2 corner = ImGui::GetCursorScreenPos();
        ImGui::GetWindowDrawList()->AddRectFilled(corner, ImVec2(corner.x + size.x, corner.y + size.y), border);
        if (tile.viewport->previewTextureId) {
            // Only the top-left w by h part of the texture is shown. At 0.7 the fill drawn before
            // shines through an inactive picture.
            ImGui::Image(tile.viewport->previewTextureId, size, ImVec2(0, 0),
                         ImVec2(w / Viewport::kPreviewSize, h / Viewport::kPreviewSize),
                         ImVec4(1, 1, 1, isActive ? 1.0f : 0.7f));
        } else {
            ImGui::Dummy(ImVec2(t, t));
        }
        // Read while the picture or its placeholder is the last item; the border, the tag and the
        // captions are placed by this rectangle.
        const ImVec2 min = ImGui::GetItemRectMin();
        const ImVec2 max = ImGui::GetItemRectMax();
        ImGui::GetWindowDrawList()->AddRect(min, max, border, 0.0f, 0, 2.0f * s);
        // A shown preview is wanted now, not after the wait an edit's image leaves it.
        if (ImGui::IsItemVisible()) {
            tile.viewport->redrawDeadline = 0.0;
            tile.viewport->previewDueAt = 0.0;
        }
        const std::string name = structureName(*tile.structure);
        const std::string shownName = name.empty() ? "Unnamed Structure" : name;
        const bool hovered = ImGui::IsItemHovered();
        if (isItemHoveredDelayed()) {
            ImGui::BeginTooltip();
            ImGui::TextUnformatted(shownName.c_str());
            ImGui::EndTooltip();
        }
        const std::uint32_t tag = structureTag(*tile.structure);
        // A non-zero top byte shows the tag, which is then drawn opaque: 0x400000FF becomes
        // 0xFF0000FF.
        if ((tag >> 24) != 0) {
            const float width = max.x - min.x;
            ImGui::GetWindowDrawList()->AddTriangleFilled(ImVec2(max.x - 0.2f * width, min.y), ImVec2(max.x, min.y),
                                                          ImVec2(max.x, min.y + 0.2f * m), tag | 0xFF000000u);
        }
        if (hovered) {
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && services) {
                ActivateStructureEvent event;
                event.file = tile.binding->file;
                event.structure = tile.structure;
                enqueueEvent(*services, std::move(event));
            }
        }
        if (previewSize != Small) {
            const float line = ImGui::GetFontSize() + style.ItemSpacing.y;
            // A strip 2.8 lines high at about half opacity, 0x80 in the top byte, sets the two
            // captions off from the picture.
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(min.x, max.y - 2.8f * line), max,
                                                      (ImGui::GetColorU32(ImGuiCol_WindowBg) & 0x00FFFFFFu) | 0x80000000u);
            // The captions are written back over the picture; the cursor is restored afterwards so
            // that the tile's layout goes on below it.
            const ImVec2 after = ImGui::GetCursorPos();
            ImGui::SetCursorPosY(after.y - 2.5f * line);
            ImGui::BeginDisabled(!isActive);
            const float textWidth = max.x - min.x - style.ItemSpacing.x;
            // Turns the picture's screen x into a window position: a cursor at 10 locally and 110
            // on screen, a picture at 130 and a spacing of 8 give 38.
            const float left = ImGui::GetCursorPosX() + (min.x - ImGui::GetCursorScreenPos().x) + style.ItemSpacing.x;
            UIContext* ui = services ? services->uiContext() : nullptr;
            ImFont* bold = ui ? ui->fonts().font(UiFontKey::Bold) : nullptr;
            if (bold) ImGui::PushFont(bold);
            ImGui::SetCursorPosX(left);
            drawTextEllipsized(shownName, textWidth);
            if (bold) ImGui::PopFont();
            const std::string file = fileNameOf(tile.structure);
            ImGui::SetCursorPosX(left);
            drawTextEllipsized(file.empty() ? "Unnamed File" : file, textWidth);
            ImGui::EndDisabled();
            ImGui::SetCursorPos(after);
        }
        // The lower half of a wide tile's gap: 32 above, 64 of picture and 32 below make up a t of
        // 128.
        if (!tall) ImGui::Dummy(ImVec2(0.0f, (t - size.y) / 2.0f));
        ImGui::PopID();
        // A new row follows the last column unless this was the last tile: with 3 columns and 6
        // tiles after i = 2, but not after 5.
        if (i + 1 < count && static_cast<std::int32_t>(i % static_cast<std::size_t>(columns)) == columns - 1) {
            ImGui::Dummy(ImVec2(0, 0));
            ImGui::TableNextRow();
        }
    }
    ImGui::Dummy(ImVec2(0, 0));
    ImGui::EndTable();
    // A view scrolled to its end stays at the end when the content grows.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY() && ImGui::GetScrollMaxY() > 0.0f) ImGui::SetScrollHereY(1.0f);
}

void ImGuiLayerPreviews::drawSizePopup() {
    if (!ImGui::BeginPopup("##galleryPopupMenu")) return;
    separatorText("Preview Size");
    constexpr const char* kItems[] = {"Small", "Medium", "Large"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // The item index is the size class itself, so the items must keep the order of the enum.
        if (ImGui::MenuItem(kItems[i], nullptr, previewSize == i)) {
            previewSize = i;
            saveSettings(SettingsStore::instance());
        }
    }
    ImGui::EndPopup();
}
