#include "scene/reference/SpaceGroupTable.h"

#include <array>

#include "scene/reference/UnitCell.h"

namespace {

const SymmetryOperation kIdentityOperation{};

const std::array<SpaceGroupSetting, 1> kRows{SpaceGroupSetting{0, &kIdentityOperation, &kIdentityOperation,
                                                               &kIdentityOperation, {}, {}, {}, 0, 1, 1, 0}};

}  // namespace

namespace SpaceGroupSettingTable {

std::span<const SpaceGroupSetting> rows() { return kRows; }

const SpaceGroupSetting& row(std::size_t index) { return index < kRows.size() ? kRows[index] : kRows[0]; }

std::int16_t findByHall(std::string_view hall) {
    for (const SpaceGroupSetting& r : kRows)
        if (!r.hall.empty() && r.hall.size() == hall.size() && r.hall == hall) return r.code;
    return 0;
}

std::int16_t findByHermannMauguin(std::string_view hermannMauguin) {
    for (const SpaceGroupSetting& r : kRows)
        if (!r.hermannMauguin.empty() && r.hermannMauguin.size() == hermannMauguin.size() &&
            r.hermannMauguin == hermannMauguin)
            return r.code;
    return 0;
}

std::int16_t findByOperators(std::span<const SymmetryOperation> operators) {
    for (const SpaceGroupSetting& r : kRows) {
        if (r.code == 0 || r.operatorCount != operators.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < operators.size() && same; ++i)
            same = sameSymmetryOperation(r.operators[i], operators[i]);
        if (same) return r.code;
    }
    return 0;
}

}  // namespace SpaceGroupSettingTable

const SpaceGroupSetting& findSpaceGroupSetting(std::int16_t code) {
    for (const SpaceGroupSetting& r : kRows)
        if (r.code == code) return r;
    return kRows[0];
}

std::vector<WyckoffRecord> wyckoffPositionTable(std::int16_t) { return {}; }
