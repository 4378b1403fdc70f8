#version 460
// Ambient occlusion, simple for now: every pixel of the occlusion region is left
// unoccluded (1.0) until the sampling program is written.
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 10) uniform sampler2D depthTarget;
layout(set = 0, binding = 11) uniform sampler2D normalTarget;
layout(set = 0, binding = 20, r8) uniform writeonly image2D occlusion;

layout(push_constant, scalar) uniform OcclusionPush {
    float viewRotation[9];
    vec2 toTarget;
    vec4 fromTarget;
    float projection[6];
    vec2 inverseProjection;
    ivec2 size;
    uint samples;
    float radius;
    float bias;
    float intensity;
    float exponent;
} push;

void main() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= push.size.x || p.y >= push.size.y) return;
    imageStore(occlusion, p, vec4(1.0));
}
