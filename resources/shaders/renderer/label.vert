#version 460
// Labels, simple for now: each glyph quad at its anchor (a view pixel for overlay
// labels, a scene point for the others) offset by its corner in pixels. The font
// layout's own fields are read once the text renderer draws here.
#extension GL_EXT_scalar_block_layout : require
#include "camera.glsl"

layout(push_constant, scalar) uniform LabelPush {
    vec2 extent;
    vec2 atlasSize;
    float two;
    float fortyEight;
    vec2 scale;
    uint secondPick;
} push;

#ifndef OVERLAY
layout(set = 0, binding = 1, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;
#endif

// Per vertex the quad corner (0 to 1) and nothing else; per glyph its anchor and the
// anchor's own offset, the glyph's offset and size in pixels, its texture rectangle's
// corner and size, colour, scale, entity and flags (bit 0: hidden).
layout(location = 0) in vec2 corner;
layout(location = 1) in vec2 cornerUv;
#ifdef OVERLAY
layout(location = 2) in vec2 anchor;
layout(location = 3) in vec2 anchorOffset;
#else
layout(location = 2) in vec3 anchor;
layout(location = 3) in vec3 anchorOffset;
#endif
layout(location = 4) in vec2 glyphOffset;
layout(location = 5) in vec2 glyphSize;
layout(location = 6) in vec4 color;
layout(location = 7) in float glyphScale;
layout(location = 8) in uint entity;
layout(location = 9) in uint glyphFlags;

layout(location = 0) out vec2 vUv;
layout(location = 1) flat out vec4 vColor;
layout(location = 2) flat out uint vEntity;

void main() {
    const vec2 pixels = (glyphOffset + corner * glyphSize) * glyphScale * push.scale;
    const vec2 offset = pixels / max(push.extent, vec2(1.0)) * 2.0;
#ifdef OVERLAY
    gl_Position = vec4((anchor + anchorOffset) / max(push.extent, vec2(1.0)) * 2.0 - 1.0 + offset, 1.0, 1.0);
#else
    const vec4 clip = camera.modelViewProjection * vec4(anchor + anchorOffset, 1.0);
    gl_Position = clip + vec4(offset * clip.w, 0.0, 0.0);
#endif
    if ((glyphFlags & 1u) != 0u) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    vUv = cornerUv / max(push.atlasSize, vec2(1.0));
    vColor = color;
    vEntity = entity;
}
