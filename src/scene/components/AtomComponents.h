#pragma once

#include <array>
#include <cstdint>

#include "scene/SceneMath.h"

namespace Scene {

// id: the atom manager's running number (unique within a structure, copied into
// symmetry copies); serial: the running number in the file as the readers give it
// (1 for the first atom), 0 when unset. Lists sort both as unsigned 32-bit values.
struct AtomIDComponent {
    static constexpr bool kSharedWithSite = true;
    std::int32_t id = 0;
    std::int32_t serial = 0;
};

struct AtomDataComponent {
    static constexpr bool kSharedWithSite = true;
    std::uint8_t atomicNumber = 0;       // low 7 bits are the element; 0 an unknown element
    std::uint8_t symmetryOperation = 0;  // operator that produced a generated copy, 0 as read
};

struct AtomRadiusComponent {
    static constexpr bool kSharedWithSite = true;
    double value = 1.0;  // Å
};

struct MassComponent {
    static constexpr bool kSharedWithSite = true;
    double value = 1.0;  // atomic mass units
};

struct AtomProbabilityComponent {
    static constexpr bool kSharedWithSite = true;
    double value = 0.5;
};

struct OccupancyComponent {
    static constexpr bool kSharedWithSite = true;
    float value = 1.0f;
};

struct NuclearChargeComponent {
    static constexpr bool kSharedWithSite = true;
    float value = 0.0f;
};

struct ElectronicChargeComponent {
    static constexpr bool kSharedWithSite = true;
    float value = 0.0f;
};

struct TotalChargeComponent {
    static constexpr bool kSharedWithSite = true;
    float value = 0.0f;
};

struct OxidationStateComponent {
    static constexpr bool kSharedWithSite = true;
    std::int8_t value = 0;
};

struct AttachedHydrogenComponent {
    static constexpr bool kSharedWithSite = true;
    std::uint8_t value = 0;  // implicit hydrogens, at most 8
};

struct AtomHybridizationComponent {
    static constexpr bool kSharedWithSite = true;
    std::uint8_t value = 0;
};

struct CellTupleComponent {
    static constexpr bool kSharedWithSite = true;
    std::array<std::int32_t, 3> value{};  // the lattice cell that holds the atom
};

struct CellShiftComponent {
    std::array<std::int32_t, 3> value{};  // lattice translation kept with the atom
};

// One ellipsoid of a displacement: derived from the tensor where it is read (see
// crystalEllipsoid/cartesianEllipsoid in AtomGeometry.h), never stored.
struct DisplacementEllipsoid {
    std::array<double, 6> tensor{};  // U11, U22, U33, U12, U13, U23 (Å²)
    std::array<double, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major; column j is axis j
    std::array<double, 3> semiAxes{};  // square roots of the eigenvalues (Å)
};

// The displacement of an atom as given: its tensor in the crystal frame (referred to the
// reciprocal axes) and whether it came as one isotropic value. An isotropic one is its own
// ellipsoid in both frames (unrotated, semi-axes √U); an anisotropic one is decomposed, and
// taken into Cartesian space through the cell, where it is read. Setting an anisotropic one
// stores only a positive definite tensor.
struct AtomDisplacementComponent {
    static constexpr bool kSharedWithSite = true;
    std::array<double, 6> tensor{};  // U11, U22, U33, U12, U13, U23 (Å²)
    bool isotropic = false;
    // Named so that equal values are equal bytes: copies keep only what differs bytewise.
    std::array<std::uint8_t, 7> padding{};
};

static_assert(sizeof(AtomDisplacementComponent) == 56);

// Both ellipsoids of a displacement: in the crystal frame, and in Cartesian coordinates
// (the ellipsoid model matrix uses the second).
struct AtomDisplacement {
    DisplacementEllipsoid crystal;
    DisplacementEllipsoid cartesian;
};

struct WyckoffPositionComponent {
    static constexpr bool kSharedWithSite = true;
    std::array<char, 4> label{};          // multiplicity digits and letter, e.g. "192l"; not terminated when full
    std::array<char, 8> siteSymmetry{};   // zero-padded
    std::uint8_t multiplicity = 0;
    char letter = 0;
};

static_assert(sizeof(WyckoffPositionComponent) == 14);

}  // namespace Scene
