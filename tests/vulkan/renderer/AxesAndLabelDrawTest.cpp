#include "OneViewRendererFixture.h"

#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/ObjectComponents.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/renderdata/AxesRenderData.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/AxesAndLabelDraws.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"
#include "vulkan/text/FontManager.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;
constexpr std::uint32_t kAxesBit = 1u << 1;
constexpr std::uint32_t kLabelsBit = 1u << 5;

bool greenish(QRgb p) { return qGreen(p) > 2 * std::max(qRed(p), qBlue(p)) && qGreen(p) > 60; }
bool reddish(QRgb p) { return qRed(p) > 2 * std::max(qGreen(p), qBlue(p)) && qRed(p) > 60; }
bool whitish(QRgb p) { return std::min({qRed(p), qGreen(p), qBlue(p)}) > 200; }

struct Box {
    int left, top, right, bottom; // half-open
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Pixels that pass the test, inside and outside the box.
std::pair<int, int> count(const QImage& image, const Box& box, bool (*test)(QRgb)) {
    std::pair<int, int> n{0, 0};
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (test(image.pixel(x, y))) ++(box.contains(x, y) ? n.first : n.second);
    return n;
}

// The fixture's red atom at the centre of a blue background, with whatever `prepare` adds,
// rendered offscreen at kWidth x kHeight (one and a half times the view's height).
class AxesAndLabelDrawTest : public renderertest::OneViewRendererTest {
protected:
    void openView(const std::function<void(Structure&)>& prepare,
                  const std::function<void(SceneRenderer&)>& beforeInitialize = {}) {
        openOneAtomView([&](Structure& s) {
            AtomHandle(&s, atom).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            prepare(s);
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer(beforeInitialize));
        settle();
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            renderer->afterPresent();
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }
    void setVisibility(std::uint32_t clear) {
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->visibility &= ~clear;
    }
    QImage exportImage(const char* dumpName) {
        QImage image = renderImage(kWidth, kHeight);
        if (const char* folder = std::getenv("VX_TEST_IMAGE_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/" + dumpName + ".png"));
        return image;
    }
    bool haveDefaultFont() { return renderer->fonts().fontAtlas(kDefaultFontName) != nullptr; }
};

// A small triad (40 pixels in the view, 60 in the export) centred at (0.8, 0.3) of the view.
constexpr Box kTriadBox{98, 37, 158, 97};

void addSmallTriad(Structure& s, std::array<std::uint8_t, 3> shown, bool visible) {
    const std::uint32_t id = s.axesManager.create().entity;
    std::unique_lock lock(s.registryMutex);
    const auto e = ecs::toEntity(id);
    Scene::AxesStyleComponent style;
    style.length = 0.5f;
    style.width = 0.05f;
    style.arrowSize = 3.0f;
    style.position2D = {0.8f, 0.3f};
    s.registry.emplaceOrReplace<Scene::AxesStyleComponent>(e, style);
    Scene::AxesTypeComponent type = s.registry.get<Scene::AxesTypeComponent>(e);
    type.axisShown = shown;
    s.registry.emplaceOrReplace<Scene::AxesTypeComponent>(e, type);
    lock.unlock();
    EntityHandle(&s, id).setVisible(visible);
}

struct TriadCase {
    const char* name;
    std::array<std::uint8_t, 3> shown;
    bool visible;
    bool axesDisplayed; // the view's reference-axes switch
    bool expectRed;
    bool expectGreen;
};

class TriadDrawTest : public AxesAndLabelDrawTest, public testing::WithParamInterface<TriadCase> {};

TEST_P(TriadDrawTest, ArrowsAppearInTheirCornerOnlyWhenShown) {
    const TriadCase& c = GetParam();
    openView([&](Structure& s) { addSmallTriad(s, c.shown, c.visible); });
    if (HasFatalFailure()) return;
    if (!c.axesDisplayed) {
        setVisibility(kAxesBit);
        settle();
    }
    const QImage image = exportImage(c.name);
    const auto [redInside, redOutside] = count(image, kTriadBox, reddish);
    const auto [greenInside, greenOutside] = count(image, kTriadBox, greenish);
    EXPECT_EQ(redInside > 20, c.expectRed) << redInside;
    EXPECT_EQ(greenInside > 20, c.expectGreen) << greenInside;
    // Nothing of the triad spills out of its rectangle (the red atom sits at the centre).
    EXPECT_EQ(greenOutside, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, TriadDrawTest,
                         testing::Values(
                             // x red to the right, y green upwards, z towards the viewer.
                             TriadCase{"AllShown", {1, 1, 1}, true, true, true, true},
                             // Only the second axis hidden: its command draws no instance.
                             TriadCase{"SecondAxisHidden", {1, 0, 1}, true, true, true, false},
                             TriadCase{"EntityHidden", {1, 1, 1}, false, true, false, false},
                             TriadCase{"AxesSwitchedOff", {1, 1, 1}, true, false, false, false}),
                         [](const testing::TestParamInfo<TriadCase>& p) { return p.param.name; });

struct LabelCase {
    const char* name;
    std::int32_t style; // 0 on screen, 1 in the structure, 2 in the structure on top
    std::array<double, 3> position;
    bool visible;
    bool labelsDisplayed;
    Box box;
    bool expectText;
    bool expectOverAtom; // text pixels where the atom is
    std::array<double, 3> offset{}; // Offset kept from an earlier type
};

// The red atom's disc at the centre of the export.
constexpr Box kAtomBox{74, 42, 86, 54};

class LabelDrawTest : public AxesAndLabelDrawTest, public testing::WithParamInterface<LabelCase> {};

TEST_P(LabelDrawTest, TextShowsInsideItsBoxOnlyWhenShown) {
    const LabelCase& c = GetParam();
    openView([&](Structure& s) {
        LabelHandle label = s.labelManager.create(c.style);
        label.setLabelText("Test");
        label.setLabelPixelFontSize(16.0f);
        label.setLabelSceneFontSize(1.5f);
        label.setCoordinate(Scene::Vec3d{c.position[0], c.position[1], c.position[2]});
        label.setColor({1.0f, 1.0f, 1.0f, 1.0f});
        label.setVisible(c.visible);
        std::unique_lock lock(s.registryMutex);
        label.setSpatialShift(Scene::Vec3d{c.offset[0], c.offset[1], c.offset[2]});
    });
    if (HasFatalFailure()) return;
    if (!haveDefaultFont()) GTEST_SKIP() << "no default font";
    if (!c.labelsDisplayed) {
        setVisibility(kLabelsBit);
        settle();
    }
    const QImage image = exportImage(c.name);
    const auto [inside, outside] = count(image, c.box, whitish);
    EXPECT_EQ(inside > 15, c.expectText) << inside;
    EXPECT_EQ(outside, 0);
    const int overAtom = count(image, kAtomBox, whitish).first;
    EXPECT_EQ(overAtom > 3, c.expectOverAtom) << overAtom;
}

INSTANTIATE_TEST_SUITE_P(Cases, LabelDrawTest,
                         testing::Values(
                             // On screen, in the upper part of the view.
                             LabelCase{"OnScreen", 0, {0.5, 0.8, 0.0}, true, true, {40, 0, 120, 40}, true, false},
                             // An offset left from its time in the structure does not move it.
                             LabelCase{"OnScreenWithAnOldOffset", 0, {0.5, 0.8, 0.0}, true, true, {40, 0, 120, 40},
                                       true, false, {0.5, 0.5, 0.0}},
                             LabelCase{"OnScreenHidden", 0, {0.5, 0.8, 0.0}, false, true, {40, 0, 120, 40}, false, false},
                             LabelCase{"LabelsSwitchedOff", 0, {0.5, 0.8, 0.0}, true, false, {40, 0, 120, 40}, false,
                                       false},
                             // Over the atom at the centre of the view, drawn after the scene.
                             LabelCase{"OverlayOverTheAtom", 0, {0.5, 0.5, 0.0}, true, true, {40, 28, 120, 68}, true,
                                       true},
                             // At the atom's centre: in front of it only when drawn on top.
                             LabelCase{"InStructureOnTop", 2, {0.0, 0.0, 0.0}, true, true, {30, 18, 130, 78}, true,
                                       true},
                             LabelCase{"InStructure", 1, {0.0, 0.0, 0.0}, true, true, {30, 18, 130, 78}, true, false}),
                         [](const testing::TestParamInfo<LabelCase>& p) { return p.param.name; });

// The overlay pass over an already drawn view: with the labels switched off in the view it
// records nothing at all, so the targets keep the layout the composite expects.
TEST_F(AxesAndLabelDrawTest, OverlayPassRecordsOnlyWhileLabelsAreShown) {
    openView([&](Structure& s) { s.labelManager.create(0).setLabelText("Test"); });
    if (HasFatalFailure()) return;
    if (!haveDefaultFont()) GTEST_SKIP() << "no default font";
    std::lock_guard lock(renderer->recordMutex());
    ViewFrameContext view = renderer->makeViewFrameContext(*viewport, *structure, binding->camera, false);
    ASSERT_NE(view.pass.labels, nullptr);
    ASSERT_EQ(view.pass.labels->onScreenLabels.size(), 1u);
    std::array<bool, 2> recorded{true, false};
    ASSERT_TRUE(context->submitAndWait([&](VkCommandBuffer& commandBuffer) {
        view.pass.commandBuffer = commandBuffer;
        view.pass.kindFilterBits = static_cast<std::uint16_t>(0xFFFFu & ~kLabelsBit);
        recorded[0] = recordOverlayLabelPass(view.pass);
        view.pass.kindFilterBits = 0xFFFF;
        recorded[1] = recordOverlayLabelPass(view.pass);
    }));
    EXPECT_FALSE(recorded[0]);
    EXPECT_TRUE(recorded[1]);
}

// A half-transparent green label drawn on top at the red atom's centre, with the device's
// 64-bit atomics and without them, as Vulkan.EnableAtomic64 chooses.
class TranslucentLabelTest : public AxesAndLabelDrawTest, public testing::WithParamInterface<bool> {
protected:
    VulkanOptions deviceOptions() const override {
        VulkanOptions options = testVulkanOptions();
        options.enableAtomic64 = GetParam();
        return options;
    }
    void openLabelView(const std::function<void(SceneRenderer&)>& beforeInitialize = {}) {
        openView(
            [](Structure& s) {
                LabelHandle label = s.labelManager.create(2);
                // One stroke a few pixels wide down the middle of the atom.
                label.setLabelText("I");
                label.setLabelSceneFontSize(4.5f);
                label.setCoordinate(Scene::Vec3d{0.0, 0.0, 0.0});
                label.setColor({0.0f, 1.0f, 0.0f, 0.5f});
            },
            beforeInitialize);
        if (HasFatalFailure()) return;
        ASSERT_EQ(context->capabilities().contains(DeviceCapability::Atomic64), GetParam())
            << "the device lacks 64-bit atomics";
    }
    LabelRenderData& structureLabels() {
        return dynamic_cast<ViewportRenderDataImpl&>(*viewport->renderData).labels();
    }
    // The label's pixels over the atom: those where both show, and those of the label alone.
    std::pair<int, int> overAtom(const QImage& image) {
        std::pair<int, int> n{0, 0};
        for (int y = kAtomBox.top; y < kAtomBox.bottom; ++y)
            for (int x = kAtomBox.left; x < kAtomBox.right; ++x) {
                const QRgb p = image.pixel(x, y);
                if (qGreen(p) > 60 && qRed(p) > 40) ++n.first;
                if (qGreen(p) > 200 && qRed(p) < 10) ++n.second;
            }
        return n;
    }
};

TEST_P(TranslucentLabelTest, HalfTransparentLabelMixesWithTheAtomBehind) {
    openLabelView();
    if (HasFatalFailure()) return;
    if (!haveDefaultFont()) GTEST_SKIP() << "no default font";
    ASSERT_EQ(structureLabels().translucentLabels.size(), 1u);
    EXPECT_GT(renderer->alphaBuffer().usedNodes, 0u) << "the label's fragments went to the lists";
    const QImage image = exportImage(GetParam() ? "TranslucentLabelAtomic64" : "TranslucentLabel");
    const auto [mixed, labelAlone] = overAtom(image);
    EXPECT_GT(mixed, 3) << "the atom shows through the label";
    EXPECT_EQ(labelAlone, 0);
}

// With no pool nothing blends: the label is drawn with the opaque ones and hides the atom.
TEST_P(TranslucentLabelTest, WithoutAPoolTheLabelIsDrawnOpaque) {
    RendererSettings::instance().vulkanSettings.alphaBufferSize = 0;
    openLabelView([](SceneRenderer& r) { r.alphaBuffer().readConfiguredSize = [] { return std::optional(0); }; });
    if (HasFatalFailure()) return;
    if (!haveDefaultFont()) GTEST_SKIP() << "no default font";
    EXPECT_FALSE(RendererSettings::instance().hasOption(RendererOption::Transparency));
    const QImage image = exportImage(GetParam() ? "OpaqueLabelAtomic64" : "OpaqueLabel");
    EXPECT_GT(overAtom(image).second, 3) << "label pixels with nothing of the atom";
}

INSTANTIATE_TEST_SUITE_P(Atomics, TranslucentLabelTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "Atomic64" : "NoAtomic64");
                         });

AxesDrawInfo triadAt(float x, float y, float pivotX, float pivotY, float size) {
    AxesDrawInfo info;
    info.screenPosition = {x, y};
    info.pivot = {pivotX, pivotY};
    info.scaledLength = size;
    return info;
}

TEST(AxesRectangle, PlacesTheAnchorOnTheScreenPositionAndClipsTheScissorToTheView) {
    struct Case {
        const char* name;
        AxesDrawInfo info;
        std::array<float, 2> scale;
        float windowScale;
        std::array<float, 4> viewport; // x, y, w, h
        VkRect2D scissor;
    };
    const Case cases[] = {
        // Centre anchor at the middle of a 200 x 100 view; y counts up from the bottom.
        {"Centred", triadAt(0.5f, 0.5f, 0.5f, 0.5f, 40.0f), {1, 1}, 1, {80, 30, 40, 40}, {{80, 30}, {40, 40}}},
        {"LowerRightAnchor", triadAt(1.0f, 0.0f, 1.0f, 0.0f, 40.0f), {1, 1}, 1, {160, 60, 40, 40}, {{160, 60}, {40, 40}}},
        // Half over the left and top edges: the scissor keeps the part inside.
        {"OverTheCorner", triadAt(0.0f, 1.0f, 0.5f, 0.5f, 40.0f), {1, 1}, 1, {-20, -20, 40, 40}, {{0, 0}, {20, 20}}},
        // An export at twice the size and a window scale of 1.5 make it three times larger.
        {"Scaled", triadAt(0.5f, 0.5f, 0.5f, 0.5f, 20.0f), {2, 2}, 1.5f, {70, 20, 60, 60}, {{70, 20}, {60, 60}}},
        // Positions round half away from zero.
        {"Rounded", triadAt(0.5f, 0.5f, 0.5f, 0.5f, 41.0f), {1, 1}, 1, {80, 30, 41, 41}, {{80, 30}, {41, 41}}},
    };
    for (const Case& c : cases) {
        const AxesRectangle r = axesRectangle(c.info, 200, 100, c.scale, c.windowScale);
        EXPECT_EQ((std::array<float, 4>{r.viewport.x, r.viewport.y, r.viewport.width, r.viewport.height}), c.viewport)
            << c.name;
        EXPECT_EQ(r.scissor.offset.x, c.scissor.offset.x) << c.name;
        EXPECT_EQ(r.scissor.offset.y, c.scissor.offset.y) << c.name;
        EXPECT_EQ(r.scissor.extent.width, c.scissor.extent.width) << c.name;
        EXPECT_EQ(r.scissor.extent.height, c.scissor.extent.height) << c.name;
    }
}

} // namespace
