/*
 * Derives the version's numbers and texts from three build macros and puts them into a file, a
 * JSON header and the command line's answer.
 */
#include "environment/ProgramVersion.h"

#include "environment/PathRegistry.h"
#include "platform/SafeFile.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>


#if !defined(VX_VERSION_MAJOR) || !defined(VX_VERSION_MINOR) || !defined(VX_VERSION_PATCH)
#error "the build passes the project version in VX_VERSION_MAJOR, VX_VERSION_MINOR and VX_VERSION_PATCH"
#endif

// Two steps are needed because # does not expand its operand: used directly it would give
// "VX_VERSION_MAJOR" instead of the number.
#define VX_STRINGIZE_EXPANDED(x) #x
#define VX_STRINGIZE(x) VX_STRINGIZE_EXPANDED(x)
#define VX_VERSION_TEXT VX_STRINGIZE(VX_VERSION_MAJOR) "." VX_STRINGIZE(VX_VERSION_MINOR) "." VX_STRINGIZE(VX_VERSION_PATCH)

const std::uint32_t ProgramVersion::major = VX_VERSION_MAJOR;
const std::uint32_t ProgramVersion::minor = VX_VERSION_MINOR;
const std::uint32_t ProgramVersion::patch = VX_VERSION_PATCH;
const std::uint32_t ProgramVersion::code = VX_VERSION_MAJOR * 10000 + VX_VERSION_MINOR * 100 + VX_VERSION_PATCH;
const std::string_view ProgramVersion::text = VX_VERSION_TEXT;

void writeVersionFile() {
    const std::string text = fmt::format("Vexoral v{}", ProgramVersion::text);
    std::string dir;
    // Fails until the path registry knows the user Config folder, so initialise that first.
    if (PathRegistry::instance().getDirectory(DirectoryKind::Config, DirectoryLocation::User, dir) != 0) return;
    std::string ignored; // the version file is a courtesy to other tools; start-up goes on without it
    Platform::writeFileSafely(pathFromUtf8(dir + "Version.dat"), text, ignored);
}

void writeProgramHeader(nlohmann::json& document) {
    // Indexing an array or a number by key would throw, so any document that is not an object is
    // replaced by an empty one.
    if (!document.is_object()) document = nlohmann::json::object();
    document["Vexoral"] =
        nlohmann::json{{"format", "1.0"}, {"program", "Vexoral"}, {"version", std::string(ProgramVersion::text)}};
}

std::string_view versionInformationText() {
    return "Vexoral Tesk " VX_VERSION_TEXT " (Vexoral v" VX_VERSION_TEXT ")";
}
