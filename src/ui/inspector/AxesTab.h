#pragma once

#include "scene/SceneMath.h"
#include "ui/inspector/EntityTab.h"

#include <array>
#include <cstdint>

// The page of one set of reference axes: the basis the arrows follow, their place on
// the screen, their colours, sizes and which of them show.
class AxesEntityTab final : public EntityTab {
public:
    AxesEntityTab();
};

extern const char* const kAxesSystemItems[3];
// The Colors row's presets, in menu order.
struct AxesColorPreset {
    const char* name;
    std::array<Scene::Color, 3> colors;
};
extern const AxesColorPreset kAxesColorPresets[4];

// Writes the basis code (0 Cartesian, 1 a b c, 2 a* b* c*); its commit turns the arrows.
void changeAxesSystem(PropertyRow& row, Structure& s, std::uint32_t axes, std::uint8_t code);
// The commit of the basis: a per-axis refresh, then the arrows aligned to the basis.
void commitAxesSystem(Structure& s, std::uint32_t axes);
// Each component clamped to [0, 1]; asks for a mesh rebuild.
void changeAxesPosition(PropertyRow& row, Structure& s, std::uint32_t axes, Scene::Vec2f position);
enum class AxesSize : std::uint8_t { Length, Width, ArrowSize };
// Length and arrow size clamped to [1, 8], width to [0.01, 0.3].
float clampedAxesSize(AxesSize what, float value);
void changeAxesSize(PropertyRow& row, Structure& s, std::uint32_t axes, AxesSize what, float value);
void applyAxesColorPreset(PropertyRow& row, Structure& s, std::uint32_t axes, int preset);
