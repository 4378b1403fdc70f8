// The splat buffer (SplatBuffer.h), written by the culling's splat of far atoms and bonds and
// read by the scene pass's resolve. Words from the start: the resolve's indexed indirect draw
// of tile quads, in batches as impostors are; the count of listed tiles, which with the three
// words after it is the indirect draw of a point a tile; then a mask of the touched tiles, one
// bit per tile with every row of tiles starting a new word. The list of touched tiles and the
// 64-bit pixels follow at offsets that the host hands over.
const uint kSplatTileSize = 16u;
const uint kSplatInstancesWord = 1u;
const uint kSplatTileCountWord = 5u;
const uint kSplatMaskWord = 12u;

uint splatTilesAcross(uint pixels) { return (pixels + kSplatTileSize - 1u) / kSplatTileSize; }
uint splatMaskRowWords(uint width) { return (splatTilesAcross(width) + 31u) / 32u; }
// A listed tile: its column low, its row high.
uint packSplatTile(uvec2 tile) { return tile.x | (tile.y << 16); }
uvec2 unpackSplatTile(uint packed) { return uvec2(packed & 0xFFFFu, packed >> 16); }

// A splatted record as the resolve reads it, written by the culling into the far-level region
// of its list (which a splatting list does not draw), from this word of the region on, up to
// three words later so that the records start 16-byte aligned in their buffer, for the
// resolve's 64-bit loads and its fetches of four words a texel: the eye-space centre; the map
// from eye space to the unit sphere (spheres) or the unit axis, the radius and the half length
// (cylinders: the cast's frame, made once); then entity, colour and flags (selection cleared
// when it is not shown).
const uint kSplatRecordsWord = 8u;
uint splatRecordsWord(uint regionWord) { return kSplatRecordsWord + ((0u - regionWord) & 3u); }
const uint kSplatRecordWords = 16u;
const uint kSplatRecordEntity = 12u;
const uint kSplatRecordColor = 13u;
const uint kSplatRecordFlags = 14u;
