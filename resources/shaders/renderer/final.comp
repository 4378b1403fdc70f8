#version 460
// The view's output image from the composed target. Anti-aliasing is applied here once
// the filter is written; until then the composed pixels are copied.
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(set = 0, binding = 15) uniform sampler2D composed;
layout(set = 0, binding = 16) uniform usampler2D entityTarget;
layout(set = 0, binding = 20, OUTPUT_FORMAT) uniform writeonly image2D outputImage;

layout(push_constant, scalar) uniform FinalPush {
    float viewParameters[8];
    uint switchWord;
    uint words[3];
    uint moreWords[2];
    ivec2 pointer;
    uint sizes[4];
    int pickedEntity;
    int secondEntity;
    uint fxaa;
    float fxaaParameters[5];
    uvec2 labelIds;
    uint labelIdCount;
} push;

void main() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(outputImage)))) return;
    imageStore(outputImage, p, texelFetch(composed, p, 0));
}
