#include "VulkanTestEnvironment.h"

#include "vulkan/FrameHooks.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanWindow.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QVulkanFunctions>

#include <atomic>
#include <filesystem>
#include <limits>
#include <thread>

namespace {

// Runs the event loop until the condition holds or the time is up.
bool pumpUntil(const std::function<bool()>& condition, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

// One pass of the program's loop: instance, context, window, frames, tear-down.
struct WindowPass {
    TestInstance instance;
    std::unique_ptr<VulkanContext> context;
    std::unique_ptr<VulkanWindow> window;
    bool firstExposeRan = false;
    bool firstShowRan = false;

    explicit WindowPass(const VulkanOptions& options) {
        instance = makeTestInstance(true);
        if (!instance.instance) return;
        context = std::make_unique<VulkanContext>(*instance.instance, *instance.device, options);
        window = std::make_unique<VulkanWindow>(*instance.instance);
        context->setWindow(window.get());
        window->onFirstExpose = [this] {
            firstExposeRan = true;
            if (!context->createDevice()) return false;
            context->setFrameState(FrameState::Ready);
            return true;
        };
        window->onFirstShow = [this] { firstShowRan = true; };
    }
    // Shows the window with `renderer` drawing its frames, made with the device.
    template <class Renderer> void showWithRenderer(Renderer& renderer) {
        context->setRenderer(&renderer);
        window->onFirstExpose = [this, &renderer] {
            if (!context->createDevice() || !renderer.initialize()) return false;
            context->setFrameState(FrameState::Ready);
            return true;
        };
        window->show();
    }
    ~WindowPass() {
        if (context) context->destroyDevice();
        window.reset();
        context.reset();
        if (instance.instance) instance.instance->destroyInstance();
    }
};

} // namespace

TEST(VulkanWindowTest, PresentsFramesSurvivesResizesAndTearsDownCleanly) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    resetValidationMessages();
    // The second pass runs with the program's defaults: threaded recording, adaptive
    // resizing and the pipeline cache (in a file of its own).
    const std::string cacheFile = (std::filesystem::temp_directory_path() / "vx-window-test-cache.bin").string();
    std::filesystem::remove(cacheFile);
    for (int pass = 0; pass < 2; ++pass) {
        VulkanOptions options = testVulkanOptions();
        if (pass == 1) {
            options = VulkanOptions{};
            options.pipelineCachePath = cacheFile;
        }
        WindowPass run(options);
        if (!run.context) VX_MISSING_GPU("no Vulkan device");
        run.window->resize(900, 640);
        run.window->show();
        ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 10; })) << "pass " << pass;
        EXPECT_TRUE(run.firstExposeRan);
        EXPECT_TRUE(run.firstShowRan);
        EXPECT_EQ(run.context->swapchain().imageCount(), 3u);
        EXPECT_EQ(run.context->swapchain().extent().width, 900u);
        EXPECT_EQ(run.context->swapchain().extent().height, 640u);
        // The image goes to the X server over the surface's own connection, not the interface's.
        EXPECT_NE(run.context->surface().ownConnection(), nullptr) << "pass " << pass;

        for (const QSize size : {QSize(1200, 800), QSize(820, 610), QSize(1024, 768)}) {
            run.window->resize(size);
            ASSERT_TRUE(pumpUntil([&] {
                const VkExtent2D extent = run.context->swapchain().extent();
                return extent.width == std::uint32_t(size.width()) && extent.height == std::uint32_t(size.height());
            })) << size.width() << "x" << size.height();
            const std::uint64_t before = run.context->presentedFrames();
            ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= before + 3; }));
            EXPECT_EQ(run.context->renderExtent().width, pass == 1 ? 3840u : std::uint32_t(size.width()));
        }
        EXPECT_FALSE(run.context->quitRequestPending());
        run.context->destroyDevice();
        EXPECT_EQ(run.context->surface().ownConnection(), nullptr) << "the tear-down closes it";
        EXPECT_EQ(run.context->surface().handle(), VK_NULL_HANDLE);
    }
    EXPECT_TRUE(std::filesystem::exists(cacheFile)) << "the cache is written at tear-down";
    std::filesystem::remove(cacheFile);
    const std::vector<std::string> errors = validationErrors();
    EXPECT_TRUE(errors.empty()) << errors.size() << " errors, first: " << errors.front();
    EXPECT_TRUE(shownMessageBoxes().empty());
}

TEST(VulkanWindowTest, CloseWithoutHandlerEndsTheApplicationAndWithHandlerKeepsTheWindow) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    WindowPass run(testVulkanOptions());
    if (!run.context) VX_MISSING_GPU("no Vulkan device");
    int closeRequests = 0;
    run.window->onCloseRequested = [&] { ++closeRequests; };
    run.window->show();
    ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 2; }));
    run.window->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(closeRequests, 1);
    EXPECT_TRUE(run.window->isVisible());
    EXPECT_FALSE(run.context->quitRequestPending());

    run.window->onCloseRequested = nullptr;
    run.window->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(run.context->quitRequestPending());
}

// Continuous frames follow one another at each turn of the event loop, without waiting for
// the platform's update timer; a frame asked for after a wait still waits for it.
TEST(VulkanWindowTest, FramesWantedAtOnceFollowAtTheNextTurnOfTheEventLoop) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    WindowPass run(testVulkanOptions());
    if (!run.context) VX_MISSING_GPU("no Vulkan device");
    double wait = 0.0;
    run.window->secondsUntilNextFrame = [&] { return wait; };
    int frames = 0;
    run.window->onFrameDone = [&] { ++frames; };
    run.window->show();
    ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 3; }));

    // Each turn without waiting draws the next frame.
    constexpr int kTurns = 8;
    int before = frames;
    for (int i = 0; i < kTurns; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_GE(frames - before, kTurns);

    // A wait of 10 s: no turn draws until it is over.
    wait = 10.0;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    before = frames;
    for (int i = 0; i < kTurns; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(frames, before);
    EXPECT_TRUE(run.window->frameScheduled());

    // A key during the wait: its frame comes at the next turn, without a timer's delay first,
    // and only the one.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(run.window.get(), &key);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(frames, before + 1);
    for (int i = 0; i < kTurns; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    EXPECT_EQ(frames, before + 1);
}

TEST(VulkanWindowTest, MinimisedWindowPresentsNothing) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    WindowPass run(testVulkanOptions());
    if (!run.context) VX_MISSING_GPU("no Vulkan device");
    run.window->show();
    ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 2; }));
    run.window->hide();
    pumpUntil([] { return false; }, 300);
    const std::uint64_t hidden = run.context->presentedFrames();
    pumpUntil([] { return false; }, 300);
    EXPECT_EQ(run.context->presentedFrames(), hidden);
    run.window->show();
    EXPECT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= hidden + 2; }));
}

// A renderer that cannot be created tears the device down from inside the window's
// first exposure, and the window then closes for real.
TEST(VulkanWindowTest, FailedFirstExposureClosesTheWindow) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    WindowPass run(testVulkanOptions());
    if (!run.context) VX_MISSING_GPU("no Vulkan device");
    resetValidationMessages();
    run.window->onFirstExpose = [&] {
        run.firstExposeRan = true;
        // The second creation fails ("already exists"), showing the box and tearing down.
        return run.context->createDevice() && run.context->createDevice();
    };
    run.window->show();
    ASSERT_TRUE(pumpUntil([&] { return run.firstExposeRan && !run.window->isVisible(); }, 10000));
    EXPECT_FALSE(run.firstShowRan);
    EXPECT_FALSE(run.context->hasDevice());
    EXPECT_EQ(run.context->frameState(), FrameState::TornDown);
    ASSERT_EQ(shownMessageBoxes().size(), 1u);
    pumpUntil([] { return false; }, 200);
    EXPECT_EQ(run.context->presentedFrames(), 0u);
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

namespace {

// A renderer with one scene command buffer from a pool of its own, begun and ended each
// frame around what `record` adds.
class OneBufferRenderer : public RendererHooks {
public:
    explicit OneBufferRenderer(VulkanContext& context) : context_(context) {}
    bool initialize() override {
        LogicalDevice& device = context_.device();
        pool_ = createCommandPool(device, device.graphicsFamily(), VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT);
        buffer_ = allocateCommandBuffers(device, pool_, VK_COMMAND_BUFFER_LEVEL_PRIMARY);
        return buffer_ != VK_NULL_HANDLE;
    }
    void release() override {
        if (pool_) context_.device().functions()->vkDestroyCommandPool(context_.device().device(), pool_, nullptr);
        pool_ = VK_NULL_HANDLE;
        buffer_ = VK_NULL_HANDLE;
    }
    void resize() override {}
    void beginFrame() override {}
    VkCommandBuffer frameCommandBuffer() override { return buffer_; }
    void recordFrame(VkCommandBuffer commandBuffer) override {
        QVulkanDeviceFunctions* f = context_.device().functions();
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        f->vkBeginCommandBuffer(commandBuffer, &begin);
        record(f, commandBuffer);
        f->vkEndCommandBuffer(commandBuffer);
    }
    void endFrame() override {}
    void afterPresent() override {}

protected:
    virtual void record(QVulkanDeviceFunctions*, VkCommandBuffer) {}
    VulkanContext& context_;

private:
    VkCommandPool pool_ = VK_NULL_HANDLE;
    VkCommandBuffer buffer_ = VK_NULL_HANDLE;
};

// A renderer that records an empty scene command buffer each frame and counts the hooks.
class CountingRenderer : public OneBufferRenderer {
public:
    using OneBufferRenderer::OneBufferRenderer;
    bool initialize() override {
        ++initialized;
        return OneBufferRenderer::initialize();
    }
    void release() override {
        ++released;
        OneBufferRenderer::release();
    }
    void resize() override { ++resized; }
    void beginFrame() override { ++begun; }
    void endFrame() override { ++ended; }
    void afterPresent() override { ++afterPresented; }

    std::atomic<int> initialized{0}, released{0}, resized{0}, begun{0}, recorded{0}, ended{0}, afterPresented{0};
    std::atomic<bool> recordedOnOtherThread{false};
    std::thread::id mainThread = std::this_thread::get_id();

protected:
    void record(QVulkanDeviceFunctions*, VkCommandBuffer) override {
        recordedOnOtherThread = recordedOnOtherThread || std::this_thread::get_id() != mainThread;
        ++recorded;
    }
};

} // namespace

TEST(VulkanWindowTest, RendererHooksRunInFrameOrderAndTheRendererCanBeRecreated) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    resetValidationMessages();
    for (bool threaded : {false, true}) {
        VulkanOptions options = testVulkanOptions();
        options.enableThreadedRecording = threaded;
        WindowPass run(options);
        if (!run.context) VX_MISSING_GPU("no Vulkan device");
        CountingRenderer renderer(*run.context);
        run.showWithRenderer(renderer);
        ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 5; }));
        EXPECT_EQ(renderer.recordedOnOtherThread.load(), threaded);
        EXPECT_GE(renderer.recorded.load(), 5);
        EXPECT_GE(renderer.ended.load(), 5);
        EXPECT_GE(renderer.begun.load(), renderer.ended.load());

        run.context->requestRendererRecreation();
        const std::uint64_t before = run.context->presentedFrames();
        ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= before + 3; }));
        EXPECT_EQ(renderer.initialized.load(), 2);
        EXPECT_EQ(renderer.released.load(), 1);

        run.window->resize(1000, 700);
        ASSERT_TRUE(pumpUntil([&] { return renderer.resized.load() > 0; }));
        run.context->destroyDevice();
        EXPECT_EQ(renderer.released.load(), 2) << "tear-down releases the renderer";
        run.context->setRenderer(nullptr);
    }
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

// With threaded recording a frame returns while its present may still run on the present
// thread. That present is finished (the window told, its result taken) by the event loop
// without another frame, and before the next frame's submit, a swapchain or renderer
// re-creation or the tear-down use the queue; without threaded recording the frame presents
// before it returns.
TEST(VulkanWindowTest, APresentOutOnItsThreadIsFinishedBeforeTheQueueIsUsedAgain) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    resetValidationMessages();
    enum class Then { EventLoop, NextFrame, SwapchainRecreation, RendererRecreation, SurfaceGoes, TearDown };
    const char* names[] = {"event loop",           "next frame",         "swapchain re-creation",
                           "renderer re-creation", "the surface goes", "tear-down"};
    for (bool threaded : {false, true}) {
        for (Then then : {Then::EventLoop, Then::NextFrame, Then::SwapchainRecreation, Then::RendererRecreation,
                          Then::SurfaceGoes, Then::TearDown}) {
            const std::string what = std::string(threaded ? "threaded, " : "inline, ") + names[int(then)];
            VulkanOptions options = testVulkanOptions();
            options.enableThreadedRecording = threaded;
            WindowPass run(options);
            if (!run.context) VX_MISSING_GPU("no Vulkan device");
            CountingRenderer renderer(*run.context);
            double wait = 0.0;
            run.window->secondsUntilNextFrame = [&] { return wait; };
            run.showWithRenderer(renderer);
            ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 3; })) << what;
            // The loop comes to rest; the frames below are drawn by hand.
            wait = std::numeric_limits<double>::infinity();
            ASSERT_TRUE(pumpUntil([&] { return !run.context->presentOutstanding(); }, 5000)) << what;
            pumpUntil([] { return false; }, 50);
            ASSERT_EQ(run.context->frameState(), FrameState::Ready) << what;

            const std::uint64_t before = run.context->presentedFrames();
            run.context->renderFrame();
            EXPECT_EQ(run.context->presentedFrames(), before + 1) << what;
            EXPECT_EQ(run.context->presentOutstanding(), threaded) << what;
            switch (then) {
            case Then::EventLoop:
                EXPECT_TRUE(pumpUntil([&] { return !run.context->presentOutstanding(); }, 5000)) << what;
                EXPECT_EQ(run.context->presentedFrames(), before + 1) << what << ": no frame was needed";
                break;
            case Then::NextFrame:
                run.context->renderFrame();
                EXPECT_EQ(run.context->presentedFrames(), before + 2) << what;
                break;
            case Then::SwapchainRecreation: {
                const VkSwapchainKHR old = run.context->swapchain().handle();
                run.context->requestSwapchainRecreation();
                run.context->renderFrame();
                EXPECT_NE(run.context->swapchain().handle(), old) << what;
                EXPECT_EQ(run.context->presentedFrames(), before + 2) << what;
                break;
            }
            case Then::RendererRecreation:
                run.context->requestRendererRecreation();
                run.context->renderFrame();
                EXPECT_EQ(renderer.initialized.load(), 2) << what;
                EXPECT_EQ(run.context->presentedFrames(), before + 2) << what;
                break;
            case Then::SurfaceGoes:
                // The platform window goes first: its surface, and the surface's own connection.
                run.window->destroy();
                EXPECT_FALSE(run.context->presentOutstanding()) << what;
                EXPECT_EQ(run.context->surface().handle(), VK_NULL_HANDLE) << what;
                EXPECT_EQ(run.context->surface().ownConnection(), nullptr) << what;
                run.context->renderFrame();
                EXPECT_EQ(run.context->presentedFrames(), before + 1) << what << ": nothing to present into";
                break;
            case Then::TearDown:
                break;
            }
            run.context->destroyDevice();
            EXPECT_FALSE(run.context->presentOutstanding()) << what;
            EXPECT_FALSE(run.context->quitRequestPending()) << what;
            run.context->setRenderer(nullptr);
        }
    }
    const std::vector<std::string> errors = validationErrors();
    EXPECT_TRUE(errors.empty()) << errors.size() << " errors, first: " << errors.front();
}

namespace {

// A renderer whose scene, when armed, cannot finish before the host sets an event.
class HeldSceneRenderer : public OneBufferRenderer {
public:
    using OneBufferRenderer::OneBufferRenderer;
    bool initialize() override {
        if (!OneBufferRenderer::initialize()) return false;
        VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
        LogicalDevice& device = context_.device();
        return device.functions()->vkCreateEvent(device.device(), &info, nullptr, &event) == VK_SUCCESS;
    }
    void release() override {
        if (event) context_.device().functions()->vkDestroyEvent(context_.device().device(), event, nullptr);
        event = VK_NULL_HANDLE;
        OneBufferRenderer::release();
    }

    VkEvent event = VK_NULL_HANDLE;
    std::atomic<bool> armed{false}, held{false};

protected:
    void record(QVulkanDeviceFunctions* f, VkCommandBuffer commandBuffer) override {
        if (armed.exchange(false)) {
            f->vkCmdWaitEvents(commandBuffer, 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                               0, nullptr, 0, nullptr, 0, nullptr);
            held = true;
        }
    }
};

} // namespace

// The interface pass goes to the queue, and the frame on to its present, while the scene is
// still running: a submission that sat out the scene would keep the GUI thread from its
// present, and the device idle between the scene and the interface pass.
TEST(VulkanWindowTest, TheFrameReachesItsPresentWhileItsSceneStillRuns) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    resetValidationMessages();
    for (bool threaded : {false, true}) {
        VulkanOptions options = testVulkanOptions();
        options.enableThreadedRecording = threaded;
        WindowPass run(options);
        if (!run.context) VX_MISSING_GPU("no Vulkan device");
        HeldSceneRenderer renderer(*run.context);
        run.showWithRenderer(renderer);
        ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 3; }));

        // The scene of the next frame waits for the event, which is set once the frame is
        // presenting, or after a long wait when it never gets there.
        renderer.armed = true;
        std::atomic<bool> reachedPresent{false};
        std::thread releaser([&] {
            QElapsedTimer timer;
            timer.start();
            while (!renderer.held || run.context->frameState() != FrameState::Presenting) {
                if (timer.elapsed() > 5000) break;
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            reachedPresent = renderer.held && run.context->frameState() == FrameState::Presenting;
            run.context->device().functions()->vkSetEvent(run.context->device().device(), renderer.event);
        });
        const std::uint64_t before = run.context->presentedFrames();
        const bool presented = pumpUntil([&] { return run.context->presentedFrames() >= before + 2; });
        releaser.join();
        EXPECT_TRUE(presented) << (threaded ? "threaded" : "inline");
        EXPECT_TRUE(reachedPresent) << (threaded ? "threaded" : "inline")
                                    << ": the frame waited for its scene before it got to present";
        run.context->destroyDevice();
        run.context->setRenderer(nullptr);
    }
    const std::vector<std::string> errors = validationErrors();
    EXPECT_TRUE(errors.empty()) << errors.size() << " errors, first: " << errors.front();
}

namespace {

// A renderer whose frames draw a scene only every third frame: the others record nothing
// and say so. Its work sets an event, which the host resets before each frame.
class SometimesDrawingRenderer : public OneBufferRenderer {
public:
    using OneBufferRenderer::OneBufferRenderer;
    bool initialize() override {
        if (!OneBufferRenderer::initialize()) return false;
        VkEventCreateInfo info{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO};
        LogicalDevice& device = context_.device();
        return device.functions()->vkCreateEvent(device.device(), &info, nullptr, &event_) == VK_SUCCESS;
    }
    void release() override {
        if (event_) context_.device().functions()->vkDestroyEvent(context_.device().device(), event_, nullptr);
        event_ = VK_NULL_HANDLE;
        OneBufferRenderer::release();
    }
    void beginFrame() override {
        context_.device().functions()->vkResetEvent(context_.device().device(), event_);
    }
    bool frameHasWork() const override { return work_; }
    // After the frame's fence: a scene with work has run, one without has not.
    void endFrame() override {
        const VkResult status = context_.device().functions()->vkGetEventStatus(context_.device().device(), event_);
        if (work_ && status == VK_EVENT_SET) ++ranScenes;
        else if (!work_ && status == VK_EVENT_RESET) ++emptyScenes;
        else ++wrongFrames;
    }

    std::atomic<int> recordedScenes{0}, ranScenes{0}, emptyScenes{0}, wrongFrames{0};

protected:
    void record(QVulkanDeviceFunctions* f, VkCommandBuffer commandBuffer) override {
        work_ = frames_++ % 3 == 0;
        if (!work_) return;
        f->vkCmdSetEvent(commandBuffer, event_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
        ++recordedScenes;
    }

private:
    VkEvent event_ = VK_NULL_HANDLE;
    int frames_ = 0;
    bool work_ = true;
};

} // namespace

// A frame whose scene records no work submits its interface pass alone: it still presents,
// runs every hook, and the frames around it (whose scenes the interface pass waits for)
// run their scenes before their fences; the validation layer, synchronisation included,
// stays silent.
TEST(VulkanWindowTest, AFrameWithoutSceneWorkSubmitsOnlyItsInterfacePass) {
    if (!testDisplayAvailable()) VX_MISSING_GPU("no X server");
    resetValidationMessages();
    for (bool threaded : {false, true}) {
        VulkanOptions options = testVulkanOptions();
        options.enableThreadedRecording = threaded;
        WindowPass run(options);
        if (!run.context) VX_MISSING_GPU("no Vulkan device");
        SometimesDrawingRenderer renderer(*run.context);
        run.showWithRenderer(renderer);
        ASSERT_TRUE(pumpUntil([&] { return run.context->presentedFrames() >= 12; }));
        const char* mode = threaded ? "threaded" : "inline";
        EXPECT_EQ(run.context->scenesSubmitted(), std::uint64_t(renderer.recordedScenes.load())) << mode;
        EXPECT_GE(renderer.emptyScenes.load(), 6) << mode;
        EXPECT_GE(renderer.ranScenes.load(), 3) << mode;
        EXPECT_EQ(renderer.wrongFrames.load(), 0) << mode;
        run.context->destroyDevice();
        run.context->setRenderer(nullptr);
    }
    const std::vector<std::string> errors = validationErrors();
    EXPECT_TRUE(errors.empty()) << errors.size() << " errors, first: " << errors.front();
}
