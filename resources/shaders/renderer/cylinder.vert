#version 460
// Cylinders as ray-cast impostors. The packed cylinder mesh has no vertex buffer here:
// each level holds 4n vertices (side rings at both ends, then both cap rings), n being
// the level's byte of the segment word, so the vertex index alone rebuilds the vertex.
#extension GL_ARB_shader_draw_parameters : require
#define VX_VERTEX_STAGE
#include "scene_io.glsl"

uint segmentsOf(uint level) { return max((push.cylinderSegments >> (8u * level)) & 0xFFu, 3u); }

void main() {
    const uint level = min(uint(gl_DrawIDARB), 3u);
    uint base = 0u;
    for (uint k = 0u; k < level; ++k) base += 4u * segmentsOf(k);
    const uint n = segmentsOf(level);
    const uint local = uint(gl_VertexIndex) - base;
    const uint ring = local / n;
    const float angle = 6.2831855 * float(local % n) / float(n);
    // The polygon's edges touch the circle only when its corners lie outside it.
    const float corner = 1.0 / cos(3.1415927 / float(n));
    const vec3 unit = vec3(corner * cos(angle), corner * sin(angle), (ring & 1u) != 0u ? 0.5 : -0.5);

    const Instance record = readInstance(push.records, uint(gl_InstanceIndex));
    const mat4 m = record.transform;
    const vec3 point = (m * vec4(unit, 1.0)).xyz;
    emitShaded(point, normalize(mat3(m) * vec3(unit.xy, 0.0)), record, kShapeCylinder);
    vCentre = vec4((camera.modelView * vec4(m[3].xyz, 1.0)).xyz, length(m[0].xyz));
    vAxis = mat3(camera.modelView) * m[2].xyz;
}
