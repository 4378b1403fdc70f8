#pragma once

#include <cstdint>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

// The project version of the build, major.minor.patch.
struct ProgramVersion {
    static const std::uint32_t major;
    static const std::uint32_t minor;
    static const std::uint32_t patch;
    static const std::uint32_t code;  // major × 10000 + minor × 100 + patch
    static const std::string_view text;
};

// Writes "Vexoral v<text>" (no line end) to "Version.dat" in the user Config folder;
// every failure is ignored.
void writeVersionFile();

// Sets document["Vexoral"] to the program header, replacing what was there.
void writeProgramHeader(nlohmann::json& document);

// The text the command line's version option prints.
std::string_view versionInformationText();
