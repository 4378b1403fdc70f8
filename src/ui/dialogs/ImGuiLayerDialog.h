#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The base of every tool dialog: one window with a title, a content area that the
// concrete dialog fills through its content callback, and a bottom row of up to three
// buttons (reset, accept, cancel). Enter accepts, Escape cancels. After accept, cancel
// or the title bar's close button the close callback runs and the layer closes; the
// stack drops it at the next frame. Concrete dialogs set their members and callbacks in
// their constructors and override nothing else.
//
// Threads: the GUI thread, inside the frame, with the stack's layer mutex held.
class ImGuiLayerDialog : public ImGuiLayer {
public:
    ImGuiLayerDialog(LayerStack* stack, std::int32_t typeId);
    ~ImGuiLayerDialog() override = default;

    void onImGuiRender() override;
    // Sets both parts and rebuilds windowName.
    void setTitle(std::string_view title, std::string_view idSuffix);
    // The three size fields at once.
    void setFixedSize(ImVec2 size);

    const std::string& windowName() const { return windowName_; }
    const std::string& title() const { return title_; }
    const std::string& idSuffix() const { return idSuffix_; }

    std::function<void()> contentCallback = [] {};
    std::function<void()> acceptCallback = [] {};
    std::function<void()> cancelCallback = [] {};
    std::function<void()> resetCallback = [] {};
    std::function<void()> firstFrameCallback = [] {};
    std::function<void()> closeCallback = [] {};

    std::string acceptLabel = "\uf058 OK";
    std::string cancelLabel = "\uf057 Cancel";
    std::string resetLabel = "\uf0e2 Reset";
    std::string acceptTooltip;
    ImVec2 initialSize{575.0f, 350.0f};
    ImVec2 minSize{575.0f, 350.0f};
    ImVec2 maxSize{575.0f, 350.0f};
    // The content region at the top of the window, written every drawn frame.
    ImVec2 availableSize{0.0f, 0.0f};
    ImGuiWindowFlags windowFlags = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
    std::int32_t skipFrames = 0;
    bool done = false;
    bool centerOnAppear = true;
    bool constrainSize = true;
    bool acceptEnabled = true;
    // Fire in the next drawn frame as if the button were pressed; accept and cancel
    // requests are not cleared (the dialog closes), the reset request is.
    bool acceptRequested = false;
    bool cancelRequested = false;
    bool resetRequested = false;
    bool keepFocus = false;
    bool firstFramePending = true;
    bool showReset = false;
    bool showCancel = true;

private:
    void drawButtonRow(float buttonWidth);

    std::string title_ = "Dialog";
    std::string idSuffix_ = "###DialogId";
    std::string windowName_ = "Dialog###DialogId";
    bool enterBelongsToField_ = false;
};

// The effective UI scale dialogs size themselves by.
float dialogUiScale();
