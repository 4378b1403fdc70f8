#pragma once

#include <string_view>

// The tooltip of the item just submitted: the text, unformatted, once the item has been
// hovered for the hover delay, also when it is disabled. Nothing for an empty text.
void showDelayedItemTooltip(std::string_view text);

// Whether a text `textWidth` wide is cut when drawn in `room` pixels.
bool textIsCut(float textWidth, float room);
// When `text` is wider than `room` in the current font (so the item just submitted
// shows it cut), the whole text in the item's tooltip while it is hovered, `detail`
// under it; otherwise `detail` alone after the hover delay. A frame must be running.
void showWholeTextWhenCut(std::string_view text, float room, std::string_view detail = {});
