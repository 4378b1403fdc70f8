/*
 * Holds the settings-file side of SettingsStore: typed reads and writes, the merge with the file
 * on disk, window geometry and theme loading. Reads and writes work on fileValues_ in memory,
 * keyed "group/key", while seen_, changed_, fills_ and removedGroups_ record what the next save
 * must do. Only writeChanges touches the disk, and it reapplies those records to the file's
 * contents at that moment. The private helpers lookup, store and writeChanges expect the caller to
 * hold fileMutex_, which is not recursive, so code that already holds it must use them and not the
 * public operations.
 */
#include "environment/SettingsStore.h"

#include "environment/FilePreloader.h"
#include "environment/PathRegistry.h"
#include "environment/SettingsLog.h"

#include "platform/SafeFile.h"

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QLockFile>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <fmt/format.h>

#include <filesystem>
#include <string>

namespace {

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The comparisons are arranged so that a NaN fails the first one: 1.5 gives 1, -0.2 gives 0.
float unitChannel(float c) { return c > 0.0f ? (c < 1.0f ? c : 1.0f) : 0.0f; } // NaN gives 0

// Out-of-range floats would make an extended-range colour whose name is not "#aarrggbb".
QColor colorFromFloats(float r, float g, float b, float a) {
    QColor color;
    color.setRgbF(unitChannel(r), unitChannel(g), unitChannel(b), unitChannel(a));
    return color;
}

// A stored colour: a QColor value as it is, anything else (the colour-name text) through
// Qt's text conversion; a text that is no colour gives black.
QColor colorFromStored(const QVariant& stored) {
    QColor color;
    if (stored.metaType().id() == QMetaType::QColor)
        color = stored.value<QColor>();
    else
        color = QColor(stored.toString());
    if (!color.isValid()) return QColor(0, 0, 0, 255);
    return color;
}

} // namespace

namespace {

// "Selection" and "Show" give "Selection/Show"; an empty group gives the bare key.
QString fullKey(std::string_view group, std::string_view key) {
    const QString k = toQString(key);
    return group.empty() ? k : toQString(group) + u'/' + k;
}

// The character after the prefix must be a slash, so group "Selection" covers "Selection/Show" but
// not "Selections/Show".
bool underGroup(const QString& key, const QString& group) {
    return key == group || (key.size() > group.size() && key.startsWith(group) && key.at(group.size()) == u'/');
}

void removeGroupFrom(IniValues& values, const QString& group) {
    for (auto it = values.begin(); it != values.end();) {
        // erase returns the following entry, so the iterator is advanced only when nothing was
        // erased.
        if (underGroup(it.key(), group)) it = values.erase(it);
        else ++it;
    }
}

} // namespace

// Returns an invalid QVariant for an absent key, but remembers seenWhenAbsent for it. A caller
// that falls back to a default passes that default here, so that writing it back later is not
// taken for a change.
QVariant SettingsStore::lookup(const QString& key, const QVariant& seenWhenAbsent) {
    const auto it = fileValues_.constFind(key);
    const QVariant value = it != fileValues_.cend() ? it.value() : QVariant();
    seen_.insert(key, it != fileValues_.cend() ? value : seenWhenAbsent);
    return value;
}

void SettingsStore::store(const QString& key, const QVariant& value) {
    // What this run already holds for the key is no change: it must not undo another
    // instance's change to it.
    if (const auto seen = seen_.constFind(key); seen != seen_.cend() && sameIniValue(seen.value(), value)) {
        // The file had no such key and the caller writes back the default it was given. The value
        // goes to fills_, not changed_, so a save adds it only if no other instance has stored the
        // key meanwhile.
        if (!fileValues_.contains(key)) {
            fileValues_.insert(key, value);
            fills_.insert(key, value);
        }
        return;
    }
    // All three are updated together: reads see the new value at once, a repeated write of it is
    // no change, and the next save carries it to the file.
    fileValues_.insert(key, value);
    seen_.insert(key, value);
    changed_.insert(key, value);
}

bool SettingsStore::writeChanges() {
    // Without a path there is nothing to write to, which counts as success.
    if (filePath_.isEmpty()) return true;
    // Another instance saving at the same moment waits for this one (and the other way round).
    QLockFile lock(filePath_ + QStringLiteral(".lock"));
    // Ten seconds, in milliseconds: a lock file left behind by a process that died does not hold
    // up saves for good.
    lock.setStaleLockTime(10000);
    const bool locked = lock.tryLock(5000);
    IniValues current;
    QByteArray before;
    if (readIniFile(filePath_, current, &before) == IniFileStatus::Unreadable) {
        logAppWarning(fmt::format("The settings file '{:s}' could not be read; it is left as it is.",
                                       filePath_.toStdString()));
        // The pending records are kept for the next save, and the lock is released by its
        // destructor.
        return false;
    }
    // Removals come before changes so that a key written after removeGroup survives. With A/x=9
    // and A/y=2 on disk, removing A and then writing A/x=1 leaves just A/x=1.
    for (const QString& group : removedGroups_) removeGroupFrom(current, group);
    for (auto it = changed_.cbegin(); it != changed_.cend(); ++it) current.insert(it.key(), it.value());
    // Fills come last and yield to whatever is there, be it from the file or from changed_.
    for (auto it = fills_.cbegin(); it != fills_.cend(); ++it)
        if (!current.contains(it.key())) current.insert(it.key(), it.value());
    const QByteArray text = iniFileText(current);
    bool written = true;
    // An identical text is not rewritten, and a text that differs merely in how it is formatted is
    // not either unless something is pending.
    if (text != before && (!changed_.isEmpty() || !removedGroups_.isEmpty() || !fills_.isEmpty())) {
        std::string error;
        written = Platform::writeFileSafely(std::filesystem::path(QFile::encodeName(filePath_).toStdString()),
                                            std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                            error);
        if (!written)
            logAppWarning(fmt::format("The settings file '{:s}' could not be written: {:s}",
                                           filePath_.toStdString(), error));
    }
    if (locked) lock.unlock();
    // Brings in what other instances saved. seen_ is left alone on purpose of the rule in store:
    // if this run read 1 and another instance saved 2, writing 1 again here still counts as no
    // change and the 2 stays.
    fileValues_ = current;
    // After a failed write the records remain, so the next save applies them again.
    if (written) {
        changed_.clear();
        fills_.clear();
        removedGroups_.clear();
    }
    return written;
}

QVariant SettingsStore::readValue(std::string_view group, std::string_view key, const QVariant& defaultValue) {
    std::lock_guard lock(fileMutex_);
    const QString k = fullKey(group, key);
    const QVariant value = lookup(k, defaultValue);
    // Presence is tested again because the value alone does not tell an absent key from a stored
    // invalid one.
    return fileValues_.contains(k) ? value : defaultValue;
}

void SettingsStore::writeValue(std::string_view group, std::string_view key, const QVariant& value) {
    std::lock_guard lock(fileMutex_);
    store(fullKey(group, key), value);
}

QStringList SettingsStore::groupKeys(std::string_view group) {
    std::lock_guard lock(fileMutex_);
    const QString prefix = toQString(group) + u'/';
    QStringList keys;
    for (auto it = fileValues_.cbegin(); it != fileValues_.cend(); ++it) {
        // The slash in the prefix keeps out groups whose names merely begin the same way.
        if (!it.key().startsWith(prefix)) continue;
        const QString rest = it.key().mid(prefix.size());
        // For group "A", "A/x" gives "x" while "A/B/y" is left out as belonging to a subgroup.
        if (!rest.contains(u'/')) keys.append(rest);
    }
    return keys;
}

void SettingsStore::removeGroup(std::string_view group) {
    // An empty name would remove the whole file's contents.
    if (group.empty()) return;
    std::lock_guard lock(fileMutex_);
    const QString name = toQString(group);
    removeGroupFrom(fileValues_, name);
    // Pending writes and fills must go too: a save applies them after the removals and would bring
    // the group back.
    removeGroupFrom(changed_, name);
    removeGroupFrom(fills_, name);
    // A key written again after this is a change, whatever it held before.
    removeGroupFrom(seen_, name);
    removedGroups_.append(name);
}

bool SettingsStore::syncSettingsFile() {
    std::lock_guard lock(fileMutex_);
    return writeChanges();
}

bool SettingsStore::saveSettingsFile() { return syncSettingsFile(); }

QString SettingsStore::settingsFilePath() const {
    std::lock_guard lock(fileMutex_);
    return filePath_;
}

std::string SettingsStore::readString(std::string_view group, std::string_view key, std::string_view defaultValue) {
    return readValue(group, key, toQString(defaultValue)).toString().toStdString();
}

// The default covers only an absent key. A stored text that is no number converts to 0, as in the
// other numeric readers.
std::int32_t SettingsStore::readInt(std::string_view group, std::string_view key, std::int32_t defaultValue) {
    return readValue(group, key, defaultValue).toInt();
}

std::uint64_t SettingsStore::readUInt64(std::string_view group, std::string_view key, std::uint64_t defaultValue) {
    // The explicit type picks one QVariant constructor; where uint64_t is unsigned long, none
    // matches it exactly.
    return readValue(group, key, QVariant::fromValue<qulonglong>(defaultValue)).toULongLong();
}

float SettingsStore::readFloat(std::string_view group, std::string_view key, float defaultValue) {
    return readValue(group, key, defaultValue).toFloat();
}

double SettingsStore::readDouble(std::string_view group, std::string_view key, double defaultValue) {
    return readValue(group, key, defaultValue).toDouble();
}

bool SettingsStore::readBool(std::string_view group, std::string_view key, bool defaultValue) {
    return readValue(group, key, defaultValue).toBool();
}

QStringList SettingsStore::readStringList(std::string_view group, std::string_view key, const QStringList& defaultValue) {
    return readValue(group, key, defaultValue).toStringList();
}

ColorRGB SettingsStore::readColor(std::string_view group, std::string_view key, const ColorRGB& defaultValue) {
    // An absent key gives the default exactly, not rounded through a 16-bit colour; the
    // default's name is what writing it back would store, so that is no change.
    QVariant stored;
    {
        std::lock_guard lock(fileMutex_);
        stored = lookup(fullKey(group, key), colorFromFloats(defaultValue[0], defaultValue[1], defaultValue[2], 1.0f)
                                                 .name(QColor::HexRgb));
    }
    if (!stored.isValid()) return defaultValue;
    const QColor color = colorFromStored(stored);
    return {color.redF(), color.greenF(), color.blueF()};
}

ColorRGBA SettingsStore::readColorRGBA(std::string_view group, std::string_view key, const ColorRGBA& defaultValue) {
    QVariant stored;
    {
        // The lock covers only the lookup; converting the copied value needs no shared state.
        std::lock_guard lock(fileMutex_);
        stored = lookup(fullKey(group, key),
                        colorFromFloats(defaultValue[0], defaultValue[1], defaultValue[2], defaultValue[3])
                            .name(QColor::HexArgb));
    }
    if (!stored.isValid()) return defaultValue;
    const QColor color = colorFromStored(stored);
    // The order is red, green, blue, alpha, although the stored text has alpha first.
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

void SettingsStore::writeColor(std::string_view group, std::string_view key, const ColorRGB& color) {
    writeValue(group, key, colorFromFloats(color[0], color[1], color[2], 1.0f).name(QColor::HexRgb));
}

void SettingsStore::writeColorRGBA(std::string_view group, std::string_view key, const ColorRGBA& color) {
    // Opaque red {1, 0, 0, 1} is stored as "#ffff0000". Each channel keeps 8 bits in the file, so
    // a value read back can differ slightly from the one written.
    writeValue(group, key, colorFromFloats(color[0], color[1], color[2], color[3]).name(QColor::HexArgb));
}

void SettingsStore::saveWindowGeometry(QWindow* window) {
    if (!window) return;
    const Qt::WindowStates states = window->windowStates();
    // Minimized counts as not normal as well, so its geometry does not replace a stored one.
    const bool normal = !(states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    std::lock_guard lock(fileMutex_);
    // Uses store directly because writeValue would lock fileMutex_ a second time. A window with no
    // screen leaves the stored name as it was.
    if (QScreen* screen = window->screen()) store(QStringLiteral("MainWindow/Screen"), screen->name());
    // A maximized or full-screen window keeps the normal geometry stored earlier.
    if (normal || !fileValues_.contains(QStringLiteral("MainWindow/Geometry")))
        store(QStringLiteral("MainWindow/Geometry"), window->geometry());
    store(QStringLiteral("MainWindow/Maximized"), bool(states & Qt::WindowMaximized));
    store(QStringLiteral("MainWindow/Fullscreen"), bool(states & Qt::WindowFullScreen));
}

// Expects the window to exist but does not show it. Whatever cannot be restored, be it screen or
// geometry, is left as the window already has it.
void SettingsStore::restoreWindowGeometry(QWindow* window) {
    if (!window) return;
    QString screenName;
    QRect geometry;
    {
        // Released before the window is touched, so a handler set off by those calls can use the
        // store without deadlock.
        std::lock_guard lock(fileMutex_);
        screenName = lookup(QStringLiteral("MainWindow/Screen"), QVariant()).toString();
        geometry = lookup(QStringLiteral("MainWindow/Geometry"), QVariant()).toRect();
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen && screen->name() == screenName) {
            window->setScreen(screen);
            break;
        }
    }
    // An absent key converts to a null rectangle, which is not valid.
    if (!geometry.isValid()) return;
    for (QScreen* screen : screens) {
        // Any overlap with one screen is enough. On a single 1920x1080 screen at the origin, a
        // window saved at x=2000 overlaps nothing and is not moved out of sight.
        if (screen && screen->availableGeometry().intersects(geometry)) {
            window->setGeometry(geometry);
            return;
        }
    }
}

void SettingsStore::showWindowFromSettings(QWindow* window) {
    if (!window) return;
    bool fullScreen = false;
    bool maximized = false;
    {
        std::lock_guard lock(fileMutex_);
        fullScreen = lookup(QStringLiteral("MainWindow/Fullscreen"), false).toBool();
        maximized = lookup(QStringLiteral("MainWindow/Maximized"), false).toBool();
    }
    // Both flags can be stored as true; full screen then wins.
    if (fullScreen)
        window->showFullScreen();
    else if (maximized)
        window->showMaximized();
    else
        window->show();
}

void SettingsStore::loadThemes(FilePreloader& preloader) {
    std::string path = "Themes.toml";
    // resolveFile replaces path with the file it found and returns 0 on success. A missing file is
    // passed over without a warning.
    if (PathRegistry::instance().resolveFile(path, DirectoryKind::Config, DirectoryLocation::UserThenProgram) == 0) {
        if (!themes_.load(path, preloader)) logUiWarning(fmt::format("  ... error while parsing file {:s}", path));
    }
    // Runs even when no theme file was loaded. readString locks fileMutex_ itself, so this method
    // must not be called with it held.
    themes_.select(readString("Vexoral", "Style", ""));
}
