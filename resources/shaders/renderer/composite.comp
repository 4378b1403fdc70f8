#version 460
// Composes the view: the surface colours of target 1 lit with the normals of target 0,
// the depth of target 3 and the view's lights, darkened by the occlusion of target 8
// when it was computed, with outlines between entities, the hovered and inspected
// entities highlighted and the crosshair on top. The pixel under the pointer also
// writes the pick record. The transparent fragments of each pixel are sorted by depth
// and blended over the opaque result.
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require
#extension GL_KHR_shader_subgroup_basic : require
#extension GL_KHR_shader_subgroup_vote : require
#extension GL_KHR_shader_subgroup_arithmetic : require
#extension GL_KHR_shader_subgroup_ballot : require
#include "dynamic.glsl"
#include "camera.glsl"
#include "transparency.glsl"
#define VX_BACKGROUND_STYLES_ONLY
#include "background.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

// What this copy of the program does beyond lighting and the crosshair, and for how many
// lights. The device runs both sides of every branch, so the host dispatches a copy without
// the code a view cannot need. The whole program reads the light count from the block and
// writes target 10.
layout(constant_id = 0) const uint kFeatures = 0xF0Fu;
const uint kOutlines = 1u;
const uint kTransparency = 2u;
const uint kOcclusion = 4u;
const uint kHighlights = 8u;
// The view's output image instead of target 10, when the final pass would only copy it.
const uint kWritesOutput = 16u;
// Rounds to the 10-bit target's steps first, so that the output holds what a copy would;
// without kWritesOutput, target 10 holds what such a copy writes, for the final pass to copy.
const uint kComposedSteps = 32u;
// The background copy: every pixel as the program leaves one that shows no geometry, and the
// tiles that do show some listed for a lit copy dispatched over them alone.
const uint kBackgroundOnly = 64u;
// A pixel without geometry takes the background this program computes from the tile buffer
// head instead of target 1's: nothing but the background was drawn there (no label).
const uint kOwnBackground = 128u;
// The listing copy: only lists the tiles a lit copy must compose, writing no pixel; the host
// has filled the image with the background, which is one colour. Each invocation looks at
// a square of pixels, so that a workgroup covers several tiles.
const uint kListingOnly = 4096u;
// Light slots the loop visits (0-3), or one of these.
const uint kLightSlots = (kFeatures >> 8u) & 0xFu;
const uint kHeadLightOnly = 0xEu;
const uint kSlotsFromBlock = 0xFu;

struct Light {
    uint enabled;
    float intensity;
    vec3 position;
    vec3 color;
    float ambient;
    float diffuse;
    float specular;
    float shininess;
};

layout(set = 0, binding = 2, scalar) uniform LightBlock {
    uint count;
    uint enabledCount;
    Light lights[32];
} lighting;

// Depth is fetched only where a pixel needs it.
layout(set = 0, binding = 10) uniform sampler2D depthTarget;
layout(set = 0, binding = 11) uniform sampler2D normalTarget;
layout(set = 0, binding = 12) uniform sampler2D colorTarget;
layout(set = 0, binding = 13) uniform usampler2D entityTarget;
layout(set = 0, binding = 14) uniform sampler2D occlusionTarget;
layout(set = 0, binding = 15, OUTPUT_FORMAT) uniform writeonly image2D composed;
// A view's image in the window's channel order has no format of the language's: written
// without one, the device converts to whatever format the image has.
#ifdef VIEW_ANY_FORMAT
layout(set = 0, binding = 20) uniform writeonly image2D outputImage;
#else
layout(set = 0, binding = 20, VIEW_FORMAT) uniform writeonly image2D outputImage;
#endif

layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer CameraRef { VX_CAMERA_MEMBERS };
layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer SelectionRef { uint words[22]; };
// The camera and selection blocks the push block points to, as uniform buffers: every pixel
// reads them, and the device loads a uniform block once for all lanes where it loads through
// an address lane by lane.
layout(set = 0, binding = 3, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;
layout(set = 0, binding = 4, scalar) uniform SelectionBlock {
    vec4 firstColor;
    vec4 secondColor;
    vec4 hoverColor;
    vec4 inspectionColor;
    vec4 crosshairColor;
    float time;
    uint flags;
} selection;
layout(buffer_reference, scalar, buffer_reference_align = 4) writeonly buffer PickRef {
    int entity;
    uint payload[4];
    uint zero;
};

// A tile is one workgroup. Marks and the list follow the head; the lit copy's indirect
// dispatch is the head's first three words.
layout(set = 0, binding = 8, std430) buffer CompositeTiles {
    uvec4 dispatchGroups;
    // The view's background, as the background pass draws it, for the copy that draws it too.
    uint backgroundStyle;
    uint backgroundReserved;
    uvec2 backgroundExtent;
    vec4 backgroundFirst;
    vec4 backgroundSecond;
    uint tileWords[];
} tiles;
// Flag bit 2: this dispatch's workgroups are the listed tiles.
const uint kListedTiles = 4u;
// Flag bit 3: the listing copy also lists the pixels a lit copy must compose, after the tile
// marks: the lit copy's indirect dispatch, the pixel count, then the pixels (x | y << 16);
// the lit copy composes those, 64 a workgroup, so that the device's vectors carry no pixel
// the background already holds.
const uint kListedPixels = 8u;

layout(push_constant, scalar) uniform CompositePush {
    CameraRef camera;
    SelectionRef selection;
    PickRef pick;
    uint tileCapacity;
    uint reserved;
    uint flags;
    ivec2 pointer;
    uint width;
    uint height;
    uint targetWidth;
    uint targetHeight;
    uint scaledWidth;
    uint scaledHeight;
    int pickedEntity;
    int secondEntity;
    uint nodeCapacity;
} push;

const uint kNoEntity = 0xFFFFFFFFu;

float pixelDepth = 0.0;
bool pixelDepthRead = false;

float depthHere(ivec2 p) {
    if (!pixelDepthRead) {
        pixelDepth = texelFetch(depthTarget, p, 0).r;
        pixelDepthRead = true;
    }
    return pixelDepth;
}

vec3 eyePointAt(ivec2 p, float depth) {
    const vec2 ndc = (vec2(p) + 0.5) / vec2(push.width, push.height) * 2.0 - 1.0;
    const vec4 eye = camera.inverseProjection * vec4(ndc, depth, 1.0);
    return eye.xyz / eye.w;
}

vec3 shade(vec3 albedo, vec3 n, vec3 eyePoint) {
    const vec3 toEye = dynamicValue(camera.projectionType) == 1u ? normalize(-eyePoint) : vec3(0.0, 0.0, 1.0);
    const uint count = kLightSlots == kSlotsFromBlock ? min(lighting.count, 32u) : kLightSlots;
    if (kLightSlots == kHeadLightOnly || (kLightSlots == kSlotsFromBlock && lighting.enabledCount == 0u)) {
        // No light switched on: a head light keeps the scene readable.
        return albedo * (0.5 + 0.5 * max(dot(n, toEye), 0.0));
    }
    vec3 sum = vec3(0.0);
    for (uint i = 0u; i < count; ++i) {
        const Light light = lighting.lights[i];
        if (light.enabled == 0u) continue;
        // Light positions are in the camera's frame, so the lights move with the view.
        const vec3 l = normalize(light.position - eyePoint);
        const float diffuse = max(dot(n, l), 0.0);
        const vec3 r = reflect(-l, n);
        const float specular = diffuse > 0.0 ? pow(max(dot(r, toEye), 0.0), max(light.shininess, 1.0)) : 0.0;
        sum += light.intensity * light.color *
               (albedo * (light.ambient + light.diffuse * diffuse) + light.specular * specular * vec3(0.25));
    }
    return sum;
}

// The nearest fragments of a list that are blended; farther ones of a longer list are dropped.
const uint kBlended = 16u;

// Blends the pixel's transparent fragments in front of the opaque depth over `base`, nearest
// first, and empties its list for the next view.
vec4 resolveTransparency(ivec2 p, vec4 base) {
    // A view that allocated no node left every head empty: no pixel need read its own.
    if (dynamicValue(push.nodeCapacity) == 0u || alphaCounters.next == 0u) return base;
    const uint pixel = uint(p.y) * push.width + uint(p.x);
    if (pixel >= push.nodeCapacity) return base;
    uint link = alphaHeads[pixel].x;
    if (link == 0u) return base;
    alphaHeads[pixel] = uvec2(0u);
    const float opaqueDepth = depthHere(p);
    // Links past what this view allocated are left over from an earlier one.
    const uint allocated = min(alphaCounters.next, push.nodeCapacity);

    float depths[kBlended];
    uvec4 kept[kBlended];
    uint count = 0u;
    for (uint step = 0u; step < kMaxListLength && link != 0u && link <= allocated; ++step) {
        const uvec4 node = alphaNodes[link - 1u];
        link = node.w;
        const float d = uintBitsToFloat(node.x);
        // Reversed depth: a fragment behind the opaque surface is hidden by it.
        if (d < opaqueDepth) continue;
        if (count == kBlended && d <= depths[kBlended - 1u]) continue;
        uint i = min(count, kBlended - 1u);
        while (i > 0u && depths[i - 1u] < d) {
            depths[i] = depths[i - 1u];
            kept[i] = kept[i - 1u];
            --i;
        }
        depths[i] = d;
        kept[i] = node;
        count = min(count + 1u, kBlended);
    }

    vec3 sum = vec3(0.0);
    float through = 1.0;
    for (uint i = 0u; i < count; ++i) {
        const vec4 c = unpackUnorm4x8(kept[i].y);
        bool lit;
        const vec3 n = unpackNormal(kept[i].z, lit);
        // A head light: devices that run both sides of a branch would pay the full light
        // loop again at every pixel without transparency.
        const vec3 rgb = lit ? c.rgb * (0.35 + 0.65 * max(n.z, 0.0)) : c.rgb;
        sum += through * c.a * rgb;
        through *= 1.0 - c.a;
    }
    return vec4(sum + through * base.rgb, 1.0 - through * (1.0 - base.a));
}

// Crosshair and the pixel's write: the same in every copy, so that a pixel either copy
// leaves is the one the whole program leaves.
void finish(ivec2 p, vec4 color) {
    // The crosshair marks the view's centre, the point the camera looks at and turns about.
    const ivec2 centre = ivec2(push.width, push.height) / 2;
    if ((p.x == centre.x || p.y == centre.y) && (selection.flags & 4u) != 0u) {
        const vec4 cross = selection.crosshairColor;
        color = vec4(mix(color.rgb, cross.rgb, cross.a), cross.a + color.a * (1.0 - cross.a));
    }

    color = clamp(color, 0.0, 1.0);
    if ((kFeatures & kComposedSteps) != 0u) {
        const vec4 steps = vec4(1023.0, 1023.0, 1023.0, 3.0);
        color = floor(color * steps + 0.5) / steps;
    }
    if ((kFeatures & kWritesOutput) == 0u) imageStore(composed, p, color);
    else if (all(lessThan(p, imageSize(outputImage)))) imageStore(outputImage, p, color);
    if ((kFeatures & kTransparency) != 0u && p == ivec2(0) && push.nodeCapacity != 0u) atomicMax(alphaCounters.used, min(alphaCounters.next, push.nodeCapacity));
}

void writePick(ivec2 p, uint entity) {
    if (p == push.pointer) {
        push.pick.entity = entity == kNoEntity ? -1 : int(entity);
        // Read by the export sizing: view pixels, the pool's capacity and the nodes this view
        // asked for (more than the capacity when it overflowed).
        push.pick.payload[0] = push.width;
        push.pick.payload[1] = push.height;
        push.pick.payload[2] = push.nodeCapacity;
        push.pick.payload[3] = alphaCounters.next;
        push.pick.zero = 0u;
    }
}

// The background as target 1 holds it, in its 10-bit colour and 2-bit alpha steps.
vec4 backgroundAt(ivec2 p) {
    const vec4 color = styledBackground(vec2(p), tiles.backgroundExtent, tiles.backgroundStyle, tiles.backgroundFirst,
                                        tiles.backgroundSecond);
    const vec4 steps = vec4(1023.0, 1023.0, 1023.0, 3.0);
    return roundEven(clamp(color, 0.0, 1.0) * steps) / steps;
}

uvec2 tilesAcross() { return (uvec2(push.width, push.height) + gl_WorkGroupSize.xy - 1u) / gl_WorkGroupSize.xy; }

// Lists the tile once, however many of its pixels ask.
void listTile(uvec2 tile) {
    const uint index = tile.y * tilesAcross().x + tile.x;
    if (index >= push.tileCapacity || atomicExchange(tiles.tileWords[index], 1u) != 0u) return;
    const uint slot = atomicAdd(tiles.dispatchGroups.x, 1u);
    tiles.tileWords[push.tileCapacity + slot] = tile.x | tile.y << 16u;
}

// Whether the lit program could leave the pixel other than as background: geometry, an
// entity to highlight or outline (the entity is read only for copies that do either), or
// transparent fragments. The pick is the lit copy's: the pointer's tile is listed too.
bool needsLitCopy(ivec2 p) {
    if (p == push.pointer || texelFetch(normalTarget, p, 0).a > 0.1) return true;
    if ((kFeatures & (kOutlines | kHighlights)) != 0u && texelFetch(entityTarget, p, 0).r != kNoEntity) return true;
    if ((kFeatures & kTransparency) == 0u || push.nodeCapacity == 0u || alphaCounters.next == 0u) return false;
    const uint pixel = uint(p.y) * push.width + uint(p.x);
    return pixel < push.nodeCapacity && alphaHeads[pixel].x != 0u;
}

// Lists the tile and, when outlines may reach into them, its neighbours.
void listTileAndReach(ivec2 tile) {
    // Outlines reach at most 3 pixels, less than a tile, beyond the entity they edge.
    const int reach = (kFeatures & kOutlines) != 0u && camera.outlineWidth > 0u ? 1 : 0;
    const ivec2 last = ivec2(tilesAcross()) - 1;
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const ivec2 near = tile + ivec2(dx, dy);
            if (all(greaterThanEqual(near, ivec2(0))) && all(lessThanEqual(near, last))) listTile(uvec2(near));
        }
}

void backgroundCopy() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= int(push.width) || p.y >= int(push.height)) return;
    if (subgroupAny(needsLitCopy(p)) && subgroupElect()) listTileAndReach(ivec2(gl_WorkGroupID.xy));
    finish(p, (kFeatures & kOwnBackground) != 0u ? backgroundAt(p) : texelFetch(colorTarget, p, 0));
}

// The side of the square of pixels one invocation of the listing copy looks at.
const int kListingBlock = 4;

// The first word of the pixel list's head, after the tile marks.
uint pixelListWord() { return tilesAcross().x * tilesAcross().y; }

// Appends the pixels of the listing square `corner` whose bits (4 * row + column) are set to
// the pixel list: one atomic a subgroup, which also counts the lit copy's workgroups.
void listPixels(ivec2 corner, uint pixels) {
    const uint head = pixelListWord();
    const uint count = bitCount(pixels);
    const uint before = subgroupExclusiveAdd(count);
    const uint total = subgroupAdd(count);
    uint first = 0u;
    if (subgroupElect()) {
        first = atomicAdd(tiles.tileWords[head + 3u], total);
        const uint groups = (first + total + 63u) / 64u - (first + 63u) / 64u;
        if (groups != 0u) atomicAdd(tiles.tileWords[head], groups);
    }
    uint slot = head + 4u + subgroupBroadcastFirst(first) + before;
    // The set bits alone, lowest first. Tested at its end: tested at its top, the device runs the
    // body once more than the most bits of a lane, with no lane taking part.
    uint bits = pixels;
    if (bits != 0u) do {
        const int i = findLSB(bits);
        tiles.tileWords[slot] = uint(corner.x + i % kListingBlock) | uint(corner.y + i / kListingBlock) << 16u;
        ++slot;
        bits &= bits - 1u;
    } while (bits != 0u);
}

void listingCopy() {
    const ivec2 corner = ivec2(gl_GlobalInvocationID.xy) * kListingBlock;
    const ivec2 size = ivec2(push.width, push.height);
    if (any(greaterThanEqual(corner, size))) return;
    const ivec2 last = min(corner + kListingBlock, size) - 1;
    const vec2 texel = 1.0 / vec2(textureSize(normalTarget, 0));
    bool needed = false;
    // Bit 4 * row + column: the square's pixels the lit copy must compose.
    uint pixels = 0u;
    for (int y = 0; y < kListingBlock; y += 2)
        for (int x = 0; x < kListingBlock; x += 2) {
            // One gather reads 2 x 2 pixels, in the order (0, 1), (1, 1), (1, 0), (0, 0).
            const ivec2 q = corner + ivec2(x, y);
            const bvec2 inside = lessThanEqual(q + 1, last);
            const uvec4 present = uvec4(bvec4(inside.y, all(inside), inside.x, all(lessThanEqual(q, last))));
            const vec2 at = vec2(q + 1) * texel;
            const uvec4 shown = uvec4(greaterThan(textureGather(normalTarget, at, 3), vec4(0.1)));
            needed = needed || any(bvec4(shown & present));
            uvec4 wanted = shown & present;
            if ((kFeatures & (kOutlines | kHighlights)) != 0u) {
                const uvec4 entities = uvec4(notEqual(textureGather(entityTarget, at, 0), uvec4(kNoEntity)));
                needed = needed || any(bvec4(entities & present));
                wanted |= entities & present;
            }
            pixels |= (wanted.w | wanted.z << 1u | wanted.x << 4u | wanted.y << 5u) << uint(4 * y + x);
        }
    if ((kFeatures & kTransparency) != 0u && push.nodeCapacity != 0u && alphaCounters.next != 0u) {
        for (int i = 0; i < kListingBlock * kListingBlock; ++i) {
            const ivec2 p = min(corner + ivec2(i % kListingBlock, i / kListingBlock), last);
            const uint pixel = uint(p.y) * push.width + uint(p.x);
            const bool heads = pixel < push.nodeCapacity && alphaHeads[pixel].x != 0u;
            needed = needed || heads;
            // A clamped pixel repeats one inside the square, which has its own bit.
            if (heads) pixels |= 1u << uint((p.y - corner.y) * kListingBlock + (p.x - corner.x));
        }
    }
    // The pick and the crosshair are the lit copy's too.
    const ivec2 centre = size / 2;
    const bvec2 crossed = bvec2(all(lessThanEqual(uvec2(corner.x, centre.x), uvec2(centre.x, last.x))),
                                all(lessThanEqual(uvec2(corner.y, centre.y), uvec2(centre.y, last.y))));
    const bool crosshair = (selection.flags & 4u) != 0u && any(crossed);
    const bool pointer = all(greaterThanEqual(push.pointer, corner)) && all(lessThanEqual(push.pointer, last));
    needed = needed || crosshair || pointer;
    if ((dynamicValue(push.flags) & kListedPixels) != 0u) {
        // The square's crosshair pixels and the pointer's, as masks of its bits: a column is
        // every fourth bit from the column's, a row four bits from the row's.
        uint marked = 0u;
        const ivec2 cross = centre - corner;
        if ((dynamicValue(selection.flags) & 4u) != 0u) {
            if (cross.x >= 0 && cross.x < kListingBlock) marked |= 0x1111u << uint(cross.x);
            if (cross.y >= 0 && cross.y < kListingBlock) marked |= 0xFu << uint(kListingBlock * cross.y);
        }
        const ivec2 pointed = push.pointer - corner;
        if (all(greaterThanEqual(pointed, ivec2(0))) && all(lessThan(pointed, ivec2(kListingBlock))))
            marked |= 1u << uint(kListingBlock * pointed.y + pointed.x);
        // The bits of the square's pixels inside the view.
        const uvec2 inside = uvec2(last - corner + 1);
        const uint columns = (1u << inside.x) - 1u;
        const uint rows = 0x1111u & ((1u << (uint(kListingBlock) * inside.y)) - 1u);
        listPixels(corner, pixels | (marked & columns * rows));
    }
    // Each invocation that needs its tile lists it (the tile's mark keeps it listed once): a loop
    // over the tiles a subgroup spans, one a round, ran its body once more than its tiles, and
    // the device runs a body's atomics and stores lane by lane whichever lanes take part.
    if (needed) listTileAndReach(corner / ivec2(gl_WorkGroupSize.xy));
    if ((kFeatures & kTransparency) != 0u && corner == ivec2(0) && push.nodeCapacity != 0u) atomicMax(alphaCounters.used, min(alphaCounters.next, push.nodeCapacity));
}

void main() {
    if ((kFeatures & kListingOnly) != 0u) {
        listingCopy();
        return;
    }
    if ((kFeatures & kBackgroundOnly) != 0u) {
        backgroundCopy();
        return;
    }
    uvec2 tile = gl_WorkGroupID.xy;
    if ((dynamicValue(push.flags) & kListedTiles) != 0u) {
        const uint word = tiles.tileWords[push.tileCapacity + gl_WorkGroupID.x];
        tile = uvec2(word & 0xFFFFu, word >> 16u);
    }
    ivec2 p = ivec2(tile * gl_WorkGroupSize.xy + gl_LocalInvocationID.xy);
    if ((dynamicValue(push.flags) & kListedPixels) != 0u) {
        const uint head = pixelListWord();
        const uint index = gl_WorkGroupID.x * 64u + gl_LocalInvocationIndex;
        if (index >= tiles.tileWords[head + 3u]) return;
        const uint word = tiles.tileWords[head + 4u + index];
        p = ivec2(word & 0xFFFFu, word >> 16u);
    }
    if (p.x >= int(push.width) || p.y >= int(push.height)) return;
    const vec4 normalSample = texelFetch(normalTarget, p, 0);
    const vec4 surface = texelFetch(colorTarget, p, 0);
    const uint entity = texelFetch(entityTarget, p, 0).r;

    vec4 color = surface;
    const bool geometry = normalSample.a > 0.1;
    if (geometry) {
        const vec3 n = normalize(normalSample.xyz * 2.0 - 1.0);
        vec3 rgb = surface.rgb;
        if (normalSample.a > 0.9) rgb = shade(surface.rgb, n, eyePointAt(p, depthHere(p)));
        if ((kFeatures & kOcclusion) != 0u && (dynamicValue(push.flags) & 2u) != 0u) {
            const vec2 scale = vec2(push.targetWidth, push.targetHeight) / vec2(max(push.scaledWidth, 1u), max(push.scaledHeight, 1u));
            const vec2 uv = (vec2(p) + 0.5) / scale / vec2(textureSize(occlusionTarget, 0));
            rgb *= texture(occlusionTarget, uv).r;
        }
        color = vec4(rgb, 1.0);
    }

    if ((kFeatures & kHighlights) != 0u && entity != kNoEntity) {
        if (dynamicValue(push.pickedEntity) >= 0 && entity == uint(push.pickedEntity) && (selection.flags & 2u) != 0u)
            color.rgb = mix(color.rgb, selection.hoverColor.rgb, 0.5 * selection.hoverColor.a);
        if (dynamicValue(push.secondEntity) >= 0 && entity == uint(push.secondEntity))
            color.rgb = mix(color.rgb, selection.inspectionColor.rgb, 0.5 * selection.inspectionColor.a);
    }

    // Outlines where the entity changes within the camera's outline width.
    const int outline = int(min(dynamicValue(camera.outlineWidth), 3u));
    if ((kFeatures & kOutlines) != 0u && outline > 0) {
        bool edge = false;
        for (int dy = -outline; dy <= outline && !edge; ++dy) {
            for (int dx = -outline; dx <= outline; ++dx) {
                const ivec2 q = clamp(p + ivec2(dx, dy), ivec2(0), ivec2(push.width, push.height) - 1);
                const uint other = texelFetch(entityTarget, q, 0).r;
                if (other != entity && (other == kNoEntity || entity == kNoEntity || texelFetch(depthTarget, q, 0).r < depthHere(p))) {
                    edge = true;
                    break;
                }
            }
        }
        if (edge) color = vec4(camera.outlineColor, 1.0);
    }

    // Transparent fragments cover the opaque surface's highlights and outlines.
    if ((kFeatures & kTransparency) != 0u) color = resolveTransparency(p, color);

    finish(p, color);
    writePick(p, entity);
}
