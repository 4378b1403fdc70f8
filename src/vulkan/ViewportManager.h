#pragma once

#include "vulkan/DeferredList.h"
#include "vulkan/ViewResources.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class ImGuiLayer;
class Structure;
class StructureFile;
class Viewport;
class VulkanContext;

// Ties one viewport to the structure it shows, its file, its camera and the UI window
// that displays its image.
struct ViewBinding {
    static constexpr std::uint32_t kNoCamera = 0xFFFFFFFFu;

    std::weak_ptr<Viewport> viewport;
    std::weak_ptr<ImGuiLayer> window;
    std::weak_ptr<StructureFile> file;
    std::weak_ptr<Structure> structure;
    std::uint32_t camera = kNoCamera;
    std::uint32_t windowIndex = 0;
    std::uint8_t renderEnabled = 1;
    std::uint8_t windowFlag = 0;
    std::uint8_t forceRedraw = 1;

    // Frees the viewport's GPU resources and closes its window (through closeWindow).
    void release(const std::function<void(ImGuiLayer&)>& closeWindow);
};

// The main window's bindings. Every lookup from the rest of the program (which
// viewport shows this structure, which binding belongs to this window) goes here.
// The parts that live in the layers above (documents, UI windows, cameras) come in
// as the callbacks below.
class ViewportManager : public DeferredList<ViewBinding> {
public:
    explicit ViewportManager(VulkanContext& context) : context_(context) {}
    ~ViewportManager() override = default;

    // A binding, its window and its viewport. The viewport's device resources are made at
    // the next frame (Wanted) or once its window first shows it (Deferred), so that the
    // structures of a file cost device memory only for the views looked at.
    std::weak_ptr<ViewBinding> createViewport(const std::weak_ptr<StructureFile>& file,
                                              const std::weak_ptr<Structure>& structure, std::uint32_t camera,
                                              ViewResources resources = ViewResources::Wanted);
    void addNewStructure(const std::weak_ptr<StructureFile>& file);
    std::weak_ptr<ViewBinding> addBinding(std::unique_ptr<ViewBinding> binding) { return add(std::move(binding)); }

    std::weak_ptr<ViewBinding> findByViewport(const Viewport* viewport);
    std::weak_ptr<ViewBinding> findByLayer(const ImGuiLayer* window);
    std::weak_ptr<ViewBinding> findByStructure(const std::weak_ptr<Structure>& structure);
    bool hasActiveWindow();
    std::weak_ptr<ImGuiLayer> activeWindow();

    // The last step of every frame: merges new bindings, drops the viewports whose
    // window is gone, then the bindings with neither window nor viewport.
    void update();
    // The close-structure command: releases and erases the structure's binding at
    // once and drops its viewport from the registry.
    void closeStructure(const std::weak_ptr<Structure>& structure);

    std::recursive_mutex viewMutex;
    std::weak_ptr<ViewBinding> activeBinding;
    void* focusedWindow = nullptr;
    std::uint32_t interactionState = 0;
    std::uint32_t windowCounter = 0;

    // The structure's active camera entity.
    std::function<std::uint32_t(Structure&)> activeCamera;
    // Creates the viewport window of a binding and hands it to the layer stack.
    std::function<std::weak_ptr<ImGuiLayer>(ViewBinding&)> createWindow;
    // Sets the window's closed flag.
    std::function<void(ImGuiLayer&)> closeWindow;
    // Marks a new viewport's surfaces stale.
    std::function<void(Viewport&)> markSurfacesStale;
    // A new empty structure in the file (null when the file is gone), and what a new
    // structure gets before its view opens (unit-cell entities) and after (background
    // defaults, the first undo snapshot).
    std::function<std::shared_ptr<Structure>(StructureFile&)> createStructureInFile;
    std::function<void(const std::shared_ptr<Structure>&)> prepareNewStructure;
    std::function<void(const std::shared_ptr<Structure>&)> finishNewStructure;

private:
    std::weak_ptr<ViewBinding> openView(const std::weak_ptr<StructureFile>& file,
                                        const std::weak_ptr<Structure>& structure, std::uint32_t camera,
                                        bool markStale, ViewResources resources);
    // Removes the viewport from the registry (a live one after the device is idle); true
    // when it was there.
    bool dropViewport(const std::shared_ptr<Viewport>& viewport);

    VulkanContext& context_;
};
