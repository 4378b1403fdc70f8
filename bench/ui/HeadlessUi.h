#pragma once

// The harness of the headless window benchmarks: the headless ImGui context and a main
// window whose events are delivered on the caller.
#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"

#include "HeadlessImGui.h"

#include <imgui.h>

#include <functional>
#include <mutex>

namespace benchui {

inline const ImVec2 kArea = kHeadlessArea;
using ::HeadlessImGui;

// A main window whose undo snapshots go through the program's own job.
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

} // namespace benchui
