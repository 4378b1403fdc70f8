/*
 * Copies fixed-size blocks of shader data into the byte storage of their buffers. The sampling
 * kernel and the marching-cubes tables are copied once, in their constructors, while the selection
 * block is first filled by update and then refilled on each call.
 */
#include "vulkan/renderdata/SceneBlockBuffers.h"

#include "scene/renderdata/MarchingCubesTables.h"
#include "scene/renderdata/SamplingKernelBlock.h"
#include "scene/renderdata/SelectionBlock.h"

#include <cstring>

namespace {

// Copies the object's raw bytes, so a block must be trivially copyable and laid out just as the
// shaders read it. The storage takes the same sizeof that each constructor passes to BlockBuffer.
template <typename Block> void fill(BlockBuffer& buffer, const Block& block) {
    buffer.block.resize(sizeof(Block));
    std::memcpy(buffer.block.data(), &block, sizeof(Block));
}

} // namespace

// Recording updates it inline every frame, so it takes transfers as well as uniform reads;
// the culling and composite programs reach it through its address.
SelectionUniforms::SelectionUniforms(VulkanContext& context, std::chrono::steady_clock::time_point start)
    : BlockBuffer(context, sizeof(SelectionBlock),
                  VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                      VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT),
      start_(start) {}

// With false, needsUpload keeps its value, so an upload that is already pending stays pending.
void SelectionUniforms::update(bool markForUpload) {
    fill(*this, currentSelectionBlock(start_));
    if (markForUpload) needsUpload = true;
}

SamplingKernelBuffer::SamplingKernelBuffer(VulkanContext& context)
    : BlockBuffer(context, sizeof(SamplingKernelBlock), VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT) {
    setProperty(BufferProperty::UploadAsync, true);
    fill(*this, makeSamplingKernelBlock());
}

ConstantTableBuffer::ConstantTableBuffer(VulkanContext& context)
    : BlockBuffer(context, sizeof(MarchingCubesBlock),
                  VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                      VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT) {
    fill(*this, marchingCubesBlock());
}
