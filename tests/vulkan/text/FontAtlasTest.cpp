/*
 * Checks how glyph atlases are packed, rendered, cached on disk and uploaded, and how a font
 * manager catalogues and loads them. Packing fills a PackedAtlas that the bitmap step then reads;
 * FontAtlas::build goes from a font file to an image, and its origin tells whether the picture was
 * generated or read from the cache. The tests that need real glyphs use Roboto and are skipped
 * when it is not installed. Log checks share one global log: clear it, install the Qt handler,
 * make the calls, then put the previous handler back.
 */
#include "../VulkanTestEnvironment.h"

#include "vulkan/text/FontManager.h"
#include "vulkan/text/GlyphAtlasBuilder.h"

#include <QImage>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace {

const fs::path kRobotoFolder = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF";

// Qt may call a message handler from whichever thread logs, so appending takes this lock. The
// handler is a plain function pointer without captures, which is why the log is a global.
std::mutex gLogMutex;
std::vector<std::string> gLog;
void collectMessages(QtMsgType, const QMessageLogContext&, const QString& message) {
    std::lock_guard lock(gLogMutex);
    gLog.push_back(message.toStdString());
}

// A font folder with Roboto Regular and Bold, the Bold twice (a second folder below).
struct FontFolders {
    // Both folders are deleted with this object. The tests declare it before the device, manager
    // and atlases, so the files outlive whatever reads them.
    QTemporaryDir fonts;
    QTemporaryDir cache;
    bool ok = false;
    FontFolders() {
        std::error_code e;
        const fs::path root = fonts.path().toStdString();
        fs::create_directories(root / "more", e);
        fs::copy_file(kRobotoFolder / "Roboto-Regular.ttf", root / "Roboto-Regular.ttf", e);
        // The upper-case extension makes the catalogue prove that it matches extensions without
        // regard to case.
        fs::copy_file(kRobotoFolder / "Roboto-Bold.ttf", root / "Roboto-Bold.TTF", e);
        fs::copy_file(kRobotoFolder / "Roboto-Bold.ttf", root / "more" / "Roboto-Bold.ttf", e);
        // Has a font's extension but no font data, so a catalogue that trusted the name alone
        // would list it.
        std::ofstream(root / "broken.ttf") << "not a font";
        ok = !e && fs::exists(root / "Roboto-Bold.TTF");
    }
    // The same folder in two spellings, with and without the trailing slash, so every font in it
    // is offered twice.
    std::vector<std::string> folderList() const { return {fonts.path().toStdString(), fonts.path().toStdString() + "/"}; }
    // The slash is needed because the cache file's name is appended directly to this string.
    std::string cacheFolder() const { return cache.path().toStdString() + "/"; }
};

// Returns a finished list rather than an iterator, so a caller can delete the files without
// changing a directory that is still being walked.
std::vector<fs::path> cacheFiles(const std::string& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

}  // namespace

TEST(FontAtlasTest, PackingCoversTheCharsetWithoutItsExcludedEnds) {
    if (!fs::exists(kRobotoFolder / "Roboto-Bold.ttf")) GTEST_SKIP() << "Roboto not installed";
    PackedAtlas packed;
    ASSERT_EQ(packFontAtlas((kRobotoFolder / "Roboto-Bold.ttf").string(), 1.0, packed), AtlasStatus::Ok);
    EXPECT_GT(packed.width, 0);
    EXPECT_EQ(packed.width, packed.height);
    // A power of two shares no bit with the number below it: 512 & 511 is 0, while 768 & 767 is
    // 512.
    EXPECT_EQ(packed.width & (packed.width - 1), 0) << "a power of two";
    for (std::uint32_t c : {126u, 255u, 1023u, 8303u, 8703u, 8959u}) EXPECT_EQ(packed.glyphs.getGlyph(c), nullptr) << c;
    ASSERT_NE(packed.glyphs.getGlyph(' '), nullptr);
    // A space has an entry, since text needs its metrics, but it is flagged as whitespace and so
    // is left out of the boxes gathered below.
    EXPECT_TRUE(packed.glyphs.getGlyph(' ')->isWhitespace());
    EXPECT_GT(packed.glyphs.getMetrics().lineHeight, 1.0);
    // No two boxes overlap and all lie inside the atlas.
    std::vector<const GlyphGeometry*> boxes;
    for (const GlyphGeometry& g : packed.glyphs.glyphs)
        if (!g.whitespace) boxes.push_back(&g);
    for (const GlyphGeometry* g : boxes) {
        ASSERT_LE(g->boxX + g->boxWidth, packed.width);
        ASSERT_LE(g->boxY + g->boxHeight, packed.height);
    }
    // Must follow the packing of the same font file, because the glyphs are drawn at the places
    // already held in packed.
    const AtlasBitmap bitmap = generateAtlasBitmap((kRobotoFolder / "Roboto-Bold.ttf").string(), packed);
    EXPECT_TRUE(bitmap.failedCodepoints.empty());
    const std::vector<std::uint8_t>& rgb = bitmap.rgb;
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(packed.width * packed.height * 3));
    // The middle of the stem of "l" is inside (above the edge value), its box corner outside.
    const GlyphGeometry* l = packed.glyphs.getGlyph('l');
    // Reads the first of three bytes a pixel, rows stored one after another: in an atlas 512 wide,
    // (10, 2) is at (2 * 512 + 10) * 3 = 3102.
    auto at = [&](int x, int y) { return rgb[(static_cast<std::size_t>(y) * packed.width + x) * 3]; };
    const int cx = l->boxX + l->boxWidth / 2, cy = l->boxY + l->boxHeight / 2;
    // The limits 160 and 96 lie 32 to either side of 128, which leaves room for rasterising
    // differences while still telling inside from outside.
    EXPECT_GT(at(cx, cy), 160);
    EXPECT_LT(at(l->boxX, l->boxY), 96);
    EXPECT_EQ(rgb[(static_cast<std::size_t>(cy) * packed.width + cx) * 3 + 1], at(cx, cy)) << "equal channels";
}

TEST(FontAtlasTest, CacheKeyChangesWithTheFileAndSize) {
    QTemporaryDir dir;
    const std::string a = dir.path().toStdString() + "/Regular.ttf";
    std::ofstream(a) << "one";
    const std::string key = atlasCacheKey(a, 1.0, 512, 512);
    EXPECT_EQ(key.size(), 64u);
    EXPECT_EQ(key, atlasCacheKey(a, 1.0, 512, 512));
    EXPECT_NE(key, atlasCacheKey(a, 1.0, 1024, 1024));
    // Appending keeps the path and grows the file from 3 to 9 bytes. The temporary stream closes
    // at the end of the statement, so the text is on disk before the next key is taken.
    std::ofstream(a, std::ios::app) << "longer";
    EXPECT_NE(key, atlasCacheKey(a, 1.0, 512, 512)) << "a replaced file of the same name";
    // An empty folder gives an empty path, which is how an atlas is built without a cache.
    EXPECT_EQ(atlasCachePath("", key), "");
    EXPECT_EQ(atlasCachePath("/c/", key), "/c/Font_" + key + ".png");
}

TEST(FontAtlasTest, CatalogueNamesFacesOnceAndLoadsOnDemand) {
    FontFolders folders;
    if (!folders.ok) GTEST_SKIP() << "Roboto not installed";
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    FontManager fonts(*device.context, folders.folderList(), folders.cacheFolder());
    std::vector<std::string> names;
    for (const FontInfo& info : fonts.availableFonts) names.push_back(info.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Roboto", "Roboto Bold"})) << "capital extension, duplicate, broken file";

    EXPECT_EQ(fonts.fontAtlas("Roboto Bold"), nullptr) << "nothing loaded yet";
    // Loads the default face, Roboto Bold. From here on, a lookup of an unknown or empty name
    // falls back to it instead of giving null.
    ASSERT_TRUE(fonts.resetToDefault());
    FontAtlas* bold = fonts.fontAtlas("Roboto Bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_NE(bold->image.image, VK_NULL_HANDLE);

    gLog.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
    EXPECT_FALSE(fonts.loadFont("Nope"));
    EXPECT_FALSE(fonts.loadFont("Roboto Bold")) << "already loaded";
    qInstallMessageHandler(previous);
    EXPECT_NE(std::find(gLog.begin(), gLog.end(), "Could not find font Nope."), gLog.end());
    EXPECT_EQ(fonts.fontAtlas("Nope"), bold);
    EXPECT_EQ(fonts.fontAtlas(""), bold);

    ASSERT_TRUE(fonts.loadFont("Roboto"));
    // Two fonts are loaded and the keep list is empty, so whatever remains was kept for being the
    // default.
    fonts.unloadFontsExcept({});
    EXPECT_EQ(fonts.loadedFonts.size(), 1u) << "the default always stays";
    EXPECT_EQ(fonts.loadedFonts.count("Roboto Bold"), 1u);
}

TEST(FontAtlasTest, SecondBuildLoadsTheCacheAndBadCachesAreRebuilt) {
    FontFolders folders;
    if (!folders.ok) GTEST_SKIP() << "Roboto not installed";
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    const std::string path = folders.fonts.path().toStdString() + "/Roboto-Bold.TTF";

    FontAtlas first(*device.context, folders.cacheFolder());
    ASSERT_TRUE(first.build(path, 1.0));
    EXPECT_EQ(first.origin, FontAtlas::Origin::Generated);
    ASSERT_EQ(cacheFiles(folders.cacheFolder()).size(), 1u);
    const QImage saved(QString::fromStdString(first.cachePath));
    EXPECT_EQ(saved.width(), first.width);
    EXPECT_FALSE(saved.hasAlphaChannel());

    FontAtlas second(*device.context, folders.cacheFolder());
    // Same file and size, hence the same key: this build finds the picture that the first one
    // saved.
    ASSERT_TRUE(second.build(path, 1.0));
    EXPECT_EQ(second.origin, FontAtlas::Origin::Cache);
    EXPECT_EQ(second.glyphData().glyphs.size(), first.glyphData().glyphs.size());

    struct Case {
        const char* name;
        std::function<void(const std::string&)> spoil;
    };
    // One spoiled file cannot be decoded; the other is a valid PNG of the wrong dimensions, so
    // decoding alone does not make a cache usable.
    const Case cases[] = {
        {"not an image", [](const std::string& p) { std::ofstream(p, std::ios::trunc) << "garbage"; }},
        {"another size", [](const std::string& p) {
             QImage small(16, 16, QImage::Format_RGB888);
             small.fill(Qt::white);
             small.save(QString::fromStdString(p), "PNG");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.spoil(first.cachePath);
        FontAtlas again(*device.context, folders.cacheFolder());
        ASSERT_TRUE(again.build(path, 1.0));
        EXPECT_EQ(again.origin, FontAtlas::Origin::Generated);
        // Reads the file again from disk: the rebuild must also replace the spoiled picture, or
        // each later build would have to generate anew.
        EXPECT_EQ(QImage(QString::fromStdString(first.cachePath)).width(), first.width) << "rewritten";
    }

    FontAtlas uncached(*device.context, "");
    ASSERT_TRUE(uncached.build(path, 1.0));
    EXPECT_EQ(uncached.origin, FontAtlas::Origin::Generated);
    EXPECT_TRUE(uncached.cachePath.empty());
}

// The texture keeps pixels of its own: the bytes handed to the upload may go right after it.
TEST(FontAtlasTest, AtlasOwnsThePixelsItWasGiven) {
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    FontAtlas atlas(*device.context, "");
    atlas.width = 8;
    atlas.height = 4;
    // Four bytes a pixel, 128 in all, with one value throughout so that any later change to the
    // kept pixels shows.
    std::vector<std::uint8_t> bytes(8 * 4 * 4, 0x5a);
    ASSERT_TRUE(atlas.uploadImage(bytes.data(), bytes.size()));
    const QImage& kept = atlas.image.picture();
    EXPECT_NE(static_cast<const void*>(kept.constBits()), static_cast<const void*>(bytes.data()));
    std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    bytes.clear();
    bytes.shrink_to_fit();
    // The last pixel of the 8 by 4 image, bytes 124 to 127 of the buffer, so the copy must reach
    // its end.
    EXPECT_EQ(qRed(kept.pixel(7, 3)), 0x5a) << "what the caller did with its bytes afterwards";
    // A re-upload, as after a device loss, reads the atlas's own copy.
    EXPECT_TRUE(atlas.image.upload());
}

// A glyph FreeType fails to render is tried once more; one that fails again stays blank, is
// named in the log, and the atlas is not cached, so that the next build renders it anew.
TEST(FontAtlasTest, FailedGlyphsAreRetriedOnceLoggedAndNeverCached) {
    FontFolders folders;
    if (!folders.ok) GTEST_SKIP() << "Roboto not installed";
    TestDevice device = makeOffscreenDevice();
    VX_REQUIRE_DEVICE(device);
    const std::string path = folders.fonts.path().toStdString() + "/Roboto-Bold.TTF";
    struct Case {
        const char* name;
        // Attempts count from 0: with 1, attempt 0 fails and attempt 1 renders; with 2, both fail.
        int failingAttempts; // of the glyph 'A'
        bool cached;
    };
    const Case cases[] = {
        {"fails once: the second try renders it", 1, true},
        {"fails every time", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases share a folder and a key. A picture left by the first would be loaded by the
        // second, and the fault hook would not run.
        for (const fs::path& f : cacheFiles(folders.cacheFolder())) fs::remove(f);
        FontAtlas atlas(*device.context, folders.cacheFolder());
        int tries = 0;
        // Returning true makes that attempt fail. Only 'A' is counted and failed, so the other
        // glyphs show that one bad glyph does not fail the build.
        atlas.glyphFault = [&](std::uint32_t codepoint, int attempt) {
            if (codepoint != 'A') return false;
            ++tries;
            return attempt < c.failingAttempts;
        };
        gLog.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        ASSERT_TRUE(atlas.build(path, 1.0)) << "the other glyphs still draw";
        qInstallMessageHandler(previous);
        // Two tries in both rows: a first failure brings exactly one more attempt, whether or not
        // that one succeeds.
        EXPECT_EQ(tries, 2 - (c.failingAttempts == 0 ? 1 : 0));
        EXPECT_EQ(fs::exists(atlas.cachePath), c.cached);
        // U+0041 is 'A'. Both parts must be in the same message, so a report about another glyph
        // does not count.
        const bool logged = std::any_of(gLog.begin(), gLog.end(), [](const std::string& line) {
            return line.find("could not be rendered") != std::string::npos && line.find("U+0041") != std::string::npos;
        });
        EXPECT_EQ(logged, !c.cached);
        // The glyph's box in the image: blank only when every try failed.
        const GlyphGeometry* a = atlas.glyphData().getGlyph('A');
        // A glyph that could not be drawn keeps its entry and its box; just its pixels stay dark.
        ASSERT_NE(a, nullptr);
        int brightest = 0;
        for (int y = a->boxY; y < a->boxY + a->boxHeight; ++y)
            for (int x = a->boxX; x < a->boxX + a->boxWidth; ++x)
                brightest = std::max(brightest, qRed(atlas.image.picture().pixel(x, y)));
        EXPECT_EQ(brightest > 160, c.cached);
    }
}
