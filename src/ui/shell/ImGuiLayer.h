#pragma once

#include <cstdint>
#include <limits>

class LayerStack;

// Everything drawn with ImGui belongs to a layer: a window, a menu, a popup or a dialog.
// The stack owns its layers and draws those both enabled and visible, once per frame.
class ImGuiLayer {
public:
    static constexpr std::uint32_t kDefaultDrawOrderKey = 100;
    static constexpr double kNoRedrawWanted = std::numeric_limits<double>::infinity();

    // Takes the stack's next sequence number; starts enabled, not yet visible (the
    // concrete constructor sets visible as its last step).
    ImGuiLayer(LayerStack* stack, std::int32_t typeId);
    virtual ~ImGuiLayer() = default;
    ImGuiLayer(const ImGuiLayer&) = delete;
    ImGuiLayer& operator=(const ImGuiLayer&) = delete;

    // The layer's next draw gives its window focus.
    virtual void focus() { focusRequested = true; }
    virtual void onImGuiRender() {}
    // How soon the layer must be drawn again while no input or event comes: 0 while it
    // animates or waits on work, a wait in seconds for a change it expects (a fade that
    // starts later), kNoRedrawWanted when only input and events change it. GUI thread.
    virtual double secondsUntilRedraw() const { return kNoRedrawWanted; }

    LayerStack* stack;
    std::int32_t typeId;
    std::uint32_t drawOrderKey = kDefaultDrawOrderKey;
    std::int32_t sequence;
    bool enabled = true;
    bool visible = false;
    // Set when the layer is finished; the stack drops it at the start of the next frame.
    bool closed = false;
    bool firstFrame = true;
    bool focusRequested = false;
};
