#pragma once

#include <cstdint>

#include "scene/EntityHandle.h"
#include "scene/operations/StructureOperation.h"

// Which atoms get a coordination polyhedron.
enum class PolyhedraCentreMode : std::uint32_t {
    MetalCentres = 0,        // every visible metal atom
    SelectedAtoms = 1,       // every selected atom
    SameElement = 2,         // visible atoms of the reference atom's element
    SymmetryIdentical = 3,   // visible atoms of its asymmetric-unit atom and symmetry operation
    SymmetryEquivalent = 4,  // visible atoms of its asymmetric-unit atom
};

// One polyhedron "Polyhedron {name}" per centre over the atoms bonded to it (at least
// four), a child of the centre in its colour at alpha 0.5. Centres that already own a
// polyhedron, and in a periodic structure centres with fewer bonds than their unit-cell
// atom has bonded neighbours, are skipped, so a second run adds nothing. Always true; the
// caller compares polyhedron counts. Locks: the caller holds none.
class CreatePolyhedra : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    std::uint32_t mode = 0;              // PolyhedraCentreMode
    std::uint32_t atom = kNullEntity;    // the reference atom of modes 2 to 4
};

// The metals that may centre a polyhedron, by atomic number (low seven bits).
bool isPolyhedronMetal(std::uint8_t atomicNumber);
