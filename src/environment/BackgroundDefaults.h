#pragma once

#include <array>
#include <cstdint>

// The default background a new document and a refreshed viewport start with, built
// from the three "Default.View.Background…" CVars by getBackgroundDefaults().
struct BackgroundDefaults {
    std::array<float, 4> firstColor{0.0f, 0.0f, 0.0f, 1.0f};  // red, green, blue, alpha (always 1)
    std::array<float, 4> secondColor{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint8_t style = 0;                                    // BackgroundStyle, 0..5
};
