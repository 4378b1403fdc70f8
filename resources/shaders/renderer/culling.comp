#version 460
// Drops invisible and off-screen instances and sorts the rest into the four levels of
// detail by their size on screen; each level's survivors are copied into its region of
// the culled list and counted into its indexed draw (for sphere and cylinder impostors,
// into the counter block, the draw counting batches). Grid-stride, so lists longer
// than the dispatch can cover are done in several rounds.
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require
#include "dynamic.glsl"
#include "camera.glsl"
#include "records.glsl"
#ifdef SPLAT
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
#extension GL_EXT_shader_atomic_int64 : require
#include "raycast.glsl"
#include "splat.glsl"
#endif

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer CameraRef { VX_CAMERA_MEMBERS };
layout(buffer_reference, scalar, buffer_reference_align = 4) buffer DrawCommands {
    uint words[20]; // four VkDrawIndexedIndirectCommand records
};

// One list's culling: the push block, or a row of the table that one dispatch culls together.
struct CullingRow {
    uint count;
    uint flags;
    CameraRef camera;
    RecordBuffer source;
    RecordBuffer counters;
    DrawCommands commands;
    RecordBuffer culled;
    RecordBuffer selection;
    float lodScale;
    vec3 eye;
    vec3 viewDirection;
};
layout(buffer_reference, scalar, buffer_reference_align = 8) readonly buffer CullingRows { CullingRow rows[]; };

layout(push_constant, scalar) uniform CullingPush {
    uint count;
    uint flags;
    CameraRef camera;
    RecordBuffer source; // the table's address in a dispatch of table rows
    RecordBuffer counters;
    DrawCommands commands;
    RecordBuffer culled;
    RecordBuffer selection;
    float lodScale;
    vec3 eye;
    vec3 viewDirection;
} pushed;

// The list this workgroup culls.
CullingRow push;

// What the culling reads of the camera block, read once by each invocation before its
// records: the device loads a buffer word through an address lane by lane, and the record
// stores may alias the block for the compiler, which would load it again for every record.
struct ViewCamera {
    mat4 modelView;
    mat4 modelViewProjection;
    mat4 projection;
    mat4 inverseProjection;
    float nearPlane;
    float farPlane;
    bool perspective;
};

const uint kLodOn = 1u;
const uint kEllipses = 2u;
const uint kShowSelection = 4u;
const uint kDropSubPixel = 8u;
const uint kImpostors = 16u;
const uint kSplatFarLevel = 32u;
const uint kCylinders = 64u;
// Single-sample views splat the next level's instances too while they fit the widest splat:
// the splat casts the impostor's rays, and the device's vertex stage is its slowest part.
// (With several samples a splat has no smoothed edge, so there only the far level splats.)
const uint kSplatNextLevel = 128u;

// Diameters on screen, in pixels, from which a finer level is used. Impostors look the same
// on every level: the coarsest draws one triangle in place of a quad.
const float kLevelDiameter[3] = float[3](160.0, 64.0, 24.0);
// The same for ellipse rings, whose outline is the shell's polygon of 40, 26, 16 or 10
// segments: below each diameter the coarser polygon lies within a sixteenth of a pixel of
// the finest one (the bound is the ellipsoid's sphere, wider than any of its rings).
const float kRingDiameter[3] = float[3](30.0, 8.0, 2.7);

// A sphere around everything the unit meshes can put on screen for this record.
float boundingRadius(mat4 m) {
    if ((push.flags & kEllipses) != 0u)
        return max(max(m[0].w, m[1].w), m[2].w) * 1.05 + 0.05;
    return 0.75 * (length(m[0].xyz) + length(m[1].xyz) + length(m[2].xyz));
}

#ifdef SPLAT
// The shapes this copy splats: 0 none, 1 spheres, 2 cylinders, 3 either by the push block's
// flag; bit 2: it culls the rows of a table, one per row of workgroups. The device runs every
// path of the program for every record, so each kind of dispatch has a copy without the
// others, and every dispatch costs it a wait for all its threads, so the lists that do not
// splat share one.
layout(constant_id = 0) const uint kSplatCopy = 3u;
const uint kSplatShapes = kSplatCopy & 3u;
const bool kTableRows = (kSplatCopy & 4u) != 0u;
// Bit 3: the splat takes each pixel's atomic maximum without reading the pixel first.
const bool kReadBeforeMax = (kSplatCopy & 8u) == 0u;

layout(buffer_reference, scalar, buffer_reference_align = 8) buffer SplatPixels { uint64_t pixels[]; };
layout(buffer_reference, scalar, buffer_reference_align = 4) coherent buffer SplatWords { uint words[]; };
layout(buffer_reference, scalar, buffer_reference_align = 8) buffer SplatRecordPairs { uint64_t pairs[]; };

// The widest splat in pixels; larger instances are drawn.
const uint kMaxSplatSide = 48u;

// Lists each tile of the splat's pixels that no splat touched before, for the resolve's draw.
void markSplatTiles(SplatWords head, uint listWord, uint width, ivec2 first, ivec2 last) {
    const uint rowWords = splatMaskRowWords(width);
    const uvec2 low = uvec2(first) / kSplatTileSize;
    const uvec2 high = uvec2(last) / kSplatTileSize;
    // The box holds a tile at least. Both loops test at their end: the device runs a loop's
    // body until every lane has left it, one body more than the rounds of its longest lane
    // where the test comes first.
    uint ty = low.y;
    do {
        uint tx = low.x;
        do {
            const uint word = kSplatMaskWord + ty * rowWords + tx / 32u;
            const uint bit = 1u << (tx % 32u);
            // Most tiles are listed already: a plain read spares them the atomic.
            if ((head.words[word] & bit) != 0u || (atomicOr(head.words[word], bit) & bit) != 0u) continue;
            const uint slot = atomicAdd(head.words[kSplatTileCountWord], 1u);
            if (slot % kImpostorsPerBatch == 0u) atomicAdd(head.words[kSplatInstancesWord], 1u);
            head.words[listWord + slot] = packSplatTile(uvec2(tx, ty));
        } while (++tx <= high.x);
    } while (++ty <= high.y);
}

// Where a list's splats go: the splat buffer's address, the view size and the word offsets
// of the tile list and the pixels lead the far level's region, the resolve's records follow.
// Read once by each invocation, as the camera is.
struct SplatTarget {
    uint header;
    uint64_t base;
    uvec2 size;
    uint listWord;
    SplatPixels pixels;
};

SplatTarget readSplatTarget() {
    SplatTarget s;
    s.header = 3u * push.count * kRecordWords;
    s.base = packUint2x32(uvec2(push.culled.words[s.header], push.culled.words[s.header + 1u]));
    s.size = uvec2(push.culled.words[s.header + 2u], push.culled.words[s.header + 3u]);
    s.listWord = push.culled.words[s.header + 4u];
    s.pixels = SplatPixels(s.base + 4ul * uint64_t(push.culled.words[s.header + 5u]));
    return s;
}

// Puts a far atom or bond into every pixel whose ray hits it, nearest first by an atomic
// maximum of (depth, tag, index); false when it is too large or crosses the eye plane, so
// that it is drawn instead. `w5` is the record's word 5 (half of the bound, flags).
bool splat(ViewCamera cam, SplatTarget into, uint index, mat4 m, uint w5) {
    const uint header = into.header;
    const uint64_t base = into.base;
    const uvec2 size = into.size;
    const uint listWord = into.listWord;
    SplatPixels target = into.pixels;
    const mat4 projection = cam.projection;
    const mat4 inverseProjection = cam.inverseProjection;
    const mat3 toEye = mat3(cam.modelView);
    const vec3 centre = (cam.modelView * vec4(m[3].xyz, 1.0)).xyz;
    const bool cylinder = kSplatShapes == 2u || (kSplatShapes == 3u && (push.flags & kCylinders) != 0u);
    mat3 inverseLinear;
    vec3 axis;
    float radius;
    vec3 extent;
    if (cylinder) {
        axis = toEye * m[2].xyz;
        radius = length(toEye * m[0].xyz);
        extent = 0.5 * abs(axis) + radius;
    } else {
        const mat3 linear = toEye * mat3(m);
        inverseLinear = inverse(linear);
        extent = vec3(length(vec3(linear[0].x, linear[1].x, linear[2].x)),
                    length(vec3(linear[0].y, linear[1].y, linear[2].y)),
                    length(vec3(linear[0].z, linear[1].z, linear[2].z)));
    }
    // The corners of the eye-space box around the surface, on screen.
    vec2 low = vec2(1e30);
    vec2 high = vec2(-1e30);
    for (uint k = 0u; k < 8u; ++k) {
        const vec3 corner = centre + extent * vec3((k & 1u) != 0u ? 1.0 : -1.0, (k & 2u) != 0u ? 1.0 : -1.0,
                                                 (k & 4u) != 0u ? 1.0 : -1.0);
        const vec4 clip = projection * vec4(corner, 1.0);
        if (clip.w <= 1e-6) return false;
        const vec2 pixel = (clip.xy / clip.w * 0.5 + 0.5) * vec2(size);
        low = min(low, pixel);
        high = max(high, pixel);
    }
    const ivec2 first = max(ivec2(ceil(low - 0.5)), ivec2(0));
    const ivec2 last = min(ivec2(floor(high - 0.5)), ivec2(size) - 1);
    if (any(greaterThan(last - first, ivec2(kMaxSplatSide)))) return false;
    // What the resolve needs of this record, computed once here instead of at every pixel, in
    // pairs of words (the records start 16-byte aligned): the device stores a buffer word through
    // an address lane by lane, one word at a time, so a 64-bit store costs it what a 32-bit one does.
    const uint r = header + splatRecordsWord(header) + index * kSplatRecordWords;
    SplatRecordPairs record = SplatRecordPairs(uint64_t(push.culled) + 4ul * uint64_t(r));
    vec3 unitAxis;
    float halfLength;
    const bool frame = cylinderFrame(axis, unitAxis, halfLength);
    const uvec3 c = floatBitsToUint(centre);
    record.pairs[0] = packUint2x32(c.xy);
    if (cylinder) {
        const uvec3 a = floatBitsToUint(unitAxis);
        record.pairs[1] = packUint2x32(uvec2(c.z, a.x));
        record.pairs[2] = packUint2x32(a.yz);
        record.pairs[3] = packUint2x32(floatBitsToUint(vec2(radius, halfLength)));
    } else {
        const uvec3 i0 = floatBitsToUint(inverseLinear[0]);
        const uvec3 i1 = floatBitsToUint(inverseLinear[1]);
        const uvec3 i2 = floatBitsToUint(inverseLinear[2]);
        record.pairs[1] = packUint2x32(uvec2(c.z, i0.x));
        record.pairs[2] = packUint2x32(i0.yz);
        record.pairs[3] = packUint2x32(i1.xy);
        record.pairs[4] = packUint2x32(uvec2(i1.z, i2.x));
        record.pairs[5] = packUint2x32(i2.yz);
    }
    const uint b = index * kRecordWords;
    const uint recordFlags = w5 >> 16;
    record.pairs[kSplatRecordEntity / 2u] = packUint2x32(uvec2(push.source.words[b], push.source.words[b + 1u]));
    record.pairs[kSplatRecordFlags / 2u] =
        packUint2x32(uvec2((push.flags & kShowSelection) != 0u ? recordFlags : recordFlags & ~kFlagSelected, 0u));
    if (all(greaterThanEqual(last, first))) markSplatTiles(SplatWords(base), listWord, size.x, first, last);
    // The host culls with this program's orthographic build for orthographic views and with
    // its perspective build for perspective ones: the ray's origin is the eye's, or its direction
    // the view's, at every pixel.
#ifdef PERSPECTIVE
    const bool perspective = true;
#else
    const bool perspective = false;
#endif
    const uint id = (((push.flags >> 8) & 15u) << kSplatIndexBits) | index;
    // Tested at their ends, as the tile loops are; a lane with an empty box takes no part.
    if (any(greaterThan(first, last))) return true;
    // What the casts take of the shape and of the ray's fixed origin or direction, once for all
    // pixels: the device moves no work out of a loop. The pixels hand the same values as a
    // whole cast's to the same solution, so that they find what the scene's programs find.
    const vec3 fixedOrigin = vec3(0.0);
    const vec3 fixedDirection = vec3(0.0, 0.0, -1.0);
    const vec3 eyeOffset = fixedOrigin - centre;
    const float eyeAlong = dot(eyeOffset, unitAxis);
    const vec3 eyeAcross = eyeOffset - eyeAlong * unitAxis;
    const float eyeQc = dot(eyeAcross, eyeAcross) - radius * radius;
    const float viewAlong = dot(fixedDirection, unitAxis);
    const vec3 viewAcross = fixedDirection - viewAlong * unitAxis;
    const float viewQa = dot(viewAcross, viewAcross);
    const vec3 eyeInSphere = inverseLinear * (fixedOrigin - centre);
    const float eyeQ = dot(eyeInSphere, eyeInSphere) - 1.0;
    const vec3 viewInSphere = inverseLinear * fixedDirection;
    const float viewA = dot(viewInSphere, viewInSphere);
    int y = first.y;
    do {
        // The row's part of the pixel centre's device coordinates, as viewRay() makes it.
        const float ndcY = (float(y) + 0.5) / float(size.y) * 2.0 - 1.0;
        int x = first.x;
        do {
            vec3 o;
            vec3 d;
            viewRayAt(inverseProjection, perspective, vec2((float(x) + 0.5) / float(size.x) * 2.0 - 1.0, ndcY), o, d);
            float t;
            bool hit;
            if (cylinder) {
                vec3 g;
                bool side;
                if (perspective) {
                    const float da = dot(d, unitAxis);
                    const vec3 dp = d - da * unitAxis;
                    hit = cylinderCast(unitAxis, halfLength, radius, da, eyeAlong, dp, eyeAcross, dot(dp, dp), eyeQc, t, g, side);
                } else {
                    const vec3 oc = o - centre;
                    const float oa = dot(oc, unitAxis);
                    const vec3 op = oc - oa * unitAxis;
                    hit = cylinderCast(unitAxis, halfLength, radius, viewAlong, oa, viewAcross, op, viewQa,
                                       dot(op, op) - radius * radius, t, g, side);
                }
                hit = hit && frame;
            } else if (perspective) {
                const vec3 dc = inverseLinear * d;
                hit = unitSphereCast(eyeInSphere, dc, dot(dc, dc), eyeQ, t);
            } else {
                const vec3 oc = inverseLinear * (o - centre);
                hit = unitSphereCast(oc, viewInSphere, viewA, dot(oc, oc) - 1.0, t);
            }
            if (!hit) continue;
            const vec4 clip = projection * vec4(o + t * d, 1.0);
            const float depth = clamp(clip.z / clip.w, 0.0, 1.0);
            if (depth <= 0.0) continue;
            const uint at = uint(y) * size.x + uint(x);
            const uint64_t value = packUint2x32(uvec2(id, floatBitsToUint(depth)));
            // In long lists most far atoms are hidden: a plain read spares them the atomic.
            if (kReadBeforeMax) {
                if (target.pixels[at] < value) atomicMax(target.pixels[at], value);
            } else {
                atomicMax(target.pixels[at], value);
            }
        } while (++x <= last.x);
    } while (++y <= last.y);
    return true;
}
#endif

ViewCamera readCamera(CameraRef block) {
    ViewCamera c;
    c.modelView = block.modelView;
    c.modelViewProjection = block.modelViewProjection;
    c.projection = block.projection;
#ifdef SPLAT
    if (kSplatShapes != 0u) c.inverseProjection = block.inverseProjection;
#endif
    c.nearPlane = block.nearPlane;
    c.farPlane = block.farPlane;
    c.perspective = block.projectionType == 1u;
    return c;
}

void main() {
#ifdef SPLAT
    if (kTableRows) {
        push = CullingRows(pushed.source).rows[gl_WorkGroupID.y];
    } else
#endif
    {
        push = CullingRow(dynamicValue(pushed.count), dynamicValue(pushed.flags), pushed.camera, pushed.source, pushed.counters, pushed.commands,
                          pushed.culled, pushed.selection, pushed.lodScale, pushed.eye, pushed.viewDirection);
    }
    const ViewCamera cam = readCamera(push.camera);
#ifdef SPLAT
    SplatTarget splatTarget;
    if (kSplatShapes != 0u && (push.flags & kSplatFarLevel) != 0u) splatTarget = readSplatTarget();
#endif
    const uint stride = gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    // Tested at its end, as the splat's loops are: most lanes cull a record or two.
    uint i = gl_GlobalInvocationID.x;
    if (i < push.count) do {
        const uint b = i * kRecordWords;
        const uint w5 = push.source.words[b + 5u];
        if (((w5 >> 16) & kFlagVisible) == 0u) continue;
        const vec3 centre = vec3(uintBitsToFloat(push.source.words[b + 14u]), uintBitsToFloat(push.source.words[b + 15u]),
                                 uintBitsToFloat(push.source.words[b + 16u]));
        mat4 m;
        m[0] = vec4(uintBitsToFloat(push.source.words[b + 2u]), uintBitsToFloat(push.source.words[b + 3u]),
                    uintBitsToFloat(push.source.words[b + 4u]), unpackHalf2x16(w5).x);
        for (uint c = 1u; c < 3u; ++c) {
            const uint o = b + 2u + 4u * c;
            m[c] = vec4(uintBitsToFloat(push.source.words[o]), uintBitsToFloat(push.source.words[o + 1u]),
                        uintBitsToFloat(push.source.words[o + 2u]), uintBitsToFloat(push.source.words[o + 3u]));
        }
        m[3] = vec4(centre, 1.0);
        const float radius = boundingRadius(m);

        // Frustum: eye-space depth range, then the clip-space side planes widened by the radius.
        const vec4 eyePoint = cam.modelView * vec4(centre, 1.0);
        if (eyePoint.z - radius > -cam.nearPlane || eyePoint.z + radius < -cam.farPlane) continue;
        const vec4 clip = cam.modelViewProjection * vec4(centre, 1.0);
        const float wx = clip.w + radius * (abs(cam.projection[0][0]) + abs(cam.projection[2][3]));
        const float wy = clip.w + radius * (abs(cam.projection[1][1]) + abs(cam.projection[2][3]));
        if (abs(clip.x) > wx || abs(clip.y) > wy) continue;

        uint level = 0u;
#ifdef LOD
#ifdef PERSPECTIVE
        const float diameter = 2.0 * radius * push.lodScale / max(-eyePoint.z, cam.nearPlane);
#else
        const float diameter = radius * push.lodScale;
#endif
        if ((push.flags & kDropSubPixel) != 0u && diameter < 0.25) continue;
        if ((push.flags & kLodOn) != 0u) {
            const bool rings = (push.flags & kEllipses) != 0u;
            level = 3u;
            for (uint k = 0u; k < 3u; ++k) {
                if (diameter >= (rings ? kRingDiameter[k] : kLevelDiameter[k])) {
                    level = k;
                    break;
                }
            }
        }
#endif
#ifdef SPLAT
        const bool splatLevel =
            level == 3u || (level == 2u && (push.flags & kSplatNextLevel) != 0u && diameter < float(kMaxSplatSide));
        if (kSplatShapes != 0u && (push.flags & kSplatFarLevel) != 0u && splatLevel) {
            if (splat(cam, splatTarget, i, m, w5)) continue;
            // Too large or too near to splat: the next level draws it the same way.
            level = 2u;
        }
#endif
        uint slot;
        if ((push.flags & kImpostors) != 0u) {
            slot = atomicAdd(push.counters.words[3u * level], 1u);
            if (slot % kImpostorsPerBatch == 0u) atomicAdd(push.commands.words[5u * level + 1u], 1u);
        } else {
            slot = atomicAdd(push.commands.words[5u * level + 1u], 1u);
        }
        const uint d = (level * push.count + slot) * kRecordWords;
        for (uint k = 0u; k < kRecordWords; ++k) push.culled.words[d + k] = push.source.words[b + k];
        if ((push.flags & kShowSelection) == 0u)
            push.culled.words[d + 5u] = w5 & ~(kFlagSelected << 16);
    } while ((i += stride) < push.count);
}
