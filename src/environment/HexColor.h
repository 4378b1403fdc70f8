#pragma once

#include "environment/CVar.h"

#include <optional>
#include <string_view>

// "#rrggbb" or "#aarrggbb" (alpha first, as the settings file writes colours), hex
// digits in either case and nothing else. Each channel is byte / 256, so "ff" gives
// 0.99609375; without an alpha group the alpha is 1.
std::optional<ColorRGBA> parseHexColor(std::string_view text);
