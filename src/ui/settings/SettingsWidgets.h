#pragma once

#include <functional>
#include <string>
#include <string_view>

// The pieces the settings pages draw alike. GUI thread, inside the page's draw().
namespace SettingsWidgets {

// A line in the theme's colour for disabled text.
void dimmedText(std::string_view text);
// An empty item 2 pixels high.
void smallGap();
// The row label, lined up with the framed widgets of its line, its tooltip on hover;
// then the cursor on the same line at `column` pixels from where the row began, and the
// next item as wide as the rest of the line.
void rowLabel(std::string_view label, float column, std::string_view tooltip = {});
// A single-line text field on a string that grows as the user types; the hint shows
// while it is empty. True when the text changed.
bool inputText(const char* id, std::string& text, const char* hint = nullptr);
// A link: the label in the theme's link colour, underlined while hovered; a click hands
// the address to open, the context menu copies it.
void textLink(std::string_view label, const std::string& url, const std::function<void(const std::string&)>& open);

} // namespace SettingsWidgets
