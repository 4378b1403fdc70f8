#version 460
// One arrow of the reference triad, drawn into its own corner viewport: the instance index
// is the axis, whose rotation turns the +z arrow onto it before the view's rotation.
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require
#include "camera.glsl"

layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer AxesBlock {
    uint commands[15];
    vec4 colours[3];
    mat3 rotations[3];
    uint entity;
    uint flags;
    float headLength;
    float scaledArrowSize;
    float shaftLength;
    float shaftRadius;
    int unionStyle;
};

layout(push_constant, scalar) uniform AxesPush { AxesBlock block; } push;
layout(set = 0, binding = 1, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec3 vNormal;
layout(location = 1) flat out vec4 vColor;
layout(location = 2) flat out uvec2 vEntity; // entity, flags

void main() {
    const uint axis = uint(gl_InstanceIndex);
    // The view's rotation alone: the triad shows directions, not where the structure is.
    const mat3 view = mat3(normalize(camera.modelView[0].xyz), normalize(camera.modelView[1].xyz),
                           normalize(camera.modelView[2].xyz));
    const mat3 turn = view * push.block.rotations[axis];
    const vec3 p = turn * position;
    vNormal = turn * normal;
    vColor = push.block.colours[axis];
    vEntity = uvec2(push.block.entity, push.block.flags);
    // The corner viewport spans the arrow length each way from its centre, the axes
    // mirrored as the scene's projection mirrors them; the triad stays in front of nearly
    // all the scene (reversed depth: 1 is nearest).
    const float reach = max(push.block.shaftLength + push.block.headLength, 1e-6);
    const vec3 mirror = vec3(sign(camera.projection[0][0]), sign(camera.projection[1][1]),
                             sign(camera.projection[2][2]));
    const vec3 q = mirror * p / reach;
    gl_Position = vec4(q.x, q.y, 0.9 + 0.05 * (1.0 + clamp(q.z, -1.0, 1.0)), 1.0);
}
