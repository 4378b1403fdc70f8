#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <imgui.h>

#include <functional>
#include <string>
#include <vector>

// What the About window reaches outside itself; empty members drop the request.
struct AboutWindowServices {
    // The link's address, handed on when it is clicked.
    std::function<void(const std::string& url)> openUrl;
    // The application icon (null: none) and its width over height.
    void* iconTexture = nullptr;
    float iconAspectRatio = 1.0f;
};
// The running program's: the main window's bus and the UI context's built-in icon.
AboutWindowServices programAboutServices();

inline constexpr const char* kVexoralWebsite = "https://vexoral.org";

// "About Vexoral Tesk": the icon beside the program's name, version, link and a few
// lines about the build; a fixed size, centred when it first appears, closed by its
// button, Escape or Enter.
class ImGuiLayerAbout : public ImGuiLayer {
public:
    static constexpr const char* kWindowName = "About Vexoral Tesk###About";

    ImGuiLayerAbout(LayerStack* stack, AboutWindowServices services);
    void onImGuiRender() override;

    std::vector<std::string> firstTextLines;
    std::string titleText;
    std::string subtitleText;
    std::string linkCaption;
    std::string linkTarget;
    std::vector<std::string> secondTextLines;
    std::string closeLabel;
    // The size of the last drawn frame.
    ImVec2 lastSize{0.0f, 0.0f};

private:
    AboutWindowServices services_;
};
