/*
 * Checks what a cube text becomes, both as a bare parse and as a loaded structure with its
 * surface. The helper cube() assembles a tiny file from replaceable sections, so that a case
 * spells out what it varies and takes the rest from the defaults. Tests call parseCubeText
 * directly for the parser's own results, such as its error text or whether the grid was kept. They
 * write the text to a temporary folder and go through gridtest::loadGrid where the load status,
 * warnings, flags or the finished surface matter.
 */
#include <gtest/gtest.h>

#include "io/readers/CubeReader.h"
#include "io/volumetric/VolumetricTestSupport.h"

namespace {

// Ångström per bohr: the lengths in these files are in bohr and the structure is expected to hold
// them multiplied by this. The y step of 2.0, for instance, must arrive as 1.058354421088.
constexpr double kBohr = 0.529177210544;

// A 2×2×2 cube with one carbon; `atoms` replaces the atom section, `values` the values.
std::string cube(const std::string& countLine = "    1    0.0 0.0 0.0",
                 const std::string& atoms = "    6    6.000000    0.0    0.0    1.0\n",
                 const std::string& values = "0 1 2 3 4 5\n6 7\n", const std::string& axisX = "    2    1.0 0.0 0.0") {
    // The count line and the x axis get their line end here, while `atoms` and `values` must bring
    // their own. The y and z axes are fixed at two points with the unequal steps 2.0 and 0.5, so
    // mixed-up axes would show. With the default x axis the grid needs 2 × 2 × 2 = 8 values. The
    // spaces around the title are there to be trimmed.
    return " Density of something \ncomment\n" + countLine + "\n" + axisX + "\n    2    0.0 2.0 0.0\n    2    0.0 0.0 0.5\n" +
           atoms + values;
}

TEST(CubeReaderTest, OpensAsMoleculeWithItsSurface) {
    iotest::TempFolder folder;
    // Format 0 leaves the choice to the loader; the result must then name format 10, the number
    // that the test of short values passes explicitly.
    const iotest::Loaded loaded = gridtest::loadGrid(folder.write("c.cube", cube("    1    1.0 2.0 3.0")), 0, false);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    EXPECT_EQ(loaded.result.formatId, 10);
    std::shared_ptr<Structure> s = loaded.structure();
    const std::vector<std::uint32_t> atoms = iotest::listOf(*s, &EntityListCache::atoms);
    ASSERT_EQ(atoms.size(), 1u);
    {
        std::shared_lock lock(s->registryMutex);
        AtomHandle atom(s.get(), atoms[0]);
        EXPECT_EQ(atom.atomicNumber(), 6);
        // The file's z of 1.0 becomes one bohr in ångström. The origin's z of 3.0 must not be
        // added or subtracted, since it places the grid and not the atom.
        EXPECT_DOUBLE_EQ(atom.coordinate()[2], 0.529177210544);
        EXPECT_EQ(iotest::component<Scene::TotalChargeComponent>(*s, atoms[0]), nullptr)
            << "the column is the nuclear charge, not the atom's charge";
        EXPECT_FLOAT_EQ(atom.nuclearCharge(), 6.0f);
    }
    const auto surface = gridtest::firstSurface(*s);
    // The checks below dereference the surface, so a missing one has to end the test here.
    ASSERT_TRUE(surface);
    EXPECT_EQ(surface->size, (std::array<std::uint32_t, 3>{2, 2, 2}));
    // A cube file runs through z fastest, so the point (x, y, z) is entry 4x + 2y + z: the point
    // (1, 0, 1) holds 5.
    EXPECT_EQ(surface->values, (Scene::GridValues{0, 1, 2, 3, 4, 5, 6, 7})) << "the file order is the storage order";
    EXPECT_EQ(surface->note, "Density of something");
    EXPECT_DOUBLE_EQ(surface->steps[1][1], 2.0 * kBohr);
    EXPECT_DOUBLE_EQ(surface->steps[2][2], 0.5 * kBohr);
    EXPECT_DOUBLE_EQ(surface->origin[1], 2.0 * kBohr);
    EXPECT_DOUBLE_EQ(surface->max, 7.0);
    // Flag 19 goes with the grid: a file whose grid is left out is expected to have 0 there.
    EXPECT_EQ(loaded.result.postLoadFlags[19], 1);
    EXPECT_EQ(loaded.result.postLoadFlags[14], 1);
    EXPECT_EQ(loaded.result.postLoadFlags[30], 1);
}

TEST(CubeReaderTest, AtomsAndOrbitals) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t atoms;
        Scene::GridValues values;
        bool charged;
    };
    // A negative atom count announces an orbital line after the atoms. With "2 5 6" there are two
    // values per grid point, so 0 100 1 101 2 102 gives 0, 1, 2 for the first orbital. In the case
    // with N = -2 the line "1 7" is one orbital, and reading it as data would shift all values.
    // The line of 40 values holds more than the 8 the grid needs, and the surplus must not disturb
    // the parse.
    const Case cases[] = {
        {"an uncharged atom gets no charge", cube("1 0 0 0", "6 0.0 0 0 1\n"), 1, {0, 1, 2, 3, 4, 5, 6, 7}, false},
        {"no atoms: values right after the axes", cube("0 0 0 0", ""), 0, {0, 1, 2, 3, 4, 5, 6, 7}, false},
        {"N = -2 skips the line after the atoms", cube("-2 0 0 0", "1 0 0 0 0\n8 0 0 0 1\n1 7\n"), 2,
         {0, 1, 2, 3, 4, 5, 6, 7}, false},
        {"two orbitals keep the first one", cube("-1 0 0 0", "6 0 0 0 0\n2 5 6\n", "0 100 1 101 2 102\n3 103 4 104 5 105 6 106 7 107\n"),
         1, {0, 1, 2, 3, 4, 5, 6, 7}, false},
        {"a 40-value line gives its first 32", cube("1 0 0 0", "6 0 0 0 0\n",
                                                    "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 "
                                                    "30 31 32 33 34 35 36 37 38 39 40\n"),
         1, {1, 2, 3, 4, 5, 6, 7, 8}, false},
        {"Z clamps to 0..118", cube("2 0 0 0", "-4 0 0 0 0\n200 0 0 0 0\n"), 2, {0, 1, 2, 3, 4, 5, 6, 7}, false},
    };
    for (const Case& c : cases) {
        const CubeParse parse = parseCubeText(c.text);
        ASSERT_TRUE(parse.ok) << c.name << ": " << parse.error;
        EXPECT_EQ(parse.atoms.size(), c.atoms) << c.name;
        EXPECT_EQ(parse.grid.values, c.values) << c.name;
        EXPECT_EQ(parse.charged, c.charged) << c.name;
    }
    // Picks the clamping case by its position, so a case inserted before it must shift this index.
    // Its atomic numbers -4 and 200 come out as 0 and 118.
    const CubeParse clamped = parseCubeText(cases[5].text);
    EXPECT_EQ(clamped.atoms[0].element, 0);
    EXPECT_EQ(clamped.atoms[1].element, 118);
}

// The second column of an atom line is the charge of its nucleus: an oxygen of an all-electron
// file carries 8, one with a pseudopotential 6. Neither is the atom's charge.
TEST(CubeReaderTest, NuclearChargesAreNotAtomCharges) {
    iotest::TempFolder folder;
    // Both oxygens have the atomic number 8 but different second columns, 8.0 and 6.0, so a
    // nuclear charge derived from the element would fail on the third atom.
    const iotest::Loaded loaded = gridtest::loadGrid(
        folder.write("water.cube", cube("3 0 0 0", "8 8.0 0 0 0\n1 1.0 0 1.43 1.1\n8 6.0 0 0 5.0\n")), 0, false);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    std::shared_ptr<Structure> s = loaded.structure();
    const std::vector<std::uint32_t> atoms = iotest::listOf(*s, &EntityListCache::atoms);
    ASSERT_EQ(atoms.size(), 3u);
    // Taken after the atom list has been fetched and held to the end, because the loop reads
    // components straight from the registry.
    std::shared_lock lock(s->registryMutex);
    const float nuclear[] = {8.0f, 1.0f, 6.0f};
    for (std::size_t i = 0; i < atoms.size(); ++i) {
        EXPECT_EQ(iotest::component<Scene::TotalChargeComponent>(*s, atoms[i]), nullptr) << i;
        EXPECT_FLOAT_EQ(AtomHandle(s.get(), atoms[i]).nuclearCharge(), nuclear[i]) << i;
    }
}

// A grid whose values all lie nearer 0 than the default iso value would show nothing: it
// takes a tenth of its largest magnitude, and the load report says so. A grid that reaches
// the iso value on either side keeps the default.
TEST(CubeReaderTest, AnIsoValueThatShowsNothingIsReplaced) {
    // An empty `iso` means that the surface carries no iso value of its own and the default stays
    // in force. `warning` is the complete report, so an empty string demands that nothing is said.
    struct Case {
        const char* name;
        std::string values;
        std::optional<float> iso;
        std::string warning;
    };
    // For the largest value 0.0315 a tenth is 0.00315, expected as 0.0032 with two significant
    // digits. With -0.02 to 0.006 the magnitude 0.02 counts, not the maximum, and gives 0.002. A
    // grid of zeros has no magnitude to take a tenth of, so it keeps the default without a
    // warning.
    const Case cases[] = {
        {"values up to 7", "0 1 2 3 4 5 6 7\n", std::nullopt, ""},
        {"values below 0.05", "0 0.001 0.002 0.003 0.004 0.005 0.006 0.0315\n", 0.0032f,
         "Warning:\n- The values of the volumetric data lie between 0 and 0.0315, so that the iso value 0.05 would "
         "show nothing; the surface takes the iso value 0.0032.\n"},
        {"small values of both signs", "-0.02 0.001 0.002 0.003 0.004 0.005 0.006 0.004\n", 0.002f,
         "Warning:\n- The values of the volumetric data lie between -0.02 and 0.006, so that the iso value 0.05 would "
         "show nothing; the surface takes the iso value 0.002.\n"},
        {"negative values reaching -0.05", "-0.3 -0.2 -0.1 0 0 0 0 0\n", std::nullopt, ""},
        {"all zero", "0 0 0 0 0 0 0 0\n", std::nullopt, ""},
    };
    iotest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings of loadGrid's last argument must lead to the same iso value and the same
        // warning.
        for (bool volumetric : {false, true}) {
            const iotest::Loaded loaded =
                gridtest::loadGrid(folder.write("grid.cube", cube("1 0 0 0", "6 6.0 0 0 0\n", c.values)), 0, volumetric);
            ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
            const auto surface = gridtest::firstSurface(*loaded.structure());
            ASSERT_TRUE(surface);
            EXPECT_EQ(surface->iso, c.iso);
            EXPECT_EQ(loaded.result.warningText, c.warning);
        }
    }
}

// A file short of values keeps its atoms and says that it left the grid out.
TEST(CubeReaderTest, ShortValuesLeaveTheAtomsWithoutTheGrid) {
    iotest::TempFolder folder;
    // Three values for a grid of eight. The load still counts as Ok, so the warning is the one
    // place where the user learns of the loss.
    const iotest::Loaded loaded = gridtest::loadGrid(folder.write("short.cube", cube("1 0 0 0", "6 0 0 0 0\n", "1 2 3\n")), 10, true);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    EXPECT_FALSE(gridtest::firstSurface(*loaded.structure()));
    EXPECT_EQ(iotest::listOf(*loaded.structure(), &EntityListCache::atoms).size(), 1u);
    EXPECT_EQ(loaded.result.postLoadFlags[19], 0);
    EXPECT_EQ(loaded.result.warningText,
              "Warning:\n- Volumetric data has too few data points. Volumetric data will be ignored.\n");
    // The parser reports the two outcomes separately: `ok` for the file and `gridKept` for the
    // grid. The three values that were read must not stay behind as a partly filled grid.
    const CubeParse parse = parseCubeText(cube("1 0 0 0", "6 0 0 0 0\n", "1 2 3\n"));
    ASSERT_TRUE(parse.ok) << parse.error;
    EXPECT_FALSE(parse.gridKept);
    EXPECT_TRUE(parse.grid.values.empty());
}

TEST(CubeReaderTest, BadFilesGiveTheirMessage) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: fails without a message
    };
    const std::string grid = "Error while parsing the grid dimensions.";
    // Too few values are no error, but no values at all are: a file that ends after the atoms or
    // after the orbital line fails, and without a message. The 10000^3 grid must be refused for
    // its dimensions, 10^12 points, before its single value is looked at. 1e999 is beyond the
    // range of a double and counts as a value that cannot be read. The missing atom line is a
    // count of 2 with one atom given.
    const Case cases[] = {
        {"an axis count of 1", cube("1 0 0 0", "6 0 0 0 0\n", "0 1 2 3 4 5 6 7\n", "1 1.0 0 0"), grid},
        {"an axis count of -3", cube("1 0 0 0", "6 0 0 0 0\n", "0 1 2 3 4 5 6 7\n", "-3 1.0 0 0"), grid},
        {"an axis line of three fields", cube("1 0 0 0", "6 0 0 0 0\n", "0\n", "2 1.0 0"), grid},
        {"a 10000^3 grid", " t\nc\n1 0 0 0\n10000 1 0 0\n10000 0 1 0\n10000 0 0 1\n6 0 0 0 0\n0\n", grid},
        {"an atom count that is no integer", cube("1.5 0 0 0"), "Error while parsing the origin."},
        {"three fields on the origin line", cube("1 0 0"), "Error while parsing the origin."},
        {"an atom line of four fields", cube("1 0 0 0", "6 0 0 0\n"), "Error while parsing the atom data."},
        {"a missing atom line", " t\nc\n2 0 0 0\n2 1 0 0\n2 0 1 0\n2 0 0 1\n6 0 0 0 0\n", "Error while parsing the atom data."},
        {"a value that is no number", cube("1 0 0 0", "6 0 0 0 0\n", "0 1 x\n"), "Error while parsing the volumetric data."},
        {"an infinite value", cube("1 0 0 0", "6 0 0 0 0\n", "0 1 1e999\n"), "Error while parsing the volumetric data."},
        {"an empty file", "", ""},
        {"ends after the atoms", cube("1 0 0 0", "6 0 0 0 0\n", ""), ""},
        {"ends after the orbital line", cube("-1 0 0 0", "6 0 0 0 0\n1 1\n", ""), ""},
        {"ends after the origin", " t\nc\n1 0 0 0\n", ""},
    };
    iotest::TempFolder folder;
    for (const Case& c : cases) {
        const CubeParse parse = parseCubeText(c.text);
        EXPECT_FALSE(parse.ok) << c.name;
        EXPECT_EQ(parse.error, c.error) << c.name;
        // The empty text is tried on the parser alone; the remaining cases also go through the
        // loader.
        if (c.text.empty()) continue;
        const iotest::Loaded loaded = gridtest::loadGrid(folder.write("bad.cube", c.text), 0, false);
        // The status must be InvalidFormat even for the cases whose message is empty, so a caller
        // can rely on the status without looking at the text.
        EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat) << c.name;
        // A failed load must not leave a half-built structure in the list.
        EXPECT_TRUE(loaded.list->size() == 0) << c.name;
    }
}

}  // namespace
