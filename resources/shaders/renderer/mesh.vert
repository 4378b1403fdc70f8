#version 460
// Instanced meshes with normals (vector heads): the record's transform places the mesh.
#define VX_VERTEX_STAGE
#include "scene_io.glsl"

#ifdef FLOAT16
layout(location = 0) in uvec2 packedPositionNormal;
layout(location = 1) in uint packedNormal;
#else
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
#endif

void main() {
#ifdef FLOAT16
    const vec2 xy = unpackHalf2x16(packedPositionNormal.x);
    const vec2 zx = unpackHalf2x16(packedPositionNormal.y);
    const vec2 yz = unpackHalf2x16(packedNormal);
    const vec3 position = vec3(xy, zx.x);
    const vec3 normal = vec3(zx.y, yz);
#endif
    const Instance record = readInstance(push.records, uint(gl_InstanceIndex));
    const mat3 linear = mat3(record.transform);
    const vec3 point = (record.transform * vec4(position, 1.0)).xyz;
    emitShaded(point, normalize(transpose(inverse(linear)) * normal), record, kShapeMesh);
}
