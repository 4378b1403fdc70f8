#pragma once

// What the UI benches share: a headless ImGui context (a CPU font atlas, no back end) and
// a main window whose bus delivers events on the calling thread.
#include "commands/EventBus.h"
#include "commands/MainWindowServices.h"

#include <imgui.h>

#include <functional>
#include <mutex>

namespace uibench {

inline const ImVec2 kArea(1280.0f, 800.0f);

struct HeadlessImGui {
    HeadlessImGui() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = kArea;
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    ~HeadlessImGui() { ImGui::DestroyContext(context); }
    HeadlessImGui(const HeadlessImGui&) = delete;
    HeadlessImGui& operator=(const HeadlessImGui&) = delete;
    template <class Fn>
    void frame(Fn&& body) {
        ImGui::NewFrame();
        body();
        ImGui::Render();
    }
    ImGuiContext* context;
};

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

} // namespace uibench
