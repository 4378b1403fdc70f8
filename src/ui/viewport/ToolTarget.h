#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

class QMouseEvent;
class SelectionManager;
class Structure;
struct ViewBinding;

// The viewport under the mouse and its structure, both alive, or neither.
struct ToolTarget {
    std::shared_ptr<ViewBinding> binding;
    std::shared_ptr<Structure> structure;
    explicit operator bool() const { return binding && structure; }
};
ToolTarget toolTarget(const std::shared_ptr<ViewBinding>& binding);

// The entity under the mouse that the viewport published (the null entity when none).
std::uint32_t hoveredEntityOf(const Structure& structure);

// Modifiers at the click: ImGui's key state of the current frame or the event's own.
bool ctrlHeld(const QMouseEvent* event);
bool shiftHeld(const QMouseEvent* event);

// Whether the structure has any selected entity, as of the last list update.
bool hasSelection(Structure& structure);

// Forces a selection mode for the lifetime of the guard; the selection operations read
// the mode without the mutex, so it is written and restored under it.
class ForcedSelectionMode {
public:
    ForcedSelectionMode(SelectionManager& selection, std::uint8_t mode);
    ~ForcedSelectionMode();
    ForcedSelectionMode(const ForcedSelectionMode&) = delete;
    ForcedSelectionMode& operator=(const ForcedSelectionMode&) = delete;

private:
    SelectionManager& selection_;
    std::uint8_t saved_;
};

// Selection modes of SelectionManager.
namespace SelectionMode {
constexpr std::uint8_t Add = 2;
}
