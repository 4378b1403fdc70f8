/*
 * Loads the interface's fonts into an ImGui atlas and switches between them while drawing. load
 * fills a map from key to font, and pushUiFont looks keys up in whichever UiFonts was made
 * current. A parallel stack of sizes sits beside ImGui's font stack, so every push needs its pop.
 */
#include "ui/shell/UiFonts.h"

#include "environment/Logging.h"
#include "environment/PathRegistry.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

UiFonts* currentFonts = nullptr;
// The sizes of the pushUiFont calls not yet popped (0: the font's own).
std::vector<float> pushedSizes;

constexpr float kIconMinAdvance = 14.0f;
// ImGui keeps pointers to such lists until the atlas is built, hence static storage; the zero ends
// the pairs. The two icon ranges overlap from 0xF000 to 0xF36B, so they cannot share one font
// without clashing.
constexpr ImWchar kForkAwesomeRanges[] = {0xF000, 0xF36B, 0};
constexpr ImWchar kMaterialIconRanges[] = {0xE000, 0xF8FF, 0};

// Basic Latin and Latin-1, Greek, general punctuation, arrows, mathematical operators.
constexpr ImWchar kTextRanges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0x2000, 0x206F,
                                   0x2190, 0x21FF, 0x2200, 0x22FF, 0};

// The canonical path of the font file, empty (after the warning) when neither folder has it.
std::string findFont(const PathRegistry& paths, const char* name) {
    std::string path = name;
    // Zero means found, and the name in path has then been replaced by the file's location.
    if (paths.resolveFile(path, DirectoryKind::Fonts, DirectoryLocation::UserThenProgram) == 0) return path;
    qCWarning(logCategoryApp(), "%s", ("Font '" + std::string(name) + "' not found!").c_str());
    return {};
}

// Sets the size in ImGui's internals without touching the atlas, so glyphs are stretched from
// their baked size. The current window's own scaling is applied on top.
void applySize(float size) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    g.FontBaseSize = std::max(1.0f, size);
    g.FontSize = g.CurrentWindow ? g.CurrentWindow->CalcFontSize() : 0.0f;
    g.DrawListSharedData.FontSize = g.FontSize;
}

} // namespace

// Rounds to whole pixels: 13 at scale 1.5 is 19.5 and becomes 20.
int uiFontPixelSize(float uiScale, float fontSize) { return static_cast<int>(std::lround(uiScale * fontSize)); }

void UiFonts::setCurrent(UiFonts* fonts) { currentFonts = fonts; }
UiFonts* UiFonts::current() { return currentFonts; }

ImFont* UiFonts::font(UiFontKey key) const {
    const auto it = fonts_.find(static_cast<std::uint8_t>(key));
    return it == fonts_.end() ? nullptr : it->second;
}

void UiFonts::load(ImFontAtlas& atlas, const PathRegistry& paths, float pixelSize, float uiScale) {
    fonts_.clear();
    // A member rather than a local, because the atlas reads these ranges after load has returned.
    textRanges_.clear();
    ImFontGlyphRangesBuilder builder;
    builder.AddRanges(kTextRanges);
    builder.BuildRanges(&textRanges_);
    // The icons' minimum advance is in unscaled pixels, like every other size.
    const float iconAdvance = kIconMinAdvance * (uiScale > 0.0f ? uiScale : 1.0f);

    if (const std::string path = findFont(paths, "Roboto-Regular.ttf"); !path.empty())
        if (ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), pixelSize, nullptr, textRanges_.Data))
            fonts_[static_cast<std::uint8_t>(UiFontKey::Regular)] = font;
    // Merging adds to the font loaded last, so this has to follow the regular font directly and is
    // skipped without it.
    if (const std::string path = findFont(paths, "ForkAwesome.ttf"); !path.empty() && font(UiFontKey::Regular)) {
        ImFontConfig merged;
        merged.MergeMode = true;
        merged.GlyphMinAdvanceX = iconAdvance;
        atlas.AddFontFromFileTTF(path.c_str(), pixelSize, &merged, kForkAwesomeRanges);
    }
    if (const std::string path = findFont(paths, "RobotoMono-Regular.ttf"); !path.empty())
        if (ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), pixelSize, nullptr, textRanges_.Data))
            fonts_[static_cast<std::uint8_t>(UiFontKey::Monospace)] = font;
    if (const std::string path = findFont(paths, "Roboto-Bold.ttf"); !path.empty())
        // The same ranges as the regular font: row labels such as "α" are drawn in bold.
        if (ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), pixelSize, nullptr, textRanges_.Data))
            fonts_[static_cast<std::uint8_t>(UiFontKey::Bold)] = font;
    if (const std::string path = findFont(paths, "MaterialIcons-Regular.ttf"); !path.empty()) {
        ImFontConfig icons;
        icons.GlyphMinAdvanceX = iconAdvance;
        if (ImFont* font = atlas.AddFontFromFileTTF(path.c_str(), pixelSize, &icons, kMaterialIconRanges))
            fonts_[static_cast<std::uint8_t>(UiFontKey::Icons)] = font;
    }
}

void pushUiFont(UiFontKey key, float size) {
    ImFont* font = currentFonts ? currentFonts->font(key) : nullptr;
    // A missing font pushes the current one again, which keeps the later pop balanced.
    ImGui::PushFont(font ? font : ImGui::GetFont());
    pushedSizes.push_back(size);
    if (size > 0.0f) applySize(size);
}

void popUiFont() {
    ImGui::PopFont();
    if (!pushedSizes.empty()) pushedSizes.pop_back();
    // PopFont restores the outer font at its own size, so an outer override is applied again:
    // after pushes of 20 and 12, one pop returns to 20.
    if (!pushedSizes.empty() && pushedSizes.back() > 0.0f) applySize(pushedSizes.back());
}
