#pragma once

#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"

#include <functional>
#include <mutex>

// A main window for headless UI benches: its bus delivers on the calling thread, so the
// events a frame raises (undo snapshots included) run the program's own listeners there.
class BenchMainWindow final : public MainWindowServices {
public:
    BenchMainWindow() { bus.createPools(); }
    ~BenchMainWindow() override { bus.disconnectAll(); }
    EventBus& eventBus() override { return bus; }
    std::recursive_mutex& eventBusMutex() override { return mutex; }
    void requestQuit() override {}
    void requestRestart() override {}
    ViewportManager* viewportManager() override { return nullptr; }
    void postToGuiThread(std::function<void()> call) override { call(); }
    bool onGuiThread() const override { return true; }
    std::recursive_mutex mutex;
    EventBus bus{this, mutex};
};
