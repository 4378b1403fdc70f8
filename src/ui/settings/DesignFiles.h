#pragma once

#include "scene/reference/BondDesigns.h"

#include <array>
#include <cstdint>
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
// Takes the file's designs into the table: a named element's flags follow the file (a
// colour that cannot be read clears its flag); unnamed elements keep theirs. Returns the
// problem ("Import Atom Designs failed: …"), with the table unchanged, or nothing.
std::string readAtomDesignFile(const std::vector<std::uint8_t>& content, AtomDesignTable& table);

std::string bondDesignFileText(const std::vector<BondDesignRule>& rules);
// The file's rules in file order, unsorted. Returns the problem ("Import Bond Designs
// failed: …"), with rules unchanged, or nothing.
std::string readBondDesignFile(const std::vector<std::uint8_t>& content, std::vector<BondDesignRule>& rules);

// Whether the two lists are written alike: an edit smaller than the file keeps (a radius
// below the fourth decimal, a colour below one step of 1/255) is no difference.
bool sameBondDesignRules(const std::vector<BondDesignRule>& a, const std::vector<BondDesignRule>& b);
