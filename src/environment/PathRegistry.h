#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

enum class DirectoryKind : std::uint8_t {
    Base = 0,
    Config = 1,
    Main = 2,
    Documentation = 3,
    Fonts = 4,
    Cache = 5,
    Examples = 6,
    Logs = 7,
};

enum class DirectoryLocation : std::uint8_t {
    User = 0,
    Program = 1,
    UserThenProgram = 2, // lookups only
};

struct DirectoryEntry {
    std::filesystem::path folderPath; // base joined with the folder name, as built
    std::string canonicalText;        // canonical absolute path ending in the platform's separator
};

// The program's and the user's folders. Filled once on the main thread during
// start-up; read-only (and safe from any thread) afterwards.
class PathRegistry {
public:
    static PathRegistry& instance();

    // The program folder (the executable's folder, set by the application context first)
    // and the user folder under the system's configuration location. A second call
    // returns true at once.
    bool initialize();
    void setProgramDirectory(std::string directory) { programDirectory_ = std::move(directory); }
    // The same with both base folders given (tests and the start-up above).
    bool initialize(const std::string& programDirectory, const std::string& userDirectory);

    std::optional<DirectoryEntry> find(DirectoryKind kind, DirectoryLocation location) const;
    std::string directory(DirectoryKind kind, DirectoryLocation location) const;
    int getDirectory(DirectoryKind kind, DirectoryLocation location, std::string& out) const; // 0, or 3 when unknown
    std::optional<std::filesystem::path> directoryPath(DirectoryKind kind, DirectoryLocation location) const;
    // 0 found (name becomes the file's canonical path), 2 no such regular file, 3 folder unknown.
    int resolveFile(std::string& name, DirectoryKind kind, DirectoryLocation location) const;

    bool initialised() const { return initialised_; }

    // The user directory text: the generic configuration location + "/Vexoral Tesk/".
    static std::string defaultUserDirectory();

    void resetForTesting();

private:
    void registerFolder(DirectoryKind kind, DirectoryLocation location, const std::filesystem::path& folder);

    std::unordered_map<DirectoryKind, DirectoryEntry> program_;
    std::unordered_map<DirectoryKind, DirectoryEntry> user_;
    std::string programDirectory_;
    bool initialised_ = false;
};

// "1023 B", "1.00 KiB", "1.50 MiB", "2.00 GiB".
std::string formatByteSize(std::uint64_t bytes);

// A path as UTF-8 text.
std::string pathToUtf8(const std::filesystem::path& path);
std::filesystem::path pathFromUtf8(std::string_view text);
