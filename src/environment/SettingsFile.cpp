#include "environment/SettingsStore.h"

#include "environment/FilePreloader.h"
#include "environment/PathRegistry.h"
#include "environment/SettingsLog.h"

#include <QColor>
#include <QGuiApplication>
#include <QRect>
#include <QScreen>
#include <QWindow>

#include <fmt/format.h>

namespace {

QString toQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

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

QVariant SettingsStore::readValue(std::string_view group, std::string_view key, const QVariant& defaultValue) {
    std::lock_guard lock(fileMutex_);
    settingsFile->beginGroup(toQString(group));
    QVariant value = settingsFile->value(toQString(key), defaultValue);
    settingsFile->endGroup();
    return value;
}

void SettingsStore::writeValue(std::string_view group, std::string_view key, const QVariant& value) {
    std::lock_guard lock(fileMutex_);
    settingsFile->beginGroup(toQString(group));
    settingsFile->setValue(toQString(key), value);
    settingsFile->endGroup();
}

QStringList SettingsStore::groupKeys(std::string_view group) {
    std::lock_guard lock(fileMutex_);
    settingsFile->beginGroup(toQString(group));
    QStringList keys = settingsFile->childKeys();
    settingsFile->endGroup();
    return keys;
}

void SettingsStore::removeGroup(std::string_view group) {
    // An empty name would remove the whole file's contents.
    if (group.empty()) return;
    std::lock_guard lock(fileMutex_);
    settingsFile->remove(toQString(group));
}

void SettingsStore::syncSettingsFile() {
    std::lock_guard lock(fileMutex_);
    settingsFile->sync();
}

bool SettingsStore::saveSettingsFile() {
    std::lock_guard lock(fileMutex_);
    settingsFile->sync();
    // A format error only means that unreadable lines of the old file were dropped.
    return settingsFile->status() != QSettings::AccessError;
}

QString SettingsStore::settingsFilePath() const {
    std::lock_guard lock(fileMutex_);
    return settingsFile->fileName();
}

std::string SettingsStore::readString(std::string_view group, std::string_view key, std::string_view defaultValue) {
    return readValue(group, key, toQString(defaultValue)).toString().toStdString();
}

std::int32_t SettingsStore::readInt(std::string_view group, std::string_view key, std::int32_t defaultValue) {
    return readValue(group, key, defaultValue).toInt();
}

std::uint64_t SettingsStore::readUInt64(std::string_view group, std::string_view key, std::uint64_t defaultValue) {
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
    // An absent key gives the default exactly, not rounded through a 16-bit colour.
    const QVariant stored = readValue(group, key, QVariant());
    if (!stored.isValid()) return defaultValue;
    const QColor color = colorFromStored(stored);
    return {color.redF(), color.greenF(), color.blueF()};
}

ColorRGBA SettingsStore::readColorRGBA(std::string_view group, std::string_view key, const ColorRGBA& defaultValue) {
    const QVariant stored = readValue(group, key, QVariant());
    if (!stored.isValid()) return defaultValue;
    const QColor color = colorFromStored(stored);
    return {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

void SettingsStore::writeColor(std::string_view group, std::string_view key, const ColorRGB& color) {
    writeValue(group, key, colorFromFloats(color[0], color[1], color[2], 1.0f).name(QColor::HexRgb));
}

void SettingsStore::writeColorRGBA(std::string_view group, std::string_view key, const ColorRGBA& color) {
    writeValue(group, key, colorFromFloats(color[0], color[1], color[2], color[3]).name(QColor::HexArgb));
}

void SettingsStore::saveWindowGeometry(QWindow* window) {
    if (!window) return;
    std::lock_guard lock(fileMutex_);
    settingsFile->beginGroup(QStringLiteral("MainWindow"));
    if (QScreen* screen = window->screen()) settingsFile->setValue(QStringLiteral("Screen"), screen->name());
    const Qt::WindowStates states = window->windowStates();
    const bool normal = !(states & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    // A maximized or full-screen window keeps the normal geometry stored earlier.
    if (normal || !settingsFile->contains(QStringLiteral("Geometry")))
        settingsFile->setValue(QStringLiteral("Geometry"), window->geometry());
    settingsFile->setValue(QStringLiteral("Maximized"), bool(states & Qt::WindowMaximized));
    settingsFile->setValue(QStringLiteral("Fullscreen"), bool(states & Qt::WindowFullScreen));
    settingsFile->endGroup();
}

void SettingsStore::restoreWindowGeometry(QWindow* window) {
    if (!window) return;
    QString screenName;
    QRect geometry;
    {
        std::lock_guard lock(fileMutex_);
        settingsFile->beginGroup(QStringLiteral("MainWindow"));
        screenName = settingsFile->value(QStringLiteral("Screen"), QString()).toString();
        geometry = settingsFile->value(QStringLiteral("Geometry"), QRect()).toRect();
        settingsFile->endGroup();
    }
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen && screen->name() == screenName) {
            window->setScreen(screen);
            break;
        }
    }
    if (!geometry.isValid()) return;
    for (QScreen* screen : screens) {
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
        settingsFile->beginGroup(QStringLiteral("MainWindow"));
        fullScreen = settingsFile->value(QStringLiteral("Fullscreen"), false).toBool();
        maximized = settingsFile->value(QStringLiteral("Maximized"), false).toBool();
        settingsFile->endGroup();
    }
    if (fullScreen)
        window->showFullScreen();
    else if (maximized)
        window->showMaximized();
    else
        window->show();
}

void SettingsStore::loadThemes(FilePreloader& preloader) {
    std::string path = "Themes.toml";
    if (PathRegistry::instance().resolveFile(path, DirectoryKind::Config, DirectoryLocation::UserThenProgram) == 0) {
        if (!themes_.load(path, preloader)) logUiWarning(fmt::format("  ... error while parsing file {:s}", path));
    }
    themes_.select(readString("Vexoral", "Style", ""));
}
