#pragma once

// One offscreen device with one view (1280 x 800 unless a bench asks otherwise) of a
// generated crystal, shared by the renderer benchmarks. Needs a display for Vulkan (xvfb-run -a).
#include "appcore/StructureCallbacksImpl.h"
#include "appcore/StructureList.h"
#include "commands/LoadOptionsFromSettings.h"
#include "environment/RendererSettings.h"
#include "io/formats/LoadDriver.h"
#include "platform/ProcessInfo.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/CameraReset.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThreadPool>
#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace scenebench {

// The least GPU time of each pass, and of a whole frame's passes, over a bench's frames.
struct FastestPasses {
    std::vector<double> pass = std::vector<double>(PassTimestamps::kMarkCount, 1e300);
    double total = 1e300;
    void add(const std::vector<double>& ms) {
        for (std::size_t i = 0; i < ms.size() && i < pass.size(); ++i) pass[i] = std::min(pass[i], ms[i]);
        if (!ms.empty()) total = std::min(total, std::accumulate(ms.begin(), ms.end(), 0.0));
    }
};

inline const StructureCallbacks& waterCallbacks() {
    static const StructureCallbacks c = [] {
        StructureCallbacks r;
        r.elementColor = [](std::uint8_t z) {
            return z == 8 ? std::array<float, 4>{1.0f, 0.05f, 0.05f, 1.0f} : std::array<float, 4>{1.0f, 1.0f, 1.0f, 1.0f};
        };
        r.displayRadius = [](std::uint8_t z) { return z == 8 ? 0.3 : 0.2; };
        return r;
    }();
    return c;
}

// Molecules on a 3 Å grid, each O with two bonded H, and a cell box; with a default view.
inline std::shared_ptr<Structure> crystal(std::size_t atoms) {
    auto s = std::make_shared<Structure>(&waterCallbacks(), 0);
    const std::size_t molecules = atoms / 3;
    const auto side = static_cast<std::size_t>(std::cbrt(static_cast<double>(molecules))) + 1;
    s->bondManager.reserve(2 * molecules);
    for (std::size_t m = 0; m < molecules; ++m) {
        const double x = 3.0 * double(m % side), y = 3.0 * double(m / side % side), z = 3.0 * double(m / side / side);
        const auto o = s->atomManager.create(8, {x, y, z}, "O").entity;
        const auto h1 = s->atomManager.create(1, {x + 0.96, y, z}, "H").entity;
        const auto h2 = s->atomManager.create(1, {x - 0.24, y + 0.93, z}, "H").entity;
        s->bondManager.create(o, h1, 1, BondCreateMode::Plain);
        s->bondManager.create(o, h2, 1, BondCreateMode::Plain);
    }
    s->boxManager.create("Unit Cell");
    updateStructure(*s);
    return s;
}

// The molecules of crystal() as an XYZ file (no bonds, no cell: the reader's own), written
// as compare-peer writes it for the program and the peer.
inline bool writeCrystalXyz(std::size_t atoms, const std::filesystem::path& path) {
    std::ofstream out(path);
    const std::size_t molecules = atoms / 3;
    const auto side = static_cast<std::size_t>(std::cbrt(static_cast<double>(molecules))) + 1;
    out << 3 * molecules << "\nwater crystal\n";
    char line[160];
    for (std::size_t m = 0; m < molecules; ++m) {
        const double x = 3.0 * double(m % side), y = 3.0 * double(m / side % side), z = 3.0 * double(m / side / side);
        std::snprintf(line, sizeof line, "O %.3f %.3f %.3f\nH %.3f %.3f %.3f\nH %.3f %.3f %.3f\n", x, y, z, x + 0.96, y,
                      z, x - 0.24, y + 0.93, z);
        out << line;
    }
    out.close();
    return static_cast<bool>(out);
}

// The generated crystal read from its XYZ file the way the program opens a file: the
// program's element data and bond rules, the default view's background and reference
// axes. Empty when the file could not be written or read. With VEXORAL_BENCH_STRUCTURE
// naming a structure file, that file is read instead (compare-peer's crystal with
// displacements), `atoms` only naming the case.
inline std::shared_ptr<Structure> loadedCrystal(std::size_t atoms, StructureList& structures) {
    static const bool referenceData = [] {
        loadReferenceDataAndCallbacks();
        return true;
    }();
    (void)referenceData;
    std::error_code error;
    const char* given = std::getenv("VEXORAL_BENCH_STRUCTURE");
    const bool generated = given == nullptr || *given == '\0';
    const std::filesystem::path path =
        generated ? std::filesystem::temp_directory_path(error) / ("vexoral-bench-crystal-" + std::to_string(atoms) + ".xyz")
                  : std::filesystem::path(given);
    if (generated && (error || !writeCrystalXyz(atoms, path))) return nullptr;
    std::shared_ptr<StructureFile> file = structures.addFile().lock();
    if (!file || !file->openStructures) return nullptr;
    FormatRegistry registry(false);
    registry.options = makeLoadOptions();
    LoadResult result;
    loadStructureFile(result, registry, *file->openStructures, path.string(), {}, 0, false);
    if (generated) std::filesystem::remove(path, error);
    if (result.status != LoadStatus::Ok || result.structures.empty()) return nullptr;
    std::shared_ptr<Structure> loaded = result.structures.front().lock();
    if (loaded) file->openStructures->setActive(loaded);
    return loaded;
}

inline QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "vulkan_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// One offscreen device with one 1280 x 800 view of a crystal; torn down in the program's order.
struct Bench {
    ~Bench() {
        QThreadPool::globalInstance()->waitForDone();
        if (!context) return;
        if (context->hasDevice()) context->device().functions()->vkDeviceWaitIdle(context->device().device());
        if (scene) scene->release();
        if (views && shown) views->closeStructure(shown);
        context->viewports().releaseAll();
        context->destroyDevice();
    }

    // `prepare` changes the generated crystal before the view shows it. With
    // `programDocument` the crystal is the one the program shows for the same file
    // (loadedCrystal), else the one built here (crystal).
    bool open(std::size_t atoms, double* initializeMs, const std::function<void(Structure&)>& prepare = {},
              VkExtent2D viewSize = {1280, 800}, bool programDocument = false) {
        application();
        RendererSettings::instance();
        instance = std::make_unique<VulkanInstanceSetup>();
        if (!instance->create(false, true)) return false;
        VkPhysicalDevice physical = instance->choosePhysicalDevice(0, false);
        if (!physical) physical = instance->chooseFallbackSoftwareDevice(false);
        PhysicalDeviceInfo* device = physical ? instance->deviceInfo(physical) : nullptr;
        if (!device) return false;
        instance->setChosenDevice(physical);
        VulkanOptions options;
        options.enableAdaptiveResize = false;
        options.enableThreadedRecording = false;
        context = std::make_unique<VulkanContext>(*instance, *device, options);
        if (!context->createOffscreenDevice()) return false;
        context->setFrameState(FrameState::Ready);

        std::shared_ptr<StructureFile> file;
        if (programDocument) {
            shown = loadedCrystal(atoms, structures);
            if (!shown) return false;
            file = structures.findFile(shown).lock();
        } else {
            file = structures.addFile().lock();
            shown = crystal(atoms);
        }
        if (!file) return false;
        if (prepare) {
            prepare(*shown);
            updateStructure(*shown);
        }
        if (!programDocument) {
            file->openStructures->add(shown);
            file->openStructures->setActive(shown);
        }
        views = std::make_unique<ViewportManager>(*context);
        views->activeCamera = [](Structure& s) { return s.cameraManager.activeCamera(); };
        windowOwner = std::make_shared<int>(0);
        window = std::shared_ptr<ImGuiLayer>(windowOwner, reinterpret_cast<ImGuiLayer*>(windowOwner.get()));
        views->createWindow = [this](ViewBinding&) { return std::weak_ptr<ImGuiLayer>(window); };
        binding = views->createViewport(file, shown, ViewBinding::kNoCamera).lock();
        views->update();
        context->viewports().update();
        std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
        if (!viewport || binding->camera == ViewBinding::kNoCamera) return false;
        viewport->requestedExtent = viewSize;
        viewport->setExtent(viewport->requestedExtent);
        CameraHandle camera(shown.get(), binding->camera);
        camera.setViewportSize(viewSize.width, viewSize.height);
        ResetCamera{binding->camera}.execute(*shown);

        FrameDocuments documents;
        documents.structures = [this] { return &structures; };
        documents.views = views.get();
        scene = std::make_unique<SceneRenderer>(context.get(), documents);
        scene->setMeshStore(&meshes);
        QElapsedTimer timer;
        timer.start();
        if (!scene->initialize()) return false;
        if (initializeMs) *initializeMs = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        scene->afterPresent();
        // The lists are built on the pool and committed by the following frames.
        for (int i = 0; i < 4; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            if (!frame()) return false;
        }
        return true;
    }

    // A redraw of the view, submitted and waited for.
    bool frame(double* recordMs = nullptr) {
        binding->forceRedraw = 1;
        context->viewports().update();
        scene->beginFrame();
        VkCommandBuffer commandBuffer = scene->frameCommandBuffer();
        if (!commandBuffer) return false;
        QElapsedTimer timer;
        timer.start();
        scene->recordFrame(commandBuffer);
        if (recordMs) *recordMs = static_cast<double>(timer.nsecsElapsed()) * 1e-6;
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        QVulkanDeviceFunctions* f = context->device().functions();
        {
            std::lock_guard lock(context->queueMutex());
            if (f->vkQueueSubmit(context->device().graphicsQueue(), 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS)
                return false;
            f->vkQueueWaitIdle(context->device().graphicsQueue());
        }
        scene->endFrame();
        scene->afterPresent();
        return true;
    }

    GpuMeshStore meshes;
    StructureList structures;
    std::unique_ptr<VulkanInstanceSetup> instance;
    std::unique_ptr<VulkanContext> context;
    std::unique_ptr<ViewportManager> views;
    std::unique_ptr<SceneRenderer> scene;
    std::shared_ptr<Structure> shown;
    std::shared_ptr<ViewBinding> binding;
    std::shared_ptr<int> windowOwner;
    std::shared_ptr<ImGuiLayer> window;
};

// Runs the bench's frames with the pass timestamps on, keeping each pass's least time; false
// when the device cannot time its passes.
inline bool timeFrames(benchmark::State& state, Bench& bench, FastestPasses& fastest) {
    const bool timed = bench.scene->passTimestamps().enable();
    std::int64_t frames = 0;
    // The process's CPU time per frame: on the software device the passes run on the CPU, and
    // its timestamps of compute passes say little.
    const double cpuBefore = Platform::processCpuSeconds();
    for (auto _ : state) {
        if (!bench.frame()) {
            state.SkipWithError("a frame failed");
            break;
        }
        ++frames;
        fastest.add(bench.scene->passTimestamps().read());
    }
    if (frames > 0)
        state.counters["cpu_ms_per_frame"] =
            1e3 * (Platform::processCpuSeconds() - cpuBefore) / static_cast<double>(frames);
    return timed;
}

} // namespace scenebench
