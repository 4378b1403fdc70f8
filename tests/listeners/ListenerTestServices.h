#pragma once

#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"
#include "listeners/ListenerGroups.h"

#include <QApplication>
#include <QtGlobal>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// An offscreen application for the suites that need one (message boxes, the Vulkan
// instance set-up). It is kept to the end of the process: the global thread pool of later
// tests would go with it.
inline void ensureOffscreenApplication() {
    if (QApplication::instance()) return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char arg0[] = "listeners_tests";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
}

// A main window without a window: the bus, wired as the program wires it, and the
// calls posted to the GUI thread kept until the test runs them.
class ListenerTestServices final : public MainWindowServices {
public:
    explicit ListenerTestServices(StructureList& structures) {
        EventWiring::connectAll(bus, &structures);
        setCurrentMainWindowServices(this);
    }
    ~ListenerTestServices() override {
        setCurrentMainWindowServices(nullptr);
        bus.closeFileTasks();
        EventWiring::disconnectAll(bus);
    }

    EventBus& eventBus() override { return bus; }
    std::recursive_mutex& eventBusMutex() override { return mutex; }
    void requestQuit() override { ++quitRequests; }
    void requestRestart() override { ++restartRequests; }
    ViewportManager* viewportManager() override { return viewports; }
    VulkanContext* vulkanContext() override { return vulkan; }
    UIContext* uiContext() override { return ui; }
    void postToGuiThread(std::function<void()> call) override {
        std::lock_guard lock(postedMutex);
        posted.push_back(std::move(call));
    }
    bool onGuiThread() const override { return std::this_thread::get_id() == guiThread; }

    std::size_t postedCount() {
        std::lock_guard lock(postedMutex);
        return posted.size();
    }

    // Raised on the test's (GUI) thread: a load runs on the thread pool; posted calls run
    // here meanwhile, as the event loop would run them, and once more when it is done.
    template <class E>
    void triggerAndWait(E event) {
        bus.trigger(std::move(event));
        while (bus.fileTasks().running() > 0) {
            runPosted();
            std::this_thread::yield();
        }
        runPosted();
    }

    // Runs what was posted so far, in order.
    void runPosted() {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard lock(postedMutex);
            calls.swap(posted);
        }
        for (auto& call : calls) call();
    }

    std::thread::id guiThread = std::this_thread::get_id(); // the test's thread
    std::recursive_mutex mutex;
    EventBus bus{this, mutex};
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    int quitRequests = 0;
    UIContext* ui = nullptr; // a test's user interface, when it needs one
    ViewportManager* viewports = nullptr; // a test's views, when it needs them
    VulkanContext* vulkan = nullptr; // the context whose registry holds those views' viewports
    int restartRequests = 0;
};
