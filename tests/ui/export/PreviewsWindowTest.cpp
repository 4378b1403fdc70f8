#include "ui/export/PreviewsWindow.h"

#include "environment/SettingsStore.h"

#include <gtest/gtest.h>

#include <QVariant>

namespace {

TEST(PreviewsWindowSettings, StoredSizeLoadsClampedAndSavesBack) {
    struct Case {
        const char* name;
        QVariant stored;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"missing key", QVariant(), ImGuiLayerPreviews::Medium},
        {"small", 0u, ImGuiLayerPreviews::Small},
        {"large", 2u, ImGuiLayerPreviews::Large},
        {"beyond large", 7u, ImGuiLayerPreviews::Large},
    };
    SettingsStore& store = SettingsStore::instance();
    for (const Case& c : cases) {
        store.removeGroup("Previews");
        if (c.stored.isValid()) store.writeValue("Previews", "Size", c.stored);
        ImGuiLayerPreviews previews(nullptr);
        previews.loadSettings(store);
        EXPECT_EQ(previews.previewSize, c.expected) << c.name;
    }
    ImGuiLayerPreviews previews(nullptr);
    previews.previewSize = ImGuiLayerPreviews::Small;
    previews.saveSettings(store);
    EXPECT_EQ(store.readUInt64("Previews", "Size", 9), 0u);
    store.removeGroup("Previews");
}

} // namespace
