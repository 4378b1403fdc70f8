/*
 * Draws ImGui's draw lists into a Vulkan colour target with one alpha-blending pipeline, and can
 * redraw just the parts of a kept picture whose textures may have changed. Textures are descriptor
 * sets used as ImGui ids; a removed set waits until each frame slot that may still read it is
 * recorded again. A frame may be planned and its first image copies recorded before the rendering
 * scope opens; record then consumes that plan or decides anew, fills the slot's buffers and
 * replays the commands, turning exact opaque images into transfers. mutex_ guards the texture
 * bookkeeping, but not the plan.
 */
#include "vulkan/UiRenderer.h"

#include "vulkan/GpuBuffer.h"
#include "vulkan/GpuTexture.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/MemoryAllocator.h"
#include "vulkan/PipelineCache.h"
#include "vulkan/ShaderModule.h"
#include "vulkan/VulkanContext.h"

#include <imgui.h>

#include <QImage>
#include <QVulkanFunctions>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

namespace {

// record copies ImGui's indices byte for byte and setupRenderState binds them as
// VK_INDEX_TYPE_UINT16, so a build with 32-bit indices would have to change the bind type together
// with this check.
static_assert(sizeof(ImDrawIdx) == 2, "the index buffer is bound as 16-bit");
// Ids and sets are converted by a plain cast in both directions, without a lookup table, so a
// handle has to fit an id exactly.
static_assert(sizeof(ImTextureID) == sizeof(VkDescriptorSet), "texture ids are descriptor sets");

void* toTextureId(VkDescriptorSet set) { return reinterpret_cast<void*>(set); }
VkDescriptorSet toDescriptorSet(void* id) { return reinterpret_cast<VkDescriptorSet>(id); }

// Pushed whole to the vertex stage at offset 0, so the order and size of the members must match
// the push constant block of ui.vert.
struct PushTransform {
    float scale[2];
    float translate[2];
};

} // namespace

UiRenderer::UiRenderer(VulkanContext& context) : context_(context) {}

UiRenderer::~UiRenderer() { shutdown(); }

// Can be called again to change the format or the slot count: shutdown first drops the earlier
// objects and every registered texture. After a failure the objects made so far stay in the
// members until the next shutdown, which the destructor also runs.
bool UiRenderer::initialize(VkFormat colorFormat, std::uint32_t frameSlots) {
    shutdown();
    if (frameSlots == 0 || colorFormat == VK_FORMAT_UNDEFINED || !context_.device().functions()) return false;
    // createPipeline builds this format into the pipeline and blitOfDraw compares image formats
    // with it, so it has to be set before the pipeline is made.
    colorFormat_ = colorFormat;
    {
        std::lock_guard lock(mutex_);
        // The size stays fixed until shutdown. retire makes one waiting flag per slot, and
        // slotRecorded indexes those flags by the same slot number.
        slots_.resize(frameSlots);
    }
    return createPool() && createPipeline();
}

bool UiRenderer::createPool() {
    const VkDescriptorPoolSize sizes[] = {
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kPoolDescriptorsPerType},
        {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kPoolDescriptorsPerType},
        {VK_DESCRIPTOR_TYPE_SAMPLER, kPoolDescriptorsPerType},
    };
    VkDescriptorPoolCreateInfo info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    // freeSet returns single sets to the pool, which Vulkan allows only with this flag.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = kMaxSets;
    info.poolSizeCount = static_cast<std::uint32_t>(std::size(sizes));
    info.pPoolSizes = sizes;
    // A descriptor pool needs external synchronisation: its creation, the allocation in
    // addTexture, the freeing of sets and its destruction all happen under mutex_.
    std::lock_guard lock(mutex_);
    pool_ = context_.device().createDescriptorPool(info);
    return pool_ != VK_NULL_HANDLE;
}

// Builds the set layout, the pipeline layout and the pipeline in that order, as each needs the one
// before. A step that fails resets its own handle to null and returns at once, so a later shutdown
// destroys exactly what was made.
bool UiRenderer::createPipeline() {
    QVulkanDeviceFunctions* f = context_.device().functions();
    VkDevice device = context_.device().device();

    // Binding 0 is one combined image sampler for the fragment stage. addTexture writes its sets
    // in this shape, so the two must change together.
    const VkDescriptorSetLayoutBinding binding{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1,
                                               VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo setInfo{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    setInfo.bindingCount = 1;
    setInfo.pBindings = &binding;
    if (f->vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &setLayout_) != VK_SUCCESS) {
        setLayout_ = VK_NULL_HANDLE;
        return false;
    }
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(PushTransform)};
    VkPipelineLayoutCreateInfo layoutInfo{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout_;
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &range;
    if (f->vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout_) != VK_SUCCESS) {
        pipelineLayout_ = VK_NULL_HANDLE;
        return false;
    }

    // Vulkan needs shader modules only while the pipeline is being created, so they are locals and
    // not members.
    ShaderModule vertex(context_, builtInShaderCode("ui.vert"));
    ShaderModule fragment(context_, builtInShaderCode("ui.frag"));
    if (!vertex.create() || !fragment.create()) return false;
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_VERTEX_BIT,
                 vertex.handle(), "main", nullptr};
    stages[1] = {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO, nullptr, 0, VK_SHADER_STAGE_FRAGMENT_BIT,
                 fragment.handle(), "main", nullptr};

    // The vertex buffer holds ImDrawVert structs just as ImGui lays them out, so the stride and
    // the offsets come from the type itself. Locations 0, 1 and 2 must match the inputs of
    // ui.vert.
    const VkVertexInputBindingDescription vertexBinding{0, sizeof(ImDrawVert), VK_VERTEX_INPUT_RATE_VERTEX};
    const VkVertexInputAttributeDescription attributes[] = {
        {0, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, pos))},
        {1, 0, VK_FORMAT_R32G32_SFLOAT, static_cast<std::uint32_t>(offsetof(ImDrawVert, uv))},
        // ImU32 colours are R, G, B, A bytes in memory.
        {2, 0, VK_FORMAT_R8G8B8A8_UNORM, static_cast<std::uint32_t>(offsetof(ImDrawVert, col))},
    };
    VkPipelineVertexInputStateCreateInfo vertexInput{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertexInput.vertexBindingDescriptionCount = 1;
    vertexInput.pVertexBindingDescriptions = &vertexBinding;
    vertexInput.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(std::size(attributes));
    vertexInput.pVertexAttributeDescriptions = attributes;
    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    // With culling off a triangle is drawn whatever its winding, so mirrored shapes show too and
    // the front face setting decides nothing.
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
    // ImGui's colours are straight alpha; the target's alpha accumulates coverage.
    VkPipelineColorBlendAttachmentState blendAttachment{};
    blendAttachment.blendEnable = VK_TRUE;
    blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
    // Source alpha is taken whole so that coverage builds up: 0.5 drawn over 0.5 gives 0.5 + 0.5 *
    // (1 - 0.5) = 0.75, where a factor of SRC_ALPHA would give 0.5 again.
    blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
    blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT |
                                     VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &blendAttachment;
    // Left zeroed, which disables the depth and stencil tests: what is drawn later lies on top.
    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    // Both are set while recording, so a resized target needs no new pipeline and each draw can
    // bring its own scissor.
    const VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamicState{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamicState.dynamicStateCount = static_cast<std::uint32_t>(std::size(dynamic));
    dynamicState.pDynamicStates = dynamic;
    // Dynamic rendering uses no render pass object, so the pipeline names the attachment format
    // itself. The view given to beginRendering must have the same format.
    VkPipelineRenderingCreateInfo rendering{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &colorFormat_;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamicState;
    info.layout = pipelineLayout_;
    if (f->vkCreateGraphicsPipelines(device, context_.pipelineCache().handle(), 1, &info, nullptr, &pipeline_) !=
        VK_SUCCESS) {
        pipeline_ = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Releases everything and may run at any stage, also twice in a row, since each handle is tested
// and then reset. It does not wait for the device: no submission that uses these buffers, sets or
// textures may still be executing.
void UiRenderer::shutdown() {
    QVulkanDeviceFunctions* f = context_.device().functions();
    VkDevice device = context_.device().device();
    for (FrameSlot& slot : slots_) {
        destroyBuffer(slot.vertices);
        destroyBuffer(slot.indices);
    }
    {
        std::lock_guard lock(mutex_);
        slots_.clear();
        // Destroying the pool frees every set still allocated from it.
        liveSets_.clear();
        changingSets_.clear();
        textureImages_.clear();
        // Counted on and not set back to zero, so that a fingerprint taken before a restart does
        // not match one taken after it.
        ++textureGeneration_;
        // Retired textures are destroyed now, whatever slots they still wait for. Their sets go
        // with the pool.
        for (Retired& retired : retired_)
            if (retired.texture) retired.texture->destroy();
        retired_.clear();
        if (fontTexture_) fontTexture_->destroy();
        fontTexture_.reset();
        fontSet_ = VK_NULL_HANDLE;
        if (pool_ && f) f->vkDestroyDescriptorPool(device, pool_, nullptr);
        pool_ = VK_NULL_HANDLE;
    }
    if (f) {
        if (pipeline_) f->vkDestroyPipeline(device, pipeline_, nullptr);
        if (pipelineLayout_) f->vkDestroyPipelineLayout(device, pipelineLayout_, nullptr);
        if (setLayout_) f->vkDestroyDescriptorSetLayout(device, setLayout_, nullptr);
    }
    pipeline_ = VK_NULL_HANDLE;
    pipelineLayout_ = VK_NULL_HANDLE;
    setLayout_ = VK_NULL_HANDLE;
    colorFormat_ = VK_FORMAT_UNDEFINED;
    // Whatever target comes next has no picture of this renderer's to build on, so the first
    // record after this draws it whole.
    pictureKept_ = false;
}

// Makes a descriptor set for the view and sampler and returns it as the ImGui texture id. The
// result is null when either argument is null, when the renderer is not set up or when the pool
// has no set left. View and sampler stay the caller's, and must live until the device has finished
// the last frame that draws with the id.
void* UiRenderer::addTexture(VkImageView view, VkSampler sampler, TextureContent content, TextureImage image) {
    if (!view || !sampler) return nullptr;
    QVulkanDeviceFunctions* f = context_.device().functions();
    VkDevice device = context_.device().device();
    std::lock_guard lock(mutex_);
    if (!pool_ || !setLayout_) return nullptr;
    VkDescriptorSetAllocateInfo allocate{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
    allocate.descriptorPool = pool_;
    allocate.descriptorSetCount = 1;
    allocate.pSetLayouts = &setLayout_;
    VkDescriptorSet set = VK_NULL_HANDLE;
    if (f->vkAllocateDescriptorSets(device, &allocate, &set) != VK_SUCCESS) return nullptr;
    // The set promises this layout, so the image must be in it whenever a draw samples it.
    // recordBlit and recordLeadingCopies move an image out of it for a transfer and then back
    // again.
    const VkDescriptorImageInfo sampled{sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    write.dstSet = set;
    write.dstBinding = 0;
    write.descriptorCount = 1;
    write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    write.pImageInfo = &sampled;
    f->vkUpdateDescriptorSets(device, 1, &write, 0, nullptr);
    liveSets_.push_back(set);
    // changingRects looks for the sets in this list alone. A Fixed texture's pixels are taken to
    // stay the same for as long as the picture is kept.
    if (content == TextureContent::Changing) changingSets_.push_back(set);
    // An image without a handle or without an opacity test is left out; blitOfDraw then finds no
    // entry for the set, and the texture is drawn by the shader.
    if (image.image && image.opaque) textureImages_.emplace_back(set, std::move(image));
    // A freed set's handle may come back for another picture: a kept picture is drawn anew.
    ++textureGeneration_;
    return toTextureId(set);
}

// Null, unknown and already removed ids are ignored, because the set must be found in liveSets_;
// the font's set is not in there either. The set leaves the lists at once, but is freed only when
// no recorded slot may read it any more. The caller's view and image are not touched.
void UiRenderer::removeTexture(void* textureId) {
    const VkDescriptorSet set = toDescriptorSet(textureId);
    if (!set) return;
    std::lock_guard lock(mutex_);
    const auto found = std::find(liveSets_.begin(), liveSets_.end(), set);
    if (found == liveSets_.end()) return;
    liveSets_.erase(found);
    changingSets_.erase(std::remove(changingSets_.begin(), changingSets_.end(), set), changingSets_.end());
    textureImages_.erase(std::remove_if(textureImages_.begin(), textureImages_.end(),
                                        [set](const auto& entry) { return entry.first == set; }),
                         textureImages_.end());
    ++textureGeneration_;
    retire(set, nullptr);
}

// Counts the sets that still wait for a frame slot, replaced font sets included. At zero, the sets
// of all textures removed so far have been freed.
std::size_t UiRenderer::pendingRemovals() const {
    std::lock_guard lock(mutex_);
    return retired_.size();
}

// Call with mutex_ held. Notes which slots have ever been recorded, since the last submission of
// each may still read the set. With two recorded slots the flags start as {true, true};
// slotRecorded(0) makes them {false, true} and slotRecorded(1) then frees the set. When no slot
// has been recorded yet, set and texture go at once.
void UiRenderer::retire(VkDescriptorSet set, std::unique_ptr<GpuTexture> texture) {
    Retired retired;
    retired.set = set;
    retired.texture = std::move(texture);
    retired.waitingSlots.reserve(slots_.size());
    for (const FrameSlot& slot : slots_) retired.waitingSlots.push_back(slot.recorded);
    if (std::find(retired.waitingSlots.begin(), retired.waitingSlots.end(), true) == retired.waitingSlots.end()) {
        freeSet(set);
        if (retired.texture) retired.texture->destroy();
        return;
    }
    retired_.push_back(std::move(retired));
}

// Call with mutex_ held, as the pool is shared. A null set or a missing pool makes this do
// nothing.
void UiRenderer::freeSet(VkDescriptorSet set) {
    if (set && pool_) context_.device().functions()->vkFreeDescriptorSets(context_.device().device(), pool_, 1, &set);
}

// Runs when a slot is about to be recorded anew, which means that its previous submission has
// finished, so retired sets stop waiting for it. The caller must really have waited for that
// submission, or a set could be freed while the device still reads it.
void UiRenderer::slotRecorded(std::uint32_t frameSlot) {
    std::lock_guard lock(mutex_);
    // From here on the slot's coming submission may read any live set.
    slots_[frameSlot].recorded = true;
    auto done = [&](Retired& retired) {
        retired.waitingSlots[frameSlot] = false;
        if (std::find(retired.waitingSlots.begin(), retired.waitingSlots.end(), true) != retired.waitingSlots.end())
            return false;
        // The set goes before the texture, so that no allocated set refers to a destroyed view.
        freeSet(retired.set);
        if (retired.texture) retired.texture->destroy();
        return true;
    };
    // std::remove_if applies done exactly once to each entry. That matters here, because done
    // frees the entries it accepts.
    retired_.erase(std::remove_if(retired_.begin(), retired_.end(), done), retired_.end());
}

// Builds the new font texture and its set completely before touching the old ones, so a failure
// leaves the previous font in use and the atlas with its old id.
bool UiRenderer::uploadFontAtlas(ImFontAtlas& atlas) {
    if (!initialized()) return false;
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // This form has four bytes per pixel, hence the row stride of width * 4 below.
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    if (!pixels || width <= 0 || height <= 0) return false;
    // A deep copy: the atlas may drop its pixels once they are on the GPU.
    const QImage picture = QImage(pixels, width, height, width * 4, QImage::Format_RGBA8888).copy();
    auto texture = std::make_unique<GpuTexture>(context_);
    if (!texture->setImage(picture) || !texture->create() || !texture->upload()) {
        texture->destroy();
        return false;
    }
    // addTexture takes mutex_ itself, so it is called before the scope below locks it. Fixed keeps
    // text out of the rectangles that are redrawn as changing.
    void* id = addTexture(texture->view, texture->sampler, TextureContent::Fixed);
    if (!id) {
        texture->destroy();
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        // The font set is not a caller's texture: it is retired only here and at shutdown.
        const auto own = std::find(liveSets_.begin(), liveSets_.end(), toDescriptorSet(id));
        if (own != liveSets_.end()) liveSets_.erase(own);
        // A repeated upload retires the old set together with its texture, since slots recorded
        // earlier may still sample both.
        if (fontSet_) retire(fontSet_, std::move(fontTexture_));
        fontTexture_ = std::move(texture);
        fontSet_ = toDescriptorSet(id);
        // ImGui gives this texture coordinate to untextured fills. opaqueCover compares vertices
        // with it exactly to recognise plain colour.
        fontWhiteU_ = atlas.TexUvWhitePixel.x;
        fontWhiteV_ = atlas.TexUvWhitePixel.y;
    }
    // Draw data built before this call still names the old set, which may already have been freed,
    // so it must not be recorded afterwards.
    atlas.SetTexID(id);
    return true;
}

void* UiRenderer::fontTextureId() const {
    std::lock_guard lock(mutex_);
    return toTextureId(fontSet_);
}

// Makes sure that a slot's buffer holds at least `bytes` and is mapped. Growing drops the old
// content without copying it, as record writes the geometry anew each time. On failure the buffer
// is left empty, so the next call tries again from nothing.
bool UiRenderer::ensureCapacity(HostBuffer& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage) {
    if (buffer.buffer && buffer.size >= bytes) return true;
    // The slot's previous submission has finished, so its buffer may go now.
    const VkDeviceSize size = std::max(bytes, buffer.size * 2);
    // The new size is worked out first, because this resets buffer.size. Doubling keeps regrowth
    // rare: a buffer of 1000 bytes asked for 1200 grows to 2000, and asked for 5000 it grows to
    // 5000.
    destroyBuffer(buffer);
    VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VmaAllocationCreateInfo policy = mappedHostMemory();
    policy.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
    VmaAllocationInfo allocated{};
    // Success without a mapped pointer counts as a failure too, since record writes straight
    // through that pointer.
    if (context_.allocator().createBuffer(info, policy, buffer.buffer, buffer.allocation, &allocated) != VK_SUCCESS ||
        !allocated.pMappedData) {
        destroyBuffer(buffer);
        return false;
    }
    // Host-visible memory need not be coherent. record flushes the buffers for which this comes
    // out false; without the flush the device might read old vertices.
    VkMemoryPropertyFlags flags = 0;
    vmaGetAllocationMemoryProperties(context_.allocator().handle(), buffer.allocation, &flags);
    buffer.coherent = (flags & VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
    buffer.mapped = allocated.pMappedData;
    buffer.size = size;
    return true;
}

// Resetting the whole struct lets this be called on an empty buffer or twice, and makes
// ensureCapacity see a size of 0.
void UiRenderer::destroyBuffer(HostBuffer& buffer) {
    if (buffer.buffer) vmaDestroyBuffer(context_.allocator().handle(), buffer.buffer, buffer.allocation);
    buffer = HostBuffer{};
}

// Sets the state that all draws share; scissor and descriptor set are left to drawCommands, which
// sets them draw by draw. It runs at the start of each replay, after a reset callback and after
// each blit, so it must not rely on anything bound before.
void UiRenderer::setupRenderState(VkCommandBuffer commandBuffer, const ImDrawData& drawData, const FrameSlot& slot,
                                  std::uint32_t width, std::uint32_t height) {
    QVulkanDeviceFunctions* f = context_.device().functions();
    f->vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline_);
    const VkDeviceSize offset = 0;
    f->vkCmdBindVertexBuffers(commandBuffer, 0, 1, &slot.vertices.buffer, &offset);
    // All lists lie one after another in these two buffers, which are bound at offset 0.
    // drawCommands adds the start of each list to its draws.
    f->vkCmdBindIndexBuffer(commandBuffer, slot.indices.buffer, 0, VK_INDEX_TYPE_UINT16);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    f->vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    // Display rectangle [DisplayPos, DisplayPos + DisplaySize] onto clip space [-1, 1].
    PushTransform transform{};
    // For DisplayPos.x 100 and DisplaySize.x 200 the scale is 0.01 and the translation -1 - 100 *
    // 0.01 = -2, so x = 100 maps to -1 and x = 300 to 1. The size is not zero here, since record
    // turns away a framebuffer of less than one pixel.
    transform.scale[0] = 2.0f / drawData.DisplaySize.x;
    transform.scale[1] = 2.0f / drawData.DisplaySize.y;
    transform.translate[0] = -1.0f - drawData.DisplayPos.x * transform.scale[0];
    transform.translate[1] = -1.0f - drawData.DisplayPos.y * transform.scale[1];
    f->vkCmdPushConstants(commandBuffer, pipelineLayout_, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(transform), &transform);
}

// Hashes what decides the picture apart from the pixels inside the textures: geometry, commands,
// display and target size, and the texture generation. When the value equals the kept one,
// decideRedraw may leave everything but changing textures as it is, so any new input that alters a
// draw must be mixed in here as well.
std::size_t UiRenderer::pictureFingerprint(const ImDrawData& drawData, const InterfaceTarget& target) const {
    std::size_t hash = 0;
    const auto mix = [&hash](const void* data, std::size_t bytes) {
        const std::size_t h = std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), bytes));
        // The running hash feeds into each step, so that the same pieces in another order lead to
        // another result.
        hash ^= h + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    };
    {
        std::lock_guard lock(mutex_);
        mix(&textureGeneration_, sizeof textureGeneration_);
    }
    mix(&target.extent, sizeof target.extent);
    mix(&drawData.DisplayPos, sizeof drawData.DisplayPos);
    mix(&drawData.DisplaySize, sizeof drawData.DisplaySize);
    mix(&drawData.FramebufferScale, sizeof drawData.FramebufferScale);
    mix(&drawData.CmdListsCount, sizeof drawData.CmdListsCount);
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList* list = drawData.CmdLists[n];
        mix(list->VtxBuffer.Data, std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        mix(list->IdxBuffer.Data, std::size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        for (const ImDrawCmd& command : list->CmdBuffer) {
            // Mixed field by field and not as one struct, since padding bytes may differ between
            // two commands that draw the same.
            mix(&command.ClipRect, sizeof command.ClipRect);
            mix(&command.TextureId, sizeof command.TextureId);
            mix(&command.VtxOffset, sizeof command.VtxOffset);
            mix(&command.IdxOffset, sizeof command.IdxOffset);
            mix(&command.ElemCount, sizeof command.ElemCount);
            mix(&command.UserCallback, sizeof command.UserCallback);
        }
    }
    return hash;
}

namespace {

// The framebuffer pixels a draw may touch: its clip rectangle, rounded as the scissor is;
// an empty extent when it touches none.
VkRect2D commandRect(const ImDrawCmd& command, const ImDrawData& drawData, float fbWidth, float fbHeight) {
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    // ClipRect holds left, top, right and bottom in display coordinates. At scale 1 and origin 0,
    // left 10.7 and right 20.5 give offset 10 and width 10, the pixels 10 to 19.
    const float left = std::max((command.ClipRect.x - origin.x) * scale.x, 0.0f);
    const float top = std::max((command.ClipRect.y - origin.y) * scale.y, 0.0f);
    const float right = std::min((command.ClipRect.z - origin.x) * scale.x, fbWidth);
    const float bottom = std::min((command.ClipRect.w - origin.y) * scale.y, fbHeight);
    VkRect2D rect{{0, 0}, {0, 0}};
    // The comparisons are negated so that a coordinate that is not a number also ends in the empty
    // rectangle.
    if (!(right > left) || !(bottom > top) || command.ElemCount == 0) return rect;
    rect.offset = {static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)};
    rect.extent = {static_cast<std::uint32_t>(right - static_cast<float>(rect.offset.x)),
                   static_cast<std::uint32_t>(bottom - static_cast<float>(rect.offset.y))};
    return rect;
}

// The framebuffer pixels a draw's triangles (`count` indices from index `first` of the draw on)
// may cover: the bounds of their vertices, grown to whole pixels and by one more on each side
// so that no rasteriser's rounding of an edge reaches past them; an empty extent for a draw
// without vertices or with coordinates beyond what a rectangle holds.
VkRect2D vertexBounds(const ImDrawList& list, const ImDrawCmd& command, const ImDrawData& drawData,
                      unsigned int first = 0, unsigned int count = std::numeric_limits<unsigned int>::max()) {
    // Starts from inverted infinities: with no vertex read the bounds stay inverted, fail the test
    // at the end and give the empty rectangle.
    float left = std::numeric_limits<float>::infinity(), top = left;
    float right = -left, bottom = -left;
    // Compares count with the indices left after `first` and does not add the two, as the default
    // maximum would wrap. Of 18 indices with first 6, a count of 6 ends at 12 and the default at
    // 18.
    const unsigned int end = count < command.ElemCount - std::min(first, command.ElemCount) ? first + count : command.ElemCount;
    for (unsigned int i = first; i < end; ++i) {
        const unsigned int index = command.IdxOffset + i;
        // An index position past the buffer ends the walk and a vertex past the buffer is left
        // out, so nothing outside the list is read.
        if (index >= static_cast<unsigned int>(list.IdxBuffer.Size)) break;
        const unsigned int vertex = command.VtxOffset + list.IdxBuffer[static_cast<int>(index)];
        if (vertex >= static_cast<unsigned int>(list.VtxBuffer.Size)) continue;
        const ImVec2 p = list.VtxBuffer[static_cast<int>(vertex)].pos;
        left = std::min(left, p.x);
        top = std::min(top, p.y);
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    // At scale 1 and origin 0, vertices from x = 10.2 to 20.7 give 10 - 1 = 9 and 21 + 1 = 22, a
    // width of 13.
    const double x0 = std::floor(double(left - origin.x) * scale.x) - 1.0;
    const double y0 = std::floor(double(top - origin.y) * scale.y) - 1.0;
    const double x1 = std::ceil(double(right - origin.x) * scale.x) + 1.0;
    const double y1 = std::ceil(double(bottom - origin.y) * scale.y) + 1.0;
    // Also nothing for coordinates beyond what a rectangle holds (infinite or not a number).
    constexpr double kLimit = 1 << 30;
    if (!(x1 > x0) || !(y1 > y0) || !(x0 > -kLimit) || !(y0 > -kLimit) || !(x1 < kLimit) || !(y1 < kLimit))
        return VkRect2D{{0, 0}, {0, 0}};
    return VkRect2D{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                    {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}};
}

// The four corners of a draw of six indices that is one rectangle as the draw lists write
// it: corners a, b, c, d clockwise from the top left, as the triangles (a, b, c) and
// (a, c, d); null for any other draw.
const ImDrawVert* rectangleCorners(const ImDrawList& list, const ImDrawCmd& command) {
    // Both the index range and the vertex range are checked before a pointer is returned, so a
    // caller may read four vertices from it.
    if (command.IdxOffset + 6u > static_cast<unsigned int>(list.IdxBuffer.Size)) return nullptr;
    const ImDrawIdx* idx = list.IdxBuffer.Data + command.IdxOffset;
    const unsigned int a = idx[0];
    // This tests the index pattern alone. The four positions may still form a skewed shape, so
    // callers check for themselves that the corners are axis-aligned.
    if (idx[1] != a + 1 || idx[2] != a + 2 || idx[3] != a || idx[4] != a + 2 || idx[5] != a + 3) return nullptr;
    const unsigned int base = command.VtxOffset + a;
    if (base + 4u > static_cast<unsigned int>(list.VtxBuffer.Size)) return nullptr;
    return list.VtxBuffer.Data + base;
}

// The framebuffer pixels a draw of one axis-aligned rectangle may cover, when the draw is
// that alone (as the draw lists write one: corners a, b, c, d clockwise from the top left, as
// the triangles (a, b, c) and (a, c, d)): those whose centres lie inside it or on its edges,
// give or take what the rasteriser's snapping of its corners may move them. A rasteriser
// samples one pixel at its centre, so that no other pixel changes. False for any other draw.
bool rectanglePixels(const ImDrawList& list, const ImDrawCmd& command, const ImDrawData& drawData, VkRect2D& pixels) {
    if (command.UserCallback || command.ElemCount != 6) return false;
    const ImDrawVert* v = rectangleCorners(list, command);
    if (!v) return false;
    if (v[0].pos.x != v[3].pos.x || v[1].pos.x != v[2].pos.x || v[0].pos.y != v[1].pos.y || v[2].pos.y != v[3].pos.y)
        return false;
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    // Taking the minimum and maximum of two opposite corners also accepts a rectangle written
    // mirrored.
    const double x0 = (double(std::min(v[0].pos.x, v[2].pos.x)) - origin.x) * scale.x;
    const double x1 = (double(std::max(v[0].pos.x, v[2].pos.x)) - origin.x) * scale.x;
    const double y0 = (double(std::min(v[0].pos.y, v[2].pos.y)) - origin.y) * scale.y;
    const double y1 = (double(std::max(v[0].pos.y, v[2].pos.y)) - origin.y) * scale.y;
    constexpr double kLimit = 1 << 30;
    if (!(x0 > -kLimit) || !(y0 > -kLimit) || !(x1 < kLimit) || !(y1 < kLimit)) return false;
    // Far more than a rasteriser's sub-pixel snapping and the transform's rounding move a corner.
    constexpr double kMargin = 1.0 / 64.0;
    // A pixel counts when its centre, at a half, lies within the edges. For x from 10 to 20, left
    // is ceil(9.48) = 10 and right is floor(19.52) + 1 = 20, the pixels 10 to 19. With x0 = 10.5
    // the centre of pixel 10 lies on the edge, and left is still 10.
    const double left = std::ceil(x0 - 0.5 - kMargin), right = std::floor(x1 - 0.5 + kMargin) + 1.0;
    const double top = std::ceil(y0 - 0.5 - kMargin), bottom = std::floor(y1 - 0.5 + kMargin) + 1.0;
    // A rectangle too thin to hold a pixel centre is still recognised: from 10.6 to 11.4 both left
    // and right come out as 11, so the result is true with an empty extent.
    pixels = VkRect2D{{0, 0}, {0, 0}};
    if (right > left && bottom > top)
        pixels = VkRect2D{{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
                          {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}};
    return true;
}

VkRect2D intersect(const VkRect2D& a, const VkRect2D& b) {
    // Worked out in 64 bits, because an offset plus an unsigned extent can exceed what 32 signed
    // bits hold.
    const std::int64_t left = std::max<std::int64_t>(a.offset.x, b.offset.x);
    const std::int64_t top = std::max<std::int64_t>(a.offset.y, b.offset.y);
    const std::int64_t right = std::min<std::int64_t>(std::int64_t(a.offset.x) + a.extent.width,
                                                      std::int64_t(b.offset.x) + b.extent.width);
    const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(a.offset.y) + a.extent.height,
                                                       std::int64_t(b.offset.y) + b.extent.height);
    if (right <= left || bottom <= top) return VkRect2D{{0, 0}, {0, 0}};
    return VkRect2D{{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
                    {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}};
}

// Whether a draw's triangles (`count` indices from index `first` on) lie wholly outside
// `rect`: their bounds are known and miss it, so that drawing them there changes no pixel of it.
bool missesRect(const ImDrawList& list, const ImDrawCmd& command, const ImDrawData& drawData, const VkRect2D& rect,
                unsigned int first = 0, unsigned int count = std::numeric_limits<unsigned int>::max()) {
    const VkRect2D bounds = vertexBounds(list, command, drawData, first, count);
    // Empty bounds stand for unknown here, not for nowhere, so the answer is false and the caller
    // goes on to draw.
    if (bounds.extent.width == 0 || bounds.extent.height == 0) return false;
    const VkRect2D common = intersect(bounds, rect);
    return common.extent.width == 0 || common.extent.height == 0;
}

// The cover's colour as the clear writes it.
VkClearColorValue coverColour(ImU32 cover) {
    // A colour byte of 128 becomes 128 / 255, about 0.502, which an 8-bit UNORM target stores as
    // 128 again.
    const auto unit = [cover](unsigned int shift) { return static_cast<float>(cover >> shift & 0xFFu) / 255.0f; };
    return VkClearColorValue{{unit(IM_COL32_R_SHIFT), unit(IM_COL32_G_SHIFT), unit(IM_COL32_B_SHIFT),
                              unit(IM_COL32_A_SHIFT)}};
}

// Rectangles that merely touch do not overlap: [0, 10) and [10, 20) have no pixel in common.
bool overlaps(const VkRect2D& a, const VkRect2D& b) {
    const VkRect2D common = intersect(a, b);
    return common.extent.width > 0 && common.extent.height > 0;
}

} // namespace

// Gathers the framebuffer rectangles in which a Changing texture shows. False means that drawing
// in parts is not worthwhile or that its extent cannot be known; rects may then be partly filled,
// and decideRedraw clears it. True with no rectangles means that no changing texture is visible.
bool UiRenderer::changingRects(const ImDrawData& drawData, std::uint32_t width, std::uint32_t height,
                               std::vector<VkRect2D>& rects) const {
    rects.clear();
    std::vector<VkDescriptorSet> changing;
    {
        std::lock_guard lock(mutex_);
        // Copied so that the lock is not held during the walk over the draw lists.
        changing = changingSets_;
    }
    double area = 0.0;
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList& list = *drawData.CmdLists[n];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            // What a callback draws is not known here.
            if (command.UserCallback && command.UserCallback != ImDrawCallback_ResetRenderState) return false;
            // What is left here is ImGui's reset marker, which changes state and draws nothing.
            if (command.UserCallback) continue;
            const VkDescriptorSet set = toDescriptorSet(command.TextureId);
            if (std::find(changing.begin(), changing.end(), set) == changing.end()) continue;
            // Only what its triangles cover can change, which may be much less than its clip
            // rectangle (a view's window clips its image together with its tool bar): for
            // the one rectangle of an image, its pixels alone.
            VkRect2D covered{};
            if (!rectanglePixels(list, command, drawData, covered)) covered = vertexBounds(list, command, drawData);
            const VkRect2D rect =
                intersect(commandRect(command, drawData, static_cast<float>(width), static_cast<float>(height)), covered);
            if (rect.extent.width == 0 || rect.extent.height == 0) continue;
            // An identical rectangle is kept once, so an image drawn twice in the same place is
            // not replayed twice. Rectangles that overlap in part both stay.
            const bool known = std::any_of(rects.begin(), rects.end(), [&](const VkRect2D& r) {
                return r.offset.x == rect.offset.x && r.offset.y == rect.offset.y && r.extent.width == rect.extent.width &&
                       r.extent.height == rect.extent.height;
            });
            if (known) continue;
            rects.push_back(rect);
            area += double(rect.extent.width) * double(rect.extent.height);
            if (rects.size() > kMaxRedrawRects) return false;
        }
    }
    // Pixels shared by two rectangles count twice in the area, which can only tip the choice
    // towards drawing the whole picture.
    return area <= kMaxRedrawShare * double(width) * double(height);
}

// Drawing in parts needs a target of stated extent that keeps its contents, a picture left there
// by an earlier record, an unchanged fingerprint and a small enough changing area. If one of these
// fails, the picture is drawn whole, which is right in every case.
void UiRenderer::decideRedraw(const ImDrawData& drawData, const InterfaceTarget& target, Redraw& redraw) const {
    redraw = Redraw{};
    redraw.drawData = &drawData;
    redraw.target = target;
    redraw.fingerprint = pictureFingerprint(drawData, target);
    const bool oneOff = target.extent.width == 0 || target.extent.height == 0;
    // Truncated to whole pixels just as record does it, so that the rectangles are cut to the size
    // that is later drawn.
    const auto width = static_cast<std::uint32_t>(drawData.DisplaySize.x * drawData.FramebufferScale.x);
    const auto height = static_cast<std::uint32_t>(drawData.DisplaySize.y * drawData.FramebufferScale.y);
    // The order of the tests matters for cost: changingRects walks all commands, so it is asked
    // last and runs only when the picture could be kept.
    redraw.inParts = !oneOff && target.keepsPicture && pictureKept_ && redraw.fingerprint == keptFingerprint_ &&
                     changingRects(drawData, width, height, redraw.rects);
    if (!redraw.inParts) redraw.rects.clear();
}

// An optional step before record, which uses the plan if draw data and target still match. The
// returned reference points into plan_, so its content holds only until the next planRedraw or
// record. An empty result does not tell a whole redraw from one with nothing to do.
const std::vector<VkRect2D>& UiRenderer::planRedraw(const ImDrawData* drawData, const InterfaceTarget& target) {
    planned_ = false;
    plan_ = Redraw{};
    const bool drawable = initialized() && drawData && drawData->CmdListsCount > 0 && drawData->TotalVtxCount > 0 &&
                          drawData->TotalIdxCount > 0 &&
                          drawData->DisplaySize.x * drawData->FramebufferScale.x >= 1.0f &&
                          drawData->DisplaySize.y * drawData->FramebufferScale.y >= 1.0f;
    if (!drawable) return plan_.rects;
    decideRedraw(*drawData, target, plan_);
    planned_ = true;
    // blitOfDraw refuses a target without an image or a view, so a search for leading copies could
    // find nothing there.
    if (plan_.inParts && target.image && target.view) {
        const float fbWidth = drawData->DisplaySize.x * drawData->FramebufferScale.x;
        const float fbHeight = drawData->DisplaySize.y * drawData->FramebufferScale.y;
        for (std::size_t i = 0; i < plan_.rects.size(); ++i) {
            const VkRect2D& rect = plan_.rects[i];
            // A rectangle that shares pixels with another is drawn after it or before it:
            // its image may not come first.
            bool alone = true;
            for (std::size_t j = 0; j < plan_.rects.size() && alone; ++j) alone = j == i || !overlaps(rect, plan_.rects[j]);
            LeadingCopy lead;
            lead.rect = i;
            if (alone && leadingCopy(*drawData, rect, fbWidth, fbHeight, target, lead)) plan_.leading.push_back(lead);
        }
    }
    return plan_.rects;
}

// Looks in one rectangle for an opaque cover and, after it, for the first draw that copies an
// image exactly in the target's own format. That copy can be made before the scope opens, and
// record fills in the cover and the draws around it. False leaves the rectangle to the ordinary
// clear and replay.
bool UiRenderer::leadingCopy(const ImDrawData& drawData, const VkRect2D& rect, float fbWidth, float fbHeight,
                             const InterfaceTarget& target, LeadingCopy& lead) const {
    DrawStart start;
    if (!opaqueCover(drawData, rect, fbWidth, fbHeight, start, lead.cover)) return false;
    // opaqueCover names the cover's first index. Its two triangles take six indices, and a clear
    // stands in for them, so the replay starts after them.
    start.index += 6;
    lead.start = start;
    // The first draw from the cover on that is a copy of a view's image; what the draws
    // before it write where it shows, it overwrites.
    for (int n = start.list; n < drawData.CmdListsCount; ++n) {
        const ImDrawList& list = *drawData.CmdLists[n];
        for (int c = n == start.list ? start.command : 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd& command = list.CmdBuffer[c];
            const unsigned int first = n == start.list && c == start.command ? start.index : 0u;
            if (command.UserCallback) {
                // The reset marker draws nothing and is passed over. Any other callback might draw
                // or read the target, so an image behind it cannot be moved ahead of it.
                if (command.UserCallback == ImDrawCallback_ResetRenderState) continue;
                return false;
            }
            if (first >= command.ElemCount || !command.TextureId) continue;
            const VkRect2D scissor = intersect(commandRect(command, drawData, fbWidth, fbHeight), rect);
            if (scissor.extent.width == 0 || scissor.extent.height == 0) continue;
            if (missesRect(list, command, drawData, rect, first)) continue;
            VkImageBlit region{};
            bool copy = false;
            // A value of first other than 0 is the rest of the cover's own draw, which is not a
            // lone rectangle. A draw that is no copy does not end the search: inside the image it
            // is overwritten, and outside it record replays it.
            if (first != 0 || !blitOfDraw(list, command, drawData, target, scissor, lead.source, region, copy) || !copy)
                continue;
            // The blit's corner pairs become offset and extent. Source and destination have the
            // same size, so the source corners alone give the extent.
            lead.region = VkImageCopy{};
            lead.region.srcSubresource = region.srcSubresource;
            lead.region.dstSubresource = region.dstSubresource;
            lead.region.srcOffset = region.srcOffsets[0];
            lead.region.dstOffset = region.dstOffsets[0];
            lead.region.extent = {static_cast<std::uint32_t>(region.srcOffsets[1].x - region.srcOffsets[0].x),
                                  static_cast<std::uint32_t>(region.srcOffsets[1].y - region.srcOffsets[0].y), 1};
            // record replays the draws before `image` around the copied area and continues with
            // `resume`, the next command, over the whole rectangle.
            lead.image = DrawStart{n, c, 0};
            lead.resume = DrawStart{n, c + 1, 0};
            return true;
        }
    }
    return false;
}

// Call after planRedraw and outside a rendering scope, with the target in TRANSFER_DST_OPTIMAL and
// the sources in SHADER_READ_ONLY_OPTIMAL. Returns the number of copies. If the target is not the
// planned one, the copies are dropped and record replays those rectangles in full.
std::size_t UiRenderer::recordLeadingCopies(VkCommandBuffer commandBuffer, const InterfaceTarget& target) {
    if (!planned_ || plan_.leading.empty() || !target.image || plan_.target.image != target.image ||
        plan_.target.extent.width != target.extent.width || plan_.target.extent.height != target.extent.height) {
        plan_.leading.clear();
        return 0;
    }
    const DeviceFunctionTable& table = context_.device().table();
    QVulkanDeviceFunctions* f = context_.device().functions();
    // Each image once in a barrier, however many rectangles it begins.
    std::vector<VkImage> sources;
    for (const LeadingCopy& lead : plan_.leading)
        if (std::find(sources.begin(), sources.end(), lead.source) == sources.end()) sources.push_back(lead.source);
    const ImageUse sampled{VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const ImageUse read{VK_PIPELINE_STAGE_2_COPY_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    const auto transitions = [&](const ImageUse& from, const ImageUse& to) {
        std::vector<VkImageMemoryBarrier2> barriers;
        for (VkImage source : sources) barriers.push_back(colorImageBarrier(source, from, to));
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.imageMemoryBarrierCount = static_cast<std::uint32_t>(barriers.size());
        dependency.pImageMemoryBarriers = barriers.data();
        table.vkCmdPipelineBarrier2(commandBuffer, &dependency);
    };
    transitions(sampled, read);
    for (const LeadingCopy& lead : plan_.leading)
        f->vkCmdCopyImage(commandBuffer, lead.source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &lead.region);
    // Back to the sampled layout at once, because draws in the coming scope may sample the same
    // images.
    transitions(read, sampled);
    // Tells record that these pixels are in the target already. Without the flag it ignores the
    // leading copies and replays their rectangles from the cover on.
    plan_.leadingRecorded = true;
    return plan_.leading.size();
}

// Opens a scope over the whole extent; the target must be in ATTACHMENT_OPTIMAL. A LOAD keeps what
// is there, as recordBlit needs, and the clear colour matters for a CLEAR alone. Viewport and
// scissor are dynamic state, so they are given values that span the target.
void UiRenderer::beginRendering(const DeviceFunctionTable& table, QVulkanDeviceFunctions* functions,
                                VkCommandBuffer commandBuffer, VkImageView target, VkExtent2D extent,
                                VkAttachmentLoadOp load) {
    VkRenderingAttachmentInfo colour{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
    colour.imageView = target;
    colour.imageLayout = VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL;
    colour.loadOp = load;
    colour.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    colour.clearValue.color = kClearColour;
    VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
    rendering.renderArea = {{0, 0}, extent};
    rendering.layerCount = 1;
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachments = &colour;
    table.vkCmdBeginRendering(commandBuffer, &rendering);
    const VkViewport viewport{0.0f, 0.0f, static_cast<float>(extent.width), static_cast<float>(extent.height), 0.0f,
                              1.0f};
    const VkRect2D scissor{{0, 0}, extent};
    functions->vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    functions->vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
}

// Gives copies for all that the rectangles leave out, each from and to the same offset. Between
// two images of this extent they carry over the part of the picture that is not redrawn.
std::vector<VkImageCopy> UiRenderer::uncoveredCopies(VkExtent2D extent, const std::vector<VkRect2D>& rects) {
    std::vector<VkImageCopy> copies;
    for (const VkRect2D& rect : uncoveredRegions(extent, rects)) {
        VkImageCopy& copy = copies.emplace_back();
        copy.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        copy.dstSubresource = copy.srcSubresource;
        copy.srcOffset = copy.dstOffset = {rect.offset.x, rect.offset.y, 0};
        copy.extent = {rect.extent.width, rect.extent.height, 1};
    }
    return copies;
}

// Splits the extent into disjoint regions that hold exactly the pixels outside all `rects`. For
// 100 x 100 and a 40 x 10 rectangle at (20, 30) the rows are 0, 30, 40 and 100, and the regions
// are 100 x 30 above, 20 x 10 and 40 x 10 at the sides, and 100 x 60 below.
std::vector<VkRect2D> UiRenderer::uncoveredRegions(VkExtent2D extent, const std::vector<VkRect2D>& rects) {
    // Each rectangle cut to the extent, as [left, right) x [top, bottom).
    struct Span {
        std::int64_t left, top, right, bottom;
    };
    std::vector<Span> spans;
    // The extent's own top and bottom are always rows, so without any rectangle one band remains
    // and the result is the whole extent.
    std::vector<std::int64_t> rows{0, std::int64_t(extent.height)};
    for (const VkRect2D& rect : rects) {
        const Span span{std::max<std::int64_t>(rect.offset.x, 0), std::max<std::int64_t>(rect.offset.y, 0),
                        std::min<std::int64_t>(std::int64_t(rect.offset.x) + rect.extent.width, extent.width),
                        std::min<std::int64_t>(std::int64_t(rect.offset.y) + rect.extent.height, extent.height)};
        if (span.right <= span.left || span.bottom <= span.top) continue;
        spans.push_back(span);
        rows.push_back(span.top);
        rows.push_back(span.bottom);
    }
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<VkRect2D> regions;
    // Bands between the rectangles' edges: in each, the gaps between the rectangles that
    // cross it; a gap that continues the one above of the same width grows it instead.
    std::vector<std::size_t> above;
    for (std::size_t band = 0; band + 1 < rows.size(); ++band) {
        const std::int64_t top = rows[band], bottom = rows[band + 1];
        std::vector<std::pair<std::int64_t, std::int64_t>> covered;
        // Each span's top and bottom are among the rows, so a span crosses a band completely or
        // not at all, and this test misses no partial cover.
        for (const Span& span : spans)
            if (span.top <= top && span.bottom >= bottom) covered.emplace_back(span.left, span.right);
        std::sort(covered.begin(), covered.end());
        std::vector<std::size_t> here;
        std::int64_t x = 0;
        const auto gap = [&](std::int64_t left, std::int64_t right) {
            if (right <= left) return;
            for (std::size_t index : above) {
                VkRect2D& region = regions[index];
                if (region.offset.x == left && std::int64_t(region.extent.width) == right - left &&
                    std::int64_t(region.offset.y) + region.extent.height == top) {
                    region.extent.height += static_cast<std::uint32_t>(bottom - top);
                    here.push_back(index);
                    return;
                }
            }
            here.push_back(regions.size());
            regions.push_back(VkRect2D{{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top)},
                                       {static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)}});
        };
        for (const auto& [left, right] : covered) {
            gap(x, left);
            // The maximum is needed because a span may end inside an earlier, wider one: after [0,
            // 50), the span [10, 20) must not pull x back to 20.
            x = std::max(x, right);
        }
        gap(x, std::int64_t(extent.width));
        // Only regions that reach down to this band's bottom are passed on, as no other can
        // continue in the next band.
        above = std::move(here);
    }
    return regions;
}

// Needs an open rendering scope whose render area contains rect. The clear writes the colour as it
// is: blending, scissor and the bound pipeline have no effect on it. An empty rectangle is left
// out, because Vulkan requires a clear of at least one pixel.
void UiRenderer::clearRect(VkCommandBuffer commandBuffer, const VkRect2D& rect, const VkClearColorValue& colour) {
    if (rect.extent.width == 0 || rect.extent.height == 0) return;
    VkClearAttachment clear{};
    clear.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    clear.colorAttachment = 0;
    clear.clearValue.color = colour;
    const VkClearRect area{rect, 0, 1};
    context_.device().functions()->vkCmdClearAttachments(commandBuffer, 1, &clear, 1, &area);
}

// Call inside an open rendering scope on the target, once the slot's previous submission has
// finished. The scope is open again on return, even if a blit had to end it in between. The
// last... members describe what this call did.
void UiRenderer::record(VkCommandBuffer commandBuffer, const ImDrawData* drawData, std::uint32_t frameSlot,
                        const InterfaceTarget& target) {
    lastDrawn_ = Drawn::Nothing;
    lastRects_ = 0;
    lastRedrawArea_ = 0;
    lastCoveredRects_ = 0;
    lastBlittedDraws_ = 0;
    lastCopiedDraws_ = 0;
    lastLeadingCopies_ = 0;
    // A plan holds for this record alone.
    const bool planned = planned_ && drawData && plan_.drawData == drawData &&
                         plan_.target.extent.width == target.extent.width &&
                         plan_.target.extent.height == target.extent.height &&
                         plan_.target.keepsPicture == target.keepsPicture;
    // Lowered before any return, so that a plan is not taken up by a later frame whose draw data
    // happens to lie at the same address.
    planned_ = false;
    if (!initialized() || !commandBuffer || frameSlot >= slots_.size()) {
        pictureKept_ = false;
        return;
    }
    // Done before the test for drawable data, so that retired sets are let go even in frames that
    // draw nothing.
    slotRecorded(frameSlot);
    const bool drawable = drawData && drawData->CmdListsCount > 0 && drawData->TotalVtxCount > 0 &&
                          drawData->TotalIdxCount > 0 &&
                          drawData->DisplaySize.x * drawData->FramebufferScale.x >= 1.0f &&
                          drawData->DisplaySize.y * drawData->FramebufferScale.y >= 1.0f;
    if (!drawable) {
        // A loaded target shows what a cleared one would.
        if (target.keepsPicture) clearRect(commandBuffer, VkRect2D{{0, 0}, target.extent});
        if (target.extent.width > 0 && target.extent.height > 0) pictureKept_ = false;
        return;
    }
    const float fbWidth = drawData->DisplaySize.x * drawData->FramebufferScale.x;
    const float fbHeight = drawData->DisplaySize.y * drawData->FramebufferScale.y;
    const auto width = static_cast<std::uint32_t>(fbWidth);
    const auto height = static_cast<std::uint32_t>(fbHeight);

    // A target of no stated extent is drawn once and not kept: what is known about the
    // kept picture stays as it was.
    const bool oneOff = target.extent.width == 0 || target.extent.height == 0;
    // Without a matching plan the same decision is made here. No leading copies belong to it, as
    // the list below stays empty.
    if (!planned) decideRedraw(*drawData, target, plan_);
    const std::size_t fingerprint = plan_.fingerprint;
    const bool inParts = plan_.inParts;
    const std::vector<VkRect2D> rects = std::move(plan_.rects);
    // Copied in before the scope began, for this record alone.
    const std::vector<LeadingCopy> leading =
        planned && plan_.leadingRecorded ? std::move(plan_.leading) : std::vector<LeadingCopy>{};
    plan_ = Redraw{};
    // Kept only once this record has drawn it whole or in parts.
    if (!oneOff) pictureKept_ = false;
    // An unchanged picture without a visible changing texture needs no commands at all, and it can
    // be kept for the next frame.
    if (inParts && rects.empty()) {
        // Nothing on the picture can have changed.
        pictureKept_ = true;
        lastDrawn_ = Drawn::Rects;
        return;
    }

    FrameSlot& slot = slots_[frameSlot];
    const VkDeviceSize vertexBytes = VkDeviceSize(drawData->TotalVtxCount) * sizeof(ImDrawVert);
    const VkDeviceSize indexBytes = VkDeviceSize(drawData->TotalIdxCount) * sizeof(ImDrawIdx);
    // Without room for the geometry the frame is left blank. For a target of stated extent
    // pictureKept_ is already false, so the next record draws it whole.
    if (!ensureCapacity(slot.vertices, vertexBytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT) ||
        !ensureCapacity(slot.indices, indexBytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT)) {
        if (target.keepsPicture) clearRect(commandBuffer, VkRect2D{{0, 0}, target.extent});
        return;
    }
    auto* vertices = static_cast<ImDrawVert*>(slot.vertices.mapped);
    auto* indices = static_cast<ImDrawIdx*>(slot.indices.mapped);
    // Lists are packed one behind the other, in the order in which drawCommands adds up their
    // sizes. The buffers were sized from TotalVtxCount and TotalIdxCount, so these totals must
    // equal the sums over all lists.
    for (int n = 0; n < drawData->CmdListsCount; ++n) {
        const ImDrawList* list = drawData->CmdLists[n];
        std::memcpy(vertices, list->VtxBuffer.Data, std::size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
        std::memcpy(indices, list->IdxBuffer.Data, std::size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
        vertices += list->VtxBuffer.Size;
        indices += list->IdxBuffer.Size;
    }
    VmaAllocator allocator = context_.allocator().handle();
    if (!slot.vertices.coherent) vmaFlushAllocation(allocator, slot.vertices.allocation, 0, VK_WHOLE_SIZE);
    if (!slot.indices.coherent) vmaFlushAllocation(allocator, slot.indices.allocation, 0, VK_WHOLE_SIZE);

    // Set just while commands are replayed, the time in which drawCommands may run user callbacks.
    currentCommandBuffer_ = commandBuffer;
    if (inParts) {
        for (std::size_t i = 0; i < rects.size(); ++i) {
            const VkRect2D& rect = rects[i];
            const auto lead = std::find_if(leading.begin(), leading.end(),
                                           [i](const LeadingCopy& copy) { return copy.rect == i; });
            if (lead != leading.end()) {
                // The view's image is in already: the cover's colour goes around it, and the
                // replay goes on after the image's draw.
                ++lastCoveredRects_;
                ++lastBlittedDraws_;
                ++lastCopiedDraws_;
                ++lastLeadingCopies_;
                // Around the image, the cover and the draws between it and the image, as a
                // replay of the whole rectangle leaves them there; then everything after the image.
                const VkRect2D copied{{lead->region.dstOffset.x - rect.offset.x, lead->region.dstOffset.y - rect.offset.y},
                                      {lead->region.extent.width, lead->region.extent.height}};
                // uncoveredRegions works from (0, 0), so the copied area is given relative to
                // rect: a copy at x = 130 in a rectangle at x = 100 becomes 30, and each piece
                // found is moved back by 100.
                for (VkRect2D around : uncoveredRegions(rect.extent, {copied})) {
                    around.offset.x += rect.offset.x;
                    around.offset.y += rect.offset.y;
                    // The pieces are disjoint and miss the copied area, so neither this clear nor
                    // the draws clipped to the piece can touch the image.
                    clearRect(commandBuffer, around, coverColour(lead->cover));
                    drawCommands(commandBuffer, *drawData, slot, width, height, &around, lead->start, target,
                                 &lead->image);
                }
                // Everything behind the image goes over the whole rectangle, the copied area
                // included, so what lies on top of the image appears again.
                drawCommands(commandBuffer, *drawData, slot, width, height, &rect, lead->resume, target);
                continue;
            }
            DrawStart start;
            ImU32 cover = 0;
            if (opaqueCover(*drawData, rect, fbWidth, fbHeight, start, cover)) {
                ++lastCoveredRects_;
                // The cover's own rectangle writes its colour to every pixel of rect: a clear
                // writes the same, at a small part of what shading and blending it costs a
                // software rasteriser, and the replay begins after it.
                clearRect(commandBuffer, rect, coverColour(cover));
                start.index += 6;
            } else {
                // No cover was found, so the rectangle starts from the clear colour and every draw
                // is replayed, from the first one on.
                start = DrawStart{};
                clearRect(commandBuffer, rect);
            }
            drawCommands(commandBuffer, *drawData, slot, width, height, &rect, start, target);
        }
        lastDrawn_ = Drawn::Rects;
        lastRects_ = rects.size();
        for (const VkRect2D& rect : rects) lastRedrawArea_ += std::uint64_t(rect.extent.width) * rect.extent.height;
    } else {
        // This target was loaded and still shows the earlier picture, which would shine through
        // translucent draws if it were not cleared.
        if (target.keepsPicture) clearRect(commandBuffer, VkRect2D{{0, 0}, target.extent});
        drawCommands(commandBuffer, *drawData, slot, width, height, nullptr, DrawStart{}, target);
        lastDrawn_ = Drawn::Whole;
    }
    currentCommandBuffer_ = VK_NULL_HANDLE;
    // Reached only after the picture was drawn, whole or in parts. The fingerprint stored here is
    // what the next decideRedraw compares with.
    if (!oneOff) {
        pictureKept_ = true;
        keptFingerprint_ = fingerprint;
    }
}

// Finds the last plain, opaque rectangle that covers all of rect, since nothing drawn before it
// can show there. A later match replaces an earlier one, so the replay can skip as much as
// possible. `start` then names the list, the command and the first index of the rectangle.
bool UiRenderer::opaqueCover(const ImDrawData& drawData, const VkRect2D& rect, float fbWidth, float fbHeight,
                             DrawStart& start, ImU32& colour) const {
    VkDescriptorSet font = VK_NULL_HANDLE;
    float whiteU = -1.0f, whiteV = -1.0f;
    {
        std::lock_guard lock(mutex_);
        font = fontSet_;
        whiteU = fontWhiteU_;
        whiteV = fontWhiteV_;
    }
    // Without a font set there is no white texel to compare with, so no fill can be told from a
    // textured draw.
    if (!font || whiteU < 0.0f || rect.extent.width == 0 || rect.extent.height == 0) return false;
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    const float left = static_cast<float>(rect.offset.x), top = static_cast<float>(rect.offset.y);
    const float right = left + static_cast<float>(rect.extent.width);
    const float bottom = top + static_cast<float>(rect.extent.height);
    bool found = false;
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList& list = *drawData.CmdLists[n];
        for (int c = 0; c < list.CmdBuffer.Size; ++c) {
            const ImDrawCmd& command = list.CmdBuffer[c];
            if (command.UserCallback || toDescriptorSet(command.TextureId) != font) continue;
            const VkRect2D scissor = commandRect(command, drawData, fbWidth, fbHeight);
            // The scissor has to contain rect completely; otherwise a part of rect would keep what
            // was drawn below the cover.
            if (intersect(scissor, rect).extent.width != rect.extent.width ||
                intersect(scissor, rect).extent.height != rect.extent.height)
                continue;
            // Rectangles as the draw lists write them: corners a, b, c, d clockwise from the
            // top left, as the triangles (a, b, c) and (a, c, d).
            for (unsigned int i = 0; i + 6 <= command.ElemCount; i += 3) {
                // The walk steps by one triangle and not by a whole rectangle, as a rectangle may
                // follow shapes with an odd number of triangles.
                const unsigned int at = command.IdxOffset + i;
                if (at + 6 > static_cast<unsigned int>(list.IdxBuffer.Size)) break;
                const ImDrawIdx* idx = list.IdxBuffer.Data + at;
                const unsigned int a = idx[0];
                if (idx[1] != a + 1 || idx[2] != a + 2 || idx[3] != a || idx[4] != a + 2 || idx[5] != a + 3) continue;
                const unsigned int base = command.VtxOffset + a;
                if (base + 4 > static_cast<unsigned int>(list.VtxBuffer.Size)) continue;
                const ImDrawVert* v = list.VtxBuffer.Data + base;
                const bool corners = v[0].pos.x == v[3].pos.x && v[1].pos.x == v[2].pos.x && v[0].pos.y == v[1].pos.y &&
                                     v[2].pos.y == v[3].pos.y;
                if (!corners) continue;
                bool plain = true;
                // One colour with alpha 255 at all four corners, each at the white texel, leaves
                // no gradient, no texture and no blending, so a clear can write the same pixels.
                for (int k = 0; k < 4 && plain; ++k)
                    plain = v[k].col == v[0].col && (v[k].col >> IM_COL32_A_SHIFT & 0xFFu) == 0xFFu &&
                            v[k].uv.x == whiteU && v[k].uv.y == whiteV;
                if (!plain) continue;
                // Every pixel centre of rect at least half a pixel inside the rectangle.
                const float x0 = (v[0].pos.x - origin.x) * scale.x, x1 = (v[2].pos.x - origin.x) * scale.x;
                const float y0 = (v[0].pos.y - origin.y) * scale.y, y1 = (v[2].pos.y - origin.y) * scale.y;
                // For a rect over pixels 10 to 49, left is 10 and right is 50, so a cover from 10
                // to 50 is just enough. A mirrored rectangle fails this test and is drawn as
                // usual.
                if (x0 <= left && x1 >= right && y0 <= top && y1 >= bottom) {
                    start = DrawStart{n, c, i};
                    colour = v[0].col;
                    found = true;
                }
            }
        }
    }
    return found;
}

// Replays the commands from `start` up to but not including `stop`, clipped to `limit` if there is
// one. The index in `start` applies to its own command alone, such as the six indices of a cover
// that a clear has replaced. Draws that blitOfDraw accepts become transfers.
void UiRenderer::drawCommands(VkCommandBuffer commandBuffer, const ImDrawData& drawData, const FrameSlot& slot,
                              std::uint32_t width, std::uint32_t height, const VkRect2D* limit, DrawStart start,
                              const InterfaceTarget& target, const DrawStart* stop) {
    QVulkanDeviceFunctions* f = context_.device().functions();
    const auto fbWidth = static_cast<float>(width);
    const auto fbHeight = static_cast<float>(height);
    setupRenderState(commandBuffer, drawData, slot, width, height);
    VkDescriptorSet bound = VK_NULL_HANDLE;
    std::uint32_t listVertexStart = 0;
    std::uint32_t listIndexStart = 0;
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList* list = drawData.CmdLists[n];
        // Lists before start.list are passed over here and not in the outer loop, because their
        // sizes must still be added to the buffer offsets below.
        for (int c = 0; n >= start.list && c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& command = list->CmdBuffer[c];
            if (n == start.list && c < start.command) continue;
            if (stop && (n > stop->list || (n == stop->list && c >= stop->command))) return;
            const unsigned int skipped = n == start.list && c == start.command ? start.index : 0u;
            if (command.UserCallback) {
                if (command.UserCallback == ImDrawCallback_ResetRenderState)
                    setupRenderState(commandBuffer, drawData, slot, width, height);
                else
                    command.UserCallback(list, &command);
                // Whatever the callback bound, the next texture is bound again.
                bound = VK_NULL_HANDLE;
                continue;
            }
            VkRect2D scissor = commandRect(command, drawData, fbWidth, fbHeight);
            if (limit) scissor = intersect(scissor, *limit);
            if (scissor.extent.width == 0 || scissor.extent.height == 0) continue;
            // Replayed into a rectangle its triangles miss, a draw changes nothing there (each
            // still costs a software device its vertices and its binning).
            if (limit && missesRect(*list, command, drawData, *limit, skipped)) continue;
            const VkDescriptorSet set = toDescriptorSet(command.TextureId);
            if (!set) continue;
            VkImage source = VK_NULL_HANDLE;
            VkImageBlit region{};
            bool copy = false;
            // blitOfDraw judges the command's full six indices, so a draw with some of them
            // skipped must not be offered to it.
            if (skipped == 0 && blitOfDraw(*list, command, drawData, target, scissor, source, region, copy)) {
                recordBlit(commandBuffer, target, source, region, copy);
                ++lastBlittedDraws_;
                if (copy) ++lastCopiedDraws_;
                // The scope began anew: the draws after the blit start from a set-up state.
                setupRenderState(commandBuffer, drawData, slot, width, height);
                bound = VK_NULL_HANDLE;
                continue;
            }
            f->vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
            // The set is bound only when the texture changes, since neighbouring draws often share
            // one. `bound` must be cleared wherever other code may have bound something else.
            if (set != bound) {
                f->vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipelineLayout_, 0, 1, &set,
                                           0, nullptr);
                bound = set;
            }
            // If the cover was the whole command, 6 indices less 6 skipped leave nothing to draw.
            // The test also keeps the unsigned difference below from wrapping.
            if (skipped >= command.ElemCount) continue;
            // Indices count from the start of their own list. After a first list of 100 vertices
            // and 150 indices, the second list's draws start 150 indices further on and add 100 to
            // each vertex number.
            f->vkCmdDrawIndexed(commandBuffer, command.ElemCount - skipped, 1, listIndexStart + command.IdxOffset + skipped,
                                static_cast<std::int32_t>(listVertexStart + command.VtxOffset), 0);
        }
        listVertexStart += static_cast<std::uint32_t>(list->VtxBuffer.Size);
        listIndexStart += static_cast<std::uint32_t>(list->IdxBuffer.Size);
    }
}

namespace {

// 8-bit UNORM colours in either channel order: the sampler reads them as k / 255, the blend
// writes k / 255 back as k, and a blit between them converts k to k.
bool exactEightBit(VkFormat format) {
    return format == VK_FORMAT_R8G8B8A8_UNORM || format == VK_FORMAT_B8G8R8A8_UNORM;
}

// The whole number a float holds, or false.
bool wholeNumber(float value, std::int64_t& whole) {
    // Below 2^24 a float holds every whole number exactly. The negated comparison also turns away
    // infinity and values that are not a number.
    if (!(std::fabs(value) < float(1 << 24)) || std::floor(value) != value) return false;
    whole = static_cast<std::int64_t>(value);
    return true;
}

// The texel edge that texture coordinate u of an image `size` texels wide names: a whole
// number of texels, within what a float's rounding of the quotient of two whole numbers
// leaves. Drawn 1:1 from there, every pixel samples its texel within 1/256 of a texel of
// the centre, which the filter returns as the texel.
bool texelEdge(float u, std::uint32_t size, std::int64_t& edge) {
    // A coordinate of 0.25 in 800 texels names edge 200. In 301 texels 0.5 gives 150.5, half a
    // texel from any edge, and is refused.
    const double texels = double(u) * double(size);
    const double nearest = std::round(texels);
    if (!(std::fabs(texels - nearest) <= 1.0 / 256.0)) return false;
    edge = static_cast<std::int64_t>(nearest);
    return true;
}

} // namespace

// Tells whether a transfer gives the same pixels as the draw: one untinted, axis-aligned, opaque
// rectangle on whole pixels, one texel to a pixel, in 8-bit formats. If any test fails the answer
// is false and the shader draws it. source, region and copy are written only on success.
bool UiRenderer::blitOfDraw(const ImDrawList& list, const ImDrawCmd& command, const ImDrawData& drawData,
                            const InterfaceTarget& target, const VkRect2D& scissor, VkImage& source,
                            VkImageBlit& region, bool& copy) const {
    if (!target.image || !target.view || !exactEightBit(colorFormat_) || command.UserCallback ||
        command.ElemCount != 6)
        return false;
    // The blend writes source colour and alpha alone only where the source alpha is 1.
    TextureImage image;
    {
        std::lock_guard lock(mutex_);
        const VkDescriptorSet set = toDescriptorSet(command.TextureId);
        const auto found = std::find_if(textureImages_.begin(), textureImages_.end(),
                                        [set](const auto& entry) { return entry.first == set; });
        if (found == textureImages_.end()) return false;
        // Taken as a copy, so that the opacity test further down runs without mutex_ held, and a
        // texture removed meanwhile does not pull the entry away.
        image = found->second;
    }
    if (!exactEightBit(image.format) || image.extent.width == 0 || image.extent.height == 0) return false;
    const ImDrawVert* v = rectangleCorners(list, command);
    if (!v) return false;
    // White with full alpha at every corner: any tint or fade would change the texels, which a
    // transfer cannot do.
    for (int k = 0; k < 4; ++k)
        if (v[k].col != 0xFFFFFFFFu) return false;
    const bool axisAligned = v[0].pos.x == v[3].pos.x && v[1].pos.x == v[2].pos.x && v[0].pos.y == v[1].pos.y &&
                             v[2].pos.y == v[3].pos.y && v[0].uv.x == v[3].uv.x && v[1].uv.x == v[2].uv.x &&
                             v[0].uv.y == v[1].uv.y && v[2].uv.y == v[3].uv.y;
    if (!axisAligned) return false;
    // The transform maps the display onto the framebuffer exactly when the framebuffer's
    // size is the display's times the scale; the corners then land on whole pixels.
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    std::int64_t fbWidth = 0, fbHeight = 0, x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (!wholeNumber(drawData.DisplaySize.x * scale.x, fbWidth) || !wholeNumber(drawData.DisplaySize.y * scale.y, fbHeight) ||
        !wholeNumber((v[0].pos.x - origin.x) * scale.x, x0) || !wholeNumber((v[0].pos.y - origin.y) * scale.y, y0) ||
        !wholeNumber((v[2].pos.x - origin.x) * scale.x, x1) || !wholeNumber((v[2].pos.y - origin.y) * scale.y, y1))
        return false;
    // A draw is clipped to the target, but a transfer has to stay inside the image, so a
    // framebuffer larger than the target is refused. The first two tests also reject mirrored
    // rectangles.
    if (x1 <= x0 || y1 <= y0 || fbWidth > std::int64_t(target.extent.width) ||
        fbHeight > std::int64_t(target.extent.height))
        return false;
    // Texel for pixel, from the texel edge at the rectangle's top left on.
    std::int64_t u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    if (!texelEdge(v[0].uv.x, image.extent.width, u0) || !texelEdge(v[0].uv.y, image.extent.height, v0) ||
        !texelEdge(v[2].uv.x, image.extent.width, u1) || !texelEdge(v[2].uv.y, image.extent.height, v1))
        return false;
    // Equal spans mean one texel per pixel without scaling. The bounds keep the transfer inside
    // the source; coordinates beyond it are left to the sampler.
    if (u1 - u0 != x1 - x0 || v1 - v0 != y1 - y0 || u0 < 0 || v0 < 0 || u1 > std::int64_t(image.extent.width) ||
        v1 > std::int64_t(image.extent.height))
        return false;
    // The pixels the draw covers (every centre inside the rectangle) within its scissor.
    const VkRect2D covered = intersect(
        VkRect2D{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)},
                 {static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)}},
        scissor);
    if (covered.extent.width == 0 || covered.extent.height == 0) return false;
    // Asked last, when the draw is known to fit in every other way. An image with translucent
    // pixels must be blended, so it cannot be copied.
    if (!image.opaque()) return false;
    // Moves the source along with whatever the scissor cut off: with u0 = 200, x0 = 10 and the
    // covered part starting at 50, reading starts at 200 - 10 + 50 = 240.
    const std::int32_t sx = static_cast<std::int32_t>(u0 - x0 + covered.offset.x);
    const std::int32_t sy = static_cast<std::int32_t>(v0 - y0 + covered.offset.y);
    const auto w = static_cast<std::int32_t>(covered.extent.width);
    const auto h = static_cast<std::int32_t>(covered.extent.height);
    region = VkImageBlit{};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.srcOffsets[0] = {sx, sy, 0};
    region.srcOffsets[1] = {sx + w, sy + h, 1};
    region.dstOffsets[0] = {covered.offset.x, covered.offset.y, 0};
    region.dstOffsets[1] = {covered.offset.x + w, covered.offset.y + h, 1};
    source = image.image;
    // Equal formats allow a plain copy of the texels. Between the two channel orders a blit is
    // needed, as it converts them.
    copy = image.format == colorFormat_;
    return true;
}

// Call inside an open scope on the target. Transfers are not allowed there, so this ends the
// scope, moves the pixels and opens a new one. Viewport and scissor then span the whole target,
// which is why drawCommands sets up its state again afterwards.
void UiRenderer::recordBlit(VkCommandBuffer commandBuffer, const InterfaceTarget& target, VkImage source,
                            const VkImageBlit& region, bool copy) {
    const DeviceFunctionTable& table = context_.device().table();
    QVulkanDeviceFunctions* f = context_.device().functions();
    table.vkCmdEndRendering(commandBuffer);
    // What the scope drew (clears and draws) comes before the blit's writes; the draws of the
    // image earlier in the pass read it in the layout the blit leaves it in again.
    const ImageUse attachment{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                              VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                              VK_IMAGE_LAYOUT_ATTACHMENT_OPTIMAL};
    // Copies and blits are separate stages in these barriers, so the stage has to name the command
    // that is really recorded.
    const VkPipelineStageFlags2 transfer = copy ? VK_PIPELINE_STAGE_2_COPY_BIT : VK_PIPELINE_STAGE_2_BLIT_BIT;
    const ImageUse written{transfer, VK_ACCESS_2_TRANSFER_WRITE_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL};
    const ImageUse sampled{VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT,
                           VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    const ImageUse read{transfer, VK_ACCESS_2_TRANSFER_READ_BIT, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL};
    // Both images change layout in one barrier each way (a software device may flush its
    // queue of work at every barrier).
    const auto transitions = [&](const ImageUse& targetFrom, const ImageUse& targetTo, const ImageUse& sourceFrom,
                                 const ImageUse& sourceTo) {
        const VkImageMemoryBarrier2 barriers[2] = {colorImageBarrier(target.image, targetFrom, targetTo),
                                                    colorImageBarrier(source, sourceFrom, sourceTo)};
        VkDependencyInfo dependency{VK_STRUCTURE_TYPE_DEPENDENCY_INFO};
        dependency.imageMemoryBarrierCount = 2;
        dependency.pImageMemoryBarriers = barriers;
        table.vkCmdPipelineBarrier2(commandBuffer, &dependency);
    };
    transitions(attachment, written, sampled, read);
    if (copy) {
        // Texel for pixel in one format: the blit's two corners span the copy's extent.
        VkImageCopy bytes{};
        bytes.srcSubresource = region.srcSubresource;
        bytes.dstSubresource = region.dstSubresource;
        bytes.srcOffset = region.srcOffsets[0];
        bytes.dstOffset = region.dstOffsets[0];
        bytes.extent = {static_cast<std::uint32_t>(region.srcOffsets[1].x - region.srcOffsets[0].x),
                        static_cast<std::uint32_t>(region.srcOffsets[1].y - region.srcOffsets[0].y), 1};
        f->vkCmdCopyImage(commandBuffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &bytes);
    } else {
        // Source and destination boxes are equal in size, so nothing is scaled and the nearest
        // filter takes each texel as it is.
        f->vkCmdBlitImage(commandBuffer, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target.image,
                          VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region, VK_FILTER_NEAREST);
    }
    // The reverse of the first transition: later draws blend over the transferred pixels and may
    // sample the source again, so both must wait for the transfer.
    transitions(written, attachment, read, sampled);
    // The new scope has to load the target; a clear would wipe out everything drawn in this pass
    // so far, the transferred image included.
    beginRendering(table, f, commandBuffer, target.view, target.extent, VK_ATTACHMENT_LOAD_OP_LOAD);
}
