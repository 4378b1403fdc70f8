/*
 * Reads TOML text into tables without letting parse exceptions out, and runs the shared load
 * sequence for settings files. loadTomlSettingsFile() resolves the name, gets the bytes from the
 * preloader, parses them with parseTomlText() and leaves the meaning to the derived class's
 * visit().
 */
#include "environment/TomlSettings.h"

#include "environment/FilePreloader.h"
#include "environment/PathRegistry.h"
#include "environment/SettingsLog.h"

#include <fmt/format.h>

#include <exception>

// Parse errors and other standard exceptions, such as a failed allocation, both end as nullopt.
// The description is written only on failure, so a caller's string keeps its old content on
// success.
std::optional<toml::table> parseTomlText(std::string_view text, std::string* errorDescription) {
    try {
        return toml::parse(text);
    } catch (const toml::parse_error& error) {
        if (errorDescription) *errorDescription = std::string(error.description());
    } catch (const std::exception& error) {
        if (errorDescription) *errorDescription = error.what();
    }
    return std::nullopt;
}

std::optional<toml::table> parseTomlFile(const std::string& path, std::string* errorDescription) {
    try {
        return toml::parse_file(path);
    } catch (const toml::parse_error& error) {
        if (errorDescription) *errorDescription = std::string(error.description());
    } catch (const std::exception& error) {
        if (errorDescription) *errorDescription = error.what();
    }
    return std::nullopt;
}

bool TomlSettingsVisitor::loadTomlSettingsFile(std::string_view fileName, FilePreloader& preloader) {
    std::string path(fileName);
    // On success path is used as the resolved location, which is why later messages print path and
    // this one prints fileName.
    if (PathRegistry::instance().resolveFile(path, DirectoryKind::Config, DirectoryLocation::UserThenProgram) != 0) {
        logAppWarning(fmt::format("Settings file ('{:s}') could not be found.", fileName));
        return false;
    }

    const PreloadedFile& file = preloader.contents(path);
    if (file.status == PreloadedFile::Unreadable) {
        logAppWarning(fmt::format("TOML-based settings file ('{:s}') could not be read.", path));
        preloader.discard(path);
        return false;
    }
    // A file that vanished since the lookup arrives as no bytes and parses as an empty table.
    const std::string_view text(file.bytes.data(), file.bytes.size());
    std::optional<toml::table> root = parseTomlText(text);
    if (!root) {
        logAppWarning(fmt::format("TOML-based settings file ('{:s}') could not be parsed.", path));
        return false;
    }
    const bool result = visit(*root);
    // Discarding waits until here because text is only a view of the preloaded bytes, which the
    // parser must read first.
    preloader.discard(path);
    return result;
}
