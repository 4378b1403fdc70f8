#include "scene/operations/Coordination.h"

#include <gtest/gtest.h>

namespace {

// Which bonds count in an atom's coordination: a cation's bonds to anions where both atoms
// carry a state; otherwise a metal with a non-metal neighbour leaves its metal neighbours out.
TEST(CoordinationTest, BondsThatCountInACoordinationSphere) {
    const CoordinationAtom ti4{22, 4, true}, o2{8, -2, true}, ti{22, 0, false}, o{8, 0, false}, fe{26, 0, false},
        fe0{26, 0, true}, cu{29, 0, false}, n3{7, -3, true}, s2{16, -2, true};
    struct Case {
        const char* name;
        CoordinationAtom centre, neighbour;
        bool nonMetalNeighbour;
        bool counts;
    };
    const Case cases[] = {
        {"cation to anion", ti4, o2, true, true},
        {"anion to cation", o2, ti4, false, true},
        {"two cations", ti4, ti4, true, false},
        {"two anions: the S-S pair of a persulfide", s2, s2, false, true},
        {"anion to anion of another element", o2, n3, false, true},
        {"cation to an atom of state 0 by the metal rule", ti4, fe0, true, false},
        {"no states: metal beside oxygen", ti, ti, true, false},
        {"no states: metal to its oxygen", ti, o, true, true},
        {"an intermetallic keeps its metals", fe, cu, false, true},
        {"a non-metal keeps its metal neighbours", o, ti, false, true},
        {"one state only falls back to the metal rule", ti4, fe, true, false},
        {"a state of 0 has no sign", fe0, ti4, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(countsInCoordination(c.centre, c.neighbour, c.nonMetalNeighbour), c.counts) << c.name;
    }
}

}  // namespace
