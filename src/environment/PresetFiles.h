/*
 * Feeds a settings file's program copy and then its user copy into one list through a visitor type
 * chosen by the caller.
 */
#pragma once

#include "environment/PathRegistry.h"
#include "environment/SettingsLog.h"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

class FilePreloader;

template <class Visitor, class List>
void readPresetFileCopies(std::string_view fileName, List& list, FilePreloader& preloader) {
    struct Source {
        DirectoryLocation location;
        std::uint8_t origin;
    };
    static constexpr Source kSources[] = {{DirectoryLocation::Program, 1}, {DirectoryLocation::User, 2}};
    for (const Source& source : kSources) {
        /* A fresh copy each time, because resolveFile replaces the name with the full path it
           found. */
        std::string path(fileName);
        /* A missing copy is skipped silently; a failed parse is logged and does not stop the other
           copy. */
        if (PathRegistry::instance().resolveFile(path, DirectoryKind::Config, source.location) != 0) continue;
        Visitor visitor(list, path, source.origin);
        if (!visitor.loadTomlSettingsFile(path, preloader))
            logAppWarning(fmt::format("Parsing of file '{:s}' failed.", path));
    }
}
