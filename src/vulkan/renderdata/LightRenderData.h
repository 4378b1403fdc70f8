#pragma once

#include "scene/renderdata/LightBlock.h"

class BlockBuffer;
class Structure;

// A viewport's lights on the GPU: the block is refilled from the structure's lights when
// one asks for it (or needsRebuild is set) and uploaded into the viewport's light buffer.
class LightRenderData {
public:
    // `target` is the viewport's 1544-byte light buffer; it outlives this object.
    explicit LightRenderData(BlockBuffer& target);

    // True when the block was refilled and uploaded; false when nothing needed doing or
    // the buffer could not be made or written (needsRebuild is cleared either way, so
    // the next light request retries).
    // Locks: as LightBlockState::refresh; the caller holds none of the structure's.
    bool update(Structure& structure);

    bool needsRebuild() const { return state_.needsRebuild; }
    void setNeedsRebuild() { state_.needsRebuild = true; }
    const LightBlock& block() const { return state_.block; }

private:
    BlockBuffer& target_;
    LightBlockState state_;
};
