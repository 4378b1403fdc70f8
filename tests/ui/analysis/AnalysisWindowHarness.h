#pragma once

#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"

#include "commands/Events.h"
#include "ui/shell/LayerStack.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace uitest {

// The analysis windows headless: a main window that records the save dialogs asked for,
// the layer stack that owns the windows, and frames that draw one window in the tiled host.
class AnalysisWindowHarness {
public:
    static inline const ImVec2 kArea{1280.0f, 900.0f};

    AnalysisWindowHarness() { window.bus.sink<ShowSaveFileDialogEvent>().connect<&AnalysisWindowHarness::onSave>(*this); }

    void frame(ImGuiLayer& layer) {
        ui.frame([&] { draw(layer); });
        window.flush();
    }
    // Frames until the condition holds (background work finishing), at most ten seconds.
    bool frameUntil(ImGuiLayer& layer, const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            frame(layer);
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Every text drawn in one frame of the window, line by line as ImGui logs it. ImGui
    // ends a log at the end of a window and then drops a buffered one, so it goes to a file.
    std::string shownText(ImGuiLayer& layer) {
        const std::filesystem::path log =
            std::filesystem::temp_directory_path() / ("vx-analysis-frame-" + std::to_string(::getpid()) + ".txt");
        std::filesystem::remove(log);
        ui.frame([&] {
            stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
            ImGui::LogToFile(-1, log.string().c_str());
            layer.onImGuiRender();
            ImGui::LogFinish();
        });
        window.flush();
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        in.close();
        std::filesystem::remove(log);
        return text.str();
    }
    void click(ImGuiLayer& layer, ImVec2 point, int button = 0) {
        ui.click(point, [&] { draw(layer); }, button);
        window.flush();
    }
    // Where the item of that "###id" is on the window's last row of items, or on its row
    // `row` counted from the top, found by hovering along the row from the right; (-1, -1)
    // when nothing there has that id. Disabled items count: ImGui still marks them hovered.
    ImVec2 lastRowItem(ImGuiLayer& layer, const char* windowName, const char* id) {
        const ImGuiWindow* w = ImGuiTestContext::window(windowName);
        return w ? itemAlong(layer, *w, id, w->DC.CursorMaxPos.y - 0.5f * ImGui::GetFrameHeight()) : ImVec2(-1, -1);
    }
    ImVec2 itemOnRow(ImGuiLayer& layer, const char* windowName, const char* id, int row) {
        const ImGuiWindow* w = ImGuiTestContext::window(windowName);
        const float stride = ImGui::GetFrameHeight() + ImGui::GetStyle().ItemSpacing.y;
        return w ? itemAlong(layer, *w, id, w->DC.CursorStartPos.y + float(row) * stride + 0.5f * ImGui::GetFrameHeight())
                 : ImVec2(-1, -1);
    }

    RecordingMainWindow window;
    LayerStack stack{&window};
    ImGuiTestContext ui{kArea};
    std::vector<ShowSaveFileDialogEvent> saves;

private:
    ImVec2 itemAlong(ImGuiLayer& layer, const ImGuiWindow& w, const char* id, float y) {
        const ImGuiID wanted = ImHashStr(id, 0, w.ID);
        for (float x = w.InnerRect.Max.x - 1.0f; x > w.InnerRect.Min.x; x -= 2.0f) {
            ui.mouseMove(ImVec2(x, y));
            frame(layer);
            if (GImGui->HoveredId == wanted) return ImVec2(x, y);
        }
        return ImVec2(-1, -1);
    }
    void draw(ImGuiLayer& layer) {
        stack.tiledLayout.drawHost(ImVec2(0, 0), kArea, 1.0f);
        layer.onImGuiRender();
    }
    void onSave(ShowSaveFileDialogEvent& event) { saves.push_back(event); }
};

inline std::string savedText(const ShowSaveFileDialogEvent& event) { return std::string(event.bytes.begin(), event.bytes.end()); }

}  // namespace uitest
