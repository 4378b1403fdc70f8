/*
 * Measures GPU time per pass in milliseconds from timestamp queries in one command buffer. After
 * enable() has created the pool, begin() resets it and writes query 0, and each accepted mark()
 * writes the next query, so a mark names the work that ended there. written_ ties the two sides
 * together: its index is the query index, and read() uses it to add each interval to its mark.
 * Without a pool, recording does nothing and read() returns an empty vector.
 */
#include "vulkan/renderer/PassTimestamps.h"

#include "vulkan/LogicalDevice.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/VulkanInstanceSetup.h"

#include <QVulkanDeviceFunctions>

bool PassTimestamps::enable() {
    if (pool_) return true;
    if (!context_.hasDevice()) return false;
    const PhysicalDeviceInfo& physical = context_.physicalDevice();
    const std::uint32_t family = context_.device().graphicsFamily();
    const float period = physical.properties.limits.timestampPeriod;
    if (family >= physical.queueFamilyProperties.size() || period <= 0.0f) return false;
    const std::uint32_t bits = physical.queueFamilyProperties[family].timestampValidBits;
    if (bits == 0) return false;
    VkQueryPoolCreateInfo info{VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO};
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = kQueries;
    if (context_.device().functions()->vkCreateQueryPool(context_.device().device(), &info, nullptr, &pool_) !=
        VK_SUCCESS) {
        pool_ = VK_NULL_HANDLE;
        return false;
    }
    periodNs_ = period;
    // Shifting a 64-bit value by 64 is undefined, so full-width counters get their mask directly.
    validMask_ = bits >= 64 ? ~0ull : (1ull << bits) - 1;
    return true;
}

void PassTimestamps::destroy() {
    if (pool_ && context_.hasDevice())
        context_.device().functions()->vkDestroyQueryPool(context_.device().device(), pool_, nullptr);
    pool_ = VK_NULL_HANDLE;
    written_.clear();
}

void PassTimestamps::begin(VkCommandBuffer commandBuffer) {
    if (!pool_) return;
    QVulkanDeviceFunctions* f = context_.device().functions();
    // Queries must be reset before being written again, and Vulkan allows this reset only outside
    // a render pass.
    f->vkCmdResetQueryPool(commandBuffer, pool_, 0, kQueries);
    frameBuffer_ = commandBuffer;
    // Entry 0 only holds the place of the starting timestamp; read() never charges time to it.
    written_.assign(1, Uploads);
    f->vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_, 0);
}

void PassTimestamps::mark(VkCommandBuffer commandBuffer, Mark mark) {
    // Exports record into their own command buffers, which the frame's reset does not cover.
    if (!pool_ || commandBuffer != frameBuffer_ || written_.empty() || written_.size() >= kQueries) return;
    // The software device writes a timestamp as soon as it reaches it, before compute work
    // recorded earlier has finished: that work would count to the next pass.
    context_.device().functions()->vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                                                        VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                                                        nullptr, 0, nullptr);
    context_.device().functions()->vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool_,
                                                       static_cast<std::uint32_t>(written_.size()));
    written_.push_back(mark);
}

std::vector<double> PassTimestamps::read() {
    if (!pool_ || written_.size() < 2) return {};
    std::vector<std::uint64_t> ticks(written_.size());
    const VkResult result = context_.device().functions()->vkGetQueryPoolResults(
        context_.device().device(), pool_, 0, static_cast<std::uint32_t>(ticks.size()),
        ticks.size() * sizeof(std::uint64_t), ticks.data(), sizeof(std::uint64_t), VK_QUERY_RESULT_64_BIT);
    // No wait flag is passed, so unfinished queries give VK_NOT_READY and an empty result instead
    // of blocking.
    if (result != VK_SUCCESS) return {};
    std::vector<double> ms(kMarkCount, 0.0);
    for (std::size_t i = 1; i < ticks.size(); ++i) {
        // The outer mask keeps the difference right across one counter wrap: with 8 valid bits,
        // 250 to 4 gives 10.
        const std::uint64_t delta = ((ticks[i] & validMask_) - (ticks[i - 1] & validMask_)) & validMask_;
        // Repeated marks add up. The period is nanoseconds per tick, so 2,000,000 ticks at 0.5
        // make 1 ms.
        ms[written_[i]] += static_cast<double>(delta) * periodNs_ * 1e-6;
    }
    return ms;
}
