/*
 * Turns a label's components into quads and an instance record. readLabelLayoutInput copies what
 * the layout needs out of the registry and fills in metadata placeholders; layoutLabelText then
 * works on that copy without a lock. It decodes the text, walks a pen over the code points and
 * emits four vertices per visible glyph, behind a first quad that spans the whole text. Once the
 * bounds are known, it moves everything to a common origin, aligns the lines by the pivot and
 * writes the instance.
 */
#include "vulkan/text/LabelTextLayout.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>
#include <shared_mutex>
#include <utility>

namespace {

// Plain ASCII ranges, so the result depends on neither the locale nor the sign of char; a byte of
// a multi-byte character ends the key.
bool isKeyCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

// Gathers the payload bits of each sequence: C3 A9 gives 3, then (3 << 6) | 0x29 = 0xE9. Malformed
// input is dropped without a replacement character.
std::vector<std::uint32_t> decodeUtf8(std::string_view text) {
    std::vector<std::uint32_t> out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        int length = 0;
        std::uint32_t c = 0;
        std::uint32_t least = 0;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        // least is the smallest code point that needs this length: C0 80 decodes to 0, below 0x80,
        // and is refused. A stray continuation byte matches no case and keeps length 0.
        if ((b & 0xE0) == 0xC0) length = 2, c = b & 0x1F, least = 0x80;
        else if ((b & 0xF0) == 0xE0) length = 3, c = b & 0x0F, least = 0x800;
        else if ((b & 0xF8) == 0xF0) length = 4, c = b & 0x07, least = 0x10000;
        // The length is checked against the end first, so a sequence cut off by the end of the
        // text is not read past it.
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= n;
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char next = p[i + static_cast<std::size_t>(k)];
            if ((next & 0xC0) != 0x80) valid = false;
            c = (c << 6) | (next & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not text.
        if (valid && (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) valid = false;
        // Skips a single byte, so a valid character right after a broken lead byte is still found.
        if (!valid) {
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

// Replaces {_key} with its metadata value. An unknown key stays as written, and inserted values
// are not scanned again, so a value containing a placeholder cannot loop.
std::string expandMetadataPlaceholders(const std::string& text, const Scene::MetadataContext& metadata) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{' && i + 1 < text.size() && text[i + 1] == '_') {
            std::size_t j = i + 2;
            while (j < text.size() && isKeyCharacter(text[j])) ++j;
            // Needs at least one key character after the underscore and a closing brace. The key
            // keeps its underscore: "{_a}" looks up "_a".
            if (j > i + 2 && j < text.size() && text[j] == '}') {
                const std::string key = text.substr(i + 1, j - i - 1);
                std::shared_lock lock(*metadata.mutex);
                auto it = metadata.entries.find(key);
                if (it != metadata.entries.end()) out += it->second;
                else out.append(text, i, j - i + 1);
                i = j + 1;
                continue;
            }
        }
        // A brace that opens no placeholder is copied alone, so in "{_{_a}" the inner one is still
        // recognised.
        out.push_back(text[i]);
        ++i;
    }
    return out;
}

// The pen moves in em units times labelScale, with y up; size is applied when a vertex is written.
// Kerning multiplies advances and leaves the glyph quads alone.
LabelLayout layoutLabelText(const LabelLayoutInput& input, const FontGlyphData& glyphs, std::int32_t atlasWidth,
                            std::int32_t atlasHeight) {
    // Labels in the structure scale the scene font size by 48, so 0.5 gives 24; style 0 takes the
    // pixel size directly.
    const double size = input.style != 0 ? 48.0 * input.sceneFontSize : input.pixelFontSize;
    const double labelScale = input.labelScale;
    const double kerning = input.kerning;
    const GlyphGeometry* spaceGlyph = glyphs.getGlyph(0x20);
    const double space = spaceGlyph ? spaceGlyph->getAdvance() : 0.0;
    const double lineHeight = glyphs.getMetrics().lineHeight;
    const double W = atlasWidth > 0 ? atlasWidth : 1;
    const double H = atlasHeight > 0 ? atlasHeight : 1;

    LabelLayout out;
    // Vertices 0 to 3 are held for the quad around the whole text and filled in after the loop.
    // Each glyph then adds a restart and four indices, so one visible glyph makes 8 vertices and
    // 10 indices.
    out.vertices.assign(4, LabelVertex{});
    out.indices = {0, 1, 2, 3, kLabelRestartIndex};
    float penX = 0.0f;
    float penY = 0.0f;
    bool superscript = false;
    bool subscript = false;
    // Inverted extremes, so the first glyph quad replaces all four.
    float minX = std::numeric_limits<float>::max(), minY = minX;
    float maxX = -std::numeric_limits<float>::max(), maxY = maxX;
    // Half-open vertex range of the current line; it starts at 4 to leave out the surrounding
    // quad.
    std::pair<std::size_t, std::size_t> line{4, 4};
    std::vector<std::pair<std::size_t, std::size_t>> lines;

    for (std::uint32_t c : decodeUtf8(input.text)) {
        // '^' and '~' are switches and are never drawn. Each one turns the other off, and the mode
        // lasts across line breaks until it is toggled.
        if (c == '^') {
            superscript = !superscript;
            subscript = false;
        } else if (c == '~') {
            subscript = !subscript;
            superscript = false;
        } else if (c == '\n') {
            penY = static_cast<float>(penY - labelScale * lineHeight * input.lineSpacing);
            penX = 0.0f;
            lines.push_back(line);
            line = {out.vertices.size(), out.vertices.size()};
        } else if (c == ' ') {
            // Spaces and tabs keep their full width in superscript and subscript; a tab is four
            // spaces wide, not a jump to a tab stop.
            penX = static_cast<float>(penX + space * kerning * labelScale);
        } else if (c == '\t') {
            penX = static_cast<float>(penX + 4.0 * space * kerning * labelScale);
        } else if (c >= 32) {
            // Falls back to '?' for a code point the font lacks; if that is missing too, the
            // character takes no room. Control characters other than tab and newline never get
            // here.
            const GlyphGeometry* glyph = glyphs.getGlyph(c);
            if (!glyph) glyph = glyphs.getGlyph('?');
            if (!glyph) continue;
            const double f = superscript || subscript ? 0.6 : 1.0;
            const double m = f * labelScale;
            if (!glyph->isWhitespace()) {
                const GlyphBounds a = glyph->getQuadAtlasBounds();
                const GlyphBounds p = glyph->getQuadPlaneBounds();
                double top = penY + m * p.t;
                double bottom = penY + m * p.b;
                // With f at 0.6 a superscript rises by 0.45 line heights and a subscript sinks by
                // 0.15, each times labelScale.
                if (superscript) {
                    top += 0.75 * labelScale * lineHeight * f;
                    bottom += 0.75 * labelScale * lineHeight * f;
                }
                if (subscript) {
                    top -= 0.25 * labelScale * lineHeight * 0.6;
                    bottom -= 0.25 * labelScale * lineHeight * 0.6;
                }
                const auto xL = static_cast<float>(size * (penX + m * p.l));
                const auto xR = static_cast<float>(size * (penX + m * p.r));
                const auto yB = static_cast<float>(size * bottom);
                const auto yT = static_cast<float>(size * top);
                const auto uL = static_cast<float>(a.l / W), uR = static_cast<float>(a.r / W);
                const auto vB = static_cast<float>(a.b / H), vT = static_cast<float>(a.t / H);
                const auto n = static_cast<std::uint32_t>(out.vertices.size());
                // Bottom left, top left, bottom right, top right: the order of a two-triangle
                // strip, with the same winding as the surrounding quad.
                out.vertices.push_back({xL, yB, uL, vB});
                out.vertices.push_back({xL, yT, uL, vT});
                out.vertices.push_back({xR, yB, uR, vB});
                out.vertices.push_back({xR, yT, uR, vT});
                minX = std::min({minX, xL, xR});
                maxX = std::max({maxX, xL, xR});
                minY = std::min({minY, yB, yT});
                maxY = std::max({maxY, yB, yT});
                out.indices.insert(out.indices.end(), {kLabelRestartIndex, n, n + 1, n + 2, n + 3});
                line.second = out.vertices.size();
                ++out.glyphQuads;
            }
            penX = static_cast<float>(penX + m * glyph->getAdvance() * kerning);
        }
    }
    // Without a glyph quad the bounds still hold their extremes, and the width would come out as
    // minus infinity.
    if (out.glyphQuads == 0) minX = minY = maxX = maxY = 0.0f;
    const float width = maxX - minX;
    const float height = maxY - minY;
    // The last line has no newline to close it; it is added if it drew something, so "a\n" counts
    // as one line.
    if (line.second > line.first) lines.push_back(line);

    out.vertices[0] = {minX, maxY, 0, 0};
    out.vertices[1] = {maxX, maxY, 0, 0};
    out.vertices[2] = {minX, minY, 0, 0};
    out.vertices[3] = {maxX, minY, 0, 0};
    // Moves the left edge to x = 0 and flips y, so the text runs from -height at its top to 0 at
    // its bottom.
    for (LabelVertex& v : out.vertices) {
        v.x -= minX;
        v.y = minY - v.y;
    }
    if (lines.size() > 1 && input.pivot[0] > 0.0f) {
        for (const auto& [first, end] : lines) {
            if (end <= first) continue;
            float lineMin = std::numeric_limits<float>::max();
            for (std::size_t i = first; i < end; ++i) lineMin = std::min(lineMin, out.vertices[i].x);
            // The last vertex of a line is the top right corner of its last glyph.
            const float lineRight = std::max(out.vertices[end - 1].x, lineMin);
            const float offset = (width - (lineRight - lineMin)) * input.pivot[0];
            for (std::size_t i = first; i < end; ++i) out.vertices[i].x += offset;
        }
    }

    LabelInstance& r = out.instance;
    if (input.style == 0) {
        r.position[0] = static_cast<float>(input.position[0]);
        // On-screen positions are flipped vertically: 0.25 becomes 0.75.
        r.position[1] = static_cast<float>(1.0 - input.position[1]);
        r.position[2] = 0.0f;
    } else {
        for (int i = 0; i < 3; ++i) r.position[i] = static_cast<float>(input.position[static_cast<std::size_t>(i)]);
    }
    // The offset belongs to labels placed in the structure: a label on the screen stands at
    // its position, whatever offset it kept from an earlier type.
    if (input.style != 0)
        for (int i = 0; i < 3; ++i) r.shift[i] = static_cast<float>(input.shift[static_cast<std::size_t>(i)]);
    r.size[0] = width;
    r.size[1] = height;
    r.anchor[0] = input.pivot[0];
    // Vertex y runs from -height to 0, so a pivot of 0 to 1 becomes -1 to 0 in units of the
    // height.
    r.anchor[1] = input.pivot[1] - 1.0f;
    for (int i = 0; i < 4; ++i) r.color[i] = input.color[static_cast<std::size_t>(i)];
    // Degrees to radians with the sign reversed: 90 becomes about -1.571.
    r.rotation = static_cast<float>(-input.rotationDegrees * std::numbers::pi / 180.0);
    // A label that is visible and lit but not selected gets 1 | 4 = 5.
    r.flags = (input.visible ? 1u : 0u) | (input.selected ? 2u : 0u) | (input.lighting ? 4u : 0u);
    r.entityId = input.entityId;
    return out;
}

// The handle is queried before the registry lock is taken. Components the entity lacks leave the
// defaults of LabelLayoutInput in place.
LabelLayoutInput readLabelLayoutInput(Structure& structure, std::uint32_t entity) {
    LabelLayoutInput in;
    in.entityId = entity;
    const EntityHandle handle(&structure, entity);
    in.visible = handle.isVisible();
    in.selected = handle.isSelected();
    in.lighting = handle.hasLighting();
    Scene::MetadataContext* metadata = nullptr;
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Entity e = toEntity(entity);
        const ecs::Registry& registry = structure.registry;
        if (const auto* data = registry.tryGet<Scene::LabelDataComponent>(e)) {
            in.text = data->text;
            in.pivot = data->pivot;
            in.sceneFontSize = data->sceneFontSize;
            in.pixelFontSize = data->pixelFontSize;
            in.kerning = data->kerning;
            in.lineSpacing = data->lineSpacing;
        }
        if (const auto* style = registry.tryGet<Scene::UnionStyleComponent>(e)) in.style = style->value;
        if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e)) in.position = c->value;
        if (const auto* s = registry.tryGet<Scene::SpatialShiftComponent>(e)) in.shift = s->value;
        if (const auto* rot = registry.tryGet<Scene::OSDRotationComponent>(e)) in.rotationDegrees = rot->value;
        if (const auto* color = registry.tryGet<Scene::ColorComponent>(e)) in.color = color->value;
        in.labelScale = structure.sceneContext()->labelScale;
        metadata = structure.metadataContext();
    }
    bool anyMetadata = false;
    {
        // Taken after the registry lock is released, and dropped before the expansion, which locks
        // the same mutex for each placeholder; a thread must not lock a shared_mutex it already
        // holds. With no entries the text stays as it is, just as unknown keys would leave it.
        std::shared_lock lock(*metadata->mutex);
        anyMetadata = !metadata->entries.empty();
    }
    if (anyMetadata) in.text = expandMetadataPlaceholders(in.text, *metadata);
    return in;
}
