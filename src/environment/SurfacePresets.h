#pragma once

#include "environment/CVar.h"
#include "environment/TomlSettings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FilePreloader;

struct SurfacePreset {
    std::string key;
    std::string name;
    ColorRGBA positiveColor{1.0f, 0.0f, 0.0f, 1.0f}; // alpha always 1
    ColorRGBA negativeColor{0.0f, 0.0f, 1.0f, 1.0f};
    float alpha = 1.0f; // opacity of the surface, 0..1
    std::int32_t index = 0;
    std::uint8_t origin = 0; // 0 fallback, 1 program file, 2 user file
    bool isDefault = false;
};

// The isosurface colour presets from the program's and the user's "Surfaces.toml"
// (never written back). Filled on the main thread at start-up, read-only afterwards.
class SurfacePresets {
public:
    void load(FilePreloader& preloader);
    bool add(SurfacePreset entry);
    bool readEntries(const toml::table& root, std::string_view filePath, std::uint8_t origin);

    const std::vector<SurfacePreset>& entries() const { return entries_; }
    std::uint64_t defaultIndex() const { return defaultIndex_; }

private:
    std::vector<SurfacePreset> entries_;
    std::uint64_t defaultIndex_ = 0;
};

class SurfacePresetVisitor : public TomlSettingsVisitor {
public:
    SurfacePresetVisitor(SurfacePresets& presets, std::string filePath, std::uint8_t origin)
        : presets_(presets), filePath_(std::move(filePath)), origin_(origin) {}
    bool visit(const toml::table& root) override { return presets_.readEntries(root, filePath_, origin_); }

private:
    SurfacePresets& presets_;
    std::string filePath_;
    std::uint8_t origin_;
};
