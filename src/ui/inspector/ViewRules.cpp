#include "ui/inspector/ViewRules.h"

#include "scene/EntityHandle.h"

const ColorFilterEntry kColorFilters[12] = {
    {0, "Normal Vision", "No color vision deficiency simulation. (Default)"},
    {4, "Protanomaly Simulation", "Simulates an insensitivity to red."},
    {3, "Protanopia Simulation", "Simulates a complete insensitivity to red."},
    {2, "Deuteranomaly Simulation", "Simulates an insensitivity to green."},
    {1, "Deuteranopia Simulation", "Simulates a complete insensitivity to green."},
    {6, "Tritanomaly Simulation", "Simulates an insensitivity to blue."},
    {5, "Tritanopia Simulation", "Simulates a complete insensitivity to blue."},
    {7, "Achromatopsia Simulation", "Simulates a complete color deficiency."},
    {8, "ACES Tone Map (Narkowicz 2015)", "Simulates a ACES filmic tone mapping."},
    {9, "Filmic Tone Map (Hable 2010)", "Simulates a filmic tone mapping."},
    {10, "Tanh-based Tone Map (Xor 2023)", "Simulates a darker tanh-based tone mapping."},
    {16, "Negative Colors", "Inverts all the colors."},
};

std::string_view colorFilterName(std::int32_t code) {
    for (const ColorFilterEntry& e : kColorFilters)
        if (e.code == code) return e.name;
    return kColorFilters[0].name;
}

namespace {

void markEdited(PropertyRow& row) {
    row.modified = true;
    row.dirty = true;
}

} // namespace

void changeOutlineWidth(PropertyRow& row, Structure& s, std::uint32_t view, std::int32_t pixels) {
    CameraHandle(&s, view).setOutlineWidth(static_cast<std::uint32_t>(pixels));
    markEdited(row);
}

void changeOutlineColor(PropertyRow& row, Structure& s, std::uint32_t view, const Scene::ColorRGB& color) {
    CameraHandle(&s, view).setOutlineColor(color);
    markEdited(row);
}

void chooseColorFilter(PropertyRow& row, Structure& s, std::uint32_t view, std::int32_t code) {
    CameraHandle camera(&s, view);
    const bool changed = static_cast<std::int32_t>(camera.colorFilter()) != code;
    camera.setColorFilter(static_cast<std::uint32_t>(code));
    if (changed) markEdited(row);
}

void changeGamma(PropertyRow& row, Structure& s, std::uint32_t view, float gamma) {
    CameraHandle(&s, view).setGamma(gamma);
    markEdited(row);
}

void chooseProjection(PropertyRow& row, Structure& s, std::uint32_t view, std::int32_t projection) {
    CameraHandle camera(&s, view);
    const bool changed = camera.projectionType() != projection;
    camera.setProjectionType(static_cast<std::uint32_t>(projection));
    camera.update();
    if (changed) markEdited(row);
}

void changeFieldOfView(PropertyRow& row, Structure& s, std::uint32_t view, float sliderDegrees) {
    CameraHandle camera(&s, view);
    camera.setFieldOfViewKeepingSize(sliderDegrees / 2.0f);
    camera.update();
    markEdited(row);
}

void changeViewPosition(PropertyRow& row, Structure& s, std::uint32_t view, const Scene::Vec3f& position) {
    CameraHandle camera(&s, view);
    const Scene::Vec3f before = camera.position();
    const Scene::Vec3f offset{position[0] - before[0], position[1] - before[1], position[2] - before[2]};
    const Scene::Vec3f centre = camera.rotationCenter();
    camera.setRotationCenter({centre[0] + offset[0], centre[1] + offset[1], centre[2] + offset[2]});
    camera.translate(offset);
    markEdited(row);
}

void changeFixAspect(PropertyRow& row, Structure& s, std::uint32_t view, bool fixed) {
    CameraHandle(&s, view).setFixedAspectRatio(fixed ? 1 : 0);
    markEdited(row);
}

void commitAspectRatio(PropertyRow& row, Structure& s, std::uint32_t view, float ratio) {
    if (ratio > 0.0f) {
        CameraHandle camera(&s, view);
        camera.fitViewportToAspect(ratio);
        camera.setAspectRatio(ratio);
        row.dirty = true;
    }
    row.modified = true;
}
