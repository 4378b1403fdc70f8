/*
 * Brings one font's distance-field atlas to the GPU and keeps the glyph geometry that goes with
 * it. build() packs the boxes first, because the packed size is part of the cache key, then tries
 * the cached image and renders the fields only when that fails. Both ways end in uploadImage(),
 * and the geometry and origin are stored only after it succeeds.
 */
#include "vulkan/text/FontAtlas.h"

#include "environment/Logging.h"

#include <QImage>

FontAtlas::FontAtlas(VulkanContext& context, std::string cacheFolder)
    : image(context), cacheFolder_(std::move(cacheFolder)), glyphData_(std::make_unique<FontGlyphData>()) {
    // Distances must be sampled linearly, so the atlas is UNORM rather than sRGB.
    image.imageInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
    // The view is given the image's format, as Vulkan asks of an image not created with a mutable
    // format.
    image.viewInfo.format = VK_FORMAT_R8G8B8A8_UNORM;
}

FontAtlas::~FontAtlas() { release(); }

bool FontAtlas::build(const std::string& fontPath, double fontScale) {
    // Cleared first, so that a build which fails at any later step leaves None.
    origin = Origin::None;
    PackedAtlas packed;
    if (packFontAtlas(fontPath, fontScale, packed) != AtlasStatus::Ok) return false;
    width = packed.width;
    height = packed.height;
    cachePath = atlasCachePath(cacheFolder_, atlasCacheKey(fontPath, fontScale, width, height));

    // An empty result covers a missing, unreadable or wrongly sized file alike, and the atlas is
    // then generated.
    const std::vector<std::uint8_t> cached = loadCachedAtlas(cachePath, width, height);
    if (!cached.empty()) {
        if (uploadImage(cached.data(), cached.size())) {
            *glyphData_ = std::move(packed.glyphs);
            origin = Origin::Cache;
            return true;
        }
        qCWarning(logCategoryApp, "Warning! Could not upload cached font atlas to the GPU.");
    }

    const AtlasBitmap bitmap = generateAtlasBitmap(fontPath, packed, glyphFault);
    const std::vector<std::uint8_t> rgba = rgbToRgba(bitmap.rgb);
    if (!uploadImage(rgba.data(), rgba.size())) {
        qCWarning(logCategoryApp, "Warning! Could not upload font atlas to the GPU.");
        return false;
    }
    // Blank glyphs are drawn as they are, but not kept: the next build renders them again.
    if (!bitmap.failedCodepoints.empty())
        qCWarning(logCategoryApp, "Warning! %zu glyphs of the font %s could not be rendered (the first U+%04X).",
                  bitmap.failedCodepoints.size(), fontPath.c_str(), bitmap.failedCodepoints.front());
    else if (!cachePath.empty() && !saveCachedAtlas(cachePath, bitmap.rgb, width, height))
        qCWarning(logCategoryApp, "Warning! Could not save font cache to file %s.", cachePath.c_str());
    *glyphData_ = std::move(packed.glyphs);
    origin = Origin::Generated;
    return true;
}

bool FontAtlas::uploadImage(const std::uint8_t* rgba, std::size_t byteCount) {
    // The count must be exact because QImage trusts the dimensions: 512 x 512 needs 1048576 bytes.
    if (byteCount == 0 || width < 1 || height < 1 ||
        byteCount != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        return false;
    // This QImage wraps the caller's bytes without copying them, so the buffer has to outlive it.
    const QImage picture(rgba, width, height, width * 4, QImage::Format_RGBA8888);
    if (!image.setImage(picture)) return false;
    if (!image.create()) {
        qCWarning(logCategoryVulkan, "Warning! Cannot create VkImage for the font atlas.");
        return false;
    }
    return image.upload();
}

void FontAtlas::release() {
    image.destroy();
    // Replaced by an empty object rather than null, since glyphData() dereferences it unchecked.
    glyphData_ = std::make_unique<FontGlyphData>();
    origin = Origin::None;
}
