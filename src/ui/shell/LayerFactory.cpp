/*
 * Turns a request for a window into either focus for the layer that is already there or a new
 * layer handed to the stack. Requests by type id pass a table of creatable types, then a lookup in
 * the stack, then the makers. Dialogs that need arguments have their own functions, which retarget
 * an open dialog instead. New layers go through pushDeferred, so a menu action may ask for one
 * while the stack is drawing.
 */
#include "ui/shell/LayerFactory.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "scene/Structure.h"
#include "ui/dialogs/AddVectorDialog.h"
#include "ui/dialogs/CalculateChargesDialog.h"
#include "ui/dialogs/CalculateElectronDensityDialog.h"
#include "ui/dialogs/CalculateSurfaceDialog.h"
#include "ui/dialogs/CenterOfRotationDialog.h"
#include "ui/dialogs/CreateBoxDialog.h"
#include "ui/dialogs/DetermineBondsDialog.h"
#include "ui/dialogs/FillCellRangeDialog.h"
#include "ui/dialogs/ImportFromCodDialog.h"
#include "ui/dialogs/PasteObjectsDialog.h"
#include "ui/dialogs/PasteViewDialog.h"
#include "ui/dialogs/OpenFilesWithDialog.h"
#include "ui/dialogs/SelectBySofDialog.h"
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
    LayerTypeId::SetViewDirection, LayerTypeId::RenderImageSequence,
    LayerTypeId::OpenFilesWith,
    LayerTypeId::CalculateCharges, LayerTypeId::CalculateElectronDensity, LayerTypeId::CalculateSurface,
    LayerTypeId::CenterOfRotation, LayerTypeId::PasteView, LayerTypeId::CreateBox, LayerTypeId::DetermineBonds,
    LayerTypeId::FillCellRange, LayerTypeId::SelectBySOF, LayerTypeId::PXRD, LayerTypeId::Distances,
    LayerTypeId::ImportFromCod,
};

// Without an application context this is an empty weak_ptr, so callers handle "no program" and "no
// current structure" alike, by a lock() that yields null.
std::weak_ptr<Structure> appCurrentStructure() {
    AppContext* app = currentAppContext();
    return app ? app->structures.currentStructure() : std::weak_ptr<Structure>{};
}

void focusExisting(LayerStack& stack, ImGuiLayer& layer) {
    // Looking up a window by name needs an ImGui context. Without one there is nothing to focus,
    // and the caller still counts the request as served.
    if (ImGui::GetCurrentContext() == nullptr) return;
    if (const auto* dialog = dynamic_cast<const ImGuiLayerDialog*>(&layer)) {
        // A dialog still waiting for its first frame has no ImGui window yet, so the lookup yields
        // null and nothing is focused.
        if (ImGuiWindow* window = ImGui::FindWindowByName(dialog->windowName().c_str())) ImGui::FocusWindow(window);
        return;
    }
    const auto* persistent = dynamic_cast<const PersistentLayer*>(&layer);
    if (!persistent || persistent->windowName().empty()) return;
    // A persistent window can be a tab behind others in its tile, so its tab is selected as well
    // as its window focused. Dialogs have returned above and do not touch the tiled layout.
    stack.tiledLayout.selectWindow(persistent->windowName());
    if (ImGuiWindow* window = ImGui::FindWindowByName(persistent->windowName().c_str())) ImGui::FocusWindow(window);
}

// The tool dialogs that need nothing but the stack (and the current structure they find).
std::unique_ptr<ImGuiLayer> makeToolDialog(LayerStack& stack, std::int32_t typeId) {
    // Null from here does not mean failure: showOrCreateLayer takes it as the sign to try the
    // types that need more than the stack.
    switch (typeId) {
    case LayerTypeId::SetViewDirection: return std::make_unique<ImGuiLayerSetViewDirection>(&stack);
    case LayerTypeId::CalculateCharges: return std::make_unique<ImGuiLayerCalculateCharges>(&stack);
    case LayerTypeId::CalculateElectronDensity: return std::make_unique<ImGuiLayerCalculateElectronDensity>(&stack);
    case LayerTypeId::CalculateSurface: return std::make_unique<ImGuiLayerCalculateSurface>(&stack);
    case LayerTypeId::CenterOfRotation: return std::make_unique<ImGuiLayerCenterOfRotation>(&stack);
    case LayerTypeId::PasteView: return std::make_unique<ImGuiLayerPasteView>(&stack);
    case LayerTypeId::CreateBox: {
        // The shared_ptr keeps the structure alive while its cell is checked. With no current
        // structure the dialog is told there is no valid cell.
        const std::shared_ptr<Structure> current = appCurrentStructure().lock();
        return std::make_unique<ImGuiLayerCreateBox>(&stack, current && hasValidUnitCell(*current));
    }
    case LayerTypeId::DetermineBonds: return std::make_unique<ImGuiLayerDetermineBonds>(&stack);
    case LayerTypeId::FillCellRange: return std::make_unique<ImGuiLayerFillCellRange>(&stack);
    case LayerTypeId::SelectBySOF: return std::make_unique<ImGuiLayerSelectBySOF>(&stack);
    case LayerTypeId::ImportFromCod: return std::make_unique<ImGuiLayerImportFromCod>(&stack);
    default: return nullptr;
    }
}

} // namespace

namespace {

// The open dialog of the type, drawn already or waiting for its first frame.
template <class T> T* openDialog(LayerStack& stack, std::int32_t typeId) {
    // A closed layer stays in the stack until the next frame starts, so it must not count as open.
    // The pending list is searched then too, because a replacement may already be waiting there.
    std::shared_ptr<ImGuiLayer> layer = stack.findByType(typeId);
    if (!layer || layer->closed) layer = stack.findPendingByType(typeId);
    return layer && !layer->closed ? dynamic_cast<T*>(layer.get()) : nullptr;
}

} // namespace

// One window per dialog id: a second request goes to the open dialog, which is brought to
// the front, rather than drawing a second form into the same ImGui window.
void openAddVectorDialog(LayerStack& stack, std::weak_ptr<Structure> structure, std::uint32_t anchorEntity) {
    if (auto* open = openDialog<ImGuiLayerAddVector>(stack, LayerTypeId::AddVector)) {
        // The open form is pointed at the new structure and anchor before it gets focus, so it
        // does not go on working for the earlier request.
        open->structure = std::move(structure);
        open->anchorEntity = anchorEntity;
        focusExisting(stack, *open);
        return;
    }
    stack.pushDeferred(std::make_unique<ImGuiLayerAddVector>(&stack, std::move(structure), anchorEntity));
}

void openRenderImageWindow(LayerStack& stack) {
    // The current structure is looked up when the request comes, not when the window is first
    // drawn.
    stack.pushDeferred(std::make_unique<ImGuiLayerRenderImage>(&stack, appCurrentStructure(), std::string(), false));
}

void openPasteObjectsDialog(LayerStack& stack, std::weak_ptr<Structure> structure) {
    if (auto* open = openDialog<ImGuiLayerPaste>(stack, LayerTypeId::Paste)) {
        open->structure = std::move(structure);
        focusExisting(stack, *open);
        return;
    }
    stack.pushDeferred(std::make_unique<ImGuiLayerPaste>(&stack, std::move(structure)));
}

// A type needs an entry in the table as well as a maker, since showOrCreateLayer refuses it here
// before any maker is tried. AddVector and Paste have no entry because a type id alone cannot
// supply their structure.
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
    std::unique_ptr<ImGuiLayer> layer = makeToolDialog(stack, typeId);
    if (!layer && typeId == LayerTypeId::OpenFilesWith)
        layer = std::make_unique<ImGuiLayerOpenFilesWith>(&stack, programOpenFilesWithServices());
    else if (!layer && typeId == LayerTypeId::RenderImageSequence)
        layer = std::make_unique<ImGuiLayerRenderImageSequence>(&stack, appCurrentStructure(),
                                                                ImGuiLayerRenderImageSequence::Settings{},
                                                                ImGuiLayerRenderImageSequence::kModeNormal);
    else if (!layer) {
        // A reopened tool window comes up as the selected tab of its tile, not behind a neighbour.
        layer = makePersistentWindowLayer(stack, typeId);
        if (layer) layer->focus();
    }
    // A null layer ends as false, as does a push the stack refuses.
    return layer && stack.pushDeferred(std::move(layer)) != nullptr;
}
