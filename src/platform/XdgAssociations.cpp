/*
 * Makes the program the default opener of file types, or gives that up, by editing text files in
 * the user's data and config folders. Changes to mimeapps.list are made on its lines in memory:
 * readLines loads them, defaultLine finds a type's place and joinLines puts them back together for
 * a single write, so unrelated lines pass through. The desktop entry and the MIME package are
 * instead generated anew from the enabled types, or removed when there are none. The same line
 * lookup answers which program is the default now.
 */
#include "platform/XdgAssociations.h"

#include "platform/SafeFile.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace XdgAssociations {

namespace {

constexpr std::string_view kDefaultsSection = "[Default Applications]";

// A variable that is unset, empty or relative is ignored in favour of the fallback below HOME;
// without HOME the fallback hangs off the root folder. XDG_CONFIG_HOME=conf thus gives ~/.config,
// not a folder that depends on the working directory.
std::filesystem::path environmentPath(const char* name, const char* fallbackBelowHome) {
    const char* value = std::getenv(name);
    if (value && *value && std::filesystem::path(value).is_absolute()) return value;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / fallbackBelowHome;
}

// A missing file yields no lines, so a first registration starts from an empty list.
std::vector<std::string> readLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whole or not at all, so that a reader never sees half a file.
bool writeFile(const std::filesystem::path& path, const std::string& text) {
    std::error_code error;
    // The result is not used, as it is also false when the folders already exist. If they could
    // not be made, the write below fails and reports it.
    std::filesystem::create_directories(path.parent_path(), error);
    std::string reason;
    return Platform::writeFileSafely(path, text, reason);
}

std::filesystem::path mimeAppsList(const Folders& folders) { return folders.configHome / "mimeapps.list"; }

// The line of the type in [Default Applications], or lines.size().
std::size_t defaultLine(const std::vector<std::string>& lines, std::string_view mimeType, std::size_t* sectionEnd) {
    // One scan that tracks whether it is below the wanted header, so a line for the same type in
    // another section is passed over; the first match wins. sectionEnd becomes the index of the
    // header that closes the section, lines.size() when the section runs to the end, or npos when
    // there is none, which tells registerTypes to create it.
    bool inDefaults = false;
    std::size_t found = lines.size();
    std::size_t end = lines.size();
    bool sectionSeen = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] == '[') {
            if (inDefaults) end = i;
            // A prefix test, so a header followed by a carriage return still counts.
            inDefaults = line.rfind(kDefaultsSection, 0) == 0;
            if (inDefaults) sectionSeen = true;
            continue;
        }
        // The character after the type must be '=', or a lookup of text/x would take the line of
        // text/xyz. The size test keeps that index inside the line.
        if (inDefaults && found == lines.size() && line.size() > mimeType.size() && line.starts_with(mimeType) &&
            line[mimeType.size()] == '=')
            found = i;
    }
    if (sectionEnd) *sectionEnd = sectionSeen ? end : std::string::npos;
    return found;
}

// Without a semicolon the whole value is the entry: both "a.desktop" and "a.desktop;b.desktop;"
// give "a.desktop". Trailing spaces and carriage returns are cut so that the result compares equal
// to a plain desktop id.
std::string firstEntry(std::string_view value) {
    const std::size_t semicolon = value.find(';');
    std::string first(value.substr(0, semicolon));
    while (!first.empty() && (first.back() == ' ' || first.back() == '\r')) first.pop_back();
    return first;
}

std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// One pass over the source, so the ampersands of the entities it writes are not escaped again.
// Apostrophes can stay, since mimePackage puts attribute values in double quotes.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Writes one element per distinct MIME type with a glob for every row that shares it: rows .a and
// .b of one type give a single element with *.a and *.b. The comment text comes from the first
// such row.
std::string mimePackage(const std::vector<FileType>& types) {
    std::ostringstream xml;
    xml << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n";
    std::set<std::string> written;
    for (const FileType& type : types) {
        if (!written.insert(type.mimeType).second) continue;
        xml << "  <mime-type type=\"" << xmlEscaped(type.mimeType) << "\">\n"
            << "    <comment>" << xmlEscaped(type.typeName) << "</comment>\n";
        for (const FileType& same : types)
            if (same.mimeType == type.mimeType)
                xml << "    <glob pattern=\"*" << xmlEscaped(same.extension) << "\"/>\n";
        xml << "  </mime-type>\n";
    }
    xml << "</mime-info>\n";
    return xml.str();
}

std::string desktopEntry(const std::vector<FileType>& types, const std::string& programPath) {
    std::string mimeTypes;
    std::set<std::string> written;
    for (const FileType& type : types)
        if (written.insert(type.mimeType).second) mimeTypes += type.mimeType + ";";
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vexoral Tesk\n"
           "Comment=Crystal and molecular structures\n"
           "Exec=" + execLine(programPath) + "\n"
           "Terminal=false\n"
           "Categories=Science;Chemistry;Education;\n"
           "MimeType=" + mimeTypes + "\n";
}

} // namespace

Folders foldersFromEnvironment() {
    return {environmentPath("XDG_DATA_HOME", ".local/share"), environmentPath("XDG_CONFIG_HOME", ".config")};
}

std::string defaultApplication(const Folders& folders, std::string_view mimeType) {
    const std::vector<std::string> lines = readLines(mimeAppsList(folders));
    const std::size_t line = defaultLine(lines, mimeType, nullptr);
    // lines.size() means not found and must be ruled out before indexing. A found line is longer
    // than the type by at least the '=', so the substr start is in range.
    if (line == lines.size()) return {};
    return firstEntry(std::string_view(lines[line]).substr(mimeType.size() + 1));
}

bool isRegistered(const Folders& folders, std::string_view mimeType) {
    return defaultApplication(folders, mimeType) == kDesktopId;
}

std::string execLine(const std::string& programPath) {
    static constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
    std::string path;
    // Percent signs are doubled in quoted and unquoted paths alike, because % opens a field code
    // such as %f in an Exec value.
    for (char c : programPath) path += c == '%' ? std::string("%%") : std::string(1, c);
    if (path.find_first_of(kReserved) == std::string::npos) return path + " %f";
    // Inside quotes ", `, $ and \ take a backslash; the file's own string escaping then
    // doubles every backslash.
    std::string quoted = "\"";
    // The literals hold two and three backslashes: a dollar sign comes out as two backslashes and
    // the sign, and a single backslash, with itself appended, as four.
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$') quoted += "\\\\";
        if (c == '\\') quoted += "\\\\\\";
        quoted += c;
    }
    return quoted + "\" %f";
}

bool registerTypes(const Folders& folders, const std::vector<FileType>& enabled, const std::vector<FileType>& disabled,
                   const std::string& programPath) {
    // A newline in the path would end the Exec line and start another key. The cast matters where
    // char is signed: UTF-8 bytes above 0x7F would be negative there, and a path with accents
    // would be refused.
    if (programPath.empty() ||
        std::any_of(programPath.begin(), programPath.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
        return false;
    std::vector<std::string> lines = readLines(mimeAppsList(folders));
    std::set<std::string> enabledTypes;
    for (const FileType& type : enabled) enabledTypes.insert(type.mimeType);
    for (const FileType& type : disabled) {
        if (enabledTypes.count(type.mimeType)) continue; // a type shared with an enabled row stays ours
        // Looked up afresh for each type, because an erase shifts the lines after it.
        const std::size_t line = defaultLine(lines, type.mimeType, nullptr);
        if (line != lines.size() &&
            firstEntry(std::string_view(lines[line]).substr(type.mimeType.size() + 1)) == kDesktopId)
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line));
    }
    for (const std::string& mimeType : enabledTypes) {
        // The whole value is replaced, so programs listed after the old default go too:
        // "t=a.desktop;b.desktop;" becomes "t=vexoral-tesk.desktop;".
        const std::string entry = mimeType + "=" + std::string(kDesktopId) + ";";
        std::size_t sectionEnd = 0;
        const std::size_t line = defaultLine(lines, mimeType, &sectionEnd);
        if (line != lines.size()) {
            lines[line] = entry;
        } else if (sectionEnd == std::string::npos) {
            // A blank line sets the new section off from what precedes it. Later types in this
            // loop then find the section and take the insert branch.
            if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
            lines.emplace_back(kDefaultsSection);
            lines.push_back(entry);
        } else {
            // Goes just before the next header, or at the end of the list.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(sectionEnd), entry);
        }
    }
    bool written = writeFile(mimeAppsList(folders), joinLines(lines));
    const std::filesystem::path entryPath = folders.dataHome / "applications" / std::string(kDesktopId);
    const std::filesystem::path packagePath = folders.dataHome / "mime" / "packages" / std::string(kMimePackage);
    if (enabled.empty()) {
        std::error_code error;
        std::filesystem::remove(entryPath, error);
        std::filesystem::remove(packagePath, error);
        return written;
    }
    // The write stands left of && so that it runs even when an earlier one failed; the result
    // still stays false.
    written = writeFile(entryPath, desktopEntry(enabled, programPath)) && written;
    written = writeFile(packagePath, mimePackage(enabled)) && written;
    return written;
}

} // namespace XdgAssociations
