/*
 * Builds the maps of program and user folders at start-up and answers lookups from them.
 * Initialisation registers both base folders first, then walks a fixed table of subfolders, and
 * stops with a fatal box at the first failure. Lookups take no lock, so they rely on the maps
 * staying unchanged once initialisation has finished.
 */
#include "environment/PathRegistry.h"

#include "environment/MessageBoxes.h"

#include <QStandardPaths>
#include <QString>

#include <fmt/format.h>

#include <system_error>

namespace {

// A row with createWhenMissing is created when absent, and a required row that is still absent
// ends initialisation. A row with neither flag, such as Examples, just stays unregistered when its
// folder is missing. An empty folder name stands for the base folder itself.
struct FolderRow {
    DirectoryLocation location;
    DirectoryKind kind;
    const char* folder;
    bool createWhenMissing;
    bool required;
};

constexpr FolderRow kFolderTable[] = {
    {DirectoryLocation::Program, DirectoryKind::Config, "Config", false, true},
    {DirectoryLocation::Program, DirectoryKind::Main, "", false, true},
    {DirectoryLocation::Program, DirectoryKind::Documentation, "Documentation", false, false},
    {DirectoryLocation::Program, DirectoryKind::Fonts, "Fonts", false, true},
    {DirectoryLocation::Program, DirectoryKind::Examples, "Examples", false, false},
    {DirectoryLocation::User, DirectoryKind::Config, "Config", true, true},
    {DirectoryLocation::User, DirectoryKind::Main, "", true, true},
    {DirectoryLocation::User, DirectoryKind::Cache, "Cache", true, true},
    {DirectoryLocation::User, DirectoryKind::Logs, "Logs", true, true},
};

bool isDirectory(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p, ec);
}

} // namespace

// u8string() yields UTF-8 whatever the platform's native encoding is. The bytes are copied through
// iterators because char8_t text does not convert to std::string.
std::string pathToUtf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The char8_t string makes the library read the bytes as UTF-8; a plain char string would be taken
// in the native narrow encoding, which can differ on Windows.
std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

PathRegistry& PathRegistry::instance() {
    static PathRegistry registry;
    return registry;
}

std::string PathRegistry::defaultUserDirectory() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.toStdString() + "/Vexoral Tesk/";
}

// Stores the folder under its kind and replaces an earlier entry, so a repeated initialisation
// overwrites what a failed one left behind. folderPath keeps the path as given; only the text is
// made canonical.
void PathRegistry::registerFolder(DirectoryKind kind, DirectoryLocation location, const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(folder, ec);
    if (ec) canonical = std::filesystem::absolute(folder, ec);
    std::string text = pathToUtf8(canonical);
    // Callers append file names straight to this text, so it has to end in a separator: "/opt/app"
    // becomes "/opt/app/", while the root "/" stays as it is.
    if (text.empty() || text.back() != static_cast<char>(std::filesystem::path::preferred_separator))
        text += static_cast<char>(std::filesystem::path::preferred_separator);
    auto& map = location == DirectoryLocation::User ? user_ : program_;
    map[kind] = DirectoryEntry{folder, std::move(text)};
}

bool PathRegistry::initialize() {
    if (initialised_) return true;
    return initialize(programDirectory_, defaultUserDirectory());
}

bool PathRegistry::initialize(const std::string& programDirectory, const std::string& userDirectory) {
    if (initialised_) return true;

    const std::filesystem::path programBase = pathFromUtf8(programDirectory);
    if (programDirectory.empty() || !isDirectory(programBase)) {
        showFatalErrorBox(fmt::format("Cannot find the main program directory '{:s}'.", programDirectory).c_str());
        return false;
    }
    registerFolder(DirectoryKind::Base, DirectoryLocation::Program, programBase);

    const std::filesystem::path userBase = pathFromUtf8(userDirectory);
    std::error_code ec;
    // Tests for existence, not for a directory. If a regular file has this name, creating the user
    // Config folder below fails and reports it.
    if (!std::filesystem::exists(userBase, ec)) {
        std::filesystem::create_directories(userBase, ec);
        if (!std::filesystem::exists(userBase)) {
            showFatalErrorBox(fmt::format("Cannot create the user directory '{:s}'.\n\nError:\n{:s}", userDirectory,
                                          ec ? ec.message() : std::string("unknown error"))
                                  .c_str());
            return false;
        }
    }
    registerFolder(DirectoryKind::Base, DirectoryLocation::User, userBase);

    for (const FolderRow& row : kFolderTable) {
        const auto& map = row.location == DirectoryLocation::User ? user_ : program_;
        // at() throws when Base is absent, which is why both base folders are registered before
        // this loop.
        const std::filesystem::path folder = map.at(DirectoryKind::Base).folderPath / row.folder;
        if (row.createWhenMissing && !isDirectory(folder)) {
            std::error_code createError;
            std::filesystem::create_directories(folder, createError);
            // The folder itself decides, not the error code, which only supplies the message text.
            if (!isDirectory(folder)) {
                showFatalErrorBox(fmt::format("Cannot create the directory '{:s}'.\n\nError:\n{:s}", pathToUtf8(folder),
                                              createError ? createError.message() : std::string("not a directory"))
                                      .c_str());
                return false;
            }
        }
        if (row.required && !isDirectory(folder)) {
            showFatalErrorBox(fmt::format("The required directory '{:s}' was not found.\n\nPlease ensure that the "
                                          "directory exists and re-run the application.",
                                          pathToUtf8(folder))
                                  .c_str());
            return false;
        }
        if (isDirectory(folder)) registerFolder(row.kind, row.location, folder);
    }
    // Set only after the whole table has passed, so a failed attempt can be repeated.
    initialised_ = true;
    return true;
}

// UserThenProgram falls through to the program map when the user map lacks the kind: Fonts has no
// user row, so it comes from the program folder. User stops after its own map. The entry is
// returned as a copy.
std::optional<DirectoryEntry> PathRegistry::find(DirectoryKind kind, DirectoryLocation location) const {
    if (location != DirectoryLocation::Program) {
        if (auto it = user_.find(kind); it != user_.end()) return it->second;
        if (location == DirectoryLocation::User) return std::nullopt;
    }
    if (auto it = program_.find(kind); it != program_.end()) return it->second;
    return std::nullopt;
}

std::string PathRegistry::directory(DirectoryKind kind, DirectoryLocation location) const {
    auto entry = find(kind, location);
    return entry ? entry->canonicalText : std::string{};
}

// On 3, out keeps its previous value.
int PathRegistry::getDirectory(DirectoryKind kind, DirectoryLocation location, std::string& out) const {
    auto entry = find(kind, location);
    if (!entry) return 3;
    out = entry->canonicalText;
    return 0;
}

std::optional<std::filesystem::path> PathRegistry::directoryPath(DirectoryKind kind, DirectoryLocation location) const {
    auto entry = find(kind, location);
    if (!entry) return std::nullopt;
    return entry->folderPath;
}

// Changes name only on success, so the program folder is searched with the original name after the
// user folder has failed. When both fail, the result is the program folder's code, even if the
// user folder gave a different one.
int PathRegistry::resolveFile(std::string& name, DirectoryKind kind, DirectoryLocation location) const {
    if (location == DirectoryLocation::UserThenProgram) {
        if (resolveFile(name, kind, DirectoryLocation::User) == 0) return 0;
        return resolveFile(name, kind, DirectoryLocation::Program);
    }
    const auto& map = location == DirectoryLocation::User ? user_ : program_;
    auto it = map.find(kind);
    if (it == map.end()) return 3;
    const std::filesystem::path candidate = it->second.folderPath / pathFromUtf8(name);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(candidate, ec)) return 2;
    std::filesystem::path canonical = std::filesystem::canonical(candidate, ec);
    if (ec) return 2;
    name = pathToUtf8(canonical);
    return 0;
}

void PathRegistry::resetForTesting() {
    program_.clear();
    user_.clear();
    initialised_ = false;
}

// Each upper limit is exclusive, and units are powers of 1024: 1023 stays in bytes, while 1536
// gives 1536 / 1024 = "1.50 KiB".
std::string formatByteSize(std::uint64_t bytes) {
    const float n = static_cast<float>(bytes);
    if (bytes < 1024ull) return fmt::format("{} B", bytes);
    if (bytes < (1ull << 20)) return fmt::format("{:.2f} KiB", n / 1024.0f);
    if (bytes < (1ull << 30)) return fmt::format("{:.2f} MiB", n / static_cast<float>(1ull << 20));
    return fmt::format("{:.2f} GiB", n / static_cast<float>(1ull << 30));
}
