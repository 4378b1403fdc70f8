/*
 * Checks the Turbomole and Cosmos readers at two levels. The parse functions are fed short texts
 * to pin down values and exact error messages, and the load tests open files and inspect the
 * finished structure.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "io/readers/CosmosReader.h"
#include "io/readers/TurbomoleReader.h"
#include "IoTestSupport.h"

using namespace iotest;

// Lines count as atoms only inside the $coord group, whose name may be in capitals. "O 1 2 3"
// before it and "1 1 1 c" in the bond group must not add atoms, although the latter looks like a
// carbon line. Text after the symbol, such as "f", is ignored.
TEST(TurbomoleReaderTest, CoordGroupInBohr) {
    const TurbomoleParse parse = parseTurbomoleText(
        "O 1 2 3\n$COORD  natoms=2\n  0 0 0 O\n# comment\n  0 0 1.8897 h f\n$user-defined bonds\n 1 1 1 c\n$end\n");
    ASSERT_TRUE(parse.ok);
    ASSERT_EQ(parse.atoms.size(), 2u);
    EXPECT_EQ(parse.atoms[0].element, 8);
    EXPECT_EQ(parse.atoms[1].element, 1);
    EXPECT_NEAR(parse.atoms[1].position[2], 1.8897 * kBohrToAngstrom, 1e-12);
    EXPECT_NEAR(parse.atoms[1].position[2], 1.0, 1e-4);

    EXPECT_EQ(parseTurbomoleText("$title\nx\n").error, "No data group found.");
    EXPECT_EQ(parseTurbomoleText("$coord\n0 0 O\n").error, "Error while reading the atom coordinates.");
    EXPECT_EQ(parseTurbomoleText("$coord\n0 0 inf O\n").error, "Error while reading the atom coordinates.");
    // An empty group is valid, whereas a text without the group is an error.
    EXPECT_TRUE(parseTurbomoleText("$coord\n$end\n").ok);

    // A label in the symbol column gives the element of its leading symbol.
    const TurbomoleParse labels = parseTurbomoleText("$coord\n0 0 0 cl2\n0 0 1 c01\n0 0 2 xx\n$end\n");
    ASSERT_EQ(labels.atoms.size(), 3u);
    EXPECT_EQ(labels.atoms[0].element, 17);
    EXPECT_EQ(labels.atoms[1].element, 6);
    // An unknown symbol keeps its atom with element 0 and does not fail the file.
    EXPECT_EQ(labels.atoms[2].element, 0);
}

TEST(TurbomoleReaderTest, FileOpensByTrial) {
    // The file name has no extension to choose a reader by, and the title comes from that name.
    const Loaded loaded = load(fixture("coord/coord"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok);
    EXPECT_EQ(loaded.result.formatId, 5);
    auto structure = loaded.structure();
    EXPECT_EQ(title(*structure), "coord");
    EXPECT_EQ(names(*structure, &EntityListCache::atoms), (std::vector<std::string>{"O1", "H2", "H3"}));
    EXPECT_EQ(loaded.result.postLoadFlags[0], 1);
}

TEST(CosmosReaderTest, SpaceGroupsAndOriginChoices) {
    // The origin choice selects among the rows of one symbol: P21/n is 1404 with choice 1 and 1401
    // with choice 0.
    EXPECT_EQ(cosmosSettingCode("P21/n", 1), 1404);
    EXPECT_EQ(cosmosSettingCode("P21/n", 0), 1401);
    EXPECT_EQ(cosmosSettingCode("Fm3m", 0), 22500);
    EXPECT_EQ(cosmosSettingCode("Fd3m", 2), 22701);  // no row for choice 2: the first row
    EXPECT_EQ(cosmosSettingCode("A(1)2/m", 2), 0);
    // Symbols must be spelled as the table has them. The blank that the CIF reader accepts gives 0
    // here.
    EXPECT_EQ(cosmosSettingCode("P 21/n", 0), 0);

    const CosmosParse choice = parseCosmosText("SPC_CHOICE 1\nSPGROUP P21/n\nCELL 5 6 7 90 91 90\nATOMS 0\n");
    ASSERT_TRUE(choice.ok);
    EXPECT_EQ(choice.settingCode, 1404);
    EXPECT_EQ(parseCosmosText("SPGROUP A(1)2/m\nATOMS 0\n").error, "Error while parsing the space group.");
    EXPECT_EQ(parseCosmosText("SPC_CHOICE 3\n").error, "Error while parsing the cell origin.");
    EXPECT_EQ(parseCosmosText("CELL 5 5 5 90 90\n").error, "Error while parsing the unit cell data.");
    // A lone "." is no number in a cell line, although an atom coordinate may be written that way.
    EXPECT_EQ(parseCosmosText("CELL 5 5 . 90 90 90\n").error, "Error while parsing the unit cell data.");
    // Each angle must be smaller than the sum of the other two. Here 170 exceeds 10 + 90, so no
    // cell can be built.
    EXPECT_EQ(parseCosmosText("CELL 5 5 5 170 10 90\n").error, "Invalid cell parameters found.");
}

TEST(CosmosReaderTest, AtomLines) {
    // A label may hold blanks and even a number: in "C alpha 1  6" the 1 belongs to the label and
    // 6 is the element. Eight integers follow B. The 9 at the end of the list for O1 passes
    // although there are three atoms, while a first entry beyond the atom count is refused in the
    // cases below.
    const CosmosParse parse = parseCosmosText(
        "ATOMS 3\nC alpha 1  6 0.1 0.2 0.3\nO1 8 -0.5 +.5 . B 2 0 0 0 0 0 0 9\nN1 7 1 2 3 x tail\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    ASSERT_EQ(parse.atoms.size(), 3u);
    EXPECT_EQ(parse.atoms[0].label, "C alpha 1");
    EXPECT_EQ(parse.atoms[0].element, 6);
    EXPECT_EQ(parse.atoms[1].neighbours[0], 2u);
    EXPECT_EQ(parse.atoms[1].fractional[1], 0.5);
    EXPECT_EQ(parse.atoms[2].label, "N1");

    struct Case {
        const char* text;
        const char* error;
    };
    // The announced count must be met, and a blank line does not stand for an atom. Element
    // numbers end at 118, a coordinate must be a number to its last character (not "1-2"), and
    // 99999999999 does not fit in 32 bits.
    const Case cases[] = {
        {"ATOMS 2\nC1 6 0 0 0\n", "Error while parsing atom data."},
        {"ATOMS 1\n\n", "Error while parsing atom data."},
        {"ATOMS 1\nC1 119 0 0 0\n", "Error while parsing atom data."},
        {"ATOMS 1\nC1 6 0 0 1-2\n", "Error while parsing atom data."},
        {"ATOMS 1\nC1 six 0 0 0\n", "Error while parsing atom data."},
        {"ATOMS 99999999999\n", "Error while parsing atom data."},
        {"ATOMS 2\nC1 6 0 0 0 B 2 0 0 0 0 0 0 0\nC2 6 1 1 1 B 3 0 0 0 0 0 0 0\n", "Error while parsing bond data."},
        {"ATOMS 1\nC1 6 0 0 0 B 99999999999 0 0 0 0 0 0 0\n", "Error while parsing bond data."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseCosmosText(c.text).error, c.error) << c.text;
    }
}

TEST(CosmosReaderTest, TextWithoutHeaderOrAtomBlockIsNoCosmosFile) {
    // The cell line has seven numbers, the first a wavelength, as SHELX files write it. The text
    // is turned down for its lack of atoms, not for the cell.
    EXPECT_EQ(parseCosmosText("CELL 0.71 5 5 5 90 90 90\nSFAC C\n").error, "No atom data found.");
    EXPECT_EQ(parseCosmosText("ATOMS\n").error, "No atom data found.");
    // The header alone is enough to accept a file without atoms.
    EXPECT_TRUE(parseCosmosText("$COO001\nNAME empty\n").ok);
}

TEST(CosmosReaderTest, PeriodicFileOpensWithItsNameAndCell) {
    const Loaded loaded = load(fixture("coo/quartz.coo"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    auto structure = loaded.structure();
    EXPECT_EQ(title(*structure), "low quartz");
    EXPECT_EQ(structure->unitCellContext()->settingCode, 15200);
    // Nine atoms are the three SiO2 units of a quartz cell, so symmetry has been applied to the
    // listed sites.
    EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 9u);
    EXPECT_EQ(loaded.result.postLoadFlags[7], 1);
    EXPECT_EQ(loaded.result.postLoadFlags[9], 1);
}

TEST(CosmosReaderTest, MoleculeKeepsItsLabelsAndPlaceholderCell) {
    const Loaded loaded = load(fixture("coo/molecule.coo"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    auto structure = loaded.structure();
    EXPECT_FALSE(hasValidUnitCell(*structure));
    EXPECT_EQ(names(*structure, &EntityListCache::atoms), (std::vector<std::string>{"O1", "H1", "H2"}));
    // Fractional and Cartesian coincide without a cell.
    const auto atoms = listOf(*structure, &EntityListCache::atoms);
    // Held to the end of the test, so it covers both the component lookup and the read through the
    // returned pointer.
    std::shared_lock lock(structure->registryMutex);
    EXPECT_NEAR(component<Scene::CoordinateComponent>(*structure, atoms[1])->value[0], 0.757, 1e-12);
}

TEST(CosmosReaderTest, AtomsOfACellThatIsNoCellStayShown) {
    // Declared before the loaded result, so the folder is destroyed after it.
    TempFolder folder;
    // An angle of 200 degrees gives no cell, yet the load succeeds and both atoms stay in the
    // plain atom list.
    const Loaded loaded = load(folder.write(
        "flat.coo", "$COO001\nCELL 5 5 5 90 90 200\nSPGROUP P1\nATOMS 2\nC1 6 0 0 0\nO1 8 0.2 0 0\n"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    EXPECT_FALSE(hasValidUnitCell(*loaded.structure()));
    EXPECT_EQ(listOf(*loaded.structure(), &EntityListCache::atoms).size(), 2u);
}
