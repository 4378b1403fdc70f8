#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "io/readers/CubeReader.h"
#include "io/volumetric/VolumetricTestSupport.h"

// Damaged grid files: one rule for a grid that lacks values, whatever its size and whatever
// follows; no infinite or undefined number in a grid's header or values; a cube's orbitals
// said; a left-handed VASP lattice whose grid follows its atoms.

namespace {

const std::string kTooFew = "Warning:\n- Volumetric data has too few data points. Volumetric data will be ignored.\n";

// A cube of one carbon over an nx × 2 × 2 grid, with `values` after the atoms.
std::string cube(int nx, const std::string& values, const std::string& countLine = "1 0 0 0",
                 const std::string& orbitals = "") {
    return " title\n comment\n" + countLine + "\n" + std::to_string(nx) + " 1 0 0\n2 0 1 0\n2 0 0 1\n6 0 0 0 0\n" +
           orbitals + values;
}

// A CHG-like text of a 3 Å cube with one sodium, the grid line and `values` after it.
std::string chgcar(const std::string& gridLine, const std::string& values, const std::string& lattice = "3 0 0\n0 3 0\n0 0 3\n",
                   const std::string& position = "0 0 0") {
    return "a title\n1.0\n" + lattice + "Na\n1\nDirect\n" + position + "\n\n " + gridLine + "\n" + values;
}

std::string numbers(int count, int perLine = 10) {
    std::string text;
    for (int k = 0; k < count; ++k) text += std::to_string(k + 1) + (k % perLine == perLine - 1 ? "\n" : " ");
    return text + "\n";
}

// Words and numbers as a CHGCAR's augmentation block has them, long enough that the rest
// of the file could hold the values a damaged header promises.
std::string augmentation(int lines) {
    std::string text;
    for (int k = 0; k < lines; ++k) text += "augmentation occupancies " + std::to_string(k + 1) + " 18\n 0.1 0.2 0.3 0.4 0.5\n";
    return text;
}

}  // namespace

// A grid short of values is left out, the same way at every size and whatever follows the
// values: cube and VASP keep their atoms with the warning, PLT and ORCA 3D fail.
TEST(GridDamageTest, AGridShortOfValuesIsNeverUsed) {
    struct Case {
        const char* name;
        const char* file;
        std::uint16_t format;  // 0: by name and trial
        std::string text;
        bool ok;
        std::string message;  // the warnings when ok, else the errors
    };
    const std::string pltMissing = "Error:\n- Error while parsing the PLT file: data points are missing.\n";
    const std::string orcaMissing = "Error:\n- Error while parsing the volumetric data: data points are missing.\n";
    const Case cases[] = {
        {"a small cube with three values", "short.cube", 0, cube(2, "1 2 3\n"), true, kTooFew},
        {"a cube of 2^20 points and more with three values", "large.cube", 0, cube(300000, "1 2 3\n"), true, kTooFew},
        {"a cube claiming 2,000,000,000 orbitals", "orbitals.cube", 0, cube(2, numbers(8), "-1 0 0 0", "2000000000 1\n"), true,
         kTooFew},
        {"a small text PLT with three values", "short.plt", 12, "3 2\n2 2 2\n0 1 0 1 0 1\n1 2 3\n", false, pltMissing},
        {"a large text PLT with three values", "large.plt", 12, "3 2\n9000 9000 2\n0 1 0 1 0 1\n1 2 3\n", false, pltMissing},
        {"a small ORCA 3D grid with three values", "short.3d", 13, "t\n2 2 2\n0 0 0\n1 1 1\n1\n2\n3\n", false, orcaMissing},
        {"a large ORCA 3D grid with three values", "large.3d", 13, "t\n9000 9000 2\n0 0 0\n1 1 1\n1\n2\n3\n", false, orcaMissing},
        {"a CHG with too few values", "CHG", 0, chgcar("2 3 4", numbers(20)), true, kTooFew},
        {"a CHG promising far more than it holds", "CHG", 0, chgcar("300 300 300", numbers(24)), true, kTooFew},
        {"a CHGCAR whose short augmentation block follows", "CHGCAR", 0, chgcar("2 3 5", numbers(24) + augmentation(1)), true,
         kTooFew},
        {"a CHGCAR whose long augmentation block follows", "CHGCAR", 0, chgcar("2 3 5", numbers(24) + augmentation(40)), true,
         kTooFew},
    };
    iotest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool volumetric : {false, true}) {
            if (!volumetric && !c.ok) continue;  // PLT and ORCA 3D only import
            const iotest::Loaded loaded = gridtest::loadGrid(folder.write(c.file, c.text), c.format, volumetric);
            if (!c.ok) {
                EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat);
                EXPECT_EQ(loaded.result.errorText, c.message);
                continue;
            }
            ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
            EXPECT_EQ(loaded.result.warningText, c.message);
            EXPECT_FALSE(gridtest::firstSurface(*loaded.structure()));
            EXPECT_EQ(loaded.result.postLoadFlags[19], 0);
            EXPECT_EQ(iotest::listOf(*loaded.structure(), &EntityListCache::atoms).empty(), false);
        }
    }
    // A value that is no number still fails, whether or not the grid could be filled.
    for (const std::string& grid : {std::string("2 3 4"), std::string("300 300 300")}) {
        EXPECT_EQ(gridtest::loadGrid(folder.write("CHG", chgcar(grid, numbers(10) + "1 x 3\n")), 16, false).result.status,
                  LoadStatus::InvalidFormat)
            << grid;
    }
}

// No header range, step or value of a grid may be infinite or undefined: the reader's own
// format message refuses them.
TEST(GridDamageTest, NonFiniteHeadersAndValuesAreRefused) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> twelve(12, 0.5f);
    std::vector<float> withNan = twelve, withInf = twelve;
    withNan[5] = nan;
    withInf[11] = -inf;
    struct Case {
        const char* name;
        std::uint16_t format;
        std::string bytes;
        std::string error;
    };
    const std::string binary = "Error:\n- Error while parsing the binary PLT file: the format appears to be invalid.\n";
    const std::string text = "Error:\n- Error while parsing the PLT file: the format appears to be invalid.\n";
    const Case cases[] = {
        {"ranges -inf to inf", 11, gridtest::binaryPlt(3, 200, {3, 2, 2}, {-inf, inf, 0, 1, 0, 1}, twelve), binary},
        {"a range of nan", 11, gridtest::binaryPlt(3, 200, {3, 2, 2}, {0, 1, nan, 1, 0, 1}, twelve), binary},
        {"a nan value", 11, gridtest::binaryPlt(3, 200, {3, 2, 2}, {0, 1, 0, 1, 0, 1}, withNan), binary},
        {"an infinite value", 11, gridtest::binaryPlt(3, 200, {3, 2, 2}, {0, 1, 0, 1, 0, 1}, withInf), binary},
        {"a text range whose step overflows", 12, "3 2\n2 2 2\n-1e308 1.7e308 0 1 0 1\n" + numbers(8), text},
    };
    iotest::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const iotest::Loaded loaded = gridtest::loadGrid(folder.write("a.plt", c.bytes), c.format, true);
        EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat);
        EXPECT_EQ(loaded.result.errorText, c.error);
        EXPECT_EQ(loaded.list->size(), 0u);
    }
    // The same file with finite numbers reads.
    const iotest::Loaded sound =
        gridtest::loadGrid(folder.write("b.plt", gridtest::binaryPlt(3, 200, {3, 2, 2}, {0, 1, 0, 1, 0, 1}, twelve)), 11, true);
    EXPECT_EQ(sound.result.status, LoadStatus::Ok) << sound.result.errorText;
}

// A cube of several orbitals imports the first and says which were left out; an orbital
// list longer than ten numbers goes on on the next line.
TEST(GridDamageTest, ACubeOfSeveralOrbitalsSaysWhichWasImported) {
    const auto interleaved = [](int orbitals) {
        std::string text;
        for (int point = 0; point < 8; ++point) {
            for (int k = 0; k < orbitals; ++k) text += std::to_string(point + 100 * k) + " ";
            text += "\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        int orbitals;
        std::string list;
        std::string warning;
    };
    const Case cases[] = {
        {"two", 2, "2 5 6\n", "The file holds 2 orbitals; orbital 5 was imported, orbital 6 was left out."},
        {"three", 3, "3 5 6 7\n", "The file holds 3 orbitals; orbital 5 was imported, orbitals 6 and 7 were left out."},
        {"twelve over two lines", 12, "12 21 22 23 24 25 26 27 28 29\n30 31 32\n",
         "The file holds 12 orbitals; orbital 21 was imported, orbitals 22, 23, 24, 25, 26, 27, 28, 29 and 3 more "
         "were left out."},
        {"a list without numbers", 2, "2\n", "The file holds 2 orbitals; orbital 1 was imported, orbital 2 was left out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CubeParse parse = parseCubeText(cube(2, interleaved(c.orbitals), "-1 0 0 0", c.list));
        ASSERT_TRUE(parse.ok) << parse.error;
        ASSERT_TRUE(parse.gridKept);
        EXPECT_EQ(parse.grid.values, (Scene::GridValues{0, 1, 2, 3, 4, 5, 6, 7}));
        EXPECT_EQ(parse.warnings, std::vector<std::string>{c.warning});
    }
    const CubeParse single = parseCubeText(cube(2, interleaved(1), "-1 0 0 0", "1 4\n"));
    ASSERT_TRUE(single.gridKept);
    EXPECT_TRUE(single.warnings.empty());

    iotest::TempFolder folder;
    const iotest::Loaded loaded =
        gridtest::loadGrid(folder.write("two.cube", cube(2, interleaved(2), "-1 0 0 0", "2 5 6\n")), 0, false);
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.result.warningText,
              "Warning:\n- The file holds 2 orbitals; orbital 5 was imported, orbital 6 was left out.\n");
}

// With a3 reversed, an atom at direct z = 0.8 sits at −0.8, that is 0.2: its density peak,
// at file plane 8 of 10, must come to plane 2.
TEST(GridDamageTest, ALeftHandedVaspGridFollowsItsAtoms) {
    std::string values;
    for (int iz = 0; iz < 10; ++iz)
        for (int iy = 0; iy < 2; ++iy)
            for (int ix = 0; ix < 2; ++ix) values += std::string(iz == 8 ? "9" : "1") + (iy == 1 && ix == 1 ? "\n" : " ");
    iotest::TempFolder folder;
    for (const bool leftHanded : {false, true}) {
        SCOPED_TRACE(leftHanded ? "left-handed" : "right-handed");
        const iotest::Loaded loaded = gridtest::loadGrid(
            folder.write("CHGCAR", chgcar("2 2 10", values + "\n", leftHanded ? "3 0 0\n0 3 0\n0 0 -3\n" : "3 0 0\n0 3 0\n0 0 3\n",
                                          "0 0 0.8")),
            0, false);
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        auto structure = loaded.structure();
        const auto surface = gridtest::firstSurface(*structure);
        ASSERT_TRUE(surface);
        ASSERT_EQ(surface->size, (std::array<std::uint32_t, 3>{3, 3, 11}));
        int peak = -1;
        for (int iz = 0; iz <= 10; ++iz)
            if (surface->values[iz] > surface->values[(iz + 1) % 11] * 2.0) peak = iz;
        const double atomZ = [&] {
            const EntityList atoms = iotest::listOf(*structure, &EntityListCache::asymmetricUnitAtoms);
            std::shared_lock lock(structure->registryMutex);
            const double z = iotest::component<Scene::FractionalCoordinateComponent>(*structure, atoms.front())->value[2];
            return z - std::floor(z);
        }();
        EXPECT_NEAR(atomZ, leftHanded ? 0.2 : 0.8, 1e-9);
        EXPECT_EQ(peak, leftHanded ? 2 : 8);
        EXPECT_DOUBLE_EQ(surface->values[10], surface->values[0]) << "the closing plane repeats plane 0";
    }
}
