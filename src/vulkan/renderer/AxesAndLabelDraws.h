#pragma once

#include "vulkan/renderer/ScenePasses.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

class AxesPipeline;
class LabelPipeline;
struct AxesDrawInfo;

// The pixel rectangle of one reference triad: its size scaled like the view, placed so that
// its anchor falls on its screen position (fractions of the view, y up); the scissor is the
// part inside the view.
struct AxesRectangle {
    VkViewport viewport{};
    VkRect2D scissor{};
};
AxesRectangle axesRectangle(const AxesDrawInfo& info, std::uint32_t viewWidth, std::uint32_t viewHeight,
                            std::array<float, 2> scale, float windowScale);

// Inside the main scene pass's rendering, before its own viewport and descriptors: each opaque
// triad in its rectangle, when the view shows reference axes. Leaves viewport and scissor
// for the caller to set.
void drawReferenceAxes(const ViewPassContext& view, AxesPipeline& pipeline);

// The view's in-structure labels of one list, inside the main scene pass's rendering: binds
// the pipeline and an atlas only when the font changes. Nothing when labels are hidden.
// Without transparency the opaque list takes the translucent labels too, drawn opaque.
void drawSceneLabels(const ViewPassContext& view, LabelPipeline& pipeline, bool opaque);
