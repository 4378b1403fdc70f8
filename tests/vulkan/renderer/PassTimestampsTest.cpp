/*
 * Draws one atom through the fixture's frame loop and checks what the pass timestamps report
 * before they are enabled, after a recorded view, after a frame without one, and after a release.
 */
#include "OneViewRendererFixture.h"

#include "vulkan/renderer/PassTimestamps.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <vector>

namespace {

class PassTimestampsTest : public renderertest::OneViewRendererTest {};

TEST_F(PassTimestampsTest, RecordedViewHasATimePerPassAndNothingWhileOff) {
    openOneAtomView();
    ASSERT_TRUE(makeRenderer());
    PassTimestamps& timestamps = renderer->passTimestamps();
    ASSERT_TRUE(frame());
    EXPECT_TRUE(timestamps.read().empty()) << "off by default: the frame writes no timestamps";

    if (!timestamps.enable()) GTEST_SKIP() << "the queue has no timestamps";
    // Forces a redraw of a view that has not changed, so that the next frame records it and has
    // passes to time.
    binding->forceRedraw = 1;
    ASSERT_TRUE(frame());
    ASSERT_EQ(renderer->lastRecordedViews(), 1u);
    const std::vector<double> ms = timestamps.read();
    ASSERT_EQ(ms.size(), std::size_t{PassTimestamps::kMarkCount});
    double total = 0.0;
    for (double pass : ms) {
        EXPECT_GE(pass, 0.0);
        total += pass;
    }
    EXPECT_GT(total, 0.0) << "the passes of a drawn view take some time";

    // A frame that draws no view leaves only its first timestamp: nothing to report.
    ASSERT_TRUE(frame());
    ASSERT_TRUE(frame());
    // Whether this frame draws is up to the renderer, so the check applies only when it recorded
    // no view.
    if (renderer->lastRecordedViews() == 0) {
        EXPECT_TRUE(timestamps.read().empty());
    }

    // Release destroys the pool; a re-initialised renderer starts with timestamps off.
    renderer->release();
    EXPECT_FALSE(timestamps.enabled());
    ASSERT_TRUE(renderer->initialize());
}

} // namespace
