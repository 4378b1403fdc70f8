/*
 * Translates two things: Windows-1252 bytes into UTF-8, and Diamond space-group codes into setting
 * codes. The code table is expanded once from compact runs of groups, then corrected from a short
 * list of exceptions, and lookups scan the finished rows. The text conversion keeps no state and
 * maps each byte on its own.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "io/readers/DiamondRecords.h"

namespace {

// Settings per space-group number of the Diamond code table, as runs of groups with the
// same count: settings 0 to count − 1 of every group from `first` to `last`.
struct GroupSettings {
    std::uint8_t first, last, count;
};
// The runs must not overlap, since a group listed twice would give two rows for one code. The run
// {3, 4, 3} yields the codes 300, 301, 302, 400, 401 and 402.
constexpr GroupSettings kSettingsPerGroup[] = {
    {1, 2, 1},      {3, 4, 3},      {5, 5, 9},      {6, 6, 3},      {7, 8, 9},      {9, 9, 18},     {10, 11, 3},
    {12, 14, 9},    {15, 15, 18},   {16, 16, 1},    {17, 18, 3},    {19, 19, 1},    {20, 21, 3},    {22, 24, 1},
    {25, 25, 3},    {26, 26, 6},    {27, 27, 3},    {28, 31, 6},    {32, 32, 3},    {33, 33, 6},    {34, 35, 3},
    {36, 36, 6},    {37, 37, 3},    {38, 41, 6},    {42, 45, 3},    {46, 46, 6},    {47, 47, 1},    {48, 48, 2},
    {49, 49, 3},    {50, 54, 6},    {55, 56, 3},    {57, 57, 6},    {58, 58, 3},    {59, 60, 6},    {61, 61, 2},
    {62, 64, 6},    {65, 66, 3},    {67, 67, 6},    {68, 68, 12},   {69, 69, 1},    {70, 70, 2},    {71, 71, 1},
    {72, 72, 3},    {73, 73, 2},    {74, 74, 6},    {75, 124, 1},   {125, 126, 2},  {127, 128, 1},  {129, 130, 2},
    {131, 132, 1},  {133, 134, 2},  {135, 136, 1},  {137, 138, 2},  {139, 140, 1},  {141, 142, 2},  {143, 145, 1},
    {146, 146, 2},  {147, 147, 1},  {148, 148, 2},  {149, 154, 1},  {155, 155, 2},  {156, 159, 1},  {160, 161, 2},
    {162, 165, 1},  {166, 167, 2},  {168, 200, 1},  {201, 201, 2},  {202, 202, 1},  {203, 203, 2},  {204, 221, 1},
    {222, 222, 2},  {223, 223, 1},  {224, 224, 2},  {225, 226, 1},  {227, 228, 2},  {229, 230, 1},
};

// Codes whose setting code differs from the Diamond code; the first five extra
// codes stand for settings kept beyond the 230 groups.
constexpr std::pair<std::uint16_t, std::uint16_t> kRenumbered[] = {
    {6802, 6800}, {6803, 6802}, {6804, 6803}, {6805, 6804}, {6806, 6803},  {6807, 6805},  {6808, 6806},  {6809, 6807},
    {6810, 6806}, {6811, 6808}, {23100, 201}, {23700, 202}, {25300, 203}, {26600, 204}, {28600, 205}};

struct SettingCodeTable {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> rows;  // Diamond code, setting code
    SettingCodeTable() {
        for (const GroupSettings& run : kSettingsPerGroup) {
            for (unsigned group = run.first; group <= run.last; ++group) {
                for (unsigned setting = 0; setting < run.count; ++setting) {
                    // A count stays below 100, so the codes of neighbouring groups cannot meet:
                    // group 15 with its 18 settings takes 1500 to 1517.
                    const auto code = static_cast<std::uint16_t>(group * 100 + setting);
                    rows.emplace_back(code, code);
                }
            }
        }
        for (std::uint16_t code : {23100, 23700, 25300, 26600, 28600}) rows.emplace_back(code, code);
        // Matching on row.first, which stays as it was, keeps replacements from chaining: 6803
        // becomes 6802 and not 6800, even though 6802 has an entry of its own. Codes without an
        // entry, such as 6801, keep their value.
        for (auto& row : rows) {
            for (const auto& [from, to] : kRenumbered) {
                if (row.first == from) row.second = to;
            }
        }
    }
};

const std::vector<std::pair<std::uint16_t, std::uint16_t>>& diamondSettingCodeTable() {
    // Built on the first call, and once only even if several threads call together; the returned
    // reference stays valid until the program ends.
    static const SettingCodeTable table;
    return table.rows;
}

// Code points of 0x80 to 0x9F; the unassigned bytes keep their own value.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Writes one to three bytes, so c must lie below 0x10000; the table above goes no higher than
// 0x2122. For instance, 0x20AC becomes E2 82 AC.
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
        // Where char is signed, a byte such as 0x80 would be negative and miss the range test
        // below without this cast.
        const auto b = static_cast<unsigned char>(byte);
        appendUtf8(out, b >= 0x80 && b < 0xA0 ? kHighControls[b - 0x80] : char32_t(b));
    }
    return out;
}

// Returns false and leaves settingCode untouched when the table has no row for the code.
bool diamondSettingCode(std::uint16_t diamondCode, std::uint16_t& settingCode) {
    for (const auto& [code, setting] : diamondSettingCodeTable()) {
        if (code == diamondCode) {
            settingCode = setting;
            return true;
        }
    }
    return false;
}
