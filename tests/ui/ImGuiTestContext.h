#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string_view>

namespace uitest {

// One ImGui context with a CPU font atlas and no back end, so frames run headless.
// Input is synthetic: set the mouse or keys, then run frames. Every key of ImGui's
// table maps to the KeysDown slot of its own index.
class ImGuiTestContext {
public:
    explicit ImGuiTestContext(ImVec2 displaySize = ImVec2(1280.0f, 800.0f)) {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = displaySize;
        io.DeltaTime = 1.0f / 60.0f;
        for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~ImGuiTestContext() { ImGui::DestroyContext(context_); }
    ImGuiTestContext(const ImGuiTestContext&) = delete;
    ImGuiTestContext& operator=(const ImGuiTestContext&) = delete;

    // One whole frame lasting deltaTime seconds; the body submits windows.
    void frame(const std::function<void()>& body, float deltaTime = 1.0f / 60.0f) {
        ImGui::GetIO().DeltaTime = deltaTime;
        ImGui::NewFrame();
        if (body) body();
        ImGui::Render();
    }

    // Runs frames of deltaTime until at least `seconds` have passed.
    void frames(float seconds, const std::function<void()>& body, float deltaTime = 1.0f / 60.0f) {
        for (float t = 0.0f; t < seconds - 1e-6f; t += deltaTime) frame(body, deltaTime);
    }

    // The body inside one fixed window at `position` of `size`, without decorations.
    static void inWindow(const char* name, ImVec2 position, ImVec2 size, const std::function<void()>& body) {
        ImGui::SetNextWindowPos(position);
        ImGui::SetNextWindowSize(size);
        if (ImGui::Begin(name, nullptr,
                         ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
            body();
        ImGui::End();
    }

    void mouseMove(ImVec2 position) { ImGui::GetIO().MousePos = position; }
    void mouseButton(bool down, int button = 0) { ImGui::GetIO().MouseDown[button] = down; }

    // Press in one frame, release in the next, at `position`.
    void click(ImVec2 position, const std::function<void()>& body, int button = 0) {
        mouseMove(position);
        frame(body);
        mouseButton(true, button);
        frame(body);
        mouseButton(false, button);
        frame(body);
    }

    void keyDown(ImGuiKey key, bool down) { ImGui::GetIO().KeysDown[key] = down; }
    void modifiers(bool ctrl, bool shift = false, bool alt = false, bool super = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.KeyCtrl = ctrl;
        io.KeyShift = shift;
        io.KeyAlt = alt;
        io.KeySuper = super;
    }
    // Held for one frame, released in the next.
    void pressKey(ImGuiKey key, const std::function<void()>& body) {
        keyDown(key, true);
        frame(body);
        keyDown(key, false);
        frame(body);
    }
    void typeText(const char* utf8, const std::function<void()>& body) {
        ImGui::GetIO().AddInputCharactersUTF8(utf8);
        frame(body);
    }

    // The window of that name (a "###" id counts as in ImGui), null when none exists.
    static ImGuiWindow* window(const char* name) { return ImGui::FindWindowByName(name); }
    // Whether the window was submitted in the last frame (an auto-sized window may still
    // be hidden in its first frame while it measures itself).
    static bool windowShown(const char* name) {
        const ImGuiWindow* w = window(name);
        return w != nullptr && w->Active;
    }
    // A point on the last row of the popup (a question's row of buttons, centred under its
    // text), `offset` pixels right of the row's centre.
    static ImVec2 lastRowPoint(const char* popupName, float offset) {
        const ImGuiWindow* popup = window(popupName);
        const float centre = 0.5f * (popup->ContentRegionRect.Min.x + popup->ContentRegionRect.Max.x);
        const float y = popup->DC.CursorMaxPos.y - 0.5f * ImGui::GetFrameHeight();
        return ImVec2(centre + offset, y);
    }
    // The tooltip window of the last frame, if one was open.
    static bool tooltipShown() { return windowShown("##Tooltip_00"); }

private:
    ImGuiContext* context_ = nullptr;
};

}  // namespace uitest
