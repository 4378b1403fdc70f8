#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include <nlohmann/json_fwd.hpp>

#include "environment/BackgroundDefaults.h"
#include "scene/BondDeterminationSettings.h"

class OpenStructures;

// The look a new bond takes: both half colours, style, radius, fragments, lighting.
struct BondDesignStyle {
    std::array<std::array<float, 4>, 2> colors{std::array<float, 4>{1.0f, 140.0f / 255.0f, 0.0f, 1.0f},
                                               std::array<float, 4>{1.0f, 140.0f / 255.0f, 0.0f, 1.0f}};
    std::uint32_t bondStyle = 0;
    float radius = 0.07f;
    std::uint8_t fragments = 1;
    std::uint8_t lighting = 1;
};

// How a structure reaches the data that depends on the user's settings, without
// knowing the settings store or the reference-data singletons. Any pointer may be
// empty; the structure then uses its documented fallback. No callback may call back
// into a structure: they run while the caller holds a structure's locks.
struct StructureCallbacks {
    std::array<float, 4> (*elementColor)(std::uint8_t element) = nullptr;
    double (*elementMass)(std::uint8_t element) = nullptr;
    double (*covalentRadius)(std::uint8_t element) = nullptr;
    double (*displayRadius)(std::uint8_t element) = nullptr;
    double (*normalizedRadius)(std::uint8_t element) = nullptr;
    double (*vdwRadius)(std::uint8_t element) = nullptr;
    BackgroundDefaults (*backgroundDefaults)() = nullptr;
    void (*writeDocumentInfo)(OpenStructures& structures, nlohmann::json& document) = nullptr;
    BondDesignStyle (*bondDesign)(std::uint8_t bondType, std::uint8_t firstElement, std::uint8_t secondElement) = nullptr;
    Scene::BondDeterminationSettings (*bondSettings)() = nullptr;
};

// The block of a file's structure list that numbers its structures: createStructure
// holds creationMutex while it builds and numbers one.
struct StructureCallbacksHolder {
    const StructureCallbacks* callbacks = nullptr;
    std::mutex creationMutex;
    std::uint64_t structureCounter = 0;
};
