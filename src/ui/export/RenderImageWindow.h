#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class Structure;
class Viewport;
struct WriteImageFileEvent;

// "Render Image to File": picks a file, a size and a few choices for one structure's
// view and asks the image writer for it through WriteImageFileEvent, five frames after
// Render is pressed so that the busy button is drawn first. The writer closes the window
// after a write to the window's current path. The choices stay with the structure.
// Each menu choice opens a window of its own beside those already open.
class ImGuiLayerRenderImage : public ImGuiLayer {
public:
    // The first window's name; another one open at the same time adds its sequence number.
    static constexpr const char* kWindowName = "Render Image to File###RenderImage";

    // The values the form edits; the structure keeps a copy as a registry context value.
    struct ImageExportSettings {
        std::string outputPath;
        std::int32_t width = 0;
        std::int32_t height = 0;
        float aspect = 1.0f;
        std::int32_t embedChoice = 0; // 0 "Yes (PNG only)", 1 "No"
        std::int32_t cropChoice = 1;  // 0 "Yes (...)", 1 "No"
        std::int32_t background = 0;  // 0 current, 1 black, 2 transparent, 3 white
        std::int32_t axes = 0;        // 1 hides the reference axes
        std::int32_t colorDepth = 0;  // 1 16 bits per channel
        std::int32_t renderDelay = 5;
        float previewWidth = 100.0f;
        float previewHeight = 100.0f;
        bool fixedAspect = true;
        bool rendering = false;
    };

    ImGuiLayerRenderImage(LayerStack* stack, std::weak_ptr<Structure> structure, std::string initialFileName,
                          bool closeFileAfterExport);
    void onImGuiRender() override;
    // A render counts its frames down before it asks for the image.
    double secondsUntilRedraw() const override { return settings.rendering ? 0.0 : kNoRedrawWanted; }

    // The writer's report of a written file: closes the window when it is this window's path.
    void onImageWritten(const std::string& path);
    // The save dialog's choice.
    void setOutputPath(std::string path);
    // The first frame's choice of settings: stored, the scene's last export, or the view.
    void initializeSettings(Structure& structure, std::uint32_t viewWidth, std::uint32_t viewHeight);
    // The request the render tick raises.
    WriteImageFileEvent makeRequest() const;
    // Counts the delay down; true in the frame that raises the request.
    bool tickRender();
    void storeSettings();

    std::mutex mutex; // held by each draw and by the save dialog's answer
    std::string windowName;
    std::int32_t cascade = 0; // the other render-image windows open when this one was made
    std::weak_ptr<Structure> structure;
    std::string widthRangeText;
    std::string heightRangeText;
    std::string initialFileName;
    std::int32_t maxWidth = 0;
    std::int32_t maxHeight = 0;
    bool closeFileAfterExport = false;
    ImageExportSettings settings;

private:
    void drawForm(float labelWidth, Viewport& viewport, float uiScale);
    void drawButtons(float uiScale);
};

bool hasImageExportSettings(Structure& structure);
ImGuiLayerRenderImage::ImageExportSettings loadImageExportSettings(Structure& structure);
