/*
 * Collects the options for pasting objects and sends them as one event for the structure the
 * dialog was opened on. drawContent runs in each drawn frame and keeps the dependent options
 * consistent: lattice coordinates need a unit cell, and bonds need atoms. accept then settles the
 * final shift, converting lattice coordinates to Cartesian ones, and queues the event. The
 * structure is held weakly, so the dialog does not keep it alive.
 */
#include "ui/dialogs/PasteObjectsDialog.h"

#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/VectorInputs.h"
#include "ui/dialogs/DialogForm.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <shared_mutex>

namespace {

struct ShiftModeEntry {
    const char* name;
    const char* tooltip;
};
// The order follows PasteShiftMode, since the mode's value is used as the index here.
constexpr ShiftModeEntry kShiftModes[] = {
    {"Automatic", "Shifts coordinates of the pasted objects automatically in the camera plane.\nThis option might be "
                  "the best for manually moving objects on the screen."},
    {"Custom Shift", "Applies a user-defined spatial shift for the pasted objects.\nThe type of coordinates and "
                     "coordinates itself can be changed below."},
    {"No Shift", "Pastes the objects at exactly the objects original position.\nPlease note that this could cause "
                 "flickering when objects exactly overlap."},
};
// Indexed by coordinateType: 0 is Cartesian, 1 is lattice.
constexpr const char* kCoordinateTypes[] = {"Cartesian (X, Y, Z)", "Crystal Lattice (a, b, c)"};

} // namespace

ImGuiLayerPaste::ImGuiLayerPaste(LayerStack* owner, std::weak_ptr<Structure> target)
    : ImGuiLayerDialog(owner, LayerTypeId::Paste), structure(std::move(target)) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Apply";
    cancelLabel = "\uf057 Cancel";
    setDialogSize(*this, 450.0f, 15.0f, 224.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

ImGuiLayerPaste::~ImGuiLayerPaste() { structure.reset(); }

void ImGuiLayerPaste::drawContent() {
    // The shared pointer keeps the structure alive while this frame's content is drawn, and no
    // longer.
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) {
        done = true;
        return;
    }
    hasUnitCell = hasValidUnitCell(*alive) ? 1 : 0;
    // Falls back to Cartesian when the structure has no valid cell: min(1, 0) is 0. With a cell,
    // min(1, 1) leaves the lattice choice alone.
    coordinateType = std::min(coordinateType, hasUnitCell);
    // Labels take the first third and the controls the rest. At a width of 450, c is 150 and the
    // controls are 300 plus one item spacing wide.
    const float c = availableSize.x / 3.0f;
    const float comboWidth = 2.0f * c + ImGui::GetStyle().ItemSpacing.x;
    auto label = [c](const char* text) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(text);
        ImGui::SameLine(c);
    };
    // shiftMode is a public field, so the index is limited to the table's three entries before it
    // is used.
    const std::int32_t mode = std::clamp(shiftMode, 0, 2);
    label("Shift Objects:");
    ImGui::SetNextItemWidth(comboWidth);
    if (ImGui::BeginCombo("##shiftType", kShiftModes[mode].name)) {
        for (std::int32_t i = 0; i < 3; ++i) {
            if (ImGui::Selectable(kShiftModes[i].name, shiftMode == i)) shiftMode = i;
            showDelayedItemTooltip(kShiftModes[i].tooltip);
            if (shiftMode == i) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    } else {
        showDelayedItemTooltip(kShiftModes[mode].tooltip);
    }
    useGivenShift = shiftMode == CustomShift ? 1 : 0;
    // The typed values are wiped as well, so going back to Custom Shift starts from zero.
    if (shiftMode == NoShift) shift = {0.0, 0.0, 0.0};

    label("Coordinate Type:");
    // Kept in a constant so that BeginDisabled and EndDisabled stay paired whatever the combo
    // changes in between.
    const bool typeEnabled = shiftMode == CustomShift && hasUnitCell != 0;
    if (!typeEnabled) ImGui::BeginDisabled();
    ImGui::SetNextItemWidth(comboWidth);
    if (ImGui::BeginCombo("##coordType", kCoordinateTypes[coordinateType == 1 ? 1 : 0])) {
        for (std::int32_t i = 0; i < 2; ++i) {
            if (ImGui::Selectable(kCoordinateTypes[i], coordinateType == i)) coordinateType = i;
            if (coordinateType == i) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (!typeEnabled) ImGui::EndDisabled();
    coordinateType = std::min(coordinateType, hasUnitCell);

    label("Coordinates:");
    if (shiftMode != CustomShift) ImGui::BeginDisabled();
    ImGui::PushItemWidth(comboWidth);
    inputVector3dPlain("shift", shift.data(), "%.3f", 0);
    ImGui::PopItemWidth();
    if (shiftMode != CustomShift) ImGui::EndDisabled();

    if (paste[0] == 0) paste[1] = 0;
    for (std::size_t i = 0; i < kKinds; ++i) {
        label(kKindLabels[i]);
        const bool locked = i == 1 && paste[0] == 0; // no bonds without their atoms
        if (locked) ImGui::BeginDisabled();
        bool on = paste[i] != 0;
        // The text after ### serves only as the ID, "###item1" to "###item9", so no second label
        // appears beside the checkbox.
        if (ImGui::Checkbox(fmt::format("###item{}", i + 1).c_str(), &on)) paste[i] = on ? 1 : 0;
        if (locked) ImGui::EndDisabled();
        // Applied again right after the atoms checkbox, so that the bonds row, drawn next, is
        // already cleared and locked in the same frame.
        if (i == 0 && paste[0] == 0) paste[1] = 0;
    }
    // With no kind checked there is nothing to paste, so Apply is disabled.
    acceptEnabled = std::any_of(paste.begin(), paste.end(), [](std::uint8_t kind) { return kind != 0; });
}

// Sets useGivenShift anew instead of taking the value from drawing. No Shift is sent as a given
// shift of zero, with the flag at 1, while Automatic sends 0. drawContent leaves the flag at 0 for
// both.
void ImGuiLayerPaste::accept() {
    if (shiftMode == CustomShift) {
        // The cell is checked again because the structure may have changed since the last frame.
        // The result overwrites shift, so a second call with coordinateType still 1 would convert
        // it twice.
        if (const std::shared_ptr<Structure> alive = structure.lock(); alive && coordinateType == 1 && hasValidUnitCell(*alive)) {
            // The registry lock covers the reading of the cell and is released before the event is
            // queued.
            std::shared_lock lock(alive->registryMutex);
            shift = ToolDialogRules::latticeShiftToCartesian(alive->unitCellContext()->orthogonalisation, shift);
        }
        useGivenShift = 1;
    } else if (shiftMode == NoShift) {
        shift = {0.0, 0.0, 0.0};
        useGivenShift = 1;
    } else {
        useGivenShift = 0;
    }
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    PasteSelectionSpecialEvent event;
    event.structure = structure;
    event.shift = shift;
    event.fixedShift = useGivenShift;
    // The indices follow kKindLabels, so a new or moved kind has to be changed in both places.
    event.includeAtoms = paste[0];
    event.includeBonds = paste[1];
    event.includeBoxes = paste[2];
    event.includeLabels = paste[3];
    event.includeLines = paste[4];
    event.includePolyhedra = paste[5];
    event.includeReferenceAxes = paste[6];
    event.includeSurfaces = paste[7];
    event.includeVectors = paste[8];
    event.special = 1;
    enqueueEvent(*mainWindow, std::move(event));
}
