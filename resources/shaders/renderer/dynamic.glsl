// Software Vulkan (Mesa 22.3's lavapipe) compiles a copy of a program at every draw and
// dispatch whose branch or loop bound it can work out from push constants and uniform
// blocks alone, and never frees the copies: memory grew with every frame drawn. A push or
// uniform value that decides a branch goes through dynamicValue(), which returns it
// unchanged in a form the device cannot work out ahead of the draw. Include this before
// any declaration; vertex programs define VX_VERTEX_STAGE first.
#ifndef VX_DYNAMIC_GLSL
#define VX_DYNAMIC_GLSL

#ifdef VX_VERTEX_STAGE
// The device offers no subgroup operations to vertex programs: a zero taken from the vertex
// index (never near 2^31) hides the value instead.
uint dynamicZero() { return uint(gl_VertexIndex) >> 31u; }
uint dynamicValue(uint v) { return v | dynamicZero(); }
int dynamicValue(int v) { return v | int(dynamicZero()); }
float dynamicValue(float v) { return uintBitsToFloat(floatBitsToUint(v) | dynamicZero()); }
#else
#extension GL_KHR_shader_subgroup_ballot : require
// The value is the same in every lane, so the first lane's is every lane's.
uint dynamicValue(uint v) { return subgroupBroadcastFirst(v); }
int dynamicValue(int v) { return subgroupBroadcastFirst(v); }
float dynamicValue(float v) { return subgroupBroadcastFirst(v); }
vec3 dynamicValue(vec3 v) { return subgroupBroadcastFirst(v); }
#endif

#endif
