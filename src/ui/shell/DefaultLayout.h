#pragma once

#include "ui/shell/PersistentLayers.h"

#include <array>
#include <cstdint>

// The host of the tiled layout beside the side bar and below the file tabs. A first
// start, whose settings file holds no layout yet, gets the default arrangement; the
// faint application logo shows through the empty centre.
class ImGuiLayerDockspace : public PersistentLayer {
public:
    static constexpr float kLogoWidth = 400.0f; // times the UI scale
    static constexpr float kLogoAlpha = 0.175f;
    static constexpr const char* kCaptionFirst = "Open a structure with File > Open File… or drop a file here.";
    static constexpr const char* kCaptionSecond = "The examples are under File > Examples…";

    explicit ImGuiLayerDockspace(LayerStack* stack);
    void onImGuiRender() override;

private:
    void drawLogo();
};

// Acts once, on its fourth frame: brings the first tool window of each area to the
// front (those the user has not closed), then the host, and closes.
class ImGuiLayerDefaultLayout : public PersistentLayer {
public:
    static constexpr std::array<const char*, 4> kFrontWindows{"Navigator###Navigator", "Inspector###Inspector",
                                                             "Atoms###Atoms", "BVS###BVS"};

    explicit ImGuiLayerDefaultLayout(LayerStack* stack);
    void onImGuiRender() override;

    std::int32_t framesToWait = 3;
};
