#pragma once

#include "ui/shell/LayerStack.h"
#include "ui/shell/NotificationCenter.h"
#include "ui/shell/RenderWorker.h"
#include "ui/shell/UiFonts.h"
#include "ui/shell/UiInput.h"
#include "vulkan/FrameHooks.h"

#include <Qt>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

class GpuTexture;
class InputManager;
class MainWindowServices;
class PathRegistry;
class UiRenderer;
class VulkanContext;
struct ImGuiContext;

// Ids of the built-in images.
namespace BuiltInImageId {
constexpr std::uint8_t Logo = 0;
constexpr std::uint8_t Icon = 1;
} // namespace BuiltInImageId

// The layout file: the user's "Config" folder followed by "UI.ini", or "UI.ini" alone
// (the working directory) when that folder is unknown.
std::string uiIniPath(const PathRegistry& paths);

// The window cursor for an ImGui cursor: -1 blank, ImGui's own 0 to 8 by name, and our
// 12 open hand, 13 closed hand; anything else the arrow.
Qt::CursorShape cursorShapeForImGuiCursor(int imguiCursor, bool imguiDrawsCursor);

// The UI scale of the running UI context (the user's scale, or the device pixel ratio
// when automatic); 1 when there is none.
float currentUiScale();

// Joins ImGui to the main window's one window and to the Vulkan frame: the ImGui
// context, the layer stack, the notifications, the fonts, the built-in images, the
// texture ids of the viewports and the worker that can finalise the draw data beside
// the scene recording.
// The main window owns one and hands it to its Vulkan context before the device is made.
// Without a Vulkan context the frames run on the CPU only (nothing is recorded).
//
// Threads: the GUI thread, except the render step (on the worker with threaded
// recording) and the texture-id calls, which may come from any thread under mutex_.
// A hash of what the draw data shows: vertices, indices, clip rectangles and textures.
std::size_t drawDataFingerprint(const ImDrawData& drawData);

class UIContext final : public UserInterfaceHooks {
public:
    UIContext(MainWindowServices* owner, VulkanContext* vulkan);
    // With the path registry given (tests); the other uses the process-wide one.
    UIContext(MainWindowServices* owner, VulkanContext* vulkan, const PathRegistry& paths);
    ~UIContext() override;
    UIContext(const UIContext&) = delete;
    UIContext& operator=(const UIContext&) = delete;

    // The renderer (with a Vulkan context), the built-in images, the ImGui context with
    // its settings, the fonts and the style. On failure false, leaving what was made to
    // shutdown.
    bool initialize() override;
    // The texture ids, the renderer, the ImGui context and the images. Safe to repeat.
    void shutdown() override;
    void beginFrame() override;
    void renderOnThisThread() override;
    void startRenderWorker() override { renderWorker_.start(); }
    void waitForRenderWorker() override { renderWorker_.wait(); }
    void stopRenderWorker() override { renderWorker_.stop(); }
    std::vector<VkRect2D> interfaceRedrawRects(const InterfaceTarget& target) override;
    void recordLeadingCopies(VkCommandBuffer commandBuffer, const InterfaceTarget& target) override;
    void recordDrawData(VkCommandBuffer commandBuffer, const InterfaceTarget& target) override;
    void createViewportTextureIds() override;
    void removeTexture(void* textureId) override;

    // Builds the font atlas at the current UI scale and hands it to the renderer; the
    // caller empties the atlas first when it rebuilds.
    void loadFonts();
    // Empties the atlas and the font map, loads the fonts again and uploads them. Between
    // frames, with the device idle.
    void rebuildFonts();
    // Drops every texture id and makes them again (after the renderer or the targets
    // were rebuilt).
    void recreateTextureIds();
    void releaseTextureIds();
    void destroyImages();

    // Null when the image is absent.
    void* imageTextureId(std::uint8_t imageId) const;
    // Width over height; 1 when absent or of no height.
    float imageAspectRatio(std::uint8_t imageId) const;

    float uiScale() const;
    // The soonest the interface changes on its own: its layers' redraws and the
    // notifications' countdowns (GUI thread).
    double secondsUntilRedraw() const;
    LayerStack& layerStack() { return layerStack_; }
    RenderWorker& renderWorker() { return renderWorker_; }
    NotificationCenter& notifications() { return notifications_; }
    UiInputQueue& input() { return input_; }
    const UiInputQueue& input() const { return input_; }
    UiFonts& fonts() { return fonts_; }
    const std::string& iniPath() const { return iniPath_; }
    bool wantCaptureMouse() const { return wantCaptureMouse_; }
    bool wantCaptureKeyboard() const { return wantCaptureKeyboard_; }
    ImGuiContext* imguiContext() const { return imgui_; }
    UiRenderer* renderer() const { return renderer_.get(); }
    MainWindowServices* owner() const { return owner_; }
    // The main window's input manager (its tool slots and button tables); null in tests
    // without one.
    InputManager* inputManager() const { return inputManager_; }
    void setInputManager(InputManager* manager) { inputManager_ = manager; }
    // Runs at the end of beginFrame, once the panels are drawn and before the views are
    // recorded: the owner hands what the panels changed to the views of this frame.
    void setAfterPanels(std::function<void()> hook) { afterPanels_ = std::move(hook); }

private:
    std::function<void()> afterPanels_;
    struct BuiltInImage {
        std::unique_ptr<GpuTexture> texture;
        void* textureId = nullptr;
    };

    bool loadBuiltInImages();
    void setupImGui();
    void applyBaseStyle();
    // The layout file "UI.ini" through the safe writer (ImGui would write it in place).
    void saveLayoutFile();
    // A UI scale change since the atlas was baked rebuilds it, between frames.
    void rebuildFontsIfScaleChanged();
    void updateMouseCursor();

    MainWindowServices* owner_;
    VulkanContext* vulkan_;
    const PathRegistry& paths_;
    LayerStack layerStack_;
    RenderWorker renderWorker_;
    NotificationCenter notifications_;
    std::size_t lastFingerprint_ = 0;
    bool drawDataChanged_ = true;
    std::unique_ptr<UiRenderer> renderer_;
    std::unordered_map<std::uint8_t, BuiltInImage> images_;
    UiFonts fonts_;
    float fontScale_ = 0.0f; // the UI scale the atlas was baked at
    std::string iniPath_;
    bool layoutLoaded_ = false; // what ImGui holds may replace the file
    ImGuiContext* imgui_ = nullptr;
    UiInputQueue input_;
    bool wantCaptureMouse_ = false;
    bool wantCaptureKeyboard_ = false;
    InputManager* inputManager_ = nullptr;
    std::uint32_t frameSlot_ = 0;
    double lastFrameTime_ = 0.0;
    // Every creation and release of a texture id.
    mutable std::recursive_mutex mutex_;
};
