#include <algorithm>
#include <array>
#include <utility>

#include "io/readers/DiamondRecords.h"

namespace {

// Settings per space-group number 1 to 230 of the Diamond code table.
constexpr std::array<std::uint8_t, 230> kSettingsPerGroup = {
    1, 1, 3, 3, 9, 3, 9, 9, 18, 3, 3, 9, 9, 9, 18, 1, 3, 3, 1, 3, 3, 1, 1, 1, 3, 6, 3, 6, 6, 6, 6, 3, 6, 3, 3, 6,
    3, 6, 6, 6, 6, 3, 3, 3, 3, 6, 1, 2, 3, 6, 6, 6, 6, 6, 3, 3, 6, 3, 6, 6, 2, 6, 6, 6, 3, 3, 6, 12, 1, 2, 1, 3,
    2, 6, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1, 1, 2,
    1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 2, 1, 2, 1, 1, 2, 2, 1, 1};

// Codes whose setting code differs from the Diamond code; the first five extra
// codes stand for settings kept beyond the 230 groups.
constexpr std::pair<std::uint16_t, std::uint16_t> kRenumbered[] = {
    {6802, 6800}, {6803, 6802}, {6804, 6803}, {6805, 6804}, {6806, 6803},  {6807, 6805},  {6808, 6806},  {6809, 6807},
    {6810, 6806}, {6811, 6808}, {23100, 201}, {23700, 202}, {25300, 203}, {26600, 204}, {28600, 205}};

struct SettingCodeTable {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> rows;  // Diamond code, setting code
    SettingCodeTable() {
        for (std::size_t g = 0; g < kSettingsPerGroup.size(); ++g) {
            for (std::uint16_t s = 0; s < kSettingsPerGroup[g]; ++s) {
                const auto code = static_cast<std::uint16_t>((g + 1) * 100 + s);
                rows.emplace_back(code, code);
            }
        }
        for (std::uint16_t code : {23100, 23700, 25300, 26600, 28600}) rows.emplace_back(code, code);
        for (auto& row : rows) {
            for (const auto& [from, to] : kRenumbered) {
                if (row.first == from) row.second = to;
            }
        }
    }
};

const std::vector<std::pair<std::uint16_t, std::uint16_t>>& diamondSettingCodeTable() {
    static const SettingCodeTable table;
    return table.rows;
}

// Code points of 0x80 to 0x9F; the unassigned bytes keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string windows1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    for (const char byte : bytes) {
        const auto b = static_cast<unsigned char>(byte);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t(b));
    }
    return out;
}

bool diamondSettingCode(std::uint16_t diamondCode, std::uint16_t& settingCode) {
    for (const auto& [code, setting] : diamondSettingCodeTable()) {
        if (code == diamondCode) {
            settingCode = setting;
            return true;
        }
    }
    return false;
}
