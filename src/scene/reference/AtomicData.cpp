/*
 * Answers colour, radius and mass lookups per element, searching the loaded maps first and falling
 * back to the built-in element tables. Loading gathers the radius file and two settings groups
 * into local maps, then moves them into the shared instance under an exclusive lock; saving writes
 * the user's colours and display radii back to the settings. Lookups hold a shared lock only while
 * they search a map. Maps are searched by the full atomic number, while the built-in tables are
 * indexed by its low seven bits.
 */
#include "scene/reference/AtomicData.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "environment/Logging.h"
#include "environment/PathRegistry.h"
#include "environment/SettingsStore.h"
#include "environment/TomlSettings.h"
#include "scene/reference/ElementTables.h"

namespace {

constexpr const char* kColorGroup = "AtomColors";
constexpr const char* kRadiusGroup = "AtomRadii";

// Scales the built-in van der Waals table, not the radii read from "Radii.toml", so loading that
// file does not change the default display radii.
double defaultDisplayRadius(std::uint8_t z) {
    if (z == 0) return 0.1;
    if (z == 1) return 0.2;
    return 0.2 * static_cast<double>(ElementVdwRadii[z & 0x7F]);
}

// A decimal atomic number as a base-10 text-to-integer conversion reads it: leading
// white space and a sign allowed, the whole text consumed, no overflow.
bool readAtomicNumber(const std::string& key, std::uint8_t& z) {
    if (key.empty()) return false;
    // strtol sets errno only on failure, so an ERANGE left by an earlier call would otherwise
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(key.c_str(), &end, 10);
    if (errno == ERANGE || end == key.c_str() || *end != '\0') return false;
    // The range is checked before the narrowing cast; without it 257 would turn into element 1.
    if (value < 0 || value > 118) return false;
    z = static_cast<std::uint8_t>(value);
    return true;
}

// The atomic number of a settings key, or nothing (with the warning) for a key that
// names no element.
bool elementOfKey(const QString& key, std::uint8_t& z) {
    // The string_view in the next statement points into this array, so the array has to be a named
    // local that outlives the call.
    const QByteArray utf8 = key.toUtf8();
    z = elementFromSymbol(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))) & 0x7F;
    // Element 0 is the result both for an unknown symbol and for "Q", so only the key text tells
    // them apart. The comparison is case-sensitive here, whereas the radius file also takes "q".
    if (z == 0 && key != QStringLiteral("Q")) {
        if (logCategoryApp().isWarningEnabled())
            qCWarning(logCategoryApp, "Unknown element type '%s'.", utf8.constData());
        return false;
    }
    return true;
}

}  // namespace

AtomicData& AtomicData::instance() {
    static AtomicData data;
    return data;
}

void AtomicData::readRadiusTable(const toml::table& table, ElementRadiusMap& map) {
    map.clear();
    std::vector<std::pair<std::string, double>> entries;
    for (const auto& [key, node] : table) {
        // Only floating-point nodes pass: a radius written as 2 is a TOML integer and is skipped,
        // 2.0 is used.
        const toml::value<double>* value = node.as_floating_point();
        if (value == nullptr) continue;
        const double v = value->get();
        if (!std::isfinite(v) || !(v > 0.0)) continue;
        entries.emplace_back(std::string(key.str()), v);
    }
    // Ascending byte order, whatever order the table keeps.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return std::lexicographical_compare(a.first.begin(), a.first.end(), b.first.begin(), b.first.end(),
                                            [](char x, char y) {
                                                // Plain char may be signed; the casts place bytes
                                                // above 127 after the ASCII ones on any platform.
                                                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
                                            });
    });
    for (const auto& [key, value] : entries) {
        // A key is tried as an element symbol, then as "Q" in either case, which keeps z at 0, and
        // last as a decimal number. "6" and "C" therefore name the same element, and since "6"
        // sorts before "C" the value under "C" is the one that stays.
        std::uint8_t z = elementFromSymbol(key);
        if (z == 0) {
            std::string lower = key;
            for (char& c : lower)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (lower != "q" && !readAtomicNumber(key, z)) continue;
        }
        map[z] = value;
    }
}

void AtomicData::load() {
    // Without a readable file both radius maps are empty; a table missing from the file
    // leaves its map as it was.
    std::optional<ElementRadiusMap> vdw = ElementRadiusMap{}, covalent = ElementRadiusMap{};
    std::string path = "Radii.toml";
    if (PathRegistry::instance().resolveFile(path, DirectoryKind::Config, DirectoryLocation::UserThenProgram) == 0) {
        if (const std::optional<toml::table> root = parseTomlFile(path)) {
            if (const toml::table* t = root->at_path("Vexoral.AtomicData.vdWRadii").as_table())
                readRadiusTable(*t, *vdw);
            else
                vdw.reset();
            if (const toml::table* t = root->at_path("Vexoral.AtomicData.CovalentRadii").as_table())
                readRadiusTable(*t, *covalent);
            else
                covalent.reset();
        }
    }

    // The user's overrides are read whether or not the radius file was there, so that
    // the save at tear-down writes them back unchanged.
    SettingsStore& store = SettingsStore::instance();
    ElementColorMap colors;
    colors.reserve(128);
    // The group is read key by key, so only elements the user has changed get an entry. Keys that
    // name no element are dropped here and are absent from the next save.
    for (const QString& key : store.groupKeys(kColorGroup)) {
        std::uint8_t z = 0;
        if (!elementOfKey(key, z)) continue;
        const auto& builtIn = ElementColors[z];
        const QByteArray k = key.toUtf8();
        // The built-in colour is handed over as the fallback value. Only red, green and blue come
        // from the store; alpha is set to 1 below.
        const ColorRGB c = store.readColor(kColorGroup, std::string_view(k.constData(), static_cast<std::size_t>(k.size())),
                                           {builtIn[0], builtIn[1], builtIn[2]});
        colors[z] = {c[0], c[1], c[2], 1.0f};
    }
    ElementRadiusMap radii;
    radii.reserve(128);
    for (const QString& key : store.groupKeys(kRadiusGroup)) {
        std::uint8_t z = 0;
        if (!elementOfKey(key, z)) continue;
        const QByteArray k = key.toUtf8();
        radii[z] = store.readDouble(kRadiusGroup, std::string_view(k.constData(), static_cast<std::size_t>(k.size())),
                                    defaultDisplayRadius(z));
    }

    // All file and settings access is finished by now, so lookups on other threads wait only for
    // four moves.
    std::unique_lock lock(mutex_);
    if (vdw) vdwRadii_ = std::move(*vdw);
    if (covalent) covalentRadii_ = std::move(*covalent);
    colorOverrides_ = std::move(colors);
    radiusOverrides_ = std::move(radii);
}

void AtomicData::saveOverrides() {
    const ElementColorMap colors = colorOverrides();
    const ElementRadiusMap radii = radiusOverrides();
    SettingsStore& store = SettingsStore::instance();

    // The group is emptied first, since otherwise the keys of overrides the user has removed would
    // survive and return at the next load.
    store.removeGroup(kColorGroup);
    for (const auto& [z, c] : colors) store.writeColor(kColorGroup, ElementSymbols[z & 0x7F], {c[0], c[1], c[2]});
    store.removeGroup(kRadiusGroup);
    for (const auto& [z, r] : radii) store.writeValue(kRadiusGroup, ElementSymbols[z & 0x7F], QVariant(r));
}

// An override is found only under the exact number, while the table index is masked: 134 without
// an override reads row 6, and an override for element 6 does not apply to it.
std::array<float, 4> AtomicData::color(std::uint8_t z) const {
    {
        std::shared_lock lock(mutex_);
        const auto it = colorOverrides_.find(z);
        if (it != colorOverrides_.end()) return it->second;
    }
    return ElementColors[z & 0x7F];
}

double AtomicData::displayRadius(std::uint8_t z) const {
    {
        std::shared_lock lock(mutex_);
        const auto it = radiusOverrides_.find(z);
        if (it != radiusOverrides_.end()) return it->second;
    }
    return defaultDisplayRadius(z);
}

double AtomicData::builtInDisplayRadius(std::uint8_t z) { return defaultDisplayRadius(z); }

// Styles 0 to 2 go through displayRadius, which takes the lock itself, so this method must not
// hold it around the switch: a std::shared_mutex may not be locked twice by one thread. Style 5
// has no case of its own and gets its 1.0 from the default branch.
double AtomicData::radius(std::uint8_t z, int style) const {
    switch (style) {
        case 0:
        case 1:
        case 2: return displayRadius(z);
        // A radius from the file wins; the built-in table serves elements the file does not list.
        case 3: {
            std::shared_lock lock(mutex_);
            const auto it = vdwRadii_.find(z);
            return it != vdwRadii_.end() ? it->second : static_cast<double>(ElementVdwRadii[z & 0x7F]);
        }
        case 4: {
            std::shared_lock lock(mutex_);
            const auto it = covalentRadii_.find(z);
            return it != covalentRadii_.end() ? it->second : static_cast<double>(ElementCovalentRadii[z & 0x7F]);
        }
        case 6: return 0.0;
        default: return 1.0;
    }
}

// Masses have no override, so neither the instance nor the lock is involved.
double AtomicData::mass(std::uint8_t z) { return static_cast<double>(ElementMasses[z & 0x7F]); }

ElementColorMap AtomicData::colorOverrides() const {
    std::shared_lock lock(mutex_);
    return colorOverrides_;
}

ElementRadiusMap AtomicData::radiusOverrides() const {
    std::shared_lock lock(mutex_);
    return radiusOverrides_;
}

void AtomicData::setOverrides(ElementColorMap colors, ElementRadiusMap radii) {
    // Reserving happens on the by-value parameters before the lock is taken, which keeps the
    // allocation out of the time lookups are blocked.
    colors.reserve(128);
    radii.reserve(128);
    std::unique_lock lock(mutex_);
    colorOverrides_ = std::move(colors);
    radiusOverrides_ = std::move(radii);
}

ElementRadiusMap AtomicData::vdwRadii() const {
    std::shared_lock lock(mutex_);
    return vdwRadii_;
}

ElementRadiusMap AtomicData::covalentRadii() const {
    std::shared_lock lock(mutex_);
    return covalentRadii_;
}

// Touches memory only. A saveOverrides() after this would remove both settings groups and write
// nothing in their place.
void AtomicData::clear() {
    std::unique_lock lock(mutex_);
    vdwRadii_.clear();
    covalentRadii_.clear();
    radiusOverrides_.clear();
    colorOverrides_.clear();
}

namespace ElementLookups {
std::array<float, 4> color(std::uint8_t z) { return AtomicData::instance().color(z); }
double mass(std::uint8_t z) { return AtomicData::mass(z); }
double covalentRadius(std::uint8_t z) { return AtomicData::instance().radius(z, 4); }
double displayRadius(std::uint8_t z) { return AtomicData::instance().radius(z, 0); }
double normalizedRadius(std::uint8_t z) { return AtomicData::instance().radius(z, 5); }
double vdwRadius(std::uint8_t z) { return AtomicData::instance().radius(z, 3); }
}  // namespace ElementLookups
