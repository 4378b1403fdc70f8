#include "scene/reference/SpaceGroupTable.h"

#include <array>
#include <memory>

#include "scene/ParallelChunks.h"
#include "scene/reference/HallSymbol.h"
#include "scene/reference/UnitCell.h"

namespace {

struct SettingText {
    std::int16_t code;
    const char* hall;
    const char* schoenflies;
    const char* hermannMauguin;
    bool hasWyckoffList;
};

constexpr SettingText kSettings[] = {
#include "scene/reference/SpaceGroupSettings.inc"
};
static_assert(std::size(kSettings) + 1 == SpaceGroupSettingTable::rowCount);

std::uint8_t centringOf(std::string_view hermannMauguin) {
    if (hermannMauguin.empty()) return 0;
    switch (hermannMauguin[0]) {
        case 'P': return static_cast<std::uint8_t>(LatticeCentring::P);
        case 'A': return static_cast<std::uint8_t>(LatticeCentring::A);
        case 'B': return static_cast<std::uint8_t>(LatticeCentring::B);
        case 'C': return static_cast<std::uint8_t>(LatticeCentring::C);
        case 'I': return static_cast<std::uint8_t>(LatticeCentring::I);
        case 'F': return static_cast<std::uint8_t>(LatticeCentring::F);
        case 'R': return static_cast<std::uint8_t>(LatticeCentring::R);
        case 'H': return static_cast<std::uint8_t>(LatticeCentring::H);
        default: return 0;
    }
}

// The rows with their operator lists, generated from the Hall symbols once. A symbol
// that cannot be read leaves its row with the identity alone, which the table's tests
// would catch. Each row is made on its own, the rows on every core: every load's first
// look at a space group waits for the whole table. The rows are taken a few at a time,
// since the cubic groups at the end cost many times what the triclinic ones at the start
// do: equal shares in table order would leave the whole wait to the last thread.
struct Table {
    std::array<SettingOperators, SpaceGroupSettingTable::rowCount> operators;
    std::array<SpaceGroupSetting, SpaceGroupSettingTable::rowCount> rows;

    Table() {
        forEachBlock(rows.size(), 8, [this](std::size_t begin, std::size_t end, std::size_t) { makeRows(begin, end); });
    }

    void makeRows(std::size_t begin, std::size_t end) {
        const SymmetryOperation identity{};
        for (std::size_t i = begin; i < end; ++i) {
            SettingOperators& ops = operators[i];
            SpaceGroupSetting& row = rows[i];
            if (i > 0) {
                const SettingText& s = kSettings[i - 1];
                row.code = s.code;
                row.hall = s.hall;
                row.schoenflies = s.schoenflies;
                row.hermannMauguin = s.hermannMauguin;
                row.settingCode = static_cast<std::uint16_t>(s.code);
                row.centring = centringOf(row.hermannMauguin);
                operatorsFromHallSymbol(row.hall, ops);
            }
            if (ops.operators.empty()) {
                ops.operators = ops.inverseOperators = ops.reducedOperators = {identity};
            }
            row.operators = ops.operators.data();
            row.inverseOperators = ops.inverseOperators.data();
            row.reducedOperators = ops.reducedOperators.data();
            row.operatorCount = static_cast<std::uint8_t>(ops.operators.size());
            row.reducedOperatorCount = static_cast<std::uint8_t>(ops.reducedOperators.size());
        }
    }
};

const Table& table() {
    static const std::unique_ptr<const Table> t = std::make_unique<const Table>();
    return *t;
}

bool sameText(std::string_view a, std::string_view b) { return !a.empty() && a.size() == b.size() && a == b; }

}  // namespace

namespace SpaceGroupSettingTable {

std::span<const SpaceGroupSetting> rows() { return table().rows; }

const SpaceGroupSetting& row(std::size_t index) {
    const auto& r = table().rows;
    return index < r.size() ? r[index] : r[0];
}

std::int16_t findByHall(std::string_view hall) {
    for (const SpaceGroupSetting& r : table().rows)
        if (sameText(r.hall, hall)) return r.code;
    return 0;
}

std::int16_t findByHermannMauguin(std::string_view hermannMauguin) {
    for (const SpaceGroupSetting& r : table().rows)
        if (sameText(r.hermannMauguin, hermannMauguin)) return r.code;
    return 0;
}

std::int16_t findByOperators(std::span<const SymmetryOperation> operators) {
    for (const SpaceGroupSetting& r : table().rows) {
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
    const auto& r = table().rows;
    for (const SpaceGroupSetting& row : r)
        if (row.code == code) return row;
    return r[0];
}
