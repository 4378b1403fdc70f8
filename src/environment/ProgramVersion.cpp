#include "environment/ProgramVersion.h"

#include "environment/PathRegistry.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>

void writeVersionFile() {
    const std::string text =
        fmt::format("Vexoral v{:d}.{:d}.{:d}", ProgramVersion::major, ProgramVersion::minor, ProgramVersion::patch);
    std::string dir;
    if (PathRegistry::instance().getDirectory(DirectoryKind::Config, DirectoryLocation::User, dir) != 0) return;
    std::ofstream out(pathFromUtf8(dir + "Version.dat"), std::ios::binary | std::ios::trunc);
    if (!out) return;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void writeProgramHeader(nlohmann::json& document) {
    if (!document.is_object()) document = nlohmann::json::object();
    document["Vexoral"] = nlohmann::json{{"format", "1.0"}, {"program", "Vexoral"}, {"version", "2026.11.1"}};
}

std::string_view versionInformationText() {
    return "Vexoral Tesk 2026.11.1 (Vexoral v2026.11.1)";
}
