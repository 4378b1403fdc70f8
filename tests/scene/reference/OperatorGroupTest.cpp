/*
 * Checks how a space-group setting is recovered from a bare list of symmetry operators. The input
 * comes from tabulated settings, altered or moved to another origin: formsSymmetryGroup() decides
 * whether a list is a group, findShiftedSetting() gives the setting and the shift, and
 * shiftedWyckoffRecords() moves the special positions by that shift. Last, a UnitCellContext takes
 * a moved list by way of normalizedOperatorList() and setOperators(). Operators that differ by
 * whole cells count as the same, and rotations are row-major 3 by 3 matrices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "scene/reference/OperatorGroup.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"

namespace {

// The operators of a tabulated setting with the origin moved by v: t + (I − R)·v.
std::vector<SymmetryOperation> shiftedOperators(std::int16_t code, const std::array<double, 3>& v) {
    const SpaceGroupSetting& row = findSpaceGroupSetting(code);
    // A copy, because the shift is added in place and the table row must stay as it is.
    std::vector<SymmetryOperation> ops(row.operators, row.operators + row.operatorCount);
    // For an inversion R is -I, so a shift of 0.25 along c adds 0.25 - (-0.25) = 0.5 to that
    // translation; for the identity nothing is added.
    for (SymmetryOperation& op : ops)
        for (int i = 0; i < 3; ++i)
            op.translation[i] += v[i] - (op.rotation[3 * i] * v[0] + op.rotation[3 * i + 1] * v[1] + op.rotation[3 * i + 2] * v[2]);
    return ops;
}

std::vector<SymmetryOperation> tabulated(std::int16_t code) { return shiftedOperators(code, {0, 0, 0}); }

}  // namespace

TEST(OperatorGroupTest, RecognisesAGroupModuloLatticeTranslations) {
    std::vector<SymmetryOperation> withoutIdentity = tabulated(1400);
    // The tabulated list starts with the identity, so this removes just that operator.
    withoutIdentity.erase(withoutIdentity.begin());
    std::vector<SymmetryOperation> notClosed = tabulated(1400);
    notClosed.pop_back();
    std::vector<SymmetryOperation> doubled = tabulated(200);
    doubled.push_back(doubled[1]);
    doubled[2].translation[0] += 1.0;  // the same operator a cell away
    std::vector<SymmetryOperation> moved = tabulated(1400);
    for (SymmetryOperation& op : moved) op.translation[2] += 3.0;  // whole cells change nothing
    std::vector<SymmetryOperation> halfRotation = tabulated(200);
    halfRotation[1].rotation[0] = -0.5;
    struct Case {
        const char* name;
        std::vector<SymmetryOperation> operators;
        bool group;
    };
    const Case cases[] = {
        {"P 21/c as tabulated", tabulated(1400), true},
        {"F d -3 m, 192 operators", tabulated(22701), true},
        {"I -4 2 d with a moved origin", shiftedOperators(12200, {0, 0, 0.25}), true},
        {"translations off by whole cells", moved, true},
        {"no identity", withoutIdentity, false},
        {"a product missing", notClosed, false},
        {"one operator twice", doubled, false},
        {"a rotation that is no integer matrix", halfRotation, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(formsSymmetryGroup(c.operators), c.group) << c.name;
}

// A moved origin is found with the setting it was moved from; the Wyckoff positions move
// with it, so the 4a site of I -4 2 d sits at (0, 0, 1/4).
TEST(OperatorGroupTest, FindsTheSettingAndShiftOfAMovedOrigin) {
    const std::vector<SymmetryOperation> ops = shiftedOperators(12200, {0, 0, 0.25});
    const std::optional<ShiftedSetting> found = findShiftedSetting(ops);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->code, 12200);
    // Any shift that gives the same operators will do; it must reproduce them.
    EXPECT_EQ(formsSymmetryGroup(shiftedOperators(12200, found->shift)), true);
    // Matching one way is enough: both lists come from the same setting and have the same length,
    // and the check above has shown that the rebuilt one holds no operator twice.
    for (const SymmetryOperation& op : shiftedOperators(12200, found->shift)) {
        EXPECT_TRUE(std::any_of(ops.begin(), ops.end(), [&](const SymmetryOperation& o) {
            for (int i = 0; i < 9; ++i)
                if (o.rotation[i] != op.rotation[i]) return false;
            for (int i = 0; i < 3; ++i) {
                const double d = o.translation[i] - op.translation[i];
                if (std::fabs(d - std::round(d)) > 1e-9) return false;
            }
            return true;
        }));
    }
    const std::vector<WyckoffRecord> records = shiftedWyckoffRecords(found->code, found->shift);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().letter, 'a');
    EXPECT_EQ(records.front().multiplicity, 4);
    // Some triplet of 4a is the point (0, 0, 1/4); no triplet of 4b is.
    const auto holds = [&](char letter, const std::array<double, 3>& f) {
        // A point f lies on a position when sending f - t through the record's linear part and
        // adding t gives f again, up to whole cells. For a fixed point the linear part is zero and
        // the test becomes t = f. Unlike the rotations, coordinates is stored by columns, hence 3
        // * j + i.
        return std::any_of(records.begin(), records.end(), [&](const WyckoffRecord& r) {
            if (r.letter != letter) return false;
            double sum = 0.0;
            for (int i = 0; i < 3; ++i) {
                double d = r.translation[i] - f[i];
                for (int j = 0; j < 3; ++j) d += r.coordinates[3 * j + i] * (f[j] - r.translation[j]);
                sum += (d - std::round(d)) * (d - std::round(d));
            }
            return sum < 1e-12;
        });
    };
    EXPECT_TRUE(holds('a', {0, 0, 0.25}));
    EXPECT_FALSE(holds('b', {0, 0, 0.25}));
    // In the tabulated setting 4b holds (0, 0, 1/2); the shift of 1/4 brings it to 3/4.
    EXPECT_TRUE(holds('b', {0, 0, 0.75}));

    // A fourfold axis along a: no tabulated setting has one there.
    std::vector<SymmetryOperation> axisAlongA(4);
    // Element 0 stays the default identity. The others send (x, y, z) to (x, -z, y), (x, -y, -z)
    // and (x, z, -y): a quarter turn, a half turn and the quarter turn back, which closes the
    // group of four.
    axisAlongA[1].rotation = {1, 0, 0, 0, 0, -1, 0, 1, 0};
    axisAlongA[2].rotation = {1, 0, 0, 0, -1, 0, 0, 0, -1};
    axisAlongA[3].rotation = {1, 0, 0, 0, 0, 1, 0, -1, 0};
    ASSERT_TRUE(formsSymmetryGroup(axisAlongA));
    EXPECT_FALSE(findShiftedSetting(axisAlongA));
}

// The cell keeps the operators as given, identity first, with their inverses and one
// operator per lattice coset.
TEST(OperatorGroupTest, ACellHoldsItsOwnOperators) {
    std::vector<SymmetryOperation> ops = shiftedOperators(12200, {0, 0, 0.25});
    // Puts the identity at index 5, so that normalizedOperatorList() has to bring it back to the
    // front.
    std::swap(ops[0], ops[5]);
    Scene::UnitCellContext cell(12200, 5.289, 5.289, 10.423, 90, 90, 90);
    cell.setOperators(12200, normalizedOperatorList(ops), {});
    ASSERT_EQ(cell.operators.size(), 16u);
    EXPECT_EQ(cell.operators[0].rotation, SymmetryOperation{}.rotation);
    EXPECT_EQ(cell.operators[0].translation, SymmetryOperation{}.translation);
    // Body centring pairs the operators by (1/2, 1/2, 1/2), so 16 of them leave 8 cosets.
    EXPECT_EQ(cell.reducedOperators.size(), 8u);
    EXPECT_EQ(cell.settingCode, 12200);
    EXPECT_TRUE(cell.wyckoffRecords.empty());
    for (std::size_t k = 0; k < cell.operators.size(); ++k) {
        const SymmetryOperation& a = cell.operators[k];
        const SymmetryOperation& b = cell.inverseOperators[k];
        EXPECT_GE(a.translation[0], 0.0);
        EXPECT_LT(a.translation[2], 1.0);
        // b∘a is the identity.
        for (int i = 0; i < 3; ++i) {
            // The inverse must undo the translation itself, not just modulo a cell: the sum of b's
            // translation and b's rotation applied to a's translation is compared with 0 without
            // rounding.
            double t = b.translation[i];
            for (int j = 0; j < 3; ++j) {
                double r = 0.0;
                for (int l = 0; l < 3; ++l) r += b.rotation[3 * i + l] * a.rotation[3 * l + j];
                EXPECT_DOUBLE_EQ(r, i == j ? 1.0 : 0.0);
                t += b.rotation[3 * i + j] * a.translation[j];
            }
            EXPECT_NEAR(t, 0.0, 1e-12);
        }
    }
}
