#pragma once

#include <array>
#include <cstdint>
#include <shared_mutex>
#include <unordered_map>

#include <toml++/toml.h>

using ElementRadiusMap = std::unordered_map<std::uint8_t, double>;
using ElementColorMap = std::unordered_map<std::uint8_t, std::array<float, 4>>;

// The per-element data that can differ from the built-in tables: van der Waals and
// covalent radii from "Radii.toml", and the user's colours and display radii from the
// settings groups "AtomColors" and "AtomRadii". Maps are keyed by the unmasked atomic
// number; an element without an entry uses the built-in tables.
//
// Lookups run on any thread (loaders create atoms on the thread pool) while the Atom
// Designs page may replace the overrides on the GUI thread, so the maps sit behind a
// reader-writer lock and are changed only through the operations below.
class AtomicData {
public:
    static AtomicData& instance();

    // Fills the four maps: "Radii.toml" (user copy first) and the two settings groups.
    // Problems are logged; the built-in tables then serve.
    void load();
    // Rewrites the settings groups "AtomColors" and "AtomRadii" from the overrides.
    void saveOverrides();

    // Clears map and enters every usable entry of the table (keys in ascending byte
    // order, the later of two keys for one element wins).
    static void readRadiusTable(const toml::table& table, ElementRadiusMap& map);

    std::array<float, 4> color(std::uint8_t z) const;
    double displayRadius(std::uint8_t z) const;
    // Without an override: 0.1 for element 0, 0.2 for hydrogen, else a fifth of the
    // built-in van der Waals radius.
    static double builtInDisplayRadius(std::uint8_t z);
    // The radius of an atom display style: 0-2 display radius, 3 van der Waals,
    // 4 covalent, 5 normalized (1.0), 6 none (0.0), any other 1.0.
    double radius(std::uint8_t z, int style) const;
    static double mass(std::uint8_t z);

    // The user's overrides, as the Atom Designs page edits them.
    ElementColorMap colorOverrides() const;
    ElementRadiusMap radiusOverrides() const;
    void setOverrides(ElementColorMap colors, ElementRadiusMap radii);

    ElementRadiusMap vdwRadii() const;
    ElementRadiusMap covalentRadii() const;

    // Empties all four maps (tests).
    void clear();

private:
    AtomicData() = default;

    mutable std::shared_mutex mutex_;
    ElementRadiusMap vdwRadii_;
    ElementRadiusMap covalentRadii_;
    ElementRadiusMap radiusOverrides_;
    ElementColorMap colorOverrides_;
};

// The element lookups a structure is handed (function pointers of its callbacks).
namespace ElementLookups {
std::array<float, 4> color(std::uint8_t z);
double mass(std::uint8_t z);
double covalentRadius(std::uint8_t z);
double displayRadius(std::uint8_t z);
double normalizedRadius(std::uint8_t z);
double vdwRadius(std::uint8_t z);
}  // namespace ElementLookups
