#pragma once

#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <filesystem>
#include <string>

struct InspectorContext;

// The page of the structure as a whole: its title, note and window tab colour, edited
// live in the scene context, and the name and size of its file.
class ScenePanelEntityTab final : public EntityTab {
public:
    explicit ScenePanelEntityTab(const InspectorContext* context = nullptr);
    const InspectorContext* context;
};

// The saved value of the Tab Color row.
struct TabColorValue {
    std::uint32_t rgb = 0;
    bool on = false;
};

// The tab colour after its checkbox is switched: on keeps a stored colour that is not
// black, else takes `themeRgb`; off keeps the colour bytes with alpha 0.
std::uint32_t toggledTabColor(std::uint32_t stored, bool on, std::uint32_t themeRgb);
// The packed colour of the picker's channels (clamped, rounded), alpha 255 when `on`.
std::uint32_t packedTabColor(const float rgb[3], bool on);
// The File Size row's text: "n/a" on any error.
std::string fileSizeText(const std::filesystem::path& path);
// The Filename row's text: the path's last component, "n/a" when empty.
std::string fileNameText(const std::filesystem::path& path);
