/*
 * Times two cases on one Vulkan device that is made at first use and shared: rebuilding a
 * document's polyhedra, and passing over a document in which nothing changed. Both benchmarks get
 * their input from document(), do one untimed update so that first-time work stays out of the
 * loop, and clear their render data while the device still exists. If setup fails the shared
 * context stays null, and each benchmark then skips itself.
 */
#include <benchmark/benchmark.h>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/PolyhedronHull.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderdata/AxesRenderData.h"
#include "vulkan/renderdata/PolyhedronRenderData.h"
#include "vulkan/renderdata/SurfaceRenderData.h"

#include <QGuiApplication>

#include <memory>
#include <mutex>

// The per-view polyhedron, surface and axes data on the offscreen device. Needs a
// display for Vulkan (xvfb-run -a).
namespace {

struct Device {
    Device() {
        // QGuiApplication keeps referring to argc and argv for as long as it lives, so they are
        // static and not locals of the constructor.
        static int argc = 1;
        static char name[] = "vulkan_bench";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) app = std::make_unique<QGuiApplication>(argc, argv);
        instance = std::make_unique<VulkanInstanceSetup>();
        // Each early return leaves context null, the one sign of failure that callers test.
        if (!instance->create(false, true)) return;
        VkPhysicalDevice physical = instance->choosePhysicalDevice(0, false);
        if (!physical) physical = instance->chooseFallbackSoftwareDevice(false);
        PhysicalDeviceInfo* info = physical ? instance->deviceInfo(physical) : nullptr;
        if (!info) return;
        instance->setChosenDevice(physical);
        VulkanOptions options;
        options.enableAdaptiveResize = false;
        options.enableThreadedRecording = false;
        context = std::make_unique<VulkanContext>(*instance, *info, options);
        if (!context->createOffscreenDevice()) context.reset();
    }
    // The device goes first, explicitly; the members then follow in reverse order of declaration:
    // context, instance, application. Reordering the fields changes that.
    ~Device() {
        if (context) context->destroyDevice();
    }
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<VulkanInstanceSetup> instance;
    std::unique_ptr<VulkanContext> context;
};

Device& device() {
    static Device d;
    return d;
}

// `count` octahedra on a grid and one reference-axes triad, with current entity lists.
std::shared_ptr<Structure> document(std::size_t count) {
    auto s = std::make_shared<Structure>(nullptr, kNoDefaultView | kNoDefaultLights);
    Scene::PolyhedronHullComponent hull;
    // One hull serves every polyhedron. It is 2 across, so the grid step of 3 keeps neighbours
    // apart.
    buildConvexHull(hull, {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, Scene::Vec3f{});
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t id = s->polyhedronManager.create().entity;
        std::unique_lock lock(s->registryMutex);
        s->registry.emplaceOrReplace<Scene::PolyhedronHullComponent>(toEntity(id), hull);
        // The grid fills x, then y, then z, 32 to a row: i = 1055 gives (93, 0, 3).
        s->registry.emplaceOrReplace<Scene::CoordinateComponent>(
            toEntity(id), Scene::Vec3d{3.0 * double(i % 32), 3.0 * double(i / 32 % 32), 3.0 * double(i / 1024)});
    }
    s->axesManager.create();
    {
        // The level is written under updateMutex, and the block ends so that the mutex is released
        // before the rebuild starts.
        std::lock_guard lock(s->entityLists.updateMutex);
        s->entityLists.pendingUpdateLevel = 3;
    }
    s->entityLists.rebuildEntityLists();
    return s;
}

// Every polyhedron rebuilt and uploaded, as after a document change.
void PolyhedraBuilt(benchmark::State& state) {
    VulkanContext* context = device().context.get();
    if (!context) return state.SkipWithError("no Vulkan device");
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::shared_ptr<Structure> s = document(count);
    PolyhedronRenderData data(*context);
    data.update(*s);
    for (auto _ : state) {
        // Marked dirty in every iteration, so that no update is measured on data already up to
        // date.
        data.setDirty();
        data.update(*s);
    }
    state.counters["polyhedra"] = static_cast<double>(count);
    state.counters["listed"] = static_cast<double>(data.opaqueFlat().size());
    data.clear();
}
BENCHMARK(PolyhedraBuilt)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A frame in which nothing changed: the polyhedra, surface and axes updates of one view.
void UnchangedFrame(benchmark::State& state) {
    VulkanContext* context = device().context.get();
    if (!context) return state.SkipWithError("no Vulkan device");
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::shared_ptr<Structure> s = document(count);
    PolyhedronRenderData polyhedra(*context);
    SurfaceRenderData surfaces(*context);
    AxesRenderData axes(*context);
    const auto frame = [&] {
        bool changed = polyhedra.update(*s);
        std::vector<std::uint32_t> ids = gatherVisibleSurfaces(*s);
        // The call stands left of ||, here and below, so it runs even when changed is already
        // true; the other way round, one change would skip the remaining steps.
        changed = surfaces.removeStale(ids) || changed;
        changed = surfaces.addNew(*s, ids) || changed;
        changed = surfaces.updateData(*s, ids) || changed;
        changed = surfaces.updateGeometry(*s, ids) || changed;
        const std::vector<std::uint32_t> triads = gatherVisibleAxes(*s);
        changed = axes.removeStale(triads) || changed;
        changed = axes.update(*s, triads) || changed;
        axes.forceRefresh = false;
        return changed;
    };
    // The first frame builds everything and its result is dropped, so the "changed" counter speaks
    // for the timed frames alone: 0 means that none reported a change.
    frame();
    bool changed = false;
    for (auto _ : state) changed = frame() || changed;
    state.counters["polyhedra"] = static_cast<double>(count);
    state.counters["changed"] = changed ? 1.0 : 0.0;
    polyhedra.clear();
    surfaces.clear();
    axes.clear();
}
BENCHMARK(UnchangedFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
