#pragma once

#include "vulkan/GpuTexture.h"
#include "vulkan/text/GlyphAtlasBuilder.h"

#include <cstdint>
#include <memory>
#include <string>

class VulkanContext;

// The distance-field atlas of one font on the GPU with the glyph geometry that label
// layout reads. Built once; nothing may read it while it is built or released.
class FontAtlas {
public:
    enum class Origin : std::uint8_t { None, Generated, Cache };

    // cacheFolder ends with a path separator; empty means no cache is read or written.
    FontAtlas(VulkanContext& context, std::string cacheFolder);
    ~FontAtlas();
    FontAtlas(const FontAtlas&) = delete;
    FontAtlas& operator=(const FontAtlas&) = delete;

    // True when the atlas is on the GPU. Blocks until the fields and the upload are done.
    bool build(const std::string& fontPath, double fontScale);
    // width x height RGBA pixels; false when their count does not match.
    bool uploadImage(const std::uint8_t* rgba, std::size_t byteCount);
    void release();

    const FontGlyphData& glyphData() const { return *glyphData_; }
    std::int32_t width = 0;
    std::int32_t height = 0;
    GpuTexture image;
    // Where the last successful build took its pixels from.
    Origin origin = Origin::None;
    std::string cachePath;
    // A test seam handed to the field generation (GlyphRenderFault).
    GlyphRenderFault glyphFault;

private:
    std::string cacheFolder_;
    std::unique_ptr<FontGlyphData> glyphData_;
};
