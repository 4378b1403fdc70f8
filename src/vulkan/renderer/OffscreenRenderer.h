#pragma once

#include "vulkan/Viewport.h"
#include "vulkan/renderdata/PickBuffer.h"

#include <QImage>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class SceneRenderer;
class Structure;
class VulkanContext;
struct ViewFrameContext;

// One image of an export (or of a sequence of them), as the callers fill it.
struct ExportRequest {
    std::uint32_t reserved = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t format = 0;         // 0: 8-bit ARGB, 1: 16-bit RGBA
    std::uint32_t backgroundMode = 0; // 1 black, 2 transparent, 3 white, else the structure's own
    std::uint32_t axesMode = 0;       // 1 hides the reference axes
    std::uint8_t settingsByte = 0;
    std::weak_ptr<Structure> structure;
    std::uint32_t frameIndex = 0;     // this image's place in its export
    std::uint32_t lastFrameIndex = 0;
    std::uint8_t rememberSettings = 0;
};

enum ExportStatus : std::int32_t {
    ExportSucceeded = 2,
    ExportNoView = 3,
    ExportBadSize = 4,
    ExportGpuFailed = 5,
    ExportAlphaFailed = 6,
};

// Told when the transparency buffer could not grow as far as an export needs.
inline constexpr const char* kTransparencyLimitNotice =
    "Transparency buffer: GPU memory limit reached. This may cause rendering artifacts on transparent objects.";

struct ExportResult {
    std::int32_t status = ExportGpuFailed;
    float elapsedMs = 0.0f;
    float readbackMs = 0.0f; // copying the pixels out of the GPU image and into the result's format
    QImage image; // null unless status is ExportSucceeded
    // What the caller shows the user as a notification; empty when there is nothing to tell.
    std::string notice;
};

struct ExportSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Renders one structure's view into a CPU image at an export size, through the scene
// renderer's passes on its offscreen target set. A member of the SceneRenderer; runs on
// the calling thread, serialised with frame recording by the renderer's record mutex.
class OffscreenRenderer {
public:
    OffscreenRenderer(VulkanContext* context, SceneRenderer* renderer);
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    ExportSize maxExportSize() const;
    // Takes the record mutex; the caller must not hold it, nor the structure's registry lock.
    ExportResult renderToImage(const ExportRequest& request);
    // Puts the alpha buffer back as it was before the export's first image.
    void resizeAlphaBuffer();
    // The buffer was enlarged by an export that has not reached its last image.
    bool alphaBufferEnlarged() const { return alphaResized_ != 0; }
    bool initPickBuffer();
    void destroyPickBuffer() { pick_.destroy(); }

private:
    // Step 9: false only when no size of the transparency buffer could be created;
    // limitReached tells that the size made is below what the export needs.
    bool sizeAlphaBuffer(const std::array<std::uint32_t, 4>& payload, std::uint32_t width, std::uint32_t height,
                         bool& limitReached);
    void recordExport(VkCommandBuffer commandBuffer, ViewFrameContext& view, std::uint32_t width,
                      std::uint32_t height);
    // The read-back image's pixels, packed rows of width x 8 bytes; null when it failed.
    std::uint8_t* readPixels(std::uint32_t width, std::uint32_t height);

    VulkanContext* context_;
    SceneRenderer* renderer_;
    std::mutex exportMutex_;
    ViewState viewState_;
    PickBuffer pick_;
    std::uint32_t savedAlphaSizeMiB_ = 0;
    std::uint8_t savedAlphaAdaptive_ = 0;
    std::uint8_t alphaResized_ = 0;
};
