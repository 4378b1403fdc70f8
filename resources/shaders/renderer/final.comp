#version 460
// The view's output image from the composed target, with FXAA when the view asks for it,
// and through the view's colour filter and gamma when it has either.
#extension GL_EXT_scalar_block_layout : require
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_ballot : require
#include "dynamic.glsl"
#include "camera.glsl"
#include "perception.glsl"

// A tile is a workgroup, the host's EffectTiles::kTile pixels square.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
const int kTile = int(gl_WorkGroupSize.x);
// The listed tiles one workgroup of the pixel listing copy looks at, a column an invocation.
const uint kTilesAGroup = gl_WorkGroupSize.x * gl_WorkGroupSize.y / uint(kTile);

// 0 in the copy the host dispatches when FXAA is off: the device runs both sides of every
// branch, so the filter must not be in the program then. With FXAA a view may also filter
// only the tiles (workgroups) where the filter can change a pixel: the marking copy copies
// the whole image and marks the darkest and brightest luma of each square of pixels, the
// listing copy lists the tiles with enough contrast within a pixel of them, and the listed
// copy filters those. Where the list has room for every pixel of the view, the pixel
// listing copy instead lists the pixels of the listed tiles that the filter changes, and the
// listed pixels copy filters those, 64 a workgroup: the device pays the filter's samples at
// every lane of its vectors, edge or not.
// The copying pixel listing does the marking copy's, the listing's and the pixel listing's
// work in one dispatch over every tile: each invocation copies a few columns of a tile while
// it reads the lumas about them, and lists their pixels the filter changes, so that no
// marks, no tile list and no barrier between those copies are needed.
// Bit 8 beside the copy: the pixels written go through the view's colour filter and
// gamma (perception.glsl), which the camera block holds.
layout(constant_id = 0) const uint kAntiAliasing = 1u;
const uint kMarkingCopy = 2u;
const uint kListing = 3u;
const uint kListedFilter = 4u;
const uint kPixelListing = 5u;
const uint kListedPixels = 6u;
const uint kCopyingPixelListing = 7u;
const uint kPerception = 8u;
const uint kCopy = kAntiAliasing & ~kPerception;

layout(set = 0, binding = 3, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;

vec4 shown(vec4 color) {
    if ((kAntiAliasing & kPerception) == 0u) return color;
    return perceived(color, dynamicValue(camera.colorFilter), dynamicValue(camera.inverseGamma));
}

// The composed target, read texel for texel as a storage image, which the software device
// loads at a small part of what a sampler's fetch costs it, and filtered through the sampler.
layout(set = 0, binding = 15) uniform sampler2D composed;
layout(set = 0, binding = 24, COMPOSED_FORMAT) uniform readonly image2D composedPixels;
layout(set = 0, binding = 16) uniform usampler2D entityTarget;
// A view's image in the window's channel order has no format of the language's: written
// without one, the device converts to whatever format the image has.
#ifdef VIEW_ANY_FORMAT
layout(set = 0, binding = 20) uniform writeonly image2D outputImage;
#else
layout(set = 0, binding = 20, OUTPUT_FORMAT) uniform writeonly image2D outputImage;
#endif
// The marks, one texel a square: written by the marking copy, read by the listing copy as
// storage-image loads too.
layout(set = 0, binding = 21, r8) uniform image2D darkestMark;
layout(set = 0, binding = 22, r8) uniform image2D brightestMark;
// The indirect dispatch, the list's capacity and the tiles across, the pixel list's indirect
// dispatch and its length, the pixel listing's indirect dispatch; the pixel list (x | y << 16)
// in the room of as many marks as entries, then the tile list (x | y << 16).
layout(set = 0, binding = 23, std430) buffer FinalTiles {
    uvec4 dispatchGroups;
    uint capacity;
    uint across;
    uint pixelGroupsX;
    uint pixelGroupsY;
    uint pixelGroupsZ;
    uint pixelCount;
    // The pixel listing copy's indirect dispatch: a workgroup for every kTilesAGroup listed tiles.
    uint listingGroupsX;
    uint listingGroupsY;
    uint listingGroupsZ;
    uint reserved[3];
    uint words[];
} tiles;

layout(push_constant, scalar) uniform FinalPush {
    float viewParameters[8];
    uint switchWord;
    uint words[3];
    uint moreWords[2];
    ivec2 pointer;
    uint sizes[4];
    int pickedEntity;
    int secondEntity;
    uint fxaa;
    float maxSpan;
    float minReduce;
    float mulReduce;
    float lumaMin;
    float lumaMax;
    uvec2 labelIds;
    uint labelIdCount;
} push;

float luma(vec3 rgb) { return dot(rgb, vec3(0.299, 0.587, 0.114)); }

ivec2 viewSize() { return ivec2(max(push.sizes[0], 1u), max(push.sizes[1], 1u)); }

vec4 fetchClamped(ivec2 p) { return imageLoad(composedPixels, clamp(p, ivec2(0), viewSize() - 1)); }

// Linear reads stay inside the view's part of the target, which is larger than the view.
vec3 sampleClamped(vec2 pixel) {
    const vec2 clamped = clamp(pixel, vec2(0.5), vec2(viewSize()) - 0.5);
    return textureLod(composed, clamped / vec2(textureSize(composed, 0)), 0.0).rgb;
}

// The luma of a pixel of the view, read where it is needed: a tile's worth kept in workgroup
// memory costs the software device more in its barrier and lane-by-lane reads than the
// repeated texel reads do.
float lumaAt(ivec2 p, ivec2 offset) { return luma(fetchClamped(p + offset).rgb); }

// The luma of the pixel and its eight neighbours, and whether they span the least contrast
// the filter acts on: a pixel that does not keeps its exact value.
struct Neighbourhood {
    vec4 centre;
    float lumaM, lumaN, lumaS, lumaW, lumaE, lumaNW, lumaNE, lumaSW, lumaSE;
    float localMin, localMax;
    bool edge;
};

Neighbourhood neighbourhood(ivec2 p) {
    Neighbourhood h;
    h.centre = imageLoad(composedPixels, p);
    h.lumaM = luma(h.centre.rgb);
    h.lumaN = lumaAt(p, ivec2(0, -1));
    h.lumaS = lumaAt(p, ivec2(0, 1));
    h.lumaW = lumaAt(p, ivec2(-1, 0));
    h.lumaE = lumaAt(p, ivec2(1, 0));
    h.lumaNW = lumaAt(p, ivec2(-1, -1));
    h.lumaNE = lumaAt(p, ivec2(1, -1));
    h.lumaSW = lumaAt(p, ivec2(-1, 1));
    h.lumaSE = lumaAt(p, ivec2(1, 1));
    h.localMin = min(h.lumaM, min(min(min(h.lumaN, h.lumaS), min(h.lumaW, h.lumaE)),
                                  min(min(h.lumaNW, h.lumaNE), min(h.lumaSW, h.lumaSE))));
    h.localMax = max(h.lumaM, max(max(max(h.lumaN, h.lumaS), max(h.lumaW, h.lumaE)),
                                  max(max(h.lumaNW, h.lumaNE), max(h.lumaSW, h.lumaSE))));
    h.edge = h.localMax - h.localMin >= max(push.lumaMin, h.localMax * push.lumaMax);
    return h;
}

vec4 antiAliased(ivec2 p) {
    const Neighbourhood h = neighbourhood(p);
    const vec4 centre = h.centre;
    const float lumaNW = h.lumaNW, lumaNE = h.lumaNE, lumaSW = h.lumaSW, lumaSE = h.lumaSE;
    const float localMin = h.localMin, localMax = h.localMax;
    // Flat regions and faint contrast are no edge: the pixel keeps its exact value.
    if (!h.edge) return centre;

    vec2 dir = vec2(-((lumaNW + lumaNE) - (lumaSW + lumaSE)), (lumaNW + lumaSW) - (lumaNE + lumaSE));
    const float reduce = max((lumaNW + lumaNE + lumaSW + lumaSE) * 0.25 * push.mulReduce, push.minReduce);
    const float scale = 1.0 / (min(abs(dir.x), abs(dir.y)) + reduce);
    dir = clamp(dir * scale, vec2(-push.maxSpan), vec2(push.maxSpan));

    const vec2 at = vec2(p) + 0.5;
    const vec3 inner = 0.5 * (sampleClamped(at + dir * (1.0 / 3.0 - 0.5)) + sampleClamped(at + dir * (2.0 / 3.0 - 0.5)));
    const vec3 outer = inner * 0.5 + 0.25 * (sampleClamped(at - dir * 0.5) + sampleClamped(at + dir * 0.5));
    const float lumaOuter = luma(outer);
    return vec4(lumaOuter < localMin || lumaOuter > localMax ? inner : outer, centre.a);
}

// The side of the square of pixels one invocation of the marking copy copies and marks.
const int kSquare = 4;

void markingCopy() {
    const ivec2 corner = ivec2(gl_GlobalInvocationID.xy) * kSquare;
    const ivec2 size = imageSize(outputImage);
    if (any(greaterThanEqual(corner, size))) return;
    const ivec2 view = viewSize();
    float darkest = 2.0;
    float brightest = -1.0;
    for (int y = 0; y < kSquare; ++y)
        for (int x = 0; x < kSquare; ++x) {
            const ivec2 p = corner + ivec2(x, y);
            if (any(greaterThanEqual(p, size))) continue;
            const vec4 colour = imageLoad(composedPixels, p);
            imageStore(outputImage, p, shown(colour));
            if (any(greaterThanEqual(p, view))) continue;
            const float l = luma(colour.rgb);
            darkest = min(darkest, l);
            brightest = max(brightest, l);
        }
    if (any(greaterThanEqual(corner, view))) return;
    // Rounded outwards to the marks' steps.
    imageStore(darkestMark, ivec2(gl_GlobalInvocationID.xy), vec4(floor(darkest * 255.0) / 255.0));
    imageStore(brightestMark, ivec2(gl_GlobalInvocationID.xy), vec4(ceil(brightest * 255.0) / 255.0));
}

// A pixel keeps its value when the luma of the pixels about it spans less than the least
// contrast the filter acts on; a tile is listed when the squares within a pixel of it span
// that much, less the marks' rounding and more.
void listing() {
    const ivec2 tile = ivec2(gl_GlobalInvocationID.xy);
    const ivec2 view = viewSize();
    if (any(greaterThanEqual(tile, (view + kTile - 1) / kTile))) return;
    const ivec2 squares = (view + kSquare - 1) / kSquare;
    const ivec2 first = max(tile * (kTile / kSquare) - 1, ivec2(0));
    const ivec2 stop = min(tile * (kTile / kSquare) + kTile / kSquare, squares - 1);
    float darkest = 2.0;
    float brightest = -1.0;
    // The same count of reads at every tile; one at the view's edge reads its last squares again.
    for (int y = 0; y < kTile / kSquare + 2; ++y)
        for (int x = 0; x < kTile / kSquare + 2; ++x) {
            const ivec2 q = min(first + ivec2(x, y), stop);
            darkest = min(darkest, imageLoad(darkestMark, q).r);
            brightest = max(brightest, imageLoad(brightestMark, q).r);
        }
    if (brightest - darkest < push.lumaMin - 2.0 / 255.0) return;
    const uint slot = atomicAdd(tiles.dispatchGroups.x, 1u);
    if (slot < tiles.capacity) tiles.words[tiles.capacity + slot] = uint(tile.x) | uint(tile.y) << 16u;
    // The tile that opens a group of the pixel listing counts that group.
    if (slot % kTilesAGroup == 0u) atomicAdd(tiles.listingGroupsX, 1u);
}

// Lists the pixels of the listed tiles the filter changes, after those of the invocations
// before them: one atomic a subgroup, which also counts the workgroups the listed pixels copy
// needs. An invocation looks at a column of a tile, kTilesAGroup tiles a workgroup: the
// pixels of a column share two thirds of their neighbours' lumas, which the software device
// would otherwise load and convert nine times a pixel.
void pixelListing() {
    const uint lane = gl_LocalInvocationIndex;
    const uint entry = gl_WorkGroupID.x * kTilesAGroup + lane / uint(kTile);
    const bool listed = dynamicValue(push.fxaa) != 0u && entry < min(tiles.dispatchGroups.x, tiles.capacity);
    const uint word = listed ? tiles.words[tiles.capacity + entry] : 0u;
    const ivec2 top = ivec2(uvec2(word & 0xFFFFu, word >> 16u) * uint(kTile) + uvec2(lane % uint(kTile), 0u));
    const ivec2 size = min(viewSize(), imageSize(outputImage));
    // The pixels of the column the filter changes, bit y for the pixel y below the top.
    uint edges = 0u;
    if (listed && top.x < size.x) {
        // Each row's luma left of, at and right of the column, from the row above the top to
        // the row below the bottom, read as the pixel's own neighbourhood() reads them.
        float w[kTile + 2], m[kTile + 2], e[kTile + 2];
        for (int r = 0; r < kTile + 2; ++r) {
            const ivec2 q = top + ivec2(0, r - 1);
            w[r] = lumaAt(q, ivec2(-1, 0));
            m[r] = lumaAt(q, ivec2(0));
            e[r] = lumaAt(q, ivec2(1, 0));
        }
        for (int y = 0; y < kTile; ++y) {
            if (top.y + y >= size.y) break;
            const float lumaM = m[y + 1];
            const float localMin = min(lumaM, min(min(min(m[y], m[y + 2]), min(w[y + 1], e[y + 1])),
                                                  min(min(w[y], e[y]), min(w[y + 2], e[y + 2]))));
            const float localMax = max(lumaM, max(max(max(m[y], m[y + 2]), max(w[y + 1], e[y + 1])),
                                                  max(max(w[y], e[y]), max(w[y + 2], e[y + 2]))));
            if (localMax - localMin >= max(push.lumaMin, localMax * push.lumaMax)) edges |= 1u << uint(y);
        }
    }
    const uint count = bitCount(edges);
    const uint before = subgroupExclusiveAdd(count);
    const uint total = subgroupAdd(count);
    uint first = 0u;
    if (subgroupElect() && total != 0u) {
        first = atomicAdd(tiles.pixelCount, total);
        const uint groups = (first + total + 63u) / 64u - (first + 63u) / 64u;
        if (groups != 0u) atomicAdd(tiles.pixelGroupsX, groups);
    }
    uint slot = subgroupBroadcastFirst(first) + before;
    // The host gives the list room for every pixel of the view.
    for (int y = 0; y < kTile; ++y)
        if ((edges & (1u << uint(y))) != 0u) {
            if (slot < tiles.capacity) tiles.words[slot] = uint(top.x) | uint(top.y + y) << 16u;
            ++slot;
        }
}

// The columns of a tile one invocation of the copying pixel listing looks at, side by side
// (FinalImageComputePipeline::kCopyingColumns on the host, which dispatches a workgroup for
// every kCopyingTilesAGroup tiles of a row): neighbouring columns share the lumas between
// them, so an invocation reads (kCopyingColumns + 2) columns of lumas for kCopyingColumns of
// pixels.
const int kCopyingColumns = 4;
const uint kCopyingLanesATile = uint(kTile / kCopyingColumns);
const uint kCopyingTilesAGroup = gl_WorkGroupSize.x * gl_WorkGroupSize.y / kCopyingLanesATile;

// The copying pixel listing: copies the pixels of its columns and lists those the filter
// changes, as pixelListing() lists those of a column of a listed tile.
void copyingPixelListing() {
    const uint lane = gl_LocalInvocationIndex;
    const uint column = gl_WorkGroupID.x * kCopyingTilesAGroup + lane / kCopyingLanesATile;
    const bool listed = dynamicValue(push.fxaa) != 0u;
    const ivec2 top = ivec2(uvec2(column, gl_WorkGroupID.y) * uint(kTile) +
                            uvec2((lane % kCopyingLanesATile) * uint(kCopyingColumns), 0u));
    const ivec2 view = viewSize();
    const ivec2 size = min(view, imageSize(outputImage));
    // What the marking copy writes: the squares its workgroups cover, within the image.
    const int covered = kTile * kSquare;
    const ivec2 copied = min((view + covered - 1) / covered * covered, imageSize(outputImage));
    // The columns the filter looks at: those inside the view; the others are only copied.
    const int looked = listed ? clamp(size.x - top.x, 0, kCopyingColumns) : 0;
    // Each pixel from the column left of the first to the column right of the last, from the row
    // above the top to the row below the bottom, is read once: the pixel itself where it is copied
    // or inside the view, the nearest one past the view's top and left edge. The device gathers
    // every read for all its lanes, whichever of them use it.
    const ivec2 last = max(copied, view) - 1;
    float l[kTile + 2][kCopyingColumns + 2];
    for (int r = 0; r < kTile + 2; ++r) {
        for (int j = 0; j < kCopyingColumns + 2; ++j) {
            const ivec2 p = top + ivec2(j - 1, r - 1);
            const vec4 colour = imageLoad(composedPixels, clamp(p, ivec2(0), last));
            l[r][j] = luma(colour.rgb);
            if (j >= 1 && j <= kCopyingColumns && r >= 1 && r <= kTile && all(lessThan(p, copied)))
                imageStore(outputImage, p, shown(colour));
        }
    }
    // The lumas as neighbourhood() reads them, clamped to the view: past its right and bottom
    // edge a column or row repeats the one before it.
    for (int r = 0; r < kTile + 2; ++r)
        for (int j = 1; j < kCopyingColumns + 2; ++j)
            if (top.x + j - 1 >= view.x) l[r][j] = l[r][j - 1];
    for (int r = 1; r < kTile + 2; ++r)
        for (int j = 0; j < kCopyingColumns + 2; ++j)
            if (top.y + r - 1 >= view.y) l[r][j] = l[r - 1][j];
    // The least and the most luma of the three pixels of each row about each column, then of
    // three such rows: the least and most of a pixel's neighbourhood in a third of the steps of
    // taking them pixel by pixel, which the device pays at all its lanes.
    float rowMin[kTile + 2][kCopyingColumns], rowMax[kTile + 2][kCopyingColumns];
    for (int r = 0; r < kTile + 2; ++r)
        for (int c = 0; c < kCopyingColumns; ++c) {
            rowMin[r][c] = min(l[r][c], min(l[r][c + 1], l[r][c + 2]));
            rowMax[r][c] = max(l[r][c], max(l[r][c + 1], l[r][c + 2]));
        }
    // The pixels the filter changes, bit c * kTile + y for the pixel y below the top of column c.
    uint edges = 0u;
    for (int c = 0; c < kCopyingColumns; ++c) {
        for (int y = 0; y < kTile; ++y) {
            const float localMin = min(rowMin[y][c], min(rowMin[y + 1][c], rowMin[y + 2][c]));
            const float localMax = max(rowMax[y][c], max(rowMax[y + 1][c], rowMax[y + 2][c]));
            if (c < looked && top.y + y < size.y && localMax - localMin >= max(push.lumaMin, localMax * push.lumaMax))
                edges |= 1u << uint(c * kTile + y);
        }
    }
    // A tile with pixels to filter counts where the listing counted its listed tiles, by its
    // first invocation: a tile's invocations are neighbouring lanes of a subgroup.
    const uvec4 withEdges = subgroupBallot(edges != 0u);
    if (lane % kCopyingLanesATile == 0u) {
        bool filtered = false;
        for (uint c = 0u; c < kCopyingLanesATile; ++c)
            filtered = filtered || (gl_SubgroupInvocationID + c < gl_SubgroupSize &&
                                    subgroupBallotBitExtract(withEdges, gl_SubgroupInvocationID + c));
        if (filtered) atomicAdd(tiles.dispatchGroups.x, 1u);
    }
    const uint count = bitCount(edges);
    const uint before = subgroupExclusiveAdd(count);
    const uint total = subgroupAdd(count);
    uint first = 0u;
    if (subgroupElect() && total != 0u) {
        first = atomicAdd(tiles.pixelCount, total);
        const uint groups = (first + total + 63u) / 64u - (first + 63u) / 64u;
        if (groups != 0u) atomicAdd(tiles.pixelGroupsX, groups);
    }
    uint slot = subgroupBroadcastFirst(first) + before;
    // The host gives the list room for every pixel of the view. Tested at its end: tested at its
    // top, the device runs the body once more than the most edges of a lane, with no lane taking part.
    uint bits = edges;
    if (bits != 0u) do {
        const uint bit = uint(findLSB(bits));
        if (slot < tiles.capacity)
            tiles.words[slot] = uint(top.x + int(bit) / kTile) | uint(top.y + int(bit) % kTile) << 16u;
        ++slot;
        bits &= bits - 1u;
    } while (bits != 0u);
}

void main() {
    if (kCopy == kCopyingPixelListing) {
        copyingPixelListing();
        return;
    }
    if (kCopy == kPixelListing) {
        pixelListing();
        return;
    }
    if (kCopy == kListedPixels) {
        const uint index = gl_WorkGroupID.x * 64u + gl_LocalInvocationIndex;
        if (index >= tiles.pixelCount) return;
        const uint word = tiles.words[index];
        const ivec2 p = ivec2(word & 0xFFFFu, word >> 16u);
        imageStore(outputImage, p, shown(antiAliased(p)));
        return;
    }
    if (kCopy == kMarkingCopy) {
        markingCopy();
        return;
    }
    if (kCopy == kListing) {
        listing();
        return;
    }
    uvec2 tile = gl_WorkGroupID.xy;
    if (kCopy == kListedFilter) {
        const uint word = tiles.words[tiles.capacity + gl_WorkGroupID.x];
        tile = uvec2(word & 0xFFFFu, word >> 16u);
    }
    const ivec2 p = ivec2(tile * gl_WorkGroupSize.xy + gl_LocalInvocationID.xy);
    const bool filtering = kCopy != 0u && dynamicValue(push.fxaa) != 0u;
    if (any(greaterThanEqual(p, imageSize(outputImage)))) return;
    const bool inView = all(lessThan(p, viewSize()));
    imageStore(outputImage, p, shown(filtering && inView ? antiAliased(p) : imageLoad(composedPixels, p)));
}
