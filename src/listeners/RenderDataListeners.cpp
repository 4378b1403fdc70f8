/*
 * Restarts the render data jobs of viewports when refresh events arrive, and brings the structures
 * shown in viewports up to date on request. The type of a refresh event settles two things: the
 * handler, which picks the viewport of a given structure, that of the current structure or the
 * live viewports, and the job lists, which listsOf picks. The handlers end in startJobs, which
 * passes the ids to the viewport's render data. RenderDataListeners::connect ties each event type
 * to its handler, so a new event needs an entry there and, unless it wants the D lists, a case in
 * listsOf.
 */
#include "listeners/ListenerGroups.h"

#include "appcore/StructureList.h"
#include "commands/MainWindowServices.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/operations/UpdateOperations.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderdata/RenderDataPreparation.h"

#include <mutex>
#include <span>

namespace {

// The lists each event restarts, in the order they are started.
template <class E>
constexpr std::span<const std::uint16_t> listsOf() {
    // The choice is made at compile time from the event type alone:
    // RefreshViewportsRenderGroupBEvent, for example, gives kB. A type named in none of the
    // branches gets kD without a compile error, which is how the D events get theirs.
    if constexpr (std::is_same_v<E, RefreshRenderDataEvent> || std::is_same_v<E, RefreshCurrentRenderDataEvent>)
        return RenderListGroups::kRefresh;
    else if constexpr (std::is_same_v<E, RefreshRenderGroupAEvent> || std::is_same_v<E, RefreshCurrentRenderGroupAEvent> ||
                       std::is_same_v<E, RefreshViewportsRenderGroupAEvent>)
        return RenderListGroups::kA;
    else if constexpr (std::is_same_v<E, RefreshRenderGroupBEvent> || std::is_same_v<E, RefreshCurrentRenderGroupBEvent> ||
                       std::is_same_v<E, RefreshViewportsRenderGroupBEvent>)
        return RenderListGroups::kB;
    else if constexpr (std::is_same_v<E, RefreshRenderGroupCEvent> || std::is_same_v<E, RefreshCurrentRenderGroupCEvent> ||
                       std::is_same_v<E, RefreshViewportsRenderGroupCEvent>)
        return RenderListGroups::kC;
    else
        return RenderListGroups::kD;
}

void startJobs(Viewport& viewport, std::span<const std::uint16_t> ids) {
    // A viewport that has no render data is passed over.
    if (!viewport.renderData) return;
    for (const std::uint16_t id : ids) viewport.renderData->startJob(id);
}

// Nothing for an expired structure or one without a viewport.
void refreshViewportOf(MainWindowServices* mainWindow, const std::weak_ptr<Structure>& structure,
                       std::span<const std::uint16_t> ids) {
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    if (!viewports) return;
    // The manager hands out a weak reference; locking it keeps the binding alive while its
    // viewport is looked up.
    const std::shared_ptr<ViewBinding> binding = viewports->findByStructure(structure).lock();
    if (!binding) return;
    // The viewport is held by a shared pointer until its jobs are started, so it cannot be
    // destroyed in between.
    if (const std::shared_ptr<Viewport> viewport = binding->viewport.lock()) startJobs(*viewport, ids);
}

// The handler is a template argument, so the member function is fixed at compile time; the word
// template in the call is needed because the sink's type depends on E.
template <class E, auto Listener>
void connectOne(EventBus& bus, RenderDataListeners& group) {
    bus.sink<E>().template connect<Listener>(group);
}

} // namespace

template <class E>
void RenderDataListeners::refreshStructure(E& event) {
    // The test is compiled for this one event type, so the other events need no followsDocument
    // member. An event with the flag set starts nothing here.
    if constexpr (std::is_same_v<E, RefreshRenderDataEvent>)
        if (event.followsDocument) return;
    refreshViewportOf(mainWindow, event.structure, listsOf<E>());
}

template <class E>
void RenderDataListeners::refreshCurrent(E&) {
    // The current structure may be expired; refreshViewportOf then finds nothing to refresh.
    if (structures) refreshViewportOf(mainWindow, structures->currentStructure(), listsOf<E>());
}

// The registry's live list is read one entry at a time under its mutex, and the jobs
// are started outside it.
template <class E>
void RenderDataListeners::refreshViewports(E&) {
    ViewportManager* viewports = mainWindow ? mainWindow->viewportManager() : nullptr;
    VulkanContext* vulkan = mainWindow ? mainWindow->vulkanContext() : nullptr;
    if (!viewports || !vulkan) return;
    ViewportRegistry& registry = vulkan->viewports();
    // The loop has no bound of its own because the list may change between two passes; the size is
    // read again under the mutex each time. With three entries, the pass with i = 3 ends it.
    for (std::size_t i = 0;; ++i) {
        std::shared_ptr<Viewport> viewport;
        {
            std::lock_guard lock(registry.liveMutex);
            if (i >= registry.live.size()) break;
            // The copied shared pointer keeps the viewport alive once the mutex is released, while
            // its jobs are started.
            viewport = registry.live[i];
        }
        // Empty entries are skipped, and so are viewports for which the manager has no binding.
        if (viewport && !viewports->findByViewport(viewport.get()).expired()) startJobs(*viewport, listsOf<E>());
    }
}

// The all-viewports refresh restarts the A, then B, then D lists.
template <>
void RenderDataListeners::refreshViewports(RefreshAllViewportsRenderDataEvent&) {
    // Each call walks the whole viewport list, so the A lists are started for the viewports before
    // the first B list is. This specialization has to stand ahead of connect, whose use of it
    // would otherwise instantiate the general template.
    RefreshViewportsRenderGroupAEvent a;
    refreshViewports(a);
    RefreshViewportsRenderGroupBEvent b;
    refreshViewports(b);
    RefreshViewportsRenderGroupDEvent d;
    refreshViewports(d);
}

template <class E>
void RenderDataListeners::probeCurrentStructure(E&) {
    if (!structures) return;
    const std::weak_ptr<Structure> current = structures->currentStructure();
    static_cast<void>(current);
}

template <class E>
void RenderDataListeners::ignore(E&) {}

// The structures are updated with the registry's viewport list held shared, so that no
// viewport goes meanwhile; a structure no viewport shows is left alone.
void ApplicationListeners::updateAllStructures(UpdateAllStructuresEvent&) {
    VulkanContext* vulkan = mainWindow ? mainWindow->vulkanContext() : nullptr;
    if (!vulkan) return;
    // The callback must not add or remove viewports: that needs the list exclusively while it is
    // held shared here. A structure shown in two viewports is updated twice, once for each.
    vulkan->viewports().forEach([](Viewport* viewport) {
        const std::shared_ptr<Structure> structure = viewport->structure().lock();
        if (!structure) return;
        // The label request comes first, so that the update after it finds the request already
        // made.
        RequestLabelUpdates{}.execute(*structure);
        updateStructure(*structure);
    });
}

void RenderDataListeners::connect(EventBus& bus) {
    using G = RenderDataListeners;
    // Each event type is written twice in these entries, and the two must agree, since the handler
    // takes the very type that the sink delivers.
    connectOne<MarkOffscreenTargetDirtyEvent, &G::markOffscreenTargetDirty>(bus, *this);
    connectOne<EmptyListenerEventA, &G::ignore<EmptyListenerEventA>>(bus, *this);
    connectOne<EmptyListenerEventB, &G::ignore<EmptyListenerEventB>>(bus, *this);
    connectOne<EmptyListenerEventC, &G::ignore<EmptyListenerEventC>>(bus, *this);
    connectOne<EmptyListenerEventD, &G::ignore<EmptyListenerEventD>>(bus, *this);
    connectOne<ProbeCurrentStructureEventA, &G::probeCurrentStructure<ProbeCurrentStructureEventA>>(bus, *this);
    connectOne<ProbeCurrentStructureEventB, &G::probeCurrentStructure<ProbeCurrentStructureEventB>>(bus, *this);
    // These events carry the structure whose viewport is to be refreshed.
    connectOne<RefreshRenderDataEvent, &G::refreshStructure<RefreshRenderDataEvent>>(bus, *this);
    connectOne<RefreshRenderGroupAEvent, &G::refreshStructure<RefreshRenderGroupAEvent>>(bus, *this);
    connectOne<RefreshRenderGroupBEvent, &G::refreshStructure<RefreshRenderGroupBEvent>>(bus, *this);
    connectOne<RefreshRenderGroupCEvent, &G::refreshStructure<RefreshRenderGroupCEvent>>(bus, *this);
    connectOne<RefreshRenderGroupDEvent, &G::refreshStructure<RefreshRenderGroupDEvent>>(bus, *this);
    // These carry no structure that the handler reads; it asks the structure list for the current
    // one on delivery.
    connectOne<RefreshCurrentRenderDataEvent, &G::refreshCurrent<RefreshCurrentRenderDataEvent>>(bus, *this);
    connectOne<RefreshCurrentRenderGroupAEvent, &G::refreshCurrent<RefreshCurrentRenderGroupAEvent>>(bus, *this);
    connectOne<RefreshCurrentRenderGroupBEvent, &G::refreshCurrent<RefreshCurrentRenderGroupBEvent>>(bus, *this);
    connectOne<RefreshCurrentRenderGroupCEvent, &G::refreshCurrent<RefreshCurrentRenderGroupCEvent>>(bus, *this);
    connectOne<RefreshCurrentRenderGroupDEvent, &G::refreshCurrent<RefreshCurrentRenderGroupDEvent>>(bus, *this);
    connectOne<RefreshViewportsRenderGroupAEvent, &G::refreshViewports<RefreshViewportsRenderGroupAEvent>>(bus, *this);
    connectOne<RefreshViewportsRenderGroupBEvent, &G::refreshViewports<RefreshViewportsRenderGroupBEvent>>(bus, *this);
    connectOne<RefreshViewportsRenderGroupCEvent, &G::refreshViewports<RefreshViewportsRenderGroupCEvent>>(bus, *this);
    connectOne<RefreshViewportsRenderGroupDEvent, &G::refreshViewports<RefreshViewportsRenderGroupDEvent>>(bus, *this);
    // This entry picks the specialization above, which passes on to the A, B and D viewport
    // refreshes.
    connectOne<RefreshAllViewportsRenderDataEvent, &G::refreshViewports<RefreshAllViewportsRenderDataEvent>>(bus,
                                                                                                            *this);
}
