#pragma once

#include "scene/components/CameraData.h"
#include "vulkan/renderer/AmbientOcclusionPass.h"
#include "vulkan/renderer/ScenePasses.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <vector>

struct ViewState;

// One view's recording: what the passes read, and what the driver itself uploads and
// copies around them. Built by SceneRenderer::makeViewFrameContext.
struct ViewFrameContext {
    ViewPassContext pass;
    std::int32_t viewportId = 0;
    float scaleX = 1.0f;
    float scaleY = 1.0f;
    VkImage previewImage = VK_NULL_HANDLE;
    VkImageView previewView = VK_NULL_HANDLE;
    VkBuffer viewPickBuffer = VK_NULL_HANDLE;
    // Where the composite writes the view's pick record when the pointer is over the view.
    VkDeviceAddress viewPickAddress = 0;
    // Bytes 0-747 of the view's camera data (also what pass.camera points at).
    Scene::CameraData camera;
    std::array<std::uint8_t, 752> cameraBlock{};
    std::vector<std::uint8_t> lightData;
    ViewState* viewState = nullptr;
    bool previewDue = false;
    // Used while pass.ambientOcclusion is set.
    AmbientOcclusionInputs occlusion;
};

// The binding-choice rule of one frame, one view: whether a view that qualifies gets a
// new image. Each flag is one of the reasons, tested in the order given.
struct RedrawReasons {
    // The view's deadline is behind: either the preview's interval ran out, or someone
    // cleared the deadline to ask for a new image (redrawAsked).
    bool deadlinePassed = false;
    bool redrawAsked = false;
    // Nothing was drawn differently since the view's last preview: the preview's interval
    // running out then needs neither a new preview nor a new image.
    bool previewCurrent = false;
    bool forced = false;
    bool cameraChanged = false;
    bool redrawRequested = false;
    bool windowVisible = false;
    bool pointerOrInspection = false; // either scene-context entity is set
    // The hover pixel and both entities are those the view's last image was drawn with.
    bool pointerAndInspectionAsDrawn = false;
    bool renderOnDemand = false;
};
// What a view gets this frame: nothing, a new preview alone (its image already shows the
// document and only the preview lags behind), or a new image with its preview if one is due.
enum class RedrawChoice : std::uint8_t { None, PreviewOnly, Whole };
RedrawChoice chooseRedraw(const RedrawReasons& reasons);

// Whether a recording picks: an on-screen view's own recording with the pointer over it. Only
// then does the composite write a pick record, into the view's own pick buffer.
bool viewPicks(const ViewPassContext& pass, VkDeviceAddress viewPickAddress);

// The 256-pixel preview size of a camera: square without a fixed aspect ratio, else
// the longer side 256.
std::array<float, 2> previewSize(bool fixedAspect, float aspect);
