#pragma once

#include <imgui.h>

// One ImGui context with a CPU font atlas and no back end, so window frames run headless.
struct HeadlessImGui {
    explicit HeadlessImGui(ImVec2 displaySize) {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = displaySize;
        io.DeltaTime = 1.0f / 60.0f;
        // As the program's renderer: draw lists past 65536 vertices are split by offset.
        io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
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
