#pragma once

#include "scene/reference/BondDesigns.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The atom and bond design files the design pages export and import: "vadf", one
// compact JSON object {"atomDesigns": {...}, "settings": header}, and "vbdf", the same
// with "bondDesigns" (an array of rule objects) indented by four spaces. Pure; outside
// bytes are checked for size, nesting and types before anything is used.

// One element's row of the Atom Designs page.
struct AtomDesign {
    std::array<float, 3> color{}; // red, green, blue, 0..1
    bool customColor = false;
    float radius = 0.0f; // Å
    bool customRadius = false;

    bool operator==(const AtomDesign&) const = default;
};
// Indexed by atomic number 0..127.
using AtomDesignTable = std::array<AtomDesign, 128>;

// A radius a design file or the radius field may give: into [0, 10000] Å (NaN to 0).
float clampAtomDesignRadius(double radius);

// Every element with a custom colour or radius, keyed by its symbol: "color" as three
// integers 0-255, "radius" rounded to 5 decimals.
std::string atomDesignFileText(const AtomDesignTable& table);
// What a design file says of one element: once named, its flags follow the file (a
// colour that cannot be read clears its flag); the last readable colour and radius it
// gives replace the table's, what it does not give is kept.
struct AtomDesignChange {
    bool named = false;
    bool customColor = false;
    bool customRadius = false;
    std::optional<std::array<float, 3>> color;
    std::optional<float> radius;
};
using AtomDesignChanges = std::array<AtomDesignChange, 128>;

// Reads the file's designs, without a table, so that a large file can be read away from
// the table it goes into. A set `stop` gives up ("… interrupted."). Returns the problem
// ("Import Atom Designs failed: …"), with changes unchanged, or nothing.
std::string readAtomDesignChanges(const std::vector<std::uint8_t>& content, AtomDesignChanges& changes,
                                  const std::atomic<bool>* stop = nullptr);
void applyAtomDesignChanges(const AtomDesignChanges& changes, AtomDesignTable& table);
// Both at once: the table unchanged on a problem.
std::string readAtomDesignFile(const std::vector<std::uint8_t>& content, AtomDesignTable& table);

std::string bondDesignFileText(const std::vector<BondDesignRule>& rules);
// The file's rules in file order, unsorted. Returns the problem ("Import Bond Designs
// failed: …"), with rules unchanged, or nothing. A set `stop` gives up as readAtomDesignChanges.
std::string readBondDesignFile(const std::vector<std::uint8_t>& content, std::vector<BondDesignRule>& rules,
                               const std::atomic<bool>* stop = nullptr);

// Whether the two lists are written alike: an edit smaller than the file keeps (a radius
// below the fourth decimal, a colour below one step of 1/255) is no difference.
bool sameBondDesignRules(const std::vector<BondDesignRule>& a, const std::vector<BondDesignRule>& b);
