#version 460
// Capped cylinders (the unit cylinder spans z from -0.5 to 0.5 under the record's
// transform) ray-cast inside a quad that encloses their outline on screen.
#define VX_VERTEX_STAGE
#include "scene_io.glsl"
#include "impostor.glsl"

void main() {
    uint slot;
    uint corner;
    if (!impostorSlot(uint(gl_VertexIndex), slot, corner)) {
        emitNothing();
        return;
    }
    const Instance record = readInstance(push.records, slot);
    const mat3 toEye = mat3(camera.modelView);
    const vec3 centre = (camera.modelView * vec4(record.transform[3].xyz, 1.0)).xyz;
    const vec3 axis = toEye * record.transform[2].xyz;
    const float radius = length(toEye * record.transform[0].xyz);
    const float len = length(axis);
    vec3 axisX;
    vec3 axisY;
    vec2 halfSize;
    if (perspectiveView()) {
        const vec3 u = len > 0.0 ? axis / len : vec3(1.0, 0.0, 0.0);
        // The plane through the axis facing the eye: seen from the eye, a point up to one
        // radius in front of it moves outwards from the eye's foot by at most D / (D - r).
        const float along = dot(-centre, u);
        const vec3 across = -centre - along * u;
        const float d = length(across);
        if (d > 2.0 * radius) {
            const float k = d / (d - radius);
            axisX = u;
            axisY = cross(across / d, u);
            halfSize = vec2(k * 0.5 * len + (k - 1.0) * abs(along), k * radius);
        } else if (!perspectiveSquare(centre, length(vec2(0.5 * len, radius)), axisX, axisY, halfSize)) {
            emitNothing();
            return;
        }
    } else {
        // The outline lies within one radius of the axis drawn on screen.
        const vec2 s = axis.xy;
        const float l = length(s);
        const vec2 dir = l > 1e-6 * radius ? s / l : vec2(1.0, 0.0);
        axisX = vec3(dir, 0.0);
        axisY = vec3(-dir.y, dir.x, 0.0);
        halfSize = vec2(0.5 * l + radius, radius);
    }
    emitImpostor(centre, axisX, axisY, halfSize, corner, record, kShapeCylinder);
    vCentre = vec4(centre, radius);
    vAxis = axis;
}
