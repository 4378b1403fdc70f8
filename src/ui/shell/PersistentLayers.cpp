/*
 * Builds the layers that exist from start-up and pushes them in a fixed order: side bar, main menu
 * and file tabs, then the progress popups, then the windows of kWindowTypes. The tool windows come
 * from makePersistentWindowLayer, which can also make a single one again later.
 */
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
#include "ui/shell/SideBar.h"
#include "ui/windows/MetadataWindow.h"

#include <memory>
#include <utility>

PersistentLayer::PersistentLayer(LayerStack* owner, std::int32_t type, std::uint32_t key, std::string windowName)
    : ImGuiLayer(owner, type), windowName_(std::move(windowName)) {
    drawOrderKey = key;
    visible = true;
}

namespace {

// The windows after the popups, in the order start-up pushes them.
constexpr std::int32_t kWindowTypes[] = {
    LayerTypeId::Dockspace, LayerTypeId::Navigator, LayerTypeId::Previews, LayerTypeId::Inspector,
    LayerTypeId::Metadata,  LayerTypeId::Atoms,     LayerTypeId::Bonds,    LayerTypeId::BondAngles,
    LayerTypeId::BVS,       LayerTypeId::CShM,      LayerTypeId::CHN,      LayerTypeId::VSA,
    LayerTypeId::DefaultLayout,
};

} // namespace

std::unique_ptr<ImGuiLayer> makePersistentWindowLayer(LayerStack& stack, std::int32_t typeId) {
    if (typeId == LayerTypeId::Previews) return makePreviewsLayer(stack);
    if (typeId == LayerTypeId::Navigator) return makeNavigatorLayer(stack);
    if (typeId == LayerTypeId::Inspector) return makeInspectorLayer(stack);
    if (typeId == LayerTypeId::Metadata) return makeMetadataLayer(stack);
    // Atoms, Bonds, BondAngles, BVS, CShM, CHN and VSA get here, and so does every type without a
    // branch above; a null for an unknown type therefore has to come from makeAnalysisWindowLayer.
    return makeAnalysisWindowLayer(stack, typeId);
}

void createPersistentLayers(LayerStack& stack) {
    stack.push(std::make_unique<ImGuiLayerSideBar>(&stack));
    stack.push(std::make_unique<ImGuiLayerMainMenu>(&stack));
    stack.push(std::make_unique<ImGuiLayerFileTabs>(&stack));
    for (const ProgressPopupKind& kind : kProgressPopupKinds) {
        auto popup = std::make_unique<ImGuiLayerProgressPopup>(&stack, kind.title, kind.popupName, kind.typeId);
        // The constructor gives each popup the key 995. The table's own key replaces it before the
        // push, so type 5 enters the stack with 997 and type 8 with 994.
        popup->drawOrderKey = kind.drawOrderKey;
        stack.push(std::move(popup));
    }
    for (const std::int32_t typeId : kWindowTypes) {
        // Dockspace and DefaultLayout are made here because makePersistentWindowLayer has no
        // branch for them and would pass them on as analysis windows.
        if (typeId == LayerTypeId::Dockspace)
            stack.push(std::make_unique<ImGuiLayerDockspace>(&stack));
        else if (typeId == LayerTypeId::DefaultLayout)
            stack.push(std::make_unique<ImGuiLayerDefaultLayout>(&stack));
        else
            stack.push(makePersistentWindowLayer(stack, typeId));
    }
}
