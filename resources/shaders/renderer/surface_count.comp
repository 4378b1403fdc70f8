#version 460
// Adds the vertex count of one isosurface (the phase's) to its draw command, one grid
// column per invocation.
#include "surface_geometry.glsl"

void main() {
    const uvec3 n = gridSize();
    if (n.x < 2u || n.y < 2u || n.z < 2u) return;
    const float level = isoLevel();
    uint triangles = 0u;
    for (uint y = gl_GlobalInvocationID.y; y + 1u < n.y; y += columnStep().y)
        for (uint x = gl_GlobalInvocationID.x; x + 1u < n.x; x += columnStep().x)
            triangles += columnTriangles(n, uvec2(x, y), level);
    if (triangles != 0u) atomicAdd(push.draw.words[4u * push.phase], 3u * triangles);
}
