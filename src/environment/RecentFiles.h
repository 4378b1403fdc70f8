#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// The recently opened files, most recent first; group "RecentFiles" of the settings file.
// Every access holds mutex (the lock order is mutex, then the settings file's lock).
struct RecentFiles {
    std::mutex mutex;
    std::vector<std::string> paths; // absolute UTF-8 paths
    std::uint8_t maxEntries = 16;   // 1..50

    // Take mutex themselves.
    void load();
    void add(std::string_view path);
    std::vector<std::string> entries();

    // The caller holds mutex.
    void save() const;
};
