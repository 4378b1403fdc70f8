#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/EntityTab.h"

#include <cstdint>

// The page of one light source: colour, position, intensity and the shading terms. Its
// commits ask the light's render data to refresh and leave the document's lists alone.
class LightEntityTab final : public EntityTab {
public:
    LightEntityTab();
};

// The fields of the light the float rows edit.
enum class LightField : std::uint8_t { Intensity, Ambient, Diffuse, Specular, Shininess };
// The value written for `value`, clamped to the field's range.
float clampedLightValue(LightField field, float value);
void changeLightValue(PropertyRow& row, Structure& s, std::uint32_t light, LightField field, float value);
void changeLightColor(PropertyRow& row, Structure& s, std::uint32_t light, const Scene::ColorRGB& color);
void changeLightPosition(PropertyRow& row, Structure& s, std::uint32_t light, const Scene::Vec3f& position);
