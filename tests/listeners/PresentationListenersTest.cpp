#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"

#include <gtest/gtest.h>

namespace {

// The renderer settings are process-wide: each test leaves them as it found them.
class PresentationListeners : public ::testing::Test {
protected:
    void SetUp() override {
        savedQuality_ = settings.modelQuality;
        savedFrameRate_ = settings.frameRateSettings;
    }
    void TearDown() override {
        settings.modelQuality = savedQuality_;
        settings.frameRateSettings = savedFrameRate_;
    }

    RendererSettings& settings = RendererSettings::instance();
    StructureList structures;
    ListenerTestServices services{structures};

private:
    std::uint8_t savedQuality_ = 2;
    FrameRateSettings savedFrameRate_;
};

TEST_F(PresentationListeners, ModelQualityIsKeptWithinItsFourLevels) {
    for (auto [requested, kept] : {std::pair<int, int>{0, 1}, {1, 1}, {3, 3}, {4, 4}, {9, 4}}) {
        services.bus.trigger(SetModelQualityEvent{static_cast<std::uint8_t>(requested)});
        EXPECT_EQ(settings.modelQuality, kept) << requested;
    }
}

// A choice from the menu is kept as the user's own (and so saved), and every shown
// structure is brought up to date at the next frame.
TEST_F(PresentationListeners, SampleCountChoiceIsKeptAsChosenAndUpdatesTheStructures) {
    for (auto [requested, kept] : {std::pair<std::uint32_t, int>{0, 1}, {2, 2}, {4, 4}, {16, 8}}) {
        settings.frameRateSettings.msaaChosen = false;
        services.bus.enqueue(SetMultisamplingEvent{requested});
        services.bus.flush();
        EXPECT_EQ(settings.frameRateSettings.msaaSamples, kept) << requested;
        EXPECT_TRUE(settings.frameRateSettings.msaaChosen) << requested;
        EXPECT_EQ(services.bus.queued<UpdateAllStructuresEvent>(), 1u) << requested;
        services.bus.flush();
        EXPECT_EQ(services.bus.queued(), 0u) << requested;
    }
}

} // namespace
