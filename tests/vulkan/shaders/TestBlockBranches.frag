#version 460
// Branches the scan of the built-in programs must tell apart: the first two are decided by
// the push block alone, the others by the pixel or through dynamicValue().
#include "../../../resources/shaders/renderer/dynamic.glsl"

layout(push_constant) uniform Pushed {
    uint mode;
    uint count;
} pushed;

layout(location = 0) out vec4 outColour;

void main() {
    vec4 colour = vec4(0.0);
    if (pushed.mode == 1u) discard;  // a branch the optimiser cannot turn into a select
    for (uint i = 0u; i < pushed.count; ++i) colour.g += 0.1;
    if (gl_FragCoord.x > float(pushed.mode)) colour.b = 1.0;
    if (dynamicValue(pushed.mode) == 2u) colour.a = 1.0;
    const uint count = dynamicValue(pushed.count);
    for (uint i = 0u; i < count; ++i) colour.a += 0.1;
    outColour = colour;
}
