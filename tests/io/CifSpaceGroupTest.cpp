/*
 * Checks how the CIF reader settles a block on one space-group setting from a crystal system, a
 * group number, a Hermann-Mauguin symbol, a Hall symbol or a loop of symmetry operations. Where
 * several calls share a CifBlock, their order is what is tested, because the block carries its
 * group range, setting code and fixed flag from one source to the next. A setting code is the
 * group number times 100 plus a row index, so 1401 belongs to group 14, and 0 means that no
 * setting was found.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/readers/CifSpaceGroup.h"

namespace {

// Uses a new block for each symbol, so no earlier source can narrow or refuse it. The expectation
// inside also requires success for symbols that match nothing: "x" and "Q 99" are accepted and
// leave the code at 0.
std::uint16_t settingOf(std::string_view symbol) {
    CifBlock block;
    EXPECT_TRUE(parseHermannMauguinSymbol(block, symbol)) << symbol;
    return block.settingCode;
}

// With a single header there is one column, so a line with blanks but no quotes can still be read
// as one operation.
const std::vector<std::string> kXyzHeader{"_SYMMETRY_EQUIV_POS_AS_XYZ"};

}  // namespace

TEST(CifSpaceGroupTest, HermannMauguinSymbols) {
    struct Case {
        const char* symbol;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"'P 21/c'", 1400},    {"P 21/n", 1401},     {"P21/c", 1400},     {"P 1 21/c 1", 1400},
        {"P121/n1", 1401},     {"F d -3 m:1", 22700}, {"Fd-3m:2", 22701}, {"F d -3 m", 22700},
        {"'P -1'", 200},       {"P 1", 100},          {"C 2/c", 1500},    {"I m m a", 7400},
        {"I b m m", 7400},     {"R-3m:h", 16600},  {"P 63/m m c", 19400}, {"I a -3 d", 23000},
        {"P 21 21 21", 1900},  {"Pnma", 6200},        {"P n m a", 6200},  {"Cmca", 6400},
        {"P 2~1~/c", 1400},    {"x", 0},              {"Q 99", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingOf(c.symbol), c.code) << c.symbol;
    }
}

TEST(CifSpaceGroupTest, SourcesSettleInFileOrder) {
    CifBlock block;
    EXPECT_TRUE(applyCrystalSystem(block, "'MONOCLINIC'"));
    EXPECT_EQ(block.spaceGroupMin, 3);
    EXPECT_EQ(block.spaceGroupMax, 15);
    // A word that names no crystal system is refused, while the CIF mark "?" for an unknown value
    // returns true.
    EXPECT_FALSE(applyCrystalSystem(block, "X"));
    EXPECT_TRUE(applyCrystalSystem(block, "?"));

    // A setting symbol read before the number keeps its setting.
    CifBlock symbolFirst;
    EXPECT_TRUE(parseHermannMauguinSymbol(symbolFirst, "P 1 21/n 1"));
    // The number agrees with the setting already found (1401 / 100 = 14), so it must not reset the
    // code to 1400, the row a number gives on its own.
    EXPECT_EQ(applySpaceGroupNumber(symbolFirst, "14"), SpaceGroupNumberResult::Applied);
    EXPECT_EQ(symbolFirst.settingCode, 1401);

    CifBlock numberFirst;
    EXPECT_EQ(applySpaceGroupNumber(numberFirst, "14"), SpaceGroupNumberResult::Applied);
    EXPECT_EQ(numberFirst.settingCode, 1400);
    // A refused symbol must leave the range as it was, which the next line checks. A symbol of the
    // same group is still accepted afterwards.
    EXPECT_FALSE(parseHermannMauguinSymbol(numberFirst, "C 2/c"));  // group 15 contradicts
    EXPECT_EQ(numberFirst.spaceGroupMin, 14);
    EXPECT_TRUE(parseHermannMauguinSymbol(numberFirst, "P 21/c"));
    EXPECT_TRUE(applyCrystalSystem(numberFirst, "CUBIC"));  // fixed: no change
    EXPECT_EQ(numberFirst.spaceGroupMax, 14);

    CifBlock hall;
    applyHallSymbol(hall, "-P 2yn");
    EXPECT_EQ(hall.settingCode, 1401);
    EXPECT_EQ(hall.spaceGroupFixed, 1);
    // A Hall symbol that matches nothing keeps the earlier result instead of clearing it.
    applyHallSymbol(hall, "nonsense");
    EXPECT_EQ(hall.settingCode, 1401);
}

TEST(CifSpaceGroupTest, SpaceGroupNumberValues) {
    // Values from 1 to 230 apply, and an uncertainty in parentheses is dropped, so "225(1)" is
    // 225. Zero, "?" and a quoted number count as no value, while anything above 230 is an error.
    // Leading zeros do not change this: "000" is still zero and "0231" is still 231.
    const struct {
        const char* value;
        SpaceGroupNumberResult result;
    } cases[] = {{"14", SpaceGroupNumberResult::Applied},  {"225(1)", SpaceGroupNumberResult::Applied},
                 {"?", SpaceGroupNumberResult::Ignored},   {"'14'", SpaceGroupNumberResult::Ignored},
                 {"0", SpaceGroupNumberResult::Ignored},   {"000", SpaceGroupNumberResult::Ignored},
                 {"231", SpaceGroupNumberResult::Invalid}, {"1400", SpaceGroupNumberResult::Invalid},
                 {"0231", SpaceGroupNumberResult::Invalid}};
    for (const auto& c : cases) {
        CifBlock block;
        EXPECT_EQ(applySpaceGroupNumber(block, c.value), c.result) << c.value;
    }
}

TEST(CifSpaceGroupTest, SymmetryLoopSettlesTheSetting) {
    CifBlock block;
    ASSERT_TRUE(applyCrystalSystem(block, "MONOCLINIC"));
    // Quoted, and one written without the quotes it needs.
    const std::vector<std::string_view> p21c{"'x, y, z'", "'-x, y+1/2, -z+1/2'", "-x,-y,-z", "x, -y+1/2, z+1/2"};
    EXPECT_EQ(readSymmetryLoop(block, kXyzHeader, p21c), SymmetryLoopResult::Settled);
    EXPECT_EQ(block.settingCode, 1400);

    // A second column holds the operations in the newer tag.
    CifBlock numbered;
    const std::vector<std::string> headers{"_SPACE_GROUP_SYMOP_ID", "_SPACE_GROUP_SYMOP_OPERATION_XYZ"};
    // The leading 1 and 2 belong to the id column and must not reach the operation parser.
    // Identity and inversion alone make P -1, hence code 200.
    const std::vector<std::string_view> lines{"1 'x, y, z'", "2 '-x, -y, -z'"};
    EXPECT_EQ(readSymmetryLoop(numbered, headers, lines), SymmetryLoopResult::Settled);
    EXPECT_EQ(numbered.settingCode, 200);

    CifBlock bad;
    // One operation with two parts instead of three fails the whole loop, although the other line
    // is good.
    EXPECT_EQ(readSymmetryLoop(bad, kXyzHeader, {"'x, y, z'", "'x, y'"}), SymmetryLoopResult::Failed);
    CifBlock none;
    EXPECT_EQ(readSymmetryLoop(none, kXyzHeader, {}), SymmetryLoopResult::Failed);
    CifBlock cubic;
    ASSERT_TRUE(applyCrystalSystem(cubic, "CUBIC"));
    // These operators settled a monoclinic block above. Here they fail because group 14 lies
    // outside the cubic range.
    EXPECT_EQ(readSymmetryLoop(cubic, kXyzHeader, p21c), SymmetryLoopResult::Failed);
}

TEST(CifSpaceGroupTest, SymmetryLoopCorrectsAFixedSettingThatDisagrees) {
    CifBlock block;
    // The number alone picks 1400, so the P 21/n operators below disagree with the setting but not
    // with the group.
    ASSERT_EQ(applySpaceGroupNumber(block, "14"), SpaceGroupNumberResult::Applied);
    const std::vector<std::string_view> p21n{"'x, y, z'", "'-x+1/2, y+1/2, -z+1/2'", "'-x, -y, -z'",
                                             "'x-1/2, -y-1/2, z-1/2'"};
    // The last operation is written with -1/2 shifts. They equal +1/2 modulo a lattice
    // translation, so the list still matches row 1401.
    EXPECT_EQ(readSymmetryLoop(block, kXyzHeader, p21n), SymmetryLoopResult::Corrected);
    EXPECT_EQ(block.settingCode, 1401);
    // Now the loop agrees.
    EXPECT_EQ(readSymmetryLoop(block, kXyzHeader, p21n), SymmetryLoopResult::Skipped);
    // An unusable loop under a fixed group is skipped, as before.
    EXPECT_EQ(readSymmetryLoop(block, kXyzHeader, {"nonsense"}), SymmetryLoopResult::Skipped);
}

// Deposited files write blanks before the setting colon, capitals and trailing blanks.
TEST(CifSpaceGroupTest, HermannMauguinSymbolsAsDepositedFilesWriteThem) {
    struct Case {
        const char* symbol;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"R -3 :R", 14801},     {"R -3 :H", 14800},      {"'R -3 m :R'", 16601}, {"R3:r", 14601},
        {"F d -3 m :2", 22701}, {"F d -3 m : 1", 22700}, {"'P M N M '", 5904},   {"p 21/c", 1400},
        {"  P  21/n  ", 1401},  {"P 21/C", 1400},        {"P 1 21/N 1", 1401},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(settingOf(c.symbol), c.code) << c.symbol;
    }
    // Quotes, the blank before the colon and the trailing blank go, and letters after the lattice
    // letter become lower case. Single blanks between the parts stay.
    EXPECT_EQ(normalizeHermannMauguinSymbol("'F D -3 M :2 '"), "F d -3 m:2");
    CifBlock numbered;
    EXPECT_EQ(applySpaceGroupNumber(numbered, "167"), SpaceGroupNumberResult::Applied);
    EXPECT_FALSE(parseHermannMauguinSymbol(numbered, "R -3 m :R"));  // group 166 contradicts
    EXPECT_EQ(numbered.settingCode, 16700);
    // A fixed group still lets a symbol of that group choose the setting, so the code moves from
    // 16700 to 16701.
    EXPECT_TRUE(parseHermannMauguinSymbol(numbered, "R -3 c :R"));
    EXPECT_EQ(numbered.settingCode, 16701);
}

// A Hall symbol spelled unlike its row still names the row with the same operators.
TEST(CifSpaceGroupTest, HallSymbolsByTheirOperators) {
    struct Case {
        const char* hall;
        std::int16_t code;
    };
    // The numbers in a Hall origin shift count twelfths: (-3 -3 -3) moves the origin by -1/4 along
    // each axis, which turns origin choice 1 of group 48 into choice 2.
    const Case cases[] = {
        {" -P  2ybc ", 1400},           // other blanks
        {"-p 2ybc", 1400},              // lattice letter in lower case
        {"P 2yb -1", 1100},             // centre written as a generator
        {"C 2yc -1", 1500},
        {"P 2 2 -1n (-3 -3 -3)", 4801}, // origin choice 2 as a shift of choice 1
        {"P 32 2\" (0 0 1)", 0},        // a shift of 1/12 gives no group of the table
        {"-P 2ybc (x,y+1/4,z)", 0},
        {"nonsense", 0},
    };
    for (const Case& c : cases) {
        // The lookup by spelling has to miss for each case, so a code found in the block can have
        // come only from comparing operators.
        EXPECT_EQ(findSettingByHallSymbol(c.hall), 0) << c.hall;
        EXPECT_EQ(findSettingByHallOperators(c.hall), c.code) << c.hall;
        CifBlock block;
        applyHallSymbol(block, c.hall);
        EXPECT_EQ(block.settingCode, c.code) << c.hall;
    }
}

// A loop that forms a group in no tabulated setting (here P -1 with its centre at (1/4, 0, 0))
// is kept for the build, under a fixed group too; a list that is no group is not.
TEST(CifSpaceGroupTest, AGroupInNoTabulatedSettingIsKeptForTheBuild) {
    // Applying -x+1/2 twice gives x again, so these two operations are closed and form a group.
    const std::vector<std::string_view> moved{"'x, y, z'", "'-x+1/2, -y, -z'"};
    // The two inversions combine to x+1/2, y, z, which is not in the list, so the list is not
    // closed.
    const std::vector<std::string_view> noGroup{"'x, y, z'", "'-x+1/2, -y, -z'", "'-x, -y, -z'"};
    CifBlock open;
    EXPECT_EQ(readSymmetryLoop(open, kXyzHeader, moved), SymmetryLoopResult::OwnOperators);
    EXPECT_EQ(open.ownOperators.size(), 2u);
    EXPECT_EQ(open.spaceGroupFixed, 0);
    CifBlock fixed;
    ASSERT_EQ(applySpaceGroupNumber(fixed, "2"), SpaceGroupNumberResult::Applied);
    EXPECT_EQ(readSymmetryLoop(fixed, kXyzHeader, moved), SymmetryLoopResult::OwnOperators);
    // The kept operators do not replace the setting that the number gave.
    EXPECT_EQ(fixed.settingCode, 200);
    CifBlock notAGroup;
    EXPECT_EQ(readSymmetryLoop(notAGroup, kXyzHeader, noGroup), SymmetryLoopResult::Failed);
    EXPECT_TRUE(notAGroup.ownOperators.empty());
    CifBlock fixedNotAGroup;
    ASSERT_EQ(applySpaceGroupNumber(fixedNotAGroup, "2"), SpaceGroupNumberResult::Applied);
    // The same list fails an open block, but under a fixed group it is passed over, since the
    // number has already supplied a setting.
    EXPECT_EQ(readSymmetryLoop(fixedNotAGroup, kXyzHeader, noGroup), SymmetryLoopResult::Skipped);
}
