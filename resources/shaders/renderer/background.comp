#version 460
#include "background.glsl"

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

#ifdef MULTISAMPLE
layout(set = 0, binding = 12, rgb10_a2) uniform writeonly image2DMS target;
#else
layout(set = 0, binding = 12, rgb10_a2) uniform writeonly image2D target;
#endif

void main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    if (pixel.x >= background.width || pixel.y >= background.height) return;
    const vec4 color = backgroundColor(vec2(pixel));
#ifdef MULTISAMPLE
    for (int s = 0; s < int(max(dynamicValue(background.samples), 1u)); ++s) imageStore(target, ivec2(pixel), s, color);
#else
    imageStore(target, ivec2(pixel), color);
#endif
}
