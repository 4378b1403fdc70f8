#pragma once

#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/MainWindowServices.h"
#include "DevicelessVulkanContext.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace uitest {

// A main window without a window: a bus with every pool that runs posted calls at once,
// and the view manager and UI context the test points it at. Derived windows connect
// their own recorders.
class TestMainWindow : public MainWindowServices {
public:
    TestMainWindow() { bus.createPools(); }
    ~TestMainWindow() override { bus.disconnectAll(); }
    TestMainWindow(const TestMainWindow&) = delete;
    TestMainWindow& operator=(const TestMainWindow&) = delete;

    EventBus& eventBus() override { return bus; }
    std::recursive_mutex& eventBusMutex() override { return mutex; }
    void requestQuit() override {}
    void requestRestart() override {}
    ViewportManager* viewportManager() override { return viewports; }
    VulkanContext* vulkanContext() override { return vulkan; }
    UIContext* uiContext() override { return ui; }
    void postToGuiThread(std::function<void()> call) override { call(); }
    bool onGuiThread() const override { return true; }

    // Delivers what was queued; a triggered event was delivered when raised.
    void flush() { bus.flush(); }

    std::recursive_mutex mutex;
    EventBus bus{this, mutex};
    ViewportManager* viewports = nullptr;
    VulkanContext* vulkan = nullptr;
    UIContext* ui = nullptr;

protected:
    template <class E, auto Listener, class Window>
    void listen(Window& window) {
        bus.sink<E>().template connect<Listener>(window);
    }
};

// The events the shared widgets raise, recorded as they are delivered by flush().
class RecordingMainWindow final : public TestMainWindow {
public:
    RecordingMainWindow() {
        record<ShowStructureViewportEvent>();
        record<SetSelectionModeEvent>();
        record<SetSelectionFilterEvent>();
        record<SetBackgroundEvent>();
        record<SetBackgroundGradientEvent>();
    }

    template <class E>
    std::vector<E>& recorded();

    std::vector<ShowStructureViewportEvent> showViewport;
    std::vector<SetSelectionModeEvent> selectionMode;
    std::vector<SetSelectionFilterEvent> selectionFilter;
    std::vector<SetBackgroundEvent> background;
    std::vector<SetBackgroundGradientEvent> backgroundGradient;

private:
    template <class E>
    void record() {
        listen<E, &RecordingMainWindow::on<E>>(*this);
    }
    template <class E>
    void on(E& event) {
        recorded<E>().push_back(event);
    }
};

template <> inline std::vector<ShowStructureViewportEvent>& RecordingMainWindow::recorded() { return showViewport; }
template <> inline std::vector<SetSelectionModeEvent>& RecordingMainWindow::recorded() { return selectionMode; }
template <> inline std::vector<SetSelectionFilterEvent>& RecordingMainWindow::recorded() { return selectionFilter; }
template <> inline std::vector<SetBackgroundEvent>& RecordingMainWindow::recorded() { return background; }
template <> inline std::vector<SetBackgroundGradientEvent>& RecordingMainWindow::recorded() {
    return backgroundGradient;
}

// A view manager for lookups only, over a context that never gets a device.
class LookupViewportManager {
public:
    // A live binding of the structure, shown in `window` (may be empty).
    void bind(const std::weak_ptr<Structure>& structure, const std::weak_ptr<ImGuiLayer>& window) {
        auto binding = std::make_shared<ViewBinding>();
        binding->structure = structure;
        binding->window = window;
        manager.live.push_back(binding);
    }

private:
    DevicelessVulkanContext vulkan_;

public:
    ViewportManager manager{vulkan_.context()};
};

} // namespace uitest
