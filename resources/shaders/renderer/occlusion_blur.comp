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

// 1 in the copies dispatched over the tiles the occlusion listed (its tile buffer), 0 in the
// whole program, which covers the image. The listed copies blur with the program's taps, two
// each side of the centre a pixel apart (kNearReach): the run reads each pixel those cover
// once, where a read a tap of each pixel took the device five reads a pixel instead of two.
// The host leaves other taps to the whole program.
layout(constant_id = 0) const uint kFeatures = 0u;
const uint kListed = kFeatures & 1u;
// The listed copy of the first direction reads a pixel without geometry as 1, what the
// occlusion gives it, from the square marks the occlusion's marking left in the tile buffer:
// the occlusion computes and writes the pixels with geometry alone.
const bool kFirstDirection = (kFeatures & 2u) != 0u;
const int kNearReach = 2;
const int kSquare = 4;

layout(set = 0, binding = 20, r8) uniform readonly image2D source;
layout(set = 0, binding = 21, r8) uniform writeonly image2D destination;

// The occlusion's tile list (see occlusion.comp): past the list's room and the view's tiles,
// a mark a square of 4 x 4 pixels, row by row, bit 4 * row + column set for each of its
// pixels with geometry.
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

// Adds a tap's terms to a pixel's sums: its weight falls with its distance (`spatial`) and
// with its value's difference to the centre's.
void addTap(inout float sum, inout float weight, float centre, float value, float spatial) {
    const float similar = 1.0 / (1.0 + 8.0 * abs(value - centre));
    sum += value * spatial * similar;
    weight += spatial * similar;
}

void main() {
    uvec2 tile = gl_WorkGroupID.xy;
    if (kListed != 0u) {
        const uint word = tiles.words[tiles.capacity + gl_WorkGroupID.x];
        tile = uvec2(word & 0xFFFFu, word >> 16u);
    }
    // The listed copies blur along x first, then along y: their direction is known here, where
    // the device works out every step of the addresses for all lanes.
    const int listedAlongX = kFirstDirection ? 1 : 0;
    const ivec2 along = kListed != 0u ? ivec2(listedAlongX, 1 - listedAlongX) : ivec2(push.direction);
    const ivec2 across = ivec2(1) - along;
    // Runs along x: two a row, eight rows; along y: eight columns, two runs a column. (The
    // device divides integers lane by lane: the runs' places are masks and shifts.)
    const int lane = int(gl_LocalInvocationIndex);
    const ivec2 run = along.x != 0 ? ivec2(lane & 1, lane >> 1) : ivec2(lane & 7, lane >> 3);
    const ivec2 first = ivec2(tile) * kTile + run * (along * kRun + across);
    const int taps = int(min(dynamicValue(push.taps), 16u));
    const int step = int(max(push.step, 1u));
    // The run's pixels inside the image: along the direction, the first one outside ends it.
    int count = 0;
    float centres[kRun];
    float sums[kRun];
    float weights[kRun];
    if (kListed != 0u) {
        // The pixels from kNearReach before the run to kNearReach past it, each read once;
        // a tap outside the image reads its edge, as a tap of the whole program does.
        float window[kRun + 2 * kNearReach];
        for (int j = 0; j < kRun + 2 * kNearReach; ++j)
            window[j] = imageLoad(source, clamp(first + along * (j - kNearReach), ivec2(0), push.size - 1)).r;
        if (kFirstDirection) {
            // Along x the window lies in the row of squares of the run's own square and the
            // squares beside it: of the four squares the tile's two runs of a row reach, from
            // `pair` - 1 on, each run reads three. A row past the image reads its last one, as
            // its window does.
            const int y = min(first.y, push.size.y - 1);
            const int squaresAcross = (push.size.x + kSquare - 1) / kSquare;
            const ivec2 tileCount = (push.size + kTile - 1) / kTile;
            const uint rowStart = tiles.capacity + uint(tileCount.x * tileCount.y) + uint((y / kSquare) * squaresAcross);
            const int pair = int(tile.x) * (kTile / kSquare);
            uint row[4];
            if (gl_SubgroupSize == 4u || gl_SubgroupSize == 8u) {
                // A subgroup's runs lie in one row of squares: its first four lanes load the four
                // marks, a load each, where a lane loading its three took the device three loads
                // lane by lane.
                const uint word = tiles.words[rowStart + uint(clamp(pair - 1 + (lane & 3), 0, squaresAcross - 1))];
                row = uint[4](subgroupBroadcast(word, 0u), subgroupBroadcast(word, 1u), subgroupBroadcast(word, 2u),
                              subgroupBroadcast(word, 3u));
            } else {
                for (int k = 0; k < 4; ++k) row[k] = tiles.words[rowStart + uint(clamp(pair - 1 + k, 0, squaresAcross - 1))];
            }
            // A pixel the image's edge clamps to lies in the square loaded for it too, as the
            // loads clamp to the edge's square alike.
            const int bitRow = 4 * (y & (kSquare - 1));
            for (int j = 0; j < kRun + 2 * kNearReach; ++j) {
                const int x = clamp(first.x + j - kNearReach, 0, push.size.x - 1);
                const int k = (j + kNearReach) / kSquare;
                const uint mark = run.x == 0 ? row[k] : row[k + 1];
                if (((mark >> uint(bitRow + (x & (kSquare - 1)))) & 1u) == 0u) window[j] = 1.0;
            }
        }
        for (int i = 0; i < kRun; ++i) {
            centres[i] = window[kNearReach + i];
            sums[i] = centres[i];
            weights[i] = 1.0;
            if (all(lessThan(first + along * i, push.size)) && count == i) count = i + 1;
        }
        // Pixels past the image's edge are summed too, and never stored. The tap's distance
        // comes through dynamicValue() so that its weight is worked out by the same steps
        // as in the whole program, not ahead of the dispatch.
        for (int k = 1; k <= kNearReach; ++k) {
            const float distance = float(dynamicValue(k)) / float(taps + 1);
            const float spatial = exp(push.factor * distance * distance);
            for (int i = 0; i < kRun; ++i) {
                addTap(sums[i], weights[i], centres[i], window[kNearReach + i - k], spatial);
                addTap(sums[i], weights[i], centres[i], window[kNearReach + i + k], spatial);
            }
        }
    } else {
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
        // The device runs a loop's body until every lane has left it, the test at its end:
        // tested at the top, the loop ran one more body than its taps with no lane taking part.
        int k = 1;
        if (taps >= 1) {
            do {
                const float distance = float(k) / float(taps + 1);
                const float spatial = exp(push.factor * distance * distance);
                for (int i = 0; i < kRun; ++i) {
                    if (i >= count) break;
                    const ivec2 p = first + along * i;
                    for (int side = -1; side <= 1; side += 2) {
                        const ivec2 q = clamp(p + along * (side * k * step), ivec2(0), push.size - 1);
                        addTap(sums[i], weights[i], centres[i], imageLoad(source, q).r, spatial);
                    }
                }
                ++k;
            } while (k <= taps);
        }
    }
    for (int i = 0; i < kRun; ++i) {
        if (i >= count) break;
        imageStore(destination, first + along * i, vec4(sums[i] / weights[i]));
    }
}
