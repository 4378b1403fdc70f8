#pragma once

#include "ui/shell/MenuEntries.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ImGuiLayerRenderImageSequence;
class LayerStack;
class MainWindowServices;
class SceneViewportWindow;
class Structure;
struct ViewBinding;

namespace Scene {
struct SceneRotationComponent;
}

// The structure the toolbar acts on: every item addresses the viewport's own structure,
// so a toolbar clicked in a window that is not the active one never hits another.
struct ToolbarTarget {
    MainWindowServices* mainWindow = nullptr;
    LayerStack* stack = nullptr;
    std::shared_ptr<Structure> structure;
    std::uint32_t bindingCamera = 0xFFFFFFFFu;
};

// The View popup below its "Alignment" heading, and below its "Reset" heading.
std::vector<MenuEntry> viewAlignmentEntries(const ToolbarTarget& target);
std::vector<MenuEntry> viewResetEntries(const ToolbarTarget& target);
std::vector<MenuEntry> fillPopupEntries(const ToolbarTarget& target);

// The Perception popup's filters with ids in [firstId, lastId], checked by the active
// camera's filter; "Negative Colors" (above 15) toggles.
std::vector<MenuEntry> colorFilterEntries(const ToolbarTarget& target, std::int32_t firstId, std::int32_t lastId);

// The Rotation popup's "Render Image Sequence…": a new sequence dialog for the view's own
// structure (not the current one), pushed deferred; null without a stack.
std::shared_ptr<ImGuiLayerRenderImageSequence> openImageSequence(const ToolbarTarget& target);

// "Stop Rotation": nothing turns, every axis ticked, camera axes, not paused.
void stopRotation(Scene::SceneRotationComponent& rotation);

// "{symbol} (No. {n})" of the cell's setting code; empty for a structure without one.
std::string spaceGroupText(std::int16_t settingCode);

// The row of six buttons over the viewport's image, their popups and the space-group
// readout at the row's right end.
void drawViewportToolbar(SceneViewportWindow& window, const ViewBinding& binding);
