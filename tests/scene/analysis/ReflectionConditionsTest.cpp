/*
 * Compares two answers to the question whether a reflection h k l may be seen: the conditions
 * looked up by setting code, and a direct calculation from the symmetry operators held in the same
 * table row. The first test walks the whole table and sorts disagreeing settings into two sets:
 * stricter, which must stay empty, and looser, which must equal a fixed list. The second test
 * spot-checks chosen settings against hand-written reflections, including a code that has no row.
 */
#include <array>
#include <cmath>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "scene/analysis/ReflectionConditions.h"
#include "scene/reference/SpaceGroupTable.h"

namespace {

// Settings whose conditions let through reflections that their operators extinguish:
// rows shared with settings of other axes or centrings, hexagonal conditions on
// h -h 0 l and h h -2h l that no slot carries, and rows with fewer conditions than the group.
const std::set<int> looserThanOperators = {
    303, 304, 403, 404, 509, 510, 511, 513, 514, 515, 516, 517, 518, 603, 604, 605, 709, 710, 711, 809,
    810, 811, 812, 813, 814, 816, 817, 818, 819, 821, 822, 823, 918, 1003, 1004, 1005, 1104, 1105, 1209,
    1210, 1211, 1212, 1214, 1215, 1216, 1217, 1218, 1219, 1220, 1222, 1223, 1309, 1310, 1311, 1312,
    1407, 1409, 1410, 1411, 1412, 1413, 1518, 1519, 1520, 1521, 1522, 1523, 2606, 3504, 3505, 3606,
    3608, 3609, 3611, 3612, 3613, 3704, 3807, 3808, 3906, 3909, 4007, 4008, 4009, 4011, 4012, 4013,
    4107, 4108, 4109, 4504, 4607, 4608, 4609, 4701, 5106, 5107, 6206, 6306, 6307, 6309, 6310, 6311,
    6312, 6313, 6314, 6315, 6316, 6406, 6407, 6408, 6409, 6411, 6501, 6504, 6505, 6603, 6604, 6606,
    6607, 7205, 7206, 7207, 7208, 8301, 8302, 8401, 8402, 8403, 8701, 8702, 8706, 10001, 10300, 10400,
    10500, 10600, 10900, 11000, 11200, 11400, 11701, 12200, 12301, 12302, 12400, 12401, 12402, 12403,
    12600, 12601, 12800, 13000, 13001, 13100, 13101, 13102, 13103, 13201, 13202, 13203, 13300, 13301,
    13500, 13700, 13701, 13901, 13902, 13906, 14001, 14004, 14005, 14008, 14100, 14101, 14200, 14201,
    14202, 15401, 15800, 15900, 16100, 16300, 16500, 16700, 17501, 17502, 17601, 18400, 18500, 18600,
    18800, 19000, 19101, 19102, 19200, 19201, 19300, 19301, 19400, 19401, 21800, 21900, 22000, 22200,
    22201, 22300, 22600, 22601, 22800, 22801, 23000
};

// A reflection is extinct when an operator maps it onto itself (h·R = h) while its
// translation gives a phase h·t that is not whole.
bool allowedByOperators(const SpaceGroupSetting& setting, int h, int k, int l) {
    // The origin is turned down before the loop because its phase is 0 for each operator, so
    // nothing below could reject it.
    if (h == 0 && k == 0 && l == 0) return false;
    const double v[3] = {double(h), double(k), double(l)};
    for (std::size_t n = 0; n < setting.operatorCount; ++n) {
        const SymmetryOperation& op = setting.operators[n];
        bool fixed = true;
        for (int j = 0; j < 3 && fixed; ++j) {
            // Component j of h·R sums over column j of the rotation, which is stored row by row:
            // elements j, 3 + j and 6 + j. Reading along a row instead would apply the transposed
            // matrix.
            const double image = v[0] * op.rotation[j] + v[1] * op.rotation[3 + j] + v[2] * op.rotation[6 + j];
            fixed = std::abs(image - v[j]) < 1e-6;
        }
        if (!fixed) continue;
        const double phase = v[0] * op.translation[0] + v[1] * op.translation[1] + v[2] * op.translation[2];
        // With a half translation along b, 0 1 0 has phase 0.5, which lies 0.5 from the nearest
        // whole number, so it is extinct; 0 2 0 has phase 1 and stays. The tolerance absorbs
        // rounding in fractions such as thirds. One operator is enough to extinguish a reflection.
        if (std::abs(phase - std::round(phase)) > 1e-6) return false;
    }
    return true;
}

TEST(ReflectionConditionsTest, NeverRejectsWhatTheOperatorsAllowAndListsWhereItAllowsMore) {
    std::set<int> looser, stricter;
    for (const SpaceGroupSetting& setting : SpaceGroupSettingTable::rows()) {
        if (setting.code == 0) continue;
        const ReflectionConditions conditions = reflectionConditionsForSetting(setting.code);
        // Thirteen values per index give 2197 reflections per setting. Negative indices are needed
        // because some conditions depend on signs, such as -h + k + l = 3n, and reaching 6 shows
        // both outcomes of a condition like l = 6n.
        for (int h = -6; h <= 6; ++h)
            for (int k = -6; k <= 6; ++k)
                for (int l = -6; l <= 6; ++l) {
                    const bool table = isReflectionAllowed(conditions, std::int16_t(h), std::int16_t(k), std::int16_t(l));
                    const bool brute = allowedByOperators(setting, h, k, l);
                    if (brute) {
                        if (!table) stricter.insert(setting.code);
                    } else if (table) {
                        looser.insert(setting.code);
                    }
                }
    }
    EXPECT_EQ(stricter, std::set<int>{});
    // Equality works both ways: a setting that becomes too loose fails here, and so does a listed
    // one whose conditions become exact. The list has to change together with the table.
    EXPECT_EQ(looser, looserThanOperators);
}

// One setting with reflections it must let through and reflections it must reject; the name only
// labels failures.
struct ConditionCase {
    const char* name;
    // The group number times 100 plus a number for the setting: 14600 and 14601 are two choices of
    // axes for group 146.
    std::int16_t setting;
    std::vector<std::array<std::int16_t, 3>> allowed;
    std::vector<std::array<std::int16_t, 3>> absent;
};

TEST(ReflectionConditionsTest, SettingsAllowAndRejectTheirClasses) {
    // The triples sit on both sides of each rule. For obverse R, -h + k + l must divide by 3: 1 0
    // 1 gives 0 and 0 1 2 gives 3, but 1 0 0 gives -1. For A centring, 1 2 0 has k + l = 2 and
    // passes, while 1 1 0 has 1 and fails.
    const ConditionCase cases[] = {
        {"P 1 21/c 1: 0k0 k, 00l and h0l l", 1400, {{0, 2, 0}, {0, 0, 2}, {1, 0, 2}, {1, 1, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 0, 1}}},
        {"A 1: k + l even", 101, {{0, 1, 1}, {1, 2, 0}, {1, 0, 0}, {1, 1, 1}}, {{0, 1, 0}, {0, 0, 1}, {1, 1, 0}}},
        {"F d -3 m: diamond glides", 22700, {{4, 0, 0}, {1, 1, 1}, {2, 2, 2}, {2, 2, 0}, {2, 0, 2}, {0, 2, 2}}, {{2, 0, 0}, {1, 1, 0}}},
        {"R 3 hexagonal axes: obverse", 14600, {{1, 0, 1}, {0, 0, 3}, {0, 1, 2}}, {{1, 0, 0}, {0, 0, 1}}},
        // The ordering code of the rhombohedral axes extinguishes nothing.
        {"R 3 rhombohedral axes", 14601, {{1, 0, 0}, {2, 1, 0}, {1, 1, 1}, {0, 1, 0}, {0, 0, 1}, {2, 0, 1}}, {}},
        {"R -3 c rhombohedral axes keep their glide", 16701, {{1, 1, 2}, {2, 0, 1}}, {{1, 1, 1}, {1, 1, 3}}},
        {"a code without a row", 9999, {{1, 0, 0}, {1, 2, 3}}, {{0, 0, 0}}},
    };
    for (const ConditionCase& c : cases) {
        const ReflectionConditions conditions = reflectionConditionsForSetting(c.setting);
        for (const auto& v : c.allowed) EXPECT_TRUE(isReflectionAllowed(conditions, v[0], v[1], v[2])) << c.name << ": " << v[0] << v[1] << v[2];
        for (const auto& v : c.absent) EXPECT_FALSE(isReflectionAllowed(conditions, v[0], v[1], v[2])) << c.name << ": " << v[0] << v[1] << v[2];
    }
}

}  // namespace
