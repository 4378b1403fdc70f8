#pragma once

#include <functional>
#include <mutex>

class EventBus;
class UpdateChecker;
class UIContext;
class ViewportManager;
class VulkanContext;

// What the listeners need of the main window that owns the bus. The main window
// implements it; tests hand in their own.
class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;

    virtual EventBus& eventBus() = 0;
    // Guards the bus's queues and the per-frame delivery; recursive.
    virtual std::recursive_mutex& eventBusMutex() = 0;
    // End the event loop after the current frame (a restart keeps the window's place).
    virtual void requestQuit() = 0;
    virtual void requestRestart() = 0;
    // Null while the main window has none.
    virtual ViewportManager* viewportManager() = 0;
    // The user interface and the window's Vulkan context; null while the main window
    // has none (and in tests without a window).
    virtual UIContext* uiContext() { return nullptr; }
    virtual VulkanContext* vulkanContext() { return nullptr; }
    // The main window's update check; null without one.
    virtual UpdateChecker* updateChecker() { return nullptr; }
    // Runs call later on the GUI thread, outside any frame; dropped with the window.
    virtual void postToGuiThread(std::function<void()> call) = 0;
    virtual bool onGuiThread() const = 0;
};

// The services of the running pass's main window, for code without a back pointer;
// null between passes.
MainWindowServices* currentMainWindowServices();
void setCurrentMainWindowServices(MainWindowServices* services);
