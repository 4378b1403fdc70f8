#pragma once

#include "vulkan/FrameHooks.h"

#include <functional>

// The main window's frame hooks while the scene has nothing to draw: no scene commands,
// at frame start the viewports' render-list commits, and after every presented frame the
// document's frame tasks (queued events, pending updates, purges). The scene renderer
// takes the place of this object and runs the same tasks from its own steps.
class DocumentFrameHooks final : public RendererHooks {
public:
    explicit DocumentFrameHooks(std::function<void()> afterPresentTasks, std::function<void()> beginFrameTasks = {})
        : tasks_(std::move(afterPresentTasks)), beginTasks_(std::move(beginFrameTasks)) {}

    bool initialize() override { return true; }
    void release() override {}
    void resize() override {}
    void beginFrame() override {
        if (beginTasks_) beginTasks_();
    }
    VkCommandBuffer frameCommandBuffer() override { return VK_NULL_HANDLE; }
    void recordFrame(VkCommandBuffer) override {}
    void endFrame() override {}
    void afterPresent() override {
        if (tasks_) tasks_();
    }

private:
    std::function<void()> tasks_;
    std::function<void()> beginTasks_;
};
