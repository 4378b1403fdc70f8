#pragma once

#include "vulkan/FrameHooks.h"

#include <vk_mem_alloc.h>

#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class GpuTexture;
class QVulkanDeviceFunctions;
class VulkanContext;
struct DeviceFunctionTable;
struct ImDrawCmd;
struct ImDrawData;
struct ImDrawList;
struct ImFontAtlas;

// Whether the picture behind a texture id may change from one frame to the next (a view's
// image) or stays as it was when the id was made (the font, the built-in icons).
enum class TextureContent { Changing, Fixed };

// The image behind a texture id, for the draws that show it exactly: an untinted quad on
// whole framebuffer pixels whose texture coordinates span its texels 1:1 samples every texel
// at its centre, which the sampler (nearest or linear, one level) returns as it is, and where
// the texel's alpha is 1 the blend writes it unchanged. Such a draw is a blit of the texels
// (8-bit UNORM colours to 8-bit UNORM colours converts exactly), which a software device does
// at a small part of what rasterising, sampling and blending them costs it; between images of
// one format, a copy of the same bytes, at a small part of what the blit's conversion costs.
// The image stays in SHADER_READ_ONLY_OPTIMAL outside the record, has transfer-source use,
// and `opaque` (asked at every record) tells whether each of its texels now has alpha 1.
struct TextureImage {
    VkImage image = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
    std::function<bool()> opaque;
};

// Draws ImGui draw data with dynamic rendering into one colour attachment (ImGui's own
// Vulkan back end wants a render pass and cannot take outside images). A texture id is a
// VkDescriptorSet of one combined image sampler, the image in SHADER_READ_ONLY_OPTIMAL.
//
// Uses the context's device, allocator and pipeline cache; the context outlives it.
// Frame slots: record(slot) rewrites that slot's vertex and index memory, so the caller
// records a slot only after the slot's previous submission has finished (the frame
// fence the context waits for every frame satisfies that for any slot).
// The texture calls may come from any thread; record runs on one thread at a time.
//
// Into an attachment that keeps its picture from frame to frame, record draws again only
// where the picture may have changed: when the draw data is the one it drew last time and
// no texture id came or went since, the rectangles of the draws that sample a Changing
// texture (each draw's clip rectangle cut to the bounds of its vertices) are cleared and
// every draw is replayed clipped to them. Each pixel then goes
// through the same draws in the same order as in a whole redraw, so the picture is the same;
// where an opaque rectangle of one colour (a window's background) covers a whole rectangle,
// its replay begins there, since what lay under it cannot show.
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

    // A picture that is redrawn from only a few rectangles is not worth the replays: at
    // more rectangles, or more of the picture, the whole of it is drawn.
    static constexpr std::size_t kMaxRedrawRects = 8;
    static constexpr double kMaxRedrawShare = 0.6;
    // The clear colour of a whole redraw, as the user-interface pass clears.
    static constexpr VkClearColorValue kClearColour{{0.0f, 0.0f, 0.0f, 1.0f}};

    // Null when not initialised, for a null view or sampler, or when the pool is full.
    // With `image`, the draws that show it exactly may be blits of it (see TextureImage).
    void* addTexture(VkImageView view, VkSampler sampler, TextureContent content = TextureContent::Changing,
                     TextureImage image = {});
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
    // attachment in colorFormat, no depth), sized DisplaySize x FramebufferScale. With
    // target.image and target.view, a draw of a texture's image that is exactly a copy of it
    // ends the scope, blits the image and begins the scope again (loaded, over the whole
    // target), which stays open for the caller to end; the target is in attachment layout.
    // Honours VtxOffset/IdxOffset (16-bit indices), clips to the framebuffer, skips
    // empty clip rectangles, runs user callbacks and ImDrawCallback_ResetRenderState.
    // With target.keepsPicture the attachment was loaded, not cleared: record clears what
    // it draws anew itself (the whole target when there is nothing to draw). A target
    // without an extent is drawn whole and once; the kept picture's record stays.
    void record(VkCommandBuffer commandBuffer, const ImDrawData* drawData, std::uint32_t frameSlot,
                const InterfaceTarget& target = {});
    // Decides what the next record of drawData into target draws and returns the rectangles
    // when it draws only those (empty when it draws the whole picture or nothing anew). The
    // next record of the same draw data into a target of the same extent keeps the decision,
    // so that the caller may draw those rectangles into another image of the target's
    // picture, whose other pixels it fills from the kept ones.
    const std::vector<VkRect2D>& planRedraw(const ImDrawData* drawData, const InterfaceTarget& target);
    // After planRedraw for a target with an image, before the rendering scope: where the
    // replay of a rectangle (alone, sharing no pixel with another) begins, after its opaque
    // cover, with a view's image shown texel for texel in the target's format, that image is
    // copied into target.image now (in TRANSFER_DST_OPTIMAL; the images it reads are left
    // as they were), so that the next record of the plan clears only the rest of that
    // rectangle and replays the draws after the image's. Returns the copies recorded.
    std::size_t recordLeadingCopies(VkCommandBuffer commandBuffer, const InterfaceTarget& target);
    // Begins drawing into the whole of target (an image of extent in attachment layout),
    // loaded or cleared to kClearColour as load says, with viewport and scissor set.
    static void beginRendering(const DeviceFunctionTable& table, QVulkanDeviceFunctions* functions,
                               VkCommandBuffer commandBuffer, VkImageView target, VkExtent2D extent,
                               VkAttachmentLoadOp load);
    // The pixels of extent outside every one of rects, as rectangles that do not overlap.
    static std::vector<VkRect2D> uncoveredRegions(VkExtent2D extent, const std::vector<VkRect2D>& rects);
    // The same pixels as image copies between two images of that extent (colour, level 0).
    static std::vector<VkImageCopy> uncoveredCopies(VkExtent2D extent, const std::vector<VkRect2D>& rects);
    // What the last record drew: nothing, the whole picture or some rectangles of it.
    enum class Drawn { Nothing, Whole, Rects };
    Drawn lastDrawn() const { return lastDrawn_; }
    std::size_t lastRedrawRects() const { return lastRects_; }
    // The pixels of those rectangles (0 unless the last record drew rectangles).
    std::uint64_t lastRedrawArea() const { return lastRedrawArea_; }
    // Of those rectangles, the ones drawn from an opaque cover on, without the clear.
    std::size_t lastCoveredRects() const { return lastCoveredRects_; }
    // The draws the last record replaced by blits of their texture's image, and of those the
    // ones copied (the image in the target's format).
    std::size_t lastBlittedDraws() const { return lastBlittedDraws_; }
    std::size_t lastCopiedDraws() const { return lastCopiedDraws_; }
    // Of those, the ones copied in before the rendering scope (recordLeadingCopies).
    std::size_t lastLeadingCopies() const { return lastLeadingCopies_; }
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
    // Where a replay begins: a draw list, a command of it and an index within the command.
    struct DrawStart {
        int list = 0;
        int command = 0;
        unsigned int index = 0;
    };
    // Every draw of drawData from `start` on (up to the command `stop`, when given), each
    // clipped to its rectangle and, when given, to `limit`.
    void drawCommands(VkCommandBuffer commandBuffer, const ImDrawData& drawData, const FrameSlot& slot,
                      std::uint32_t width, std::uint32_t height, const VkRect2D* limit, DrawStart start,
                      const InterfaceTarget& target, const DrawStart* stop = nullptr);
    // The blit that writes what command's draw, cut to scissor, writes into target: false
    // when the draw is not exactly a copy of its texture's image (see TextureImage). `copy`:
    // the image has the target's format, so that a copy of its bytes does the blit's work.
    bool blitOfDraw(const ImDrawList& list, const ImDrawCmd& command, const ImDrawData& drawData,
                    const InterfaceTarget& target, const VkRect2D& scissor, VkImage& source, VkImageBlit& region,
                    bool& copy) const;
    // Ends the rendering scope, blits (or with `copy` copies) region of source into target and
    // begins the scope again.
    void recordBlit(VkCommandBuffer commandBuffer, const InterfaceTarget& target, VkImage source,
                    const VkImageBlit& region, bool copy);
    // The last rectangle of one opaque colour from the font's white pixel that covers the
    // whole of `rect`, and its colour: every pixel of rect comes out of the draws from there
    // on alone, so that a redraw of rect may begin there with a clear to that colour in
    // place of the rectangle's own draw (the index of `start`; a rectangle is 6 indices).
    // False when there is none.
    bool opaqueCover(const ImDrawData& drawData, const VkRect2D& rect, float fbWidth, float fbHeight,
                     DrawStart& start, std::uint32_t& colour) const;
    void clearRect(VkCommandBuffer commandBuffer, const VkRect2D& rect, const VkClearColorValue& colour = kClearColour);
    // The rectangles of the draws that sample a Changing texture; false when the picture
    // cannot be redrawn in parts (a user callback, too many or too large rectangles).
    bool changingRects(const ImDrawData& drawData, std::uint32_t width, std::uint32_t height,
                       std::vector<VkRect2D>& rects) const;
    std::size_t pictureFingerprint(const ImDrawData& drawData, const InterfaceTarget& target) const;
    // A view's image copied into the target before a rectangle's replay (recordLeadingCopies).
    struct LeadingCopy {
        std::size_t rect = 0;          // which of the plan's rectangles it begins
        std::uint32_t cover = 0;       // the colour of the rectangle's opaque cover (ImU32)
        VkImage source = VK_NULL_HANDLE;
        VkImageCopy region{};
        DrawStart start;               // the draw after the cover
        DrawStart image;               // the image's draw
        DrawStart resume;              // the draw after the image's
    };
    // Whether drawData can be drawn into target in parts, and which (the decision of planRedraw).
    struct Redraw {
        const ImDrawData* drawData = nullptr;
        InterfaceTarget target;
        std::size_t fingerprint = 0;
        bool inParts = false;
        std::vector<VkRect2D> rects;
        std::vector<LeadingCopy> leading;
        bool leadingRecorded = false;
    };
    // Whether the replay of rect, from its opaque cover on, begins with a copy of a view's image.
    bool leadingCopy(const ImDrawData& drawData, const VkRect2D& rect, float fbWidth, float fbHeight,
                     const InterfaceTarget& target, LeadingCopy& lead) const;
    void decideRedraw(const ImDrawData& drawData, const InterfaceTarget& target, Redraw& redraw) const;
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
    // Where the font image holds white, opaque texels (the atlas's white pixel).
    float fontWhiteU_ = -1.0f, fontWhiteV_ = -1.0f;
    std::vector<Retired> retired_;
    std::vector<VkDescriptorSet> liveSets_;
    VkCommandBuffer currentCommandBuffer_ = VK_NULL_HANDLE;
    // The sets whose picture may change (TextureContent::Changing); under mutex_.
    std::vector<VkDescriptorSet> changingSets_;
    // The images behind the sets made with one; under mutex_.
    std::vector<std::pair<VkDescriptorSet, TextureImage>> textureImages_;
    // Counts texture ids made and removed and font uploads; under mutex_.
    std::uint64_t textureGeneration_ = 0;
    // The picture the last record left in a target that keeps it.
    bool pictureKept_ = false;
    std::size_t keptFingerprint_ = 0;
    Drawn lastDrawn_ = Drawn::Nothing;
    std::size_t lastRects_ = 0;
    std::uint64_t lastRedrawArea_ = 0;
    std::size_t lastCoveredRects_ = 0;
    std::size_t lastBlittedDraws_ = 0;
    std::size_t lastCopiedDraws_ = 0;
    std::size_t lastLeadingCopies_ = 0;
    // The decision planRedraw made, until the record it was made for.
    bool planned_ = false;
    Redraw plan_;
    // Leaf lock: the pool, the live and retired sets and the font image.
    mutable std::mutex mutex_;
};
