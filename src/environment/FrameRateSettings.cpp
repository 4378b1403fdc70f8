#include "environment/FrameRateSettings.h"

#include "environment/SettingsStore.h"

#include <QVariant>

#include <algorithm>

namespace {

constexpr const char* kGroup = "Renderer";

std::uint32_t msaaForSaving(std::int32_t samples) {
    const std::uint32_t n = static_cast<std::uint32_t>(samples);
    if (n == 0) return 1;
    return std::min<std::uint32_t>(n, 8);
}

// Like std::clamp, but a NaN (a stored "nan") becomes the lower bound.
float clampStored(float value, float low, float high) {
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

} // namespace

void FrameRateSettings::load() {
    SettingsStore& store = SettingsStore::instance();
    maxFps = clampStored(store.readFloat(kGroup, "MaxFPS", maxFps), 5.0f, 300.0f);

    msaaChosen = msaaChosen || store.readValue(kGroup, "MSAA", QVariant()).isValid();
    std::uint32_t samples = static_cast<std::uint32_t>(store.readInt(kGroup, "MSAA", msaaSamples));
    if (samples == 0) samples = 1;
    if (samples >= 8) samples = 8;
    if (samples > 2 && (samples & 1u)) samples = 1;
    msaaSamples = static_cast<std::int32_t>(samples);

    limitFps = store.readBool(kGroup, "LimitFPS", limitFps);
}

void FrameRateSettings::save() const {
    SettingsStore& store = SettingsStore::instance();
    store.writeValue(kGroup, "MaxFPS", static_cast<double>(clampStored(maxFps, 5.0f, 300.0f)));
    if (msaaChosen) store.writeValue(kGroup, "MSAA", static_cast<std::int32_t>(msaaForSaving(msaaSamples)));
    store.writeValue(kGroup, "LimitFPS", limitFps);
}

std::uint8_t clampModelQuality(std::uint32_t stored) {
    const std::uint8_t q = static_cast<std::uint8_t>(stored & 0xFFu);
    return std::clamp<std::uint8_t>(q, 1, 4);
}

void loadModelQuality(std::uint8_t& modelQuality) {
    modelQuality = clampModelQuality(static_cast<std::uint32_t>(SettingsStore::instance().readInt(kGroup, "Quality", 2)));
}

void saveModelQuality(std::uint8_t modelQuality) {
    SettingsStore::instance().writeValue(kGroup, "Quality", static_cast<std::int32_t>(std::clamp<std::uint8_t>(modelQuality, 1, 4)));
}
