#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

struct ProgramVersion {
    static constexpr std::uint32_t major = 2026;
    static constexpr std::uint32_t minor = 11;
    static constexpr std::uint32_t patch = 1;
    static constexpr std::uint32_t code = major * 10000 + minor * 100 + patch;
    static constexpr std::string_view text = "2026.11.1";
};

// Writes "Vexoral v2026.11.1" (no line end) to "Version.dat" in the user Config folder;
// every failure is ignored.
void writeVersionFile();

// Sets document["Vexoral"] to the program header, replacing what was there.
void writeProgramHeader(nlohmann::json& document);

// The text the command line's version option prints.
std::string_view versionInformationText();
