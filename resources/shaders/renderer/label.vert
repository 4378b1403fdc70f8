#version 460
// A label's text box: the glyph quads laid out in pixels from the box's top left (y down),
// placed so that the label's point falls on the box at its anchor. Overlay labels stand at
// a fraction of the view; the others at a scene point, facing the viewer, 48 layout units
// to the angstrom.
#extension GL_EXT_scalar_block_layout : require
#define VX_VERTEX_STAGE
#include "dynamic.glsl"
#include "camera.glsl"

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
layout(set = 0, binding = 1, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;
#endif

layout(location = 0) in vec2 corner;
layout(location = 1) in vec2 uv;
#ifdef OVERLAY
layout(location = 2) in vec2 position;
layout(location = 3) in vec2 shift;
#else
layout(location = 2) in vec3 position;
layout(location = 3) in vec3 shift;
#endif
layout(location = 4) in vec2 size;
layout(location = 5) in vec2 anchor;
layout(location = 6) in vec4 color;
layout(location = 7) in float rotation;
layout(location = 8) in uint flags;
layout(location = 9) in uint entity;

layout(location = 0) out vec2 vUv;
layout(location = 1) flat out vec4 vColor;
layout(location = 2) flat out uvec2 vEntity; // entity, 1 for the bounding box

const uint kVisible = 1u;
const uint kStyleOnTop = 2u;

void main() {
    const float c = cos(rotation);
    const float s = sin(rotation);
    const vec2 local = corner - anchor * size;
    const vec2 turned = vec2(c * local.x - s * local.y, s * local.x + c * local.y);
#ifdef OVERLAY
    const vec2 extent = max(push.extent, vec2(1.0));
    const vec2 point = (position + vec2(shift.x, -shift.y)) * extent;
    const vec2 pixel = point + turned * push.scale;
    gl_Position = vec4(pixel / extent * 2.0 - 1.0, 1.0, 1.0);
#else
    const vec4 eye = camera.modelView * vec4(position + shift, 1.0);
    // Right and down on the screen, whichever way the projection mirrors the eye's axes.
    const vec2 mirror = vec2(sign(camera.projection[0][0]), sign(camera.projection[1][1]));
    const vec2 offset = mirror * turned / push.unitsPerAngstrom;
    gl_Position = camera.projection * vec4(eye.xy + offset, eye.z, 1.0);
    if (dynamicValue(push.labelStyle) == kStyleOnTop) gl_Position.z = gl_Position.w;
#endif
    if ((flags & kVisible) == 0u) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    vUv = uv;
    vColor = color;
    // The first four vertices are the text's bounding quad, kept for its size only.
    vEntity = uvec2(entity, gl_VertexIndex < 4 ? 1u : 0u);
}
