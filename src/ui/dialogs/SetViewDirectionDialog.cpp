/*
 * Lets the user enter three components, reads them as a Cartesian vector, a crystal direction or
 * plane indices, and turns them into a view rotation. The first frame picks the structure and the
 * starting method; each later frame edits the same direction array, whatever the method. Nothing
 * reaches the view until apply runs, which both OK and Apply call. It cleans the direction,
 * computes the matrix, queues it as an event and then triggers the undo snapshot.
 */
#include "ui/dialogs/SetViewDirectionDialog.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/Events.h"
#include "scene/Structure.h"
#include "scene/camera/ViewAlignment.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/NumberInputs.h"

#include <imgui.h>

#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>

// Picking a preset copies its three numbers as they are, so their meaning follows the chosen
// method: 1 1 0 is a vector, a crystal direction or a plane. The two separators split the list
// into the six axis directions, three with a single zero and four with none.
const std::array<ViewDirectionPreset, 13> kViewDirectionPresets{{
    {"  1  0  0", {1, 0, 0}, false},
    {" -1  0  0", {-1, 0, 0}, false},
    {"  0  1  0", {0, 1, 0}, false},
    {"  0 -1  0", {0, -1, 0}, false},
    {"  0  0  1", {0, 0, 1}, false},
    {"  0  0 -1", {0, 0, -1}, false},
    {"  1  1  0", {1, 1, 0}, true},
    {"  1  0  1", {1, 0, 1}, false},
    {"  0  1  1", {0, 1, 1}, false},
    {"  1  1  1", {1, 1, 1}, true},
    {" -1  1  1", {-1, 1, 1}, false},
    {"  1 -1  1", {1, -1, 1}, false},
    {"  1  1 -1", {1, 1, -1}, false},
}};

namespace {

struct MethodRow {
    const char* radioLabel;
    std::array<const char*, 3> rowLabels;
    const char* format;
};
// Indexed by Method, so the order has to match the enum. Plane indices show no decimals because
// apply rounds them to whole numbers.
constexpr MethodRow kMethods[] = {
    {"Cartesian Coordinates (x, y, z)", {"x:", "y:", "z:"}, "%.3f"},
    {"Crystal Directions [u, v, w]", {"u:", "v:", "w:"}, "%.3f"},
    {"Plane Normals (h, k, l)", {"h:", "k:", "l:"}, "%.0f"},
};

// The rows of the column-major matrix, as the event carries them.
std::array<float, 9> rowsOf(const Scene::Mat3f& m) {
    // A transpose of the storage order: rows[1], row 0 and column 1, comes from m[3].
    std::array<float, 9> rows{};
    for (std::size_t r = 0; r < 3; ++r)
        for (std::size_t c = 0; c < 3; ++c) rows[r * 3 + c] = m[c * 3 + r];
    return rows;
}

// Halves go away from zero: 1.6 gives 2 and -0.5 gives -1.
std::int32_t roundedIndex(float value) { return static_cast<std::int32_t>(std::lround(value)); }

} // namespace

ImGuiLayerSetViewDirection::ImGuiLayerSetViewDirection(LayerStack* owner, StructureList* structures)
    : ImGuiLayerDialog(owner, LayerTypeId::SetViewDirection), structures_(structures) {
    // Without an application context the list stays null; later uses test for that.
    if (!structures_)
        if (AppContext* app = currentAppContext()) structures_ = &app->structures;
    setTitle(kTitle, kIdSuffix);
    // Sized from the current font, so an ImGui context has to exist by now. A font size of 16
    // gives rows of 24 and a height of 8.25 * 24 + 113 = 311.
    const float rowHeight = ImGui::GetFontSize() + 8.0f;
    setFixedSize(ImVec2(550.0f * dialogUiScale(), 8.25f * rowHeight + 113.0f));
    windowFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    acceptLabel = "\uf058 OK";
    cancelLabel = "\uf057 Cancel";
    // The base dialog's reset button serves as Apply: its callback below is the same apply() that
    // OK uses.
    resetLabel = "\uf058 Apply";
    showReset = true;
    // Runs when the dialog is first drawn, not when it is constructed, and replaces a method set
    // before then if there is a structure: crystal direction with a valid cell, Cartesian without
    // one.
    firstFrameCallback = [this] {
        structure = structures_ ? structures_->currentStructure() : std::weak_ptr<Structure>{};
        if (const std::shared_ptr<Structure> alive = structure.lock())
            method = hasValidUnitCell(*alive) ? CrystalDirection : Cartesian;
    };
    contentCallback = [this] { drawContent(); };
    resetCallback = [this] { apply(); };
    acceptCallback = [this] { apply(); };
}

ImGuiLayerSetViewDirection::~ImGuiLayerSetViewDirection() { structure.reset(); }

void ImGuiLayerSetViewDirection::drawContent() {
    // The shared pointer keeps the structure alive for the whole frame. Once it has expired there
    // is nothing to align, so the dialog marks itself done and draws nothing.
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) {
        done = true;
        return;
    }
    // Tested anew every frame, so the cell methods follow a cell that appears or goes away while
    // the dialog is open.
    const bool periodic = hasValidUnitCell(*alive);
    if (!ImGui::BeginTable("MainTable", 2, ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("Method", ImGuiTableColumnFlags_WidthStretch, 0.6f);
    ImGui::TableSetupColumn("Direction", ImGuiTableColumnFlags_WidthStretch, 0.4f);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    drawMethodColumn(periodic);
    ImGui::TableSetColumnIndex(1);
    drawDirectionColumn();
    ImGui::EndTable();
}

void ImGuiLayerSetViewDirection::drawMethodColumn(bool periodic) {
    separatorText("Method");
    ImGui::Indent(ImGui::GetStyle().IndentSpacing * 0.5f);
    // Counts through the enum values, which therefore have to stay consecutive.
    for (std::int32_t m = Cartesian; m <= PlaneNormal; ++m) {
        const bool needsCell = m != Cartesian;
        // Disabling blocks clicks but does not change a method already chosen. If the cell goes
        // away, a cell method stays selected and apply then makes no rotation.
        if (needsCell && !periodic) ImGui::BeginDisabled();
        if (ImGui::RadioButton(kMethods[m].radioLabel, method == m)) method = m;
        if (needsCell && !periodic) ImGui::EndDisabled();
        if (needsCell) showDelayedItemTooltip(kNeedsCellTooltip);
    }
    ImGui::Unindent(ImGui::GetStyle().IndentSpacing * 0.5f);
}

void ImGuiLayerSetViewDirection::drawDirectionColumn() {
    separatorText("Direction");
    // A method outside the enum falls back to the Cartesian labels instead of reading past the
    // table.
    const MethodRow& row = kMethods[method >= Cartesian && method <= PlaneNormal ? method : Cartesian];
    if (ImGui::BeginTable("CoordsTable", 2)) {
        ImGui::TableSetupColumn("Label", ImGuiTableColumnFlags_WidthFixed, 3.0f * ImGui::CalcTextSize("m").x);
        ImGui::TableSetupColumn("Input", ImGuiTableColumnFlags_WidthStretch);
        for (std::size_t i = 0; i < 3; ++i) {
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::AlignTextToFramePadding();
            ImGui::TextUnformatted(row.rowLabels[i]);
            ImGui::TableSetColumnIndex(1);
            ImGui::SetNextItemWidth(-FLT_MIN);
            // The three inputs share one label; the pushed index gives each its own ImGui ID,
            // without which they would clash.
            ImGui::PushID(static_cast<int>(i));
            inputFloat("##component", &direction[i], 0.0f, 0.0f, row.format);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (ImGui::Button("Presets...", ImVec2(-FLT_MIN, 0.0f))) {
        // Applies to the next window begun, which is the popup: it opens at the button's lower
        // left corner.
        ImGui::SetNextWindowPos(ImVec2(ImGui::GetItemRectMin().x, ImGui::GetItemRectMax().y));
        ImGui::OpenPopup(kPresetsPopup);
    }
    // The dialog's wide row spacing would push the list off the bottom of the window.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    if (ImGui::BeginPopup(kPresetsPopup, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_AlwaysAutoResize |
                                             ImGuiWindowFlags_NoSavedSettings)) {
        for (const ViewDirectionPreset& preset : kViewDirectionPresets) {
            // Only the dialog's numbers change here; the view waits for Apply or OK.
            if (preset.separatorBefore) ImGui::Separator();
            if (ImGui::Selectable(preset.label)) direction = preset.direction;
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
}

void ImGuiLayerSetViewDirection::apply() {
    const std::shared_ptr<Structure> alive = structure.lock();
    if (!alive) return;
    // Works on the field itself, so the inputs show the cleaned numbers afterwards. NaN and
    // infinity become 0 before the length is taken, since they would spoil the test below.
    for (float& component : direction)
        if (!std::isfinite(component)) component = 0.0f;
    const float lengthSquared = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2];
    // The bound is on the square, so a vector shorter than 0.001 counts as zero: (0.0005, 0, 0)
    // gives 2.5e-7 and is replaced by 0 0 1.
    if (std::fabs(lengthSquared) < 1e-6f) direction = {0.0f, 0.0f, 1.0f};

    // Stays empty for a cell method on a structure without a valid cell; then no rotation is sent.
    std::optional<Scene::Mat3f> rotation;
    if (method == Cartesian) {
        rotation = Scene::viewRotationFromDirection(direction);
    } else if (hasValidUnitCell(*alive)) {
        // The cell is a reference into the structure, so the shared lock is held until the matrix
        // has been computed. The dereference relies on the cell test just made.
        std::shared_lock lock(alive->registryMutex);
        const Scene::UnitCellContext& cell = *alive->unitCellContext();
        if (method == CrystalDirection)
            rotation = Scene::alignmentRotation(cell, direction);
        else if (method == PlaneNormal) {
            // The length test above does not cover this case: (0.4, 0.3, 0.2) has a squared length
            // of 0.29 and passes, yet rounds to 0 0 0.
            std::array<std::int32_t, 3> hkl{roundedIndex(direction[0]), roundedIndex(direction[1]),
                                            roundedIndex(direction[2])};
            // Indices that all round to 0 name no plane: they count as a zero direction.
            if (hkl == std::array<std::int32_t, 3>{0, 0, 0}) {
                direction = {0.0f, 0.0f, 1.0f};
                hkl = {0, 0, 1};
            }
            rotation = Scene::alignmentRotationForPlane(cell, hkl[0], hkl[1], hkl[2]);
        }
    }
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    if (!mainWindow) return;
    if (rotation) {
        SetViewDirectionEvent event;
        event.structure = structures_ ? structures_->currentStructure() : structure;
        event.camera = kActiveCamera;
        event.rotation = rowsOf(*rotation);
        enqueueEvent(*mainWindow, std::move(event));
    }
    // Taken before the queued rotation is applied: the view as it was, for undo.
    triggerEvent(*mainWindow, PushUndoSnapshotEvent{{structure}, 1, static_cast<std::uint16_t>(SnapshotKind::Cameras), 0});
}
