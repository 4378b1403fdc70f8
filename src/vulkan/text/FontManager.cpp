/*
 * Finds usable fonts on disk and keeps the GPU atlases of the loaded ones. Construction scans the
 * folders into a catalogue sorted by unique name, which loadFont() and inCatalogue() search by
 * bisection. Loading builds an atlas from the catalogue's file and stores it by name; lookups fall
 * back to the default font. Sweeping collects the font names that labels still use and drops the
 * other atlases except the default, after the device has gone idle.
 */
#include "vulkan/text/FontManager.h"

#include "appcore/StructureList.h"
#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/ObjectComponents.h"
#include "vulkan/VulkanContext.h"

#include <QStandardPaths>
#include <QString>
#include <QVulkanFunctions>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr char kSeparator = '/';

// FreeType returns glyph index 0 for a character the font lacks, so one zero rejects the whole
// range. Both ends are included.
bool coversRange(FT_Face face, std::uint32_t first, std::uint32_t last) {
    for (std::uint32_t c = first; c <= last; ++c)
        if (FT_Get_Char_Index(face, c) == 0) return false;
    return true;
}

bool isFontFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    // The characters pass through unsigned char because std::tolower is undefined for negative
    // values, which a plain char can hold for non-ASCII bytes.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext == ".ttf" || ext == ".otf";
}

std::string catalogueName(const std::string& family, const std::string& style) {
    if (style == "Regular") return family;
    return family + " " + style;
}

// Appends to out without sorting or removing duplicates; scanCatalogue does both once all folders
// are in.
void scanFolder(FT_Library library, const std::string& folder, std::vector<FontInfo>& out) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    // The error-code overloads keep the walk from throwing. A folder that cannot be opened adds
    // nothing, and an error midway ends its walk with the fonts found so far.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::directory_entry& entry = *it;
        // Kept apart from the walk's own error, so that an entry whose status cannot be read does
        // not end the loop.
        std::error_code statusError;
        if (entry.is_directory(statusError) || !isFontFile(entry.path())) continue;
        const std::string path = entry.path().string();
        FT_Face face = nullptr;
        // Index 0 opens the first face of the file. Files FreeType cannot read are passed over
        // without a message.
        if (FT_New_Face(library, path.c_str(), 0, &face) != 0) continue;
        // Printable ASCII up to 125 and Latin-1 from 160 to 254 must be complete; a font lacking a
        // single one of these characters is not offered.
        const bool covered = coversRange(face, 32, 125) && coversRange(face, 160, 254);
        FontInfo info;
        // The names belong to the face and may be null, so they are copied into strings before
        // FT_Done_Face frees them.
        info.family = face->family_name ? face->family_name : "";
        info.style = face->style_name ? face->style_name : "";
        info.name = catalogueName(info.family, info.style);
        info.styleFlags = static_cast<std::uint32_t>(face->style_flags);
        info.filePath = path;
        FT_Done_Face(face);
        if (covered && !info.name.empty() && info.name.front() != '.' && info.name != "forkawesome")
            out.push_back(std::move(info));
    }
}

}  // namespace

std::vector<std::string> defaultFontFolders(const PathRegistry& paths) {
    std::vector<std::string> folders;
    std::string program;
    // The program's folder goes first because the scan keeps the first file found for a name, so a
    // bundled font wins over an installed one of the same name.
    if (paths.getDirectory(DirectoryKind::Fonts, DirectoryLocation::Program, program) == 0 && !program.empty())
        folders.push_back(program);
    for (const QString& location : QStandardPaths::standardLocations(QStandardPaths::FontsLocation)) {
        std::error_code error;
        const std::string text = location.toStdString();
        if (!text.empty() && std::filesystem::is_directory(text, error)) folders.push_back(text);
    }
    return folders;
}

std::string fontCacheFolder(const PathRegistry& paths) {
    std::string folder = paths.directory(DirectoryKind::Cache, DirectoryLocation::User);
    // FontAtlas joins folder and file name without adding a separator. An empty folder stays
    // empty, which turns the cache off, instead of becoming the root.
    if (!folder.empty() && folder.back() != kSeparator) folder.push_back(kSeparator);
    return folder;
}

FontManager::FontManager(VulkanContext& context, std::vector<std::string> fontFolders, std::string cacheFolder)
    : context_(context), cacheFolder_(std::move(cacheFolder)) {
    loadedFonts.max_load_factor(1.0f);
    scanCatalogue(std::move(fontFolders));
}

FontManager::~FontManager() { unloadAll(); }

void FontManager::scanCatalogue(std::vector<std::string> folders) {
    // Separators are added before duplicates are sought, so that "/fonts" and "/fonts/" count as
    // one folder.
    for (std::string& folder : folders)
        if (!folder.empty() && folder.back() != kSeparator) folder.push_back(kSeparator);
    std::vector<std::string> unique;
    for (const std::string& folder : folders)
        if (std::find(unique.begin(), unique.end(), folder) == unique.end()) unique.push_back(folder);
    availableFonts.clear();
    availableFonts.reserve(2048);
    FT_Library library = nullptr;
    // The catalogue has been cleared by now, so without FreeType it stays empty and loadFont()
    // finds no font.
    if (FT_Init_FreeType(&library) != 0) {
        qCCritical(logCategoryApp, "Could not initialize FreeType library.");
        return;
    }
    for (const std::string& folder : unique) scanFolder(library, folder, availableFonts);
    FT_Done_FreeType(library);
    // Stable, so that of equal names the file found first survives.
    std::stable_sort(availableFonts.begin(), availableFonts.end(),
                     [](const FontInfo& a, const FontInfo& b) { return a.name < b.name; });
    // Leaves names sorted and unique, which the binary searches in inCatalogue() and loadFont()
    // depend on.
    availableFonts.erase(std::unique(availableFonts.begin(), availableFonts.end(),
                                     [](const FontInfo& a, const FontInfo& b) { return a.name == b.name; }),
                         availableFonts.end());
}

bool FontManager::inCatalogue(const std::string& name) const {
    auto it = std::lower_bound(availableFonts.begin(), availableFonts.end(), name,
                               [](const FontInfo& info, const std::string& n) { return info.name < n; });
    return it != availableFonts.end() && it->name == name;
}

bool FontManager::loadFont(const std::string& name) {
    // A font already loaded also gives false, so the result tells whether an atlas was built and
    // not whether the font is available.
    if (loadedFonts.count(name) != 0) return false;
    auto it = std::lower_bound(availableFonts.begin(), availableFonts.end(), name,
                               [](const FontInfo& info, const std::string& n) { return info.name < n; });
    if (it == availableFonts.end() || it->name != name) {
        qCWarning(logCategoryApp, "Could not find font %s.", name.c_str());
        return false;
    }
    auto atlas = std::make_unique<FontAtlas>(context_, cacheFolder_);
    if (!atlas->build(it->filePath, 1.0)) {
        qCCritical(logCategoryApp, "Failed to create font \"%s\" from file \"%s\".", name.c_str(),
                   it->filePath.c_str());
        return false;
    }
    // Stored only after a successful build, so a failed font leaves no entry and can be tried
    // again.
    loadedFonts.emplace(name, std::move(atlas));
    return true;
}

bool FontManager::resetToDefault() {
    unloadAll();
    return loadFont(kDefaultFontName);
}

void FontManager::unloadAll() {
    for (auto& [name, atlas] : loadedFonts) atlas->release();
    loadedFonts.clear();
}

void FontManager::unloadUnusedFonts(const StructureList& structures) {
    std::vector<std::string> inUse;
    for (const StructureList::StructureRef& ref : structures.allStructures()) {
        // The list holds weak references; the locked pointer keeps the structure alive while its
        // labels are read, and closed structures are passed over.
        std::shared_ptr<Structure> structure = ref.structure.lock();
        if (!structure) continue;
        const EntityList labels = structure->entityLists.copy(&EntityListCache::labels);
        // Taken after the label ids were copied, so an entity may have gone in between. tryGet
        // then gives null and the id is skipped.
        std::shared_lock lock(structure->registryMutex);
        for (std::uint32_t id : labels) {
            const auto* data = structure->registry.tryGet<Scene::LabelDataComponent>(toEntity(id));
            if (data && std::find(inUse.begin(), inUse.end(), data->font) == inUse.end()) inUse.push_back(data->font);
        }
    }
    unloadFontsExcept(inUse);
}

void FontManager::unloadFontsExcept(const std::vector<std::string>& namesInUse) {
    // Names are gathered first, since erasing from the map inside its own range loop would
    // invalidate the iterator, and an empty list avoids stalling the device.
    std::vector<std::string> unused;
    for (const auto& [name, atlas] : loadedFonts)
        if (name != kDefaultFontName && std::find(namesInUse.begin(), namesInUse.end(), name) == namesInUse.end())
            unused.push_back(name);
    if (unused.empty()) return;
    // Frames in flight may still sample the atlases.
    context_.waitDeviceIdle();
    for (const std::string& name : unused) {
        loadedFonts[name]->release();
        loadedFonts.erase(name);
    }
}

// The map owns the atlas, so the pointer holds only until that font is unloaded. A caller cannot
// tell from it whether the fallback was taken.
FontAtlas* FontManager::fontAtlas(const std::string& name) {
    auto it = loadedFonts.find(name);
    if (it == loadedFonts.end()) it = loadedFonts.find(kDefaultFontName);
    return it == loadedFonts.end() ? nullptr : it->second.get();
}
