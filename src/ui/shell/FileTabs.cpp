/*
 * Draws the file tabs as a view of the structure list, which it reads afresh every frame and does
 * not change. onImGuiRender derives the bar's place from the stack's sideBarWidth, stores the
 * bar's size back in the stack, and lets drawTabs fill the window. drawTabs makes the selected tab
 * follow the list's current file, while clicks and closing only queue events for the stack's
 * owner, so their effect shows once those have been handled.
 */
#include "ui/shell/FileTabs.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>

namespace {

constexpr float kBarSpacingY = 4.0f;

// Until the menu bar's window exists the height is 0, and the tab bar sits at the top of the
// viewport.
float mainMenuBarHeight() {
    const ImGuiWindow* bar = ImGui::FindWindowByName("##MainMenuBar");
    return bar ? bar->Size.y : 0.0f;
}

} // namespace

ImGuiLayerFileTabs::ImGuiLayerFileTabs(LayerStack* owner, StructureList* structures)
    : PersistentLayer(owner, LayerTypeId::FileTabs, 15, kWindowName), structures_(structures) {
    if (!structures_)
        if (AppContext* app = currentAppContext()) structures_ = &app->structures;
}

void ImGuiLayerFileTabs::onImGuiRender() {
    firstFrame = false;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, kBarSpacingY));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(6.0f, 4.0f));
    // The base style's minimum window size is taller than the bar.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // With a viewport 1280 wide and a side bar of 300, the bar starts at 300 and is 980 wide.
    stack->fileBarWidth = viewport->Size.x - stack->sideBarWidth;
    // One framed line plus the window padding of 4 above and below, which the last term equals:
    // font size 16 and frame padding 3 give 16 + 6 + 8 = 30.
    stack->fileBarHeight = ImGui::GetFontSize() + 2.0f * style.FramePadding.y + 2.0f * kBarSpacingY;
    ImGui::SetNextWindowPos(ImVec2(viewport->Pos.x + stack->sideBarWidth, viewport->Pos.y + mainMenuBarHeight()));
    ImGui::SetNextWindowSize(ImVec2(stack->fileBarWidth, stack->fileBarHeight));
    // Sized by the stack's values, not by its content: the layout below relies on them.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin(kWindowName, nullptr, flags)) drawTabs();
    // ImGui requires End even when Begin returned false; the pop count matches the three pushes
    // above.
    ImGui::End();
    ImGui::PopStyleVar(3);
}

void ImGuiLayerFileTabs::drawTabs() {
    // Our ImGui cannot keep a minimum width for shrunk tabs, so the tabs scroll instead.
    if (!ImGui::BeginTabBar(kTabBarName, ImGuiTabBarFlags_FittingPolicyScroll)) return;
    // A copy of the list, so both loops below see the same files at the same indices.
    const std::vector<StructureList::FileInfo> files =
        structures_ ? structures_->fileInfos() : std::vector<StructureList::FileInfo>{};
    const std::shared_ptr<StructureFile> current = structures_ ? structures_->currentFile().lock() : nullptr;

    // The flag alone selects one frame late in our ImGui; the tab bar lays out at its
    // first tab, so naming the tab now selects it in this frame.
    ImGuiID selectedId = ImGui::GetID(kHomeLabel);
    for (std::size_t i = 0; current && i < files.size(); ++i) {
        if (files[i].file.lock() != current) continue;
        // The pushed string and the label must be the same as in the drawing loop below. The tab's
        // id is hashed from both, and a mismatch would request a tab that does not exist.
        ImGui::PushID(fmt::format("##fileListEntry{:d}", i).c_str());
        selectedId = ImGui::GetID(files[i].fileName.empty() ? kUnnamedLabel : files[i].fileName.c_str());
        ImGui::PopID();
    }
    if (ImGuiTabBar* bar = GImGui->CurrentTabBar; bar && bar->SelectedTabId != selectedId)
        bar->NextSelectedTabId = selectedId;

    ImGuiTabItemFlags homeFlags = ImGuiTabItemFlags_Leading | ImGuiTabItemFlags_NoReorder |
                                  ImGuiTabItemFlags_NoCloseWithMiddleMouseButton;
    if (!current) homeFlags |= ImGuiTabItemFlags_SetSelected;
    // The tabs carry no content of their own, so each is ended as soon as it begins.
    if (ImGui::BeginTabItem(kHomeLabel, nullptr, homeFlags)) ImGui::EndTabItem();
    showDelayedItemTooltip("Home");

    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const StructureList::FileInfo& info = files[i];
        // The index keeps two files of the same name apart.
        ImGui::PushID(fmt::format("##fileListEntry{:d}", i).c_str());
        const std::shared_ptr<StructureFile> file = info.file.lock();
        ImGuiTabItemFlags flags = ImGuiTabItemFlags_NoReorder | ImGuiTabItemFlags_NoPushId;
        if (info.modified) flags |= ImGuiTabItemFlags_UnsavedDocument;
        if (file && file == current) flags |= ImGuiTabItemFlags_SetSelected;
        bool open = true;
        const char* label = info.fileName.empty() ? kUnnamedLabel : info.fileName.c_str();
        if (ImGui::BeginTabItem(label, &open, flags)) ImGui::EndTabItem();
        // BeginTabItem's result cannot serve here: it is true on every frame for the selected tab
        // and would queue an activation each time. The click test fires once, also on the tab that
        // is already selected.
        if (mainWindow && file && ImGui::IsItemHovered() && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
            // Without open structures the event carries an empty structure pointer.
            const std::weak_ptr<Structure> structure =
                file->openStructures ? file->openStructures->active() : std::weak_ptr<Structure>{};
            enqueueEvent(*mainWindow, ActivateStructureEvent{file, structure, 0, 1});
        }
        if (!info.pathText.empty()) showDelayedItemTooltip(info.pathText);
        // The tab stays until its file has left the list, whatever the close does.
        if (!open && mainWindow) enqueueEvent(*mainWindow, CloseFileEvent{info.file, 0});
        ImGui::PopID();
    }
    ImGui::EndTabBar();
}
