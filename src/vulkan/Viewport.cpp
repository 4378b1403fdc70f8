#include "vulkan/Viewport.h"

#include "environment/RendererSettings.h"
#include "vulkan/FrameHooks.h"
#include "vulkan/GpuImage.h"
#include "vulkan/VulkanContext.h"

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

Viewport::Viewport(VulkanContext* owner, std::int32_t viewportId)
    : context(owner), id(viewportId),
      lightBuffer(*owner, kLightBlockBytes, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT) {
    const RenderGraphParameters p = RendererSettings::instance().renderGraphSettings.parameters();
    viewState.setAntiAliasing({p.fxaaMaxSpan, p.fxaaMinReduce, p.fxaaMulReduce, p.fxaaLumaMin, p.fxaaLumaMax});
}

Viewport::~Viewport() = default;

void Viewport::setExtent(VkExtent2D newExtent) {
    extent = newExtent;
    scissor = VkRect2D{{0, 0}, extent};
    viewportRect = VkViewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f, 1.0f};
}

void Viewport::setStructure(const std::weak_ptr<Structure>& shown) {
    structure_ = shown;
    if (renderData) renderData->setStructure(shown);
}

void Viewport::ensureImages() {
    GpuImageRegistry& registry = context->images();
    if (colourImage.expired()) {
        auto image = std::make_unique<GpuImage>(*context, true);
        image->initDefaults();
        colourImage = registry.add(std::move(image));
    }
    auto preview = std::make_unique<GpuImage>(*context, false);
    preview->initDefaults();
    previewImage = registry.add(std::move(preview));
}

bool Viewport::initialize() {
    ensureImages();
    std::shared_ptr<GpuImage> colour = colourImage.lock();
    if (!colour) return false;
    colour->setExtentFromSource();
    if (!colour->create()) return false;
    std::shared_ptr<GpuImage> preview = previewImage.lock();
    if (!preview) return false;
    preview->setExtent(kPreviewSize, kPreviewSize);
    preview->setSamples(VK_SAMPLE_COUNT_1_BIT);
    if (!preview->create() || !createResources()) return false;
    requestedExtent = context->presentExtent();
    setExtent(requestedExtent);
    return true;
}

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
    if (structure_.lock()) committedExtent = extent;
}

bool Viewport::resizeTargets() {
    std::shared_ptr<GpuImage> colour = colourImage.lock();
    if (!colour) return true;
    colour->setExtentFromSource();
    if (colour->invalid) return colour->create();
    return true;
}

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

void Viewport::release() {
    lightBuffer.destroy();
    if (renderData) renderData->release();
    releaseTargets();
}
