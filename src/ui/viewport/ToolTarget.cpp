/*
 * Answers what a viewport tool needs at a click: the structure it acts on, what is hovered or
 * selected and which modifiers are held; it also guards a temporary selection mode. The hover and
 * selection queries lock what they read and return a plain value, so no lock outlives the call.
 */
#include "ui/viewport/ToolTarget.h"

#include "scene/SceneContext.h"
#include "scene/SelectionManager.h"
#include "scene/Structure.h"
#include "vulkan/ViewportManager.h"

#include <QMouseEvent>
#include <imgui.h>

#include <shared_mutex>

ToolTarget toolTarget(const std::shared_ptr<ViewBinding>& binding) {
    if (!binding) return {};
    std::shared_ptr<Structure> structure = binding->structure.lock();
    if (!structure) return {};
    return {binding, std::move(structure)};
}

std::uint32_t hoveredEntityOf(const Structure& structure) {
    std::shared_lock lock(structure.registryMutex);
    return structure.sceneContext()->hoveredEntity;
}

namespace {

// A null event leaves the answer to ImGui's state alone, and without an ImGui context the answer
// is false, because GetIO needs one.
bool modifierHeld(const QMouseEvent* event, Qt::KeyboardModifier modifier, bool ImGuiIO::*imguiKey) {
    if (event && event->modifiers().testFlag(modifier)) return true;
    return ImGui::GetCurrentContext() && ImGui::GetIO().*imguiKey;
}

} // namespace

bool ctrlHeld(const QMouseEvent* event) { return modifierHeld(event, Qt::ControlModifier, &ImGuiIO::KeyCtrl); }

bool shiftHeld(const QMouseEvent* event) { return modifierHeld(event, Qt::ShiftModifier, &ImGuiIO::KeyShift); }

bool hasSelection(Structure& structure) {
    std::lock_guard lock(structure.entityLists.updateMutex);
    return !structure.entityLists.selectedRenderables.empty();
}

ForcedSelectionMode::ForcedSelectionMode(SelectionManager& selection, std::uint8_t mode) : selection_(selection) {
    std::lock_guard lock(selection_.modeMutex);
    saved_ = selection_.mode.load();
    selection_.mode.store(mode);
}

// Guards on one selection must end in reverse order of creation, since each puts back the mode it
// found.
ForcedSelectionMode::~ForcedSelectionMode() {
    std::lock_guard lock(selection_.modeMutex);
    selection_.mode.store(saved_);
}
