#version 450

layout(set = 0, binding = 0) uniform sampler2D picture;
layout(location = 0) out vec4 outColour;

// Pixel (x, y) of the target shows texel (x, y) of the picture.
void main() { outColour = texelFetch(picture, ivec2(gl_FragCoord.xy), 0); }
