#version 460
// Text from the distance-field atlas: its three channels are equal, their median is the
// distance (0.5 on the outline, the atlas's spread in pixels each way over the range),
// turned into coverage of this pixel. The normal target is left as it is. In the transparent
// sequence a label's covered pixels join the per-pixel lists instead, unlit.
#extension GL_EXT_scalar_block_layout : require
#include "dynamic.glsl"

layout(push_constant, scalar) uniform LabelPush {
    vec2 extent;
    vec2 atlasSize;
    float spread;
    float unitsPerAngstrom;
    vec2 scale;
    uint secondPick;
#ifndef OVERLAY
    uint opaque;
    uint nodeCapacity;
    uint eight;
    uint labelStyle;
#endif
} push;

#ifndef OVERLAY
#ifdef ATOMIC64
layout(constant_id = 0) const uint kAtomicWorkaround = 0u;
#endif
#define VX_APPEND
#include "transparency.glsl"
// The sequences the pipeline draws in (1 opaque, 2 transparent); with both the block tells.
layout(constant_id = 2) const uint kSequences = 3u;

bool opaqueSequence() {
    if (kSequences == 1u) return true;
    if (kSequences == 2u) return false;
    return dynamicValue(push.opaque) != 0u;
}
#endif

layout(set = 0, binding = 0) uniform sampler2D atlas;
#ifdef OVERLAY
// Overlay labels write depth (near) where they cover: the eye-space z target takes its z.
#include "camera.glsl"
#include "eye_depth.glsl"
layout(set = 0, binding = 1, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;
layout(location = 3) out float outEyeDepth;
#endif

layout(location = 0) in vec2 vUv;
layout(location = 1) flat in vec4 vColor;
layout(location = 2) flat in uvec2 vEntity;
layout(location = 0) out vec4 outNormal;
layout(location = 1) out vec4 outColor;
layout(location = 2) out uint outEntity;

float median(vec3 d) { return max(min(d.r, d.g), min(max(d.r, d.g), d.b)); }

void main() {
    if (vEntity.y != 0u) discard;
    const float atlasPixels = (median(texture(atlas, vUv).rgb) - 0.5) * 2.0 * push.spread;
    const vec2 texelsPerPixel = fwidth(vUv * max(push.atlasSize, vec2(1.0)));
    const float onScreen = atlasPixels / max(0.5 * (texelsPerPixel.x + texelsPerPixel.y), 1e-4);
    const float coverage = clamp(onScreen + 0.5, 0.0, 1.0);
    if (coverage <= 0.0) discard;
#ifdef OVERLAY
    outColor = vec4(vColor.rgb, vColor.a * coverage);
    const bool perspective = dynamicValue(camera.projectionType) == 1u;
    outEyeDepth = eyeDepthOf(gl_FragCoord.z, inverseDepthTerms(camera.inverseProjection, perspective), perspective);
#else
    if (!opaqueSequence()) {
        const uint pixel = uint(gl_FragCoord.y) * uint(push.extent.x) + uint(gl_FragCoord.x);
        appendTransparentFragment(pixel, dynamicValue(push.nodeCapacity), gl_FragCoord.z, vec4(vColor.rgb, vColor.a * coverage),
                                  vec3(0.0, 0.0, 1.0), false);
        discard;
    }
    // The opaque sequence also takes the translucent labels when there is no pool: drawn opaque.
    outColor = vec4(vColor.rgb, coverage);
#endif
    outNormal = vec4(0.0);
    outEntity = vEntity.x;
}
