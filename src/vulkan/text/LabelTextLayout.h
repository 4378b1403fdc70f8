#pragma once

#include "scene/SceneMath.h"
#include "vulkan/text/GlyphAtlasBuilder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class Structure;
namespace Scene {
struct MetadataContext;
}

inline constexpr std::uint32_t kLabelRestartIndex = 0xFFFFFFFFu;

struct LabelVertex {
    float x = 0.0f, y = 0.0f, u = 0.0f, v = 0.0f;
};
static_assert(sizeof(LabelVertex) == 16);

#pragma pack(push, 1)
// Read by the label shaders as per-instance attributes.
struct LabelInstance {
    float position[3]{};
    float shift[3]{};
    float size[2]{};
    float anchor[2]{};
    float color[4]{};
    float rotation = 0.0f;
    std::uint32_t flags = 0;  // bit 0 visible, bit 1 selected, bit 2 lighting
    std::uint32_t entityId = 0;
};
#pragma pack(pop)
static_assert(sizeof(LabelInstance) == 68);

// What the layout reads of one label, gathered from the document.
struct LabelLayoutInput {
    std::string text;  // already expanded
    Scene::Vec2f pivot{0.5f, 0.5f};
    float sceneFontSize = 0.4f;
    float pixelFontSize = 48.0f;
    float kerning = 1.0f;
    float lineSpacing = 1.0f;
    std::int32_t style = 0;  // 0 on screen, 1 in the structure, 2 in the structure on top
    Scene::Vec3d position{};
    Scene::Vec3d shift{};
    float rotationDegrees = 0.0f;
    Scene::Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool visible = true;
    bool selected = false;
    bool lighting = false;
    float labelScale = 1.0f;
    std::uint32_t entityId = 0;
};

struct LabelLayout {
    LabelInstance instance;
    std::vector<LabelVertex> vertices;  // the bounding quad first, then four per glyph
    std::vector<std::uint32_t> indices; // strips with kLabelRestartIndex between them
    std::size_t glyphQuads = 0;
};

// Code points of UTF-8 text; a byte that starts no valid sequence is skipped.
std::vector<std::uint32_t> decodeUtf8(std::string_view text);

// Replaces every "{_key}" whose key the metadata holds. Locks: the metadata's shared lock per lookup.
std::string expandMetadataPlaceholders(const std::string& text, const Scene::MetadataContext& metadata);

// Glyph quads of the text: "^" toggles superscript, "~" subscript; line feeds and tabs lay out.
// A text without a glyph quad gives a zero-sized box.
LabelLayout layoutLabelText(const LabelLayoutInput& input, const FontGlyphData& glyphs, std::int32_t atlasWidth,
                            std::int32_t atlasHeight);

// Reads the label's components and lays it out. Locks: registryMutex shared while reading,
// then the metadata's own lock; the caller holds neither.
LabelLayoutInput readLabelLayoutInput(Structure& structure, std::uint32_t entity);
