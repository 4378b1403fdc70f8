#pragma once

#include "vulkan/DevicePixelRatioWatcher.h"

#include <QWindow>

#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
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
    // The 16 ms tick for continuous tools; true when it changed what is shown.
    virtual bool tick() = 0;
    // Something under way (a held button, an input waiting for its frame) needs frames.
    virtual bool wantsFrame() const { return false; }
    // The pointer left the window, or the window lost the focus: nothing is hovered now.
    virtual void pointerLeft() {}
    // After every frame the window ran.
    virtual void frameDone() {}
};

// The top-level window into which the context presents. Every paint or update
// request renders one frame. Whether the next follows at once, after a while or only
// when input arrives is the owner's choice (secondsUntilNextFrame); without one the
// window draws continuously.
class VulkanWindow : public QWindow {
public:
    static constexpr double kNoFrameWanted = std::numeric_limits<double>::infinity();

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
    // Before every frame, with no frame open: what input changed since the last one is
    // taken in, so that this frame draws it.
    std::function<void()> onFrameStart;
    // After every frame, before the next one is scheduled.
    std::function<void()> onFrameDone;
    // Asked after every frame: how long the window may wait before it draws the next
    // one; 0 at once, kNoFrameWanted until input or wake() asks.
    std::function<double()> secondsUntilNextFrame;

    // Any thread: a frame soon, for a change that came without input.
    void wake();
    // Since the last input event (mouse, keys, focus, exposure, size) reached the window.
    double secondsSinceInput() const;
    // Whether a frame is scheduled: asked for, or waiting for its time.
    bool frameScheduled() const;

protected:
    bool event(QEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;

private:
    void renderFrames();
    void scheduleNextFrame();
    // The next frame at the next turn of the event loop, after the events already waiting.
    void postFrame();
    // An input event: frames follow at once.
    void noteInput();
    void requestSwapchainResize();
    bool deviceExists() const;

    VulkanContext* context_ = nullptr;
    DevicePixelRatioWatcher pixelRatioWatcher_;
    WindowInputTarget* input_ = nullptr;
    QTimer* tickTimer_ = nullptr;
    QTimer* frameTimer_ = nullptr; // single shot: the next frame after a wait
    std::atomic<bool> wakePosted_{false};
    bool framePosted_ = false;
    std::chrono::steady_clock::time_point lastInput_ = std::chrono::steady_clock::now();
    bool exposedOnce_ = false;
    bool cursorFromUi_ = false;
    // A window whose renderer could not be created closes for real.
    bool closingAfterFailure_ = false;
};
