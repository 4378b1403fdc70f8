/*
 * Collects the direction, length and appearance of a new vector for an anchor entity and sends
 * them off as an event. drawContent runs as the content callback and edits the member fields
 * directly, taking defaults from the scene; accept later copies those fields into an
 * AddVectorEvent. The dialog does not create the vector itself, and it holds the structure weakly,
 * so each frame locks it anew and copes with its absence.
 */
#include "ui/dialogs/AddVectorDialog.h"

#include "commands/Events.h"
#include "scene/Structure.h"
#include "ui/dialogs/DialogForm.h"
#include "ui/dialogs/ToolDialogRules.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/VectorInputs.h"
#include "ui/shell/NumberInputs.h"

#include <imgui.h>

#include <algorithm>
#include <shared_mutex>

namespace {

// Both arrays are indexed by coordinateSystem, and the same index is sent as the event's
// coordinateType, so their order and length must stay in step.
constexpr const char* kCoordinateSystems[] = {"Cartesian", "Crystallographic", "Reciprocal Lattice"};
constexpr const char* kDirectionLabels[] = {"Direction (xyz):", "Direction (uvw):", "Direction (hkl):"};

struct VectorDefaults {
    std::int32_t type = 1;
    std::array<float, 4> color{0.0f, 0.0f, 1.0f, 1.0f};
    float radius = 0.07f;
};

VectorDefaults defaultsOf(Structure& structure) {
    // The values are copied out under the shared lock, so callers can use them after it is
    // released.
    std::shared_lock lock(structure.registryMutex);
    const Scene::SceneContext& scene = *structure.sceneContext();
    // Filled by position, so the order here must follow the member order of VectorDefaults.
    return {scene.vectorStyle, scene.vectorColor, scene.vectorRadius};
}

const char* typeName(std::int32_t value) {
    for (const ImGuiLayerAddVector::TypeEntry& entry : ImGuiLayerAddVector::kTypes)
        if (entry.value == value) return entry.name;
    // An unknown value is shown under the first entry's name; the value itself is left as it is.
    return ImGuiLayerAddVector::kTypes[0].name;
}

// The rest of the field after a checkbox on the same line.
float restOfField(const DialogForm& form) { return form.fieldX + form.fieldWidth - ImGui::GetCursorPosX(); }

} // namespace

ImGuiLayerAddVector::ImGuiLayerAddVector(LayerStack* owner, std::weak_ptr<Structure> target, std::uint32_t anchor)
    : ImGuiLayerDialog(owner, LayerTypeId::AddVector), structure(std::move(target)), anchorEntity(anchor) {
    setTitle(kTitle, kIdSuffix);
    acceptLabel = "\uf058 Create";
    setDialogSize(*this, 430.0f, 6.5f, 88.0f);
    contentCallback = [this] { drawContent(); };
    acceptCallback = [this] { accept(); };
}

ImGuiLayerAddVector::~ImGuiLayerAddVector() { structure.reset(); }

void ImGuiLayerAddVector::drawContent() {
    const DialogForm form = DialogForm::of(availableSize);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    const std::shared_ptr<Structure> alive = structure.lock();
    // Scene defaults are read in the first frame only, so later frames do not overwrite what the
    // user has chosen.
    if (firstFrame) {
        if (alive) {
            const VectorDefaults defaults = defaultsOf(*alive);
            vectorType = defaults.type;
            color = defaults.color;
        }
        firstFrame = false;
    }

    const bool periodic = alive && hasValidUnitCell(*alive);
    // Keeps the index within the three entries of the label arrays. Without a valid unit cell the
    // choice falls back to 0, Cartesian, and the combo box is disabled, since the other two
    // systems need a cell.
    if (periodic) coordinateSystem = std::clamp(coordinateSystem, 0, 2);
    else coordinateSystem = 0;
    form.label("Coordinates:");
    if (!periodic) ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##coordType", kCoordinateSystems[coordinateSystem])) {
        for (std::int32_t i = 0; i < 3; ++i) {
            if (ImGui::Selectable(kCoordinateSystems[i], coordinateSystem == i)) coordinateSystem = i;
            if (coordinateSystem == i) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (!periodic) ImGui::EndDisabled();

    form.label(kDirectionLabels[coordinateSystem]);
    inputVector3d("vecDirection", direction.data(), form.fieldWidth, "%.3f", 0,
                  "The 1st component of the direction vector.", "The 2nd component of the direction vector.",
                  "The 3rd component of the direction vector.");
    showDelayedItemTooltip("Defines the direction vector relative to the object's position.");
    // The squared length is enough to rule out a null vector: (0, 0, 0) disables the accept
    // button, while (0, 0, -1) gives 1 and enables it. The direction need not be normalised here.
    acceptEnabled = direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2] > 0.0;

    form.label("Length:");
    const double lengthStep = 0.01, lengthFastStep = 0.1;
    // Edits pass through ToolDialogRules, so the field and the event hold the value that rule
    // returns and not the raw input.
    if (inputScalar("###length", ImGuiDataType_Double, &length, &lengthStep, &lengthFastStep, "%.2f \xc3\x85"))
        length = ToolDialogRules::vectorLength(length);
    showDelayedItemTooltip("Sets the absolute visual magnitude of the vector in Angstroms (\xc3\x85).");

    form.label("Type:");
    // Checkbox returns true only in the frame of a click, so the scene's current type is fetched
    // again just when the box is cleared. The greyed-out combo box then shows the default instead
    // of the abandoned choice.
    if (ImGui::Checkbox("##hasType", &customType) && !customType && alive) vectorType = defaultsOf(*alive).type;
    showDelayedItemTooltip("Enables/Disables a custom type for the new vector.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(restOfField(form));
    // Tested after the checkbox, so a click takes effect in the same frame. The flag does not
    // change before the matching EndDisabled, which keeps the pair balanced.
    if (!customType) ImGui::BeginDisabled();
    if (ImGui::BeginCombo("##vectorType", typeName(vectorType))) {
        for (const TypeEntry& entry : kTypes) {
            if (ImGui::Selectable(entry.name, vectorType == entry.value)) vectorType = entry.value;
            if (vectorType == entry.value) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (!customType) ImGui::EndDisabled();
    showDelayedItemTooltip("Controls the appearance, including arrowhead style and\nwhether it originates from the "
                           "object or is centered across it.");

    form.label("Color:");
    // Works like the type row: clearing the box discards the custom colour and returns to the
    // scene's.
    if (ImGui::Checkbox("##hasColor", &customColor) && !customColor && alive) color = defaultsOf(*alive).color;
    showDelayedItemTooltip("Enables/Disables a custom color for the new vector.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(restOfField(form));
    if (!customColor) ImGui::BeginDisabled();
    ImGui::ColorEdit4("##color", color.data(),
                      ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_AlphaBar);
    if (!customColor) ImGui::EndDisabled();
    showDelayedItemTooltip("Sets the displayed color of the new vector.");

    form.label("Radius:");
    if (ImGui::Checkbox("##hasRadius", &customRadius) && !customRadius && alive) radius = defaultsOf(*alive).radius;
    showDelayedItemTooltip("Enables/Disables a custom shaft radius for the new vector.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(restOfField(form));
    if (!customRadius) ImGui::BeginDisabled();
    const float radiusStep = 0.01f, radiusFastStep = 0.1f;
    // The typed radius goes through its own rule, separate from the one for the length.
    if (inputScalar("###radius", ImGuiDataType_Float, &radius, &radiusStep, &radiusFastStep, "%.2f \xc3\x85"))
        radius = ToolDialogRules::vectorRadius(radius);
    if (!customRadius) ImGui::EndDisabled();
    showDelayedItemTooltip("Sets the shaft radius of the new vector.");
}

void ImGuiLayerAddVector::accept() {
    MainWindowServices* mainWindow = stack ? stack->owner() : nullptr;
    // Without a stack or a main window there is no queue to post to, and the input is dropped
    // silently.
    if (!mainWindow) return;
    AddVectorEvent event;
    event.structure = structure;
    event.atom = anchorEntity;
    event.direction = direction;
    event.length = length;
    event.color = color;
    // Type, colour and radius are filled in whether or not they are custom; the has flags below
    // tell the receiver which of them the user set deliberately. With only the colour box ticked,
    // hasColor is 1 and the other two are 0.
    event.style = vectorType;
    event.width = radius;
    event.coordinateType = coordinateSystem;
    event.hasStyle = customType ? 1 : 0;
    event.hasColor = customColor ? 1 : 0;
    event.hasWidth = customRadius ? 1 : 0;
    enqueueEvent(*mainWindow, std::move(event));
}
