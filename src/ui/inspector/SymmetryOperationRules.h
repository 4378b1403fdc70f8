#pragma once

#include "scene/SceneMath.h"
#include "scene/reference/SymmetryOperation.h"

#include <array>
#include <cstdint>
#include <string>

class Structure;

// The operation at `index` of the structure's cell, or the identity when the cell is not
// valid or the index lies beyond the list. Takes registryMutex shared.
SymmetryOperation chosenSymmetryOperation(Structure& structure, std::uint32_t index);
// Its text from the cell's list, tested against that list; "x, y, z" otherwise.
std::string chosenSymmetryOperationText(Structure& structure, std::uint32_t index);
// "Identity", "2-fold Screw Axis", ...
std::string symmetryOperationTypeText(const SymmetryOperation& operation);

// (W | w) row by row: W00, W01, W02, w0, W10, ...
std::array<double, 12> symmetryOperationMatrix(const SymmetryOperation& operation);
// W·p + w in double precision.
Scene::Vec3d applySymmetryOperation(const SymmetryOperation& operation, const Scene::Vec3d& point);
// Each component into [0, 1); a value that rounds up to 1 becomes 0.
Scene::Vec3d wrappedToUnitCell(const Scene::Vec3d& point);
