/*
 * Checks the VASP reader on POSCAR and CHGCAR-like texts, from the header and atoms to the
 * optional grid behind them. Two helpers assemble the texts, and the tests pass them to the parser
 * with a file name, or save them under that name and load them. The name matters because it
 * selects the kind of data, and with it the title, the scaling and the iso value. Errors in the
 * header, the atoms or a grid value fail the parse, while a grid with unusable counts or too few
 * values is dropped and the atoms stay.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "io/readers/VaspReader.h"
#include "io/volumetric/VolumetricTestSupport.h"

namespace {

// Only scale and mode get their line end here. The lattice, species and positions arguments must
// end in their own, or the next section would run on in the same line.
std::string poscar(const std::string& scale, const std::string& lattice, const std::string& species,
                   const std::string& mode, const std::string& positions) {
    return "a title\n" + scale + "\n" + lattice + species + mode + "\n" + positions;
}

// The rows are the three lattice vectors. The cell volumes are 1 and 27, which the scale and
// charge tests below rely on.
const std::string kUnitLattice = "1 0 0\n0 1 0\n0 0 1\n";
const std::string kThreeLattice = "3.0 0.0 0.0\n0.0 3.0 0.0\n0.0 0.0 3.0\n";

// A CHGCAR-like text of a 3 Å cube with one sodium and the grid 2×3×4 whose value at
// file position p is p + 1.
std::string chgcar(const std::string& gridLine = "2 3 4", int values = 24,
                   const std::string& tail = "\naugmentation occupancies 1 2\n 0.1 0.2\n") {
    // The empty line ends the positions and lets the grid line follow.
    std::string text = poscar("1.0", kThreeLattice, "Na\n1\n", "Direct", "0 0 0\n") + "\n  " + gridLine + "\n";
    // Ten values go on a line, so the 24 defaults end in the middle of one and the tail has to
    // start with a line break.
    for (int p = 0; p < values; ++p) text += std::to_string(p + 1) + (p % 10 == 9 ? "\n" : " ");
    return text + tail;
}

TEST(VaspReaderTest, ScaleHandednessAndModes) {
    struct Case {
        const char* name;
        std::string text;
        double a;
        std::size_t atoms;
        Scene::Vec3d firstFractional;
        std::uint8_t firstElement;
    };
    // A negative scale is the wanted volume: -125 on a cube of volume 1 stretches each edge by the
    // cube root of 125, which is 5. In the left-handed case z changes sign along with a3, so the
    // atom stays in place: 0.3 * -4 = -0.3 * 4. The Cartesian case scales both lattice and
    // position by 2, so 1 2 3 becomes 2 4 6 in a cell of edge 4, that is 0.5 1.0 1.5. Fractions
    // outside 0..1 are kept and not wrapped into the cell.
    const Case cases[] = {
        {"scale -125 makes a unit cube 5 Å", poscar("-125", kUnitLattice, "Na Cl\n1 1\n", "Direct", "0 0 0\n0.5 0.5 0.5\n"),
         5.0, 2, {0, 0, 0}, 11},
        {"a left-handed lattice turns a3 and direct z", poscar("1.0", "4 0 0\n0 4 0\n0 0 -4\n", "O\n1\n", "direct", "0.1 0.2 0.3\n"),
         4.0, 1, {0.1, 0.2, -0.3}, 8},
        {"Cartesian positions are scaled and solved", poscar("2", "2 0 0\n0 2 0\n0 0 2\n", "Fe\n1\n", "Cartesian", "1 2 3\n"),
         4.0, 1, {0.5, 1.0, 1.5}, 26},
        {"counts without names give element 0", poscar("1", kUnitLattice, "2 4\n", "Direct", "0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n"),
         1.0, 6, {0, 0, 0}, 0},
        {"selective dynamics flags are ignored",
         poscar("1", kUnitLattice, "Ti\n1\n", "Selective dynamics\nDirect", "0.25 0.5 0.75 T T F\n"), 1.0, 1,
         {0.25, 0.5, 0.75}, 22},
    };
    for (const Case& c : cases) {
        const VaspParse parse = parseVaspText(c.text, "POSCAR");
        ASSERT_TRUE(parse.ok) << c.name << ": " << parse.error;
        EXPECT_NEAR(parse.cell.dimensions[0], c.a, 1e-12) << c.name;
        EXPECT_EQ(parse.cell.settingCode, 100) << c.name;
        ASSERT_EQ(parse.atoms.size(), c.atoms) << c.name;
        for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(parse.atoms[0].fractional[k], c.firstFractional[k], 1e-12) << c.name;
        EXPECT_EQ(parse.atoms[0].element, c.firstElement) << c.name;
        EXPECT_FALSE(parse.grid) << c.name;
    }
    // These look up rows by index, so the order of the table matters. Row 3 has 2 + 4 atoms, and
    // its last one must be element 0 too. Row 0 has one atom per species, so its second atom is
    // chlorine, 17.
    EXPECT_EQ(parseVaspText(cases[3].text, "POSCAR").atoms[5].element, 0);
    EXPECT_EQ(parseVaspText(cases[0].text, "POSCAR").atoms[1].element, 17);
}

TEST(VaspReaderTest, PoscarOpensAsPeriodicStructure) {
    iotest::TempFolder folder;
    // Without a grid in the file the load still succeeds, giving the cell and its atoms but no
    // surface.
    const iotest::Loaded loaded = gridtest::loadGrid(
        folder.write("POSCAR", poscar("-125", kUnitLattice, "Na Cl\n1 1\n", "Direct", "0 0 0\n0.5 0.5 0.5\n")), 16, false);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    std::shared_ptr<Structure> s = loaded.structure();
    EXPECT_EQ(iotest::title(*s), "a title");
    EXPECT_TRUE(hasValidUnitCell(*s));
    EXPECT_NEAR(s->unitCellContext()->dimensions[2], 5.0, 1e-12);
    EXPECT_EQ(iotest::listOf(*s, &EntityListCache::asymmetricUnitAtoms).size(), 2u);
    EXPECT_TRUE(iotest::listOf(*s, &EntityListCache::surfaces).empty());
}

TEST(VaspReaderTest, BadFilesGiveTheirMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;
    };
    // The rows roughly follow the file from top to bottom. The mode is shown in capitals in its
    // message, and is empty there when the line is missing, while an unknown species is quoted as
    // written. Two counts of 2000000000 add up to more than a signed 32-bit integer holds, yet
    // must end in the same message as one missing atom. In the last row both calls of chgcar()
    // build the same text, so the position found in one fits the other, and the first match is the
    // fifth grid value.
    const Case cases[] = {
        {"empty", "", "File is empty."},
        {"no scale", "t\n", "Missing scale factor."},
        {"a scale that is no number", "t\nx\n", "Invalid scale factor."},
        {"a missing lattice vector", "t\n1\n1 0 0\n", "Missing lattice vector."},
        {"a short lattice vector", "t\n1\n1 0 0\n0 1\n0 0 1\n", "Invalid lattice vector format."},
        {"a lattice component that is no number", "t\n1\n1 0 0\n0 y 0\n0 0 1\n", "Invalid lattice vector component."},
        {"a flat cell", "t\n1\n1 0 0\n0 1 0\n0 0 0\nNa\n1\nD\n0 0 0\n", "Invalid cell parameters found."},
        {"no species line", "t\n1\n" + kUnitLattice, "Missing species/counts line."},
        {"no counts line", "t\n1\n" + kUnitLattice + "Na Cl\n", "Missing counts line."},
        {"names and counts differ", poscar("1", kUnitLattice, "Na Cl\n1\n", "D", "0 0 0\n"), "Ion counts mismatch species count."},
        {"a count that is no integer", poscar("1", kUnitLattice, "Na\n1.5\n", "D", "0 0 0\n"), "Invalid ion count."},
        {"Kartesian", poscar("1", kUnitLattice, "Na\n1\n", "Kartesian", "0 0 0\n"), "Invalid coordinate mode: KARTESIAN"},
        {"no mode line", "t\n1\n" + kUnitLattice + "Na\n1\n", "Invalid coordinate mode: "},
        {"no mode after selective dynamics", "t\n1\n" + kUnitLattice + "Na\n1\nSelective\n",
         "Missing coordinate mode line after selective dynamics."},
        {"Fe_pv", poscar("1", kUnitLattice, "Fe_pv\n1\n", "D", "0 0 0\n"), "Unknown species: Fe_pv"},
        {"a missing position", poscar("1", kUnitLattice, "Na\n2\n", "D", "0 0 0\n"), "Missing atom position."},
        {"a huge count", poscar("1", kUnitLattice, "Na Cl\n2000000000 2000000000\n", "D", "0 0 0\n"), "Missing atom position."},
        {"a short position", poscar("1", kUnitLattice, "Na\n1\n", "D", "0 0\n"), "Invalid atom position format."},
        {"a position that is no number", poscar("1", kUnitLattice, "Na\n1\n", "D", "0 0 z\n"), "Invalid atom position components."},
        {"a grid value that is no number", chgcar().replace(chgcar().find(" 5 "), 3, " q "), "Error while parsing the volumetric data."},
    };
    for (const Case& c : cases) {
        const VaspParse parse = parseVaspText(c.text, "CHGCAR");
        EXPECT_FALSE(parse.ok) << c.name;
        EXPECT_EQ(parse.error, c.error) << c.name;
    }
}

// Each axis gains one point that repeats its first, so 2×3×4 in the file becomes 3×4×5 in the
// grid.
TEST(VaspReaderTest, ChargeGridIsClosedPeriodicallyAndScaledByVolume) {
    iotest::TempFolder folder;
    const iotest::Loaded loaded = gridtest::loadGrid(folder.write("CHGCAR", chgcar()), 0, true);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    EXPECT_EQ(loaded.result.formatId, 16);
    EXPECT_EQ(loaded.result.postLoadFlags[19], 1);
    const auto surface = gridtest::firstSurface(*loaded.structure());
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->size, (std::array<std::uint32_t, 3>{3, 4, 5}));
    EXPECT_EQ(surface->note, "Charge Density [e/Bohr³]");
    EXPECT_FALSE(surface->iso) << "the kind's iso value is the default";
    // Charge values are divided by the cell volume, 3 * 3 * 3 = 27, and multiplied by the
    // constant. Dividing by this scale gives back the numbers of the file.
    const double scale = 0.14818471117057214 / 27.0;
    // Storage runs z fastest over the enlarged 3×4×5 grid, while the file runs x fastest over
    // 2×3×4. So (1, 0, 0) is index (1 * 4 + 0) * 5 + 0 = 20 and holds 2, (0, 1, 0) holds 3 from
    // file position 2, and (0, 0, 1) holds 7 from file position 2 * 3 = 6.
    const auto at = [&](int ix, int iy, int iz) { return surface->values[(ix * 4 + iy) * 5 + iz] / scale; };
    EXPECT_NEAR(surface->values[20] / scale, 2.0, 1e-9) << "file position 1 is (1, 0, 0)";
    EXPECT_NEAR(at(0, 1, 0), 3.0, 1e-9);
    EXPECT_NEAR(at(0, 0, 1), 7.0, 1e-9);
    EXPECT_NEAR(at(2, 0, 0), at(0, 0, 0), 1e-9);
    EXPECT_NEAR(at(1, 3, 4), at(1, 0, 0), 1e-9);
    // The far corner wraps round on all three axes to the first value of the file.
    EXPECT_NEAR(at(2, 3, 4), 1.0, 1e-9);
    // The steps divide the edge of 3 by the counts of the file, not by those of the enlarged grid:
    // 3 / 2, 3 / 3 and 3 / 4.
    EXPECT_NEAR(surface->steps[0][0], 1.5, 1e-12);
    EXPECT_NEAR(surface->steps[1][1], 1.0, 1e-12);
    EXPECT_NEAR(surface->steps[2][2], 0.75, 1e-12);
}

// A charge density whose largest value, once scaled by the volume, lies below the default
// iso value 0.05 opens with a surface that shows.
TEST(VaspReaderTest, AChargeDensityBelowTheDefaultIsoValueShows) {
    std::string text = poscar("1.0", kThreeLattice, "Na\n1\n", "Direct", "0 0 0\n") + "\n  2 3 4\n";
    // The values run from 0.2 to 4.8. Scaled, the largest is about 0.0263 and stays below 0.05,
    // whereas the 24 of the chgcar() text gives about 0.13, which is why that grid needs no iso
    // value of its own.
    for (int p = 0; p < 24; ++p) text += std::to_string(0.2 * (p + 1)) + (p % 10 == 9 ? "\n" : " ");
    iotest::TempFolder folder;
    const iotest::Loaded loaded = gridtest::loadGrid(folder.write("CHGCAR", text), 0, false);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    const auto surface = gridtest::firstSurface(*loaded.structure());
    ASSERT_TRUE(surface);
    const double largest = 4.8 * 0.14818471117057214 / 27.0;
    EXPECT_NEAR(surface->max, largest, 1e-12);
    // The iso value must be set before it is dereferenced below.
    ASSERT_TRUE(surface->iso);
    EXPECT_FLOAT_EQ(*surface->iso, 0.0026f);
    EXPECT_LT(*surface->iso, surface->max);
    EXPECT_EQ(loaded.result.warningText,
              "Warning:\n- The values of the volumetric data lie between 0.001098 and 0.02634, so that the iso value "
              "0.05 would show nothing; the surface takes the iso value 0.0026.\n");
}

TEST(VaspReaderTest, DataKindsByFileName) {
    struct Case {
        const char* name;
        double factor;  // applied to the file's values
        std::optional<float> iso;
    };
    const double volumeScale = 0.14818471117057214 / 27.0;
    // Names match in either case and inside longer names. ELFCAR and LOCPOT keep the numbers of
    // the file, the others are scaled by the volume. With values 1 to 24, LOCPOT takes the iso
    // value three quarters of the way from smallest to largest, 1 + 0.75 * 23 = 18.25, and PARCHG
    // a tenth of the scaled maximum. A nullopt means that the parser sets no iso value.
    const Case cases[] = {
        {"ELFCAR", 1.0, 0.8f},
        {"LOCPOT", 1.0, static_cast<float>(1.0 + 0.75 * 23.0)},
        {"x.PARCHG.0001", volumeScale, static_cast<float>(0.1 * 24.0 * volumeScale)},
        {"AECCAR0", volumeScale, 0.25f},
        {"aeccar2", volumeScale, std::nullopt},
        {"my_chgcar.txt", volumeScale, std::nullopt},
    };
    for (const Case& c : cases) {
        const VaspParse parse = parseVaspText(chgcar(), c.name);
        ASSERT_TRUE(parse.ok && parse.grid) << c.name;
        // Index 20 is the grid point (1, 0, 0), the second value of the file, which is 2 before
        // scaling.
        EXPECT_NEAR(parse.grid->values[20], 2.0 * c.factor, 1e-12) << c.name;
        EXPECT_EQ(parse.grid->title, vaspDataKind(c.name).title) << c.name;
        ASSERT_EQ(parse.isoValue.has_value(), c.iso.has_value()) << c.name;
        if (c.iso) {
            EXPECT_FLOAT_EQ(*parse.isoValue, *c.iso) << c.name;
        }
    }
    EXPECT_EQ(vaspDataKind("ELFCAR").title, "Electron Localization Function (ELF)");
    EXPECT_EQ(vaspDataKind("my_chgcar.txt").title, "Charge Density [e/Bohr³]");
}

TEST(VaspReaderTest, GridsThatCannotBeReadLeaveTheAtoms) {
    struct Case {
        const char* name;
        std::string text;
        std::string warning;  // empty: no grid and no warning
    };
    const std::string perAxis =
        "Volumetric data has too few data points (min: 2 points per direction). Volumetric data will be ignored.";
    const std::string tooFew = "Volumetric data has too few data points. Volumetric data will be ignored.";
    // Counts that form a valid grid line but cannot be used give a warning: 300^3 is 2.7 * 10^7
    // points and too few values follow, while 10000^3 is too many from the start. A line that does
    // not pass as three counts, because of decimals, a leading zero or a number beyond 64 bits, is
    // taken as no grid and passes without a warning.
    const Case cases[] = {
        {"a count of 1", chgcar("2 1 4"), perAxis},
        {"too few values", chgcar("2 3 4", 20, "\n\n"), tooFew},
        {"more points than the file holds", chgcar("300 300 300"), tooFew},
        {"a 10000^3 grid", chgcar("10000 10000 10000"),
         "Volumetric data has too many data points. Volumetric data will be ignored."},
        {"a grid beyond 64 bits", chgcar("99999999999999999999 2 2"), ""},
        {"velocities instead of a grid", poscar("1", kUnitLattice, "Na\n1\n", "D", "0 0 0\n\n0.1 0.2 0.3\n"), ""},
        {"a grid line with a leading zero", chgcar("02 3 4"), ""},
        {"no grid", poscar("1", kUnitLattice, "Na\n1\n", "D", "0 0 0\n\n\n"), ""},
    };
    for (const Case& c : cases) {
        const VaspParse parse = parseVaspText(c.text, "CHGCAR");
        // The parse must succeed here, unlike with a grid value that is no number, which fails the
        // whole file.
        ASSERT_TRUE(parse.ok) << c.name << ": " << parse.error;
        EXPECT_FALSE(parse.grid) << c.name;
        EXPECT_EQ(parse.atoms.size(), 1u) << c.name;
        if (c.warning.empty()) {
            EXPECT_TRUE(parse.warnings.empty()) << c.name;
        } else {
            ASSERT_EQ(parse.warnings.size(), 1u) << c.name;
            EXPECT_EQ(parse.warnings[0], c.warning) << c.name;
        }
    }
}

}  // namespace
