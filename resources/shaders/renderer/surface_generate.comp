#version 460
// Writes the vertices of one isosurface (the phase's) from its draw command's first vertex
// on, one grid column per invocation: each column reserves its room with one atomic add,
// so the command's vertex count ends as the number written.
#include "dynamic.glsl"
#include "surface_geometry.glsl"

const uint kModelWord = 21u;

// Central differences inside the grid, one-sided on its faces.
vec3 gradientAt(uvec3 n, uvec3 p) {
    vec3 g;
    for (uint axis = 0u; axis < 3u; ++axis) {
        uvec3 lo = p;
        uvec3 hi = p;
        if (p[axis] > 0u) lo[axis] -= 1u;
        if (p[axis] + 1u < n[axis]) hi[axis] += 1u;
        g[axis] = (gridValue(n, hi) - gridValue(n, lo)) / float(max(hi[axis] - lo[axis], 1u));
    }
    return g;
}

// Out of the inside of the surface, in the structure's frame when the grid vectors are
// known; "Inverse" surfaces turn it round.
vec3 outwardNormal(vec3 gradient) {
    vec3 n = -gradient;
    const mat3 inverseGrid = mat3(push.inverseGrid[0], push.inverseGrid[1], push.inverseGrid[2], push.inverseGrid[3],
                                  push.inverseGrid[4], push.inverseGrid[5], push.inverseGrid[6], push.inverseGrid[7],
                                  push.inverseGrid[8]);
    if (dynamicValue(push.skewed) != 0u) {
        n = inverseGrid * n;
    } else {
        const vec3 scale = vec3(inverseGrid[0][0], inverseGrid[1][1], inverseGrid[2][2]);
        if (dynamicValue(scale) != vec3(0.0)) n *= scale;
    }
    const float len = length(n);
    return len > 0.0 ? n / len : vec3(0.0, 0.0, 1.0);
}

mat3 gridToStructure() {
    mat3 m;
    for (uint c = 0u; c < 3u; ++c)
        for (uint r = 0u; r < 3u; ++r) m[c][r] = uintBitsToFloat(push.draw.words[kModelWord + 4u * c + r]);
    return m;
}

void writeVertex(uint index, vec3 position, vec3 normal) {
#ifdef FLOAT16
    const uint w = 3u * index;
    push.vertices.words[w] = packHalf2x16(position.xy);
    push.vertices.words[w + 1u] = packHalf2x16(vec2(position.z, normal.x));
    push.vertices.words[w + 2u] = packHalf2x16(normal.yz);
#else
    const uint w = 6u * index;
    for (uint i = 0u; i < 3u; ++i) {
        push.vertices.words[w + i] = floatBitsToUint(position[i]);
        push.vertices.words[w + 3u + i] = floatBitsToUint(normal[i]);
    }
#endif
}

void main() {
    const uvec3 n = gridSize();
    if (n.x < 2u || n.y < 2u || n.z < 2u) return;
    const float level = isoLevel();
    const mat3 model = gridToStructure();
    const float facing = push.styleOne == 1u ? -1.0 : 1.0;
    uvec3 offsets[8];
    for (uint i = 0u; i < 8u; ++i) offsets[i] = cornerOffset(i);

    for (uint y = gl_GlobalInvocationID.y; y + 1u < n.y; y += columnStep().y) {
        for (uint x = gl_GlobalInvocationID.x; x + 1u < n.x; x += columnStep().x) {
            const uint triangles = columnTriangles(n, uvec2(x, y), level);
            if (triangles == 0u) continue;
            uint next = push.draw.words[4u * push.phase + 2u] + atomicAdd(push.draw.words[4u * push.phase], 3u * triangles);
            for (uint z = 0u; z + 1u < n.z; ++z) {
                const uvec3 base = uvec3(x, y, z);
                float corners[8];
                const uint c = cubeCase(n, base, level, corners);
                const uint count = caseTriangles(c);
                if (count == 0u) continue;
                vec3 gradients[8];
                for (uint i = 0u; i < 8u; ++i) gradients[i] = gradientAt(n, base + offsets[i]);
                for (uint t = 0u; t < count; ++t) {
                    vec3 p[3];
                    vec3 g[3];
                    for (uint k = 0u; k < 3u; ++k) {
                        const uint edge = tableByte(kTriangleTable + 16u * c + 3u * t + k);
                        const uint a = tableByte(kEdgeCorners + 2u * edge);
                        const uint b = tableByte(kEdgeCorners + 2u * edge + 1u);
                        const float span = corners[b] - corners[a];
                        const float f = span != 0.0 ? clamp((level - corners[a]) / span, 0.0, 1.0) : 0.5;
                        p[k] = vec3(base) + mix(vec3(offsets[a]), vec3(offsets[b]), f);
                        g[k] = mix(gradients[a], gradients[b], f);
                    }
                    // Wound clockwise about the outward normal, as the surface pipeline's
                    // front face is, whatever the table's order and the grid's handedness.
                    const vec3 face = cross(model * (p[1] - p[0]), model * (p[2] - p[0]));
                    vec3 normals[3];
                    for (uint k = 0u; k < 3u; ++k) normals[k] = outwardNormal(g[k]);
                    const bool turn = dot(face, normals[0] + normals[1] + normals[2]) > 0.0;
                    writeVertex(next, p[0], facing * normals[0]);
                    writeVertex(next + 1u, p[turn ? 2 : 1], facing * normals[turn ? 2 : 1]);
                    writeVertex(next + 2u, p[turn ? 1 : 2], facing * normals[turn ? 1 : 2]);
                    next += 3u;
                }
            }
        }
    }
}
