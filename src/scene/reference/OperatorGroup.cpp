/*
 * Tests whether a list of symmetry operators is a space group, and finds the tabulated setting and
 * origin shift that reproduce it. Both work on RotationBuckets, which group translations under an
 * exact integer rotation key, so rotations compare exactly and translations within a tolerance
 * modulo whole cells. The remaining functions bring operators into a normal form and carry a
 * setting's Wyckoff records into the shifted frame. No state is kept between calls.
 */
#include "scene/reference/OperatorGroup.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "scene/reference/SpaceGroupTable.h"

namespace {

constexpr double kTolerance = 1e-3;
// The largest order, reached by 48 rotations with the four translations of an F lattice.
constexpr std::size_t kMaxOperators = 192;
constexpr int kShiftSteps = 24;

using RotationKey = std::array<int, 9>;

// Integer rotations only: a list holding anything else is no space group.
bool rotationKey(const SymmetryOperation& op, RotationKey& key) {
    for (std::size_t i = 0; i < 9; ++i) {
        const double rounded = std::round(op.rotation[i]);
        // Written as a negated "less than" so that NaN is rejected too. The limit of 1 also keeps
        // the cast to int in range. On failure key may be partly filled.
        if (!(std::fabs(op.rotation[i] - rounded) < kTolerance) || std::fabs(rounded) > 1.0) return false;
        key[i] = static_cast<int>(rounded);
    }
    return true;
}

// For 0.9998 and 0.0 the difference rounds to 1, leaving 0.0002, so they count as equal; a plain
// comparison would miss this at the cell's edge.
bool sameTranslationModulo(const std::array<double, 3>& a, const std::array<double, 3>& b) {
    for (std::size_t i = 0; i < 3; ++i) {
        const double d = a[i] - b[i];
        if (!(std::fabs(d - std::round(d)) < kTolerance)) return false;
    }
    return true;
}

// -0.25 becomes 0.75. A tiny negative such as -1e-12 would land just below 1, so it is snapped to
// 0.
double wrapped(double x) {
    const double w = x - std::floor(x);
    return w > 1.0 - 1e-9 ? 0.0 : w;
}

// The operators grouped by rotation, each group's translations in list order.
struct RotationBuckets {
    std::map<RotationKey, std::vector<std::array<double, 3>>> translations;

    // Appends to what is there, so it is meant for a fresh object; false leaves the buckets partly
    // filled.
    bool build(std::span<const SymmetryOperation> operators) {
        for (const SymmetryOperation& op : operators) {
            RotationKey key{};
            if (!rotationKey(op, key)) return false;
            translations[key].push_back(op.translation);
        }
        return true;
    }

    bool holds(const RotationKey& key, const std::array<double, 3>& t) const {
        const auto it = translations.find(key);
        if (it == translations.end()) return false;
        return std::any_of(it->second.begin(), it->second.end(),
                           [&](const std::array<double, 3>& u) { return sameTranslationModulo(u, t); });
    }

    // Equal sizes plus every key found means the same set of rotations. An origin shift changes
    // neither rotations nor their counts, so a mismatch rules a row out before the costly search.
    bool sameShape(const RotationBuckets& other) const {
        if (translations.size() != other.translations.size()) return false;
        for (const auto& [key, list] : translations) {
            const auto it = other.translations.find(key);
            if (it == other.translations.end() || it->second.size() != list.size()) return false;
        }
        return true;
    }
};

// Row-major product a·b, that is, b applied first.
RotationKey multiply(const RotationKey& a, const RotationKey& b) {
    RotationKey r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[3 * i + j] = a[3 * i] * b[j] + a[3 * i + 1] * b[3 + j] + a[3 * i + 2] * b[6 + j];
    return r;
}

std::array<double, 3> rotate(const RotationKey& r, const std::array<double, 3>& v) {
    return {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
            r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
}

constexpr RotationKey kIdentityKey{1, 0, 0, 0, 1, 0, 0, 0, 1};

}  // namespace

bool formsSymmetryGroup(std::span<const SymmetryOperation> operators) {
    // The size limit also bounds the closure test below to 192 × 192 products.
    if (operators.empty() || operators.size() > kMaxOperators) return false;
    std::vector<RotationKey> keys(operators.size());
    for (std::size_t i = 0; i < operators.size(); ++i) {
        if (!rotationKey(operators[i], keys[i])) return false;
        for (double t : operators[i].translation)
            if (!std::isfinite(t)) return false;
    }
    RotationBuckets buckets;
    // The result can be ignored: every rotation has already passed rotationKey.
    buckets.build(operators);
    for (const auto& [key, list] : buckets.translations) {
        for (std::size_t i = 0; i < list.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (sameTranslationModulo(list[i], list[j])) return false;
    }
    if (!buckets.holds(kIdentityKey, {0.0, 0.0, 0.0})) return false;
    // Closed under products; in a finite set that also gives every inverse.
    for (std::size_t a = 0; a < operators.size(); ++a) {
        for (std::size_t b = 0; b < operators.size(); ++b) {
            // (Ra, ta)(Rb, tb) = (Ra·Rb, Ra·tb + ta). A twofold screw along b with translation (0,
            // 1/2, 0), squared, gives the identity with (0, 1, 0), which matches (0, 0, 0) modulo
            // a cell.
            const RotationKey r = multiply(keys[a], keys[b]);
            std::array<double, 3> t = rotate(keys[a], operators[b].translation);
            for (std::size_t i = 0; i < 3; ++i) t[i] += operators[a].translation[i];
            if (!buckets.holds(r, t)) return false;
        }
    }
    return true;
}

std::optional<ShiftedSetting> findShiftedSetting(std::span<const SymmetryOperation> operators) {
    RotationBuckets given;
    if (operators.empty() || !given.build(operators)) return std::nullopt;
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        // Code 0 is what the table's lookups return for "not found", so it cannot be an answer.
        if (row.code == 0 || row.operatorCount != operators.size()) continue;
        RotationBuckets tabulated;
        if (!tabulated.build(std::span(row.operators, row.operatorCount)) || !tabulated.sameShape(given)) continue;
        // With the rotations alike, a shift v must carry every tabulated (R, t₀) onto a
        // given (R, t₀ + (I − R)·v); the pure translations need no shift at all.
        for (int k = 0; k < kShiftSteps * kShiftSteps * kShiftSteps; ++k) {
            // k is a three-digit number in base 24, last axis fastest: k = 150 gives (0, 6/24,
            // 6/24). k = 0 comes first, so a row that already matches returns a zero shift.
            const std::array<double, 3> v{static_cast<double>(k / (kShiftSteps * kShiftSteps)) / kShiftSteps,
                                          static_cast<double>((k / kShiftSteps) % kShiftSteps) / kShiftSteps,
                                          static_cast<double>(k % kShiftSteps) / kShiftSteps};
            bool all = true;
            for (const auto& [key, list] : given.translations) {
                const std::array<double, 3> rv = rotate(key, v);
                for (const std::array<double, 3>& t : list) {
                    // The relation solved for t₀ = t − v + R·v. For an inversion with t = (1/2, 0,
                    // 0), v = (1/4, 0, 0) gives t₀ = 0.
                    const std::array<double, 3> back{t[0] - v[0] + rv[0], t[1] - v[1] + rv[1], t[2] - v[2] + rv[2]};
                    if (!tabulated.holds(key, back)) {
                        all = false;
                        break;
                    }
                }
                if (!all) break;
            }
            // Each given operator was found in the row. As the counts agree per rotation, the two
            // sets are equal provided the given list has no duplicates, which formsSymmetryGroup
            // checks. The first row and smallest k win, though other shifts may fit as well.
            if (all) return ShiftedSetting{row.code, v};
        }
    }
    return std::nullopt;
}

std::vector<SymmetryOperation> normalizedOperatorList(std::span<const SymmetryOperation> operators) {
    std::vector<SymmetryOperation> list;
    list.reserve(operators.size());
    const SymmetryOperation identity{};
    for (const SymmetryOperation& op : operators) {
        SymmetryOperation n = op;
        for (double& t : n.translation) t = wrapped(t);
        for (double& r : n.rotation) r = std::round(r);
        // Exact comparison works because wrapping and rounding came first: a translation of 1.0 is
        // already 0.0 here.
        const bool isIdentity = n.rotation == identity.rotation && n.translation == identity.translation;
        if (isIdentity) list.insert(list.begin(), n);
        else list.push_back(n);
    }
    return list;
}

std::vector<WyckoffRecord> shiftedWyckoffRecords(std::int16_t code, const std::array<double, 3>& shift) {
    std::vector<WyckoffRecord> records = wyckoffPositionTable(code);
    // The table runs the other way round from the order returned.
    std::reverse(records.begin(), records.end());
    for (WyckoffRecord& record : records)
        for (std::size_t i = 0; i < 3; ++i) record.translation[i] = wrapped(record.translation[i] + shift[i]);
    return records;
}
