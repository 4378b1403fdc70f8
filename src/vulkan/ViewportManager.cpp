/*
 * Opens, finds and closes the bindings between viewports, structures and windows. openView makes
 * the viewport in the registry, adds a binding and then asks for its window; the lookups walk only
 * the live list, so a new binding is found once update has merged it. Pointers are weak, and an
 * expired window is the sign that a view was closed. Lookups take viewMutex, closeStructure takes
 * liveMutex to change the list, and update holds both. Viewports leave through dropViewport, which
 * waits for the device if the viewport was live.
 */
#include "vulkan/ViewportManager.h"

#include "vulkan/Viewport.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"

#include <QVulkanFunctions>

#include <algorithm>
#include <mutex>
#include <thread>

// Either side may be gone already, so each is locked first and skipped when expired. The binding
// keeps its pointers; resetting or erasing them is left to the caller.
void ViewBinding::release(const std::function<void(ImGuiLayer&)>& closeWindow) {
    if (std::shared_ptr<Viewport> v = viewport.lock()) v->release();
    if (std::shared_ptr<ImGuiLayer> w = window.lock(); w && closeWindow) closeWindow(*w);
}

std::weak_ptr<ViewBinding> ViewportManager::createViewport(const std::weak_ptr<StructureFile>& file,
                                                           const std::weak_ptr<Structure>& structure,
                                                           std::uint32_t camera, ViewResources resources) {
    // The structure's own active camera wins over the argument, which is kept only when the
    // structure is gone or no callback is set.
    if (std::shared_ptr<Structure> shown = structure.lock(); shown && activeCamera) camera = activeCamera(*shown);
    return openView(file, structure, camera, true, resources);
}

// The order is prepare, open, finish, so the view opens on a prepared structure. When the callback
// returns no structure, a view still opens, with kNoCamera and nothing to show.
void ViewportManager::addNewStructure(const std::weak_ptr<StructureFile>& file) {
    std::shared_ptr<StructureFile> target = file.lock();
    if (!target || !createStructureInFile) return;
    std::shared_ptr<Structure> structure = createStructureInFile(*target);
    std::uint32_t camera = ViewBinding::kNoCamera;
    if (structure) {
        if (activeCamera) camera = activeCamera(*structure);
        if (prepareNewStructure) prepareNewStructure(structure);
    }
    openView(file, structure, camera, false, ViewResources::Wanted);
    if (structure && finishNewStructure) finishNewStructure(structure);
}

std::weak_ptr<ViewBinding> ViewportManager::openView(const std::weak_ptr<StructureFile>& file,
                                                     const std::weak_ptr<Structure>& structure, std::uint32_t camera,
                                                     bool markStale, ViewResources resources) {
    std::weak_ptr<Viewport> viewport = context_.viewports().createViewport();
    if (std::shared_ptr<Viewport> v = viewport.lock()) {
        // Set before the registry's next update can see the viewport.
        v->setResourceState(resources == ViewResources::Deferred ? ViewResources::Deferred : ViewResources::Wanted);
        v->setStructure(structure);
        if (markStale && markSurfacesStale) markSurfacesStale(*v);
    }
    auto binding = std::make_unique<ViewBinding>();
    binding->viewport = viewport;
    binding->file = file;
    binding->structure = structure;
    binding->camera = camera;
    std::weak_ptr<ViewBinding> result = addBinding(std::move(binding));
    // The window comes last because the callback is given the finished binding. The index is taken
    // before the counter moves on, so the first window gets 0, and without createWindow no index
    // is used up.
    if (std::shared_ptr<ViewBinding> b = result.lock(); b && createWindow) {
        b->window = createWindow(*b);
        b->windowIndex = windowCounter++;
    }
    return result;
}

std::weak_ptr<ViewBinding> ViewportManager::findByViewport(const Viewport* viewport) {
    // An expired binding yields a null pointer below, so a null argument would match the first
    // binding whose viewport is gone.
    if (!viewport) return {};
    std::lock_guard lock(viewMutex);
    for (const std::shared_ptr<ViewBinding>& binding : live)
        if (std::shared_ptr<Viewport> v = binding->viewport.lock(); v.get() == viewport) return binding;
    return {};
}

std::weak_ptr<ViewBinding> ViewportManager::findByLayer(const ImGuiLayer* window) {
    if (!window) return {};
    std::lock_guard lock(viewMutex);
    for (const std::shared_ptr<ViewBinding>& binding : live)
        if (std::shared_ptr<ImGuiLayer> w = binding->window.lock(); w.get() == window) return binding;
    return {};
}

std::weak_ptr<ViewBinding> ViewportManager::findByStructure(const std::weak_ptr<Structure>& structure) {
    std::shared_ptr<Structure> wanted = structure.lock();
    if (!wanted) return {};
    std::lock_guard lock(viewMutex);
    for (const std::shared_ptr<ViewBinding>& binding : live)
        if (binding->structure.lock() == wanted) return binding;
    return {};
}

bool ViewportManager::hasActiveWindow() {
    std::lock_guard lock(viewMutex);
    std::shared_ptr<ViewBinding> binding = activeBinding.lock();
    return binding && binding->window.lock() != nullptr;
}

std::weak_ptr<ImGuiLayer> ViewportManager::activeWindow() {
    std::lock_guard lock(viewMutex);
    std::shared_ptr<ViewBinding> binding = activeBinding.lock();
    return binding ? binding->window : std::weak_ptr<ImGuiLayer>();
}

// A pending viewport is released at once. A live one is released only after the device is idle,
// because submitted frames may still read its images.
bool ViewportManager::dropViewport(const std::shared_ptr<Viewport>& viewport) {
    ViewportRegistry& registry = context_.viewports();
    // A view never shown (or never made) holds nothing the device could still be using.
    if (viewport && registry.removePending(viewport)) {
        viewport->release();
        return true;
    }
    context_.waitDeviceIdle();
    std::lock_guard lock(registry.liveMutex);
    const std::size_t before = registry.live.size();
    if (!viewport || registry.live.empty()) return false;
    // Keeps the order of the remaining viewports and moves the dropped one to the end, where it is
    // released before the erase.
    auto it = std::stable_partition(registry.live.begin(), registry.live.end(),
                                    [&](const std::shared_ptr<Viewport>& v) { return v != viewport; });
    for (auto removed = it; removed != registry.live.end(); ++removed) (*removed)->release();
    registry.live.erase(it, registry.live.end());
    return registry.live.size() < before;
}

void ViewportManager::update() {
    // Both locks as a pair, without waiting for one while holding the other.
    for (;;) {
        liveMutex.lock();
        if (viewMutex.try_lock()) break;
        liveMutex.unlock();
        std::this_thread::yield();
        viewMutex.lock();
        if (liveMutex.try_lock()) break;
        viewMutex.unlock();
        std::this_thread::yield();
    }
    mergePending();
    for (const std::shared_ptr<ViewBinding>& binding : live) {
        // A window that is gone while its viewport lives means the view was closed. A binding that
        // never got a window counts as closed too.
        if (!binding->window.expired() || binding->viewport.expired()) continue;
        std::shared_ptr<Viewport> viewport = binding->viewport.lock();
        if (dropViewport(viewport)) binding->viewport.reset();
    }
    live.erase(std::remove_if(live.begin(), live.end(),
                              [](const std::shared_ptr<ViewBinding>& b) {
                                  return b->window.expired() && b->viewport.expired();
                              }),
               live.end());
    viewMutex.unlock();
    liveMutex.unlock();
}

void ViewportManager::closeStructure(const std::weak_ptr<Structure>& structure) {
    std::shared_ptr<ViewBinding> binding = findByStructure(structure).lock();
    if (!binding) return;
    // Holds the viewport beyond the locked block, so that the wait for the device in dropViewport
    // happens without liveMutex.
    std::shared_ptr<Viewport> viewport;
    {
        std::lock_guard lock(liveMutex);
        binding->release(closeWindow);
        viewport = binding->viewport.lock();
        live.erase(std::remove(live.begin(), live.end(), binding), live.end());
    }
    if (viewport && dropViewport(viewport)) binding->viewport.reset();
}
