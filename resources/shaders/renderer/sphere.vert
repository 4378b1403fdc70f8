#version 460
// Spheres as ray-cast impostors: the level's packed sphere mesh, blown up so that its
// faces enclose the sphere, carries the fragments; the fragment program finds the surface.
#extension GL_ARB_shader_draw_parameters : require
#define VX_VERTEX_STAGE
#include "scene_io.glsl"

layout(location = 0) in uint packedDirection;

// How far the faces of each level's mesh lie inside the unit sphere, at worst over the
// quality levels (the coarsest is a tetrahedron, whose faces are at a third of the radius).
const float kEnclosingScale[4] = float[4](1.15, 1.35, 1.8, 3.0);

vec3 unpackDirection(uint packed) {
    const float azimuth = float(packed & 0xFFFFu) / 65535.0 * 6.2831855;
    const float elevation = (float(packed >> 16) / 65535.0 - 0.5) * 3.1415927;
    return vec3(cos(elevation) * cos(azimuth), cos(elevation) * sin(azimuth), sin(elevation));
}

void main() {
    const Instance record = readInstance(push.records, uint(gl_InstanceIndex));
    const vec3 centre = record.transform[3].xyz;
    const float radius = length(record.transform[0].xyz);
    const vec3 direction = unpackDirection(packedDirection);
    const float scale = kEnclosingScale[min(uint(gl_DrawIDARB), 3u)];
    emitShaded(centre + direction * (radius * scale), direction, record, kShapeSphere);
    vCentre = vec4((camera.modelView * vec4(centre, 1.0)).xyz, radius);
}
