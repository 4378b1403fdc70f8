/*
 * Keeps the list of recent files in memory and moves it to and from the settings store. Loading
 * filters the stored paths, adding reorders them, and nothing added reaches the store until save()
 * runs.
 */
#include "environment/RecentFiles.h"

#include "environment/PathRegistry.h"
#include "environment/SettingsStore.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr const char* kGroup = "RecentFiles";

// Takes the low byte first and then limits it to 1..50: 0 becomes 1, 200 becomes 50, and 300
// becomes 44.
std::uint8_t clampMaxEntries(std::uint32_t value) {
    const std::uint8_t n = static_cast<std::uint8_t>(value & 0xFFu);
    return std::clamp<std::uint8_t>(n, 1, 50);
}

} // namespace

void RecentFiles::load() {
    std::lock_guard lock(mutex);
    SettingsStore& store = SettingsStore::instance();
    store.syncSettingsFile();
    maxEntries = clampMaxEntries(static_cast<std::uint32_t>(store.readInt(kGroup, "MaxEntries", 16)));
    const QStringList stored = store.readStringList(kGroup, "RecentFiles", {});
    paths.clear();
    for (const QString& text : stored) {
        std::string path = text.toStdString();
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(pathFromUtf8(path), ec);
        if (!ec && std::filesystem::is_regular_file(status)) paths.push_back(std::move(path));
    }
    // Cut after filtering, so files that no longer exist do not use up places.
    if (paths.size() > maxEntries) paths.resize(maxEntries);
}

// Takes no lock itself: the mutex is not recursive, and the caller already holds it.
void RecentFiles::save() const {
    SettingsStore& store = SettingsStore::instance();
    store.writeValue(kGroup, "MaxEntries", static_cast<std::int32_t>(std::clamp<std::uint8_t>(maxEntries, 1, 50)));
    QStringList list;
    for (const std::string& path : paths) list.push_back(QString::fromStdString(path));
    store.writeValue(kGroup, "RecentFiles", list);
    store.syncSettingsFile();
}

void RecentFiles::add(std::string_view path) {
    std::lock_guard lock(mutex);
    const std::filesystem::path fsPath = pathFromUtf8(path);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(fsPath, ec);
    if (ec || !std::filesystem::exists(status)) return;
    const std::filesystem::path absolute = std::filesystem::absolute(fsPath, ec);
    if (ec) return;
    // The path is made absolute but not canonical, so a link and its target count as two entries.
    const std::string text = pathToUtf8(absolute);
    // Removing the old entry first moves a known file to the front instead of listing it twice:
    // adding b to [a, b] gives [b, a]. The cut below then drops the oldest entries.
    if (auto it = std::find(paths.begin(), paths.end(), text); it != paths.end()) paths.erase(it);
    paths.insert(paths.begin(), text);
    if (paths.size() > maxEntries) paths.resize(maxEntries);
}

std::vector<std::string> RecentFiles::entries() {
    std::lock_guard lock(mutex);
    return paths;
}
