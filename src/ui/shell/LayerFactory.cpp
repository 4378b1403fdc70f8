#include "ui/shell/LayerFactory.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "ui/dialogs/OpenFilesWithDialog.h"
#include "ui/dialogs/SetViewDirectionDialog.h"
#include "ui/export/ImageSequenceDialog.h"
#include "ui/export/RenderImageWindow.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <memory>

namespace {

// The windows that exist so far; other type ids have no entry yet.
constexpr std::int32_t kCreatable[] = {
    LayerTypeId::Navigator, LayerTypeId::Inspector, LayerTypeId::Previews,   LayerTypeId::Metadata,
    LayerTypeId::Atoms,     LayerTypeId::Bonds,     LayerTypeId::BondAngles,
    LayerTypeId::BVS,       LayerTypeId::CShM,      LayerTypeId::CHN,        LayerTypeId::VSA,
    LayerTypeId::SetViewDirection, LayerTypeId::RenderImage, LayerTypeId::RenderImageSequence,
    LayerTypeId::OpenFilesWith,
};

std::weak_ptr<Structure> appCurrentStructure() {
    AppContext* app = currentAppContext();
    return app ? app->structures.currentStructure() : std::weak_ptr<Structure>{};
}

void focusExisting(LayerStack& stack, ImGuiLayer& layer) {
    if (const auto* dialog = dynamic_cast<const ImGuiLayerDialog*>(&layer)) {
        if (ImGuiWindow* window = ImGui::FindWindowByName(dialog->windowName().c_str())) ImGui::FocusWindow(window);
        return;
    }
    if (dynamic_cast<const ImGuiLayerRenderImage*>(&layer)) {
        if (ImGuiWindow* window = ImGui::FindWindowByName(ImGuiLayerRenderImage::kWindowName)) ImGui::FocusWindow(window);
        return;
    }
    const auto* persistent = dynamic_cast<const PersistentLayer*>(&layer);
    if (!persistent || persistent->windowName().empty()) return;
    stack.tiledLayout.selectWindow(persistent->windowName());
    if (ImGuiWindow* window = ImGui::FindWindowByName(persistent->windowName().c_str())) ImGui::FocusWindow(window);
}

} // namespace

bool canCreateLayer(std::int32_t typeId) {
    for (std::int32_t id : kCreatable)
        if (id == typeId) return true;
    return false;
}

bool showOrCreateLayer(LayerStack& stack, std::int32_t typeId) {
    if (!canCreateLayer(typeId)) return false;
    if (const std::shared_ptr<ImGuiLayer> existing = stack.findByType(typeId)) {
        focusExisting(stack, *existing);
        return true;
    }
    std::unique_ptr<ImGuiLayer> layer;
    if (typeId == LayerTypeId::SetViewDirection) layer = std::make_unique<ImGuiLayerSetViewDirection>(&stack);
    else if (typeId == LayerTypeId::OpenFilesWith)
        layer = std::make_unique<ImGuiLayerOpenFilesWith>(&stack, programOpenFilesWithServices());
    else if (typeId == LayerTypeId::RenderImage)
        layer = std::make_unique<ImGuiLayerRenderImage>(&stack, appCurrentStructure(), std::string(), false);
    else if (typeId == LayerTypeId::RenderImageSequence)
        layer = std::make_unique<ImGuiLayerRenderImageSequence>(&stack, appCurrentStructure(),
                                                                ImGuiLayerRenderImageSequence::Settings{},
                                                                ImGuiLayerRenderImageSequence::kModeNormal);
    else layer = makePersistentWindowLayer(stack, typeId);
    return layer && stack.pushDeferred(std::move(layer)) != nullptr;
}
