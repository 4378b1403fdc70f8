#pragma once

#include "vulkan/ShaderModule.h"

#include <cstdint>
#include <span>

// Stage tags of the renderer's built-in programs.
enum class ShaderStage : std::uint32_t { None = 0, Compute = 1, Vertex = 3, Fragment = 4 };

constexpr std::int32_t kNoShader = -1;

// The renderer's program of blob number `blob`, its index set to the blob number; empty
// words for kNoShader and for numbers without a program.
ShaderCode rendererShaderCode(std::int32_t blob);
ShaderStage rendererShaderStage(std::int32_t blob);
// Every blob number that has a program, ascending.
std::span<const std::int32_t> rendererShaderBlobs();
