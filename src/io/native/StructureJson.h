#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <nlohmann/json_fwd.hpp>

class DocumentStream;
class Structure;

// The structure object: one JSON object per structure with one member per block
// ("scene", "metadata", "unitCell", "symOps", "auAtoms", "atoms", "bonds",
// "bondSettings", "axes", "views", "lights", "labels", "lines", "surfaces", "boxes",
// "vectors"); selection objects carry "atoms", "axes", "bonds", "labels", "lines",
// "surfaces", "boxes" and "vectors". Entities that belong to atoms name them by their position in
// "atoms" of the same object.

// Fills `out` (a null value becomes an object). Locks: updates the cached lists first
// (updateMutex, then registryMutex), then holds registryMutex shared for the whole
// write; the caller holds no lock of the structure. False when memory ran out or the
// structure holds asymmetric-unit atoms without a valid cell; `out` is then incomplete.
class StructureToJson {
public:
    explicit StructureToJson(nlohmann::json* out) : out_(out) {}
    bool execute(Structure& structure);

private:
    nlohmann::json* out_;
};

// The object StructureToJson makes, written to `stream` as it is made: the record lists
// (atoms, asymmetric-unit atoms, bonds) one record at a time. Locks and failures as
// StructureToJson; also false when the stream's sink refused bytes.
bool streamStructureObject(Structure& structure, DocumentStream& stream);

// Reads a structure object into a structure nobody else sees yet. False at the first
// block that is malformed; the structure is then left as far as it was read and the
// caller discards it. Never throws. Locks: each creation and each component write takes
// registryMutex exclusive for itself; the caller holds no lock of the structure.
class StructureFromJson {
public:
    explicit StructureFromJson(const nlohmann::json* in) : in_(in) {}
    // The same for an object nothing reads again: each record list ("auAtoms", "atoms",
    // "bonds") is freed as soon as its atoms or bonds exist, so a large document does not
    // hold its records beside the finished structure.
    explicit StructureFromJson(nlohmann::json* in, bool freeRecordLists)
        : in_(in), consumable_(freeRecordLists ? in : nullptr) {}
    bool execute(Structure& structure);

private:
    const nlohmann::json* in_;
    nlohmann::json* consumable_ = nullptr;
};

// The selected atoms (always with Cartesian "xyz") and the selected bonds between two
// selected atoms, referring to atoms by their position in the selection's own "atoms".
// False when nothing was written. Locks as StructureToJson.
class SelectionToJson {
public:
    explicit SelectionToJson(nlohmann::json* out) : out_(out) {}
    bool execute(Structure& structure);

private:
    nlohmann::json* out_;
};

// Pastes a selection object into an existing structure as new entities, all moved rigidly
// by one offset d in Cartesian space (a lattice box by d in fractions of the cell): `shift` when `useShift`, else nothing for an empty
// structure, else one ångström along the active view's right-minus-up direction (or
// (1, -1, 0) without a view), normalised. Bonds come only together with atoms. False at
// the first malformed block; what was created before stays. Locks as StructureFromJson,
// and a view's own camera mutex while its rotation is read.
class SelectionFromJson {
public:
    explicit SelectionFromJson(const nlohmann::json* in) : in_(in) {}
    bool execute(Structure& structure);

    std::array<double, 3> shift{};
    bool useShift = false;
    bool pasteAtoms = true;
    bool pasteBonds = true;
    bool pasteBoxes = true;
    bool pasteLines = true;
    bool pasteLabels = true;
    bool pastePolyhedra = true;
    bool pasteSurfaces = true;
    bool pasteVectors = true;
    bool pasteAxes = true;

    // The offset d the last execute used.
    std::array<double, 3> offset{};

private:
    const nlohmann::json* in_;
};

// A value rounded to `decimals` places after narrowing it to f32, halves away from zero;
// non-finite values unchanged.
double roundForJson(double value, int decimals);
