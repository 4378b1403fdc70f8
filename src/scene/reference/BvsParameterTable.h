#pragma once

#include <cstdint>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

// Bond-valence parameters of one ion pair.
struct BvsParameter {
    float R0 = 0.0f;  // Å
    float B = 0.37f;  // Å
    std::string details;
    bool enabled = true;
};

// The key of an ion pair in canonical order: the ion with the higher oxidation state
// first, with equal states the lower atomic number first. Bits 24-30 and 8-14 hold the
// atomic numbers, bits 16-23 and 0-7 the oxidation states (two's complement).
using BvsPairKey = std::uint32_t;
BvsPairKey bvsPairKey(std::uint8_t elementA, std::int8_t stateA, std::uint8_t elementB, std::int8_t stateB);

// The process-wide bond-valence parameter table, kept in "BVS.json" in the user
// settings folder and filled by importing parameter CIF files. Readable from any
// thread: every access goes through the reader-writer lock, files are parsed and
// written outside it.
class BvsParameterTable {
public:
    static BvsParameterTable& instance();

    void load();
    // Writes through a temporary file; false (logged) when it could not be written, the
    // previous file then stays whole. A file that existed but could not be read is kept
    // until the table is cleared or an import succeeds (true then).
    bool save();
    void clear();
    // Merges the bond-valence loops of a CIF file; true when at least one usable loop
    // was found.
    bool importCif(const std::string& path);

    // Either argument order; oxidation state 9 in a stored pair stands for any state.
    std::optional<BvsParameter> find(std::uint8_t elementA, std::int8_t stateA, std::uint8_t elementB,
                                     std::int8_t stateB) const;
    std::size_t size() const;
    std::string source() const;

    static std::string filePath();

private:
    BvsParameterTable() = default;

    mutable std::shared_mutex mutex_;
    std::unordered_map<BvsPairKey, BvsParameter> entries_;
    std::string source_ = "None";
    bool keepFile_ = false;
};
