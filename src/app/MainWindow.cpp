#include "app/MainWindow.h"

#include "app/DocumentDump.h"
#include "app/FrameStatistics.h"
#include "platform/ProcessInfo.h"
#include "app/StartupFiles.h"
#include "app/StartupSettings.h"
#include "appcore/AppContext.h"
#include "appcore/UpdateChecker.h"
#include "appcore/UpdateSettings.h"
#include "environment/Logging.h"
#include "environment/MessageBoxes.h"
#include "environment/RendererSettings.h"
#include "environment/SettingsStore.h"
#include "io/native/RecoveryCopies.h"
#include "commands/EventBus.h"
#include "commands/events/CameraEvents.h"
#include "listeners/ListenerGroups.h"
#include "listeners/NewStructureSteps.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/dialogs/UpdateNotice.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/UiContext.h"
#include "ui/viewport/InputHandlers.h"
#include "ui/viewport/SceneViewportWindow.h"
#include "ui/viewport/ViewportTools.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/Viewport.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <shared_mutex>

namespace {
std::atomic<MainWindow*> g_currentMainWindow{nullptr};

// Once per run, on the first pass's first showing: the copies an earlier run left.
void announceRecoveryCopies(UIContext& ui) {
    static bool announced = false;
    if (std::exchange(announced, true)) return;
    const std::filesystem::path folder = recoveryFolder();
    const std::string text = recoveryCopiesNotice(listRecoveryCopies(folder), folder);
    if (text.empty()) return;
    qCInfo(logCategoryApp(), "%s", text.c_str());
    Notification notice;
    notice.title = "Recovery Copies";
    notice.text = text;
    notice.kind = kNotificationWarning;
    ui.notifications().push(std::move(notice));
}
} // namespace

RestartState& restartState() {
    static RestartState state;
    return state;
}

MainWindow* currentMainWindow() { return g_currentMainWindow.load(); }
void setCurrentMainWindow(MainWindow* window) {
    g_currentMainWindow.store(window);
    setCurrentMainWindowServices(window);
}

MainWindow::MainWindow(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device)
    : VulkanContext(instance, device), instance_(instance) {
    window_ = std::make_unique<VulkanWindow>(instance);
    window_->setTitle(QStringLiteral("Vexoral"));
    window_->onFirstExpose = [this] { return initializeRenderer(); };
    // Closing the window asks first, as File > Exit does.
    window_->onCloseRequested = [this] {
        {
            std::lock_guard lock(eventMutex);
            eventBus_->enqueue(RequestExitEvent{});
        }
        window_->requestUpdate();
    };
    // Minimised, maximised, restored or full screen: every view is drawn again.
    window_->onWindowStateChanged = [this] {
        {
            std::lock_guard lock(eventMutex);
            eventBus_->enqueue(ClearViewportInspectionEvent{});
        }
        window_->requestUpdate();
    };
    // A job waits for a ready frame: not during a device or renderer re-creation, a
    // frame in flight or the tear-down.
    window_->onFirstShow = [this] {
        announceRecoveryCopies(*ui_);
        startStartupFileJobs({[this] { return frameState() == FrameState::Ready; }, eventBus_.get()});
        // Without a service in the settings there is nothing to ask; a manual check says so.
        if (updateChecker_ && updateChecker_->settings().usable())
            checkForUpdatesIfDue([this] {
                std::lock_guard lock(eventMutex);
                eventBus_->enqueue(CheckForUpdatesEvent{});
            });
    };
    input_ = std::make_unique<InputManager>(inputEnvironment());
    const Qt::MouseButton buttons[4] = {Qt::LeftButton, Qt::LeftButton, Qt::RightButton, Qt::MiddleButton};
    for (std::size_t i = 0; i < toolSlots_.size(); ++i) {
        toolSlots_[i] = std::make_unique<ToolSlot>(input_.get(), buttons[i]);
        input_->toolSlots[i] = toolSlots_[i].get();
    }
    renderer_ = std::make_unique<SceneRenderer>(this);
    eventBus_ = std::make_unique<EventBus>(this, eventMutex);
    setWindow(window_.get());
    setRenderer(renderer_.get());
    // The interface exists before the device: the first frame initialises it with the device.
    ui_ = std::make_unique<UIContext>(this, this);
    ui_->setInputManager(input_.get());
    setUserInterface(ui_.get());
    // Until the first frame made the renderer the manager has no handlers: events go to Qt.
    window_->setInputTarget(input_.get());
    createViewportManager();
    renderer_->setDocuments(frameDocuments());
    DevicePixelRatioWatcher& watcher = window_->pixelRatioWatcher();
    watcher.triggerRecreateUiRenderer = [this] { eventBus_->trigger(RecreateUiRendererEvent{}); };
    watcher.enqueueRecreateUiRenderer = [this] { eventBus_->enqueue(RecreateUiRendererEvent{}); };
    setTeardownHook([this] { saveSettings(); });
    if (AppContext* context = currentAppContext()) setFilePreloader(&context->filePreloader);
    const qreal ratio = window_->devicePixelRatio();
    updateRenderExtent(static_cast<std::uint32_t>(window_->width() * ratio),
                       static_cast<std::uint32_t>(window_->height() * ratio));
    createUpdateChecker();
    EventWiring::connectAll(*eventBus_);
    // The window rests while nothing changes; events queued from any thread wake it.
    eventBus_->setEnqueueHook([window = window_.get()] { window->wake(); });
    window_->secondsUntilNextFrame = [this] { return secondsUntilNextFrame(); };
    // An edit is drawn by the first frame after its input: what a click or a shortcut
    // changed between two frames is taken in as the frame starts, what a panel changed
    // while the interface drew is taken in before the views are recorded.
    window_->onFrameStart = [this] {
        if (frameState() == FrameState::Ready && hasDevice()) renderer_->syncDocuments();
    };
    ui_->setAfterPanels([this] { renderer_->takeInterfaceChanges(); });
    if (const std::optional<std::uint32_t> frames = FrameStatistics::requestedFrames(processEnvironment)) {
        frameStatistics_ = std::make_unique<FrameStatistics>(*frames);
        window_->onFrameDone = [this] { stepFrameStatistics(); };
    }
}

bool MainWindow::frameStatisticsReady() {
    AppContext* context = currentAppContext();
    if (!context || !viewports_ || QThreadPool::globalInstance()->activeThreadCount() > 0 ||
        eventBus_->fileTasks().running() > 0 || eventBus_->queued() > 0)
        return false;
    bool shown = false, changing = false;
    context->structures.forEachStructure([&](std::weak_ptr<Structure> weak) {
        const std::shared_ptr<Structure> structure = weak.lock();
        if (!structure) return;
        shown = true;
        std::lock_guard lock(structure->entityLists.updateMutex);
        if (structure->entityLists.pendingUpdateLevel != 0) changing = true;
    });
    bool views = false;
    viewports().forEach([&](Viewport*) { views = true; });
    return shown && views && !changing;
}

void MainWindow::stepFrameStatistics() {
    if (quitRequested_) return;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    PassTimestamps& timestamps = renderer_->passTimestamps();
    // The passes of the frame just drawn, when it drew with the timestamps on.
    if (timestamps.enabled()) frameStatistics_->addPassTimes(timestamps.read());
    const FrameStatistics::Step step =
        frameStatistics_->afterFrame(now, frameStatisticsReady(), Platform::processCpuSeconds());
    if (step == FrameStatistics::Step::Wait) return;
    if (step == FrameStatistics::Step::Finish) {
        std::vector<std::string> names(PassTimestamps::kNames.begin(), PassTimestamps::kNames.end());
        std::printf("%s\n", frameStatistics_->report(names).c_str());
        std::fflush(stdout);
        timestamps.destroy();
        requestQuit();
        return;
    }
    if (step == FrameStatistics::Step::TurnTimingPasses && !timestamps.enabled()) timestamps.enable();
    // As the rotate tool turns a view dragged sideways.
    if (AppContext* context = currentAppContext()) {
        context->structures.forEachStructure([this](std::weak_ptr<Structure> weak) {
            eventBus_->trigger(
                RotateViewEvent{{{std::move(weak)}, kActiveCamera}, FrameStatistics::kDegreesPerFrame, {0.0f, -1.0f, 0.0f}});
        });
    }
}

FrameActivity MainWindow::frameActivity() {
    FrameActivity activity;
    activity.secondsSinceInput = window_->secondsSinceInput();
    activity.secondsSinceFrameStart = frameTimer().secondsSinceFrameStart();
    activity.frameStart = secondsSinceProgramStart() - activity.secondsSinceFrameStart;
    activity.quitPending = quitRequestPending();
    activity.eventsQueued = eventBus_->queued() > 0;
    const std::uint64_t flushes = eventBus_->deliveringFlushes();
    activity.eventsDelivered = flushes != deliveringFlushesSeen_;
    deliveringFlushesSeen_ = flushes;
    if (AppContext* context = currentAppContext()) {
        context->structures.forEachStructure([&activity](std::weak_ptr<Structure> weak) {
            const std::shared_ptr<Structure> structure = weak.lock();
            if (!structure) return;
            std::lock_guard lock(structure->entityLists.updateMutex);
            if (structure->entityLists.pendingUpdateLevel != 0) activity.documentsChanging = true;
        });
    }
    const double now = secondsSinceProgramStart();
    if (viewports_) viewports().forEach([&activity, now](Viewport* viewport) {
        const double deadline = viewport->redrawDeadline;
        if (deadline == 0.0) activity.viewsAwaitRedraw = true;
        // A preview left behind by an edit's image gets a frame of its own once due.
        else if (viewport->previewCurrent == 0 && deadline > now)
            activity.secondsUntilPreview = std::min(activity.secondsUntilPreview, deadline - now);
    });
    // A view whose window asked for it is made, and then drawn, by the next frames.
    if (viewports_ && viewports().anyWanted()) activity.viewsAwaitRedraw = true;
    activity.backgroundWork = QThreadPool::globalInstance()->activeThreadCount() > 0 ||
                              eventBus_->fileTasks().running() > 0;
    activity.interfaceRedraw = ui_->secondsUntilRedraw();
    const FrameRateSettings& frameRate = RendererSettings::instance().frameRateSettings;
    activity.limitFps = frameRate.limitFps;
    activity.maxFps = frameRate.maxFps;
    return activity;
}

double MainWindow::secondsUntilNextFrame() {
    if (!hasDevice()) return 0.0;
    // Timed frames follow one another at once, whatever the frame-rate limit.
    if (frameStatistics_) return 0.0;
    return pacing_.secondsUntilNextFrame(frameActivity());
}

void MainWindow::createUpdateChecker() {
    UpdateChecker::Sink sink;
    sink.notify = [this](std::uint32_t kind, std::int32_t displayMs, const std::string& text) {
        if (!ui_) return;
        Notification notification;
        notification.kind = kind;
        notification.text = text;
        notification.displayTimeMs = displayMs;
        if (displayMs == 0) notification.flags = kNotificationSticky;
        ui_->notifications().push(std::move(notification));
    };
    sink.showRelease = [this](UpdateRelease release) {
        if (ui_) ui_->layerStack().pushDeferred(createUpdateNotice(ui_->layerStack(), std::move(release)));
    };
    updateChecker_ = std::make_unique<UpdateChecker>(readUpdateServiceSettings(SettingsStore::instance()),
                                                     std::move(sink));
}

MainWindow::~MainWindow() {
    // The device is gone by now (shutdown), which shut the interface down with it. A
    // check still in flight is dropped before the interface it reports to.
    updateChecker_.reset();
    window_->setInputTarget(nullptr);
    window_->pixelRatioWatcher().triggerRecreateUiRenderer = nullptr;
    window_->pixelRatioWatcher().enqueueRecreateUiRenderer = nullptr;
    viewports_.reset();
    setUserInterface(nullptr);
    ui_.reset();
    eventBus_.reset();
    for (auto it = toolSlots_.rbegin(); it != toolSlots_.rend(); ++it) it->reset();
    input_.reset();
    setRenderer(nullptr);
    renderer_.reset();
    window_.reset();
}

InputEnvironment MainWindow::inputEnvironment() {
    InputEnvironment environment;
    environment.services = this;
    environment.devicePixelRatio = [this] { return static_cast<float>(window_->devicePixelRatio()); };
    environment.swapchainExtent = [this] {
        const VkExtent2D extent = presentExtent();
        return std::pair<std::uint32_t, std::uint32_t>{extent.width, extent.height};
    };
    environment.fullScreen = [this] { return window_->windowStates().testFlag(Qt::WindowFullScreen); };
    return environment;
}

FrameDocuments MainWindow::frameDocuments() {
    FrameDocuments documents;
    documents.bus = eventBus_.get();
    documents.structures = []() -> StructureList* {
        AppContext* context = currentAppContext();
        return context ? &context->structures : nullptr;
    };
    documents.views = viewports_.get();
    documents.windowVisible = [](const ViewBinding& binding) {
        const std::shared_ptr<ImGuiLayer> layer = binding.window.lock();
        const auto* window = dynamic_cast<const SceneViewportWindow*>(layer.get());
        return window && window->isVisible();
    };
    return documents;
}

void MainWindow::createViewportManager() {
    viewports_ = std::make_unique<ViewportManager>(*this);
    viewports_->activeCamera = [](Structure& structure) { return structure.cameraManager.activeCamera(); };
    viewports_->createWindow = [this](ViewBinding&) -> std::weak_ptr<ImGuiLayer> {
        LayerStack& stack = ui_->layerStack();
        return stack.pushDeferred(std::make_unique<SceneViewportWindow>(&stack));
    };
    viewports_->closeWindow = [](ImGuiLayer& window) { window.closed = true; };
    setNewStructureSteps(*viewports_, *this);
    viewports().refreshRenderData = [this](const std::weak_ptr<Structure>& structure) {
        if (eventBus_) eventBus_->trigger(RefreshRenderDataEvent{{structure}});
    };
    // Any thread may push a notification; the other documents stay open.
    viewports().viewportFailed = [this](const std::weak_ptr<Structure>& weak) {
        std::string name;
        if (std::shared_ptr<Structure> structure = weak.lock()) {
            std::shared_lock lock(structure->registryMutex);
            name = structure->sceneContext()->tag;
        }
        if (!ui_) return;
        Notification notification;
        notification.kind = kNotificationWarning;
        notification.flags = kNotificationSticky;
        notification.text = fmt::format("The view of the structure '{:s}' could not be made: there is not enough "
                                        "memory. Close other views or files, then choose it again.",
                                        name.empty() ? std::string("Unnamed Structure") : name);
        ui_->notifications().push(std::move(notification));
    };
    viewports().backgroundColor = [](const std::weak_ptr<Structure>& weak) {
        std::array<float, 4> color{0.0f, 0.0f, 0.0f, 1.0f};
        if (std::shared_ptr<Structure> structure = weak.lock()) {
            std::shared_lock lock(structure->registryMutex);
            color = structure->sceneContext()->backgroundColorA;
        }
        return color;
    };
}

bool MainWindow::initializeRenderer() {
    if (!createDevice()) return false;
    if (!renderer_->initialize()) {
        setFrameState(FrameState::NoDevice);
        window_->hide();
        const std::string report = formatVulkanReport(instance_, "Failed to create the Vexoral renderer.", true);
        showFatalErrorBox(report.c_str());
        destroyDevice();
        return false;
    }
    if (!instance_.warnings().empty()) {
        const std::string report = formatVulkanReport(instance_, "", true);
        showWarningBox(report.c_str());
        instance_.clearMessages();
    }
    // Events that arrived before this found no handler and went to Qt.
    if (input_->handlers().empty()) {
        installInputHandlers(*input_);
        installViewportTools(input_->toolSlots);
    }
    setFrameState(FrameState::Ready);
    // Views made before the renderer existed draw their atoms, bonds and lines at once.
    eventBus_->trigger(RefreshAllViewportsRenderDataEvent{});
    return true;
}

void MainWindow::requestQuit() {
    quitRequested_ = true;
    raiseQuitRequest();
    // The next frame ends the event loop; without a device no frame runs.
    if (!hasDevice()) QCoreApplication::exit(0);
    else window_->requestUpdate();
}

void MainWindow::requestQuitForSignal() {
    endedBySignal_ = true;
    requestQuit();
}

void MainWindow::requestRestart() {
    RestartState& state = restartState();
    state.restartRequested = true;
    state.restartWindowRect = window_->geometry();
    requestQuit();
}

void MainWindow::saveSettings() {
    if (settingsSaved_) return;
    settingsSaved_ = true;
    SettingsStore::instance().saveWindowGeometry(window_.get());
    if (saveAllSettings()) return;
    const std::string text =
        fmt::format("The settings could not be written to \"{:s}\"; the previous file is kept.",
                    SettingsStore::instance().settingsFilePath().toStdString());
    qCWarning(logCategoryApp(), "%s", text.c_str());
    // Ended by a signal, nobody may be there to close the box.
    if (!endedBySignal_) showWarningBox(text.c_str());
}

void MainWindow::shutdown() {
    // File tasks use the bus and the viewports: they end before either goes.
    waitForStartupFileJobs();
    eventBus_->closeFileTasks();
    if (AppContext* context = currentAppContext()) dumpOpenDocuments(context->structures);
    destroyDevice();
    // A pass that never had a device still keeps what the user changed.
    saveSettings();
    EventWiring::disconnectAll(*eventBus_);
}

void MainWindow::postToGuiThread(std::function<void()> call) {
    // With the window as context, calls still pending when it is destroyed are dropped.
    // What the call changes is drawn by the frame it asks for.
    QMetaObject::invokeMethod(
        window_.get(),
        [window = window_.get(), call = std::move(call)] {
            call();
            window->requestUpdate();
        },
        Qt::QueuedConnection);
}

bool MainWindow::onGuiThread() const { return QThread::currentThread() == window_->thread(); }
