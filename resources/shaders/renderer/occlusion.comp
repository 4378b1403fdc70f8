#version 460
// Screen-space ambient occlusion: surface points seen on a disk about each pixel, within
// the radius in eye space, darken it by how far they rise above its tangent plane. Points
// of what is actually seen keep small atoms from being overshot by the samples.
#extension GL_EXT_scalar_block_layout : require
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_ballot : require
#include "dynamic.glsl"
#include "eye_depth.glsl"

// A tile is a workgroup, the host's EffectTiles::kTile pixels square.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
const int kTile = int(gl_WorkGroupSize.x);

// The copies the host dispatches. The device runs both sides of every branch, so the
// occlusion is paid at every pixel of a workgroup, geometry or not; a view lists the tiles
// (workgroups) near geometry first and computes those alone, over an image its marking
// filled with the value a pixel without geometry gets. The whole program covers the image.
layout(constant_id = 0) const uint kCopyWord = 0u;
const uint kCopy = kCopyWord & 0xFFu;
// Above the copy's bits, in the listed pixels' copy: the sample count, a multiple of four from
// 8 to 40, which the device then runs as one sequence of samples at spreads worked out ahead
// of the dispatch (0: the count of the push block, in rounds).
const uint kSamples = kCopyWord >> 8u;
const uint kWholeImage = 0u;
// Marks the squares of pixels that hold geometry, a word of the tile buffer each.
const uint kMarking = 1u;
// Computes the listed tiles.
const uint kListed = 2u;
// Lists the tiles within the blur's reach of a marked square, one invocation a tile.
const uint kListing = 3u;
// Computes the pixels with geometry the marking copy listed, 64 a workgroup: a lane of the
// device's vectors computes a pixel that needs it, where a tile's row with one such pixel
// runs every sample for all of its lanes.
const uint kListedPixels = 4u;
// The marking where the scene pass drew the eye-space z: the squares leave it as it is.
const uint kMarkingOnly = 5u;
// Makes the eye-space z of the row and column past the view, where the targets reach beyond
// it, for the marking-only copy: one invocation a pixel, the column's first.
const uint kEyeDepthEdge = 6u;

layout(set = 0, binding = 10) uniform sampler2D depthTarget;
layout(set = 0, binding = 11) uniform sampler2D normalTarget;
// Sixteen half-precision (cos, sin) rotations, then the table no program reads yet.
layout(set = 0, binding = 9, std140) uniform SamplingKernel {
    uvec4 rotations[4];
    uvec4 table[16];
} kernel;
// The listed copies write the pixels they compute, the listed pixels' copy those with
// geometry alone.
layout(set = 0, binding = 20, r8) uniform image2D occlusion;
// The eye-space z of every pixel of the view, and of the row and column past it, written by
// the marking copy for the listed copy: a storage-image load there costs the device a small
// part of a depth fetch and its conversion, at every sample.
layout(set = 0, binding = 21, r32f) uniform image2D eyeDepth;
// The blur's scratch image, which the blur writes only after the listing: the marking
// leaves there, at the texel of each square of the view, 1 when the square holds geometry
// and 0 when not, which the listing loads as storage-image texels where loads of the marks'
// words cost the device a load lane by lane.
layout(set = 0, binding = 23, r8) uniform image2D squareMarks;

// The tile list: the indirect dispatch, the list's capacity, the reach in pixels a pixel
// with geometry changes the blurred image by and the tiles across, then the pixel list's
// indirect dispatch and its length; the pixel list (x | y << 16) in the room of `capacity`
// entries, then the tile list (x | y << 16) and, past the room of the view's tiles, a mark
// a square of pixels, row by row (see marksStart()): bit 4 * row + column set for each of
// its pixels with geometry.
layout(set = 0, binding = 22, std430) buffer OcclusionTiles {
    uvec4 dispatchGroups;
    uint capacity;
    uint reach;
    uint across;
    uint reserved;
    uvec3 pixelGroups;
    uint pixelCount;
    uint moreReserved[4];
    uint words[];
} tiles;

layout(push_constant, scalar) uniform OcclusionPush {
    float viewRotation[9];
    vec2 toTarget;
    vec4 fromTarget;
    float projection[6]; // P00, P11, P23, P33, inverse P00, inverse P11
    vec2 inverseDepth;
    ivec2 size;
    uint samples;
    float radius;
    float bias;
    float intensity;
    float exponent;
} push;

// Eye-space z of a depth value, as the scene pass draws it.
float eyeZ(float depth) {
#ifdef PERSPECTIVE
    return eyeDepthOf(depth, push.inverseDepth, true);
#else
    return eyeDepthOf(depth, push.inverseDepth, false);
#endif
}

vec3 eyePoint(vec2 ndc, float z) {
#ifdef PERSPECTIVE
    const float spread = -z;
#else
    const float spread = 1.0;
#endif
    return vec3(push.projection[4] * ndc.x * spread, push.projection[5] * ndc.y * spread, z);
}

vec2 rotation(uint index) {
    const uint word = kernel.rotations[index >> 2][index & 3u];
    return unpackHalf2x16(word);
}

// The side of the square of pixels one invocation of the marking copy looks at.
const int kSquare = 4;

// The eye-space z of four depth values, each as eyeZ() makes it.
vec4 eyeZ(vec4 depth) { return vec4(eyeZ(depth.x), eyeZ(depth.y), eyeZ(depth.z), eyeZ(depth.w)); }

// The squares of pixels across and down the view.
ivec2 squareCount() { return (push.size + kSquare - 1) / kSquare; }

// Where the squares' marks start in the tile buffer: past the tile list's room.
uint marksStart() {
    const ivec2 tileCount = (push.size + kTile - 1) / kTile;
    return tiles.capacity + uint(tileCount.x * tileCount.y);
}

// Every square of the image gets its mark: a store an invocation, where listing each tile
// from here would cost the device a loop of atomics at every invocation. The squares also
// turn their depth into eye-space z, up to and including the row and column past the view,
// which the listed copy's samples may read (one at the view's limit rounds down to it); the
// host dispatches the squares that covers.
void marking() {
    const ivec2 corner = ivec2(gl_GlobalInvocationID.xy) * kSquare;
    if (any(greaterThan(corner, push.size))) return;
    const ivec2 last = min(corner + kSquare, push.size) - 1;
    const ivec2 eyeLast = min(min(corner + kSquare - 1, push.size), imageSize(eyeDepth) - 1);
    const vec2 texel = 1.0 / vec2(textureSize(normalTarget, 0));
    const vec2 depthTexel = 1.0 / vec2(textureSize(depthTarget, 0));
    // Bit 4 * row + column: the pixels of the square with geometry, for the pixel list.
    uint pixels = 0u;
    for (int y = 0; y < kSquare; y += 2)
        for (int x = 0; x < kSquare; x += 2) {
            // One gather reads 2 x 2 pixels, in the order (0, 1), (1, 1), (1, 0), (0, 0).
            const ivec2 q = corner + ivec2(x, y);
            const bvec2 inside = lessThanEqual(q + 1, last);
            const uvec4 present = uvec4(bvec4(inside.y, all(inside), inside.x, all(lessThanEqual(q, last))));
            const uvec4 shown = uvec4(not(lessThan(textureGather(normalTarget, vec2(q + 1) * texel, 3), vec4(0.1))));
            const uvec4 listed = shown & present;
            pixels |= (listed.w | listed.z << 1u | listed.x << 4u | listed.y << 5u) << uint(4 * y + x);
            if (kCopy == kMarkingOnly) continue;
            const vec4 z = eyeZ(textureGather(depthTarget, vec2(q + 1) * depthTexel, 0));
            const bvec2 nextInside = lessThanEqual(q + 1, eyeLast);
            if (all(lessThanEqual(q, eyeLast))) imageStore(eyeDepth, q, vec4(z.w));
            if (nextInside.x) imageStore(eyeDepth, q + ivec2(1, 0), vec4(z.z));
            if (nextInside.y) imageStore(eyeDepth, q + ivec2(0, 1), vec4(z.x));
            if (all(nextInside)) imageStore(eyeDepth, q + 1, vec4(z.y));
        }
    if (any(greaterThanEqual(corner, push.size))) return;
    const ivec2 square = ivec2(gl_GlobalInvocationID.xy);
    tiles.words[marksStart() + uint(square.y * squareCount().x + square.x)] = pixels;
    imageStore(squareMarks, square, vec4(pixels != 0u ? 1.0 : 0.0));
    // The square's pixels go to the list after those of the invocations before it: one
    // atomic a subgroup, which also counts the workgroups the listed copy needs.
    const uint count = bitCount(pixels);
    const uint before = subgroupExclusiveAdd(count);
    const uint total = subgroupAdd(count);
    uint first = 0u;
    if (subgroupElect()) {
        first = atomicAdd(tiles.pixelCount, total);
        const uint groups = (first + total + 63u) / 64u - (first + 63u) / 64u;
        if (groups != 0u) atomicAdd(tiles.pixelGroups.x, groups);
    }
    uint slot = subgroupBroadcastFirst(first) + before;
    // Pixel by pixel in the square's order, over its pixels with geometry alone: the device
    // runs a loop while any lane of the subgroup has one left, its test at the end (tested at
    // the top, it ran one more body with no lane taking part), and subgroups of squares
    // without geometry, most of a sparse view, run its body once with no lane.
    uint left = pixels;
    if (left != 0u) {
        do {
            const int i = findLSB(left);
            // A list longer than its room is never dispatched: the host checks the room first.
            if (slot < tiles.capacity) tiles.words[slot] = uint(corner.x + (i & 3)) | uint(corner.y + (i >> 2)) << 16u;
            ++slot;
            left &= left - 1u;
        } while (left != 0u);
    }
}

// The row and then the column past the view, 64 pixels a workgroup: the pixels of the
// eye-space z target that the listed copy's samples may read beyond what the scene pass drew.
void eyeDepthEdge() {
    const int i = int(gl_WorkGroupID.x * 64u + gl_LocalInvocationIndex);
    if (i >= push.size.x + 1 + push.size.y) return;
    const ivec2 p = i <= push.size.x ? ivec2(i, push.size.y) : ivec2(push.size.x, i - push.size.x - 1);
    if (any(greaterThanEqual(p, imageSize(eyeDepth)))) return;
    imageStore(eyeDepth, p, vec4(eyeZ(texelFetch(depthTarget, p, 0).r)));
}

// The eye-space z at a texel of the depth target: the marking copy's for the listed copy.
float eyeZAt(ivec2 texel) {
    if (kCopy == kListed || kCopy == kListedPixels) return imageLoad(eyeDepth, texel).r;
    return eyeZ(texelFetch(depthTarget, texel, 0).r);
}

// A pixel without geometry is 1 however it is blurred, as long as no pixel within the
// blur's reach has geometry: a tile is listed when a square within that reach is marked.
void listing() {
    const ivec2 tile = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 tileCount = (push.size + kTile - 1) / kTile;
    if (any(greaterThanEqual(tile, tileCount))) return;
    const ivec2 squares = squareCount();
    const int reach = (int(tiles.reach) + kSquare - 1) / kSquare;
    const ivec2 first = max(tile * (kTile / kSquare) - reach, ivec2(0));
    const ivec2 stop = min(tile * (kTile / kSquare) + (kTile / kSquare - 1) + reach, squares - 1);
    // The same count of reads at every tile; one at the image's edge reads its last row or
    // column again.
    const int side = kTile / kSquare + 2 * reach;
    float marked = 0.0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) marked = max(marked, imageLoad(squareMarks, min(first + ivec2(x, y), stop)).r);
    if (marked == 0.0) return;
    const uint slot = atomicAdd(tiles.dispatchGroups.x, 1u);
    tiles.words[tiles.capacity + slot] = uint(tile.x) | uint(tile.y) << 16u;
    // The composite reads the pixels with geometry alone, which every listed copy writes;
    // the blur also reads those without geometry within its reach of them, all in listed
    // tiles: its listed copy of the first direction reads them as 1, what the whole image
    // computes there, from the marks. Unblurred, nothing reads them. (The blur's scratch
    // image needs no fill: past the listed tiles its second direction reads it only for
    // pixels the composite does not read.)
}

// One sample of the golden-angle spiral at its spread from the centre: it adds its rise to
// `occluded` and turns `direction` on to the next sample's. Samples off the view or outside
// the radius add nothing. The device runs a skipped sample's instructions anyway, and its
// skips cost it more than an add of zero (the sum starts at +0 and only grows, so the zero
// leaves it as it was); the read of a skipped sample stays inside the target.
#define SAMPLE(spreadValue)                                                                                          \
    {                                                                                                                \
        const vec2 around = direction * (spreadValue);                                                               \
        direction =                                                                                                  \
            vec2(direction.x * golden.x - direction.y * golden.y, direction.x * golden.y + direction.y * golden.x); \
        const vec2 ndc = centreNdc + around * reach;                                                                 \
        const vec2 at = (ndc + 1.0) * push.fromTarget.xy;                                                            \
        const bool off = any(lessThan(at, vec2(0.0))) || any(greaterThanEqual(at, viewLimit));                       \
        const ivec2 q = clamp(ivec2(at * vec2(targetSize)), ivec2(0), targetSize - 1);                               \
        const vec3 v = eyePoint(ndc, eyeZAt(q)) - centre;                                                            \
        const float d2 = dot(v, v);                                                                                  \
        const bool counted = !(off || d2 < 1e-8 || d2 > radius2);                                                    \
        const float rise = max(dot(v, n) * inversesqrt(d2) - push.bias, 0.0) * (1.0 - d2 / radius2);                \
        occluded += counted ? rise : 0.0;                                                                            \
    }

// Four samples from `base` on, at the spreads of the specialised count.
#define SPREAD(index) sqrt((float(index) + 0.5) / float(kSamples))
#define SAMPLES4(base)                                                                                               \
    {                                                                                                                \
        SAMPLE(SPREAD(base))                                                                                         \
        SAMPLE(SPREAD(base + 1u))                                                                                    \
        SAMPLE(SPREAD(base + 2u))                                                                                    \
        SAMPLE(SPREAD(base + 3u))                                                                                    \
    }

void main() {
    if (kCopy == kMarking || kCopy == kMarkingOnly) {
        marking();
        return;
    }
    if (kCopy == kEyeDepthEdge) {
        eyeDepthEdge();
        return;
    }
    if (kCopy == kListing) {
        listing();
        return;
    }
    uvec2 tile = gl_WorkGroupID.xy;
    if (kCopy == kListed) {
        const uint word = tiles.words[tiles.capacity + gl_WorkGroupID.x];
        tile = uvec2(word & 0xFFFFu, word >> 16u);
    }
    ivec2 p = ivec2(tile * gl_WorkGroupSize.xy + gl_LocalInvocationID.xy);
    // The listed pixels' copy keeps every lane of a subgroup to the end, where a lane past
    // the list or without geometry leaves its result unstored: its lanes share the spiral's
    // spreads (see below), read from each other.
    bool stored = true;
    if (kCopy == kListedPixels) {
        const uint index = gl_WorkGroupID.x * 64u + gl_LocalInvocationIndex;
        stored = index < tiles.pixelCount;
        const uint word = stored ? tiles.words[index] : 0u;
        p = ivec2(word & 0xFFFFu, word >> 16u);
    } else if (p.x >= push.size.x || p.y >= push.size.y) {
        return;
    }
    const ivec2 targetSize = textureSize(depthTarget, 0);
    const vec2 uv = (vec2(p) + 0.5) * push.fromTarget.zw;
    const ivec2 texel = min(ivec2(uv * vec2(targetSize)), targetSize - 1);
    const vec4 normalSample = texelFetch(normalTarget, texel, 0);
    if (normalSample.a < 0.1 || push.samples == 0u) {
        if (stored) imageStore(occlusion, p, vec4(1.0));
        if (kCopy != kListedPixels) return;
        stored = false;
    }
    const vec3 centre = eyePoint(uv * push.toTarget - 1.0, eyeZAt(texel));
    const vec3 n = normalize(normalSample.xyz * 2.0 - 1.0);
    // Neighbouring pixels turn the pattern differently; the blur evens the noise out.
    const vec2 turn = rotation(uint(p.x & 3) + 4u * uint(p.y & 3));

    const vec2 viewLimit = vec2(push.size) * push.fromTarget.zw;
    const vec2 centreNdc = uv * push.toTarget - 1.0;
#ifdef PERSPECTIVE
    const float clipW = -centre.z;
#else
    const float clipW = 1.0;
#endif
    // The radius as an offset in normalised device coordinates at the pixel's depth.
    const vec2 reach = push.radius * abs(vec2(push.projection[0], push.projection[1])) / max(clipW, 1e-4);
    const float radius2 = push.radius * push.radius;
    float occluded = 0.0;
    const float count = float(push.samples);
    // The golden-angle spiral, turned by the pixel's rotation; stepped by one fixed rotation
    // instead of a sine and cosine per sample.
    const vec2 golden = vec2(cos(2.3999632), sin(2.3999632));
    vec2 direction = turn;
    const uint samples = dynamicValue(push.samples);
    // A sample's spread, sqrt((i + 0.5) / count), is the same at every pixel: in the listed
    // pixels' copy each of the first eight lanes of a subgroup works out one of eight samples'
    // in a single step and the others read it from that lane, where the square root and the
    // division of every sample, at every lane, took the device's longest instructions. The
    // host dispatches that copy only on devices of eight lanes a subgroup or more.
    // The device runs a loop's body until every lane has left it, so a loop that tests at its
    // top runs its body once more than its rounds, with no lane taking part; tested at the
    // end, as below, the body runs as often as it has rounds (still once where it has none).
    uint i = 0u;
    if (kCopy == kListedPixels && kSamples != 0u) {
        // The samples one after the other, their spreads worked out ahead of the dispatch,
        // without the rounds' loops and the branches for the samples a count may leave over
        // (the device runs a branch at every pixel, taken or not).
        SAMPLES4(0u)
        SAMPLES4(4u)
        if (kSamples >= 12u) SAMPLES4(8u)
        if (kSamples >= 16u) SAMPLES4(12u)
        if (kSamples >= 20u) SAMPLES4(16u)
        if (kSamples >= 24u) SAMPLES4(20u)
        if (kSamples >= 28u) SAMPLES4(24u)
        if (kSamples >= 32u) SAMPLES4(28u)
        if (kSamples >= 36u) SAMPLES4(32u)
        if (kSamples >= 40u) SAMPLES4(36u)
    } else if (kCopy == kListedPixels) {
        const uint lane = gl_SubgroupInvocationID & 7u;
        if (samples >= 8u) {
            do {
                const float spread = sqrt((float(i + lane) + 0.5) / count);
                SAMPLE(subgroupBroadcast(spread, 0u));
                SAMPLE(subgroupBroadcast(spread, 1u));
                SAMPLE(subgroupBroadcast(spread, 2u));
                SAMPLE(subgroupBroadcast(spread, 3u));
                SAMPLE(subgroupBroadcast(spread, 4u));
                SAMPLE(subgroupBroadcast(spread, 5u));
                SAMPLE(subgroupBroadcast(spread, 6u));
                SAMPLE(subgroupBroadcast(spread, 7u));
                i += 8u;
            } while (i + 8u <= samples);
        }
        // Four of the samples left, in the same way.
        if (i + 4u <= samples) {
            const float spread = sqrt((float(i + lane) + 0.5) / count);
            SAMPLE(subgroupBroadcast(spread, 0u));
            SAMPLE(subgroupBroadcast(spread, 1u));
            SAMPLE(subgroupBroadcast(spread, 2u));
            SAMPLE(subgroupBroadcast(spread, 3u));
            i += 4u;
        }
    }
    if (kSamples == 0u && i < samples) {
        do {
            SAMPLE(sqrt((float(i) + 0.5) / count));
            ++i;
        } while (i < samples);
    }
    if (!stored) return;
    const float open = clamp(1.0 - 4.0 * push.intensity * occluded / count, 0.0, 1.0);
    imageStore(occlusion, p, vec4(pow(open, push.exponent)));
}
