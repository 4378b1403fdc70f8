#include "ui/shell/PersistentLayers.h"

#include "ui/analysis/AnalysisWindows.h"
#include "ui/export/PreviewsWindow.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/navigator/NavigatorWindow.h"
#include "ui/shell/DefaultLayout.h"
#include "ui/shell/FileTabs.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/ProgressPopups.h"
#include "ui/shell/PropertyRows.h"
#include "ui/shell/SideBar.h"
#include "ui/shell/UiContext.h"
#include "ui/windows/MetadataWindow.h"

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
    TiledLayout& layout = stack->tiledLayout;
    if (layout.beginTiledWindow(windowName().c_str())) drawEmptyStateMessage("Not available yet", "");
    layout.endTiledWindow();
    firstFrame = false;
}

namespace {

struct PersistentRow {
    std::int32_t typeId;
    std::uint32_t drawOrderKey;
    const char* windowName;
    bool placeholder; // a tool window of its own; the others draw nothing yet
};

const PersistentRow kWindowRows[] = {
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

} // namespace

std::unique_ptr<ImGuiLayer> makePersistentWindowLayer(LayerStack& stack, std::int32_t typeId) {
    if (typeId == LayerTypeId::Previews) return makePreviewsLayer(stack);
    if (typeId == LayerTypeId::Navigator) return makeNavigatorLayer(stack);
    if (typeId == LayerTypeId::Inspector) return makeInspectorLayer(stack);
    if (typeId == LayerTypeId::Metadata) return makeMetadataLayer(stack);
    if (auto analysis = makeAnalysisWindowLayer(stack, typeId)) return analysis;
    for (const PersistentRow& row : kWindowRows)
        if (row.typeId == typeId && row.placeholder)
            return std::make_unique<PlaceholderWindowLayer>(&stack, row.typeId, row.drawOrderKey, row.windowName);
    return nullptr;
}

void createPersistentLayers(LayerStack& stack) {
    auto pushPersistent = [&stack](const PersistentRow& row) {
        if (row.typeId == LayerTypeId::Dockspace)
            stack.push(std::make_unique<ImGuiLayerDockspace>(&stack));
        else if (row.typeId == LayerTypeId::Previews)
            stack.push(makePreviewsLayer(stack));
        else if (row.typeId == LayerTypeId::Navigator)
            stack.push(makeNavigatorLayer(stack));
        else if (row.typeId == LayerTypeId::Inspector)
            stack.push(makeInspectorLayer(stack));
        else if (row.typeId == LayerTypeId::Metadata)
            stack.push(makeMetadataLayer(stack));
        else if (row.typeId == LayerTypeId::DefaultLayout)
            stack.push(std::make_unique<ImGuiLayerDefaultLayout>(&stack));
        else if (auto analysis = makeAnalysisWindowLayer(stack, row.typeId))
            stack.push(std::move(analysis));
        else if (row.placeholder)
            stack.push(std::make_unique<PlaceholderWindowLayer>(&stack, row.typeId, row.drawOrderKey, row.windowName));
        else
            stack.push(std::make_unique<PersistentLayer>(&stack, row.typeId, row.drawOrderKey, row.windowName));
    };
    stack.push(std::make_unique<ImGuiLayerSideBar>(&stack));
    stack.push(std::make_unique<ImGuiLayerMainMenu>(&stack));
    stack.push(std::make_unique<ImGuiLayerFileTabs>(&stack));
    for (const ProgressPopupKind& kind : kProgressPopupKinds) {
        auto popup = std::make_unique<ImGuiLayerProgressPopup>(&stack, kind.title, kind.popupName, kind.typeId);
        popup->drawOrderKey = kind.drawOrderKey;
        stack.push(std::move(popup));
    }
    for (const PersistentRow& row : kWindowRows) pushPersistent(row);
}
