/*
 * Checks the tooltip texts for atoms and bonds against small structures built in memory. The texts
 * come in two parts: `lines` for the main facts and `details` for the optional items behind a
 * separator. Helpers give a structure a cell with symmetry operations and attach components to an
 * atom, so each table row can describe one state and the exact lines it must give. The last test
 * covers the functions that turn stored oxidation, hybridization and bond type values into words.
 */
#include "ui/shell/EntityTooltips.h"

#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Scene;
using Lines = std::vector<std::string>;

// The rotation is a 3 by 3 matrix given row by row; in the mirror below, -1 in the middle of the
// nine values turns y into -y.
SymmetryOperation operation(std::array<double, 9> rotation, std::array<double, 3> translation) {
    SymmetryOperation op;
    op.rotation = rotation;
    op.translation = translation;
    return op;
}

// A monoclinic cell with three operations of our own: identity, a mirror and a screw.
void periodic(Structure& s) {
    // Only the middle angle differs from 90 degrees, which makes the cell monoclinic.
    scenetest::setCell(s, 5, 6, 7, 90, 100, 90, 1401);
    s.unitCellContext()->operators = {
        // The position in this list is the number that generatedBy stores on an atom: 0 for the
        // identity, 1 for the mirror and 2 for the screw. The number 3 is therefore the first one
        // beyond the list.
        operation({1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}),
        operation({1, 0, 0, 0, -1, 0, 0, 0, 1}, {0, 0, 0}),
        operation({-1, 0, 0, 0, 1, 0, 0, 0, -1}, {0, 0.5, 0.5}),
    };
}

// Replaces a component of the same type when the atom already has one, so a test can change a
// value by calling it again.
template <class T, class... Args>
void put(AtomHandle& atom, Args&&... args) {
    atom.structure->registry.emplaceOrReplace<T>(toEntity(atom.entity), std::forward<Args>(args)...);
}

// Gives an atom what the operation line depends on: an operation number, a non-zero serial and
// fractional coordinates. The cases below take one away to see the line disappear. The serial of 7
// also shows that the number in "C1 (#1)" is not the serial, since that text stays the same.
void generatedBy(AtomHandle& atom, std::uint8_t op, const Vec3d& fractional) {
    atom.structure->registry.update<AtomDataComponent>(toEntity(atom.entity), [&](AtomDataComponent& d) { d.symmetryOperation = op; });
    atom.setAtomSerial(7);
    put<FractionalCoordinateComponent>(atom, fractional);
}

TEST(EntityTooltipsTest, AtomLinesFollowWhatTheAtomAndItsStructureHold) {
    struct Case {
        const char* name;
        bool periodic;
        std::function<void(AtomHandle&)> setUp;
        Lines lines;
    };
    // The shift in the operation text comes from the cell the atom lies in. For the screw, y = 1.3
    // is one cell up, so its translation of 1/2 becomes 3/2, while z = 0.1 is in the first cell
    // and keeps 1/2. For the mirror, x = 1.25 gives x+1.
    const Case cases[] = {
        {"a molecule's atom: name and Cartesian only", false, [](AtomHandle&) {},
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250"}},
        {"a periodic atom as read: no operation line", true,
         [](AtomHandle& a) { put<FractionalCoordinateComponent>(a, Vec3d{0.125, 0.5, 0.25}); },
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250", "Frac:    0.125,    0.500,    0.250"}},
        {"a Wyckoff position is named with its site symmetry", true,
         [](AtomHandle& a) {
             WyckoffPositionComponent w;
             std::memcpy(w.label.data(), "4e", 2);
             std::memcpy(w.siteSymmetry.data(), "-1", 2);
             w.multiplicity = 4;
             w.letter = 'e';
             put<WyckoffPositionComponent>(a, w);
             put<FractionalCoordinateComponent>(a, Vec3d{0, 0, 0});
         },
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250", "Frac:    0.000,    0.000,    0.000", "Wyckoff: 4e (Sym: -1)"}},
        // the lattice shift is added to the operation, and the mirror stays a mirror
        {"a mirror image in the next cell", true, [](AtomHandle& a) { generatedBy(a, 1, {1.25, 0.5, 0.25}); },
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250", "Frac:    1.250,    0.500,    0.250",
          "Sym Op : Mirror Plane (x+1, \u2212y, z)"}},
        {"a screw image in the next cell", true, [](AtomHandle& a) { generatedBy(a, 2, {0.2, 1.3, 0.1}); },
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250", "Frac:    0.200,    1.300,    0.100",
          "Sym Op : 2-fold Screw Axis (\u2212x, y+3/2, \u2212z+1/2)"}},
        {"an operation number beyond the list", true, [](AtomHandle& a) { generatedBy(a, 3, {0.2, 0.3, 0.1}); },
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250", "Frac:    0.200,    0.300,    0.100"}},
        {"no serial, no operation line", true,
         [](AtomHandle& a) {
             generatedBy(a, 1, {0.2, 0.3, 0.1});
             // Has to come after generatedBy, which sets the serial to 7.
             a.setAtomSerial(0);
         },
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250", "Frac:    0.200,    0.300,    0.100"}},
        {"no fractional coordinates in a periodic structure", true,
         [](AtomHandle& a) {
             generatedBy(a, 1, {0.2, 0.3, 0.1});
             // Takes away what generatedBy has just added. Both the "Frac" line and the operation
             // line then have to go, although the operation number and serial are still there.
             a.structure->registry.remove<FractionalCoordinateComponent>(toEntity(a.entity));
         },
         {"C1 (#1)", "Cart:    1.000,    2.000,   -3.250"}},
    };
    for (const Case& c : cases) {
        auto s = scenetest::emptyStructure();
        if (c.periodic) periodic(*s);
        // The cell is set before the atom is made, and the case's own set-up runs last because it
        // needs the atom's handle.
        AtomHandle atom = s->atomManager.create(6, {1.0, 2.0, -3.25}, "C1");
        c.setUp(atom);
        const TooltipText text = atomTooltipText(atom);
        // Whole vectors are compared, so an extra line or a changed order fails as well as a wrong
        // text.
        EXPECT_EQ(text.lines, c.lines) << c.name;
        EXPECT_TRUE(text.details.empty()) << c.name << ": no separator without the optional items";
    }
}

TEST(EntityTooltipsTest, AtomDetailsComeAfterTheSeparatorInTheirOrder) {
    auto s = scenetest::emptyStructure();
    AtomHandle atom = s->atomManager.create(26, {0, 0, 0}, "Fe1");
    AtomDisplacementComponent aniso;
    // The first three values are shown as U_ii and the last three as U_ij, in the order they are
    // stored.
    aniso.tensor = {0.01, 0.02, 0.03, 0.001, -0.002, 0.003};
    put<AtomDisplacementComponent>(atom, aniso);
    put<OccupancyComponent>(atom, 0.5f);
    put<TotalChargeComponent>(atom, -0.25f);
    put<OxidationStateComponent>(atom, std::int8_t{3});
    put<AtomHybridizationComponent>(atom, std::uint8_t{3});
    put<NoteComponent>(atom, std::string("checked"));
    EXPECT_EQ(atomTooltipText(atom).details,
              (Lines{"U_ii   :  0.0100,  0.0200,  0.0300", "U_ij   :  0.0010, -0.0020,  0.0030", "SOF    : 0.500",
                     "Charge : -0.250", "Ox. St.: +3", "Hybrid.: sp\u00B2", "Note   : checked"}));

    AtomDisplacementComponent iso;
    // Three equal values with zeros after them are shown as a single U_eq line in place of the
    // U_ii and U_ij pair.
    iso.tensor = {0.0123, 0.0123, 0.0123, 0, 0, 0};
    put<AtomDisplacementComponent>(atom, iso);
    EXPECT_EQ(atomTooltipText(atom).details.front(), "U_eq   : 0.0123");

    iso.tensor[3] = 0.002;  // equal values in a turned frame are not isotropic
    put<AtomDisplacementComponent>(atom, iso);
    EXPECT_EQ(atomTooltipText(atom).details.front(), "U_ii   :  0.0123,  0.0123,  0.0123");
}

TEST(EntityTooltipsTest, BondLinesNameLengthTypeAndNote) {
    auto s = scenetest::emptyStructure();
    AtomHandle a = s->atomManager.create(6, {0, 0, 0}, "C1");
    AtomHandle b = s->atomManager.create(8, {1.2, 0, 0}, "O1");
    // Made while the atoms are 1.2 apart. One atom is then moved to 1.2344, so a length of 1.200
    // in the text would mean that a stored value was shown.
    BondHandle bond = s->bondManager.create(a.entity, b.entity, 2, BondCreateMode::Plain);
    ASSERT_FALSE(bond.isNull());
    // The length shown is the atoms' distance as it is now, not as the bond was made.
    s->registry.assign<CoordinateComponent>(toEntity(b.entity), CoordinateComponent{{1.2344, 0, 0}});
    // Sets an empty name explicitly, so the first check does not depend on the name a new bond
    // gets.
    s->registry.emplaceOrReplace<TagComponent>(toEntity(bond.entity), std::string());

    TooltipText text = bondTooltipText(bond);
    EXPECT_EQ(text.lines, (Lines{"Length: 1.234 \u00C5", "Type  : double"})) << "an empty name has no line";
    EXPECT_TRUE(text.details.empty());

    s->registry.emplaceOrReplace<TagComponent>(toEntity(bond.entity), std::string("C1-O1"));
    // 255 read as a signed byte is -1, the value that bondTypeText names "none".
    s->registry.get<BondRecordComponent>(toEntity(bond.entity)).type = 255;
    s->registry.emplaceOrReplace<NoteComponent>(toEntity(bond.entity), std::string("short"));
    text = bondTooltipText(bond);
    EXPECT_EQ(text.lines, (Lines{"C1-O1", "Length: 1.234 \u00C5", "Type  : none"}));
    EXPECT_EQ(text.details, Lines{"Note: short"});
}

TEST(EntityTooltipsTest, ValueTextsFollowTheirTables) {
    struct Oxidation {
        // Held as an int so that a failure message prints a number; a std::int8_t would be
        // streamed as a character.
        int value;
        const char* text;
    };
    // Negative values use the minus sign U+2212, not the ASCII hyphen. Values past nine in either
    // direction, such as 12 and -10, give "0" just as zero does.
    for (const Oxidation& c : {Oxidation{3, "+3"}, Oxidation{9, "+9"}, Oxidation{-2, "\u22122"}, Oxidation{-9, "\u22129"},
                               Oxidation{0, "0"}, Oxidation{12, "0"}, Oxidation{-10, "0"}})
        EXPECT_EQ(oxidationStateText(static_cast<std::int8_t>(c.value)), c.text) << c.value;

    struct Hybrid {
        int value;
        const char* text;
    };
    // The values in use have gaps: 4, 6 and 9 lie between named ones and still have to give
    // "Unspecified".
    for (const Hybrid& c : {Hybrid{1, "s"}, Hybrid{2, "sp"}, Hybrid{3, "sp\u00B2"}, Hybrid{5, "sp\u00B3"},
                            Hybrid{7, "dsp\u00B3"}, Hybrid{8, "d\u00B2sp\u00B3"}, Hybrid{10, "Other"},
                            Hybrid{0, "Unspecified"}, Hybrid{4, "Unspecified"}, Hybrid{6, "Unspecified"},
                            Hybrid{9, "Unspecified"}, Hybrid{11, "Unspecified"}})
        EXPECT_EQ(hybridizationText(static_cast<std::uint8_t>(c.value)), c.text) << c.value;

    struct BondType {
        int value;
        const char* text;
    };
    // Only -1 gives "none". Values without a name of their own, such as 7, 15 and -5, fall back to
    // "custom", the same text as for 0.
    for (const BondType& c : {BondType{-1, "none"}, BondType{0, "custom"}, BondType{1, "single"}, BondType{3, "triple"},
                              BondType{4, "quad."}, BondType{5, "quint."}, BondType{7, "custom"}, BondType{10, "hydrogen"},
                              BondType{11, "arom."}, BondType{12, "dative"}, BondType{13, "vdW"},
                              BondType{14, "metallophilic"}, BondType{15, "custom"}, BondType{-5, "custom"}})
        EXPECT_EQ(bondTypeText(static_cast<std::int8_t>(c.value)), c.text) << c.value;
}

}  // namespace
