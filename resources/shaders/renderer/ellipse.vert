#version 460
// Displacement ellipses: one ring per principal plane, made from the side of the cylinder
// shell: its two end rings become the inner and outer edge of a band in that plane. Opaque
// draws use the mesh of the three rings, |z| telling the axis each goes round
// (PrimitiveMeshes.h); transparent ones draw the shell's side (|z| below 1) in three
// sub-passes, whose word picks the axis. Neither draws the shell's caps, which would fill
// the ellipse.
#define VX_VERTEX_STAGE
#include "scene_io.glsl"

#ifdef FLOAT16
layout(location = 0) in uvec2 packedPosition;
#else
layout(location = 0) in vec3 position;
#endif
// The culled record (records.glsl), fetched per instance: the device fetches an instance's
// attributes once for all its vertices, where it would load the record's words through its
// address for every vertex, lane by lane.
layout(location = 1) in uvec2 recordEntityColor;
layout(location = 2) in uvec4 recordColumn0; // xyz, then the word of its half w and the flags
layout(location = 3) in vec4 recordColumn1;
layout(location = 4) in vec4 recordColumn2;
layout(location = 5) in vec4 recordColumn3;

Instance fetchedInstance() {
    Instance r;
    r.entity = recordEntityColor.x;
    r.color = unpackUnorm4x8(recordEntityColor.y);
    r.transform[0] = vec4(uintBitsToFloat(recordColumn0.xyz), unpackHalf2x16(recordColumn0.w).x);
    r.transform[1] = recordColumn1;
    r.transform[2] = recordColumn2;
    r.transform[3] = recordColumn3;
    r.flags = recordColumn0.w >> 16;
    return r;
}

void main() {
#ifdef FLOAT16
    const vec3 position = vec3(unpackHalf2x16(packedPosition.x), unpackHalf2x16(packedPosition.y).x);
#endif
    const Instance record = fetchedInstance();
    const mat4 m = record.transform;
    const uint w = min(uint(abs(position.z)) + push.ellipsePass, 2u);
    // The columns by selection: indexed by a number that differs between the vertices of one
    // draw, the device would load them from memory lane by lane.
    const vec4 columnU = w == 0u ? m[1] : w == 1u ? m[2] : m[0];
    const vec4 columnV = w == 0u ? m[2] : w == 1u ? m[0] : m[1];
    const vec3 columnW = w == 0u ? m[0].xyz : w == 1u ? m[1].xyz : m[2].xyz;
    const vec3 axisU = normalize(columnU.xyz) * columnU.w;
    const vec3 axisV = normalize(columnV.xyz) * columnV.w;
    const vec3 axisW = normalize(columnW);
    // The band is as wide as the line width asks, in hundredths of an angstrom.
    const float band = max(m[3].w, 1.0) * 0.01;
    const float edge = position.z > 0.0 ? 1.0 : -1.0;
    const vec3 radial = axisU * position.x + axisV * position.y;
    const vec3 point = m[3].xyz + radial + normalize(radial) * (edge * band) + axisW * (edge * band);
    emitShaded(point, normalize(radial), record, kShapeMesh);
}
