#version 460
// Reference axes, simple for now: the arrow mesh as given, turned with the scene. The
// axes block behind the pushed address is read once the axes render data draws here.
#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require
#include "camera.glsl"

layout(push_constant, scalar) uniform AxesPush { uvec2 blockAddress; } push;
layout(set = 0, binding = 1, scalar) uniform CameraBlock { VX_CAMERA_MEMBERS } camera;

layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 0) out vec3 vNormal;
layout(location = 1) flat out uint vAxis;

void main() {
    const mat3 turn = mat3(camera.modelView);
    vNormal = turn * normal;
    vAxis = uint(gl_InstanceIndex) % 3u;
    const vec3 p = turn * (position / 3.5);
    gl_Position = vec4(p.xy, 0.5 + 0.25 * clamp(p.z, -1.0, 1.0), 1.0);
}
