#pragma once

#include "ui/shell/ImGuiLayer.h"
#include "ui/shell/ModalTurns.h"
#include "ui/shell/TiledLayout.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class MainWindowServices;

// Owns every layer, keeps them in ascending draw-order key and draws them once per
// frame. Layers are added at run time only through pushDeferred and are drawn from the
// frame after.
//
// Threads: everything but findByTypeFromWorker runs on the GUI thread. layerMutex is
// held for the whole drawing of the layers; pendingMutex is taken inside it (order:
// layerMutex, then pendingMutex).
class LayerStack {
public:
    // Creates and pushes the persistent layers.
    explicit LayerStack(MainWindowServices* owner);
    virtual ~LayerStack();
    LayerStack(const LayerStack&) = delete;
    LayerStack& operator=(const LayerStack&) = delete;

    // False for null and for an object the stack already holds; the caller then keeps
    // it. Must not run while the frame draws (the frame holds layerMutex).
    template <class T> bool push(std::unique_ptr<T>&& layer) {
        if (!layer || holds(layer.get())) return false;
        pushShared(std::shared_ptr<ImGuiLayer>(std::move(layer)));
        return true;
    }

    // Merged at the end of the next drawing of the layers. Empty (the caller keeps its
    // pointer) for null and for an object the stack already holds.
    template <class T> std::shared_ptr<T> pushDeferred(std::unique_ptr<T>&& layer) {
        if (!layer || holds(layer.get())) return {};
        std::shared_ptr<T> shared(std::move(layer));
        std::lock_guard lock(pendingMutex_);
        pending_.push_back(shared);
        return shared;
    }

    // The frame's part: drops closed layers, then under layerMutex draws every enabled
    // and visible layer in order and merges the layers pushed meanwhile.
    void drawFrame();
    void removeClosed();
    // Called with layerMutex held.
    void mergePending();

    // GUI thread: reads the layers without locking (only the GUI thread changes them).
    std::shared_ptr<ImGuiLayer> findByType(std::int32_t typeId) const;
    // Any other thread: under layerMutex, so it waits while a frame draws.
    std::shared_ptr<ImGuiLayer> findByTypeFromWorker(std::int32_t typeId);

    const std::vector<std::shared_ptr<ImGuiLayer>>& layers() const { return layers_; }
    // The soonest redraw any drawn layer asks for (ImGuiLayer::secondsUntilRedraw); 0
    // while layers wait to be merged. GUI thread.
    double secondsUntilRedraw() const;
    std::size_t pendingCount() const;
    // The first layer of that type waiting for the next frame, if any.
    std::shared_ptr<ImGuiLayer> findPendingByType(std::int32_t typeId) const;
    std::int32_t takeSequence() { return nextSequence_.fetch_add(1) + 1; }
    MainWindowServices* owner() const { return owner_; }

    // Written every frame by the layers that own them; the layout is placed beside and
    // below the side bar and the file tab bar.
    std::uint32_t dockSpaceId = 0;
    float sideBarWidth = 0.0f;
    float sideBarHeight = 0.0f;
    float fileBarWidth = 0.0f;
    float fileBarHeight = 0.0f;
    // The tiles the tool windows and the structure viewports are drawn in.
    TiledLayout tiledLayout;
    // Which layer's modal popup may show.
    ModalTurns modalTurns;
    // Set by the viewport windows while they draw: the active one and the one under the
    // mouse. Cleared before the layers draw, so they never outlive a frame.
    ImGuiLayer* activeViewportWindow = nullptr;
    ImGuiLayer* hoveredViewportWindow = nullptr;
    // The ImGui frame in which a viewport window took the focus on request.
    int viewFocusFrame = -1;

private:
    bool holds(const ImGuiLayer* layer) const;
    void pushShared(std::shared_ptr<ImGuiLayer> layer);
    void sortLayers();

    MainWindowServices* owner_;
    std::vector<std::shared_ptr<ImGuiLayer>> layers_;
    std::vector<std::shared_ptr<ImGuiLayer>> pending_;
    std::mutex layerMutex_;
    mutable std::mutex pendingMutex_;
    std::atomic<std::int32_t> nextSequence_{0};
};
