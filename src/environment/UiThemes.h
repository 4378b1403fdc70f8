#pragma once

#include "environment/CVar.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class FilePreloader;

// Colour indices 0..62 are the UI toolkit's style colours, 63..78 plot colours and
// 79..90 the program's own (side bar, selection).
inline constexpr std::uint32_t kThemeColorCount = 91;

// The key of a colour index in a theme file; empty for index 34 and above 90.
std::string_view themeColorName(std::uint32_t index);

struct UiTheme {
    std::unordered_map<std::uint32_t, ColorRGBA> colors; // only those the theme defines
    std::string key;
    std::string name = "Unnamed Theme";
    std::string author = "Unknown Author";
    std::string description = "No description available.";
    float revision = 1.0f;
    bool dark = false;

    void setColor(std::uint32_t index, const ColorRGBA& color) { colors.insert_or_assign(index, color); }
};

class UiThemeList {
public:
    // Appends the themes of one TOML file (read through the preloader, then discarded).
    bool load(const std::string& path, FilePreloader& preloader);
    // By key, then by name; else "DefaultDark", else the first theme. Never fails.
    void select(std::string_view name);

    // The active theme's colour, opaque black when there is none or it lacks the index.
    ColorRGBA color(std::uint32_t index) const;
    const UiTheme* activeTheme() const;

    const std::vector<UiTheme>& themes() const { return themes_; }
    std::size_t activeIndex() const { return activeIndex_; }
    void clear();

private:
    std::vector<UiTheme> themes_;
    std::size_t activeIndex_ = 0;
};
