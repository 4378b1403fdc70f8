#pragma once

#include "ui/inspector/EntityTab.h"

#include <cstdint>
#include <string>

// The read-only page of one chemical element of a structure: its reference data and how
// many atoms of it each atom list holds. Bound to an atomic number, not to an entity.
class AtomTypeEntityTab final : public EntityTab {
public:
    AtomTypeEntityTab();

    // The element combo over the structure's present elements; rebuilds its entries when
    // the element list differs from the one they were built from.
    void drawEntityList(Structure& structure);

    // The value texts of the rows, by row id ("objEl", "objMass", ...), as drawn.
    std::string valueText(Structure& structure, const std::string& rowId) const;

    std::uint8_t atomicNumber = 0;
};
