#pragma once

#include <vk_mem_alloc.h>

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GpuTexture;
class VulkanContext;
struct ImDrawData;
struct ImFontAtlas;

// Draws ImGui draw data with dynamic rendering into one colour attachment (ImGui's own
// Vulkan back end wants a render pass and cannot take outside images). A texture id is a
// VkDescriptorSet of one combined image sampler, the image in SHADER_READ_ONLY_OPTIMAL.
//
// Uses the context's device, allocator and pipeline cache; the context outlives it.
// Frame slots: record(slot) rewrites that slot's vertex and index memory, so the caller
// records a slot only after the slot's previous submission has finished (the frame
// fence the context waits for every frame satisfies that for any slot).
// The texture calls may come from any thread; record runs on one thread at a time.
class UiRenderer {
public:
    // The descriptor pool the UI asks for: single sets can be freed.
    static constexpr std::uint32_t kMaxSets = 3072;
    static constexpr std::uint32_t kPoolDescriptorsPerType = 1024;

    explicit UiRenderer(VulkanContext& context);
    ~UiRenderer();
    UiRenderer(const UiRenderer&) = delete;
    UiRenderer& operator=(const UiRenderer&) = delete;

    // Pool, set layout, pipeline for colorFormat, and frameSlots (at least 1) sets of
    // buffers. False on any failure; what was made is left for shutdown.
    bool initialize(VkFormat colorFormat, std::uint32_t frameSlots);
    // Frees every texture id (pending removals too), the font image, buffers, pipeline
    // and pool. The caller waits for the device to be idle first. Safe to repeat.
    void shutdown();
    bool initialized() const { return pipeline_ != VK_NULL_HANDLE; }

    // Null when not initialised, for a null view or sampler, or when the pool is full.
    void* addTexture(VkImageView view, VkSampler sampler);
    // The set is freed once every slot recorded before the call has been recorded again
    // (its earlier submission then has finished); at once when no slot was ever recorded.
    // Null and unknown ids are ignored.
    void removeTexture(void* textureId);

    // Uploads the atlas as RGBA32 into an image of its own and sets atlas.TexID; a
    // second call (after a rebuild at another scale) replaces the image and retires the
    // old id like removeTexture. False when not initialised or the atlas has no pixels.
    bool uploadFontAtlas(ImFontAtlas& atlas);
    void* fontTextureId() const;

    // Records drawData into the rendering scope the caller has begun (one colour
    // attachment in colorFormat, no depth), sized DisplaySize x FramebufferScale.
    // Honours VtxOffset/IdxOffset (16-bit indices), clips to the framebuffer, skips
    // empty clip rectangles, runs user callbacks and ImDrawCallback_ResetRenderState.
    void record(VkCommandBuffer commandBuffer, const ImDrawData* drawData, std::uint32_t frameSlot);
    // The command buffer being recorded, for user callbacks of draw lists.
    VkCommandBuffer currentCommandBuffer() const { return currentCommandBuffer_; }

    VkFormat colorFormat() const { return colorFormat_; }
    std::uint32_t frameSlots() const { return static_cast<std::uint32_t>(slots_.size()); }
    VkDescriptorPool descriptorPool() const { return pool_; }
    VkPipelineLayout pipelineLayout() const { return pipelineLayout_; }
    // Texture ids removed but not yet freed.
    std::size_t pendingRemovals() const;

private:
    struct HostBuffer {
        VkBuffer buffer = VK_NULL_HANDLE;
        VmaAllocation allocation = VK_NULL_HANDLE;
        void* mapped = nullptr;
        VkDeviceSize size = 0;
        bool coherent = false;
    };
    struct FrameSlot {
        HostBuffer vertices;
        HostBuffer indices;
        bool recorded = false;
    };
    // A set (and perhaps the image behind it) waiting for the slots that may still read it.
    struct Retired {
        VkDescriptorSet set = VK_NULL_HANDLE;
        std::unique_ptr<GpuTexture> texture;
        std::vector<bool> waitingSlots;
    };

    bool createPool();
    bool createPipeline();
    bool ensureCapacity(HostBuffer& buffer, VkDeviceSize bytes, VkBufferUsageFlags usage);
    void destroyBuffer(HostBuffer& buffer);
    void setupRenderState(VkCommandBuffer commandBuffer, const ImDrawData& drawData, const FrameSlot& slot,
                          std::uint32_t width, std::uint32_t height);
    // Under mutex_.
    void retire(VkDescriptorSet set, std::unique_ptr<GpuTexture> texture);
    void freeSet(VkDescriptorSet set);
    void slotRecorded(std::uint32_t frameSlot);

    VulkanContext& context_;
    VkFormat colorFormat_ = VK_FORMAT_UNDEFINED;
    VkDescriptorPool pool_ = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout_ = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout_ = VK_NULL_HANDLE;
    VkPipeline pipeline_ = VK_NULL_HANDLE;
    std::vector<FrameSlot> slots_;
    std::unique_ptr<GpuTexture> fontTexture_;
    VkDescriptorSet fontSet_ = VK_NULL_HANDLE;
    std::vector<Retired> retired_;
    std::vector<VkDescriptorSet> liveSets_;
    VkCommandBuffer currentCommandBuffer_ = VK_NULL_HANDLE;
    // Leaf lock: the pool, the live and retired sets and the font image.
    mutable std::mutex mutex_;
};
