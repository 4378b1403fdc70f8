/*
 * Checks the space-group table as data and through its lookups. The first tests walk all rows and
 * prove the structure: ordered codes, operator lists that form groups, inverses that undo their
 * operators, and a fingerprint of every value. The later ones pin single rows against operator
 * texts written out by hand. The helpers at the top supply the algebra for both: compose builds
 * products, find looks them up with translations taken modulo whole cells, and texts turns
 * operators into readable strings.
 */
#include "scene/reference/SpaceGroupTable.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/reference/UnitCell.h"
#include "scene/text/SymmetryOperationText.h"

namespace {

// The typographic minus is handed to the text conversion for negated axes. Expected strings must
// use it there, while a negative translation keeps the ASCII hyphen, as in "−x, y-1/2, −z+1/2".
const char* const kMinus = "\u2212";

// Compares the nine matrix entries one by one with a tolerance of 1e-9, so products carrying
// rounding error still match. The translation is left out, which lets callers pick out pure
// translations by comparing with a default operation.
bool sameRotation(const SymmetryOperation& a, const SymmetryOperation& b) {
    for (int i = 0; i < 9; ++i)
        if (std::fabs(a.rotation[i] - b.rotation[i]) > 1e-9) return false;
    return true;
}

// Distance of each translation difference to the nearest integer.
bool sameModuloIntegers(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    for (int i = 0; i < 3; ++i) {
        // Differences of 1, 0 or -1 all count as equal: 0.5 against 1.5 gives d = -1, which is its
        // own nearest integer. Rounding to the nearest integer, not down, also accepts a d just
        // below a whole number.
        const double d = a[i] - b[i];
        if (std::fabs(d - std::round(d)) > 1e-9) return false;
    }
    return true;
}

// Applies b first, then a: a(b(x)) = Ra·Rb·x + Ra·tb + ta. The translation is not brought back
// into [0, 1), so a caller chooses between comparing modulo integers and comparing exactly.
SymmetryOperation compose(const SymmetryOperation& a, const SymmetryOperation& b) {
    SymmetryOperation r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double s = 0.0;
            // The matrices are stored row by row, entry (i, j) at 3 * i + j. Swapping the two
            // index forms would multiply the transposes instead.
            for (int k = 0; k < 3; ++k) s += a.rotation[3 * i + k] * b.rotation[3 * k + j];
            r.rotation[3 * i + j] = s;
        }
        double t = a.translation[i];
        for (int k = 0; k < 3; ++k) t += a.rotation[3 * i + k] * b.translation[k];
        r.translation[i] = t;
    }
    return r;
}

// Exact comparison, without tolerance, against a default-constructed operation. Many checks below
// rely on that default being the identity.
bool isIdentity(const SymmetryOperation& op) {
    const SymmetryOperation identity{};
    return op.rotation == identity.rotation && op.translation == identity.translation;
}

// Returns the first index whose rotation matches and whose translation differs by whole cells, or
// -1. Passing a smaller count searches just the head of a list, which is how the duplicate check
// looks at earlier operators alone.
int find(const SymmetryOperation* ops, int count, const SymmetryOperation& op) {
    for (int i = 0; i < count; ++i)
        if (sameRotation(ops[i], op) && sameModuloIntegers(ops[i].translation, op.translation)) return i;
    return -1;
}

std::vector<std::string> texts(const SymmetryOperation* ops, int count) {
    std::vector<std::string> t;
    for (int i = 0; i < count; ++i) t.push_back(symmetryOperationToText(ops[i], kMinus));
    return t;
}

// A code is 100 times the group number plus the setting index, so 1413 is setting 13 of group 14.
// Row 0 stands apart as the placeholder for "no space group".
TEST(SpaceGroupTableTest, RowsAreSortedWithGaplessSettingIndices) {
    const auto rows = SpaceGroupSettingTable::rows();
    ASSERT_EQ(rows.size(), 765u);
    EXPECT_EQ(rows[0].code, 0);
    EXPECT_TRUE(rows[0].hall.empty());
    EXPECT_EQ(rows[0].centring, 0);
    int previousGroup = 0, nextIndex = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const int group = rows[i].code / 100, index = rows[i].code % 100;
        // Starting from group 0, each new group must be exactly one higher and restart its
        // settings at 0. Together with the final check for 230 this proves that no group is
        // missing, without a list of them.
        if (group != previousGroup) {
            ASSERT_EQ(group, previousGroup + 1) << rows[i].code;
            nextIndex = 0;
        }
        ASSERT_EQ(index, nextIndex) << rows[i].code;
        EXPECT_EQ(rows[i].settingCode, static_cast<std::uint16_t>(rows[i].code));
        EXPECT_GE(rows[i].centring, 1);
        EXPECT_LE(rows[i].centring, 7);
        previousGroup = group;
        ++nextIndex;
    }
    EXPECT_EQ(previousGroup, 230);
}

// Every list a closed group with the identity first, translations in [0, 1), no
// operator twice, and the full list one reduced list per lattice translation.
TEST(SpaceGroupTableTest, EveryOperatorListIsAGroup) {
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        SCOPED_TRACE(row.code);
        const int n = row.operatorCount, r = row.reducedOperatorCount;
        ASSERT_GE(n, 1);
        ASSERT_GE(r, 1);
        // The bounds belong together: at most 48 reduced operators, and 192 in full, as for 22500
        // with 48 operators times four lattice points.
        ASSERT_LE(n, 192);
        ASSERT_LE(r, 48);
        ASSERT_TRUE(isIdentity(row.operators[0]));
        ASSERT_TRUE(isIdentity(row.reducedOperators[0]));

        std::vector<std::array<double, 3>> lattice;
        for (int i = 0; i < n; ++i) {
            const SymmetryOperation& op = row.operators[i];
            for (double t : op.translation) ASSERT_TRUE(t >= 0.0 && t < 1.0) << t;
            ASSERT_EQ(find(row.operators, i, op), -1) << "operator " << i << " twice";
            // An operator with the identity rotation is a pure lattice translation. The identity
            // itself contributes (0, 0, 0), so the lattice is not empty once the checks above have
            // passed.
            if (sameRotation(op, SymmetryOperation{})) lattice.push_back(op.translation);
        }
        for (int i = 0; i < r; ++i)
            for (double t : row.reducedOperators[i].translation) ASSERT_TRUE(t >= 0.0 && t < 1.0) << t;
        // For 1400 this is 4 = 4 * 1, for 14600 it is 9 = 3 * 3.
        ASSERT_EQ(static_cast<std::size_t>(n), r * lattice.size());

        // Closure is tested on every ordered pair, since operators need not commute. For a finite
        // set of invertible operators taken modulo whole cells, closure also brings the inverses,
        // so this is enough for a group.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                ASSERT_NE(find(row.operators, n, compose(row.operators[i], row.operators[j])), -1)
                    << i << " after " << j;

        // One reduced operator per coset, and every operator in one of them.
        for (int i = 0; i < n; ++i) {
            // Exactly one is wanted: 0 would mean an operator the reduced list cannot produce, 2
            // would mean two reduced operators that differ by a lattice translation alone.
            int cosets = 0;
            for (int k = 0; k < r; ++k)
                for (const auto& l : lattice) {
                    SymmetryOperation shifted = row.reducedOperators[k];
                    for (int c = 0; c < 3; ++c) shifted.translation[c] += l[c];
                    if (sameRotation(shifted, row.operators[i]) &&
                        sameModuloIntegers(shifted.translation, row.operators[i].translation))
                        ++cosets;
                }
            ASSERT_EQ(cosets, 1) << "operator " << i;
        }

        // The inverse list undoes each operator exactly, translations not reduced.
        for (int i = 0; i < n; ++i) {
            // Compared directly, not modulo integers. The inverse of y+1/2 has to be y-1/2, which
            // gives 0. A wrapped y+1/2 would give 1 and fail.
            const SymmetryOperation p = compose(row.inverseOperators[i], row.operators[i]);
            for (int c = 0; c < 9; ++c) ASSERT_NEAR(p.rotation[c], SymmetryOperation{}.rotation[c], 1e-12);
            for (int c = 0; c < 3; ++c) ASSERT_NEAR(p.translation[c], 0.0, 1e-12);
        }
    }
}

// Documents store a unit-cell atom's operator as an index into its row: a fingerprint of
// every row's three lists, in order and to the last bit, catches any change in the order
// or the values the generation from the Hall symbols gives.
TEST(SpaceGroupTableTest, EveryRowKeepsItsOperatorsToTheLastBit) {
    std::uint64_t hash = 14695981039346656037ull;
    // Feeds a value in byte by byte, lowest byte first, xor before multiply as in FNV-1a. Taking
    // the bytes by shifts keeps the result independent of the machine's byte order.
    const auto mix = [&hash](std::uint64_t value) {
        for (int i = 0; i < 8; ++i) {
            hash ^= (value >> (8 * i)) & 0xFF;
            hash *= 1099511628211ull;
        }
    };
    const auto mixList = [&mix](const SymmetryOperation* ops, int count) {
        // The length goes in first so that the border between two lists counts: an operator moved
        // from the end of one to the start of the next changes the hash.
        mix(static_cast<std::uint64_t>(count));
        for (int k = 0; k < count; ++k) {
            // The bit pattern is hashed, not the value, so even 0.0 turning into -0.0 is noticed,
            // although the two compare equal.
            for (const double v : ops[k].rotation) mix(std::bit_cast<std::uint64_t>(v));
            for (const double v : ops[k].translation) mix(std::bit_cast<std::uint64_t>(v));
        }
    };
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        mix(static_cast<std::uint64_t>(row.code));
        mixList(row.operators, row.operatorCount);
        mixList(row.inverseOperators, row.operatorCount);
        mixList(row.reducedOperators, row.reducedOperatorCount);
    }
    EXPECT_EQ(hash, 18431060915376982330ull);
}

TEST(SpaceGroupTableTest, OperatorCountsAndCentring) {
    struct Case {
        std::int16_t code;
        int full, reduced, centring;
    };
    // The centring number cannot be worked out from full / reduced: 19101 has eight lattice points
    // and 1413 has four, yet both carry centring 1. Code 23001 names no row and yields the
    // placeholder's values.
    const Case cases[] = {
        {0, 1, 1, 0},      {23001, 1, 1, 0},   {100, 1, 1, 1},     {104, 4, 1, 6},    {200, 2, 2, 1},
        {1400, 4, 4, 1},   {14600, 9, 3, 7},   {14601, 3, 3, 7},   {22500, 192, 48, 6}, {19101, 192, 24, 1},
        {1523, 12, 4, 7},  {1413, 16, 4, 1},   {22700, 192, 48, 6}, {23000, 96, 48, 5}, {15401, 6, 6, 1},
        {403, 4, 2, 3},
    };
    for (const Case& c : cases) {
        const SpaceGroupSetting& row = findSpaceGroupSetting(c.code);
        EXPECT_EQ(row.operatorCount, c.full) << c.code;
        EXPECT_EQ(row.reducedOperatorCount, c.reduced) << c.code;
        EXPECT_EQ(row.centring, c.centring) << c.code;
    }
    EXPECT_EQ(findSpaceGroupSetting(23001).code, 0);
}

TEST(SpaceGroupTableTest, OperatorOrderOfStandardSettings) {
    const SpaceGroupSetting& p21c = findSpaceGroupSetting(1400);
    EXPECT_EQ(texts(p21c.operators, p21c.operatorCount),
              (std::vector<std::string>{"x, y, z", "−x, y+1/2, −z+1/2", "−x, −y, −z", "x, −y+1/2, z+1/2"}));
    EXPECT_EQ(texts(p21c.inverseOperators, 2)[1], "−x, y-1/2, −z+1/2");

    const SpaceGroupSetting& fm3m = findSpaceGroupSetting(22500);
    EXPECT_EQ(texts(fm3m.reducedOperators, 5),
              (std::vector<std::string>{"x, y, z", "−y, x, z", "−x, −y, z", "y, −x, z", "x, −y, −z"}));
    // Centring blocks follow the reduced list in lattice order.
    EXPECT_EQ(texts(fm3m.operators + 48, 1)[0], "x, y+1/2, z+1/2");
    EXPECT_EQ(texts(fm3m.operators + 96, 1)[0], "x+1/2, y, z+1/2");
    EXPECT_EQ(texts(fm3m.operators + 144, 1)[0], "x+1/2, y+1/2, z");

    const SpaceGroupSetting& r3 = findSpaceGroupSetting(14600);
    // Three reduced operators precede it, so index 3 opens the second lattice block.
    EXPECT_EQ(texts(r3.operators, 9)[3], "x+2/3, y+1/3, z+1/3");
    const SpaceGroupSetting& r3rh = findSpaceGroupSetting(14601);
    EXPECT_EQ(texts(r3rh.operators, 3), (std::vector<std::string>{"x, y, z", "z, x, y", "y, z, x"}));
}

TEST(SpaceGroupTableTest, OriginShiftedRowsFollowTheirText) {
    // 154.1: the standard setting shifted by z + 1/3.
    const SpaceGroupSetting& shifted = findSpaceGroupSetting(15401);
    const auto t = texts(shifted.operators, shifted.operatorCount);
    EXPECT_NE(std::find(t.begin(), t.end(), "y, x, −z+2/3"), t.end());
    EXPECT_EQ(shifted.hall, "P 32 2\" (0 0 4)");
    // 151.0 carries its own shift of 1/3 in twelfths, as Hall's notation writes it.
    const SpaceGroupSetting& p3112 = findSpaceGroupSetting(15100);
    EXPECT_EQ(texts(p3112.operators, p3112.operatorCount),
              (std::vector<std::string>{"x, y, z", "−y, x−y, z+1/3", "−x+y, −x, z+2/3", "−y, −x, −z+2/3",
                                        "x, x−y, −z", "−x+y, y, −z+1/3"}));
}

TEST(SpaceGroupTableTest, ChangeOfBasisRowsGainTheLatticeOfTheNewCell) {
    // x' = x + 1/4: the two-fold axis moves to x = 1/4, the C centring stays.
    const SpaceGroupSetting& moved = findSpaceGroupSetting(512);
    // With x = x' - 1/4, −x becomes −x'+1/2. Adding the centring 1/2 to that gives −x+1, which
    // wraps to plain −x in the last operator.
    EXPECT_EQ(texts(moved.operators, moved.operatorCount),
              (std::vector<std::string>{"x, y, z", "−x+1/2, y, −z", "x+1/2, y+1/2, z", "−x, y+1/2, −z"}));
    // Halving all three axes gives eight lattice points per new cell.
    const SpaceGroupSetting& doubled = findSpaceGroupSetting(19101);
    int pureTranslations = 0;
    for (int i = 0; i < doubled.operatorCount; ++i)
        pureTranslations += sameRotation(doubled.operators[i], SymmetryOperation{}) ? 1 : 0;
    EXPECT_EQ(pureTranslations, 8);
}

TEST(SpaceGroupTableTest, LookupsBySymbolAndOperators) {
    using namespace SpaceGroupSettingTable;
    EXPECT_EQ(findByHall("-P 2ybc"), 1400);
    // Matching is exact: one trailing blank is enough to miss, and a miss returns 0.
    EXPECT_EQ(findByHall("-P 2ybc "), 0);
    EXPECT_EQ(findByHall(""), 0);
    EXPECT_EQ(findByHermannMauguin("P 1 21/c 1"), 1400);
    EXPECT_EQ(findByHermannMauguin("P 1 21 1"), 400);  // 405 and 406 carry the same text
    EXPECT_EQ(findByHermannMauguin(""), 0);

    const SpaceGroupSetting& p21c = findSpaceGroupSetting(1400);
    std::vector<SymmetryOperation> ops(p21c.operators, p21c.operators + p21c.operatorCount);
    EXPECT_EQ(findByOperators(ops), 1400);
    // The entry goes from 1/2 to 3/2 and is still recognised. One more cell, to 5/2, is not, so
    // this lookup does not accept arbitrary whole-cell differences.
    ops[1].translation[1] += 1.0;
    EXPECT_EQ(findByOperators(ops), 1400);
    ops[1].translation[1] += 1.0;
    EXPECT_EQ(findByOperators(ops), 0);
    ops.pop_back();
    EXPECT_EQ(findByOperators(ops), 0);

    // Comparing addresses shows that an index one past the last row, 764, returns the placeholder
    // row itself and not a copy.
    EXPECT_EQ(&SpaceGroupSettingTable::row(765), &SpaceGroupSettingTable::row(0));
}

TEST(SpaceGroupTableTest, SymbolsOfTheRows) {
    const SpaceGroupSetting& fm3m = findSpaceGroupSetting(22500);
    EXPECT_EQ(fm3m.hall, "-F 4 2 3");
    EXPECT_EQ(fm3m.hermannMauguin, "F m -3 m");
    EXPECT_EQ(fm3m.schoenflies, "Oh^5");
    // The six settings 200 to 205 belong to one group, so they share its Schoenflies symbol.
    for (int s = 0; s < 6; ++s) EXPECT_EQ(findSpaceGroupSetting(static_cast<std::int16_t>(200 + s)).schoenflies, "Ci^1");
    EXPECT_EQ(findSpaceGroupSetting(15000).hall, "P 3 2\"");
}

}  // namespace
