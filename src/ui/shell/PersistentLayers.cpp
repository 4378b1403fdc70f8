#include "ui/shell/PersistentLayers.h"

#include "ui/shell/LayerStack.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/PropertyRows.h"

#include <imgui.h>

#include <memory>
#include <utility>

PersistentLayer::PersistentLayer(LayerStack* owner, std::int32_t type, std::uint32_t key, std::string windowName)
    : ImGuiLayer(owner, type), windowName_(std::move(windowName)) {
    drawOrderKey = key;
    visible = true;
}

void PlaceholderWindowLayer::onImGuiRender() {
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    ImGui::SetNextWindowSize(ImVec2(320.0f, 240.0f), ImGuiCond_FirstUseEver);
    if (ImGui::Begin(windowName().c_str())) drawEmptyStateMessage("Not available yet", "");
    ImGui::End();
    firstFrame = false;
}

namespace {

struct PersistentRow {
    std::int32_t typeId;
    std::uint32_t drawOrderKey;
    const char* windowName;
    bool placeholder; // a tool window of its own; the others draw nothing yet
};

} // namespace

void createPersistentLayers(LayerStack& stack) {
    auto pushPersistent = [&stack](const PersistentRow& row) {
        if (row.placeholder)
            stack.push(std::make_unique<PlaceholderWindowLayer>(&stack, row.typeId, row.drawOrderKey, row.windowName));
        else
            stack.push(std::make_unique<PersistentLayer>(&stack, row.typeId, row.drawOrderKey, row.windowName));
    };
    pushPersistent({LayerTypeId::SideBar, 5, "(Sidebar)", false});
    pushPersistent({LayerTypeId::MainMenu, 10, "", false});
    pushPersistent({LayerTypeId::FileTabs, 15, "(Files)##ToolBar", false});
    for (const ProgressPopupKind& kind : kProgressPopupKinds) {
        auto popup = std::make_unique<ImGuiLayerProgressPopup>(&stack, kind.title, kind.popupName, kind.typeId);
        popup->drawOrderKey = kind.drawOrderKey;
        stack.push(std::move(popup));
    }
    const PersistentRow windows[] = {
        {LayerTypeId::Dockspace, 20, "DockspaceWindow", false},
        {LayerTypeId::Navigator, 97, "Navigator###Navigator", true},
        {LayerTypeId::Previews, 145, "Previews###Previews", true},
        {LayerTypeId::Inspector, 49, "Inspector###Inspector", true},
        {LayerTypeId::Metadata, 151, "Metadata###Metadata", true},
        {LayerTypeId::Atoms, 96, "Atoms###Atoms", true},
        {LayerTypeId::Bonds, 101, "Bonds###Bonds", true},
        {LayerTypeId::BondAngles, 104, "Bond Angles###BondAngles", true},
        {LayerTypeId::BVS, 210, "BVS###BVS", true},
        {LayerTypeId::CShM, 211, "CShM###CShM", true},
        {LayerTypeId::CHN, 212, "CHN###CHN", true},
        {LayerTypeId::VSA, 213, "VSA###VSA", true},
        {LayerTypeId::DefaultLayout, 31337, "", false},
    };
    for (const PersistentRow& row : windows) pushPersistent(row);
}
