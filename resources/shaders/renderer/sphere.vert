#version 460
// Spheres, and atoms drawn as displacement ellipsoids: the record's transform maps the unit
// sphere onto the surface, which the fragment program ray-casts inside a quad around it.
#extension GL_EXT_buffer_reference_uvec2 : require
#define VX_VERTEX_STAGE
#include "scene_io.glsl"
#include "impostor.glsl"
#include "splat.glsl"

layout(location = 0) in uint batchVertex;

void main() {
    if (emitsOnly(kShapeSplat) || (mayEmit(kShapeSplat) && push.ellipsePass == kResolveSplats)) {
        // Quads over the tiles that the culling splatted into, batched as impostors are (no
        // batch when it splatted nothing), or a point a tile (word 9 of the resolve's words set):
        // the fragment program's cost at every pixel of the view would be the frame's largest.
        emitNothing();
        vEntity = uvec3(0u, 0u, kShapeSplat);
        const uvec2 address = uvec2(floatBitsToUint(push.surfaceMatrix[0][0]), floatBitsToUint(push.surfaceMatrix[0][1]));
        RecordBuffer splats = RecordBuffer(address);
        const uint listWord = floatBitsToUint(push.surfaceMatrix[1][3]);
        if (dynamicValue(floatBitsToUint(push.surfaceMatrix[2][1])) != 0u) {
            // A point of a tile's size over each listed tile, in a viewport of whole tiles.
            const uvec2 tile = unpackSplatTile(splats.words[listWord + uint(gl_VertexIndex)]);
            const vec2 tiles = vec2(uvec2(splatTilesAcross(push.width), splatTilesAcross(push.height)));
            gl_Position = vec4((vec2(tile) + 0.5) / tiles * 2.0 - 1.0, 0.5, 1.0);
            gl_PointSize = float(kSplatTileSize);
            return;
        }
        const uint local = uint(gl_InstanceIndex - gl_BaseInstanceARB) * kImpostorsPerBatch + batchVertex / 4u;
        if (local >= splats.words[kSplatTileCountWord]) return;
        const uvec2 tile = unpackSplatTile(splats.words[listWord + local]);
        // A run of touched tiles along a row is one quad, drawn by its first tile: the device
        // sets up every triangle on one thread.
        const uint rowWords = splatMaskRowWords(dynamicValue(push.width));
        const uint row = kSplatMaskWord + tile.y * rowWords;
        const uint before = tile.x - 1u;
        if (tile.x > 0u && (splats.words[row + before / 32u] & (1u << (before % 32u))) != 0u) return;
        uint end = splatTilesAcross(push.width);
        const uint next = tile.x + 1u;
        for (uint w = next / 32u; w < rowWords; ++w) {
            const uint gaps = ~splats.words[row + w] & (w == next / 32u ? ~0u << (next % 32u) : ~0u);
            if (gaps != 0u) {
                end = min(end, w * 32u + uint(findLSB(gaps)));
                break;
            }
        }
        const uint corner = batchVertex % 4u;
        const uvec2 at = uvec2((corner & 1u) != 0u ? end : tile.x, tile.y + (corner >> 1));
        // Tile edges fall on pixel edges, so that every pixel is shaded once; the view clips
        // the last row and column.
        gl_Position = vec4(vec2(at * kSplatTileSize) / vec2(push.width, push.height) * 2.0 - 1.0, 0.5, 1.0);
        return;
    }
    uint slot;
    uint corner;
    if (!impostorSlot(batchVertex, slot, corner)) {
        emitNothing();
        return;
    }
    const Instance record = readInstance(push.records, slot);
    const mat3 linear = mat3(camera.modelView) * mat3(record.transform);
    const vec3 centre = (camera.modelView * vec4(record.transform[3].xyz, 1.0)).xyz;
    vec3 axisX = vec3(1.0, 0.0, 0.0);
    vec3 axisY = vec3(0.0, 1.0, 0.0);
    vec2 halfSize;
    if (perspectiveView()) {
        // The columns of sphere and ellipsoid transforms are orthogonal: the longest is the bound.
        const float radius = max(max(length(linear[0]), length(linear[1])), length(linear[2]));
        if (!perspectiveSquare(centre, radius, axisX, axisY, halfSize)) {
            emitNothing();
            return;
        }
    } else {
        // The exact screen extent of the ellipsoid: the lengths of the transform's rows.
        halfSize = vec2(length(vec3(linear[0].x, linear[1].x, linear[2].x)),
                        length(vec3(linear[0].y, linear[1].y, linear[2].y)));
    }
    emitImpostor(centre, axisX, axisY, halfSize, corner, record, kShapeSphere);
    vCentre = vec4(centre, 0.0);
    vInverse = inverse(linear);
}
