#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <toml++/toml.h>

class FilePreloader;

// Knows what one TOML settings file means and fills its target from the parsed table.
class TomlSettingsVisitor {
public:
    virtual ~TomlSettingsVisitor() = default;

    // True when the file held what the visitor expects.
    virtual bool visit(const toml::table& root) = 0;

    // The one road for TOML settings files: resolve the name (user copy first, or a
    // full path), take the bytes from the preloader, parse, visit, discard.
    bool loadTomlSettingsFile(std::string_view fileName, FilePreloader& preloader);
};

// toml++ reports parse errors by throwing; these keep that behind our API.
std::optional<toml::table> parseTomlText(std::string_view text, std::string* errorDescription = nullptr);
std::optional<toml::table> parseTomlFile(const std::string& path, std::string* errorDescription = nullptr);
