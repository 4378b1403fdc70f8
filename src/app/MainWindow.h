#pragma once

#include "commands/MainWindowServices.h"
#include "ui/viewport/InputManager.h"
#include "ui/viewport/ViewportTool.h"
#include "vulkan/FramePacing.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanWindow.h"

#include <QRect>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

class EventBus;
class FrameStatistics;
class UpdateChecker;
struct FrameDocuments;
class SceneRenderer;
class UIContext;
class VulkanInstanceSetup;
struct PhysicalDeviceInfo;

// One pass of the restart loop: the Vulkan context (base part), the window and
// everything that lives as long as the window.
class MainWindow : public VulkanContext, public MainWindowServices {
public:
    MainWindow(VulkanInstanceSetup& instance, PhysicalDeviceInfo& device);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The first frame: device, renderer, input handlers and tools.
    bool initializeRenderer();

    VulkanWindow& window() { return *window_; }
    ToolSlot& toolSlot(int index) { return *toolSlots_[static_cast<std::size_t>(index)]; }
    InputManager& inputManager() { return *input_; }

    // What the quit and restart requests do: end the event loop (after a restart
    // request, with the window's geometry kept for the next pass).
    void requestQuit() override;
    // The quit of a termination signal: nothing asks or waits for an answer on the way.
    void requestQuitForSignal();
    void requestRestart() override;
    bool quitRequested() const { return quitRequested_.load(); }

    // Saves the window geometry and every settings group; run once per pass when the
    // device is torn down, or at the end of a pass that never had a device.
    void saveSettings();
    // The end of a pass: waits for the start-up file jobs and the viewports, tears the
    // device down (saving the settings) and disconnects the listeners.
    void shutdown();

    std::recursive_mutex eventMutex; // guards the event bus's queues and its per-frame delivery

    EventBus& eventBus() override { return *eventBus_; }
    std::recursive_mutex& eventBusMutex() override { return eventMutex; }
    ViewportManager* viewportManager() override { return viewports_.get(); }
    UIContext* uiContext() override { return ui_.get(); }
    VulkanContext* vulkanContext() override { return this; }
    UpdateChecker* updateChecker() override { return updateChecker_.get(); }
    void postToGuiThread(std::function<void()> call) override;
    bool onGuiThread() const override;

private:
    // The views of the structures: their windows go to the layer stack.
    void createViewportManager();
    // What the renderer's frame steps reach: the bus, the open structures, the views.
    FrameDocuments frameDocuments();
    InputEnvironment inputEnvironment();
    // Its notifications and its notice go to the interface.
    void createUpdateChecker();
    // After every frame: how long the window may rest before the next one.
    double secondsUntilNextFrame();
    FrameActivity frameActivity();
    // The frame-statistics run (VEXORAL_FRAME_STATS): after every frame, turns the views or
    // reports and quits.
    void stepFrameStatistics();
    bool frameStatisticsReady();

    VulkanInstanceSetup& instance_;
    std::unique_ptr<VulkanWindow> window_;
    std::unique_ptr<SceneRenderer> renderer_;
    std::unique_ptr<UIContext> ui_;
    std::unique_ptr<ViewportManager> viewports_;
    std::unique_ptr<InputManager> input_;
    std::array<std::unique_ptr<ToolSlot>, 4> toolSlots_;
    std::unique_ptr<EventBus> eventBus_;
    std::unique_ptr<UpdateChecker> updateChecker_;
    std::atomic<bool> quitRequested_{false};
    bool settingsSaved_ = false;
    bool endedBySignal_ = false;
    FramePacing pacing_;
    std::uint64_t deliveringFlushesSeen_ = 0;
    std::unique_ptr<FrameStatistics> frameStatistics_;
};

// Process-wide restart state, written by the restart request and read by the loop.
struct RestartState {
    std::atomic<bool> restartRequested{false};
    QRect restartWindowRect; // null rectangle until a restart saved the geometry
};
RestartState& restartState();

// The main window of the running pass; null between passes.
MainWindow* currentMainWindow();
void setCurrentMainWindow(MainWindow* window);
