/*
 * The light state's block is copied byte for byte into the target buffer's host bytes and marked
 * for upload; construction only fills those bytes, while a successful refresh also sends them to
 * the GPU.
 */
#include "vulkan/renderdata/LightRenderData.h"

#include "vulkan/GpuBuffer.h"

#include <cstring>

namespace {

void copyBlock(const LightBlock& block, BlockBuffer& target) {
    target.block.resize(sizeof(LightBlock));
    std::memcpy(target.block.data(), &block, sizeof(LightBlock));
    target.needsUpload = true;
}

} // namespace

LightRenderData::LightRenderData(BlockBuffer& target) : target_(target) { copyBlock(state_.block, target_); }

bool LightRenderData::update(Structure& structure) {
    if (!state_.refresh(structure)) return false;
    copyBlock(state_.block, target_);
    return target_.ensureAndUpload();
}
