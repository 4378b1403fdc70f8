#pragma once

#include "scene/undo/HistorySnapshot.h"

#include <cstdint>
#include <memory>
#include <optional>

class Structure;
struct InspectorContext;

// The quick buttons above an entity's rows, per kind.
enum class ToolbarKind : std::uint8_t { Atom, Axes, Bond, Box, Label, Light, Line, Polyhedron, Surface, Vector };

// What a toolbar click changed, for the one path of saved changes: nothing, or one undo
// step of the kind (a selection leaves the unsaved mark alone).
struct ToolbarChange {
    std::optional<SnapshotKind> kind;
};

// The buttons of each kind and what they do on the entity. Focus, go-to-atom and
// go-to-parent clicks enqueue their events on the context's main window; a click on a
// toggle changes the document at once and is returned. Locks: each read and write takes
// registryMutex itself; the caller holds no structure lock.
ToolbarChange drawInspectorToolbar(ToolbarKind kind, Structure& structure, std::uint32_t entity,
                                   const std::weak_ptr<Structure>& shown, const InspectorContext& context);

// Each button's effect, as a click runs it; also what tests call.
ToolbarChange toggleToolbarVisibility(ToolbarKind kind, Structure& structure, std::uint32_t entity);
ToolbarChange toggleToolbarSelection(ToolbarKind kind, Structure& structure, std::uint32_t entity);
ToolbarChange toggleToolbarLighting(ToolbarKind kind, Structure& structure, std::uint32_t entity);
ToolbarChange toggleLightEnabled(Structure& structure, std::uint32_t light);

// The letter and tooltip of the go-to-parent button for a parent entity; letter 0 when the
// parent is dead or of a kind that gets no button.
struct ParentButton {
    char letter = 0;
    const char* tooltip = "";
};
ParentButton parentButtonFor(Structure& structure, std::uint32_t parent);
