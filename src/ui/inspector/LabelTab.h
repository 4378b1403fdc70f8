#pragma once

#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The page of one label: its type and placement, text, font, size and colour, its
// paragraph layout, and its style copied, pasted or applied to other labels.
class LabelEntityTab final : public EntityTab {
public:
    // `fonts` gives the text renderer's font catalogue; without it the combo offers the
    // default font and the label's own.
    explicit LabelEntityTab(std::function<std::vector<std::string>()> fonts = {});
    std::function<std::vector<std::string>()> fonts;
    std::vector<std::string> fontNames;
};

extern const char* const kLabelTypeItems[3];
// Re-anchors between screen and scene placement and asks for a redraw.
void changeLabelType(PropertyRow& row, Structure& s, std::uint32_t label, std::int32_t type);
// Stored as a whole number in [4, 512].
void changeLabelPixelFontSize(PropertyRow& row, Structure& s, std::uint32_t label, int size);
// [0.01, 512].
void changeLabelSceneFontSize(PropertyRow& row, Structure& s, std::uint32_t label, float size);
enum class LabelFactor : std::uint8_t { Kerning, LineSpacing };
// [0.5, 2].
void changeLabelFactor(PropertyRow& row, Structure& s, std::uint32_t label, LabelFactor what, float value);
void changeLabelText(PropertyRow& row, Structure& s, std::uint32_t label, std::string text);
// The alignment combos: the item a pivot shows (0, 0.5, 1 within 1e-8; else the first).
int labelPivotItem(float value);

std::vector<std::uint32_t> labelStyleTargets(bool selectedOnly, Structure& s, std::uint32_t label);
bool applyLabelStyleTo(Structure& s, std::uint32_t label, const std::vector<std::uint32_t>& targets);
bool pasteLabelStyleText(Structure& s, std::uint32_t label, std::string_view text);
