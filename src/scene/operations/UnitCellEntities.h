#pragma once

#include <array>
#include <cstdint>

#include "scene/SceneMath.h"
#include "scene/operations/StructureOperation.h"

// The rotation, column-major, that turns the unit vector `from` onto the unit vector `to`.
Scene::Mat3f rotationBetween(const Scene::Vec3f& from, const Scene::Vec3f& to);

// Turns the arrows of reference axes onto the Cartesian axes (type 0 and any unknown
// type, which is still stored), the cell's direct axes (1) or its reciprocal axes (2).
// False, writing nothing, when one entity is asked for and it is no reference axes.
// Locks: the caller holds none; updateMutex for the list copy, registryMutex exclusive
// around the writes.
class AlignAxes : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    std::uint8_t axesType = 0;
    std::uint32_t axesEntity = 0xFFFFFFFFu;
    std::uint8_t allAxes = 0;
};

// New reference axes, aligned to the cell when it is valid, else to the Cartesian axes;
// the result is the alignment's. Locks: the caller holds none.
class AddReferenceAxes : public StructureOperation {
public:
    bool execute(Structure& structure) override;
};

// The members of the load options this operation reads; the load driver and new empty
// structures fill them from their options.
struct UnitCellEntityOptions {
    Scene::Color unitCellColour{0.2f, 0.2f, 0.2f, 1.0f};
    bool createReferenceAxes = true;
    bool createUnitCellBox = true;
    bool createUnitCellLabels = true;
    bool createUnitCellVectors = true;
    bool showHydrogen = true;
};

// The "Unit Cell" box, the labels a, b, c at the middle of the cell edges and the three
// lattice vectors, sized from the longest cell edge; with reference axes when asked.
// Without a valid cell only the axes and the hydrogen flag. Always true. Locks: the
// caller holds none.
class CreateUnitCellEntities : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    UnitCellEntityOptions options;
};
