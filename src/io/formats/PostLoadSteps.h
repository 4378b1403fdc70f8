#pragma once

#include <cstdint>

class Structure;

// Gives every displayed atom a default name: mode 1 element and running number per
// element (C1, H1, H2), 2 the element alone, 3 the position alone, any other mode element
// and position in the list (C1, H2, H3). Locks: takes the update mutex, then the registry
// lock exclusively.
struct NameAtoms {
    std::int32_t mode = 0;
    bool execute(Structure& structure) const;
};

// Replaces the displayed atoms and bonds of a periodic structure by the part of the
// crystal the user's default view asks for: 0 none, 1 to 4 one cell (2 and 4 with whole
// fragments; 1 and 2 each unit-cell atom once), 5 and 6 two cells along each axis (6
// with whole fragments). False for a mode outside 0 to 6, after the deletion. Without
// whole fragments the new copies reach the entity lists at the caller's next update: the
// load adds its cell entities first and updates once. Locks: none held by the caller.
struct ApplyInitialStructure {
    std::int32_t mode = 3;
    bool execute(Structure& structure) const;
};
