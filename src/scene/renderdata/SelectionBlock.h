#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "scene/SceneMath.h"

// Bits of SelectionBlock::flags.
inline constexpr std::uint32_t kSelectionShowFlag = 1u << 0;
inline constexpr std::uint32_t kHoverEffectFlag = 1u << 1;
inline constexpr std::uint32_t kCrosshairFlag = 1u << 2;

// How selections, hover and crosshair are drawn, as the shaders read it.
struct SelectionBlock {
    Scene::Color firstColor{};
    Scene::Color secondColor{};
    Scene::Color hoverColor{};
    Scene::Color inspectionColor{};
    Scene::Color crosshairColor{};
    float time = 0.0f;  // seconds since the application started, times 4
    std::uint32_t flags = 0;
};

static_assert(sizeof(SelectionBlock) == 88);
static_assert(offsetof(SelectionBlock, secondColor) == 16);
static_assert(offsetof(SelectionBlock, crosshairColor) == 64);
static_assert(offsetof(SelectionBlock, time) == 80);
static_assert(offsetof(SelectionBlock, flags) == 84);

// The settings the block mirrors.
struct SelectionDisplaySettings {
    bool showSelection = false;
    bool showHoverEffect = false;
    bool showCrosshair = false;
    Scene::Color firstColor{};
    Scene::Color secondColor{};
    Scene::Color hoverColor{};
    Scene::Color inspectionColor{};
    Scene::Color crosshairColor{};
};

// The current "Selections." and "Renderer." CVars; safe on the render thread.
SelectionDisplaySettings currentSelectionDisplaySettings();

SelectionBlock makeSelectionBlock(const SelectionDisplaySettings& settings,
                                  std::chrono::steady_clock::duration sinceStart);

// The whole block from the settings and the clock, `start` being the application's start.
SelectionBlock currentSelectionBlock(std::chrono::steady_clock::time_point start);
