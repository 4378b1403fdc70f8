#pragma once

#include "vulkan/RenderThread.h"

#include <functional>

// Runs the UI's render step on a thread of its own while the frame thread records the
// scene; the same worker thread as the scene's recording, handed the UI's step.
class RenderWorker {
public:
    // Without threaded recording no thread starts and the worker counts as stopped.
    RenderWorker(bool threaded, std::function<void()> renderStep);
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Hands one render step to the thread; once there is none, runs it here.
    void start();
    // Until the step is done or the thread stopped.
    void wait() { thread_.wait(); }
    // Asks the thread to end and joins it; safe to call twice.
    void stop() { thread_.stop(); }

    bool stopped() const { return !thread_.running(); }
    bool threaded() const { return threaded_; }

private:
    std::function<void()> renderStep_;
    bool threaded_;
    RenderThread thread_;
};
