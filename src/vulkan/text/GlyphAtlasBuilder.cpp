/*
 * Turns a font file into a packed distance-field atlas and keeps finished atlases as images on
 * disk. packFontAtlas() measures the glyphs and gives each one with an outline a box;
 * generateAtlasBitmap() then renders the fields into those boxes on several threads, so both must
 * use the same font file and scale. The cache functions derive a key from the file and the atlas
 * size, and read or write the bitmap under it. Glyph geometry is not cached: it comes from
 * packing, and cached pixels fit it only while packing gives the same boxes.
 */
#include "vulkan/text/GlyphAtlasBuilder.h"

#include "io/native/ImageFile.h"

#include <QCryptographicHash>
#include <QImage>
#include <QString>
#include <QThreadPool>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H
#include FT_OUTLINE_H

#define STBRP_STATIC
#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>

namespace {

// A FreeType library with one face at the atlas size; each worker thread owns one.
class FtFace {
public:
    // Failure at any step leaves face() null, which is what callers test; the library may still be
    // open then and is freed by the destructor.
    FtFace(const std::string& path, double fontScale) {
        if (FT_Init_FreeType(&library_) != 0) {
            library_ = nullptr;
            return;
        }
        FT_Int spread = kAtlasSpread;
        // The renderer must spread the field as far as packFontAtlas() pads the boxes, otherwise
        // the field would be cut off or leave an unused rim.
        FT_Property_Set(library_, "sdf", "spread", &spread);
        if (FT_New_Face(library_, path.c_str(), 0, &face_) != 0) {
            face_ = nullptr;
            return;
        }
        // Rounded to whole pixels and kept at 1 or more, because FreeType takes integer sizes
        // here. Width 0 in the next call means the same as the height.
        pixelsPerEm_ = std::max(1, static_cast<int>(std::lround(kAtlasPixelsPerEm * fontScale)));
        if (FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelsPerEm_)) != 0) {
            FT_Done_Face(face_);
            face_ = nullptr;
        }
    }
    ~FtFace() {
        // The face goes before the library, since FT_Done_FreeType also frees the faces still open
        // in it.
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }
    // A copy would free the same FreeType handles twice.
    FtFace(const FtFace&) = delete;
    FtFace& operator=(const FtFace&) = delete;

    FT_Face face() const { return face_; }
    // Unhinted, so that metrics scale linearly with the size.
    bool load(std::uint32_t glyphIndex) const {
        // Embedded bitmaps are refused so that the slot holds an outline, from which both the box
        // and the field are made.
        return FT_Load_Glyph(face_, glyphIndex, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0;
    }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    int pixelsPerEm_ = 48;
};

// Smallest power of two whose square can hold the area.
int startingSide(std::int64_t area) {
    // For an area of 5000 the side doubles up to 64, whose square is 4096, and stops at 128. The
    // product is formed in 64 bits so that it cannot overflow.
    int side = 1;
    while (static_cast<std::int64_t>(side) * side < area) side *= 2;
    return side;
}

// Writes boxX and boxY into the glyphs only when all boxes fit, and returns the side of the square
// that held them.
bool packBoxes(std::vector<GlyphGeometry>& glyphs, std::int32_t& side) {
    std::vector<stbrp_rect> rects;
    std::int64_t area = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        if (glyphs[i].whitespace) continue;
        stbrp_rect r{};
        // Whitespace has no rectangle, so positions in rects and glyphs differ; the id leads back
        // to the glyph.
        r.id = static_cast<int>(i);
        r.w = glyphs[i].boxWidth;
        r.h = glyphs[i].boxHeight;
        area += static_cast<std::int64_t>(r.w) * r.h;
        rects.push_back(r);
    }
    constexpr int kLargestSide = 16384;
    // The area gives a lower bound that ignores gaps, so a side may fail and the next doubling is
    // tried. With no boxes at all the area counts as 1 and the side is 1.
    for (side = startingSide(std::max<std::int64_t>(area, 1)); side <= kLargestSide; side *= 2) {
        // stb_rect_pack needs at least as many nodes as the target is wide to pack without
        // quantising widths.
        std::vector<stbrp_node> nodes(static_cast<std::size_t>(side));
        stbrp_context context;
        stbrp_init_target(&context, side, side, nodes.data(), side);
        // The result is 1 only when every rectangle was placed.
        if (stbrp_pack_rects(&context, rects.data(), static_cast<int>(rects.size())) == 1) {
            for (const stbrp_rect& r : rects) {
                glyphs[static_cast<std::size_t>(r.id)].boxX = r.x;
                glyphs[static_cast<std::size_t>(r.id)].boxY = r.y;
            }
            return true;
        }
    }
    return false;
}

// Copies one rendered field into its box; rows of the bitmap run top-down, the box's bottom-up.
void blitGlyph(const FT_Bitmap& bitmap, int bitmapLeft, int bitmapTop, const GlyphGeometry& g, std::int32_t atlasWidth,
               std::uint8_t* rgb) {
    const int dx = bitmapLeft - g.boxLeft;
    // Rows between the box's top and the bitmap's top. With boxBottom -8, boxHeight 40 and
    // bitmapTop 30 this is 32 - 30 = 2, so bitmap row 0 goes to memory row boxY + 37.
    const int dyTop = (g.boxBottom + g.boxHeight) - bitmapTop;
    for (int row = 0; row < static_cast<int>(bitmap.rows); ++row) {
        const int fromTop = dyTop + row;
        // Clipping here and by column keeps a field inside its own box. Other threads may be
        // writing the neighbouring boxes at the same time.
        if (fromTop < 0 || fromTop >= g.boxHeight) continue;
        const int memoryRow = g.boxY + (g.boxHeight - 1 - fromTop);
        // The pitch is the signed distance between rows and can exceed the width, so rows are
        // found by it.
        const std::uint8_t* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        for (int col = 0; col < static_cast<int>(bitmap.width); ++col) {
            const int x = dx + col;
            if (x < 0 || x >= g.boxWidth) continue;
            std::uint8_t* dst = rgb + (static_cast<std::size_t>(memoryRow) * atlasWidth + g.boxX + x) * 3;
            // The single distance is repeated in all three channels, which gives a grey RGB image.
            dst[0] = dst[1] = dst[2] = src[col];
        }
    }
}

// Fixes the byte order, so that the same values hash to the same cache key on machines of either
// endianness.
template <typename T> void appendLittleEndian(QByteArray& bytes, T value) {
    unsigned char raw[sizeof(T)];
    std::memcpy(raw, &value, sizeof(T));
    if constexpr (std::endian::native == std::endian::big) std::reverse(raw, raw + sizeof(T));
    bytes.append(reinterpret_cast<const char*>(raw), static_cast<qsizetype>(sizeof(T)));
}

}  // namespace

GlyphBounds GlyphGeometry::getQuadAtlasBounds() const {
    if (whitespace) return {};
    // Pulled in by half a texel on each side, so that linear sampling at the quad's edge stays
    // within the box. A box at 10 with width 20 gives 10.5 to 29.5.
    return {boxX + 0.5, boxY + 0.5, boxX + boxWidth - 0.5, boxY + boxHeight - 0.5};
}

GlyphBounds GlyphGeometry::getQuadPlaneBounds() const {
    if (whitespace) return {};
    // Divides by the unscaled pixels per em, although the boxes were measured at the scaled size.
    // The font scale therefore remains in the result: at scale 2 the quad is about twice as large.
    const double s = 1.0 / kAtlasPixelsPerEm;
    // The same half-pixel inset as in the atlas bounds, so that the quad's corners and its texture
    // coordinates mark the same points.
    return {(boxLeft + 0.5) * s, (boxBottom + 0.5) * s, (boxLeft + boxWidth - 0.5) * s,
            (boxBottom + boxHeight - 0.5) * s};
}

const GlyphGeometry* FontGlyphData::getGlyph(std::uint32_t codepoint) const {
    auto it = byCodepoint.find(codepoint);
    // Points into the glyph vector, so it is invalid once the vector is changed or moved away.
    // Null means the font has no such glyph or it could not be loaded.
    return it == byCodepoint.end() ? nullptr : &glyphs[it->second];
}

AtlasStatus packFontAtlas(const std::string& fontPath, double fontScale, PackedAtlas& out) {
    out = PackedAtlas{};
    FtFace ft(fontPath, fontScale);
    FT_Face face = ft.face();
    if (!face) return AtlasStatus::CannotOpenFont;
    out.fontScale = fontScale;
    const double unitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 1.0;
    // Font units become ems and are then multiplied by the scale, in step with the advances and
    // plane bounds.
    out.glyphs.metrics = {face->height / unitsPerEm * fontScale, face->ascender / unitsPerEm * fontScale,
                          face->descender / unitsPerEm * fontScale};
    // Advances come in 1/64 pixel at the scaled size, so this divisor gives ems that still contain
    // the font scale.
    const double pixel = 64.0 * kAtlasPixelsPerEm;
    for (const auto& [first, end] : atlasCharset) {
        // The end of a charset range is excluded, unlike the last character in FontManager's
        // coverage test.
        for (std::uint32_t c = first; c < end; ++c) {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (index == 0 || !ft.load(index)) continue;
            GlyphGeometry g;
            g.codepoint = c;
            g.glyphIndex = index;
            g.advance = face->glyph->advance.x / pixel;
            const FT_Outline& outline = face->glyph->outline;
            if (outline.n_points > 0 && outline.n_contours > 0) {
                FT_BBox box;
                // The control box is cheap and can be larger than the drawn outline, but never
                // smaller, so no part of the glyph is lost.
                FT_Outline_Get_CBox(&outline, &box);
                // Coordinates are in 1/64 pixel and are rounded outwards to whole pixels. xMin -70
                // gives floor(-1.09) = -2 and xMax 130 gives ceil(2.03) = 3, a width of 5 before
                // the spread is added on both sides.
                const int left = static_cast<int>(std::floor(box.xMin / 64.0));
                const int bottom = static_cast<int>(std::floor(box.yMin / 64.0));
                const int right = static_cast<int>(std::ceil(box.xMax / 64.0));
                const int top = static_cast<int>(std::ceil(box.yMax / 64.0));
                if (right > left && top > bottom) {
                    g.whitespace = false;
                    g.boxLeft = left - kAtlasSpread;
                    g.boxBottom = bottom - kAtlasSpread;
                    g.boxWidth = right - left + 2 * kAtlasSpread;
                    g.boxHeight = top - bottom + 2 * kAtlasSpread;
                }
            }
            // The size before push_back is the index the glyph is about to get, so these two lines
            // must keep their order. Glyphs without an outline are stored too, as layout needs
            // their advance.
            out.glyphs.byCodepoint.emplace(c, out.glyphs.glyphs.size());
            out.glyphs.glyphs.push_back(g);
        }
    }
    if (out.glyphs.glyphs.empty()) return AtlasStatus::NoGlyphs;
    std::int32_t side = 0;
    if (!packBoxes(out.glyphs.glyphs, side) || side < 1) return AtlasStatus::PackingFailed;
    out.width = side;
    out.height = side;
    return AtlasStatus::Ok;
}

AtlasBitmap generateAtlasBitmap(const std::string& fontPath, const PackedAtlas& atlas, const GlyphRenderFault& fault) {
    // Held by shared_ptr because a pool task may start only after the call has returned; it then
    // finds its own reference still valid.
    struct Shared {
        std::string path;
        double fontScale = 1.0;
        const PackedAtlas* atlas = nullptr;
        GlyphRenderFault fault;
        std::vector<std::uint8_t> rgb;
        std::vector<std::size_t> jobs;
        // By job: the glyph's field was blitted.
        std::unique_ptr<std::atomic<bool>[]> rendered;
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> done{0};
        std::mutex mutex;
        std::condition_variable finished;
    };
    auto shared = std::make_shared<Shared>();
    shared->path = fontPath;
    // A plain pointer to the caller's atlas. It is followed only for a claimed job, and the call
    // does not return before all jobs are done, so a late task never reads it.
    shared->atlas = &atlas;
    shared->fault = fault;
    // Starts at zero, which is what the gaps between boxes and the boxes of failed glyphs keep.
    shared->rgb.assign(static_cast<std::size_t>(atlas.width) * static_cast<std::size_t>(atlas.height) * 3, 0);
    for (std::size_t i = 0; i < atlas.glyphs.glyphs.size(); ++i)
        if (!atlas.glyphs.glyphs[i].whitespace) shared->jobs.push_back(i);
    AtlasBitmap out;
    if (shared->jobs.empty()) {
        out.rgb = std::move(shared->rgb);
        return out;
    }
    // make_unique value-initialises the array, so every flag starts as false.
    shared->rendered = std::make_unique<std::atomic<bool>[]>(shared->jobs.size());
    shared->fontScale = atlas.fontScale;

    // Each glyph owns its box, so workers blit without a lock.
    const auto renderGlyph = [](Shared& s, const FtFace& ft, const GlyphGeometry& g, int attempt) {
        // The fault hook can force a failure by codepoint; attempt is 0 in the workers and 1 in
        // the retry.
        if (s.fault && s.fault(g.codepoint, attempt)) return false;
        if (!ft.face() || !ft.load(g.glyphIndex) || FT_Render_Glyph(ft.face()->glyph, FT_RENDER_MODE_SDF) != 0)
            return false;
        const FT_GlyphSlot slot = ft.face()->glyph;
        blitGlyph(slot->bitmap, slot->bitmap_left, slot->bitmap_top, g, s.atlas->width, s.rgb.data());
        return true;
    };
    auto work = [renderGlyph](const std::shared_ptr<Shared>& s) {
        // A helper that comes too late leaves here and spares itself opening the font.
        if (s->next.load() >= s->jobs.size()) return;
        FtFace ft(s->path, s->fontScale);
        // fetch_add hands out each index once, so no two workers render the same glyph. The
        // counter runs past the end by one for each worker that leaves the loop, which does no
        // harm.
        for (std::size_t j = s->next.fetch_add(1); j < s->jobs.size(); j = s->next.fetch_add(1)) {
            s->rendered[j] = renderGlyph(*s, ft, s->atlas->glyphs.glyphs[s->jobs[j]], 0);
            // fetch_add returns the old value, so with 200 jobs the worker that reads 199 is the
            // last and wakes the caller. Failed glyphs count as done too, otherwise the wait would
            // never end.
            if (s->done.fetch_add(1) + 1 == s->jobs.size()) {
                // Without the lock the notice could fall between the caller's check of the count
                // and its going to sleep, and be lost.
                std::lock_guard lock(s->mutex);
                s->finished.notify_all();
            }
        }
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    // One fewer than the pool's threads, as the caller takes a share. With a single thread there
    // are no helpers and the caller does all the work.
    const int helpers = std::max(0, pool->maxThreadCount() - 1);
    for (int i = 0; i < helpers; ++i) pool->start([shared, work] { work(shared); });
    // The caller works as well, so a busy pool only slows the build down.
    work(shared);
    {
        std::unique_lock lock(shared->mutex);
        shared->finished.wait(lock, [&] { return shared->done.load() == shared->jobs.size(); });
    }
    // Every job is done, so no worker touches the bitmap any more.
    std::unique_ptr<FtFace> again;
    // Second and last attempt for failed glyphs, on this thread and with a freshly opened face, so
    // a failure tied to one worker's face need not leave a blank.
    for (std::size_t j = 0; j < shared->jobs.size(); ++j) {
        if (shared->rendered[j]) continue;
        if (!again) again = std::make_unique<FtFace>(shared->path, shared->fontScale);
        const GlyphGeometry& g = atlas.glyphs.glyphs[shared->jobs[j]];
        if (!renderGlyph(*shared, *again, g, 1)) out.failedCodepoints.push_back(g.codepoint);
    }
    // Late helpers keep only their own reference; the bitmap is copied out.
    out.rgb = shared->rgb;
    return out;
}

// Of the path only the file name enters the key, so a font moved elsewhere with its size and time
// unchanged keeps its cached atlas, while an edited file or another charset gets a new key.
std::string atlasCacheKey(const std::string& fontPath, double fontScale, std::int32_t width, std::int32_t height) {
    const std::filesystem::path path(fontPath);
    QByteArray bytes;
    const std::string name = path.filename().string();
    bytes.append(name.data(), static_cast<qsizetype>(name.size()));
    appendLittleEndian(bytes, fontScale);
    appendLittleEndian(bytes, width);
    appendLittleEndian(bytes, height);
    for (const auto& [first, end] : atlasCharset) {
        appendLittleEndian(bytes, first);
        appendLittleEndian(bytes, end);
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    // If the size or time cannot be read, 0 is hashed instead, so a key is returned in every case.
    appendLittleEndian(bytes, static_cast<std::uint64_t>(error ? 0 : size));
    const auto written = std::filesystem::last_write_time(path, error);
    appendLittleEndian(bytes, static_cast<std::int64_t>(error ? 0 : written.time_since_epoch().count()));
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

std::string atlasCachePath(const std::string& cacheFolder, const std::string& key) {
    // An empty path makes both loading and saving give up at once, which is how the cache is
    // turned off.
    if (cacheFolder.empty()) return {};
    return cacheFolder + "Font_" + key + ".png";
}

std::vector<std::uint8_t> loadCachedAtlas(const std::string& path, std::int32_t width, std::int32_t height) {
    if (path.empty() || width < 1 || height < 1) return {};
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error) || error) return {};
    QImage image(QString::fromStdString(path));
    // A file of another size would make the upload read past its bytes.
    if (image.isNull() || image.width() != width || image.height() != height) return {};
    // The file was saved without alpha, and the upload expects four bytes per pixel.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> rgba(rowBytes * static_cast<std::size_t>(height));
    // Copied row by row because a QImage has its own row stride, while the result is tightly
    // packed.
    for (int y = 0; y < height; ++y) std::memcpy(rgba.data() + rowBytes * y, image.constScanLine(y), rowBytes);
    return rgba;
}

bool saveCachedAtlas(const std::string& path, const std::vector<std::uint8_t>& rgb, std::int32_t width,
                     std::int32_t height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
    if (path.empty() || width < 1 || height < 1 || rgb.size() != rowBytes * static_cast<std::size_t>(height))
        return false;
    QImage image(width, height, QImage::Format_RGB888);
    // QImage aligns its rows to 4 bytes: two RGB pixels fill 6 bytes but the row takes 8, so a
    // single copy of the whole buffer would shear the picture. Rows keep their order here and in
    // loading, so cached and fresh atlases have the same orientation.
    for (int y = 0; y < height; ++y) std::memcpy(image.scanLine(y), rgb.data() + rowBytes * y, rowBytes);
    std::string error;
    return saveImageFile(image, path, error);
}

std::vector<std::uint8_t> rgbToRgba(const std::vector<std::uint8_t>& rgb) {
    std::vector<std::uint8_t> rgba(rgb.size() / 3 * 4);
    // Six bytes of input give eight of output; an incomplete pixel at the end would be ignored, in
    // step with the rounded-down size above.
    for (std::size_t i = 0, j = 0; i + 2 < rgb.size(); i += 3, j += 4) {
        rgba[j] = rgb[i];
        rgba[j + 1] = rgb[i + 1];
        rgba[j + 2] = rgb[i + 2];
        // Opaque alpha, since the distance is carried by the colour channels.
        rgba[j + 3] = 255;
    }
    return rgba;
}
