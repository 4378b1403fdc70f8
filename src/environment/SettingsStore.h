#pragma once

#include "environment/CVar.h"
#include "environment/IniFile.h"
#include "environment/UiThemes.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>

class FilePreloader;
class QWindow;

// The process-wide home of the CVars, the settings file "Vexoral.ini" and the UI themes.
//
// Threads: CVars are defined and set on the GUI thread and read from any thread (the
// render thread reads the selection colours every frame). Both CVar tables sit under one
// reader-writer lock: getters hold it shared, definitions and sets exclusively, so a
// reader sees either the old or the new value, never half of one. Validators run under
// the exclusive lock; a change hook runs after it is released.
// The settings file is used through the store's operations only; each takes fileMutex
// for its group-key access, so a read on another thread cannot interleave a group.
// The file is read once and then written as changes: a write that stores what this run
// last read or wrote for the key is no change (a key the file lacked is filled in where
// it still lacks it), and a save reads the file as it is now, applies this run's changes
// and removals and writes the result through the safe writer, so another instance's
// changes are kept.
class SettingsStore {
public:
    static SettingsStore& instance();

    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    ~SettingsStore();

    // CVars
    CVarError defineCVar(const CVar& definition);
    CVarError defineIntCVar(std::string_view name, std::int32_t value, std::string_view description, CVarFlags flags);
    void defineBoolCVar(std::string_view name, bool value, std::string_view description);
    bool isDefined(std::string_view name) const;
    CVarError setCVar(std::string_view name, const CVarValue& value);

    CVarResult<std::int32_t> getInt(std::string_view name) const;
    CVarResult<std::int64_t> getInt64(std::string_view name) const;
    CVarResult<double> getDouble(std::string_view name) const;
    CVarResult<bool> getBool(std::string_view name) const;
    CVarResult<ColorRGB> getColorRGB(std::string_view name) const;
    CVarResult<ColorRGBA> getColorRGBA(std::string_view name) const;

    // Settings file: each read opens the group, reads one key (default when absent) and closes it.
    std::string readString(std::string_view group, std::string_view key, std::string_view defaultValue);
    std::int32_t readInt(std::string_view group, std::string_view key, std::int32_t defaultValue);
    std::uint64_t readUInt64(std::string_view group, std::string_view key, std::uint64_t defaultValue);
    float readFloat(std::string_view group, std::string_view key, float defaultValue);
    double readDouble(std::string_view group, std::string_view key, double defaultValue);
    bool readBool(std::string_view group, std::string_view key, bool defaultValue);
    QStringList readStringList(std::string_view group, std::string_view key, const QStringList& defaultValue);
    QVariant readValue(std::string_view group, std::string_view key, const QVariant& defaultValue);
    ColorRGB readColor(std::string_view group, std::string_view key, const ColorRGB& defaultValue);
    ColorRGBA readColorRGBA(std::string_view group, std::string_view key, const ColorRGBA& defaultValue);

    void writeValue(std::string_view group, std::string_view key, const QVariant& value);
    void writeColor(std::string_view group, std::string_view key, const ColorRGB& color);         // "#rrggbb"
    void writeColorRGBA(std::string_view group, std::string_view key, const ColorRGBA& color);    // "#aarrggbb"

    // The keys directly in a group, and the removal of a group with everything in it.
    QStringList groupKeys(std::string_view group);
    void removeGroup(std::string_view group);

    // Writes pending changes merged into the file's current contents and reads in those of
    // other processes. The file is replaced whole or not at all; false when it could not
    // be read or written, and the changes then stay pending for the next save.
    bool syncSettingsFile();
    // The same, for a save the user asked for.
    bool saveSettingsFile();
    QString settingsFilePath() const;

    // Main window group "MainWindow".
    void saveWindowGeometry(QWindow* window);
    void restoreWindowGeometry(QWindow* window);
    void showWindowFromSettings(QWindow* window);

    // "Themes.toml" (user copy first) into themes, then the theme stored under "Vexoral"/"Style".
    void loadThemes(FilePreloader& preloader);
    UiThemeList& themes() { return themes_; }
    const UiThemeList& themes() const { return themes_; }

    // Empties both tables, defines "unknown" again, forgets the themes and reopens the
    // settings file where the path registry now says it lives.
    void resetForTesting();

private:
    SettingsStore();
    void defineUnknown();
    void openSettingsFile();
    // Under fileMutex_: the value of a key (or nothing), remembered as seen.
    QVariant lookup(const QString& key, const QVariant& seenWhenAbsent);
    void store(const QString& key, const QVariant& value);
    bool writeChanges();

    template <class T, CVarKind K>
    CVarResult<T> get(std::string_view name) const;

    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using ValueTable = std::unordered_map<std::string, CVarValue, NameHash, std::equal_to<>>;
    using DefinitionTable = std::unordered_map<std::string, CVar, NameHash, std::equal_to<>>;

    mutable std::shared_mutex tableMutex_;
    mutable std::mutex fileMutex_; // around every settings-file access, the explicit flush included
    ValueTable currentValues;
    DefinitionTable definitions;
    QString filePath_;         // empty: nothing is stored
    IniValues fileValues_;     // the file as last read, with this run's changes
    IniValues seen_;           // what this run last read or wrote for each key
    IniValues changed_;        // written since the last save
    IniValues fills_;          // unchanged values of keys the file lacked: written only where it still does
    QStringList removedGroups_; // removed since the last save
    UiThemeList themes_;
};
