#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MainWindowServices;
class StructureList;
class Structure;
class Viewport;
struct ViewBinding;
struct ViewState;

// The window of one structure's view: its title and tab colour, the image of its
// viewport with the hover hand-off, the measurement overlay and the timed status
// message. It lives in the centre tile of the tiled layout; it owns neither the
// structure nor the viewport and finds them through its binding every frame.
class SceneViewportWindow final : public ImGuiLayer {
public:
    static constexpr std::int32_t kTypeId = 60;
    static constexpr std::uint32_t kDrawOrderKey = 50;

    // The structure list whose current file filters the windows; null: the application's.
    explicit SceneViewportWindow(LayerStack* stack, StructureList* structures = nullptr);
    ~SceneViewportWindow() override;

    void onImGuiRender() override;
    // While the window warms up, a status message shows, a pen stroke is drawn, or the
    // action bar waits to fade or fades.
    double secondsUntilRedraw() const override;
    // Whether the frame recorder should draw this view: its tab is the selected one of
    // its tile and it was drawn in this or the previous frame.
    bool isVisible() const;
    // The status text for `seconds` from now; a second message replaces the first.
    void showMessage(const std::string& text, double seconds);

    // Seconds since program start; replaceable for tests.
    std::function<double()> clock;

    std::vector<std::uint32_t> measureAtoms;  // at most 4, picked by the Measure tool
    std::string windowId;                     // "###SceneViewport" and the window number
    std::string title;                        // last frame's title: structure name and windowId
    std::uint32_t drawingActive = 0;
    double messageExpiry = 0.0;
    std::string messageText;
    std::uint8_t messageActive = 0;
    float measurementTop = -1.0f;  // this frame's measurement overlay, window y; negative: none
    std::uint32_t warmUpFrames = 0;
    // The window was begun in the last frame: a view whose resources failed is tried again
    // only when its tab is chosen anew.
    bool begunLastFrame = false;
    std::array<float, 2> lastMousePosition{0.0f, 0.0f};  // over the image, 0..1 inside it
    double lastActivityTime = 0.0;
    std::array<float, 2> actionButtonSize{0.0f, 0.0f};  // one action-bar button, this frame
    std::uint8_t rollFlyoutOpen = 0;
    std::uint8_t penFlyoutOpen = 0;
    std::uint8_t penPickerOpen = 0;   // in the previous frame
    std::uint8_t penColorEdited = 0;  // since the picker opened; one undo step when it closes
    std::array<float, 2> menuAnchor{0.0f, 0.0f};  // the mouse when the context menu opened
    // The entity under the mouse when the context menu opened: the menu covers the image,
    // so the hover it drew its sections from is gone one frame later.
    std::uint32_t menuEntity = 0xFFFFFFFFu;
    float fillMinRadius = 0.0f;  // Fill Sphere, Å
    float fillMaxRadius = 3.0f;
    std::uint8_t fillAdjustView = 0;
    std::uint8_t fillAddBonds = 1;
    float fillChildHeight = 0.0f;  // the Fill Sphere region's height last time, 0 before

    // The structure list whose current structure the menus address.
    StructureList* structureList() const;

private:
    MainWindowServices* owner() const;
    // False when the file filter hides the window this frame.
    bool passesFileFilter(const ViewBinding& binding) const;
    bool anotherViewRequestsFocus() const;
    void becomeActiveIfFocused(const std::shared_ptr<ViewBinding>& binding);
    void drawContent(const std::shared_ptr<ViewBinding>& binding);
    void drawMeasurement(Structure& structure, float imageBottom);
    void drawIndicators(Structure& structure, bool aspectFixed, float top);
    // While the left button draws with the pen, the mouse's point goes into the view.
    void capturePenStroke(Structure& structure);
    void drawPenStrokes(Structure& structure, float left, float top, float width, float height);
    // The rubber band of a drag of the Select Objects tool, over the image at imageMin.
    void drawSelectionRectangle(const ViewState& state, ImVec2 imageMin, ImVec2 imageSize);
    void raiseOneShotRequests(Structure& structure, const std::weak_ptr<Structure>& weak);
    // Asks for the view's device resources once its tab stays the selected one: in their
    // first frame all new windows of a file take the selection in turn.
    void requestViewResources(const ViewBinding& binding, bool selectedBefore, bool begun);
    void drawCentredLine(const char* text);
    void drawNoActiveScene();
    void drawStatusMessage();

    StructureList* structures_;
};
