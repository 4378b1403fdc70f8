#pragma once

#include "vulkan/GpuBuffer.h"
#include "vulkan/text/LabelTextLayout.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class FontManager;
class Structure;
class VulkanContext;

enum class LabelCategory : std::uint32_t { OnScreen = 0, InStructureOpaque = 1, InStructureTranslucent = 2 };

LabelCategory labelCategory(std::int32_t style, float alpha);

// 8-bit indices only when the device has them; the restart value is never a real index.
VkIndexType chooseLabelIndexType(std::size_t vertexCount, bool uint8Available);

// Draw command, instance record, vertices and narrowed indices, zero-filled to a multiple of 4.
inline constexpr std::uint32_t kLabelInstanceOffset = 20;
inline constexpr std::uint32_t kLabelVertexOffset = 88;
std::vector<std::uint8_t> assembleLabelBuffer(const LabelLayout& layout, VkIndexType indexType);

struct LabelEntry {
    std::unique_ptr<GeometryBuffer> buffer;
    std::string fontName = "Roboto Bold";
    std::uint32_t drawCount = 0;
    // The index count of the buffer's draw command, for drivers that stop an indirect
    // draw at the first restart index.
    std::uint32_t indexCount = 0;
    VkIndexType indexType = VK_INDEX_TYPE_UINT16;
    std::uint32_t indexOffset = 0;
    std::uint32_t vertexOffset = 0;
    LabelCategory category = LabelCategory::OnScreen;
    std::int32_t style = 0;
    bool built = true;
};

// What the final image pass pushes at bytes 112..123: the id buffer and the number of ids in it.
struct LabelIdPushWords {
    VkDeviceAddress address = 0;
    std::uint32_t count = 0;
};

// The labels of one viewport's structure on the GPU: one buffer and one indirect draw each,
// three lists by category sorted by font name. The draw side reads without the mutex;
// update never runs while a view is recorded.
class LabelRenderData {
public:
    explicit LabelRenderData(VulkanContext& context);
    ~LabelRenderData();
    LabelRenderData(const LabelRenderData&) = delete;
    LabelRenderData& operator=(const LabelRenderData&) = delete;

    // True when any entry was removed, created or rebuilt; uploadsOk says whether every
    // upload of the call succeeded. Locks: mutex; then the structure's update mutex and
    // registry lock one after the other, never together.
    bool update(Structure& structure, FontManager& fonts);
    // The text-bearing labels not marked deleted, in list order.
    static std::vector<std::uint32_t> gatherLabels(Structure& structure);
    void release();

    LabelIdPushWords idPushWords() const;

    std::unordered_map<std::uint32_t, LabelEntry> entries;
    std::vector<std::uint32_t> onScreenLabels;
    std::vector<std::uint32_t> opaqueLabels;
    std::vector<std::uint32_t> translucentLabels;
    GeometryBuffer idBuffer;
    // One id per entry, so the count is the record count.
    std::uint32_t idCount = 0;
    bool forceRebuild = true;
    bool uploadsOk = true;

private:
    bool removeStale(const std::vector<std::uint32_t>& ids);
    // Returns whether something was created or rebuilt.
    bool build(Structure& structure, FontManager& fonts, const std::vector<std::uint32_t>& ids);
    bool upload(GeometryBuffer& buffer, const std::vector<std::uint8_t>& bytes);

    VulkanContext& context_;
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};
