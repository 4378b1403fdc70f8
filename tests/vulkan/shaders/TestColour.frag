#version 450
#include "TestColour.glsl"

layout(location = 0) out vec4 outColour;

void main() { outColour = pushed.colour; }
