#include "environment/HexColor.h"

#include <algorithm>

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<ColorRGBA> parseHexColor(std::string_view text) {
    if (text.empty() || text.front() != '#') return std::nullopt;
    const std::string_view digits = text.substr(1);
    if (digits.size() != 6 && digits.size() != 8) return std::nullopt;
    float channels[4];
    const std::size_t count = digits.size() / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const int high = hexDigit(digits[2 * i]);
        const int low = hexDigit(digits[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        channels[i] = std::min(static_cast<float>(high * 16 + low) / 256.0f, 1.0f);
    }
    if (count == 3) return ColorRGBA{channels[0], channels[1], channels[2], 1.0f};
    return ColorRGBA{channels[1], channels[2], channels[3], channels[0]};
}
