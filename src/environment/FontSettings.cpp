#include "environment/FontSettings.h"

#include "environment/SettingsStore.h"

#include <algorithm>

namespace {

constexpr const char* kGroup = "Font";

// Like std::clamp, but a NaN (a stored "nan") becomes the lower bound.
float clampStored(float value, float low, float high) {
    if (!(value >= low)) return low;
    return value > high ? high : value;
}

} // namespace

void FontSettings::load() {
    SettingsStore& store = SettingsStore::instance();
    fontFilename = store.readString(kGroup, "FontFilename", "Roboto-Regular.ttf");
    fontSize = clampStored(store.readFloat(kGroup, "FontSize", fontSize), 10.0f, 96.0f);
    fontScaling = clampStored(store.readFloat(kGroup, "FontScaling", fontScaling), 0.5f, 4.0f);
}

void FontSettings::save() const {
    SettingsStore& store = SettingsStore::instance();
    store.writeValue(kGroup, "FontFilename", QString::fromStdString(fontFilename));
    store.writeValue(kGroup, "FontSize", static_cast<double>(clampStored(fontSize, 10.0f, 96.0f)));
    store.writeValue(kGroup, "FontScaling", static_cast<double>(clampStored(fontScaling, 0.5f, 4.0f)));
}
