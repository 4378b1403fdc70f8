#version 460
// Polyhedra: meshes already in the structure's frame, one constant record per draw.
#define VX_VERTEX_STAGE
#include "scene_io.glsl"

#ifdef FLOAT16
layout(location = 0) in uvec2 packedPositionNormal;
layout(location = 1) in uint packedNormal;
#else
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
#endif
layout(location = 2) in vec3 recordOrigin;
layout(location = 3) in vec4 recordColor;
layout(location = 4) in uint recordFlags;
layout(location = 5) in uint recordEntity;

void main() {
#ifdef FLOAT16
    const vec2 xy = unpackHalf2x16(packedPositionNormal.x);
    const vec2 zx = unpackHalf2x16(packedPositionNormal.y);
    const vec3 position = vec3(xy, zx.x);
    const vec3 normal = vec3(zx.y, unpackHalf2x16(packedNormal));
#endif
    Instance record;
    record.entity = recordEntity;
    record.color = recordColor;
    record.flags = recordFlags;
    emitShaded(recordOrigin + position, normal, record, kShapeMesh);
}
