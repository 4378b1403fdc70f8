/*
 * Checks the PowderCell reader, mostly on short texts passed straight to the parser and once
 * through a full load of a spinel fixture. A file gives its cell with CELL, then atom lines, then
 * the space group with RGNR, which ends the part read as structure. The tests cover the fixed
 * label column, element and charge notation, setting codes, and the difference between a faulty
 * file and one that is not of this format.
 */
#include <gtest/gtest.h>

#include "io/readers/PowderCellReader.h"
#include "IoTestSupport.h"

using namespace iotest;

TEST(PowderCellReaderTest, SpinelInOriginChoiceTwo) {
    const Loaded loaded = load(fixture("cel/spinel.cel"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    EXPECT_EQ(loaded.result.formatId, 9);
    auto structure = loaded.structure();
    EXPECT_EQ(structure->unitCellContext()->settingCode, 22701);
    EXPECT_EQ(listOf(*structure, &EntityListCache::asymmetricUnitAtoms).size(), 3u);
    // Spinel fills its cell with 8 Mg, 16 Al and 32 O, 56 atoms from three sites.
    EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 56u);
    // Labels keep the blanks of their four-character column.
    EXPECT_EQ(names(*structure, &EntityListCache::asymmetricUnitAtoms),
              (std::vector<std::string>{"Mg  ", "Al  ", "O   "}));
    EXPECT_EQ(structure->sceneContext()->note, "spinel MgAl2O4");
    EXPECT_TRUE(loaded.result.warningText.empty());
}

TEST(PowderCellReaderTest, ElementsChargesAndDisplacement) {
    PowderCellParse parse = parsePowderCellText(
        "CELL 5 5 5 90 90 90\nA1  O2- 0 0 0\nA2  Fe3+ 0 0 0\nA3  Na+ 0 0 0\nA4  Cl-1 0 0 0\nA5  14 0 0 0 0.5 2.0\n"
        "RGNR 1\n");
    ASSERT_TRUE(parse.ok) << parse.error;
    ASSERT_EQ(parse.atoms.size(), 5u);
    // The charge may be written digit first (O2-, Fe3+), as a bare sign meaning one (Na+), or sign
    // first (Cl-1). A plain number is an atomic number, so 14 is neutral silicon.
    const std::pair<std::uint8_t, std::int8_t> expected[] = {{8, -2}, {26, 3}, {11, 1}, {17, -1}, {14, 0}};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(parse.atoms[i].element, expected[i].first) << i;
        EXPECT_EQ(parse.atoms[i].charge, expected[i].second) << i;
    }
    EXPECT_FLOAT_EQ(parse.atoms[4].occupancy, 0.5f);
    // The last field is a B value: U = B / (8π²), and 1 / (8π²) is 0.012665147, so 2.0 becomes
    // about 0.02533.
    EXPECT_NEAR(parse.atoms[4].uiso, 2.0 * 0.012665147, 1e-7);
}

TEST(PowderCellReaderTest, FailuresAndIgnoredLines) {
    struct Case {
        const char* text;
        bool ok;
        // Empty together with ok == false means the text was not recognised as this format, as
        // opposed to recognised but faulty.
        const char* error;
    };
    // A bare symbol such as O is refused, while O2- or C0 passes. Atomic number 119 and space
    // groups 0 and 231 lie just outside the valid ranges.
    const Case cases[] = {
        {"CELL 5 5 5 90 90 90\nO1  O 0 0 0\nRGNR 1\n", false, "Error while parsing atom data."},
        {"CELL 5 5 5 90 90 90\nO1  Xx2+ 0 0 0\nRGNR 1\n", false, "Error while parsing atom data."},
        {"CELL 5 5 5 90 90 90\nO1  119 0 0 0\nRGNR 1\n", false, "Error while parsing atom data."},
        {"CELL 5 5 5 90 90 90\nRGNR 231\n", false, "Error while parsing the RGNR parameter."},
        {"CELL 5 5 5 90 90 90\nRGNR 0\n", false, "Error while parsing the RGNR parameter."},
        {"CELL 5 5 5 90 90\nRGNR 1\n", false, "Error while parsing the CELL parameters."},
        {"CELL 5 5 5 90 90 90\nCELL 5 5 5 90 90 90\n", false, "Cell parameters already defined."},
        {"CELL 5 5 5 90 90 90\nRGNR 14 12\n", false, ""},  // no RGNR line: not a PowderCell file
        {"RGNR 1\nO1  O2- 0 0 0\n", false, ""},
        {"CELL 5 5 5 90 90 90\nsome remark\nRGNR 1\x1a\n", true, ""},
    };
    for (const Case& c : cases) {
        const PowderCellParse parse = parsePowderCellText(c.text);
        EXPECT_EQ(parse.ok, c.ok) << c.text;
        EXPECT_EQ(parse.error, c.error) << c.text;
    }
    // A short label with one blank loses the start of its element to the label column.
    EXPECT_FALSE(parsePowderCellText("CELL 5 5 5 90 90 90\nO O2- 0 0 0\nRGNR 1\n").ok);
}

TEST(PowderCellReaderTest, SettingNumbers) {
    // The code is the group number times 100 plus an index from zero: setting 2 of group 227 gives
    // 22700 + 1. A setting that is not supported gives 0.
    EXPECT_EQ(powderCellSettingCode(227, 1), 22700);
    EXPECT_EQ(powderCellSettingCode(227, 2), 22701);
    EXPECT_EQ(powderCellSettingCode(166, 2), 16601);
    EXPECT_EQ(powderCellSettingCode(14, 2), 0);
    // An unsupported setting does not fail the parse; it falls back to 14 * 100 = 1400 and leaves
    // a warning.
    const PowderCellParse parse = parsePowderCellText("CELL 5 6 7 90 100 90\nC1  C0 0 0 0\nRGNR 14 3\n");
    ASSERT_TRUE(parse.ok);
    EXPECT_EQ(parse.settingCode, 1400);
    EXPECT_EQ(parse.warnings,
              (std::vector<std::string>{"Setting 3 of space group 14 is not supported; the standard setting is used."}));
}

TEST(PowderCellReaderTest, TrailingTextAndIcsdEnd) {
    const PowderCellParse parse =
        parsePowderCellText("CELL 5 5 5 90 90 90\nRGNR 1\nCELL 9 9 9 90 90 90\nICSD 12345\nC1  C 0 0 0\n");
    ASSERT_TRUE(parse.ok);
    EXPECT_EQ(parse.trailingText, "CELL 9 9 9 90 90 90\nICSD 12345");
    EXPECT_TRUE(parse.atoms.empty());
    EXPECT_DOUBLE_EQ(parse.a, 5.0);
}
