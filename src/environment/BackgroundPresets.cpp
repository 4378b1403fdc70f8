/*
 * Builds the list of view backgrounds from two fixed entries plus those found in TOML files, then
 * copies the default one into the three background CVars. Control runs from load() through
 * BackgroundPresetVisitor to readEntries(), which checks each table and hands it to add(), the
 * gate for names, duplicates and the default flag. Call addBuiltins() before load(): it empties
 * the list, so a later call would drop whatever the files had added. A bad entry is logged and
 * skipped while the remaining ones are still read.
 */
#include "environment/BackgroundPresets.h"

#include "environment/HexColor.h"
#include "environment/PresetFiles.h"
#include "environment/SettingsLog.h"
#include "environment/SettingsStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>

namespace {

// Missing also covers an entry of another type: value_exact() yields nothing for Color = 5, so
// that is reported as not found rather than as unparsable.
enum class ColorProblem { None, Missing, Unparsable };

// A colour entry of a preset table; background colours are always opaque.
ColorProblem readOpaqueColor(const toml::table& table, std::string_view key, ColorRGBA& out) {
    const std::optional<std::string> text = table[key].value_exact<std::string>();
    if (!text) return ColorProblem::Missing;
    const std::optional<ColorRGBA> color = parseHexColor(*text);
    if (!color) return ColorProblem::Unparsable;
    // Written only after a successful parse, so on failure the caller's colour keeps its old
    // value.
    out = *color;
    out[3] = 1.0f;
    return ColorProblem::None;
}

} // namespace

// Pushes directly because add() refuses both names. The indexes 0 and 1 are therefore written by
// hand and must match the positions.
void BackgroundPresets::addBuiltins() {
    entries_.clear();
    entries_.reserve(16);
    entries_.push_back({"Black", "Black", {0, 0, 0, 1}, {0, 0, 0, 1}, 0, 0, 0, true});
    entries_.push_back({"White", "White", {1, 1, 1, 1}, {1, 1, 1, 1}, 1, 0, 0, false});
    defaultIndex_ = 0;
}

bool BackgroundPresets::add(BackgroundPreset entry) {
    if (entry.key.empty() || entry.name.empty()) return false;
    if (entry.name == "Black" || entry.name == "White") {
        logAppWarning("Cannot overwrite internal backgrounds.");
        return false;
    }
    // Key and name are compared separately: a preset with the key "Black" but another name passes
    // the test above and is refused here once the built-ins are in the list.
    const bool duplicate = std::any_of(entries_.begin(), entries_.end(), [&](const BackgroundPreset& e) {
        return e.name == entry.name || e.key == entry.key;
    });
    if (duplicate) {
        logAppWarning("Background already defined.");
        return false;
    }
    // The newest default takes the flag from the older ones, so if two files each mark an entry,
    // the one added last wins. This runs after the checks, so a refused entry leaves the current
    // default alone.
    if (entry.isDefault)
        for (BackgroundPreset& e : entries_) e.isDefault = false;
    entries_.push_back(std::move(entry));
    for (std::size_t i = 0; i < entries_.size(); ++i) entries_[i].index = static_cast<std::int32_t>(i);
    return true;
}

// Returns false only when the node is absent. A node that is empty or no table gives a warning and
// true, and refused entries do not change the result either.
bool BackgroundPresets::readEntries(const toml::table& root, std::string_view filePath, std::uint8_t origin) {
    const toml::node_view<const toml::node> node = root.at_path("Vexoral.Presets.Background");
    if (!node) {
        logAppWarning(fmt::format("No background definitions found in file '{:s}'.", filePath));
        return false;
    }
    const toml::table* presets = node.as_table();
    if (!presets || presets->empty()) {
        logAppWarning(fmt::format("No background definitions found in file '{:s}'.", filePath));
        return true;
    }

    for (const auto& [tomlKey, value] : *presets) {
        const toml::table* table = value.as_table();
        if (!table) continue;
        BackgroundPreset entry;
        entry.key = std::string(tomlKey.str());
        // A Name that is absent or no string falls back to the key, but an empty string is kept
        // and makes add() refuse the entry.
        entry.name = (*table)["Name"].value_exact<std::string>().value_or(entry.key);
        entry.isDefault = (*table)["Default"].value_exact<bool>().value_or(false);
        entry.origin = origin;

        bool ok = !entry.key.empty();
        const std::optional<std::int64_t> gradient = (*table)["Gradient"].value_exact<std::int64_t>();
        const std::int32_t g = gradient ? static_cast<std::int32_t>(*gradient) : 0;
        if (ok && g >= 1) {
            // Gradient = 9 is lowered to 5, the last style. A value of 0, a negative one or a
            // non-integer such as 2.0 takes the single-colour branch, which reads 'Color' instead.
            entry.gradient = static_cast<std::uint8_t>(std::min(g, 5));
            const bool hasFirst = (*table)["FirstColor"].value_exact<std::string>().has_value();
            const bool hasSecond = (*table)["SecondColor"].value_exact<std::string>().has_value();
            if (!hasFirst) {
                logAppWarning(fmt::format("No 'FirstColor' entry found for key '{:s}' in file '{:s}'.", entry.key, filePath));
                ok = false;
            } else if (!hasSecond) {
                logAppWarning(fmt::format("No 'SecondColor' entry found for key '{:s}' in file '{:s}'.", entry.key, filePath));
                ok = false;
            } else if (readOpaqueColor(*table, "FirstColor", entry.firstColor) != ColorProblem::None) {
                logAppWarning(fmt::format("'FirstColor' could not be parsed for key entry '{:s}' in file '{:s}'.", entry.key,
                                          filePath));
                ok = false;
            } else if (readOpaqueColor(*table, "SecondColor", entry.secondColor) != ColorProblem::None) {
                logAppWarning(fmt::format("'SecondColor' could not be parsed for key entry '{:s}' in file '{:s}'.", entry.key,
                                          filePath));
                ok = false;
            }
        } else if (ok) {
            entry.gradient = 0;
            switch (readOpaqueColor(*table, "Color", entry.firstColor)) {
            case ColorProblem::Missing:
                logAppWarning(fmt::format("No 'Color' entry found for key entry '{:s}' in file '{:s}'.", entry.key, filePath));
                ok = false;
                break;
            case ColorProblem::Unparsable:
                logAppWarning(fmt::format("'Color' could not be parsed for key entry '{:s}' in file '{:s}'.", entry.key,
                                          filePath));
                ok = false;
                break;
            case ColorProblem::None: entry.secondColor = entry.firstColor; break;
            }
        }
        // Copied first because add() takes the entry by move and the message still needs the key.
        // When ok is false, add() is not called at all.
        const std::string key = entry.key;
        if (!ok || !add(std::move(entry)))
            logAppWarning(fmt::format("Error while parsing the background definition '{:s}' in file '{:s}'.", key, filePath));
    }
    return true;
}

void BackgroundPresets::load(FilePreloader& preloader) {
    readPresetFileCopies<BackgroundPresetVisitor>("Backgrounds.toml", *this, preloader);

    defaultIndex_ = 0;
    // When no file entry claims the flag, "Black" still holds it, so the CVars are set to black
    // with style 0 rather than left as they were.
    auto it = std::find_if(entries_.begin(), entries_.end(), [](const BackgroundPreset& e) { return e.isDefault; });
    if (it == entries_.end()) return;
    defaultIndex_ = static_cast<std::uint64_t>(it->index);
    SettingsStore& store = SettingsStore::instance();
    const struct {
        const char* name;
        CVarValue value;
    } sets[] = {
        {"Default.View.BackgroundFirstColor", CVarValue::colorRGB({it->firstColor[0], it->firstColor[1], it->firstColor[2]})},
        {"Default.View.BackgroundSecondColor",
         CVarValue::colorRGB({it->secondColor[0], it->secondColor[1], it->secondColor[2]})},
        {"Default.View.BackgroundType", CVarValue::int32(it->gradient)},
    };
    for (const auto& set : sets)
        if (store.setCVar(set.name, set.value) != CVarError::Ok) logCouldNotSet(set.name);
}
