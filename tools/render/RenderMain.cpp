#include "appcore/StructureCallbacksImpl.h"
#include "appcore/StructureList.h"
#include "environment/DefaultViewSettings.h"
#include "environment/RendererSettings.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "io/native/ImageFile.h"
#include "io/native/NativeDocument.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/reference/ReferenceData.h"
#include "scene/Structure.h"
#include "scene/camera/CameraReset.h"
#include "scene/camera/ViewFraming.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QGuiApplication>
#include <QThreadPool>
#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int kUsage = 2;
constexpr int kFailed = 1;
// Document steps that build the lists, each followed by a frame that commits them.
constexpr int kWarmFrames = 3;

bool parseSide(const char* text, std::uint32_t& side) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end != '\0' || value <= 0 || value > 65535) return false;
    side = static_cast<std::uint32_t>(value);
    return true;
}

// The frame the render thread would run, submitted and waited for here.
bool runFrame(VulkanContext& context, SceneRenderer& renderer) {
    context.viewports().update();
    renderer.beginFrame();
    VkCommandBuffer commandBuffer = renderer.frameCommandBuffer();
    if (!commandBuffer) return false;
    renderer.recordFrame(commandBuffer);
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commandBuffer;
    QVulkanDeviceFunctions* f = context.device().functions();
    {
        std::lock_guard lock(context.queueMutex());
        if (f->vkQueueSubmit(context.device().graphicsQueue(), 1, &submit, VK_NULL_HANDLE) != VK_SUCCESS) return false;
        f->vkQueueWaitIdle(context.device().graphicsQueue());
    }
    renderer.endFrame();
    renderer.afterPresent();
    return true;
}

// A new document gets the configured background unless its file carried one.
void applyDefaultBackground(const LoadResult& result) {
    if (result.postLoadFlags[PostLoad::Background] != 0) return;
    const BackgroundDefaults background = getBackgroundDefaults();
    for (const std::weak_ptr<Structure>& weak : result.structures) {
        std::shared_ptr<Structure> structure = weak.lock();
        if (!structure) continue;
        std::unique_lock lock(structure->registryMutex);
        Scene::SceneContext& scene = *structure->sceneContext();
        scene.backgroundColorA = background.firstColor;
        scene.backgroundColorB = background.secondColor;
        scene.backgroundType = background.style;
    }
}

// The largest extent of the export's aspect ratio that the on-screen targets hold.
VkExtent2D viewExtent(VkExtent2D limit, std::uint32_t width, std::uint32_t height) {
    const double scale = std::min({1.0, static_cast<double>(limit.width) / width,
                                   static_cast<double>(limit.height) / height});
    return {std::max(1u, static_cast<std::uint32_t>(width * scale)),
            std::max(1u, static_cast<std::uint32_t>(height * scale))};
}

// Torn down in the program's order on every return: the device goes last, by hand.
struct Renderer {
    ~Renderer() {
        QThreadPool::globalInstance()->waitForDone();
        if (!context) return;
        if (context->hasDevice()) context->device().functions()->vkDeviceWaitIdle(context->device().device());
        if (scene) scene->release();
        if (views && shown) views->closeStructure(shown);
        context->viewports().releaseAll();
        context->destroyDevice();
    }

    GpuMeshStore meshes;
    std::unique_ptr<VulkanInstanceSetup> instance;
    std::unique_ptr<VulkanContext> context;
    std::unique_ptr<ViewportManager> views;
    std::unique_ptr<SceneRenderer> scene;
    std::shared_ptr<Structure> shown;
};

int render(const std::string& path, const std::string& output, std::uint32_t width, std::uint32_t height) {
    StructureList structures;
    std::shared_ptr<StructureFile> file = structures.addFile().lock();
    FormatRegistry registry(false);
    LoadResult result;
    loadStructureFile(result, registry, *file->openStructures, path, {}, 0, false);
    if (result.status != LoadStatus::Ok) {
        std::fprintf(stderr, "vexoral-render: cannot load %s\n", path.c_str());
        return kFailed;
    }
    applyDefaultBackground(result);
    std::shared_ptr<Structure> structure = file->openStructures->active().lock();
    if (!structure && !result.structures.empty()) structure = result.structures.front().lock();
    if (!structure) {
        std::fprintf(stderr, "vexoral-render: %s holds no structure\n", path.c_str());
        return kFailed;
    }

    Renderer r;
    r.instance = std::make_unique<VulkanInstanceSetup>();
    if (!r.instance->create(false, true)) {
        std::fprintf(stderr, "vexoral-render: no Vulkan instance (is a Vulkan driver installed?)\n");
        return kFailed;
    }
    VkPhysicalDevice physical = r.instance->choosePhysicalDevice(0, false);
    if (!physical) physical = r.instance->chooseFallbackSoftwareDevice(false);
    PhysicalDeviceInfo* device = physical ? r.instance->deviceInfo(physical) : nullptr;
    if (!device) {
        std::fprintf(stderr, "vexoral-render: no Vulkan device\n");
        return kFailed;
    }
    r.instance->setChosenDevice(physical);
    VulkanOptions options;
    options.enableAdaptiveResize = false;
    options.enableThreadedRecording = false;
    r.context = std::make_unique<VulkanContext>(*r.instance, *device, options);
    if (!r.context->createOffscreenDevice()) {
        std::fprintf(stderr, "vexoral-render: cannot create the Vulkan device\n");
        return kFailed;
    }
    r.context->setFrameState(FrameState::Ready);

    r.views = std::make_unique<ViewportManager>(*r.context);
    r.shown = structure;
    r.views->activeCamera = [](Structure& s) { return s.cameraManager.activeCamera(); };
    // A view whose window is gone is closed at the end of its frame; the tool has no
    // interface, so an owner that is never a real window stands in for it.
    auto windowOwner = std::make_shared<int>(0);
    std::shared_ptr<ImGuiLayer> window(windowOwner, reinterpret_cast<ImGuiLayer*>(windowOwner.get()));
    r.views->createWindow = [&window](ViewBinding&) { return std::weak_ptr<ImGuiLayer>(window); };
    std::shared_ptr<ViewBinding> binding = r.views->createViewport(file, structure, ViewBinding::kNoCamera).lock();
    r.views->update();
    r.context->viewports().update();
    std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
    if (!viewport || binding->camera == ViewBinding::kNoCamera) {
        std::fprintf(stderr, "vexoral-render: cannot open a view\n");
        return kFailed;
    }
    viewport->requestedExtent = viewExtent(r.context->renderExtent(), width, height);
    viewport->setExtent(viewport->requestedExtent);
    // Framed as a newly opened document is: reset, then fitted at the view's aspect.
    CameraHandle camera(structure.get(), binding->camera);
    camera.setViewportSize(viewport->requestedExtent.width, viewport->requestedExtent.height);
    ResetCamera{binding->camera}.execute(*structure);

    FrameDocuments documents;
    documents.structures = [&structures] { return &structures; };
    documents.views = r.views.get();
    r.scene = std::make_unique<SceneRenderer>(r.context.get(), documents);
    r.scene->setMeshStore(&r.meshes);
    if (!r.scene->initialize()) {
        std::fprintf(stderr, "vexoral-render: cannot initialise the renderer\n");
        return kFailed;
    }
    bool ok = true;
    r.scene->afterPresent();
    for (int i = 0; ok && i < kWarmFrames; ++i) {
        QThreadPool::globalInstance()->waitForDone();
        binding->forceRedraw = 1;
        ok = runFrame(*r.context, *r.scene);
    }

    int status = kFailed;
    std::string writeError = "the image could not be encoded";
    if (ok) {
        ExportRequest request;
        request.width = width;
        request.height = height;
        request.format = 1;
        request.structure = structure;
        const ExportResult image = r.scene->offscreen().renderToImage(request);
        if (!image.notice.empty()) std::fprintf(stderr, "vexoral-render: %s\n", image.notice.c_str());
        if (image.status != ExportSucceeded) {
            std::fprintf(stderr, "vexoral-render: export failed with status %d\n", image.status);
        } else if (std::vector<std::uint8_t> png; !encodeImage(image.image, "png", png) ||
                                                   !writeFileAtomically(output, png, writeError)) {
            std::fprintf(stderr, "vexoral-render: cannot write %s: %s\n", output.c_str(), writeError.c_str());
        } else {
            std::printf("%s: %ux%u in %.1f ms\n", output.c_str(), width, height,
                        static_cast<double>(image.elapsedMs));
            status = 0;
        }
    } else {
        std::fprintf(stderr, "vexoral-render: a frame failed\n");
    }
    return status;
}

// Qt makes Vulkan instances only through a platform that has them. With a display that is
// xcb's; without one the display platform, which needs no window system (the export renders
// offscreen and never makes a surface); failing both, the offscreen platform, so that the
// tool can still say why it cannot render instead of aborting.
void choosePlatform() {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return;
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "vkkhrdisplay;offscreen"
                                                                       : "xcb;vkkhrdisplay;offscreen");
}

} // namespace

// Renders the active structure of FILE offscreen, as the program's view frames it, into a PNG.
int main(int argc, char** argv) {
    std::uint32_t width = 1280;
    std::uint32_t height = 800;
    const bool sized = argc == 5 && parseSide(argv[3], width) && parseSide(argv[4], height);
    if (argc != 3 && !sized) {
        std::fputs("usage: vexoral-render FILE OUT.png [W H]\n"
                   "Loads FILE as the program opens it and renders its active structure offscreen at W x H\n"
                   "pixels (default 1280 x 800) into the PNG OUT.png. Needs a Vulkan driver, no display.\n",
                   stderr);
        return kUsage;
    }
    choosePlatform();
    QGuiApplication app(argc, argv);
    // The renderer's CVars at their defaults, and the element tables and callbacks a load
    // colours and sizes atoms with; nothing is saved back.
    RendererSettings::instance();
    loadReferenceTables();
    setDefaultStructureCallbacks(applicationStructureCallbacks());
    return render(argv[1], argv[2], width, height);
}
