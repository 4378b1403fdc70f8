#version 460
#include "background.glsl"

layout(location = 0) out vec4 outColor;

void main() {
    if (gl_FragCoord.x >= float(background.width) || gl_FragCoord.y >= float(background.height)) discard;
    outColor = backgroundColor(floor(gl_FragCoord.xy));
}
