#pragma once

#include "ui/shell/MenuEntries.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class LayerStack;
class MainWindowServices;
class SceneViewportWindow;
class Structure;
class ToolSlot;
struct ViewBinding;

// What the menu acts on in this frame, read once when the menu is drawn.
struct ContextMenuTarget {
    MainWindowServices* mainWindow = nullptr;
    LayerStack* stack = nullptr;
    std::shared_ptr<Structure> structure;  // the viewport's
    std::weak_ptr<Structure> current;      // the application's current structure
    ToolSlot* toolSlot = nullptr;          // slot 0, the left button's
    std::uint32_t entity = 0xFFFFFFFFu;    // the hovered entity
    std::array<float, 2> anchor{0.0f, 0.0f};
};

// "Atom ", "Bond " … and the hovered entity's name; empty for an unnamed or dead entity.
std::string contextObjectHeading(const ContextMenuTarget& target);
// The hovered object's section: inspection, deletion, selection and
// visibility, and a label for kinds other than atoms.
std::vector<MenuEntry> contextObjectEntries(const ContextMenuTarget& target);
// The atom's operations up to the fill (polyhedra, vectors, hybridization, oxidation
// state, style, fragment and coordination growth).
std::vector<MenuEntry> contextAtomEntries(const ContextMenuTarget& target);
// The two centroid items that follow the fill.
std::vector<MenuEntry> contextCentroidEntries(const ContextMenuTarget& target);
std::vector<MenuEntry> contextVectorEntries(const ContextMenuTarget& target);
// The background's "Add On-Screen Label…" item.
MenuEntry addOnScreenLabelEntry(const ContextMenuTarget& target);
// The left button's tools: eight, or ten with a valid unit cell.
std::vector<MenuEntry> mouseActionEntries(const ContextMenuTarget& target);

// The menu's child region keeps both radii within [0, 20] Å.
void clampFillRadii(float& minRadius, float& maxRadius);

// Draws the context menu of the viewport's image while it is open; opened by a release
// of the right button over the image (the last item). Call right after the image.
void drawViewportContextMenu(SceneViewportWindow& window, const ViewBinding& binding, const std::string& popupId);
