#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The code point ranges of every atlas, each [first, end).
inline constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 6> atlasCharset{{
    {32, 126}, {160, 255}, {880, 1023}, {8192, 8303}, {8592, 8703}, {8704, 8959}}};

// Pixels per em of every atlas; also the label layout's size factor.
inline constexpr double kAtlasPixelsPerEm = 48.0;
// Distance range of the field in pixels on each side of an edge.
inline constexpr int kAtlasSpread = 2;

// Bounds as left, bottom, right, top.
struct GlyphBounds {
    double l = 0.0, b = 0.0, r = 0.0, t = 0.0;
};

// One glyph of an atlas: em-normalised plane bounds and advance, its box in the atlas.
struct GlyphGeometry {
    std::uint32_t codepoint = 0;
    std::uint32_t glyphIndex = 0;
    double advance = 0.0;
    bool whitespace = true;
    // Box in atlas pixels; rows count from the first bitmap row, the glyph's bottom there.
    int boxX = 0, boxY = 0, boxWidth = 0, boxHeight = 0;
    // Box origin relative to the pen in pixels (left edge, bottom edge, y up).
    int boxLeft = 0, boxBottom = 0;

    double getAdvance() const { return advance; }
    bool isWhitespace() const { return whitespace; }
    // Half a pixel inside the box, so texel centres meet the quad edges.
    GlyphBounds getQuadAtlasBounds() const;
    GlyphBounds getQuadPlaneBounds() const;
};

struct FontMetrics {
    double lineHeight = 0.0;
    double ascender = 0.0;
    double descender = 0.0;
};

// The glyphs of one font at one packing, looked up by code point.
class FontGlyphData {
public:
    const GlyphGeometry* getGlyph(std::uint32_t codepoint) const;
    const FontMetrics& getMetrics() const { return metrics; }

    std::vector<GlyphGeometry> glyphs;
    std::unordered_map<std::uint32_t, std::size_t> byCodepoint;
    FontMetrics metrics;
};

// Geometry and packed size of a font's atlas, before any field is rendered.
struct PackedAtlas {
    FontGlyphData glyphs;
    std::int32_t width = 0;
    std::int32_t height = 0;
    double fontScale = 1.0;
};

enum class AtlasStatus : std::uint8_t { Ok, CannotOpenFont, NoGlyphs, PackingFailed };

// Loads the charset's glyph metrics from the font file and packs their boxes into the
// smallest power-of-two square that holds them.
AtlasStatus packFontAtlas(const std::string& fontPath, double fontScale, PackedAtlas& out);

// A width x height x 3 bitmap (equal channels) and the code points whose field could not be
// rendered, which stay blank in it.
struct AtlasBitmap {
    std::vector<std::uint8_t> rgb;
    std::vector<std::uint32_t> failedCodepoints;
};

// A test seam: true makes that attempt (0 or 1) at the glyph fail as FreeType's failure would.
using GlyphRenderFault = std::function<bool(std::uint32_t codepoint, int attempt)>;

// Renders every non-whitespace glyph's distance field, spread over the global thread pool
// (the caller works too); a glyph that failed is tried once more on the calling thread.
AtlasBitmap generateAtlasBitmap(const std::string& fontPath, const PackedAtlas& atlas,
                                const GlyphRenderFault& fault = {});

// 64 hex digits naming the cache file: the file's name, scale, packed size and charset,
// and the file's size and modification time so that a replaced font is not mistaken
// for the old one.
std::string atlasCacheKey(const std::string& fontPath, double fontScale, std::int32_t width, std::int32_t height);
// "<folder>Font_<key>.png"; empty when there is no cache folder.
std::string atlasCachePath(const std::string& cacheFolder, const std::string& key);

// RGBA bytes of the cache file, or empty when it is missing, unreadable or of another size.
std::vector<std::uint8_t> loadCachedAtlas(const std::string& path, std::int32_t width, std::int32_t height);
// Writes the three-channel bitmap as an RGB PNG through a temporary file.
bool saveCachedAtlas(const std::string& path, const std::vector<std::uint8_t>& rgb, std::int32_t width,
                     std::int32_t height);

// (R, G, B) to (R, G, B, 255).
std::vector<std::uint8_t> rgbToRgba(const std::vector<std::uint8_t>& rgb);
