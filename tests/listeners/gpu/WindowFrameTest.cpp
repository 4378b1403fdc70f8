#include "vulkan/VulkanTestEnvironment.h"
#include "vulkan/renderer/OneViewRendererFixture.h"

#include "listeners/ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "scene/Structure.h"
#include "scene/SceneContext.h"
#include "scene/StructureUpdate.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/ImGuiInputHandlers.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/HoverPixel.h"
#include "scene/EntityHandle.h"
#include "vulkan/GpuImage.h"
#include "vulkan/SelectionDisplayGuard.h"
#include "vulkan/Swapchain.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanWindow.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

constexpr std::uint32_t kExportSize = 96;
constexpr std::uint32_t kSphereFinest = 7; // the sphere mesh of the finest level of detail

// Runs the event loop until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 60000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// The program's frame on a real window: the context presents, the scene renderer draws one
// view of an atom, and the bus is wired as the program wires it, so that the menu's events
// go through their listeners into the frames that serve them. The validation layer must
// stay silent for the whole test, warnings included.
class WindowFrameTest : public testing::Test {
protected:
    void SetUp() override {
        RendererSettings& settings = RendererSettings::instance();
        savedQuality_ = settings.modelQuality;
        savedFrameRate_ = settings.frameRateSettings;
        savedAlphaBufferSize_ = settings.vulkanSettings.alphaBufferSize;
        settings.vulkanSettings.alphaBufferSize = 64;
        settings.modelQuality = 2;
        settings.frameRateSettings.msaaChosen = true;
        settings.frameRateSettings.msaaSamples = 1;

        instance_ = makeTestInstance(true);
        if (!instance_.instance) VX_MISSING_GPU("no Vulkan device");
        ASSERT_TRUE(instance_.validation) << "the validation layer is needed (vulkan-validationlayers)";
        VulkanOptions options = testVulkanOptions();
        options.enableThreadedRecording = true; // the program's default
        context_ = std::make_unique<VulkanContext>(*instance_.instance, *instance_.device, options);
        window_ = std::make_unique<VulkanWindow>(*instance_.instance);
        window_->resize(320, 240);
        context_->setWindow(window_.get());

        views_ = std::make_unique<ViewportManager>(*context_);
        views_->activeCamera = [](Structure& s) { return s.cameraManager.activeCamera(); };
        views_->createWindow = [this](ViewBinding&) { return std::weak_ptr<ImGuiLayer>(windowStandIn_); };
        services_ = std::make_unique<ListenerTestServices>(structures_);
        services_->vulkan = context_.get();
        services_->viewports = views_.get();
        // The interface's own input state, without its renderer: the mouse handler feeds it.
        ui_ = std::make_unique<UIContext>(services_.get(), nullptr);
        ASSERT_TRUE(ui_->initialize());
        services_->ui = ui_.get();

        FrameDocuments documents;
        documents.bus = &services_->bus;
        documents.structures = [this] { return &structures_; };
        documents.views = views_.get();
        documents.windowVisible = [](const ViewBinding&) { return true; };
        renderer_ = std::make_unique<SceneRenderer>(context_.get(), documents);
        renderer_->setMeshStore(&meshes_);
        context_->setRenderer(renderer_.get());
        window_->onFirstExpose = [this] {
            if (!context_->createDevice() || !renderer_->initialize()) return false;
            context_->setFrameState(FrameState::Ready);
            return true;
        };
        resetValidationMessages();
        window_->show();
        ASSERT_TRUE(pumpUntil([this] { return context_->presentedFrames() >= 2; })) << "the window presents";
        openOneAtomView();
    }

    void TearDown() override {
        if (context_) {
            if (views_ && structure_) views_->closeStructure(structure_);
            context_->destroyDevice();
            context_->setRenderer(nullptr);
        }
        renderer_.reset();
        window_.reset();
        if (services_) services_->ui = nullptr;
        if (ui_) ui_->shutdown();
        ui_.reset();
        services_.reset();
        views_.reset();
        context_.reset();
        if (instance_.instance) instance_.instance->destroyInstance();
        RendererSettings& settings = RendererSettings::instance();
        settings.modelQuality = savedQuality_;
        settings.frameRateSettings = savedFrameRate_;
        settings.vulkanSettings.alphaBufferSize = savedAlphaBufferSize_;
        const std::vector<std::string> messages = validationMessages();
        EXPECT_TRUE(messages.empty()) << messages.size() << " validation messages, the first: " << messages.front();
    }

    void openOneAtomView() {
        file_ = structures_.addFile().lock();
        structure_ = file_->openStructures->create(0).lock();
        ASSERT_TRUE(structure_);
        atom_ = structure_->atomManager.create(8, {0.0f, 0.0f, 0.0f}, "O1").entity;
        ASSERT_TRUE(updateStructure(*structure_));
        binding_ = views_->createViewport(file_, structure_, ViewBinding::kNoCamera).lock();
        ASSERT_TRUE(binding_);
        binding_->renderEnabled = 1; // what the view's window says while it is shown
        ASSERT_TRUE(pumpUntil([this] { return !binding_->viewport.expired(); }));
        viewport_ = binding_->viewport.lock();
        CameraHandle(structure_.get(), binding_->camera).update();
        framesAfter([] {}, 4);
    }

    // Runs `act`, then at least `frames` presented frames.
    void framesAfter(const std::function<void()>& act, std::uint64_t frames) {
        act();
        const std::uint64_t target = context_->presentedFrames() + frames;
        ASSERT_TRUE(pumpUntil([&] { return context_->presentedFrames() >= target; }));
    }

    // The menu's events, queued as the menu queues them and delivered by the next frame.
    template <class... E>
    void chooseFromMenu(E... events) {
        (services_->bus.enqueue(std::move(events)), ...);
    }

    QImage exportImage() {
        ExportRequest request;
        request.width = kExportSize;
        request.height = kExportSize;
        request.structure = structure_;
        ExportResult result = renderer_->offscreen().renderToImage(request);
        EXPECT_EQ(result.status, ExportSucceeded);
        return result.image.convertToFormat(QImage::Format_RGBA8888);
    }

    // The on-screen frame draws the view again and its pick pass finds the atom in the
    // middle of the image.
    bool picksTheAtom() {
        VkExtent2D extent{};
        {
            std::lock_guard lock(viewport_->mutex);
            extent = viewport_->extent;
        }
        viewport_->viewState.setInt(20, -1);
        storeHoverPixel(*viewport_, {static_cast<std::int32_t>(extent.width / 2), static_cast<std::int32_t>(extent.height / 2)});
        binding_->forceRedraw = 1;
        return pumpUntil([this] { return viewport_->viewState.getInt(20) == static_cast<std::int32_t>(atom_); }, 20000);
    }

    std::uint32_t finestSphereIndices() { return meshes_.meshes().find(0, kSphereFinest).indexCount; }

    TestInstance instance_;
    std::unique_ptr<VulkanContext> context_;
    std::unique_ptr<VulkanWindow> window_;
    std::shared_ptr<ImGuiLayer> windowStandIn_ = renderertest::windowStandIn();
    GpuMeshStore meshes_;
    StructureList structures_;
    std::unique_ptr<ViewportManager> views_;
    std::unique_ptr<ListenerTestServices> services_;
    std::unique_ptr<UIContext> ui_;
    std::unique_ptr<SceneRenderer> renderer_;
    std::shared_ptr<StructureFile> file_;
    std::shared_ptr<Structure> structure_;
    std::shared_ptr<ViewBinding> binding_;
    std::shared_ptr<Viewport> viewport_;
    std::uint32_t atom_ = 0;
    SelectionDisplayGuard selectionDisplay_;

private:
    std::uint8_t savedQuality_ = 2;
    FrameRateSettings savedFrameRate_;
    std::int32_t savedAlphaBufferSize_ = 0;
};

// Pixels whose channels differ by more than a rounding step.
int differingPixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return a.width() * a.height();
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2 ||
                std::abs(qBlue(p) - qBlue(q)) > 2 || std::abs(qAlpha(p) - qAlpha(q)) > 2)
                ++count;
        }
    return count;
}

bool atomInTheMiddle(const QImage& image, const QImage& background) {
    return image.pixel(image.width() / 2, image.height() / 2) != background.pixel(0, 0);
}

TEST_F(WindowFrameTest, ModelQualityAndSampleCountRecreateTheRendererBetweenFrames) {
    const QImage before = exportImage();
    ASSERT_FALSE(before.isNull());
    ASSERT_TRUE(atomInTheMiddle(before, before)) << "the export shows the atom";
    const std::uint32_t normalSphere = finestSphereIndices();
    ASSERT_GT(normalSphere, 0u);
    ASSERT_TRUE(picksTheAtom()) << "the frame draws the view and picks";

    // The same quality again: everything made anew draws the same picture.
    framesAfter([&] { chooseFromMenu(RecreateRendererEvent{}); }, 3);
    EXPECT_EQ(finestSphereIndices(), normalSphere);
    EXPECT_EQ(differingPixels(exportImage(), before), 0) << "a re-created renderer draws what it drew";
    EXPECT_TRUE(picksTheAtom()) << "the view is drawn again after the re-creation";

    // "High": the mesh store is rebuilt at that level, the view still draws.
    framesAfter([&] { chooseFromMenu(SetModelQualityEvent{3}, RecreateRendererEvent{}); }, 3);
    EXPECT_EQ(RendererSettings::instance().modelQuality, 3);
    EXPECT_GT(finestSphereIndices(), normalSphere) << "the spheres are finer at quality 3";
    const QImage high = exportImage();
    EXPECT_TRUE(atomInTheMiddle(high, before));
    EXPECT_LT(differingPixels(high, before), static_cast<int>(kExportSize * kExportSize / 20))
        << "a finer mesh moves the atom's outline only";
    EXPECT_TRUE(picksTheAtom());

    // "MSAA x4": the renderer takes the count and re-creates itself; the choice is kept.
    if (!context_->capabilities().contains(DeviceCapability::Msaa4x)) GTEST_SKIP() << "no 4x multisampling";
    framesAfter([&] { chooseFromMenu(SetMultisamplingEvent{4}); }, 3);
    EXPECT_EQ(renderer_->sampleCount(), 4u);
    EXPECT_EQ(RendererSettings::instance().frameRateSettings.msaaSamples, 4);
    EXPECT_TRUE(RendererSettings::instance().frameRateSettings.msaaChosen);
    const QImage multisampled = exportImage();
    EXPECT_TRUE(atomInTheMiddle(multisampled, before));
    EXPECT_LT(differingPixels(multisampled, high), static_cast<int>(kExportSize * kExportSize / 20))
        << "four samples smooth the outline only";
    EXPECT_TRUE(picksTheAtom());
}

// The Window menu's scales: the window uses at most 2, the setting keeps what was asked
// for, and a negative scale means automatic (the device pixel ratio).
TEST_F(WindowFrameTest, TheUiScaleIsClampedForTheWindowButStoredAsRequested) {
    DevicePixelRatioWatcher& watcher = window_->pixelRatioWatcher();
    struct Case {
        float requested;
        float used;
    } cases[] = {{3.0f, 2.0f}, {1.25f, 1.25f}, {-1.0f, 0.0f}};
    for (const Case& c : cases) {
        framesAfter([&] { chooseFromMenu(SetUiScaleEvent{c.requested}); }, 2);
        EXPECT_FLOAT_EQ(watcher.uiScale(), c.used) << c.requested;
        EXPECT_DOUBLE_EQ(SettingsStore::instance().readDouble("Vexoral", "UIScale", 0.0), c.requested);
    }
    EXPECT_FLOAT_EQ(watcher.effectiveUiScale(), watcher.devicePixelRatio());
    EXPECT_TRUE(picksTheAtom()) << "frames go on after the scale changes";
}

// The mouse handler stores the pixel under the pointer between two frames: the next frame
// draws the view with that pixel picked, and a press waiting for that pick gets it as the
// structure's hovered entity at once, before its release could be handled.
// On a window whose channel order the device can write, the view's image takes it, so that
// the interface copies the image into the window as it is; in either order it holds the
// colours an export of the view shows.
TEST_F(WindowFrameTest, TheViewsImageTakesTheWindowsChannelOrderAndKeepsItsColours) {
    RendererSettings& settings = RendererSettings::instance();
    const bool onDemand = settings.hasOption(RendererOption::RenderOnDemand);
    settings.setOption(RendererOption::RenderOnDemand, true); // the image stays once drawn
    std::shared_ptr<GpuImage> colour = viewport_->colourImage.lock();
    ASSERT_TRUE(colour && colour->image);
    const VkFormat format = colour->imageInfo.format;
    EXPECT_EQ(format, context_->viewImageFormat());
    if (context_->swapchain().format() == VK_FORMAT_B8G8R8A8_UNORM &&
        context_->capabilities().contains(DeviceCapability::StorageWriteWithoutFormat)) {
        EXPECT_EQ(format, VK_FORMAT_B8G8R8A8_UNORM) << "the software device writes, samples and copies BGRA";
    }
    {
        // Red and blue far apart: swapped, they show.
        std::unique_lock lock(structure_->registryMutex);
        Scene::SceneContext* scene = structure_->sceneContext();
        scene->backgroundColorA = scene->backgroundColorB = {0.9f, 0.5f, 0.1f, 1.0f};
    }
    framesAfter([this] { binding_->forceRedraw = 1; }, 4);
    VkExtent2D extent{};
    {
        std::lock_guard lock(viewport_->mutex);
        extent = viewport_->presentedExtent;
    }
    ASSERT_GT(extent.width, 0u);
    const std::vector<std::uint8_t> pixels =
        readBackImage(*context_, colour->image, colour->imageInfo.extent.width, colour->imageInfo.extent.height,
                      VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT,
                      VK_ACCESS_2_SHADER_SAMPLED_READ_BIT);
    ASSERT_FALSE(pixels.empty());
    const bool bgra = format == VK_FORMAT_B8G8R8A8_UNORM;
    const auto shown = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = pixels.data() + (std::size_t(y) * colour->imageInfo.extent.width + x) * 4;
        return bgra ? qRgba(p[2], p[1], p[0], p[3]) : qRgba(p[0], p[1], p[2], p[3]);
    };
    const QImage exported = exportImage();
    ASSERT_FALSE(exported.isNull());
    const QRgb background = exported.pixel(0, 0);
    for (const auto& [x, y] : {std::pair<std::uint32_t, std::uint32_t>{0, 0}, {extent.width - 1, extent.height - 1}}) {
        const QRgb seen = shown(x, y);
        EXPECT_LE(std::abs(qRed(seen) - qRed(background)), 1) << x << ", " << y;
        EXPECT_LE(std::abs(qGreen(seen) - qGreen(background)), 1) << x << ", " << y;
        EXPECT_LE(std::abs(qBlue(seen) - qBlue(background)), 1) << x << ", " << y;
        EXPECT_EQ(qAlpha(seen), 255) << x << ", " << y;
    }
    EXPECT_NE(shown(extent.width / 2, extent.height / 2), shown(0, 0)) << "the atom in the middle";
    settings.setOption(RendererOption::RenderOnDemand, onDemand);
}

TEST_F(WindowFrameTest, AMouseMoveOverTheViewIsPickedInTheNextFrame) {
    RendererSettings& settings = RendererSettings::instance();
    const bool onDemand = settings.hasOption(RendererOption::RenderOnDemand);
    settings.setOption(RendererOption::RenderOnDemand, true); // only requests draw the view
    InputEnvironment environment;
    environment.services = services_.get();
    environment.structures = &structures_;
    environment.swapchainExtent = [this] {
        const VkExtent2D extent = context_->presentExtent();
        return std::pair<std::uint32_t, std::uint32_t>{extent.width, extent.height};
    };
    InputManager input(std::move(environment));
    ImGuiMouseHandler handler(&input);
    {
        std::lock_guard lock(views_->viewMutex);
        views_->activeBinding = binding_;
    }
    VkExtent2D extent{};
    {
        std::lock_guard lock(viewport_->mutex);
        extent = viewport_->extent;
        viewport_->requestedExtent = extent;
    }
    viewport_->imageOrigin = {0, 0};
    framesAfter([] {}, 3); // settled: nothing asks for the view any more
    ASSERT_EQ(viewport_->viewState.getInt(20), -1) << "nothing picked yet";

    const QPointF middle(extent.width / 2.0, extent.height / 2.0);
    QMouseEvent move(QEvent::MouseMove, middle, middle, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    const std::array<std::int32_t, 2> pixel{static_cast<std::int32_t>(extent.width / 2),
                                            static_cast<std::int32_t>(extent.height / 2)};
    framesAfter(
        [&] {
            handler.handle(&move);
            viewport_->publishPickAt = pixel; // a press went down there before the frame
        },
        1);
    EXPECT_EQ(viewport_->viewState.getInt(20), static_cast<std::int32_t>(atom_)) << "picked in the next frame";
    EXPECT_EQ(viewport_->pickedAt, pixel);
    {
        std::shared_lock lock(structure_->registryMutex);
        EXPECT_EQ(structure_->sceneContext()->hoveredEntity, atom_) << "the waiting press gets its pick";
    }
    EXPECT_EQ(viewport_->publishPickAt, (std::array<std::int32_t, 2>{-1, -1}));
    settings.setOption(RendererOption::RenderOnDemand, onDemand);
}

} // namespace
