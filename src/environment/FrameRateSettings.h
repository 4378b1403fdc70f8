#pragma once

#include <cstdint>

// Frame rate and multisampling, group "Renderer" of the settings file. GUI thread only.
struct FrameRateSettings {
    float maxFps = 60.0f;        // 5..300
    bool limitFps = true;
    std::int32_t msaaSamples = 4; // 1, 2, 4, 6 or 8 after loading
    // The count came from the settings file or from the user's choice. Until then the
    // renderer picks one for the device, and nothing is written, so that its pick stays
    // a default that follows the device.
    bool msaaChosen = false;

    void load();
    void save() const;
};

// The mesh detail level 1..4 ("Renderer"/"Quality").
void loadModelQuality(std::uint8_t& modelQuality);
void saveModelQuality(std::uint8_t modelQuality);
std::uint8_t clampModelQuality(std::uint32_t stored);
