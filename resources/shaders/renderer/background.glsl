// The background's six styles: one colour, then vertical, horizontal, centred vertical,
// centred horizontal and spherical gradients from colour 1 to colour 2 over an area of
// `extent` pixels. The composite computes the same colours for the pixels it leaves as
// background; the background programs read their words from the push block below.
#extension GL_EXT_scalar_block_layout : require
#include "dynamic.glsl"

vec4 styledBackground(vec2 pixel, uvec2 extent, uint style, vec4 first, vec4 second) {
    const vec2 size = max(vec2(extent), vec2(1.0));
    const vec2 p = (pixel + 0.5) / size;
    float t = 0.0;
    switch (style) {
    case 1u: t = p.y; break;
    case 2u: t = p.x; break;
    case 3u: t = abs(2.0 * p.y - 1.0); break;
    case 4u: t = abs(2.0 * p.x - 1.0); break;
    case 5u: t = clamp(length(2.0 * p - 1.0) / sqrt(2.0), 0.0, 1.0); break;
    default: return first;
    }
    return mix(first, second, t);
}

#ifndef VX_BACKGROUND_STYLES_ONLY
layout(push_constant, scalar) uniform BackgroundPush {
    uint width;
    uint height;
    uint style;
    uint samples;
    vec4 first;
    vec4 second;
} background;

vec4 backgroundColor(vec2 pixel) {
    return styledBackground(pixel, uvec2(background.width, background.height), dynamicValue(background.style), background.first,
                            background.second);
}
#endif
