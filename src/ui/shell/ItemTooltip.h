#pragma once

#include <string_view>

// The tooltip of the item just submitted: the text, unformatted, once the item has been
// hovered for the hover delay, also when it is disabled. Nothing for an empty text.
void showDelayedItemTooltip(std::string_view text);
