#version 460
// Displacement ellipses: one ring per principal plane and sub-pass (the push block's
// sub-pass word picks the axis the ring goes round), made from the cylinder shell:
// its two end rings become the inner and outer edge of a band in that plane.
#extension GL_ARB_shader_draw_parameters : require
#define VX_VERTEX_STAGE
#include "scene_io.glsl"

#ifdef FLOAT16
layout(location = 0) in uvec2 packedPosition;
#else
layout(location = 0) in vec3 position;
#endif

// The shells are 10, 16, 26 and 40 segments at every quality, finest first, 4n vertices each.
const uint kSegments[4] = uint[4](40u, 26u, 16u, 10u);
const uint kFirstVertex[4] = uint[4](0u, 160u, 264u, 328u);

void main() {
#ifdef FLOAT16
    const vec3 position = vec3(unpackHalf2x16(packedPosition.x), unpackHalf2x16(packedPosition.y).x);
#endif
    const uint level = min(uint(gl_DrawIDARB), 3u);
    const uint local = uint(gl_VertexIndex) - kFirstVertex[level];
    const Instance record = readInstance(push.records, uint(gl_InstanceIndex));
    const mat4 m = record.transform;
    const uint w = min(push.ellipsePass, 2u);
    const uint u = (w + 1u) % 3u;
    const uint v = (w + 2u) % 3u;
    const vec3 axisU = normalize(m[u].xyz) * m[u].w;
    const vec3 axisV = normalize(m[v].xyz) * m[v].w;
    const vec3 axisW = normalize(m[w].xyz);
    // The band is as wide as the line width asks, in hundredths of an angstrom.
    const float band = max(m[3].w, 1.0) * 0.01;
    const float edge = position.z > 0.0 ? 1.0 : -1.0;
    const vec3 radial = axisU * position.x + axisV * position.y;
    const vec3 point = m[3].xyz + radial + normalize(radial) * (edge * band) + axisW * (edge * band);
    emitShaded(point, normalize(radial), record, kShapeMesh);
    // The shell's caps would fill the ellipse: they collapse to nothing.
    if (local >= 2u * kSegments[level]) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}
