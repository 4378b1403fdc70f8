#pragma once

#include <string>

// The user-interface font, group "Font" of the settings file. GUI thread only.
struct FontSettings {
    std::string fontFilename = "Roboto-Regular.ttf";
    float fontSize = 16.0f;   // 10..96
    float fontScaling = 1.0f; // 0.5..4

    void load();
    void save() const;
};
