#version 460
// Isosurfaces: vertices in grid coordinates, placed by the pushed matrix; the instance
// index says which of the two surfaces (and so which colour) is drawn.
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
#define VX_VERTEX_STAGE
#include "scene_io.glsl"

#ifdef FLOAT16
layout(location = 0) in uvec2 packedPositionNormal;
layout(location = 1) in uint packedNormal;
#else
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
#endif

layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer SurfaceDrawBlock {
    uvec4 commands[2];
    uvec3 gridSize;
    float isoValue;
    float negativeIsoValue;
    vec4 colors[2];
    mat4 modelMatrix;
    uint stateBits;
    uint entity;
};

void main() {
#ifdef FLOAT16
    const vec2 xy = unpackHalf2x16(packedPositionNormal.x);
    const vec2 zx = unpackHalf2x16(packedPositionNormal.y);
    const vec3 position = vec3(xy, zx.x);
    const vec3 normal = vec3(zx.y, unpackHalf2x16(packedNormal));
#endif
    SurfaceDrawBlock block = SurfaceDrawBlock(uint64_t(push.records));
    Instance record;
    record.entity = block.entity;
    record.color = block.colors[min(gl_InstanceIndex, 1)];
    record.flags = block.stateBits;
    // The normals are generated in the structure's frame already.
    const vec3 scenePoint = (block.modelMatrix * vec4(position, 1.0)).xyz;
    emitShaded(scenePoint, normal, record, kShapeMesh);
    // The pushed matrix also carries the repetition cell, which the block's does not.
    gl_Position = push.surfaceMatrix * vec4(position, 1.0);
    const vec4 eye = camera.inverseProjection * gl_Position;
    vEye = eye.xyz / eye.w;
}
