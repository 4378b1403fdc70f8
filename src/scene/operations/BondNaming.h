#pragma once

#include <cstdint>

#include "scene/operations/StructureOperation.h"

// Names a bond after its two atoms joined by the symbol of its type ("C1–O2",
// "O1···H5"): the hydrogen last, else the less electronegative atom first. False when
// the entity is not a live bond. Locks: takes registryMutex itself; the caller holds none.
class NameBond : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    bool overwrite = false;
    std::uint32_t bond = 0xFFFFFFFFu;
};

// NameBond over every bond of the cached list; the AND of the results.
class NameBonds : public StructureOperation {
public:
    bool execute(Structure& structure) override;
    int overwrite = 0;
};
