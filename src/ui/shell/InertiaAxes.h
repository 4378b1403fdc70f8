#pragma once

#include "scene/SceneMath.h"

#include <array>
#include <cstdint>
#include <vector>

class Structure;

struct InertiaAxis {
    Scene::Vec3d direction{}; // unit length
    double moment = 0.0;      // kg m²
};

// The principal axes about the weighted centre (mass × occupancy), smallest moment first.
struct PrincipalAxes {
    Scene::Vec3d centre{}; // Å
    std::array<InertiaAxis, 3> axes{};
};

// Raw: the caller holds the structure's registryMutex shared.
PrincipalAxes principalAxesOfInertia(const std::vector<std::uint32_t>& atoms, const Structure& structure);

// Adds the axes of the selected atoms, or of all atoms when none is selected, as three
// 20 Å lines named "Principle Axis of Inertia (Ixx)" … with their moments as notes, and
// marks the structure modified. False when it has no atoms. Locks: takes
// entityLists.updateMutex, then registryMutex; the caller holds neither.
bool addInertiaAxisLines(Structure& structure);
