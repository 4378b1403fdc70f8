#version 460
// A strip of four vertices over the whole view.
#define VX_VERTEX_STAGE
#include "background.glsl"

void main() {
    const vec2 corner = vec2(gl_VertexIndex & 1, gl_VertexIndex >> 1);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
