#pragma once

#include "vulkan/GpuBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

// What the picking shader writes for the pixel under the pointer.
struct PickRecord {
    std::int32_t entity = -1; // -1: nothing picked
    std::array<std::uint8_t, 16> payload{};
    std::uint32_t reserved = 0;
};
static_assert(sizeof(PickRecord) == 24);

// The small host-visible buffer the GPU writes the hovered entity into; mapped for its
// whole life and read back after each frame. No lock: the GPU writes it during a frame,
// the host only between frames.
class PickBuffer : public GpuBuffer {
public:
    explicit PickBuffer(VulkanContext& context);

    // Makes the buffer in host-visible memory and maps it; false when either failed.
    bool create() override;
    // Copies the records to the start of the mapping.
    bool write() override;
    bool ensureAndUpload() override;
    // Copies the GPU's first record into lastRead and records[0].
    bool readBack();

    VkDeviceSize bytes() const { return static_cast<VkDeviceSize>(records.size() * sizeof(PickRecord)); }

    std::vector<PickRecord> records;
    PickRecord lastRead;
};
