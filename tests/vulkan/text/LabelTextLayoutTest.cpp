/*
 * Pins down how label text becomes quads, indices and an instance record, using made-up glyph
 * metrics so that the expected positions can be worked out by hand. The helpers build an input,
 * lay it out against a 128 x 256 atlas and read single quads back, while the tests vary markup,
 * whitespace, pivot, missing glyphs and placement. The steps around the layout are covered too:
 * UTF-8 decoding and metadata placeholders for the text, index width and byte packing for the
 * buffer.
 */
#include "vulkan/text/LabelRenderData.h"
#include "vulkan/text/LabelTextLayout.h"

#include "scene/SceneContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

constexpr double kLineHeight = 1.25;

// Every glyph is a 10 x 20 pixel box with advance 0.5 em; the space is 0.25 em wide.
FontGlyphData syntheticGlyphs(bool withQuestionMark = true) {
    FontGlyphData data;
    data.metrics.lineHeight = kLineHeight;
    auto add = [&](std::uint32_t c, bool whitespace, double advance) {
        GlyphGeometry g;
        g.codepoint = c;
        g.advance = advance;
        g.whitespace = whitespace;
        if (!whitespace) {
            // The boxes sit in an 8 x 8 grid of 12 x 24 texel cells, which fits the 128 x 256
            // atlas. 'A' is 65, so it gets column 1 and row 0, at (12, 0). Codepoints 64 apart,
            // such as '0' and 'p', share a cell, which does no harm because only coordinates are
            // compared.
            g.boxX = static_cast<int>(c % 8) * 12;
            g.boxY = static_cast<int>(c / 8 % 8) * 24;
            g.boxWidth = 10;
            g.boxHeight = 20;
            g.boxLeft = -2;
            g.boxBottom = -6;
        }
        // The map stores the index the glyph is about to get, so this has to run before push_back.
        data.byCodepoint.emplace(c, data.glyphs.size());
        data.glyphs.push_back(g);
    };
    add(' ', true, 0.25);
    // The range covers digits, both cases of letters and '?', which can be left out to test the
    // fallback.
    for (std::uint32_t c = '0'; c <= 'z'; ++c)
        if (c != '?' || withQuestionMark) add(c, false, 0.5);
    return data;
}

LabelLayoutInput onScreen(std::string text) {
    LabelLayoutInput in;
    in.text = std::move(text);
    in.style = 0;
    in.pixelFontSize = 10.0f;
    in.pivot = {0.0f, 0.0f};
    return in;
}

LabelLayout layout(const LabelLayoutInput& in, const FontGlyphData& glyphs = syntheticGlyphs()) {
    return layoutLabelText(in, glyphs, 128, 256);
}

// The first four vertices belong to the box, so glyph quad n starts at vertex 4 + 4n. Its first
// vertex carries the left and bottom edges, its fourth the right one.
float quadLeft(const LabelLayout& l, std::size_t quad) { return l.vertices[4 + 4 * quad].x; }
float quadBottom(const LabelLayout& l, std::size_t quad) { return l.vertices[4 + 4 * quad].y; }

}  // namespace

TEST(LabelTextLayoutTest, OneGlyphGivesTheBoxQuadAndOneStrip) {
    const LabelLayout l = layout(onScreen("A"));
    ASSERT_EQ(l.vertices.size(), 8u);
    // The box strip comes first, then two restart indices, then the strip of the glyph; no restart
    // follows the last quad.
    const std::vector<std::uint32_t> expected{0, 1, 2, 3, kLabelRestartIndex, kLabelRestartIndex, 4, 5, 6, 7};
    EXPECT_EQ(l.indices, expected);
    // The glyph quad fills the box exactly: x from 0 to width, y from -height to 0.
    EXPECT_FLOAT_EQ(l.instance.size[0], 10.0f * 9.0f / 48.0f);
    // Half a texel comes off each side of the 10 x 20 box. The remaining 9 x 19 texels, at 48 to
    // the em and font size 10, measure 1.875 x 3.958.
    EXPECT_FLOAT_EQ(l.instance.size[1], 10.0f * 19.0f / 48.0f);
    EXPECT_FLOAT_EQ(l.vertices[0].x, 0.0f);
    EXPECT_FLOAT_EQ(l.vertices[0].y, -l.instance.size[1]);
    EXPECT_FLOAT_EQ(l.vertices[3].x, l.instance.size[0]);
    EXPECT_FLOAT_EQ(l.vertices[3].y, 0.0f);
    // Atlas bounds half a texel inside the glyph's box, no vertical flip.
    const std::uint32_t a = 'A';
    // For 'A' this is 12.5 / 128 across, and the two v bounds below are 0.5 / 256 and 19.5 / 256.
    EXPECT_FLOAT_EQ(l.vertices[4].u, (a % 8 * 12 + 0.5f) / 128.0f);
    EXPECT_FLOAT_EQ(l.vertices[4].v, (a / 8 % 8 * 24 + 0.5f) / 256.0f);
    EXPECT_FLOAT_EQ(l.vertices[7].v, (a / 8 % 8 * 24 + 19.5f) / 256.0f);
}

TEST(LabelTextLayoutTest, SubscriptAndSuperscriptShiftBySizeAndLineHeight) {
    struct Case {
        const char* name;
        const char* text;
        double raise;  // of the second quad against an unshifted glyph, in units of labelScale x lineHeight
    };
    const Case cases[] = {
        {"subscript lowers", "H~2~O", -0.15},
        {"superscript raises", "m^2^", 0.45},
        {"an unclosed code stays on to the end", "x^2", 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LabelLayoutInput in = onScreen(c.text);
        in.labelScale = 1.5f;
        const LabelLayout l = layout(in);
        ASSERT_GE(l.glyphQuads, 2u);
        // Plane bottom -5.5 px in ems; the shifted glyph is at 0.6 of the size.
        const double base = -5.5 / 48.0;
        // The y axis points down, hence unshifted minus shifted. For the subscript that is 10 x
        // (-0.1719 - (-0.1031 - 0.2813)) = 2.125, a larger y and so lower; the superscript gives
        // -9.125.
        const double expectedGap = 10.0 * ((1.5 * base) - (1.5 * 0.6 * base + c.raise * 1.5 * kLineHeight));
        EXPECT_NEAR(quadBottom(l, 1) - quadBottom(l, 0), expectedGap, 1e-4);
    }
    EXPECT_EQ(layout(onScreen("x~")).glyphQuads, 1u) << "a trailing code draws nothing";
}

TEST(LabelTextLayoutTest, TabIsFourSpaceAdvances) {
    LabelLayoutInput in = onScreen("a\tb");
    in.kerning = 1.2f;
    const LabelLayout tab = layout(in);
    in.text = "a    b";
    const LabelLayout spaces = layout(in);
    ASSERT_EQ(tab.glyphQuads, 2u);
    // Kerning scales the advance of the letter and of the spaces alike: 10 x 1.5 x 1.2 = 18.
    EXPECT_NEAR(quadLeft(tab, 1) - quadLeft(tab, 0), 10.0 * (0.5 + 4 * 0.25) * 1.2, 1e-4);
    EXPECT_NEAR(quadLeft(tab, 1), quadLeft(spaces, 1), 1e-4);
}

TEST(LabelTextLayoutTest, LinesAlignByPivot) {
    LabelLayoutInput in = onScreen("ab\nc");
    const LabelLayout left = layout(in);
    in.pivot = {0.5f, 0.0f};
    const LabelLayout centred = layout(in);
    EXPECT_FLOAT_EQ(quadLeft(left, 2), 0.0f);
    // Vertex 4 is the left edge of "a" and 11 the right edge of "b"; 12 and 15 bound "c" on the
    // second line. Centring moves the shorter line by half the difference in width.
    const float lineWidth1 = left.vertices[11].x - left.vertices[4].x;
    const float lineWidth2 = left.vertices[15].x - left.vertices[12].x;
    EXPECT_NEAR(quadLeft(centred, 2), (lineWidth1 - lineWidth2) / 2.0f, 1e-5);
    EXPECT_FLOAT_EQ(quadLeft(centred, 0), quadLeft(left, 0)) << "the widest line does not move";
}

TEST(LabelTextLayoutTest, MissingGlyphsFallBackToQuestionMarkOrAreSkipped) {
    EXPECT_EQ(layout(onScreen("a\xCE\xA9")).glyphQuads, 2u) << "omega drawn as ?";
    // With no '?' in the font there is nothing to fall back to, so the codepoint is dropped and
    // "a" remains.
    const LabelLayout skipped = layout(onScreen("a\xCE\xA9"), syntheticGlyphs(false));
    EXPECT_EQ(skipped.glyphQuads, 1u);
    EXPECT_EQ(layout(onScreen("   \n ^~")).glyphQuads, 0u);
    const LabelLayout empty = layout(onScreen(" "));
    EXPECT_EQ(empty.instance.size[0], 0.0f) << "no glyph quad: a zero box, not infinities";
}

TEST(LabelTextLayoutTest, InstanceRecordCarriesPlacementAndFlags) {
    LabelLayoutInput in = onScreen("a");
    in.position = {0.25, 0.75, 5.0};
    in.rotationDegrees = 90.0f;
    in.pivot = {1.0f, 0.5f};
    in.visible = false;
    in.selected = true;
    in.lighting = true;
    in.entityId = 77;
    const LabelInstance r = layout(in).instance;
    EXPECT_FLOAT_EQ(r.position[0], 0.25f);
    // The screen's y is turned over, 1 - 0.75 = 0.25, and the depth of 5 is dropped; a label in
    // the structure keeps it. Rotation becomes radians with the sign reversed.
    EXPECT_FLOAT_EQ(r.position[1], 0.25f);
    EXPECT_FLOAT_EQ(r.position[2], 0.0f);
    EXPECT_FLOAT_EQ(r.rotation, static_cast<float>(-M_PI / 2));
    EXPECT_FLOAT_EQ(r.anchor[1], -0.5f);
    // Two bits, 2 + 4, are set for a label that is selected and lit but not visible.
    EXPECT_EQ(r.flags, 6u);
    EXPECT_EQ(r.entityId, 77u);
    in.style = 1;
    EXPECT_FLOAT_EQ(layout(in).instance.position[2], 5.0f);

    // The offset moves a label in the structure and not one on the screen.
    in.shift = {0.5, -0.25, 2.0};
    const LabelInstance placed = layout(in).instance;
    EXPECT_FLOAT_EQ(placed.shift[0], 0.5f);
    EXPECT_FLOAT_EQ(placed.shift[1], -0.25f);
    EXPECT_FLOAT_EQ(placed.shift[2], 2.0f);
    // The shift stays set in the input, so the zeros below show that the style discards it.
    in.style = 0;
    const LabelInstance onScreen = layout(in).instance;
    EXPECT_EQ(onScreen.shift[0], 0.0f);
    EXPECT_EQ(onScreen.shift[1], 0.0f);
    EXPECT_EQ(onScreen.shift[2], 0.0f);
}

TEST(LabelTextLayoutTest, Utf8DecoderSkipsBrokenBytes) {
    // C3 85 decodes as 3 x 64 + 5 = 0xC5.
    EXPECT_EQ(decodeUtf8("A\xC3\x85"), (std::vector<std::uint32_t>{'A', 0xC5}));
    EXPECT_EQ(decodeUtf8("\xE2\x82"), (std::vector<std::uint32_t>{})) << "truncated";
    EXPECT_EQ(decodeUtf8("\xFFx\xC0\xAF"), (std::vector<std::uint32_t>{'x'})) << "invalid lead, overlong";
    // The length is given because a view made from the bare literal would end at the zero byte.
    EXPECT_EQ(decodeUtf8(std::string_view("a\0b", 3)), (std::vector<std::uint32_t>{'a', 0, 'b'}));
}

TEST(LabelTextLayoutTest, PlaceholdersComeFromTheMetadata) {
    Scene::MetadataContext metadata;
    metadata.entries["_cell"] = "5.43 A";
    // Keys are stored with their leading underscore, and may hold a dash, digits and further
    // underscores.
    metadata.entries["_x-y_1"] = "ok";
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {"known key", "a = {_cell}!", "a = 5.43 A!"},
        {"key characters", "{_x-y_1}", "ok"},
        {"unknown key kept", "{_volume}", "{_volume}"},
        {"only the underscore", "{_}", "{_}"},
        {"brace and space", "{ _cell}", "{ _cell}"},
        {"unclosed then a placeholder", "{_ab{_cell}", "{_ab5.43 A"},
    };
    for (const Case& c : cases) EXPECT_EQ(expandMetadataPlaceholders(c.text, metadata), c.expected) << c.name;
}

TEST(LabelTextLayoutTest, IndexWidthFollowsVertexCount) {
    // 62 glyphs and the box make 63 x 4 = 252 vertices, which 8-bit indices can address with 0xFF
    // kept free for the restart. One more glyph makes 256 vertices and would need index 255
    // itself.
    const std::string sixtyTwo(62, 'a');
    const LabelLayout l62 = layout(onScreen(sixtyTwo));
    const LabelLayout l63 = layout(onScreen(sixtyTwo + "a"));
    ASSERT_EQ(l62.vertices.size(), 252u);
    ASSERT_EQ(l63.vertices.size(), 256u);
    EXPECT_EQ(chooseLabelIndexType(l62.vertices.size(), true), VK_INDEX_TYPE_UINT8_EXT);
    EXPECT_EQ(chooseLabelIndexType(l63.vertices.size(), true), VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(chooseLabelIndexType(l62.vertices.size(), false), VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(chooseLabelIndexType(65534, false), VK_INDEX_TYPE_UINT16);
    EXPECT_EQ(chooseLabelIndexType(65535, false), VK_INDEX_TYPE_UINT32);

    const std::vector<std::uint8_t> bytes = assembleLabelBuffer(l62, VK_INDEX_TYPE_UINT8_EXT);
    // The vertices take 16 x 252 = 4032 bytes; the indices follow directly, and the total is
    // rounded up to a multiple of four.
    const std::size_t indexOffset = kLabelVertexOffset + 16 * 252;
    ASSERT_EQ(bytes.size(), (indexOffset + l62.indices.size() + 3) / 4 * 4);
    std::uint32_t indexCount = 0;
    std::memcpy(&indexCount, bytes.data(), 4);
    // The buffer opens with the index count: five for each of the 62 glyphs and five more for the
    // box, 315 in all.
    EXPECT_EQ(indexCount, 5u + 5u * 62u);
    EXPECT_EQ(bytes[indexOffset + 4], 0xFF) << "restart narrowed with the indices";
    // Two restarts occupy places 4 and 5, so place 6 holds the glyph's first vertex, number 4.
    EXPECT_EQ(bytes[indexOffset + 6], 4);
    LabelInstance record;
    std::memcpy(&record, bytes.data() + kLabelInstanceOffset, sizeof record);
    EXPECT_FLOAT_EQ(record.size[0], l62.instance.size[0]);
}
