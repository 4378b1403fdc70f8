#include "OneViewRendererFixture.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/FrameRecording.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QVulkanDeviceFunctions>

#include <array>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

namespace {

using renderertest::kViewSize;

class SceneRendererTest : public renderertest::OneViewRendererTest {
protected:
    // One atom in a view of a visible window, drawn on demand, after three frames and the
    // preview's interval have settled it.
    void openVisibleViewDrawnOnDemand() {
        RendererSettings::instance().setOption(RendererOption::RenderOnDemand, true);
        openOneAtomView();
        ASSERT_TRUE(makeRenderer());
        FrameDocuments documents;
        documents.structures = [this] { return &structures; };
        documents.views = views.get();
        documents.windowVisible = [](const ViewBinding&) { return true; };
        renderer->setDocuments(documents);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
        runPreviewIntervalOut();
        ASSERT_TRUE(frame());
    }
    // A second passes: the preview's interval, and the wait of a preview that lags, ran out.
    void runPreviewIntervalOut() {
        viewport->redrawDeadline = 1e-9;
        viewport->previewDueAt = 1e-9;
    }
};

TEST_F(SceneRendererTest, InitializeReleaseInitializeIsClean) {
    ASSERT_TRUE(makeRenderer());
    EXPECT_NE(renderer->frameCommandBuffer(), VK_NULL_HANDLE);
    EXPECT_NE(meshes.vertexBuffer(0), nullptr) << "initialize uploads the built-in meshes";
    renderer->release();
    EXPECT_EQ(renderer->frameCommandBuffer(), VK_NULL_HANDLE);
    ASSERT_TRUE(renderer->initialize()) << "a released renderer initialises again";
}

TEST_F(SceneRendererTest, FrameWithOneViewRecordsAndSubmitsClean) {
    openOneAtomView();
    ASSERT_TRUE(makeRenderer());
    ASSERT_TRUE(frame());
    EXPECT_EQ(renderer->lastRecordedViews(), 1u) << "a new binding is forced to draw";
    EXPECT_EQ(binding->forceRedraw, 0) << "the force mark is one-shot";
    // That frame's document step built the lists and started their jobs.
    ASSERT_TRUE(frame());
    EXPECT_EQ(renderer->lastRecordedViews(), 1u) << "new lists draw the view again";
    // Nothing changed since, and the preview moved the deadline a second on.
    ASSERT_TRUE(frame());
    EXPECT_EQ(renderer->lastRecordedViews(), 0u);
    // A redraw request is one-shot.
    {
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->redrawRequested = 1;
    }
    ASSERT_TRUE(frame());
    EXPECT_EQ(renderer->lastRecordedViews(), 1u);
    EXPECT_EQ(structure->sceneContext()->redrawRequested, 0);
}

TEST_F(SceneRendererTest, ViewWithoutOutputImageIsSkipped) {
    openOneAtomView();
    ASSERT_TRUE(makeRenderer());
    viewport->releaseTargets();
    ASSERT_TRUE(frame());
    EXPECT_EQ(renderer->lastRecordedViews(), 1u) << "chosen, but nothing is written";
}

TEST_F(SceneRendererTest, PointerOverTheAtomPicksItWithinTwoFrames) {
    openOneAtomView();
    ASSERT_TRUE(makeRenderer());
    // The first document step builds the lists and starts the view's jobs.
    renderer->afterPresent();
    viewport->viewState.setInt(14, kViewSize / 2);
    viewport->viewState.setInt(15, kViewSize / 2);
    for (int i = 0; i < 2; ++i) {
        binding->forceRedraw = 1;
        ASSERT_TRUE(frame());
    }
    EXPECT_EQ(viewport->viewState.words[20], atom);
    // The pick payload reaches the document as the GPU wrote it.
    auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
    ASSERT_TRUE(data);
    std::array<std::uint32_t, 4> payload{};
    std::memcpy(payload.data(), data->pickBuffer().lastRead.payload.data(), sizeof(payload));
    std::shared_lock lock(structure->registryMutex);
    EXPECT_EQ(structure->sceneContext()->frameInfo, payload);
    EXPECT_EQ(viewport->viewState.words[21], structure->sceneContext()->inspectedEntity);
}

// The view of a selected atom, redrawn frame after frame while the pointer crosses it,
// shows one picture: the selection's tint does not change with the time of the redraw.
TEST_F(SceneRendererTest, SelectedAtomLooksTheSameInEveryFrameWhileThePointerMoves) {
    setSelectionsShow(true);
    // The hover tint marks the atom under the pointer: a picture of its own, on purpose.
    setRendererShowHoverEffect(false);
    setRendererShowCrosshair(false);
    openOneAtomView([this](Structure& s) { ASSERT_TRUE(s.selection.setSelected(atom, true)); });
    ASSERT_TRUE(makeRenderer());
    ASSERT_TRUE(renderer->refreshSelectionDisplay());
    renderer->afterPresent();
    const auto shown = [this] {
        std::shared_ptr<GpuImage> image = viewport->colourImage.lock();
        if (!image) return std::vector<std::uint8_t>{};
        return readBackImage(*context, image->image, kViewSize, kViewSize, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
    };
    std::vector<std::uint8_t> first;
    for (std::int32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        viewport->viewState.setInt(14, 8 + 6 * i);
        viewport->viewState.setInt(15, kViewSize / 2 + (i % 3) - 1);
        binding->forceRedraw = 1;
        ASSERT_TRUE(frame());
        const std::vector<std::uint8_t> pixels = shown();
        ASSERT_EQ(pixels.size(), std::size_t{4} * kViewSize * kViewSize);
        if (i < 2) {
            // The lists of the selected atom are committed by the first two frames.
            first = pixels;
        } else {
            EXPECT_TRUE(pixels == first) << "frame " << i << " differs from the first";
        }
        // Redraws spread over a second and more, as a user's pointer moves.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    const std::size_t centre = 4 * (std::size_t{kViewSize} * (kViewSize / 2) + kViewSize / 2);
    EXPECT_NE(std::vector<std::uint8_t>(first.begin() + centre, first.begin() + centre + 3),
              std::vector<std::uint8_t>(first.begin(), first.begin() + 3))
        << "the atom is drawn over the background";
}

// An edit is drawn by the first frame after it, whether it came between two frames (a click
// on a view, a shortcut) or while the interface drew its panels; the document step after
// the present alone would leave that frame showing the atom.
TEST_F(SceneRendererTest, AnEditIsDrawnByTheFrameThatFollowsIt) {
    enum class At { BetweenFrames, WhileThePanelsDraw, AfterThePresentOnly };
    const struct Case {
        const char* name;
        At at;
        bool hiddenInThatFrame;
    } cases[] = {
        {"between frames", At::BetweenFrames, true},
        {"while the panels draw", At::WhileThePanelsDraw, true},
        {"taken after the present only", At::AfterThePresentOnly, false},
    };
    setRendererShowHoverEffect(false);
    setRendererShowCrosshair(false);
    openOneAtomView();
    ASSERT_TRUE(makeRenderer());
    const auto centre = [this] {
        std::shared_ptr<GpuImage> image = viewport->colourImage.lock();
        if (!image) return std::vector<std::uint8_t>{};
        const std::vector<std::uint8_t> pixels =
            readBackImage(*context, image->image, kViewSize, kViewSize, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
        const std::size_t at = 4 * (std::size_t{kViewSize} * (kViewSize / 2) + kViewSize / 2);
        if (pixels.size() < at + 3) return std::vector<std::uint8_t>{};
        return std::vector<std::uint8_t>(pixels.begin() + at, pixels.begin() + at + 3);
    };
    const auto setAtomVisible = [this](bool visible) {
        const std::uint32_t ids[] = {atom};
        ASSERT_EQ(setVisibility(*structure, ids, visible), 1u);
    };
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(frame());
    const std::vector<std::uint8_t> shown = centre();
    ASSERT_EQ(shown.size(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setAtomVisible(false);
        if (c.at == At::BetweenFrames) renderer->syncDocuments();
        context->viewports().update();
        renderer->beginFrame();
        if (c.at == At::WhileThePanelsDraw) renderer->takeInterfaceChanges();
        binding->forceRedraw = 1;
        ASSERT_TRUE(recordAndSubmit());
        renderer->endFrame();
        EXPECT_EQ(centre() != shown, c.hiddenInThatFrame) << "the frame after the edit";
        renderer->afterPresent();
        // The next frame shows it in every case; then the atom comes back for the next case.
        binding->forceRedraw = 1;
        ASSERT_TRUE(frame());
        EXPECT_NE(centre(), shown) << "the frame after the document step";
        setAtomVisible(true);
        for (int k = 0; k < 2; ++k) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
        ASSERT_EQ(centre(), shown) << "the atom is drawn again";
    }
}

// A view drawn on demand, hovered or inspected, is drawn again when the pointer or either
// entity changes, not frame after frame while they stay: a still pointer over a large
// structure would otherwise keep a whole frame in flight when the next input comes.
TEST_F(SceneRendererTest, AHoveredViewIsDrawnAgainOnlyWhenThePointerOrTheEntitiesChange) {
    ASSERT_NO_FATAL_FAILURE(openVisibleViewDrawnOnDemand());
    const auto set = [this](std::int32_t x, std::uint32_t hovered, std::uint32_t inspected) {
        viewport->viewState.setInt(14, x);
        viewport->viewState.setInt(15, kViewSize / 2);
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->hoveredEntity = hovered;
        structure->sceneContext()->inspectedEntity = inspected;
    };
    constexpr std::uint32_t none = 0xFFFFFFFFu;
    const std::int32_t middle = kViewSize / 2;
    const struct Step {
        const char* name;
        std::int32_t x;
        bool hovered, inspected;
        std::uint32_t drawn;
    } steps[] = {
        {"the pointer comes over the atom", middle, true, false, 1},
        {"it stays", middle, true, false, 0},
        {"it still stays", middle, true, false, 0},
        {"it moves a pixel", middle + 1, true, false, 1},
        {"the atom is inspected", middle + 1, true, true, 1},
        {"nothing changes", middle + 1, true, true, 0},
        {"the pointer leaves, the atom still inspected", -1, false, true, 1},
        {"nothing changes again", -1, false, true, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        set(step.x, step.hovered ? atom : none, step.inspected ? atom : none);
        ASSERT_TRUE(frame());
        EXPECT_EQ(renderer->lastRecordedViews(), step.drawn);
    }
}

// After an edit of each kind the view is drawn once, by the frame that follows the edit's
// document step; the frames after it draw nothing until the next change, but for the
// preview left behind, which its interval draws alone.
TEST_F(SceneRendererTest, AfterAnEditOfEachKindTheViewIsDrawnOnceUntilTheNextChange) {
    ASSERT_NO_FATAL_FAILURE(openVisibleViewDrawnOnDemand());
    const auto setAtomVisible = [this](bool visible) {
        const std::uint32_t ids[] = {atom};
        ASSERT_EQ(setVisibility(*structure, ids, visible), 1u);
    };
    const struct Case {
        const char* name;
        std::function<void()> edit;
    } cases[] = {
        {"the atom hidden", [&] { setAtomVisible(false); }},
        {"the atom shown again", [&] { setAtomVisible(true); }},
        {"drawn values changed (lighting, a style)", [this] { markDrawnValuesChanged(*structure); }},
        {"a redraw request",
         [this] {
             std::unique_lock lock(structure->registryMutex);
             structure->sceneContext()->redrawRequested = 1;
         }},
        {"an Undo's restored lists",
         [this] {
             {
                 std::lock_guard lock(structure->entityLists.updateMutex);
                 structure->entityLists.listsChanged = 1;
                 structure->entityLists.change = SceneChange::everything();
             }
             binding->forceRedraw = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.edit();
        renderer->syncDocuments();
        ASSERT_TRUE(frame());
        EXPECT_EQ(renderer->lastRecordedViews(), 1u) << "the frame after the edit";
        EXPECT_EQ(renderer->lastRecordedPreviews(), 0u) << "the frame after the edit";
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(frame());
            EXPECT_EQ(renderer->lastRecordedViews(), 0u) << "a frame that follows";
            EXPECT_EQ(renderer->lastRecordedPreviews(), 0u) << "a frame that follows";
        }
        EXPECT_EQ(viewport->previewCurrent, 0) << "the preview lags";
        runPreviewIntervalOut();
        ASSERT_TRUE(frame());
        EXPECT_EQ(renderer->lastRecordedViews(), 0u) << "the interval's frame";
        EXPECT_EQ(renderer->lastRecordedPreviews(), 1u) << "the interval's frame";
        ASSERT_TRUE(frame());
        EXPECT_EQ(renderer->lastRecordedViews() + renderer->lastRecordedPreviews(), 0u) << "after the preview";
    }
}

// Once a second the preview is drawn again, but only when the view was drawn differently
// since the last one, and then without a new image of the view. An edit's redraw draws the
// view alone and leaves its preview to a frame of its own a second after the preview began
// to lag, unless the preview is due already.
TEST_F(SceneRendererTest, ThePreviewIntervalRedrawsOnlyAPreviewThatLags) {
    ASSERT_NO_FATAL_FAILURE(openVisibleViewDrawnOnDemand());
    ASSERT_EQ(renderer->lastRecordedViews(), 0u);
    enum class Action { None, IntervalOut, RedrawRequest, LateRedrawRequest, Force, ClearDeadline, PreviewShown };
    const struct Step {
        const char* name;
        Action action;
        std::uint32_t views, previews;
    } steps[] = {
        {"interval out over the last preview", Action::IntervalOut, 0, 0},
        {"and again", Action::IntervalOut, 0, 0},
        {"a forced redraw draws the view", Action::Force, 1, 0},
        {"the interval then draws the preview alone", Action::IntervalOut, 0, 1},
        {"after which it draws nothing", Action::IntervalOut, 0, 0},
        {"an edit's redraw request draws the view alone", Action::RedrawRequest, 1, 0},
        {"the next frame draws nothing", Action::None, 0, 0},
        {"nor does the one after", Action::None, 0, 0},
        {"the interval draws the preview alone", Action::IntervalOut, 0, 1},
        {"after which it draws nothing", Action::IntervalOut, 0, 0},
        {"a first edit of two in a row draws the view alone", Action::RedrawRequest, 1, 0},
        {"the second, within the second, draws the view alone too", Action::RedrawRequest, 1, 0},
        {"one once the lagging preview is due draws it with the view", Action::LateRedrawRequest, 1, 1},
        {"after which nothing lags", Action::IntervalOut, 0, 0},
        {"a forced redraw leaves the preview behind", Action::Force, 1, 0},
        {"an edit within the second draws the view alone", Action::RedrawRequest, 1, 0},
        {"the interval then draws the preview alone", Action::IntervalOut, 0, 1},
        {"after which nothing lags either", Action::IntervalOut, 0, 0},
        {"a cleared deadline draws the view alone", Action::ClearDeadline, 1, 0},
        {"and the next frame nothing", Action::None, 0, 0},
        {"the interval draws its preview", Action::IntervalOut, 0, 1},
        {"leaving nothing for the interval", Action::IntervalOut, 0, 0},
        // As the Previews window asks while it shows the preview.
        {"a shown preview asks for the view, which comes alone", Action::PreviewShown, 1, 0},
        {"the next frame that shows it draws it with the view", Action::PreviewShown, 1, 1},
        {"leaving nothing behind", Action::IntervalOut, 0, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto requestRedraw = [this] {
            std::unique_lock lock(structure->registryMutex);
            structure->sceneContext()->redrawRequested = 1;
        };
        switch (step.action) {
        case Action::None: break;
        case Action::IntervalOut: runPreviewIntervalOut(); break;
        case Action::ClearDeadline: viewport->redrawDeadline = 0.0; break;
        case Action::PreviewShown:
            viewport->redrawDeadline = 0.0;
            viewport->previewDueAt = 0.0;
            break;
        case Action::Force: binding->forceRedraw = 1; break;
        case Action::RedrawRequest: requestRedraw(); break;
        case Action::LateRedrawRequest:
            viewport->previewDueAt = 1e-9;
            requestRedraw();
            break;
        }
        ASSERT_TRUE(frame());
        EXPECT_EQ(renderer->lastRecordedViews(), step.views);
        EXPECT_EQ(renderer->lastRecordedPreviews(), step.previews);
        EXPECT_GT(viewport->redrawDeadline, 1e-9) << "the interval starts again, or the preview waits for it";
    }
}

// Each reason alone draws a qualifying view, except a visible window under render-on-demand
// with nothing hovered or inspected.
TEST(RedrawChoice, ReasonsInOrder) {
    struct Case {
        const char* name;
        RedrawReasons reasons;
        bool drawn;
    };
    const Case cases[] = {
        {"nothing", {}, false},
        {"deadline passed", {.deadlinePassed = true}, true},
        {"forced", {.forced = true}, true},
        {"camera changed", {.cameraChanged = true}, true},
        {"redraw requested", {.redrawRequested = true}, true},
        {"visible, continuous", {.windowVisible = true}, true},
        {"visible, on demand", {.windowVisible = true, .renderOnDemand = true}, false},
        {"visible, on demand, hovered", {.windowVisible = true, .pointerOrInspection = true, .renderOnDemand = true},
         true},
        {"hidden, hovered", {.pointerOrInspection = true}, false},
        {"visible, on demand, hovered as drawn last",
         {.windowVisible = true, .pointerOrInspection = true, .pointerAndInspectionAsDrawn = true, .renderOnDemand = true},
         false},
        {"visible, continuous, hovered as drawn last",
         {.windowVisible = true, .pointerOrInspection = true, .pointerAndInspectionAsDrawn = true}, true},
        {"deadline passed, hovered as drawn last",
         {.deadlinePassed = true, .pointerOrInspection = true, .pointerAndInspectionAsDrawn = true,
          .renderOnDemand = true},
         true},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseRedraw(c.reasons) != RedrawChoice::None, c.drawn) << c.name;
}

// The preview's interval running out draws the preview alone, and nothing once the preview
// already shows the view; a cleared deadline or any other reason still draws the image.
TEST(RedrawChoice, PreviewIntervalDrawsOnlyWhatLags) {
    using enum RedrawChoice;
    struct Case {
        const char* name;
        RedrawReasons reasons;
        RedrawChoice choice;
    };
    const Case cases[] = {
        {"interval out, preview behind", {.deadlinePassed = true, .windowVisible = true, .renderOnDemand = true},
         PreviewOnly},
        {"interval out, preview current",
         {.deadlinePassed = true, .previewCurrent = true, .windowVisible = true, .renderOnDemand = true}, None},
        {"interval out, preview current, hidden window", {.deadlinePassed = true, .previewCurrent = true}, None},
        {"deadline cleared", {.deadlinePassed = true, .redrawAsked = true, .previewCurrent = true}, Whole},
        {"cleared deadline not yet behind", {.redrawAsked = true, .previewCurrent = true}, None},
        {"interval out, preview current, forced", {.deadlinePassed = true, .previewCurrent = true, .forced = true},
         Whole},
        {"interval out, preview behind, camera changed", {.deadlinePassed = true, .cameraChanged = true}, Whole},
        {"interval out, preview current, redraw requested",
         {.deadlinePassed = true, .previewCurrent = true, .redrawRequested = true}, Whole},
        {"interval out, preview current, continuous",
         {.deadlinePassed = true, .previewCurrent = true, .windowVisible = true}, Whole},
        {"interval out, preview behind, newly hovered",
         {.deadlinePassed = true, .windowVisible = true, .pointerOrInspection = true, .renderOnDemand = true}, Whole},
        {"interval out, preview behind, hovered as drawn",
         {.deadlinePassed = true, .windowVisible = true, .pointerOrInspection = true,
          .pointerAndInspectionAsDrawn = true, .renderOnDemand = true},
         PreviewOnly},
    };
    for (const Case& c : cases) EXPECT_EQ(chooseRedraw(c.reasons), c.choice) << c.name;
}

TEST(PreviewSize, FollowsAFixedAspectRatio) {
    struct Case {
        const char* name;
        bool fixed;
        float aspect;
        std::array<float, 2> size;
    };
    const Case cases[] = {
        {"free", false, 2.0f, {256.0f, 256.0f}},
        {"wide", true, 2.0f, {256.0f, 128.0f}},
        {"tall", true, 0.5f, {128.0f, 256.0f}},
        {"square", true, 1.0f, {256.0f, 256.0f}},
    };
    for (const Case& c : cases) EXPECT_EQ(previewSize(c.fixed, c.aspect), c.size) << c.name;
}

// The window copies a view's image in place of drawing it only while the view says every
// pixel has alpha 1: so it is over a background whose colours have alpha 1, whatever the
// frame draws over it (the atom, a half-transparent atom across it and the background, the
// hover tint, the crosshair, FXAA, a gradient); over a background that lets the window show
// through, the view says it is not opaque.
TEST_F(SceneRendererTest, AViewOverAnOpaqueBackgroundIsOpaqueEverywhereAndSaysSo) {
    const struct Case {
        const char* name;
        std::uint8_t style;
        std::array<float, 4> first, second;
        bool crosshair, fxaa;
        bool opaque;
    } cases[] = {
        {"one colour", 0, {0.2f, 0.3f, 0.4f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, false, false, true},
        {"one colour, with the crosshair and FXAA", 0, {0.9f, 0.9f, 0.9f, 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}, true, true, true},
        {"a spherical gradient", 5, {0.1f, 0.5f, 0.2f, 1.0f}, {0.8f, 0.1f, 0.6f, 1.0f}, true, false, true},
        {"a half-transparent colour", 0, {0.2f, 0.3f, 0.4f, 0.5f}, {0.0f, 0.0f, 0.0f, 1.0f}, false, false, false},
        {"a gradient to a transparent colour", 1, {0.2f, 0.3f, 0.4f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, true, false, false},
    };
    setRendererShowHoverEffect(true);
    RendererSettings::instance().setOption(RendererOption::Transparency, true);
    openOneAtomView([](Structure& s) {
        AtomHandle glass(&s, s.atomManager.create(8, {0.8f, 0.3f, 0.0f}, "O2").entity);
        glass.setColor({0.0f, 0.0f, 1.0f, 0.5f});
        glass.setAtomRadius(1.2f);
    });
    ASSERT_TRUE(makeRenderer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setRendererShowCrosshair(c.crosshair);
        {
            std::unique_lock lock(structure->registryMutex);
            Scene::SceneContext& scene = *structure->sceneContext();
            scene.backgroundType = c.style;
            scene.backgroundColorA = c.first;
            scene.backgroundColorB = c.second;
        }
        viewport->viewState.words[ViewState::kFxaaWord] = c.fxaa ? 1u : 0u;
        // The pointer over the atom: its hover tint is drawn from the second frame on.
        viewport->viewState.setInt(14, kViewSize / 2);
        viewport->viewState.setInt(15, kViewSize / 2);
        for (int i = 0; i < 3; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
        EXPECT_GT(renderer->alphaBuffer().usedNodes, 0u) << "the half-transparent atom is drawn";
        std::shared_ptr<GpuImage> image = viewport->colourImage.lock();
        ASSERT_TRUE(image);
        const std::vector<std::uint8_t> pixels =
            readBackImage(*context, image->image, kViewSize, kViewSize, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                          VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
        ASSERT_EQ(pixels.size(), std::size_t{4} * kViewSize * kViewSize);
        std::size_t seeThrough = 0;
        for (std::size_t i = 3; i < pixels.size(); i += 4) seeThrough += pixels[i] != 255 ? 1 : 0;
        EXPECT_EQ(viewport->opaqueImage.load() != 0, c.opaque);
        if (c.opaque) EXPECT_EQ(seeThrough, 0u) << "pixels with alpha below 1";
        else EXPECT_GT(seeThrough, 0u) << "the background shows the window through";
    }
}

} // namespace
