#version 460
// One direction of the separable occlusion blur: Gaussian taps that give less weight to
// values far from the centre's, so the dark rim of a contact is not smeared over its
// neighbours.
#extension GL_EXT_scalar_block_layout : require
#include "dynamic.glsl"

// A tile is a workgroup, the host's EffectTiles::kTile pixels square.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

// 1 in the copy dispatched over the tiles the occlusion listed (its tile buffer), 0 in the
// whole program, which covers the image.
layout(constant_id = 0) const uint kListed = 0u;

layout(set = 0, binding = 20, r8) uniform readonly image2D source;
layout(set = 0, binding = 21, r8) uniform writeonly image2D destination;

layout(set = 0, binding = 22, std430) readonly buffer OcclusionTiles {
    uvec4 dispatchGroups;
    uint capacity;
    uint reach;
    uint across;
    uint reserved[9];
    uint words[];
} tiles;

layout(push_constant, scalar) uniform BlurPush {
    ivec2 size;
    ivec2 targetSize;
    uvec2 direction;
    float scale;
    vec2 nearFar;
    float range;
    float product;
    uint perspective;
    uint taps;  // each side of the centre
    uint step;  // pixels between taps
    float factor; // negated falloff
} push;

void main() {
    uvec2 tile = gl_WorkGroupID.xy;
    if (kListed != 0u) {
        const uint word = tiles.words[tiles.capacity + gl_WorkGroupID.x];
        tile = uvec2(word & 0xFFFFu, word >> 16u);
    }
    const ivec2 p = ivec2(tile * gl_WorkGroupSize.xy + gl_LocalInvocationID.xy);
    if (p.x >= push.size.x || p.y >= push.size.y) return;
    const ivec2 along = ivec2(push.direction);
    const float centre = imageLoad(source, p).r;
    const int taps = int(min(dynamicValue(push.taps), 16u));
    const int step = int(max(push.step, 1u));
    float sum = centre;
    float weights = 1.0;
    for (int k = 1; k <= taps; ++k) {
        const float distance = float(k) / float(taps + 1);
        const float spatial = exp(push.factor * distance * distance);
        for (int side = -1; side <= 1; side += 2) {
            const ivec2 q = clamp(p + along * (side * k * step), ivec2(0), push.size - 1);
            const float value = imageLoad(source, q).r;
            const float similar = 1.0 / (1.0 + 8.0 * abs(value - centre));
            sum += value * spatial * similar;
            weights += spatial * similar;
        }
    }
    imageStore(destination, p, vec4(sum / weights));
}
