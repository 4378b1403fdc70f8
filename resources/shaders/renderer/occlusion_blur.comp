#version 460
// The occlusion blur, simple for now: copies the source image along the pass's direction
// without filtering until the depth-aware blur is written.
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 20, r8) uniform readonly image2D source;
layout(set = 0, binding = 21, r8) uniform writeonly image2D destination;

layout(push_constant, scalar) uniform BlurPush {
    ivec2 size;
    ivec2 targetSize;
    uvec2 direction;
    float scale;
    vec2 nearFar;
    float range;
    float product;
    uint perspective;
    uvec2 settings;
    float factor;
} push;

void main() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= push.size.x || p.y >= push.size.y) return;
    imageStore(destination, p, imageLoad(source, p));
}
