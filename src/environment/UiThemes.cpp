/*
 * Reads colour themes from TOML files into a list and answers colour lookups for the active one.
 * load() appends the usable themes of one file, select() then turns a key or name into a position,
 * and color() looks the index up in the theme at that position. Themes are sparse: a colour that a
 * theme leaves out is absent from its map, and the lookup supplies a substitute.
 */
#include "environment/UiThemes.h"

#include "environment/FilePreloader.h"
#include "environment/HexColor.h"
#include "environment/SettingsLog.h"
#include "environment/TomlSettings.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// The position in this array is the colour index, so order matters: inserting a name in the middle
// would shift the meaning of every later index. "Tab", for example, is 36. An empty name marks an
// index that load() skips.
constexpr std::string_view kThemeColorNames[kThemeColorCount] = {
    "Text", "TextDisabled", "WindowBg", "ChildBg", "PopupBg", "Border", "BorderShadow", "FrameBg",
    "FrameBgHovered", "FrameBgActive", "TitleBg", "TitleBgActive", "TitleBgCollapsed", "MenuBarBg", "ScrollbarBg",
    "ScrollbarGrab", "ScrollbarGrabHovered", "ScrollbarGrabActive",
    // 18
    "CheckMark", "CheckboxSelectedBg", "SliderGrab", "SliderGrabActive", "Button", "ButtonHovered", "ButtonActive",
    "Header", "HeaderHovered", "HeaderActive", "Separator", "SeparatorHovered", "SeparatorActive", "ResizeGrip",
    "ResizeGripHovered", "ResizeGripActive",
    // 34: the text cursor, which a theme cannot name
    "",
    // 35
    "TabHovered", "Tab", "TabSelected", "TabSelectedOverline", "TabDimmed", "TabDimmedSelected",
    "TabDimmedSelectedOverline", "DockingPreview", "DockingEmptyBg", "PlotLines", "PlotLinesHovered", "PlotHistogram",
    "PlotHistogramHovered",
    // 48
    "TableHeaderBg", "TableBorderStrong", "TableBorderLight", "TableRowBg", "TableRowBgAlt", "TextLink",
    "TextSelectedBg", "TreeLines", "DragDropTarget", "DragDropTargetBg", "UnsavedMarker", "NavHighlight",
    "NavWindowingHighlight", "NavWindowingDimBg", "ModalWindowDimBg",
    // 63
    "PlotFrameBg", "PlotBg", "PlotBorder", "LegendBg", "LegendBorder", "LegendText", "TitleText", "InlayText",
    "AxisText", "AxisGrid", "AxisTick", "AxisBg", "AxisBgHovered", "AxisBgActive", "Selection", "Crosshairs",
    // 79
    "SidebarBackground", "SidebarBackgroundHover", "SidebarBackgroundFocus", "SidebarBackgroundSelected",
    "SidebarBorder", "SidebarBorderHighlight", "SidebarIcon", "SidebarIconFocus", "SidebarIconSelected",
    "SidebarIconDisabled",
    // 89
    "SelectionForeground", "SelectionBackground",
};

// value_exact does not convert, so a number given where a string belongs yields the fallback, just
// as a missing key does.
std::string stringOr(const toml::table& table, std::string_view key, std::string fallback) {
    if (auto value = table[key].value_exact<std::string>()) return *value;
    return fallback;
}

// Accepts a boolean or an integer: 2 counts as dark and 0 as light. Any other type, including the
// string "true", counts as light.
bool readDark(const toml::table& table) {
    const toml::node* node = table.get("Dark");
    if (!node) return false;
    if (auto b = node->value_exact<bool>()) return *b;
    if (auto i = node->value_exact<std::int64_t>()) return *i != 0;
    return false;
}

float readRevision(const toml::table& table) {
    const toml::node* node = table.get("Revision");
    if (!node) return 1.0f;
    if (auto i = node->value_exact<std::int64_t>()) {
        // 16777216 is 2^24, the limit up to which a float holds every integer exactly. 16777217
        // would be rounded, so it gives 1 instead.
        if (*i < -16777216 || *i > 16777216) return 1.0f;
        return static_cast<float>(*i);
    }
    if (auto d = node->value_exact<double>()) {
        // Converting a finite double beyond the float range is undefined behaviour, so 1e39 gives
        // 1. Infinity and NaN skip this test and are converted as they are.
        if (std::isfinite(*d) && std::fabs(*d) > static_cast<double>(std::numeric_limits<float>::max())) return 1.0f;
        return static_cast<float>(*d);
    }
    return 1.0f;
}

} // namespace

// The bounds check lets callers pass any index; outside the table they get the same empty view as
// for the unnamed slot.
std::string_view themeColorName(std::uint32_t index) {
    return index < kThemeColorCount ? kThemeColorNames[index] : std::string_view{};
}

// True means that the file held a non-empty theme table, not that a theme was added: each one may
// still be skipped below. Themes are appended without a check for duplicate keys, and the active
// position is left alone.
bool UiThemeList::load(const std::string& path, FilePreloader& preloader) {
    const PreloadedFile& file = preloader.contents(path);
    if (file.status != PreloadedFile::Read) {
        logUiWarning(fmt::format("TOML-based UI theme file '{:s}' could not be loaded.", path));
        return false;
    }
    std::string error;
    std::optional<toml::table> root = parseTomlText(std::string_view(file.bytes.data(), file.bytes.size()), &error);
    if (!root) {
        logUiWarning(fmt::format("TOML-based UI theme file '{:s}' could not be parsed.", path));
        logUiWarning(fmt::format("Error message: {:s}", error));
        return false;
    }
    const toml::node_view<const toml::node> node = std::as_const(*root).at_path("Vexoral.Themes");
    if (!node) {
        logUiWarning(fmt::format("No UI theme in file '{:s}' found.", path));
        return false;
    }
    const toml::table* themeTable = node.as_table();
    if (!themeTable || themeTable->empty()) {
        logUiWarning(fmt::format("No UI theme(s) found in the file '{:s}'.", path));
        return false;
    }

    for (const auto& [key, value] : *themeTable) {
        const toml::table* table = value.as_table();
        if (!table) continue;
        UiTheme theme;
        theme.key = std::string(key.str());
        // The fallback passed in is the member's own initial value, so the default texts stay in
        // UiTheme alone.
        theme.author = stringOr(*table, "Author", theme.author);
        theme.name = stringOr(*table, "Name", theme.name);
        theme.description = stringOr(*table, "Description", theme.description);
        theme.dark = readDark(*table);
        theme.revision = readRevision(*table);

        // Only a missing or mistyped "Colors" table drops the theme here. A table that is present
        // but empty gives a theme without colours, which is kept.
        const toml::table* colors = table->get_as<toml::table>("Colors");
        if (!colors) {
            logUiWarning(fmt::format("UI theme '{:s}' is empty.", theme.key));
            continue;
        }
        bool complete = true;
        // Walks the known names rather than the file's keys, so unknown keys under "Colors" are
        // ignored without a warning.
        for (std::uint32_t index = 0; index < kThemeColorCount; ++index) {
            const std::string_view name = themeColorName(index);
            if (name.empty()) continue;
            const std::optional<std::string> text = (*colors)[name].value_exact<std::string>();
            // A missing or non-string value skips just this colour, while a string that does not
            // parse rejects the whole theme below.
            if (!text) continue;
            const std::optional<ColorRGBA> color = parseHexColor(*text);
            if (!color) {
                logUiWarning(fmt::format("Cannot parse color string '{:s}' in UI theme '{:s}'.", *text, theme.key));
                complete = false;
                break;
            }
            theme.setColor(index, *color);
        }
        if (complete) themes_.push_back(std::move(theme));
    }
    preloader.discard(path);
    return true;
}

// Keys are searched through the whole list before names, so a key match at position 2 beats a name
// match at position 0. Within one pass the first match wins.
void UiThemeList::select(std::string_view name) {
    if (!name.empty()) {
        if (themes_.empty()) {
            activeIndex_ = 0;
            return;
        }
        for (std::size_t i = 0; i < themes_.size(); ++i) {
            if (themes_[i].key == name) {
                activeIndex_ = i;
                return;
            }
        }
        for (std::size_t i = 0; i < themes_.size(); ++i) {
            if (themes_[i].name == name) {
                activeIndex_ = i;
                return;
            }
        }
    }
    // Reached for an empty name or one that matched nothing.
    for (std::size_t i = 0; i < themes_.size(); ++i) {
        if (themes_[i].key == "DefaultDark") {
            activeIndex_ = i;
            return;
        }
    }
    // Position 0 is set even when the list is empty; activeTheme() checks the bounds and returns
    // null in that case.
    activeIndex_ = 0;
}

// The pointer refers into themes_, so it must not be kept across load(), which can reallocate the
// vector, or clear().
const UiTheme* UiThemeList::activeTheme() const {
    return activeIndex_ < themes_.size() ? &themes_[activeIndex_] : nullptr;
}

ColorRGBA UiThemeList::color(std::uint32_t index) const {
    if (const UiTheme* theme = activeTheme()) {
        if (auto it = theme->colors.find(index); it != theme->colors.end()) return it->second;
    }
    return {0.0f, 0.0f, 0.0f, 1.0f};
}

// The position is reset along with the list, so themes loaded afterwards start with the first one
// active until select() is called.
void UiThemeList::clear() {
    themes_.clear();
    activeIndex_ = 0;
}
