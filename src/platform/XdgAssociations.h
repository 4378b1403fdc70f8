#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// File associations on a freedesktop.org desktop: our desktop entry (which types we open
// and how we are started), a shared MIME-info package (which file names are those
// types) and the user's default applications in mimeapps.list. Only the user's own
// folders are written; another program's default is never changed.
namespace XdgAssociations {

inline constexpr std::string_view kDesktopId = "vexoral-tesk.desktop";
inline constexpr std::string_view kMimePackage = "vexoral-tesk.xml";

// The user's folders: $XDG_DATA_HOME and $XDG_CONFIG_HOME, else ~/.local/share and
// ~/.config.
struct Folders {
    std::filesystem::path dataHome;
    std::filesystem::path configHome;
};
Folders foldersFromEnvironment();

struct FileType {
    std::string extension; // with its dot
    std::string mimeType;
    std::string typeName;
};

// The desktop id the user's mimeapps.list makes the default for the type; empty when none.
std::string defaultApplication(const Folders& folders, std::string_view mimeType);
// Whether we are that default.
bool isRegistered(const Folders& folders, std::string_view mimeType);

// Makes us the default for every enabled type (replacing another default), and gives
// up the disabled ones where we are the default (another program's stays). Our desktop
// entry then lists the enabled types and starts `programPath` with the file; the MIME
// package names their file patterns. False when a file could not be written or the
// program path cannot stand in a desktop entry (a control character).
bool registerTypes(const Folders& folders, const std::vector<FileType>& enabled, const std::vector<FileType>& disabled,
                   const std::string& programPath);

// The Exec value that starts the program with one file: the path, quoted and escaped
// when it holds a reserved character, then %f.
std::string execLine(const std::string& programPath);

} // namespace XdgAssociations
