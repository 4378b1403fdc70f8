/*
 * Builds the list of two-colour surface presets from the "Vexoral.Presets.Surface" table and
 * settles which one is the default. load() starts readPresetFileCopies with SurfacePresetVisitor,
 * whose visit() passes each parsed table to readEntries(); that checks the entries one by one and
 * hands the good ones to add(). The default's position is worked out last, because an entry
 * accepted later can take the default flag from an earlier one.
 */
#include "environment/SurfacePresets.h"

#include "environment/HexColor.h"
#include "environment/PresetFiles.h"
#include "environment/SettingsLog.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <optional>

// The first entry with a given key or name wins; a later one that shares either is refused,
// whatever its origin.
bool SurfacePresets::add(SurfacePreset entry) {
    if (entry.key.empty() || entry.name.empty()) return false;
    const bool duplicate = std::any_of(entries_.begin(), entries_.end(), [&](const SurfacePreset& e) {
        return e.name == entry.name || e.key == entry.key;
    });
    if (duplicate) {
        logAppWarning("Surface style already defined.");
        return false;
    }
    // Clearing the old flags only after the duplicate check means a refused entry cannot cost the
    // list its default. The last accepted default wins.
    if (entry.isDefault)
        for (SurfacePreset& e : entries_) e.isDefault = false;
    entries_.push_back(std::move(entry));
    // Keeps index equal to the position in entries_, which load() relies on when it copies the
    // index into defaultIndex_.
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].index = static_cast<std::int32_t>(i);
    return true;
}

bool SurfacePresets::readEntries(const toml::table& root, std::string_view filePath, std::uint8_t origin) {
    const toml::node_view<const toml::node> node = root.at_path("Vexoral.Presets.Surface");
    if (!node) {
        logAppWarning(fmt::format("No surface preset definitions found in file '{:s}'.", filePath));
        return false;
    }
    // An absent node returned false above; a node that is empty or no table only warns and still
    // returns true.
    const toml::table* presets = node.as_table();
    if (!presets || presets->empty()) {
        logAppWarning(fmt::format("No surface preset definitions found in file '{:s}'.", filePath));
        return true;
    }
    for (const auto& [tomlKey, value] : *presets) {
        const toml::table* table = value.as_table();
        if (!table) continue;
        SurfacePreset entry;
        entry.key = std::string(tomlKey.str());
        entry.name = (*table)["Name"].value_exact<std::string>().value_or(entry.key);
        entry.isDefault = (*table)["Default"].value_exact<bool>().value_or(false);
        entry.origin = origin;
        entry.alpha = 1.0f;
        // A float is clamped, so 1.7 becomes 1. NaN needs its own test because clamp would let it
        // through. An integer can only give 0 or 1: 5 becomes 1 and -3 becomes 0.
        if (auto d = (*table)["Alpha"].value_exact<double>())
            entry.alpha = std::isnan(*d) ? 1.0f : static_cast<float>(std::clamp(*d, 0.0, 1.0));
        else if (auto i = (*table)["Alpha"].value_exact<std::int64_t>())
            entry.alpha = static_cast<float>(std::clamp<std::int64_t>(*i, 0, 1));

        bool ok = !entry.key.empty();
        struct ColorKey {
            const char* key;
            ColorRGBA* target;
        };
        const ColorKey colorKeys[] = {{"PositiveColor", &entry.positiveColor}, {"NegativeColor", &entry.negativeColor}};
        for (const ColorKey& colorKey : colorKeys) {
            if (!ok) break;
            const std::optional<std::string> text = (*table)[colorKey.key].value_exact<std::string>();
            if (!text) {
                logAppWarning(fmt::format("No '{:s}' entry found for '{:s}' in file '{:s}'.", colorKey.key, entry.key, filePath));
                ok = false;
                break;
            }
            // The parsed opacity is overwritten with 1 below; transparency comes from "Alpha"
            // alone.
            const std::optional<ColorRGBA> color = parseHexColor(*text);
            if (!color) {
                logAppWarning(
                    fmt::format("'{:s}' could not be parsed for entry '{:s}' in file '{:s}'.", colorKey.key, entry.key, filePath));
                ok = false;
                break;
            }
            *colorKey.target = *color;
            (*colorKey.target)[3] = 1.0f;
        }
        // Copied because entry has been moved from by the time the warning needs its key.
        const std::string key = entry.key;
        if (!ok || !add(std::move(entry)))
            logAppWarning(fmt::format("Error while parsing the preset definition '{:s}' in file '{:s}'.", key, filePath));
    }
    return true;
}

void SurfacePresets::load(FilePreloader& preloader) {
    readPresetFileCopies<SurfacePresetVisitor>("Surfaces.toml", *this, preloader);
    if (entries_.empty()) {
        entries_.reserve(16);
        entries_.push_back({"Default", "Red / Blue", {1, 0, 0, 1}, {0, 0, 1, 1}, 1.0f, 0, 0, true});
    }
    defaultIndex_ = 0;
    auto it = std::find_if(entries_.begin(), entries_.end(), [](const SurfacePreset& e) { return e.isDefault; });
    if (it != entries_.end()) defaultIndex_ = static_cast<std::uint64_t>(it->index);
}
