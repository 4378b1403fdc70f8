#pragma once

#include "vulkan/text/FontAtlas.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class PathRegistry;
class StructureList;
class VulkanContext;

struct FontInfo {
    std::string name;  // "Family Style", or the family alone for style "Regular"
    std::string family;
    std::string style;
    std::string filePath;
    std::uint32_t styleFlags = 0;
};

inline constexpr const char* kDefaultFontName = "Roboto Bold";

// The program's Fonts folder, then the system font folders that exist.
std::vector<std::string> defaultFontFolders(const PathRegistry& paths);
// The user Cache folder with a trailing separator, or empty.
std::string fontCacheFolder(const PathRegistry& paths);

// The fonts labels may use and an atlas for each one in use. No lock of its own: the
// renderer's thread alone loads, looks up and unloads.
class FontManager {
public:
    // Scans the folders once; problems leave the catalogue short.
    FontManager(VulkanContext& context, std::vector<std::string> fontFolders, std::string cacheFolder);
    ~FontManager();
    FontManager(const FontManager&) = delete;
    FontManager& operator=(const FontManager&) = delete;

    // True only when this call built a new atlas.
    bool loadFont(const std::string& name);
    bool resetToDefault();
    void unloadAll();
    // Keeps the default and every font a label of an open structure names; waits for the
    // device only when something goes.
    void unloadUnusedFonts(const StructureList& structures);
    void unloadFontsExcept(const std::vector<std::string>& namesInUse);
    // The atlas of the name, else the default's; null only while the default is not loaded.
    FontAtlas* fontAtlas(const std::string& name);
    bool inCatalogue(const std::string& name) const;

    std::vector<FontInfo> availableFonts;
    std::unordered_map<std::string, std::unique_ptr<FontAtlas>> loadedFonts;
    double lastSweepTime = 0.0;

private:
    void scanCatalogue(std::vector<std::string> folders);

    VulkanContext& context_;
    std::string cacheFolder_;
};
