#version 460
// One direction of the separable occlusion blur: Gaussian taps that give less weight to
// values far from the centre's, so the dark rim of a contact is not smeared over its
// neighbours.
#extension GL_EXT_scalar_block_layout : require
#include "dynamic.glsl"

// A tile is a workgroup, the host's EffectTiles::kTile pixels square (kTile), of which each
// invocation blurs a run of kRun pixels along the direction: the software device pays the
// start of an invocation (the tile's word from the list, the settings) lane by lane, and
// runs of four take it less CPU time than a pixel an invocation did. Each pixel is blurred
// by the same steps as before, to the bit.
layout(local_size_x = 16, local_size_y = 1, local_size_z = 1) in;
const int kTile = 8;
const int kRun = 4;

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
    const ivec2 along = ivec2(push.direction);
    const ivec2 across = ivec2(1) - along;
    // Runs along x: two a row, eight rows; along y: eight columns, two runs a column.
    const int lane = int(gl_LocalInvocationIndex);
    const ivec2 runs = along * (kTile / kRun) + across * kTile;
    const ivec2 run = ivec2(lane % runs.x, lane / runs.x);
    const ivec2 first = ivec2(tile) * kTile + run * (along * kRun + across);
    const int taps = int(min(dynamicValue(push.taps), 16u));
    const int step = int(max(push.step, 1u));
    // The run's pixels inside the image: along the direction, the first one outside ends it.
    int count = 0;
    float centres[kRun];
    float sums[kRun];
    float weights[kRun];
    for (int i = 0; i < kRun; ++i) {
        const ivec2 p = first + along * i;
        if (any(greaterThanEqual(p, push.size))) break;
        centres[i] = imageLoad(source, p).r;
        sums[i] = centres[i];
        weights[i] = 1.0;
        count = i + 1;
    }
    // Taps outside, pixels inside: a tap's spatial weight is worked out once for the run,
    // and every pixel still adds its terms in the same order.
    for (int k = 1; k <= taps; ++k) {
        const float distance = float(k) / float(taps + 1);
        const float spatial = exp(push.factor * distance * distance);
        for (int i = 0; i < kRun; ++i) {
            if (i >= count) break;
            const ivec2 p = first + along * i;
            for (int side = -1; side <= 1; side += 2) {
                const ivec2 q = clamp(p + along * (side * k * step), ivec2(0), push.size - 1);
                const float value = imageLoad(source, q).r;
                const float similar = 1.0 / (1.0 + 8.0 * abs(value - centres[i]));
                sums[i] += value * spatial * similar;
                weights[i] += spatial * similar;
            }
        }
    }
    for (int i = 0; i < kRun; ++i) {
        if (i >= count) break;
        imageStore(destination, first + along * i, vec4(sums[i] / weights[i]));
    }
}
