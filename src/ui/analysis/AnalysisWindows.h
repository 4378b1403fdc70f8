#pragma once

#include <cstdint>
#include <memory>

class ImGuiLayer;
class LayerStack;

// The analysis and list window of that layer type as start-up and the Window menu make
// it, with its stored settings; null for any other type.
std::unique_ptr<ImGuiLayer> makeAnalysisWindowLayer(LayerStack& stack, std::int32_t typeId);

class Structure;

// A window that an inspect event can point at an entity of a structure.
class InspectableWindow {
public:
    virtual ~InspectableWindow() = default;
    virtual void inspect(const std::weak_ptr<Structure>& structure, std::uint32_t entity) = 0;
};

// Points the open window of that type at the entity, focusing it; opens the window from
// the next frame when none is open. False for a type without such a window.
bool inspectInAnalysisWindow(LayerStack& stack, std::int32_t typeId, const std::weak_ptr<Structure>& structure,
                             std::uint32_t entity);
// Points the BVS, CShM and VSA windows that are open at the entity, leaving the focus and
// the closed windows alone: what a click on an atom, in the view or a list, asks of them.
void pointAnalysisWindows(LayerStack& stack, const std::weak_ptr<Structure>& structure, std::uint32_t entity);
