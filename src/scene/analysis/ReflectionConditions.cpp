/*
 * Decides which reflections a space-group setting permits, by giving fourteen index classes a
 * small code that stands for a divisibility test. A setting code is looked up in a sorted table,
 * the row's codes are copied, and codes that the setting's own operators contradict on a small
 * cube of indices are zeroed. The resulting conditions are then applied to an index triple by
 * testing the code of each class the triple belongs to. The same code test serves both the
 * clean-up and the final filter, so changing what a code means affects both.
 */
#include "scene/analysis/ReflectionConditions.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <iterator>

#include "scene/reference/SpaceGroupTable.h"

namespace {

// Both ends of the range of setting codes are inclusive, so one row can serve several settings.
struct ConditionRow {
    std::int16_t first;
    std::int16_t last;
    std::array<std::uint8_t, 14> codes;
};

// Rows must ascend by first and must not overlap, because tableRow bisects them and then looks at
// a single row.
constexpr ConditionRow conditionRows[] = {
#include "scene/analysis/ReflectionConditionTable.inc"
};

// The values index the codes array, so their order must match the order of the codes in a table
// row.
enum Slot : std::size_t { S00l, S0k0, S0kl, Sh00, Sh0l, Shk0, Shkl, S0kk, Shh0, Shhl, Sh0h, Shkk, Shkh, Shhh };

// Sums in 16 bits as the indices are kept, except the threefold tests.
constexpr bool even(int v) { return static_cast<std::int16_t>(v) % 2 == 0; }
// Wrapping to 16 bits removes multiples of 65536, which 4 divides, so the answer holds: 32767 + 1
// becomes -32768, still a multiple of 4. A threefold test would not survive this, as 65536 leaves
// 1 when divided by 3.
constexpr bool multipleOf4(int v) { return static_cast<std::int16_t>(v) % 4 == 0; }

// Membership must agree with the branches of isReflectionAllowed, or a slot would be checked on
// other reflections than it later filters. Classes overlap: 0 0 2 belongs to 00l, 0kl, h0l, hhl
// and hkl.
bool inClass(std::size_t slot, int h, int k, int l) {
    switch (slot) {
        case S00l: return h == 0 && k == 0;
        case S0k0: return h == 0 && l == 0;
        case S0kl: return h == 0;
        case Sh00: return k == 0 && l == 0;
        case Sh0l: return k == 0;
        case Shk0: return l == 0;
        case Shkl: return true;
        case S0kk: return h == 0 && k == l;
        case Shh0: return l == 0 && h == k;
        case Shhl: return h == k;
        case Sh0h: return k == 0 && h == l;
        case Shkk: return k == l;
        case Shkh: return h == l;
        default: return h == k && k == l;
    }
}

// Indices -6 to 6 hold every residue of the moduli 2, 3, 4 and 6 the codes test.
constexpr int probeRange = 6;
constexpr int probeWidth = 2 * probeRange + 1;
using ProbeSet = std::bitset<probeWidth * probeWidth * probeWidth>;

// Maps -6 -6 -6 to 0 and 6 6 6 to 2196, the last of the 13 × 13 × 13 bits. An index outside the
// range would land on another triple's bit or past the end.
int probeIndex(int h, int k, int l) {
    return ((h + probeRange) * probeWidth + (k + probeRange)) * probeWidth + (l + probeRange);
}

// A reflection survives every structure of the setting unless an operator maps it onto
// itself with a translation whose phase is not whole.
ProbeSet allowedByOperators(const SpaceGroupSetting& setting) {
    ProbeSet allowed;
    for (int h = -probeRange; h <= probeRange; ++h)
        for (int k = -probeRange; k <= probeRange; ++k)
            for (int l = -probeRange; l <= probeRange; ++l) {
                bool extinct = false;
                for (std::size_t n = 0; n < setting.operatorCount && !extinct; ++n) {
                    const SymmetryOperation& op = setting.operators[n];
                    const auto& r = op.rotation;
                    // The triple multiplies the rotation from the left as a row vector, so r[0],
                    // r[3] and r[6] together give the new h. An operator that moves the triple is
                    // skipped.
                    if (std::abs(h * r[0] + k * r[3] + l * r[6] - h) > 1e-6 ||
                        std::abs(h * r[1] + k * r[4] + l * r[7] - k) > 1e-6 ||
                        std::abs(h * r[2] + k * r[5] + l * r[8] - l) > 1e-6)
                        continue;
                    const double phase = h * op.translation[0] + k * op.translation[1] + l * op.translation[2];
                    // With -1 1 -1 on the rotation's diagonal and translation 0 1/2 0, the triple
                    // 0 1 0 maps onto itself with phase 0.5 and is extinct, while 0 2 0 has phase
                    // 1 and stays.
                    extinct = std::abs(phase - std::round(phase)) > 1e-6;
                }
                allowed[probeIndex(h, k, l)] = !extinct;
            }
    return allowed;
}

// Some rows were written for the standard axes of a group and are shared by settings
// with other axes or centrings, where they would reject reflections that the setting's
// own operators let through: such slots carry no condition.
void clearContradictedSlots(ReflectionConditions& conditions, std::int16_t settingCode) {
    if (std::all_of(conditions.codes.begin(), conditions.codes.end(), [](std::uint8_t c) { return c == 0; }))
        return;
    const SpaceGroupSetting& setting = findSpaceGroupSetting(settingCode);
    // With no operators to compare against, the table's codes stand as they are.
    if (setting.operators == nullptr) return;
    const ProbeSet allowed = allowedByOperators(setting);
    for (std::size_t slot = 0; slot < conditions.codes.size(); ++slot) {
        const std::uint8_t code = conditions.codes[slot];
        if (code == 0) continue;
        bool contradicted = false;
        // A single triple that the operators allow and the code rejects is enough to drop the
        // slot, so the loops stop at the first one.
        for (int h = -probeRange; h <= probeRange && !contradicted; ++h)
            for (int k = -probeRange; k <= probeRange && !contradicted; ++k)
                for (int l = -probeRange; l <= probeRange && !contradicted; ++l)
                    contradicted = inClass(slot, h, k, l) && allowed[probeIndex(h, k, l)] &&
                                   !testReflectionCondition(code, std::int16_t(h), std::int16_t(k), std::int16_t(l));
        if (contradicted) conditions.codes[slot] = 0;
    }
}

const ConditionRow* tableRow(std::int16_t settingCode) {
    // The row before the first one that starts beyond the code is the only one that can hold it.
    // With rows 10 to 12 and 20 to 25, code 15 reaches the first row and is refused because 15 is
    // above 12.
    const auto it = std::upper_bound(std::begin(conditionRows), std::end(conditionRows), settingCode,
                                     [](std::int16_t code, const ConditionRow& row) { return code < row.first; });
    if (it == std::begin(conditionRows)) return nullptr;
    const ConditionRow& row = *std::prev(it);
    return settingCode > row.last ? nullptr : &row;
}

}  // namespace

ReflectionConditions reflectionConditionsForSetting(std::int16_t settingCode) {
    const ConditionRow* row = tableRow(settingCode);
    if (row == nullptr) return {};
    ReflectionConditions conditions{row->codes};
    clearContradictedSlots(conditions, settingCode);
    return conditions;
}

// Code 0 and codes without a case pass everything, which is how a cleared slot imposes no
// condition.
bool testReflectionCondition(std::uint8_t code, std::int16_t h, std::int16_t k, std::int16_t l) {
    switch (code) {
        case 1: case 24: return even(h);
        case 2: case 22: return even(k);
        case 3: case 11: return even(l);
        case 4: return even(k + l);
        case 5: return even(h + l);
        case 6: return even(h + k);
        // The indices must be all even or all odd: 1 1 3 passes, 1 1 2 fails.
        case 7: return even(h) == even(k) && even(k) == even(l);
        case 8: return multipleOf4(k + l);
        case 9: return multipleOf4(h + l);
        case 10: return multipleOf4(h + k);
        case 12: return multipleOf4(2 * h + l);
        case 13: return even(h + k + l);
        // 1 0 1 gives 0 and passes, 1 0 -1 gives -2 and fails. A negative remainder is also
        // nonzero, so signs need no special handling.
        case 14: return (-std::int32_t{h} + k + l) % 3 == 0;
        case 15: return (std::int32_t{h} - k + l) % 3 == 0;
        case 16: return h % 4 == 0;
        case 17: return k % 4 == 0;
        case 18: return l % 3 == 0;
        case 19: return l % 4 == 0;
        case 20: return l % 6 == 0;
        // "|h| >= |k| >= |l|" picks one member of a family, it is no extinction: in
        // rhombohedral axes it would drop whole allowed families such as 2 0 1.
        case 21: return true;
        case 23: return multipleOf4(2 * h + k);
        case 25: return multipleOf4(h + 2 * k);
        case 26: return even(h) && even(k);
        case 27: return even(k) && even(l);
        case 28: return even(h) && even(l);
        case 29: return even(k) && even(l) && multipleOf4(k + l);
        case 30: return even(h) && even(l) && multipleOf4(h + l);
        case 31: return even(h) && even(k) && multipleOf4(h + k);
        default: return true;
    }
}

bool isReflectionAllowed(const ReflectionConditions& conditions, std::int16_t h, std::int16_t k, std::int16_t l) {
    if (h == 0 && k == 0 && l == 0) return false;
    const auto pass = [&](Slot slot) { return testReflectionCondition(conditions.codes[slot], h, k, l); };
    // The general class holds for any triple; the tests below add the special classes, and the
    // triple must pass all that apply to it.
    if (!pass(Shkl)) return false;
    if (h == 0) {
        if (!pass(S0kl)) return false;
        if (k == 0 && !pass(S00l)) return false;
        if (l == 0 && !pass(S0k0)) return false;
        if (k == l && !pass(S0kk)) return false;
    }
    if (k == 0) {
        if (!pass(Sh0l)) return false;
        if (l == 0 && !pass(Sh00)) return false;
        if (h == l && !pass(Sh0h)) return false;
    }
    if (l == 0) {
        if (!pass(Shk0)) return false;
        if (h == k && !pass(Shh0)) return false;
    }
    // Equality takes the sign into account: 1 -1 0 is not in the hhl or hh0 class.
    if (h == k) {
        if (!pass(Shhl)) return false;
        if (h == l && !pass(Shhh)) return false;
    }
    if (k == l && !pass(Shkk)) return false;
    if (h == l && !pass(Shkh)) return false;
    return true;
}
