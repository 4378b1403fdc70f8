#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

// A row label in the bold font and the dimmed text colour; `sameLine` continues the
// previous line. Without a bold font the current font is kept.
void drawBoldLabel(std::string_view text, bool sameLine);

// Tooltip of the item just submitted: `title`, then the dimmed `detail` on its line.
// Nothing without a title.
void showItemTooltipWithDetail(std::string_view title, std::string_view detail, ImGuiHoveredFlags hoverFlags);

// What drawTextEllipsized draws for a text `fullWidth` wide in `maxWidth` when "…" is
// `ellipsisWidth` wide: the whole text when it fits, otherwise as many bytes as fit at
// the text's average width per byte, less one, moved back to a character boundary, and
// "…"; empty (nothing drawn) when not even two bytes would fit.
std::string ellipsizedText(std::string_view text, float maxWidth, float fullWidth, float ellipsisWidth);
void drawTextEllipsized(std::string_view text, float maxWidth);

// An icon and up to two lines centred in the current window. The empty-state message
// ends each line at its first zero byte, the unsupported message at the view's end.
void drawEmptyStateMessage(std::string_view line1, std::string_view line2);
void drawUnsupportedMessage(std::string_view line1, std::string_view line2);

// The current table's header row; from the second column on each label is placed by its
// visible part (up to "##"), `padding` pixels before the right edge or centred.
void tableHeadersRowRightAligned(int columnCount, float padding);
void tableHeadersRowCentered(int columnCount, float padding);

// Focuses the window being submitted unless it (or, with includeChildWindows, one of
// its child windows) already has focus.
void focusCurrentWindow(bool includeChildWindows);
