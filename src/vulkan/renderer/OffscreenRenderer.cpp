/*
 * Turns an export request into a QImage by borrowing the live renderer: renderToImage checks the
 * size, redirects the targets, camera and view state to the export, records and submits one view,
 * then reads the pixels back. What it borrows is put back afterwards, so the order of saving,
 * changing and restoring matters. The transparency buffer is the one change that outlives a call:
 * the first image of a sequence saves its size and may enlarge it, and the last image restores it.
 * Locks are taken in the order export mutex, record mutex, registry mutex.
 */
#include "vulkan/renderer/OffscreenRenderer.h"

#include "environment/Logging.h"
#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "environment/SettingsStore.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CameraData.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderer/FrameRecording.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QPainter>
#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

constexpr std::uint32_t kMinExportSide = 64;
constexpr std::uint32_t kMaxExportSide = 16384;
// Four 16-bit channels. readPixels and the QImage stride both rely on it, so it must change
// together with the read-back image's format.
constexpr std::uint32_t kBytesPerPixel = 8;
constexpr std::uint32_t kAlphaNodeBytes = 24;
constexpr std::uint32_t kOnScreenDrawingBit = 1u << 10;
constexpr std::uint16_t kReferenceAxesBit = 1u << 1;

// A setting that cannot be read counts as 10000 and a negative one as 0. With a limit of 0
// renderToImage refuses every size.
std::uint32_t exportLimit(const char* name) {
    const CVarResult<std::int32_t> result = SettingsStore::instance().getInt(name);
    return static_cast<std::uint32_t>(std::max(result ? result.value : 10000, 0));
}

// Leaves the times at zero and the image null, so a caller can tell a failure by the status alone.
ExportResult failed(std::int32_t status) {
    ExportResult result;
    result.status = status;
    return result;
}

// Red sits in the lowest byte and alpha in the highest: 0x80FF0000 gives red 0, green 0, blue 255,
// alpha 128.
QColor unpackColour(std::uint32_t rgba) {
    return QColor(static_cast<int>(rgba & 0xFF), static_cast<int>((rgba >> 8) & 0xFF),
                  static_cast<int>((rgba >> 16) & 0xFF), static_cast<int>(rgba >> 24));
}

// Strokes are separated by a point with a negative x; coordinates are fractions of the view.
void paintOnScreenDrawing(QImage& image, const std::vector<Scene::OSDDrawingPoint>& points, float penScale) {
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = image.width();
    const double h = image.height();
    // Starts at the second point, so an empty list or a single point draws nothing.
    for (std::size_t i = 1; i < points.size(); ++i) {
        const Scene::OSDDrawingPoint& from = points[i - 1];
        const Scene::OSDDrawingPoint& to = points[i];
        // Skips both segments that touch a separator: for A, B, separator, C, D only A-B and C-D
        // are drawn.
        if (from.x < 0.0f || to.x < 0.0f) continue;
        // Colour and thickness come from the segment's end point, so they may change within a
        // stroke.
        QPen pen(unpackColour(to.c));
        pen.setWidthF(static_cast<double>(to.t * penScale));
        painter.setPen(pen);
        painter.drawLine(QPointF(from.x * w, from.y * h), QPointF(to.x * w, to.y * h));
    }
}

// Switches off what marks the view for its user, and puts it back when done.
class ExportMarksOff {
public:
    ExportMarksOff()
        : crosshair_(getRendererShowCrosshair()), hover_(getRendererShowHoverEffect()), selections_(getSelectionsShow()) {
        // The member initialisers have already read the old values by now; writing first would
        // save false for all three.
        setRendererShowCrosshair(false);
        setRendererShowHoverEffect(false);
        setSelectionsShow(false);
    }
    ~ExportMarksOff() {
        setRendererShowCrosshair(crosshair_);
        setRendererShowHoverEffect(hover_);
        setSelectionsShow(selections_);
    }
    // A copy would restore the settings a second time from its own destructor, perhaps over a
    // newer value.
    ExportMarksOff(const ExportMarksOff&) = delete;
    ExportMarksOff& operator=(const ExportMarksOff&) = delete;

private:
    bool crosshair_;
    bool hover_;
    bool selections_;
};

// Covers one mip level and one layer of a colour image, and transfers no queue family ownership.
// The source half names the work to wait for, the destination half the work that waits.
VkImageMemoryBarrier2 colourBarrier(VkImage image, VkPipelineStageFlags2 srcStage, VkAccessFlags2 srcAccess,
                                    VkPipelineStageFlags2 dstStage, VkAccessFlags2 dstAccess, VkImageLayout from,
                                    VkImageLayout to) {
    VkImageMemoryBarrier2 barrier{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2};
    barrier.srcStageMask = srcStage;
    barrier.srcAccessMask = srcAccess;
    barrier.dstStageMask = dstStage;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    return barrier;
}

} // namespace

OffscreenRenderer::OffscreenRenderer(VulkanContext* context, SceneRenderer* renderer)
    : context_(context), renderer_(renderer), pick_(*context) {
    // Vulkan fixes a buffer's usage at creation, so the flags are added before initPickBuffer
    // creates it.
    pick_.bufferInfo.usage |= VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
}

// Takes, for each side, the smallest of the setting, the device's framebuffer, image and viewport
// limits, and the fixed ceiling. A setting of 20000 on a device that allows 32768 gives 16384; an
// unreadable setting on the same device gives 10000.
ExportSize OffscreenRenderer::maxExportSize() const {
    const VkPhysicalDeviceLimits& limits = context_->physicalDevice().properties.limits;
    const std::uint32_t lw =
        std::min({limits.maxFramebufferWidth, limits.maxImageDimension2D, limits.maxViewportDimensions[0]});
    const std::uint32_t lh =
        std::min({limits.maxFramebufferHeight, limits.maxImageDimension2D, limits.maxViewportDimensions[1]});
    return {std::min({exportLimit("Vulkan.MaxExportWidth"), lw, kMaxExportSide}),
            std::min({exportLimit("Vulkan.MaxExportHeight"), lh, kMaxExportSide})};
}

// Resets the records to a single one with entity -1 and uploads it. The buffer is created on the
// first call and reused after that. It has to exist before an export, because renderToImage hands
// pick_.buffer to the view.
bool OffscreenRenderer::initPickBuffer() {
    pick_.records.assign(1, PickRecord{});
    pick_.records[0].entity = -1;
    if (!pick_.buffer && !pick_.create()) return false;
    return pick_.write();
}

// Rebuilds the buffer from the values saved at frame index 0, so it means something only after
// that image has stored them. renderToImage calls it with the record mutex held.
void OffscreenRenderer::resizeAlphaBuffer() {
    AlphaBuffer& alpha = renderer_->alphaBuffer();
    alpha.destroy();
    alpha.adaptive = savedAlphaAdaptive_;
    // Cleared before the buffer is made, so a restore is not repeated for the same export even
    // when creation fails.
    alphaResized_ = 0;
    const std::uint32_t size = std::min(savedAlphaSizeMiB_, AlphaBuffer::kMaxSizeMiB);
    if (size == 0) {
        // Transparency was off before the export: it stays off.
        alpha.sizeMiB = 0;
        alpha.nodeCapacity = 0;
        alpha.dirty = 1;
        RendererSettings::instance().setOption(RendererOption::Transparency, false);
    }
    // The saved size is asked for by name, so the configured size cannot replace it.
    const bool created = size == 0 || alpha.create(size);
    // ensureAlphaCounter stands first in the condition so that it runs even when the buffer could
    // not be created.
    if (!renderer_->ensureAlphaCounter() || !created) qCWarning(logCategoryVulkan(), "Alpha buffer resize failed!");
}

// Estimates the list nodes the export needs from the last counts of the view. payload[0] times
// payload[1] is the pixel count they belong to and payload[3] the node count, which is scaled by
// the ratio of the pixel counts and a margin. For 1000 x 1000 with 200000 nodes, a 4000 x 4000
// export has ratio 16 and margin 2: 6400000 nodes of 24 bytes, or 146 MiB.
bool OffscreenRenderer::sizeAlphaBuffer(const std::array<std::uint32_t, 4>& payload, std::uint32_t width,
                                        std::uint32_t height, bool& limitReached) {
    limitReached = false;
    // A view without transparent content leaves the buffer alone.
    if (payload[3] == 0 || payload[2] == 0 || payload[0] == 0 || payload[1] == 0) return true;
    const double pixels = static_cast<double>(payload[0]) * static_cast<double>(payload[1]);
    const double ratio = static_cast<double>(width) * static_cast<double>(height) / pixels;
    const float share = static_cast<float>(payload[3] / pixels);
    // The margin is 3 when there is more than one node to four pixels, or when the export has over
    // 25 times the pixels; 300000 nodes in the example above would take it.
    const double factor = share > 0.25f || ratio > 25.0 ? 3.0 : 2.0;
    const double nodes = std::ceil(ratio * payload[3] * factor);
    AlphaBuffer& alpha = renderer_->alphaBuffer();
    // Every export pixel needs its list head among the pool's first entries as well.
    const std::uint32_t headsMiB =
        AlphaBuffer::sizeMiBFor(std::uint64_t(width) * height, alpha.use64BitAtomics != 0);
    // The clamp is done in double, before the cast, because converting a double too large for 32
    // bits is undefined.
    const auto needMiB = std::max(headsMiB, static_cast<std::uint32_t>(std::min(
                                                std::floor(nodes * kAlphaNodeBytes / 1048576.0),
                                                static_cast<double>(AlphaBuffer::kMaxSizeMiB))));
    // The buffer only ever grows here. When it is kept, alphaResized_ stays 0 and there is nothing
    // to restore later.
    if (needMiB <= alpha.sizeMiB) return true;

    const std::uint32_t max = alpha.maxSizeMiB;
    alpha.adaptive = 0;
    alpha.destroy();
    // Tries the needed size, capped at the maximum, then twice more at nine tenths of the previous
    // attempt: 1000, 900, 810 MiB. An attempt that rounds down to 0 is not made.
    std::uint32_t attempt = std::min(needMiB, max);
    bool created = alpha.create(attempt);
    for (int retry = 0; !created && retry < 2; ++retry) {
        attempt = std::min(max, static_cast<std::uint32_t>(std::floor(attempt * 0.9)));
        alpha.destroy();
        created = attempt != 0 && alpha.create(attempt);
    }
    // The old buffer is gone and alphaResized_ is still 0, so the caller must call
    // resizeAlphaBuffer itself.
    if (!created) return false;
    alphaResized_ = 1;
    // The interface above this layer shows it as a notification.
    if (needMiB > max) {
        limitReached = true;
        qCWarning(logCategoryVulkan(), "%s", kTransparencyLimitNotice);
    }
    return true;
}

// Records the view, then copies its output image into the read-back image. The two barriers around
// the copy move both images into transfer layouts and out again.
void OffscreenRenderer::recordExport(VkCommandBuffer commandBuffer, ViewFrameContext& view, std::uint32_t width,
                                     std::uint32_t height) {
    {
        // Lives only while the view is recorded; the settings return at the end of this block,
        // before the commands are submitted.
        const ExportMarksOff marksOff;
        renderer_->uploadSelection(commandBuffer);
        view.pass.showSelections = false;
        renderer_->recordView(commandBuffer, view);
    }
    RenderTargets& targets = renderer_->renderTargets();
    VkImage source = targets.offscreenImage(RenderTargets::kReadbackSource).image;
    VkImage readback = targets.offscreenImage(RenderTargets::kReadbackImage).image;
    const auto& table = context_->device().table();
    auto barrier = [&](std::initializer_list<VkImageMemoryBarrier2> images) {
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.imageMemoryBarrierCount = static_cast<std::uint32_t>(images.size());
        dependency.pImageMemoryBarriers = images.begin();
        table.vkCmdPipelineBarrier2(commandBuffer, &dependency);
    };
    // The final pass wrote the source from a compute shader.
    barrier({colourBarrier(source,
                           VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                           VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_2_SHADER_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL),
             colourBarrier(readback, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, VK_PIPELINE_STAGE_2_COPY_BIT,
                           VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)});
    // vkCmdCopyImage copies texels without converting or scaling them, so the two images need
    // texels of equal size and at least width x height of them.
    VkImageCopy region{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.extent = {width, height, 1};
    context_->device().functions()->vkCmdCopyImage(commandBuffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                                                   readback, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    // The source returns to the layout it had before the copy. The read-back image goes to the
    // general layout and is made visible to host reads, which readPixels needs before it maps the
    // memory.
    constexpr VkAccessFlags2 readWrite = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
    barrier({colourBarrier(source, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT,
                           VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, readWrite, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL),
             colourBarrier(readback, VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT,
                           VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_2_HOST_BIT,
                           readWrite | VK_ACCESS_2_HOST_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           VK_IMAGE_LAYOUT_GENERAL)});
}

// Returns memory from malloc that the caller owns and must release with std::free. Call it only
// once the copy has finished on the device.
std::uint8_t* OffscreenRenderer::readPixels(std::uint32_t width, std::uint32_t height) {
    GpuImage& readback = renderer_->renderTargets().offscreenImage(RenderTargets::kReadbackImage);
    const VkImageSubresource subresource{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
    VkSubresourceLayout layout{};
    context_->device().functions()->vkGetImageSubresourceLayout(context_->device().device(), readback.image,
                                                                &subresource, &layout);
    const std::size_t row = static_cast<std::size_t>(width) * kBytesPerPixel;
    const std::size_t packed = row * height;
    // Rejects a layout whose rows overlap or run past the subresource. The last row is counted
    // without padding, since a driver need not pad it. The minimum export side keeps height - 1
    // from wrapping.
    if (layout.rowPitch < row || layout.offset + layout.rowPitch * (height - 1) + row > layout.offset + layout.size)
        return nullptr;
    auto* copy = static_cast<std::uint8_t*>(std::malloc(layout.size));
    if (!copy) return nullptr;
    void* mapped = nullptr;
    if (!context_->allocator().mapMemory(readback.allocation, mapped) || !mapped) {
        std::free(copy);
        return nullptr;
    }
    // Memory that is not host coherent could otherwise show stale bytes; for coherent memory VMA
    // makes this a no-op.
    vmaInvalidateAllocation(context_->allocator().handle(), readback.allocation, 0, VK_WHOLE_SIZE);
    std::memcpy(copy, static_cast<const std::uint8_t*>(mapped) + layout.offset, layout.size);
    vmaUnmapMemory(context_->allocator().handle(), readback.allocation);
    if (layout.rowPitch == row) return copy;
    // The driver padded the rows.
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(packed));
    // Closes the gaps between rows: with a width of 100 and a pitch of 1024, row 2 moves from byte
    // 2048 to byte 1600.
    if (pixels)
        for (std::uint32_t y = 0; y < height; ++y) std::memcpy(pixels + row * y, copy + layout.rowPitch * y, row);
    std::free(copy);
    return pixels;
}

ExportResult OffscreenRenderer::renderToImage(const ExportRequest& request) {
    // Held for the whole call, because viewState_, pick_ and the saved transparency values are
    // members shared by all exports.
    std::lock_guard exportLock(exportMutex_);
    const std::uint32_t width = request.width;
    const std::uint32_t height = request.height;
    const ExportSize limit = maxExportSize();
    if (width < kMinExportSide || height < kMinExportSide || width > limit.width || height > limit.height)
        return failed(ExportBadSize);

    ViewportManager* views = renderer_->viewportManager();
    // The locked pointers keep the viewport and structure alive until the export returns, even if
    // the view is closed meanwhile.
    std::shared_ptr<ViewBinding> binding = views ? views->findByStructure(request.structure).lock() : nullptr;
    std::shared_ptr<Viewport> viewport = binding ? binding->viewport.lock() : nullptr;
    std::shared_ptr<Structure> structure = binding ? binding->structure.lock() : nullptr;
    // A view never shown (or whose resources could not be made) has no render data to draw from.
    if (!viewport || !structure || viewport->resourceState() != ViewResources::Made) return failed(ExportNoView);
    const auto start = std::chrono::steady_clock::now();

    RenderTargets& targets = renderer_->renderTargets();
    if (!targets.resizeOffscreen(width, height)) {
        targets.destroyOffscreen();
        return failed(ExportGpuFailed);
    }

    // No pointer, no hover: the export must not show or change what the view picks.
    viewState_ = viewport->viewState;
    viewState_.words[8] = 0;
    viewState_.setInt(14, -1);
    viewState_.setInt(15, -1);
    viewState_.words[16] = viewState_.words[18] = width;
    viewState_.words[17] = viewState_.words[19] = height;
    viewState_.setInt(20, -1);
    viewState_.setInt(21, -1);

    // Held until return, so no frame is recorded while the targets, camera and transparency buffer
    // are set up for the export.
    std::lock_guard recordLock(renderer_->recordMutex());
    AlphaBuffer& alpha = renderer_->alphaBuffer();
    bool alphaLimitReached = false;
    // Only the first image saves and sizes the buffer. Saving again on a later one would take the
    // enlarged size for the original.
    if (request.frameIndex == 0) {
        savedAlphaSizeMiB_ = alpha.sizeMiB;
        savedAlphaAdaptive_ = alpha.adaptive;
        alphaResized_ = 0;
        std::array<std::uint32_t, 4> payload{};
        {
            // The counts are copied out under the lock, which is released before the buffer is
            // rebuilt.
            std::shared_lock lock(structure->registryMutex);
            payload = structure->sceneContext()->frameInfo;
        }
        if (!sizeAlphaBuffer(payload, width, height, alphaLimitReached)) {
            resizeAlphaBuffer();
            targets.destroyOffscreen();
            return failed(ExportAlphaFailed);
        }
    }

    CameraHandle camera(structure.get(), binding->camera);
    const std::array<std::uint32_t, 2> savedSize =
        camera.read<std::array<std::uint32_t, 2>>([](const Scene::CameraData& data) { return data.viewportSize; });
    const std::uint8_t savedFixed = camera.hasFixedAspectRatio() ? 1 : 0;
    camera.setFixedAspectRatio(0);
    camera.setViewportSize(width, height);
    // Undoes the changes in reverse order. It is called before the pixels are checked, so success
    // and failure both pass through it.
    auto restoreCamera = [&] {
        camera.setViewportSize(savedSize[0], savedSize[1]);
        camera.setFixedAspectRatio(savedFixed);
    };

    const std::uint8_t savedSet = targets.targetSet;
    targets.targetSet = RenderTargets::Offscreen;
    ViewFrameContext view = renderer_->makeViewFrameContext(*viewport, *structure, binding->camera, true);
    ViewPassContext& pass = view.pass;
    pass.width = pass.targetWidth = width;
    pass.height = pass.targetHeight = height;
    // A view never recorded has no height of its own yet: its lines keep their widths.
    const float scale = savedSize[1] != 0 ? static_cast<float>(height) / static_cast<float>(savedSize[1]) : 1.0f;
    view.scaleX = view.scaleY = scale;
    // The view draws straight into the image that recordExport copies from.
    GpuImage& source = targets.offscreenImage(RenderTargets::kReadbackSource);
    pass.outputImage = source.image;
    pass.outputView = source.view;
    view.previewImage = VK_NULL_HANDLE;
    view.previewView = VK_NULL_HANDLE;
    view.viewState = &viewState_;
    pass.viewState = &viewState_;
    view.previewDue = false;
    // Picking results go to the renderer's own buffer, not the viewport's.
    view.viewPickBuffer = pick_.buffer;
    pass.viewValues = {-1, -1, -1, -1};
    pass.viewFlag = 0;
    if (request.axesMode == 1) pass.kindFilterBits &= static_cast<std::uint16_t>(~kReferenceAxesBit);
    // Mode 1 gives fill 0 and opacity 1, mode 2 gives 0 and 0, mode 3 gives 1 and 1. Other modes
    // leave the background of the view context as it is.
    const float fill = request.backgroundMode == 3 ? 1.0f : 0.0f;
    const float opacity = request.backgroundMode == 2 ? 0.0f : 1.0f;
    if (request.backgroundMode >= 1 && request.backgroundMode <= 3) {
        pass.backgroundType = 0;
        pass.backgroundColors[0] = pass.backgroundColors[1] = {fill, fill, fill, opacity};
    }

    // The lambda refers to locals of this call and the pixels are read straight afterwards, so
    // both depend on the submission being complete on return.
    const bool submitted = context_->submitAndWait(
        [&](VkCommandBuffer& commandBuffer) { recordExport(commandBuffer, view, width, height); });
    // A single image has both indices at 0 and restores at once; in a sequence the buffer stays
    // enlarged between images. This clears alphaResized_, so the failure branch below does not
    // restore twice.
    if (alphaResized_ && request.frameIndex == request.lastFrameIndex) resizeAlphaBuffer();

    const auto readStart = std::chrono::steady_clock::now();
    std::uint8_t* pixels = submitted ? readPixels(width, height) : nullptr;
    auto readTime = std::chrono::steady_clock::now() - readStart;
    restoreCamera();
    targets.destroyOffscreen();
    if (!pixels) {
        // The next frame recording puts the on-screen set back.
        if (alphaResized_) resizeAlphaBuffer();
        return failed(ExportGpuFailed);
    }
    targets.targetSet = savedSet;

    // The QImage wraps the pixels without copying and calls std::free on them when its last
    // reference goes. The stride is given because the rows are packed: 1920 pixels take 15360
    // bytes.
    QImage image(pixels, static_cast<int>(width), static_cast<int>(height),
                 static_cast<qsizetype>(width) * kBytesPerPixel, QImage::Format_RGBA64, std::free, pixels);

    bool drawOnScreen = false;
    std::vector<Scene::OSDDrawingPoint> points;
    {
        std::shared_lock lock(structure->registryMutex);
        drawOnScreen = (structure->sceneContext()->visibility & kOnScreenDrawingBit) != 0;
    }
    // osdDrawing takes the registry lock itself.
    if (drawOnScreen && structure->viewManager.isView(binding->camera)) {
        // The points are copied so that painting does not depend on the component staying
        // unchanged.
        if (const Scene::CameraOSDDrawingComponent* drawing = camera.osdDrawing()) points = drawing->points;
    }
    if (!points.empty()) paintOnScreenDrawing(image, points, std::max(view.scaleX, view.scaleY));

    // Only the first image of an export stores its settings, under the exclusive lock because it
    // writes to the scene.
    if (request.frameIndex == 0 && request.rememberSettings) {
        std::unique_lock lock(structure->registryMutex);
        Scene::SceneContext* scene = structure->sceneContext();
        scene->imageWidth = width;
        scene->imageHeight = height;
        scene->imageAxes = request.axesMode;
        scene->imageBackgroundType = request.backgroundMode;
        scene->imageColorDepth = static_cast<std::uint8_t>(request.format);
        scene->imageEmbed = request.settingsByte;
    }

    // Starts out as ExportGpuFailed with a null image; a format other than 0 or 1 leaves it so.
    ExportResult result;
    if (alphaLimitReached) result.notice = kTransparencyLimitNotice;
    // Taken before the conversion, so elapsedMs covers rendering, read-back and painting, while
    // the conversion counts only towards readbackMs.
    result.elapsedMs =
        std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
    const auto convertStart = std::chrono::steady_clock::now();
    if (request.format == 0) {
        result.status = ExportSucceeded;
        result.image = image.convertToFormat(QImage::Format_ARGB32);
    } else if (request.format == 1) {
        result.status = ExportSucceeded;
        // Moving hands over the pixel memory without a copy, whereas format 0 converts into a new
        // 8-bit image.
        result.image = std::move(image);
    }
    readTime += std::chrono::steady_clock::now() - convertStart;
    result.readbackMs = std::chrono::duration<float, std::milli>(readTime).count();
    return result;
}
