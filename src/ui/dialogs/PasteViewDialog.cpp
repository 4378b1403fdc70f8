/*
 * Offers six checkboxes for the parts of a view to paste and sends the choice as one event. The
 * target is looked up again in every drawn frame, so it follows the current structure until Apply,
 * and the dialog closes when there is none. accept passes on the structure found by the last draw.
 */
#include "ui/dialogs/PasteViewDialog.h"

#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"

#include <imgui.h>

ImGuiLayerPasteView::ImGuiLayerPasteView(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::PasteView), structures_(dialogStructures(structures)) {
    // The list pointer may still be null after dialogStructures, so each use is guarded. An empty
    // weak pointer counts as expired and closes the dialog at its first draw.
    structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Apply";
    setDialogSize(*this, 350.0f, 6.0f, 80.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

ImGuiLayerPasteView::~ImGuiLayerPasteView() { structure.reset(); }

void ImGuiLayerPasteView::drawContent() {
    structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
    if (structure.expired()) {
        done = true;
        return;
    }
    struct Row {
        const char* label;
        const char* id;
        bool* value;
    };
    // The rows point straight at the member flags, so a click changes the dialog's state with no
    // copying back.
    const Row rows[] = {
        {"Orientation:", "###rot", &pasteOrientation}, {"Center of Rotation:", "###cor", &pasteRotationCenter},
        {"Projection:", "###prj", &pasteProjection},   {"Zoom/FOV:", "###zom", &pasteZoom},
        {"Camera Position:", "###pos", &pastePosition}, {"Camera Target:", "###tgt", &pasteTarget},
    };
    // All checkboxes share one offset and line up at the right edge. A width of 334, a frame
    // height of 24 and a spacing of 8 give 318.
    const float x = availableSize.x - ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.x;
    for (const Row& row : rows) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(row.label);
        ImGui::SameLine(x);
        ImGui::Checkbox(row.id, row.value);
    }
}

void ImGuiLayerPasteView::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    PasteViewSpecialEvent event;
    event.structure = structure;
    event.camera = camera;
    // The field names differ in places: the target goes into pasteLookAt and the projection into
    // pastePerspective.
    event.pastePos = pastePosition ? 1 : 0;
    event.pasteLookAt = pasteTarget ? 1 : 0;
    event.pasteRotation = pasteOrientation ? 1 : 0;
    event.pasteRotationCenter = pasteRotationCenter ? 1 : 0;
    event.pastePerspective = pasteProjection ? 1 : 0;
    event.pasteZoom = pasteZoom ? 1 : 0;
    enqueueEvent(*mainWindow, std::move(event));
}
