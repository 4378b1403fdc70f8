/*
 * Checks the element data: two lookups from text to atomic number, and the parallel tables indexed
 * by that number. elementFromSymbol() needs the whole text to match, while elementFromLabel()
 * reads only its start. Slots 1 to 118 are the elements; slot 0 and the slots checked from 119 on
 * are dummies, so an index up to 127 can be read without a range check.
 */
#include "scene/reference/ElementTables.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(ElementTablesTest, ElementFromSymbol) {
    struct Case {
        const char* symbol;
        int z;
    };
    // Letter case is ignored, and D and T count as hydrogen. Q is the dummy's own symbol and gives
    // 0, the same as no match. C1 and H with a trailing space fail because nothing is trimmed.
    const Case cases[] = {{"C", 6},  {"c", 6},  {"CL", 17}, {"cL", 17}, {"Og", 118}, {"D", 1}, {"t", 1},
                          {"FE", 26}, {"Q", 0}, {"q", 0},   {"X", 0},   {"", 0},     {"Uuo", 0}, {"C1", 0},
                          {"H ", 0}, {"\xC3\xA9", 0}};
    for (const Case& c : cases) EXPECT_EQ(elementFromSymbol(c.symbol), c.z) << c.symbol;
    for (std::size_t z = 1; z <= 118; ++z) EXPECT_EQ(elementFromSymbol(ElementSymbols[z]), z);
}

// The longest one- or two-character prefix that is a symbol, case-folded.
TEST(ElementTablesTest, ElementOfALabel) {
    struct Case {
        const char* label;
        int z;
    };
    // Two characters are tried before one, so CA1 is calcium and not carbon, while OW1 falls back
    // to O because OW is no symbol. 9C gives 0: the symbol must start the label.
    const Case cases[] = {{"C01", 6},  {"Cl2", 17}, {"Ca1", 20}, {"CA1", 20}, {"H1A", 1},  {"F2", 9},
                          {"O1", 8},   {"Xx9", 0},  {"C", 6},    {"cl", 17},  {"D3", 1},   {"9C", 0},
                          {"", 0},     {"OW1", 8},  {"Nb", 41},  {"N1b", 7},  {"Q1", 0}};
    for (const Case& c : cases) EXPECT_EQ(elementFromLabel(c.label), c.z) << c.label;
}

TEST(ElementTablesTest, SelectedEntries) {
    struct Case {
        int z;
        const char* symbol;
        const char* name;
        int group, period, metal;
        float mass, vdw, covalent;
        int r, g, b;
    };
    // Slot 0 has small radii and a colour of its own, whereas 119 and 127 hold zeros.
    const Case cases[] = {
        {0, "Q", "Dummy", 0, 0, 0, 0.0f, 0.25f, 0.25f, 17, 127, 178},
        {1, "H", "Hydrogen", 1, 1, 0, 1.00794f, 1.10f, 0.32f, 255, 255, 255},
        {6, "C", "Carbon", 14, 2, 0, 12.0107f, 1.70f, 0.75f, 80, 80, 80},
        {13, "Al", "Aluminium", 13, 3, 1, 26.981539f, 1.84f, 1.26f, 191, 166, 166},
        {16, "S", "Sulfur", 16, 3, 0, 32.065f, 1.80f, 1.03f, 255, 255, 48},
        {32, "Ge", "Germanium", 14, 4, 0, 72.64f, 2.11f, 1.21f, 102, 143, 143},
        {55, "Cs", "Caesium", 1, 6, 1, 132.90546f, 3.43f, 2.32f, 87, 23, 143},
        {57, "La", "Lanthanum", 3, 6, 1, 138.9055f, 2.50f, 1.80f, 112, 212, 255},
        {118, "Og", "Oganesson", 18, 7, 0, 294.0f, 2.00f, 1.57f, 252, 0, 15},
        {119, "Q", "Dummy", 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0},
        {127, "Q", "Dummy", 0, 0, 0, 0.0f, 0.0f, 0.0f, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        EXPECT_EQ(ElementSymbols[c.z], c.symbol);
        EXPECT_EQ(ElementNames[c.z], c.name);
        EXPECT_EQ(ElementGroups[c.z], c.group);
        EXPECT_EQ(ElementPeriods[c.z], c.period);
        EXPECT_EQ(ElementIsMetal[c.z], c.metal);
        EXPECT_EQ(ElementMasses[c.z], c.mass);
        EXPECT_EQ(ElementVdwRadii[c.z], c.vdw);
        EXPECT_EQ(ElementCovalentRadii[c.z], c.covalent);
        // The expected value is divided in float, not in double, so it can be compared exactly
        // with the stored colour.
        EXPECT_EQ(ElementColors[c.z][0], static_cast<float>(c.r) / 255.0f);
        EXPECT_EQ(ElementColors[c.z][1], static_cast<float>(c.g) / 255.0f);
        EXPECT_EQ(ElementColors[c.z][2], static_cast<float>(c.b) / 255.0f);
        EXPECT_EQ(ElementColors[c.z][3], 1.0f);
    }
    EXPECT_EQ(ElementSymbolsUpper[0], "XX");
    EXPECT_EQ(ElementSymbolsUpper[26], "FE");
    EXPECT_EQ(ElementSymbolsUpper[120], "XX");
    EXPECT_EQ(ElementElectronegativities[1], 3.04f);
    EXPECT_EQ(ElementElectronegativities[118], 2.59f);
    EXPECT_EQ(ElementElectronegativities[0], 0.0f);
    // 154 loses its top bit and becomes 26, the same masking as in bvsPairKey().
    EXPECT_EQ(elementSymbol(128 + 26), "Fe");
}

// Metals: 3-4, 11-13, 19-31, 37-50, 55-83 and 87-112; every upper-case symbol is the
// capitalised one upper-cased.
TEST(ElementTablesTest, TablesFollowTheirRules) {
    for (int z = 0; z < 128; ++z) {
        const bool metal = (z >= 3 && z <= 4) || (z >= 11 && z <= 13) || (z >= 19 && z <= 31) ||
                           (z >= 37 && z <= 50) || (z >= 55 && z <= 83) || (z >= 87 && z <= 112);
        EXPECT_EQ(ElementIsMetal[z] != 0, metal) << z;
        // The dummy slots break the upper-case rule, with XX against Q, and have zero mass and
        // group 0, so they are left out.
        if (z >= 1 && z <= 118) {
            std::string upper(ElementSymbols[z]);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(ElementSymbolsUpper[z], upper);
            EXPECT_GT(ElementMasses[z], 0.0f);
            EXPECT_GE(ElementGroups[z], 1);
            EXPECT_LE(ElementGroups[z], 18);
        }
    }
}

}  // namespace
