/*
 * Owns the CVar tables and controls the lifetime of the settings file state. A CVar lives in two
 * tables: definitions holds its default, flags, validator and hook, and currentValues holds what
 * the getters return. defineCVar fills both, setCVar checks a new value against the definition
 * before replacing the current one, and the getters read currentValues alone. Tables and file have
 * separate mutexes. Construction defines "unknown" and opens the file; destruction saves what is
 * pending.
 */
#include "environment/SettingsStore.h"

#include "environment/PathRegistry.h"
#include "environment/SettingsLog.h"

#include <algorithm>
#include <cmath>
#include <utility>

SettingsStore& SettingsStore::instance() {
    // Built on first use, which C++ guarantees happens once even with several threads calling.
    static SettingsStore store;
    return store;
}

SettingsStore::SettingsStore() {
    defineUnknown();
    openSettingsFile();
}

SettingsStore::~SettingsStore() {
    // Themes, then the settings file, then the definitions, then the current values.
    themes_.clear();
    {
        std::lock_guard lock(fileMutex_);
        writeChanges();
    }
    definitions.clear();
    currentValues.clear();
}

void SettingsStore::defineUnknown() {
    CVar unknown("unknown", CVarValue::string({}), {}, 3);
    defineCVar(unknown);
}

void SettingsStore::openSettingsFile() {
    const std::string folder = PathRegistry::instance().directory(DirectoryKind::Config, DirectoryLocation::User);
    // Held from the last write to the old path until the new file is read, so no reader meets a
    // mixture of the two. On the first call the path is still empty and the write returns at once.
    std::lock_guard lock(fileMutex_);
    // What the run changed reaches the file it was read from before another is opened.
    writeChanges();
    // Without a user Config folder nothing is stored, rather than a file in the working folder.
    filePath_ = folder.empty() ? QString() : QString::fromStdString(folder + "Vexoral.ini");
    fileValues_.clear();
    // These records describe differences from the previous file and would be applied wrongly to
    // the new one.
    seen_.clear();
    changed_.clear();
    fills_.clear();
    removedGroups_.clear();
    if (!filePath_.isEmpty()) readIniFile(filePath_, fileValues_);
}

void SettingsStore::resetForTesting() {
    {
        // The inner scope ends the lock before defineUnknown, because defineCVar takes the same
        // mutex.
        std::unique_lock lock(tableMutex_);
        definitions.clear();
        currentValues.clear();
    }
    themes_.clear();
    defineUnknown();
    openSettingsFile();
}

CVarError SettingsStore::defineCVar(const CVar& definition) {
    if (definition.name.empty()) return CVarError::NotFound;
    std::unique_lock lock(tableMutex_);
    // A second definition changes nothing: the first one's value, validator and hook stay in
    // force.
    if (definitions.find(definition.name) != definitions.end()) return CVarError::AlreadyDefined;
    currentValues.insert_or_assign(definition.name, definition.value);
    definitions.emplace(definition.name, definition);
    return CVarError::Ok;
}

CVarError SettingsStore::defineIntCVar(std::string_view name, std::int32_t value, std::string_view description,
                                       CVarFlags flags) {
    return defineCVar(CVar(std::string(name), CVarValue::int32(value), std::string(description), flags));
}

// The result is dropped, so a name already defined silently keeps its first definition.
void SettingsStore::defineBoolCVar(std::string_view name, bool value, std::string_view description) {
    defineCVar(CVar(std::string(name), CVarValue::boolean(value), std::string(description), 0));
}

bool SettingsStore::isDefined(std::string_view name) const {
    std::shared_lock lock(tableMutex_);
    return definitions.find(name) != definitions.end();
}

// Checks run from name to read-only flag to kind to validator, and a failure at any of them leaves
// the current value as it was.
CVarError SettingsStore::setCVar(std::string_view name, const CVarValue& value) {
    CVarChangeHook hook = nullptr;
    CVarValue stored;
    {
        std::unique_lock lock(tableMutex_);
        auto it = definitions.find(name);
        if (it == definitions.end()) return CVarError::NotFound;
        const CVar& definition = it->second;
        if (definition.flags & CVarFlagReadOnly) return CVarError::ReadOnly;
        // Kinds are not converted: an Int32 given to a Double CVar is refused.
        if (value.kind() != definition.value.kind()) return CVarError::KindMismatch;
        // The validator may alter its argument, so it gets a copy. With clampBackgroundStyle,
        // setting 9 stores 5 and the hook is given 5.
        CVarValue candidate = value;
        if (definition.validator && !definition.validator(candidate)) return CVarError::Rejected;
        auto current = currentValues.find(name);
        if (current != currentValues.end())
            current->second = candidate;
        else
            currentValues.emplace(std::string(name), candidate);
        // Copied out because the definition may be used only while the lock is held.
        hook = definition.changeHook;
        if (hook) stored = std::move(candidate);
    }
    // Called without the lock, so a hook can itself read or set CVars; the mutex is not recursive.
    // By then another thread may already see the new value.
    if (hook) hook(stored);
    return CVarError::Ok;
}

// On failure the value is a default-constructed T, for example 0 or false, which looks like a real
// one; callers tell them apart by the error.
template <class T, CVarKind K>
CVarResult<T> SettingsStore::get(std::string_view name) const {
    if (name.empty()) return {T{}, CVarError::NotFound};
    std::shared_lock lock(tableMutex_);
    auto it = currentValues.find(name);
    if (it == currentValues.end()) return {T{}, CVarError::NotFound};
    if (it->second.kind() != K) return {T{}, CVarError::KindMismatch};
    return {it->second.as<K>(), CVarError::Ok};
}

CVarResult<std::int32_t> SettingsStore::getInt(std::string_view name) const {
    return get<std::int32_t, CVarKind::Int32>(name);
}
CVarResult<std::int64_t> SettingsStore::getInt64(std::string_view name) const {
    return get<std::int64_t, CVarKind::Int64>(name);
}
CVarResult<double> SettingsStore::getDouble(std::string_view name) const { return get<double, CVarKind::Double>(name); }
CVarResult<bool> SettingsStore::getBool(std::string_view name) const { return get<bool, CVarKind::Bool>(name); }
CVarResult<ColorRGB> SettingsStore::getColorRGB(std::string_view name) const {
    return get<ColorRGB, CVarKind::ColorRGB>(name);
}
CVarResult<ColorRGBA> SettingsStore::getColorRGBA(std::string_view name) const {
    return get<ColorRGBA, CVarKind::ColorRGBA>(name);
}

bool clampColorComponents(CVarValue& value) {
    if (value.kind() != CVarKind::ColorRGB) settingsInternalError("clampColorComponents: not a ColorRGB value.");
    // The loop variable is a reference, so the components are changed inside the caller's value.
    for (float& c : value.as<CVarKind::ColorRGB>()) c = std::clamp(c, 0.0f, 1.0f);
    return true;
}

bool clampBackgroundStyle(CVarValue& value) {
    if (value.kind() != CVarKind::Int32) settingsInternalError("clampBackgroundStyle: not an Int32 value.");
    auto& v = value.as<CVarKind::Int32>();
    // Both ends are allowed values: -1 becomes 0, 9 becomes 5, and 5 stays.
    v = std::clamp(v, 0, 5);
    return true;
}

bool clampInitialStructure(CVarValue& value) {
    if (value.kind() != CVarKind::Int32) settingsInternalError("clampInitialStructure: not an Int32 value.");
    auto& v = value.as<CVarKind::Int32>();
    // Out-of-range input is moved to the nearest end, so 7 becomes 6, and the set succeeds instead
    // of being rejected.
    v = std::clamp(v, 0, 6);
    return true;
}
