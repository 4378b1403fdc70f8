// Image export on whatever device the machine has (the software device here): one
// 3840 x 2160 PNG, and a 361-frame 640 x 480 turn written serially and with the encoding
// on the pool while the next frame renders. Prints frames per second and the shares of
// rendering, read-back and encoding. Needs a display for Vulkan (xvfb-run -a).
#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/camera/CameraReset.h"
#include "ui/export/ExportRules.h"
#include "ui/export/SequenceFrameWriter.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QVulkanDeviceFunctions>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>

namespace {

const StructureCallbacks& waterCallbacks() {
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

// Molecules on a 3 Å grid, each O with two bonded H, and a cell box.
std::shared_ptr<Structure> crystal(std::size_t atoms) {
    auto s = std::make_shared<Structure>(&waterCallbacks(), 0);
    const std::size_t molecules = atoms / 3;
    const auto side = static_cast<std::size_t>(std::cbrt(static_cast<double>(molecules))) + 1;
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

QGuiApplication& application() {
    static int argc = 1;
    static char name[] = "ui_bench";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

// One offscreen device with one view of a crystal; torn down in the program's order.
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

    bool open(std::size_t atoms) {
        application();
        RendererSettings::instance().setOption(RendererOption::AmbientOcclusion, false);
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

        std::shared_ptr<StructureFile> file = structures.addFile().lock();
        shown = crystal(atoms);
        file->openStructures->add(shown);
        file->openStructures->setActive(shown);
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
        viewport->requestedExtent = {1280, 800};
        viewport->setExtent(viewport->requestedExtent);
        CameraHandle camera(shown.get(), binding->camera);
        camera.setViewportSize(1280, 800);
        ResetCamera{binding->camera}.execute(*shown);

        FrameDocuments documents;
        documents.structures = [this] { return &structures; };
        documents.views = views.get();
        scene = std::make_unique<SceneRenderer>(context.get(), documents);
        scene->setMeshStore(&meshes);
        if (!scene->initialize()) return false;
        scene->afterPresent();
        // The lists are built on the pool and committed by the following frames.
        for (int i = 0; i < 4; ++i) {
            QThreadPool::globalInstance()->waitForDone();
            if (!frame()) return false;
        }
        return true;
    }

    bool frame() {
        binding->forceRedraw = 1;
        context->viewports().update();
        scene->beginFrame();
        VkCommandBuffer commandBuffer = scene->frameCommandBuffer();
        if (!commandBuffer) return false;
        scene->recordFrame(commandBuffer);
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

    ExportRequest request(std::uint32_t width, std::uint32_t height, std::uint32_t frame, std::uint32_t last) const {
        ExportRequest r;
        r.width = width;
        r.height = height;
        r.structure = shown;
        r.frameIndex = frame;
        r.lastFrameIndex = last;
        return r;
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

double msSince(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) * 1e-6; }

// Wall time split into what the offscreen renderer spent drawing, copying out, and the file.
struct Split {
    double render = 0.0;
    double readback = 0.0;
    double encode = 0.0;
    // encodeName: "encode" when the thread wrote the files, "encode_wait" when it only waited for the pool.
    void report(benchmark::State& state, double wall, std::int64_t frames, const std::string& encodeName = "encode") const {
        // Milliseconds per image.
        const double n = frames > 0 ? static_cast<double>(frames) : 1.0;
        state.counters["fps"] = wall > 0.0 ? 1000.0 * static_cast<double>(frames) / wall : 0.0;
        state.counters["wall_ms"] = wall / n;
        state.counters["render_ms"] = render / n;
        state.counters["readback_ms"] = readback / n;
        state.counters[encodeName + "_ms"] = encode / n;
        const double sum = render + readback + encode;
        if (sum <= 0.0) return;
        state.counters["render_share"] = render / sum;
        state.counters["readback_share"] = readback / sum;
        state.counters[encodeName + "_share"] = encode / sum;
    }
};

void Export4K(benchmark::State& state) {
    Bench bench;
    if (!bench.open(static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("export.png"));
    Split split;
    double wall = 0.0;
    std::int64_t images = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const ExportResult result = bench.scene->offscreen().renderToImage(bench.request(3840, 2160, 0, 0));
        const double rendered = msSince(timer);
        if (result.status != ExportSucceeded) {
            state.SkipWithError("the export failed");
            return;
        }
        QElapsedTimer encodeTimer;
        encodeTimer.start();
        if (!encodeImageFile(result.image, path)) {
            state.SkipWithError("the PNG could not be written");
            return;
        }
        split.encode += msSince(encodeTimer);
        split.readback += result.readbackMs;
        split.render += rendered - result.readbackMs;
        wall += msSince(timer);
        ++images;
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    split.report(state, wall, images);
}

// One full turn about the view's y axis, frames 0..360, at 640 x 480.
void Sequence360(benchmark::State& state, bool pooled) {
    Bench bench;
    if (!bench.open(static_cast<std::size_t>(state.range(0)))) {
        state.SkipWithError("no Vulkan device or view");
        return;
    }
    constexpr std::uint32_t kSteps = 360;
    CameraHandle camera(bench.shown.get(), bench.binding->camera);
    const Scene::Mat4f start = camera.rotationMatrix();
    Split split;
    double wall = 0.0;
    std::int64_t frames = 0;
    for (auto _ : state) {
        QTemporaryDir folder;
        ExportRules::SequenceSettings s;
        s.outputFolder = folder.path().toStdString();
        s.prefix = "Bench_";
        SequenceFrameWriter writer;
        QElapsedTimer timer;
        timer.start();
        for (std::uint32_t i = 0; i <= kSteps; ++i) {
            camera.setRotationFromTransform(Scene::multiply(ExportRules::rotationAbout(i, {0, 1, 0}), start));
            camera.update();
            QElapsedTimer frameTimer;
            frameTimer.start();
            const ExportResult result = bench.scene->offscreen().renderToImage(bench.request(640, 480, i, kSteps));
            const double rendered = msSince(frameTimer);
            const QString path = QString::fromStdString(ExportRules::sequenceFramePath(s, static_cast<std::int32_t>(i)).string());
            QElapsedTimer encodeTimer;
            encodeTimer.start();
            const bool written = result.status == ExportSucceeded &&
                                 (pooled ? writer.write(result.image, path) : encodeImageFile(result.image, path));
            // With the pool this is only the wait for the frame before.
            split.encode += msSince(encodeTimer);
            if (!written) {
                state.SkipWithError("a frame could not be rendered or written");
                return;
            }
            split.readback += result.readbackMs;
            split.render += rendered - result.readbackMs;
        }
        QElapsedTimer drainTimer;
        drainTimer.start();
        if (!writer.finish()) {
            state.SkipWithError("the last frame could not be written");
            return;
        }
        split.encode += msSince(drainTimer);
        wall += msSince(timer);
        frames += kSteps + 1;
    }
    state.counters["atoms"] = static_cast<double>(state.range(0));
    split.report(state, wall, frames, pooled ? "encode_wait" : "encode");
}

} // namespace

BENCHMARK(Export4K)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(Sequence360, Serial, false)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK_CAPTURE(Sequence360, EncodeOnPool, true)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
