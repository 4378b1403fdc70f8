#version 460
// Drops invisible and off-screen instances and sorts the rest into the four levels of
// detail by their size on screen; each level's survivors are copied into its region of
// the culled list and counted into its indexed draw (for sphere and cylinder impostors,
// into the counter block, the draw counting batches). Grid-stride, so lists longer
// than the dispatch can cover are done in several rounds.
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require
#include "camera.glsl"
#include "records.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer CameraRef { VX_CAMERA_MEMBERS };
layout(buffer_reference, scalar, buffer_reference_align = 4) buffer DrawCommands {
    uint words[20]; // four VkDrawIndexedIndirectCommand records
};

layout(push_constant, scalar) uniform CullingPush {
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
} push;

const uint kLodOn = 1u;
const uint kEllipses = 2u;
const uint kShowSelection = 4u;
const uint kDropSubPixel = 8u;
const uint kImpostors = 16u;

// Diameters on screen, in pixels, from which a finer level is used. Impostors look the same
// on every level: the coarsest draws one triangle in place of a quad.
const float kLevelDiameter[3] = float[3](160.0, 64.0, 24.0);

// A sphere around everything the unit meshes can put on screen for this record.
float boundingRadius(mat4 m) {
    if ((push.flags & kEllipses) != 0u)
        return max(max(m[0].w, m[1].w), m[2].w) * 1.05 + 0.05;
    return 0.75 * (length(m[0].xyz) + length(m[1].xyz) + length(m[2].xyz));
}

void main() {
    CameraRef cam = push.camera;
    const uint stride = gl_NumWorkGroups.x * gl_WorkGroupSize.x;
    for (uint i = gl_GlobalInvocationID.x; i < push.count; i += stride) {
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
        // Ellipse rings keep the finest shell: their bands are thin at any size.
        if ((push.flags & (kLodOn | kEllipses)) == kLodOn) {
            level = 3u;
            for (uint k = 0u; k < 3u; ++k) {
                if (diameter >= kLevelDiameter[k]) {
                    level = k;
                    break;
                }
            }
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
    }
}
