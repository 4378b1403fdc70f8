/*
 * Defines a fixed set of "Vulkan." CVars, overrides them from a settings file and offers typed
 * getters for them. One table, kCVars, drives both steps: the constructor registers each row with
 * its default, and visit() finds the row for each file key and converts the value by the row's
 * rule. The values live in the shared SettingsStore, where the getters look them up by name, so
 * the constructor has to run before either visit() or a getter.
 */
#include "environment/VulkanSettings.h"

#include "environment/SettingsLog.h"
#include "environment/SettingsStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

// The rules differ mostly in how they treat a value of the wrong type: IntClamped goes back to the
// default, while the other two leave whatever the CVar holds.
enum class Rule {
    Bool,           // boolean, or integer > 0; other types leave the CVar
    IntClamped,     // integer limited to [low, high]; other types set the default
    LowByteClamped, // integer, low eight bits unsigned, limited to high; other types leave the CVar
};

// name is the full CVar name and key the shorter spelling used in the file. low and high are not
// used for Bool rows, and LowByteClamped reads only high.
struct VulkanCVar {
    const char* name;
    const char* key;
    Rule rule;
    std::int32_t defaultValue; // 0/1 for booleans
    std::int32_t low;
    std::int32_t high;
    const char* description;
};

// In definition order.
constexpr VulkanCVar kCVars[] = {
    {"Vulkan.AlphaBufferSize", "AlphaBufferSize", Rule::IntClamped, 1024, 0, 4096, ""},
    {"Vulkan.DeviceSelectionPolicy", "DeviceSelectionPolicy", Rule::LowByteClamped, 0, 0, 6, ""},
    {"Vulkan.EnableAdaptiveResize", "EnableAdaptiveResize", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.EnableAtomic64", "EnableAtomic64", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.EnableFloat16", "EnableFloat16", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.EnablePipelineCache", "EnablePipelineCache", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.EnableRaytracing", "EnableRaytracing", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.EnableThreadedCommandBufferRecording", "EnableThreadedCommandBufferRecording", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.EnableValidationLayer", "EnableValidationLayer", Rule::Bool, 0, 0, 0, ""},
    {"Vulkan.EnableVideoMemoryCheck", "EnableVideoMemoryCheck", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.FixAMDSwitchableGraphics", "FixAMDSwitchableGraphics", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.FixIntelMesaAtomic64", "FixIntelMesaAtomic64", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.FixIntelFloat16", "FixIntelFloat16", Rule::IntClamped, 1, 0, 2, ""},
    {"Vulkan.ProbeVulkanLibrary", "ProbeVulkanLibrary", Rule::Bool, 1, 0, 0, ""},
    {"Vulkan.WaitForPresent", "WaitForPresent", Rule::Bool, 0, 0, 0, ""},
    {"Vulkan.ShowTimings", "ShowTimings", Rule::Bool, 0, 0, 0, ""},
    {"Vulkan.MaxExportWidth", "MaxExportWidth", Rule::IntClamped, 10000, 0, 65535,
     "The maximum width in pixels for an image export."},
    {"Vulkan.MaxExportHeight", "MaxExportHeight", Rule::IntClamped, 10000, 0, 65535,
     "The maximum height in pixels for an image export."},
};

// The low 32 bits of a TOML integer, as a signed number.
std::optional<std::int32_t> fileInteger(const toml::node& node) {
    // Going through uint32_t keeps the value modulo 2^32: 4294967297 becomes 1 and 2147483648
    // becomes -2147483648. The range limits are applied after this wrap.
    if (auto v = node.value_exact<std::int64_t>()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(*v));
    return std::nullopt;
}

// nullopt means "do not touch the CVar"; visit() then makes no setCVar call.
std::optional<CVarValue> valueFromFile(const VulkanCVar& row, const toml::node& node) {
    const std::optional<std::int32_t> integer = fileInteger(node);
    switch (row.rule) {
    case Rule::Bool:
        if (auto b = node.value_exact<bool>()) return CVarValue::boolean(*b);
        // The test sees the wrapped number, so -1 gives false and so does 4294967296, whose low 32
        // bits are zero.
        if (integer) return CVarValue::boolean(*integer > 0);
        return std::nullopt;
    case Rule::IntClamped:
        // With the "AlphaBufferSize" row, 5000 becomes 4096, -1 becomes 0 and a string gives 1024.
        return CVarValue::int32(integer ? std::clamp(*integer, row.low, row.high) : row.defaultValue);
    case Rule::LowByteClamped:
        if (!integer) return std::nullopt;
        // The cast keeps the low byte before the limit applies: 260 becomes 4, while -1 becomes
        // 255 and is then limited to 6. No lower bound is needed because an unsigned byte cannot
        // be negative.
        return CVarValue::int32(std::min<std::int32_t>(static_cast<std::uint8_t>(*integer), row.high));
    }
    return std::nullopt;
}

// A missing boolean is reported as an internal error instead of being replaced by a default, so
// the name passed in must match a Bool row of kCVars exactly.
bool getRequiredBool(const char* name) {
    const CVarResult<bool> result = SettingsStore::instance().getBool(name);
    if (!result) settingsInternalError(fmt::format("The CVar '{:s}' is missing or of another kind.", name));
    return result.value;
}

} // namespace

VulkanSettings::VulkanSettings() {
    alphaBufferSize = 1024;
    deviceSelectionPolicy = 0;
    SettingsStore& store = SettingsStore::instance();
    // Only the default and the description are registered; low and high stay in this file. That is
    // why the integer getters clamp again.
    for (const VulkanCVar& row : kCVars) {
        if (row.rule == Rule::Bool)
            store.defineBoolCVar(row.name, row.defaultValue != 0, row.description);
        else
            store.defineIntCVar(row.name, row.defaultValue, row.description, 0);
    }
}

// Returns false only when there is no "Vulkan" table. Unknown keys and unusable values do not
// change the result. The values go to the store and not to this object's fields.
bool VulkanSettings::visit(const toml::table& root) {
    const toml::table* table = root.at_path("Vulkan").as_table();
    if (!table) {
        logAppWarning(fmt::format("No Vulkan settings found in config file ('{:s}')!", "Vulkan.toml"));
        return false;
    }
    SettingsStore& store = SettingsStore::instance();
    for (const auto& [key, node] : *table) {
        // The comparison is exact, including case; a key without a row is skipped silently.
        const auto row = std::find_if(std::begin(kCVars), std::end(kCVars),
                                      [name = key.str()](const VulkanCVar& r) { return name == r.key; });
        if (row == std::end(kCVars)) continue;
        if (std::optional<CVarValue> value = valueFromFile(*row, node)) store.setCVar(row->name, *value);
    }
    return true;
}

bool getVulkanEnableValidationLayer() { return getRequiredBool("Vulkan.EnableValidationLayer"); }
bool getVulkanEnableAdaptiveResize() { return getRequiredBool("Vulkan.EnableAdaptiveResize"); }
bool getVulkanEnablePipelineCache() { return getRequiredBool("Vulkan.EnablePipelineCache"); }
bool getVulkanEnableThreadedCommandBufferRecording() {
    return getRequiredBool("Vulkan.EnableThreadedCommandBufferRecording");
}
bool getVulkanProbeVulkanLibrary() { return getRequiredBool("Vulkan.ProbeVulkanLibrary"); }
bool getVulkanEnableVideoMemoryCheck() { return getRequiredBool("Vulkan.EnableVideoMemoryCheck"); }
bool getVulkanWaitForPresent() { return getRequiredBool("Vulkan.WaitForPresent"); }
bool getVulkanEnableAtomic64() { return getRequiredBool("Vulkan.EnableAtomic64"); }
bool getVulkanEnableFloat16() { return getRequiredBool("Vulkan.EnableFloat16"); }
bool getVulkanFixAMDSwitchableGraphics() { return getRequiredBool("Vulkan.FixAMDSwitchableGraphics"); }
bool getVulkanFixIntelMesaAtomic64() { return getRequiredBool("Vulkan.FixIntelMesaAtomic64"); }

std::int32_t getVulkanFixIntelFloat16() {
    const CVarResult<std::int32_t> result = SettingsStore::instance().getInt("Vulkan.FixIntelFloat16");
    // The stored value is clamped because the store was given no limits. The fallback 1 repeats
    // the default in kCVars, so the two should change together.
    return result ? std::clamp(result.value, 0, 2) : 1;
}

std::uint8_t getVulkanDeviceSelectionPolicy() {
    const CVarResult<std::int32_t> result = SettingsStore::instance().getInt("Vulkan.DeviceSelectionPolicy");
    // Clamping comes before the narrowing cast, so a stored 260 gives 6 here; the cast alone would
    // give 4.
    return result ? static_cast<std::uint8_t>(std::clamp(result.value, 0, 6)) : 0;
}
