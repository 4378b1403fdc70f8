#include "scene/renderdata/SamplingKernelBlock.h"

#include <cmath>

#include "scene/renderdata/InstanceRecord.h"

SamplingKernelBlock makeSamplingKernelBlock() {
    SamplingKernelBlock block;
    constexpr float kPiOver16 = 3.1415927f / 16.0f;
    for (std::size_t k = 0; k < block.rotations.size(); ++k) {
        const float a = static_cast<float>(kSamplingKernelMultiples[k]) * kPiOver16;
        block.rotations[k] = {floatToHalf(std::cos(a)), floatToHalf(std::sin(a))};
    }
    // The table stays zero until the occlusion shader that reads it is written; its
    // contents are chosen together with that shader.
    return block;
}
