#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "scene/components/ObjectComponents.h"

class Structure;

inline constexpr std::uint32_t kMaxLights = 32;

// The scene's lights as the shaders read them: a byte copy of each light's data.
struct LightBlock {
    std::uint32_t count = 0;       // lights that follow, at most 32
    std::uint32_t enabledSum = 0;  // the number of enabled ones among them
    std::array<Scene::LightDataComponent, kMaxLights> lights{};  // past count: last contents
};

static_assert(sizeof(LightBlock) == 1544);
static_assert(offsetof(LightBlock, enabledSum) == 4);
static_assert(offsetof(LightBlock, lights) == 8);
static_assert(offsetof(Scene::LightDataComponent, intensity) == 4);
static_assert(offsetof(Scene::LightDataComponent, position) == 8);
static_assert(offsetof(Scene::LightDataComponent, color) == 20);
static_assert(offsetof(Scene::LightDataComponent, ambient) == 32);
static_assert(offsetof(Scene::LightDataComponent, shininess) == 44);

// A view's light block and whether it must be refilled; the GPU side uploads `block`
// whenever refresh returns true and sets needsRebuild while the document has a pending
// update.
class LightBlockState {
public:
    // Refills the block from the structure's light list, in list order, when needsRebuild
    // is set or a listed light carries a non-zero update request; true when it did.
    // Locks: copies the light list under the update mutex, then holds registryMutex
    // shared; the caller holds neither.
    bool refresh(Structure& structure);

    LightBlock block;
    bool needsRebuild = true;
};
