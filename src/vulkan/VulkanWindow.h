#pragma once

#include "vulkan/DevicePixelRatioWatcher.h"

#include <QWindow>

#include <functional>
#include <string>

class QTimer;
class QVulkanInstance;
class VulkanContext;

// Where the window's mouse and key events go (the viewport's input handling).
class WindowInputTarget {
public:
    virtual ~WindowInputTarget() = default;
    // True when a handler consumed the event.
    virtual bool dispatchMouseEvent(QEvent* event) = 0;
    virtual bool dispatchKeyEvent(QEvent* event) = 0;
    // The 16 ms tick for continuous tools.
    virtual void tick() = 0;
    // The pointer left the window, or the window lost the focus: nothing is hovered now.
    virtual void pointerLeft() {}
    // After every frame the window ran.
    virtual void frameDone() {}
};

// The top-level window into which the context presents. Every paint or update
// request renders one frame and asks for the next one.
class VulkanWindow : public QWindow {
public:
    explicit VulkanWindow(QVulkanInstance& instance);
    ~VulkanWindow() override;

    // Set by VulkanContext::setWindow.
    void setContext(VulkanContext* context) { context_ = context; }
    VulkanContext* context() const { return context_; }
    void setInputTarget(WindowInputTarget* target) { input_ = target; }
    WindowInputTarget* inputTarget() const { return input_; }
    DevicePixelRatioWatcher& pixelRatioWatcher() { return pixelRatioWatcher_; }
    bool exposedOnce() const { return exposedOnce_; }

    // A tool's cursor is kept while the user interface asks for the arrow.
    void setCursorShape(Qt::CursorShape shape, bool fromUi);

    // The owner's part. onFirstExpose runs on the first exposure while the context
    // has no device: it creates the device and the renderer; false closes the window.
    // onFirstShow runs after a successful onFirstExpose.
    std::function<bool()> onFirstExpose;
    std::function<void()> onFirstShow;
    // The close button: the owner asks the user (the window stays open). Without a
    // handler the close request ends the application at the next frame.
    std::function<void()> onCloseRequested;
    // A dropped local file, called on a thread of the global thread pool.
    std::function<void(const std::string& path)> onFileDropped;
    // Minimised, maximised, restored, full screen.
    std::function<void()> onWindowStateChanged;

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    void renderFrames();
    void requestSwapchainResize();
    bool deviceExists() const;

    VulkanContext* context_ = nullptr;
    DevicePixelRatioWatcher pixelRatioWatcher_;
    WindowInputTarget* input_ = nullptr;
    QTimer* tickTimer_ = nullptr;
    bool exposedOnce_ = false;
    bool cursorFromUi_ = false;
    // A window whose renderer could not be created closes for real.
    bool closingAfterFailure_ = false;
};
