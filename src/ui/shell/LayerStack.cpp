/*
 * Keeps the layers sorted and carries a frame from dropping closed layers through drawing to
 * merging new ones. Layers given to pushDeferred wait in a second list under its own mutex, so a
 * layer can add others while layerMutex is held and the list is being walked.
 */
#include "ui/shell/LayerStack.h"

#include "ui/shell/PersistentLayers.h"

LayerStack::LayerStack(MainWindowServices* owner) : owner_(owner) { createPersistentLayers(*this); }

LayerStack::~LayerStack() {
    // Last pushed goes first, pending layers before the active ones.
    {
        std::lock_guard lock(pendingMutex_);
        while (!pending_.empty()) pending_.pop_back();
    }
    while (!layers_.empty()) layers_.pop_back();
}

bool LayerStack::holds(const ImGuiLayer* layer) const {
    auto same = [layer](const std::shared_ptr<ImGuiLayer>& held) { return held.get() == layer; };
    if (std::any_of(layers_.begin(), layers_.end(), same)) return true;
    std::lock_guard lock(pendingMutex_);
    return std::any_of(pending_.begin(), pending_.end(), same);
}

void LayerStack::sortLayers() {
    // Stable, so layers with equal keys keep the order in which they were added.
    std::stable_sort(layers_.begin(), layers_.end(),
                     [](const std::shared_ptr<ImGuiLayer>& a, const std::shared_ptr<ImGuiLayer>& b) {
                         return a->drawOrderKey < b->drawOrderKey;
                     });
}

void LayerStack::pushShared(std::shared_ptr<ImGuiLayer> layer) {
    std::lock_guard lock(layerMutex_);
    layers_.push_back(std::move(layer));
    sortLayers();
}

void LayerStack::removeClosed() {
    std::lock_guard lock(layerMutex_);
    std::erase_if(layers_, [this](const std::shared_ptr<ImGuiLayer>& layer) {
        // The modal turn is released while the layer still exists, so that a closed layer does not
        // keep others waiting for theirs.
        if (layer->closed) modalTurns.release(layer.get());
        return layer->closed;
    });
}

void LayerStack::mergePending() {
    std::lock_guard lock(pendingMutex_);
    if (pending_.empty()) return;
    layers_.insert(layers_.end(), pending_.begin(), pending_.end());
    pending_.clear();
    sortLayers();
}

void LayerStack::drawFrame() {
    // removeClosed locks layerMutex itself, and std::mutex is not recursive, so it must finish
    // before the lock below is taken.
    removeClosed();
    activeViewportWindow = nullptr;
    hoveredViewportWindow = nullptr;
    std::lock_guard lock(layerMutex_);
    // A layer may push others while it draws; they wait in pending, so this walk is stable.
    for (const std::shared_ptr<ImGuiLayer>& layer : layers_)
        if (layer->enabled && layer->visible) layer->onImGuiRender();
    // Merging after the walk means the new layers are first drawn in the next frame.
    mergePending();
}

std::shared_ptr<ImGuiLayer> LayerStack::findByType(std::int32_t typeId) const {
    for (const std::shared_ptr<ImGuiLayer>& layer : layers_)
        if (layer->typeId == typeId) return layer;
    return {};
}

std::shared_ptr<ImGuiLayer> LayerStack::findByTypeFromWorker(std::int32_t typeId) {
    std::lock_guard lock(layerMutex_);
    return findByType(typeId);
}

std::shared_ptr<ImGuiLayer> LayerStack::findPendingByType(std::int32_t typeId) const {
    std::lock_guard lock(pendingMutex_);
    for (const std::shared_ptr<ImGuiLayer>& layer : pending_)
        if (layer->typeId == typeId) return layer;
    return nullptr;
}

std::size_t LayerStack::pendingCount() const {
    std::lock_guard lock(pendingMutex_);
    return pending_.size();
}

double LayerStack::secondsUntilRedraw() const {
    // Waiting layers become drawable only through another frame, so one is wanted at once.
    if (pendingCount() > 0) return 0.0;
    // Infinity is the neutral start for a minimum: waits of 0.5 and 2 give 0.5, and no drawn layer
    // leaves no redraw wanted.
    double wait = ImGuiLayer::kNoRedrawWanted;
    for (const std::shared_ptr<ImGuiLayer>& layer : layers_)
        if (layer && layer->enabled && layer->visible && !layer->closed)
            wait = std::min(wait, layer->secondsUntilRedraw());
    return wait;
}
