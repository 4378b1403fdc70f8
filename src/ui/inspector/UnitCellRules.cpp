/*
 * Turns the stored cell, its setting code and the file metadata into the texts and numbers that
 * the unit cell tab shows. unitCellRowText picks the source by row id: metadata entries, cell
 * values, or the space-group setting, whose number it passes on to the classification functions.
 * Those are plain lookups over number ranges and touch no shared state. shownCellMatrix and
 * dSpacingText read the cell without locking, so their caller must hold the registry lock.
 */
#include "ui/inspector/UnitCellRules.h"

#include "scene/Structure.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"

#include <fmt/format.h>

#include <cmath>
#include <mutex>
#include <shared_mutex>

namespace {

// Both ends belong to the range, so {76, 76} matches just the number 76.
struct Range {
    int first, last;
};

template <std::size_t N>
bool inRanges(int n, const Range (&ranges)[N]) {
    for (const Range& r : ranges)
        if (n >= r.first && n <= r.last) return true;
    return false;
}

constexpr double kPi = 3.141592653589793;

} // namespace

std::string_view crystalSystemName(int n) {
    if (n >= 1 && n <= 2) return "Triclinic";
    if (n >= 3 && n <= 15) return "Monoclinic";
    if (n >= 16 && n <= 74) return "Orthorhombic";
    if (n >= 75 && n <= 142) return "Tetragonal";
    if (n >= 143 && n <= 167) return "Trigonal";
    if (n >= 168 && n <= 194) return "Hexagonal";
    if (n >= 195 && n <= 230) return "Cubic";
    return "None";
}

std::string_view bravaisTypeName(int centring) {
    // Indexed by the centring code, so the order is fixed: code 5 must stay the body-centered
    // entry. Slot 0 serves the codes outside 1 to 8.
    static constexpr std::string_view names[9] = {"None",
                                                  "Primitive (P)",
                                                  "Single-face centered (A)",
                                                  "Single-face centered (B)",
                                                  "Single-face centered (C)",
                                                  "Body-centered (I)",
                                                  "All-face centered (F)",
                                                  "Rhombohedrally centered (R)",
                                                  "Hexagonally centered (H)"};
    return centring >= 1 && centring <= 8 ? names[centring] : names[0];
}

std::string_view laueClassName(int n) {
    struct Entry {
        int last;
        std::string_view name;
    };
    // Sorted by the last number of each class, because the search returns the first entry that n
    // does not exceed: 148 gives "-3", 149 moves on to "-3m".
    static constexpr Entry entries[] = {{2, "-1"},    {15, "2/m"},  {74, "mmm"},  {88, "4/m"},
                                        {142, "4/mmm"}, {148, "-3"}, {167, "-3m"}, {176, "6/m"},
                                        {194, "6/mmm"}, {206, "m-3"}, {230, "m-3m"}};
    if (n < 1) return "unknown";
    for (const Entry& e : entries)
        if (n <= e.last) return e.name;
    return "unknown";
}

bool isCentrosymmetricGroup(int n) {
    // One range per Laue class, since a centrosymmetric point group is its own Laue class; {47,
    // 74}, for example, is mmm.
    static constexpr Range ranges[] = {{2, 2},     {10, 15},   {47, 74},   {83, 88},   {123, 142}, {147, 148},
                                       {162, 167}, {175, 176}, {191, 194}, {200, 206}, {221, 230}};
    return inRanges(n, ranges);
}

bool isEnantiomorphicGroup(int n) {
    // The 22 groups that form 11 mirror-image pairs, such as 76 with 78. A group without such a
    // partner gives false even when it has no improper operations, as 19 does.
    static constexpr Range ranges[] = {{76, 76},   {78, 78},   {91, 92},   {95, 96},   {144, 145}, {151, 154},
                                       {169, 172}, {178, 181}, {212, 213}};
    return inRanges(n, ranges);
}

bool isPolarGroup(int n) {
    // Follows the ten polar point groups; {3, 9}, for example, joins 2 (3 to 5) and m (6 to 9).
    static constexpr Range ranges[] = {{1, 1},     {3, 9},     {25, 46},   {75, 80},
                                       {99, 110},  {143, 146}, {156, 161}, {168, 173}, {183, 186}};
    return inRanges(n, ranges);
}

namespace {

// Looks the key up under the metadata's own mutex, not the registry's, and gives "n/a" when the
// entry is missing. The format is a run-time pointer, hence fmt::runtime; it must suit the entry's
// type.
std::string metadataText(Structure& s, const char* key, const char* format) {
    Scene::MetadataContext& metadata = *s.metadataContext();
    std::shared_lock lock(*metadata.mutex);
    const auto found = metadata.entries.find(key);
    if (found == metadata.entries.end()) return "n/a";
    return fmt::format(fmt::runtime(format), found->second);
}

std::string yesNo(bool value) { return value ? "yes" : "no"; }

} // namespace

std::string unitCellRowText(Structure& s, std::string_view id) {
    if (id == "objTemp") return metadataText(s, "_cell_measurement_temperature", "{:s} K");
    if (id == "objZ") return metadataText(s, "_cell_formula_units_Z", "{:s}");

    // Taken only after the metadata rows have returned, so this function never holds both locks at
    // once. It stays held to the end because cell is a reference into the structure.
    std::shared_lock lock(s.registryMutex);
    const Scene::UnitCellContext& cell = *s.unitCellContext();
    static constexpr std::string_view lengths[3] = {"objA", "objB", "objC"};
    static constexpr std::string_view angles[3] = {"objAlpha", "objBeta", "objGamma"};
    // Index k pairs an id with its value and uncertainty. Angles are stored in radians, so 1.5708
    // is shown as about 90.
    for (std::size_t k = 0; k < 3; ++k) {
        if (id == lengths[k])
            return formatValueWithUncertainty(cell.dimensions[k], cell.dimensionsESD[k]) + " \u00c5";
        // The angle's uncertainty is held in degrees already, as the readers take it
        // from the file.
        if (id == angles[k])
            return formatValueWithUncertainty(cell.angles[k] * 180.0 / kPi, cell.anglesESD[k]) + "\u00b0";
    }
    if (id == "objVol") return formatValueWithUncertainty(cell.volume, cell.volumeESD) + " \u00c5\u00b3";

    const SpaceGroupSetting& setting = findSpaceGroupSetting(cell.settingCode);
    // The last two digits of the code are dropped to leave the group number: 6201 gives 62.
    const int n = setting.settingCode / 100;
    if (id == "objIT") return fmt::format("{:d}", n);
    if (id == "objHM") return std::string(setting.hermannMauguin);
    if (id == "objHall") return std::string(setting.hall);
    if (id == "objSF") return std::string(setting.schoenflies);
    if (id == "objCrystal") return std::string(crystalSystemName(n));
    if (id == "objBravais") return std::string(bravaisTypeName(setting.centring));
    if (id == "objLaue") return std::string(laueClassName(n));
    if (id == "objCS") return yesNo(isCentrosymmetricGroup(n));
    if (id == "objEnan") return yesNo(isEnantiomorphicGroup(n));
    if (id == "objPolar") return yesNo(isPolarGroup(n));
    return {};
}

std::array<double, 9> shownCellMatrix(const Scene::UnitCellContext& cell, bool inverse) {
    // Stored column by column (row i, column j at 3j + i); shown row by row.
    const std::array<double, 9>& stored = inverse ? cell.fractionalisation : cell.orthogonalisation;
    std::array<double, 9> shown{};
    // For i = 0 and j = 1, shown[1] takes stored[3], the first component of the second column.
    for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) shown[3 * i + j] = stored[3 * j + i];
    return shown;
}

std::string dSpacingText(const Scene::UnitCellContext& cell, const std::array<std::int32_t, 3>& hkl) {
    if (hkl[0] == 0 && hkl[1] == 0 && hkl[2] == 0) return "Invalid reflection.";
    // Converted to double first, so that large indices cannot overflow in the integer products.
    const double h = hkl[0], k = hkl[1], l = hkl[2];
    const auto& s = cell.reciprocalMetric;
    // This is 1/d². For a cubic cell with a = 5 and (1, 1, 1), the first three terms are 625 each
    // and the inverse squared volume is 1/15625, so q = 0.12 and d = 2.8868.
    const double q = (h * h * s[0] + k * k * s[1] + l * l * s[2] + 2.0 * h * k * s[3] + 2.0 * h * l * s[4] +
                      2.0 * k * l * s[5]) *
                     cell.inverseVolumeSquared;
    // Written as !(q > 0.0) so that NaN is caught too; the second test catches an infinite q.
    if (!(q > 0.0) || !std::isfinite(q)) return "The unit cell is degenerate; d-spacing cannot be computed.";
    return fmt::format("d = {:.4f} \u00c5", std::sqrt(1.0 / q));
}
