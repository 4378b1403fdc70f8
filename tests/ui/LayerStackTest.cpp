/*
 * Checks how LayerStack holds, orders, draws and drops its layers, and which layers it starts
 * with. Recording layers write their names to a log as they are drawn, so the log of a frame is
 * the drawing order. Pushed layers are drawn by ascending key; a deferred push is merged when the
 * frame ends, and a closed layer leaves when the next one starts. The later tests use the built-in
 * layers and their tiles instead.
 */
#include "ImGuiTestContext.h"

#include "ui/shell/LayerFactory.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/ProgressPopups.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Appends its name to a shared log when drawn; the draw may also run an action.
class RecordingLayer : public ImGuiLayer {
public:
    RecordingLayer(LayerStack* stack, std::string name, std::uint32_t key, std::vector<std::string>& log)
        : ImGuiLayer(stack, 1000), name_(std::move(name)), log_(log) {
        // The key decides the place in the drawing order. Visible is set here because the stack
        // skips a layer unless it is both enabled and visible.
        drawOrderKey = key;
        visible = true;
    }
    void onImGuiRender() override {
        log_.push_back(name_);
        // Runs after the name is logged, so a layer that closes itself or pushes others still
        // appears in this frame's log.
        if (onDraw) onDraw();
    }
    std::function<void()> onDraw;

private:
    std::string name_;
    std::vector<std::string>& log_;
};

class LayerFrames : public ::testing::Test {
protected:
    // One frame of the stack; returns the names of our layers drawn in it, in order.
    std::vector<std::string> frame() {
        // Cleared first, so the result covers one frame. The stack's own layers are drawn too but
        // do not write to this log.
        log.clear();
        imgui.frame([this] { stack.drawFrame(); });
        return log;
    }
    // The stack takes over the unique pointer and holds the layer as a shared one, so the raw
    // address is kept to find it again. The result is empty if the stack does not hold it.
    std::shared_ptr<RecordingLayer> pushNow(const std::string& name, std::uint32_t key) {
        auto layer = std::make_unique<RecordingLayer>(&stack, name, key, log);
        RecordingLayer* raw = layer.get();
        EXPECT_TRUE(stack.push(std::move(layer)));
        for (const auto& held : stack.layers())
            if (held.get() == raw) return std::static_pointer_cast<RecordingLayer>(held);
        return {};
    }

    // Declared before the stack, so the ImGui context exists first and is destroyed after it.
    uitest::ImGuiTestContext imgui;
    LayerStack stack{nullptr};
    std::vector<std::string> log;
};

} // namespace

TEST_F(LayerFrames, LayersPushedDuringAFrameAreDrawnFromTheNextInKeyOrder) {
    std::shared_ptr<RecordingLayer> host = pushNow("host", 100);
    host->onDraw = [this, &host] {
        // Pushed in descending key order, so the expected 150 before 200 shows sorting rather than
        // insertion order.
        stack.pushDeferred(std::make_unique<RecordingLayer>(&stack, "k200", 200, log));
        stack.pushDeferred(std::make_unique<RecordingLayer>(&stack, "k150", 150, log));
        // Clears the action, so the second frame pushes nothing more.
        host->onDraw = nullptr;
    };
    EXPECT_EQ(frame(), (std::vector<std::string>{"host"}));
    EXPECT_EQ(stack.pendingCount(), 0u) << "merged at the end of the frame that pushed them";
    EXPECT_EQ(frame(), (std::vector<std::string>{"host", "k150", "k200"}));
}

TEST_F(LayerFrames, ALayerClosedInItsDrawGoesAtTheNextFrameAndTheOthersKeepTheirOrder) {
    pushNow("a", 110);
    std::shared_ptr<RecordingLayer> closing = pushNow("b", 120);
    pushNow("c", 130);
    closing->onDraw = [&closing] { closing->closed = true; };
    // Counts are compared with this value because the stack also holds its built-in layers.
    const std::size_t before = stack.layers().size();
    EXPECT_EQ(frame(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(stack.layers().size(), before) << "still held until the next frame starts";
    EXPECT_EQ(frame(), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(stack.layers().size(), before - 1);
}

TEST_F(LayerFrames, TheSameObjectIsHeldOnce) {
    auto layer = std::make_unique<RecordingLayer>(&stack, "once", 100, log);
    RecordingLayer* raw = layer.get();
    ASSERT_TRUE(stack.push(std::move(layer)));
    const std::size_t count = stack.layers().size();

    // A second owner of an object the stack already holds, made to offer the same address twice. A
    // refused push must leave the pointer set, and it must be released before it goes out of
    // scope, or the layer would be deleted twice.
    std::unique_ptr<RecordingLayer> again(raw);
    EXPECT_FALSE(stack.push(std::move(again)));
    ASSERT_TRUE(again) << "a refused layer stays with the caller";
    EXPECT_FALSE(stack.pushDeferred(std::move(again)));
    ASSERT_TRUE(again);
    again.release(); // the stack owns it

    auto deferred = std::make_unique<RecordingLayer>(&stack, "deferred", 100, log);
    RecordingLayer* deferredRaw = deferred.get();
    EXPECT_TRUE(stack.pushDeferred(std::move(deferred)));
    std::unique_ptr<RecordingLayer> deferredAgain(deferredRaw);
    EXPECT_FALSE(stack.pushDeferred(std::move(deferredAgain))) << "already pending";
    // The pending queue owns the layer although it has not been merged yet, so this pointer has to
    // let go as well.
    deferredAgain.release();

    // An empty pointer is refused by both ways of pushing.
    EXPECT_FALSE(stack.push(std::unique_ptr<ImGuiLayer>()));
    EXPECT_FALSE(stack.pushDeferred(std::unique_ptr<RecordingLayer>()));
    EXPECT_EQ(stack.layers().size(), count);
    // No frame has run, so the one accepted deferred layer is still pending and the count of held
    // layers has not moved.
    EXPECT_EQ(stack.pendingCount(), 1u);
}

TEST_F(LayerFrames, OnlyLayersBothEnabledAndVisibleAreDrawn) {
    struct Case {
        const char* name;
        bool enabled;
        bool visible;
        bool drawn;
    };
    const Case cases[] = {
        {"both", true, true, true},
        {"hidden", true, false, false},
        {"disabled", false, true, false},
        {"neither", false, false, false},
    };
    std::uint32_t key = 300;
    for (const Case& c : cases) {
        // Each case gets its own key, 300 to 303, so no two of them compete for a place.
        std::shared_ptr<RecordingLayer> layer = pushNow(c.name, key++);
        layer->enabled = c.enabled;
        layer->visible = c.visible;
    }
    const std::size_t count = stack.layers().size();
    EXPECT_EQ(frame(), (std::vector<std::string>{"both"}));
    EXPECT_EQ(stack.layers().size(), count) << "undrawn layers are kept";
}

TEST(PersistentLayersTest, TheStackStartsWithTheTwentyPersistentLayers) {
    struct Row {
        const char* name;
        std::int32_t typeId;
        std::uint32_t key;
    };
    // In the order the stack creates them; the sequence numbers follow that order.
    const Row rows[] = {
        {"side bar", 57, 5},       {"main menu", 43, 10},    {"file tabs", 33, 15},
        {"importing", 5, 997},     {"loading", 6, 998},      {"saving", 8, 994},
        {"calculating", 7, 996},
        {"layout host", 42, 20},   {"navigator", 36, 97},    {"previews", 48, 145},
        {"inspector", 41, 49},     {"metadata", 44, 151},    {"atoms", 3, 96},
        {"bonds", 10, 101},        {"bond angles", 9, 104},  {"BVS", 11, 210},
        {"CShM", 19, 211},         {"CHN", 16, 212},         {"VSA", 61, 213},
        {"default layout", 59, 31337},
    };
    // Built without an ImGui context, so creating the persistent layers must not call into ImGui.
    LayerStack stack(nullptr);
    ASSERT_EQ(stack.layers().size(), std::size(rows));
    std::int32_t sequence = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::shared_ptr<ImGuiLayer> layer = stack.findByType(row.typeId);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->drawOrderKey, row.key);
        // Numbers run from 1 to 20 in creation order, so moving a row or adding a layer in between
        // shifts those after it.
        EXPECT_EQ(layer->sequence, ++sequence);
        EXPECT_TRUE(layer->enabled && layer->visible);
        EXPECT_FALSE(layer->closed);
        // No frame has been drawn yet, so the flag is still set.
        EXPECT_TRUE(layer->firstFrame);
    }
    // The stack keeps its layers by key, not by creation: atoms (96) is created after navigator
    // (97) but comes before it. Equal keys are allowed.
    for (std::size_t i = 1; i < stack.layers().size(); ++i)
        EXPECT_LE(stack.layers()[i - 1]->drawOrderKey, stack.layers()[i]->drawOrderKey);
    // A type that is not among the persistent ones is not found until something creates it.
    EXPECT_FALSE(stack.findByType(LayerTypeId::About));
}

TEST(PersistentLayersTest, ToolWindowsAreTabsOfTheLayout) {
    uitest::ImGuiTestContext imgui;
    LayerStack stack(nullptr);
    imgui.frame([&stack] { stack.drawFrame(); });
    imgui.frame([&stack] { stack.drawFrame(); });
    // The first window of each tile is shown; the others wait as its tabs.
    for (const char* name : {"Navigator###Navigator", "Inspector###Inspector", "Atoms###Atoms", "BVS###BVS"})
        EXPECT_TRUE(uitest::ImGuiTestContext::windowShown(name)) << name;
    for (const char* name : {"VSA###VSA", "Previews###Previews", "Metadata###Metadata", "Bond Angles###BondAngles"})
        EXPECT_FALSE(uitest::ImGuiTestContext::windowShown(name)) << name;
    // The tile lists all four windows, shown or not, in the order of their keys 210 to 213.
    EXPECT_EQ(stack.tiledLayout.tabs(LayoutTile::LowerRight),
              (std::vector<std::string>{"BVS###BVS", "CShM###CShM", "CHN###CHN", "VSA###VSA"}));
    EXPECT_TRUE(uitest::ImGuiTestContext::windowShown(TiledLayout::kHostWindowName));
}

// A closed tool window opened again from the menu is the selected tab of its tile.
TEST(PersistentLayersTest, AReopenedToolWindowIsSelectedInItsTile) {
    uitest::ImGuiTestContext imgui;
    LayerStack stack(nullptr);
    for (int i = 0; i < 3; ++i) imgui.frame([&stack] { stack.drawFrame(); });
    ASSERT_TRUE(uitest::ImGuiTestContext::windowShown("Inspector###Inspector"));
    stack.findByType(LayerTypeId::Inspector)->closed = true;
    // The closed layer is dropped at the start of the first of these frames, and the rest give the
    // tile time to settle on its neighbour.
    for (int i = 0; i < 3; ++i) imgui.frame([&stack] { stack.drawFrame(); });
    EXPECT_TRUE(uitest::ImGuiTestContext::windowShown("Metadata###Metadata")) << "its neighbour took the tile";
    imgui.frame([&stack] {
        // The old layer is gone from the stack by now, so this has to create a new one. It is
        // called inside the frame, before the stack draws.
        EXPECT_TRUE(showOrCreateLayer(stack, LayerTypeId::Inspector));
        stack.drawFrame();
    });
    for (int i = 0; i < 3; ++i) imgui.frame([&stack] { stack.drawFrame(); });
    // Being open is not enough: Metadata had taken the tile, so the returning window must also win
    // back the selection.
    EXPECT_TRUE(stack.tiledLayout.isSelected("Inspector###Inspector"));
    EXPECT_TRUE(uitest::ImGuiTestContext::windowShown("Inspector###Inspector"));
}
