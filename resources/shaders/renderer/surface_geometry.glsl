#extension GL_EXT_buffer_reference : require
#extension GL_EXT_scalar_block_layout : require

layout(local_size_x = 16, local_size_y = 16, local_size_z = 1) in;

layout(buffer_reference, scalar, buffer_reference_align = 4) buffer Words { uint words[]; };
layout(buffer_reference, scalar, buffer_reference_align = 4) readonly buffer Values { float values[]; };

layout(push_constant, scalar) uniform SurfacePush {
    Words tables;
    Values grid;
    Words draw;
    Words vertices;
    uint phase;
    uint styleOne;
    uint skewed;
    float inverseGrid[9];
} push;

// Byte offsets of the marching-cubes tables in their block.
const uint kCornerOffsets = 0u;
const uint kTriangleCounts = 536u;
const uint kEdgeCorners = 792u;
const uint kTriangleTable = 816u;

// Words of the draw block: the two draw commands, then the grid size and iso value.
const uint kGridSizeWord = 8u;
const uint kIsoWord = 11u;

uint tableByte(uint offset) { return (push.tables.words[offset >> 2u] >> ((offset & 3u) * 8u)) & 0xFFu; }

uvec3 gridSize() {
    return uvec3(push.draw.words[kGridSizeWord], push.draw.words[kGridSizeWord + 1u], push.draw.words[kGridSizeWord + 2u]);
}

// Both surfaces are found as "above the iso value": the negative one on the negated grid,
// so its inside is where the data lie below minus the iso value.
float phaseSign() { return push.phase == 0u ? 1.0 : -1.0; }
float isoLevel() { return uintBitsToFloat(push.draw.words[kIsoWord]); }

// The grid as every producer of volumetric data stores it: axis 2 fastest, axis 0 slowest.
float gridValue(uvec3 n, uvec3 p) { return phaseSign() * push.grid.values[(p.x * n.y + p.y) * n.z + p.z]; }

uvec3 cornerOffset(uint corner) {
    const uint o = kCornerOffsets + 3u * corner;
    return uvec3(tableByte(o), tableByte(o + 1u), tableByte(o + 2u));
}

// The case of the cube at `base` and its eight corner values.
uint cubeCase(uvec3 n, uvec3 base, float level, out float corners[8]) {
    uint c = 0u;
    for (uint i = 0u; i < 8u; ++i) {
        corners[i] = gridValue(n, base + cornerOffset(i));
        if (corners[i] > level) c |= 1u << i;
    }
    return c;
}

uint caseTriangles(uint c) { return tableByte(kTriangleCounts + c); }

// The triangles of one column of cubes, bottom to top.
uint columnTriangles(uvec3 n, uvec2 column, float level) {
    uint triangles = 0u;
    float corners[8];
    for (uint z = 0u; z + 1u < n.z; ++z) triangles += caseTriangles(cubeCase(n, uvec3(column, z), level, corners));
    return triangles;
}

// The dispatch covers the columns in steps of its whole size when its group counts were
// clamped below the grid's.
uvec2 columnStep() { return gl_NumWorkGroups.xy * gl_WorkGroupSize.xy; }
