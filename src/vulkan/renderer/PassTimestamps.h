#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

class VulkanContext;

// Where a recorded frame's GPU time goes: a timestamp after each pass of every view, read
// back once the frame is done. Off unless asked for (bench, statistics); recording costs
// nothing then.
class PassTimestamps {
public:
    enum Mark : std::uint8_t { Uploads, Background, Culling, Opaque, Occlusion, Composite, Final, PickCopy, kMarkCount };
    static constexpr std::array<std::string_view, kMarkCount> kNames{
        "uploads", "background", "culling", "opaque", "occlusion", "composite", "final", "pick_copy"};

    explicit PassTimestamps(VulkanContext& context) : context_(context) {}
    ~PassTimestamps() { destroy(); }
    PassTimestamps(const PassTimestamps&) = delete;
    PassTimestamps& operator=(const PassTimestamps&) = delete;

    // Creates the query pool; false when the queue has no timestamps.
    bool enable();
    void destroy();
    bool enabled() const { return pool_ != VK_NULL_HANDLE; }

    // The frame's first timestamp; resets what the last frame wrote.
    void begin(VkCommandBuffer commandBuffer);
    // GPU time since the previous timestamp counts to mark (summed over views).
    void mark(VkCommandBuffer commandBuffer, Mark mark);
    // Milliseconds per mark of the last finished frame; empty when nothing was written.
    std::vector<double> read();

private:
    static constexpr std::uint32_t kQueries = 64;
    VulkanContext& context_;
    VkQueryPool pool_ = VK_NULL_HANDLE;
    double periodNs_ = 1.0;
    std::uint64_t validMask_ = ~0ull;
    VkCommandBuffer frameBuffer_ = VK_NULL_HANDLE;
    std::vector<Mark> written_;
};
