#pragma once

#include "environment/CVar.h"
#include "environment/TomlSettings.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class FilePreloader;

// Origin codes of preset entries.
enum class PresetOrigin : std::uint8_t { BuiltIn = 0, ProgramFile = 1, UserFile = 2 };

struct BackgroundPreset {
    std::string key;  // the table key in the file; never empty
    std::string name; // shown in menus and messages; never empty
    ColorRGBA firstColor{0.0f, 0.0f, 0.0f, 1.0f};
    ColorRGBA secondColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::int32_t index = 0;   // position in the list, renumbered after every addition
    std::uint8_t gradient = 0; // BackgroundStyle
    std::uint8_t origin = 0;   // PresetOrigin
    bool isDefault = false;
};

// The background presets: two built in, more from the program's and the user's
// "Backgrounds.toml". Filled on the main thread at start-up, read-only afterwards.
class BackgroundPresets {
public:
    // Only "Black" (default) and "White".
    void addBuiltins();
    // Refuses empty keys or names, the built-in names, and a name or key given twice.
    bool add(BackgroundPreset entry);
    // Adds every valid entry under "Vexoral.Presets.Background" of one parsed file.
    bool readEntries(const toml::table& root, std::string_view filePath, std::uint8_t origin);
    // Reads both files, then takes the default entry over into the default view CVars.
    void load(FilePreloader& preloader);

    const std::vector<BackgroundPreset>& entries() const { return entries_; }
    std::uint64_t defaultIndex() const { return defaultIndex_; }

private:
    std::vector<BackgroundPreset> entries_;
    std::uint64_t defaultIndex_ = 0;
};

// Reads "Backgrounds.toml" of one origin into its list.
class BackgroundPresetVisitor : public TomlSettingsVisitor {
public:
    BackgroundPresetVisitor(BackgroundPresets& presets, std::string filePath, std::uint8_t origin)
        : presets_(presets), filePath_(std::move(filePath)), origin_(origin) {}
    bool visit(const toml::table& root) override { return presets_.readEntries(root, filePath_, origin_); }

private:
    BackgroundPresets& presets_;
    std::string filePath_;
    std::uint8_t origin_;
};
