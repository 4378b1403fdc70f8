/*
 * Keeps one view's device resources in step with its size and structure: it makes the colour and
 * preview images, the light buffer and the per-view render data, resizes them and gives them up
 * again. The images are held through weak pointers into the context's registry, so they are locked
 * before use and may turn out to be gone. A new or re-made colour image goes through a background
 * clear before initialize or resizeTargets reports success. The window's requested extent takes
 * effect only when render data is committed.
 */
#include "vulkan/Viewport.h"

#include "environment/RendererSettings.h"
#include "scene/renderdata/RenderListSelection.h"
#include "vulkan/FrameHooks.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/VulkanContext.h"

// Starts one job per render list that the change reaches. What startJob returns is ignored, and
// the time of the change plays no part here.
void ViewportRenderData::applyChange(const SceneChange& change, double) {
    for (const std::uint16_t id : renderListsReached(change)) startJob(id);
}

// Words not set here stay zero from the array's initialiser. The eight floats fill words 0 to 7,
// and the -1 in words 20 and 21 is stored as 0xFFFFFFFF. The filter values are defaults that the
// Viewport constructor replaces with those of the settings.
ViewState::ViewState() {
    const float view[8] = {0.0f, 0.5f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < 8; ++i) setFloat(i, view[i]);
    words[13] = 1;
    setInt(20, -1);
    setInt(21, -1);
    setAntiAliasing({8.0f, 1.0f / 128.0f, 1.0f / 8.0f, 1.0f / 16.0f, 1.0f / 3.0f});
}

void ViewState::setAntiAliasing(const std::array<float, 5>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) setFloat(23 + i, values[i]);
}

VkFormat viewImageFormatFor(VkFormat windowFormat, VkFormatFeatureFlags2 windowFormatFeatures,
                            bool writesWithoutFormat) {
    constexpr VkFormatFeatureFlags2 kNeeded =
        VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT |
        VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
        VK_FORMAT_FEATURE_2_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_2_TRANSFER_SRC_BIT;
    // Every needed feature bit must be present: a B8G8R8A8_UNORM window that lacks just one of
    // them still gets the R8G8B8A8_UNORM image.
    if (windowFormat == VK_FORMAT_B8G8R8A8_UNORM && writesWithoutFormat &&
        (windowFormatFeatures & kNeeded) == kNeeded)
        return windowFormat;
    return VK_FORMAT_R8G8B8A8_UNORM;
}

Viewport::Viewport(VulkanContext* owner, std::int32_t viewportId)
    : context(owner), id(viewportId),
      lightBuffer(*owner, kLightBlockBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT) {
    const RenderGraphParameters p = RendererSettings::instance().renderGraphSettings.parameters();
    viewState.setAntiAliasing({p.fxaaMaxSpan, p.fxaaMinReduce, p.fxaaMulReduce, p.fxaaLumaMin, p.fxaaLumaMax});
}

Viewport::~Viewport() = default;

// Scissor and viewport rectangle are derived from the extent, so a change of size goes through
// here to keep the three equal.
void Viewport::setExtent(VkExtent2D newExtent) {
    extent = newExtent;
    scissor = VkRect2D{{0, 0}, extent};
    viewportRect = VkViewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f};
}

void Viewport::requestResources(bool retry) {
    ViewResources expected = ViewResources::Deferred;
    if (resources_.compare_exchange_strong(expected, ViewResources::Wanted) || !retry) return;
    // The failed exchange above overwrote expected with the state it found, so it is set again
    // before the second try. With retry, a view already Wanted or Made fails both exchanges and
    // keeps its state.
    expected = ViewResources::Failed;
    resources_.compare_exchange_strong(expected, ViewResources::Wanted);
}

void Viewport::setStructure(const std::weak_ptr<Structure>& shown) {
    structure_ = shown;
    if (renderData) renderData->setStructure(shown);
}

// A colour image that still lives is kept, while the preview is made anew on each call. Nothing is
// allocated for the images' pixels until initialize calls create on them.
void Viewport::ensureImages() {
    GpuImageRegistry& registry = context->images();
    if (colourImage.expired()) {
        auto image = std::make_unique<GpuImage>(*context, true);
        image->initDefaults();
        // The final image pass writes both images as storage images.
        image->setUsage(image->imageInfo.usage | VK_IMAGE_USAGE_STORAGE_BIT);
        colourImage = registry.add(std::move(image));
    }
    auto preview = std::make_unique<GpuImage>(*context, false);
    preview->initDefaults();
    preview->setUsage(preview->imageInfo.usage | VK_IMAGE_USAGE_STORAGE_BIT);
    previewImage = registry.add(std::move(preview));
}

bool Viewport::initialize() {
    ensureImages();
    std::shared_ptr<GpuImage> colour = colourImage.lock();
    if (!colour) return false;
    // A device made again may write another format than the one the image had.
    colour->setFormat(context->viewImageFormat());
    // The extent and format have to be set before create, which makes the image from them.
    colour->setExtentFromSource();
    // The window samples both images through texture ids, which need a sampler.
    if (!colour->create() || (!colour->sampler && !colour->createSampler())) return false;
    std::shared_ptr<GpuImage> preview = previewImage.lock();
    if (!preview) return false;
    preview->setExtent(kPreviewSize, kPreviewSize);
    preview->setSamples(VK_SAMPLE_COUNT_1_BIT);
    if (!preview->create() || (!preview->sampler && !preview->createSampler()) || !createResources()) return false;
    // createResources has already run onResourcesCreated by now, so an extent requested by that
    // callback is replaced with the present extent.
    requestedExtent = context->presentExtent();
    setExtent(requestedExtent);
    // Until the renderer records the view, the image shows the background.
    return clearToBackground();
}

// Can run again on a view that already has its resources, since the old light buffer is destroyed
// before the new one is made. A view without render data passes; the callback comes last, when
// everything it may look at exists.
bool Viewport::createResources() {
    if (renderData && !renderData->build()) return false;
    lightBuffer.destroy();
    if (!lightBuffer.create()) return false;
    if (onResourcesCreated) onResourcesCreated(*this);
    return true;
}

void Viewport::commitRenderData() {
    if (renderData) renderData->uploadResults();
    setExtent(requestedExtent);
    // The committed extent moves on only while the structure is alive; otherwise it keeps its last
    // value although extent has changed.
    if (structure_.lock()) committedExtent = extent;
}

bool Viewport::resizeTargets() {
    std::shared_ptr<GpuImage> colour = colourImage.lock();
    if (!colour) return true;
    colour->setExtentFromSource();
    // An image still valid after taking the source's extent keeps its contents and its texture id,
    // so an unchanged size costs no clear.
    if (!colour->invalid) return true;
    // The interface's id samples the old view: drop it, a new one is made for the new image.
    if (colourTextureId) {
        if (UserInterfaceHooks* ui = context->userInterface()) ui->removeTexture(colourTextureId);
        colourTextureId = nullptr;
    }
    if (!colour->create()) return false;
    // A re-made image has undefined contents until something draws into it.
    return clearToBackground();
}

bool Viewport::clearToBackground() {
    std::shared_ptr<GpuImage> colour = colourImage.lock();
    if (!colour || colour->image == VK_NULL_HANDLE || !context->hasDevice()) return false;
    std::array<float, 4> background{0.0f, 0.0f, 0.0f, 1.0f};
    // Without a background source the view is cleared to black.
    if (const auto& source = context->viewports().backgroundColor) background = source(structure_);
    // The source's alpha is dropped for 1, which is what makes the opaque mark set below true for
    // every pixel.
    const VkClearColorValue clear{{background[0], background[1], background[2], 1.0f}};
    opaqueImage.store(1);
    const VkImage image = colour->image;
    const VkImageView view = colour->view;
    const VkExtent2D size{colour->imageInfo.extent.width, colour->imageInfo.extent.height};
    return context->submitAndWait([&](VkCommandBuffer& cb) {
        const DeviceFunctionTable& table = context->device().table();
        const ImageUse attachmentWrite{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                       VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                                       VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
        recordColorImageTransition(table, cb, image, ImageUse{}, attachmentWrite);

        // The image has colour-attachment use but no transfer-destination use: a
        // rendering scope that only clears fills it.
        VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
        attachment.imageView = view;
        attachment.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.clearValue.color = clear;
        VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
        // Covers the image's own size, not the view's extent, so no texel stays undefined where
        // the two differ.
        rendering.renderArea = VkRect2D{{0, 0}, size};
        rendering.layerCount = 1;
        rendering.colorAttachmentCount = 1;
        rendering.pColorAttachments = &attachment;
        table.vkCmdBeginRendering(cb, &rendering);
        table.vkCmdEndRendering(cb);

        // Makes the clear's writes visible to the fragment shaders that sample the image
        // afterwards.
        recordColorImageTransition(table, cb, image, attachmentWrite,
                                   ImageUse{VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    });
}

// The interface's ids go first, as they refer to the images removed after them. They are nulled
// even without an interface, so a second call does not remove them twice.
void Viewport::releaseTargets() {
    if (UserInterfaceHooks* ui = context->userInterface()) {
        if (colourTextureId) ui->removeTexture(colourTextureId);
        if (previewTextureId) ui->removeTexture(previewTextureId);
    }
    colourTextureId = nullptr;
    previewTextureId = nullptr;
    GpuImageRegistry& registry = context->images();
    if (!colourImage.expired()) {
        registry.remove(colourImage);
        colourImage.reset();
    }
    registry.remove(previewImage);
    previewImage.reset();
}

// The render data releases what it holds but the object stays, so that createResources can build
// it again. The resource state is left for the caller to set.
void Viewport::release() {
    lightBuffer.destroy();
    if (renderData) renderData->release();
    releaseTargets();
}
