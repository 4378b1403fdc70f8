#pragma once

#include <imgui.h>

#include <cstdint>
#include <map>

class PathRegistry;

enum class UiFontKey : std::uint8_t {
    Regular = 0,   // Roboto with the ForkAwesome icons (U+F000 to U+F36B) merged in
    Monospace = 1,
    Bold = 2,
    Icons = 3,     // Material Icons, U+E000 to U+F8FF
};

// The UI fonts of one atlas. The atlas is baked at the UI scale's pixel size (ImGui
// 1.86 scales fonts only by stretching the atlas), so a scale change rebuilds it.
class UiFonts {
public:
    // Adds the fonts found in the "Fonts" folders (user copy first) to the atlas, which
    // owns their data; a missing file is logged and its key stays absent.
    void load(ImFontAtlas& atlas, const PathRegistry& paths, float pixelSize, float uiScale);
    // Forgets the fonts; the caller clears the atlas that holds them.
    void clear() { fonts_.clear(); }

    ImFont* font(UiFontKey key) const;
    const std::map<std::uint8_t, ImFont*>& fonts() const { return fonts_; }

    // The fonts pushUiFont takes; set by the UI context that owns them.
    static void setCurrent(UiFonts* fonts);
    static UiFonts* current();

private:
    std::map<std::uint8_t, ImFont*> fonts_;
    ImVector<ImWchar> textRanges_; // read by the atlas whenever it builds
};

// round(uiScale x fontSize), halves away from zero.
int uiFontPixelSize(float uiScale, float fontSize);

// Pushes the font of that key, or the current font when that key did not load. size 0
// keeps the font's own size; otherwise the text is drawn size pixels high. Pair with
// popUiFont, which restores an outer push's size too.
void pushUiFont(UiFontKey key, float size = 0.0f);
void popUiFont();
