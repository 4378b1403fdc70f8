#include "OneViewRendererFixture.h"

#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/camera/CameraReset.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ImageBarriers.h"
#include "vulkan/LogicalDevice.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/CompositeTiles.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"
#include "vulkan/renderer/pipelines/ComputePipelines.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
#include <shared_mutex>

namespace {

constexpr std::uint32_t kWidth = 320;
constexpr std::uint32_t kHeight = 192;

struct TileCase {
    const char* name;
    std::uint32_t outlineWidth;
    bool transparentAtom;
    bool listed; // false: no copy does both, the whole view is lit
};

struct Background {
    std::uint8_t type = 0;
    std::array<float, 4> first{0.2f, 0.4f, 0.6f, 1.0f};
    std::array<float, 4> second{0.2f, 0.4f, 0.6f, 1.0f};
};

// Two small atoms far apart, so that few of the composite's tiles show anything.
class SparseViewTest : public renderertest::OneViewRendererTest {
protected:
    // Occlusion stays off unless a case asks for it.
    void SetUp() override {
        OneViewRendererTest::SetUp();
        savedOcclusion_ = RendererSettings::instance().hasOption(RendererOption::AmbientOcclusion);
        RendererSettings::instance().setOption(RendererOption::AmbientOcclusion, false);
    }
    void TearDown() override {
        RendererSettings::instance().setOption(RendererOption::AmbientOcclusion, savedOcclusion_);
        OneViewRendererTest::TearDown();
    }
    void openSparseView(bool transparentAtom, const Background& background = {}) {
        openOneAtomView([&](Structure& s) {
            AtomHandle(&s, atom).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            AtomHandle(&s, s.atomManager.create(8, {6.0f, 3.0f, 0.0f}, "O2").entity).setColor({0.0f, 1.0f, 0.0f, 1.0f});
            if (transparentAtom) {
                // Over nothing but background: only its fragment list shows it.
                AtomHandle glass(&s, s.atomManager.create(8, {-6.0f, -3.0f, 0.0f}, "O3").entity);
                glass.setColor({1.0f, 1.0f, 1.0f, 0.5f});
            }
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = background.type;
            scene->backgroundColorA = background.first;
            scene->backgroundColorB = background.second;
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        renderer->afterPresent();
        frames(2);
    }

    // The view at width x height, its camera brought up to date.
    void resizeView(std::uint32_t width, std::uint32_t height) {
        viewport->requestedExtent = {width, height};
        viewport->setExtent(viewport->requestedExtent);
        CameraHandle(structure.get(), binding->camera).update();
    }

    // The view's colour image after two more frames, as the window shows it.
    std::vector<std::uint8_t> shownView(std::uint32_t width, std::uint32_t height) {
        frames(2);
        std::shared_ptr<GpuImage> image = viewport->colourImage.lock();
        if (!image) return {};
        return readBackImage(*context, image->image, width, height, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
    }

    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    bool savedOcclusion_ = false;
};

// On a blue background; the cases add what reaches beyond the tiles the atoms cover.
class CompositeTilesTest : public SparseViewTest, public testing::WithParamInterface<TileCase> {};

bool sameBytes(const QImage& a, const QImage& b) {
    if (a.size() != b.size() || a.format() != b.format()) return false;
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<std::size_t>(a.bytesPerLine())) != 0)
            return false;
    return true;
}

// Lighting only the listed tiles leaves every pixel as lighting the whole view does.
TEST_P(CompositeTilesTest, ListedTilesComposeWhatTheWholeViewDispatchComposes) {
    RendererSettings::instance().setOption(RendererOption::Transparency, true);
    openSparseView(GetParam().transparentAtom);
    if (HasFatalFailure()) return;
    CameraHandle(structure.get(), binding->camera).setOutlineWidth(GetParam().outlineWidth);
    CompositeTiles& tiles = renderer->compositeTiles();

    const QImage listed = renderImage(kWidth, kHeight, 1);
    const std::uint32_t listedCount = tiles.listedTiles();
    tiles.enabled = false;
    const QImage whole = renderImage(kWidth, kHeight, 1);
    tiles.enabled = true;

    ASSERT_FALSE(listed.isNull());
    if (GetParam().listed) {
        EXPECT_GT(listedCount, 0u) << "the export lists the tiles its atoms cover";
        EXPECT_LT(listedCount, CompositeTiles::tileCount(kWidth, kHeight) / 2) << "most tiles are background";
    } else {
        EXPECT_EQ(listedCount, 0u);
    }
    EXPECT_TRUE(sameBytes(listed, whole));
}

INSTANTIATE_TEST_SUITE_P(Features, CompositeTilesTest,
                         testing::Values(TileCase{"AtomsAlone", 0, false, true},
                                         // 3 pixels of outline reach into tiles the atoms do not touch.
                                         TileCase{"OutlinesIntoNeighbourTiles", 3, false, true},
                                         TileCase{"TransparentAtomOverBackground", 0, true, true},
                                         TileCase{"OutlinesAndTransparentAtom", 3, true, false}),
                         [](const testing::TestParamInfo<TileCase>& param) { return std::string(param.param.name); });

struct BackgroundCase {
    const char* name;
    Background background;
    std::uint32_t exportMode; // 1 black, 2 transparent, 3 white, 0 the structure's own
};

class CompositeBackgroundTest : public SparseViewTest, public testing::WithParamInterface<BackgroundCase> {};

// The background copy computes the background of the tiles it leaves unlisted; the whole-view
// dispatch reads what the background pass or the scene pass's clear left in the colour target.
// Colour steps between the 10-bit target's would show in the 16-bit export.
TEST_P(CompositeBackgroundTest, UnlistedTilesShowTheBackgroundTheColourTargetHolds) {
    openSparseView(false, GetParam().background);
    if (HasFatalFailure()) return;
    CompositeTiles& tiles = renderer->compositeTiles();
    const auto render = [&] {
        ExportRequest request;
        request.width = kWidth;
        request.height = kHeight;
        request.format = 1;
        request.backgroundMode = GetParam().exportMode;
        request.structure = structure;
        const ExportResult result = renderer->offscreen().renderToImage(request);
        EXPECT_EQ(result.status, ExportSucceeded);
        return result.image;
    };
    const QImage listed = render();
    const std::uint32_t listedCount = tiles.listedTiles();
    tiles.enabled = false;
    const QImage whole = render();
    tiles.enabled = true;

    ASSERT_FALSE(listed.isNull());
    EXPECT_GT(listedCount, 0u);
    EXPECT_LT(listedCount, CompositeTiles::tileCount(kWidth, kHeight) / 2);
    EXPECT_TRUE(sameBytes(listed, whole));
}

constexpr std::array<float, 4> kTeal{0.13f, 0.71f, 0.29f, 1.0f};
constexpr std::array<float, 4> kPlum{0.87f, 0.05f, 0.62f, 0.4f};

INSTANTIATE_TEST_SUITE_P(Styles, CompositeBackgroundTest,
                         testing::Values(BackgroundCase{"SingleColour", {0, kTeal, kPlum}, 0},
                                         BackgroundCase{"Vertical", {1, kTeal, kPlum}, 0},
                                         BackgroundCase{"Horizontal", {2, kTeal, kPlum}, 0},
                                         BackgroundCase{"CentredVertical", {3, kTeal, kPlum}, 0},
                                         BackgroundCase{"CentredHorizontal", {4, kTeal, kPlum}, 0},
                                         BackgroundCase{"Spherical", {5, kTeal, kPlum}, 0},
                                         BackgroundCase{"ExportTransparent", {5, kTeal, kPlum}, 2},
                                         BackgroundCase{"ExportWhite", {1, kTeal, kPlum}, 3}),
                         [](const testing::TestParamInfo<BackgroundCase>& param) {
                             return std::string(param.param.name);
                         });

// A grid of atoms that lights about half the view's tiles: more than a sparse view, less
// than one the whole-view dispatch is cheaper for.
class CompositeHalfLitTest : public SparseViewTest {
protected:
    // The grid on a gradient, filling a width x height view, with FXAA.
    void openGridView(std::uint32_t width, std::uint32_t height) {
        openOneAtomView([&](Structure& s) {
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 7; ++x)
                    if (x != 0 || y != 0) s.atomManager.create(8, {3.6f * float(x), 3.6f * float(y), 0.0f}, "O");
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 5;
            scene->backgroundColorA = kTeal;
            scene->backgroundColorB = kPlum;
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        renderer->afterPresent();
        resizeView(width, height);
        ResetCamera{binding->camera}.execute(*structure);
        viewport->viewState.words[ViewState::kFxaaWord] = 1u;
    }
};

// Such a view goes on listing its tiles frame after frame, lit as the whole-view dispatch
// lights it, with occlusion and FXAA on a gradient as the program draws by default.
TEST_F(CompositeHalfLitTest, ListsItsTilesEveryFrameAndShowsWhatTheWholeViewShows) {
    RendererSettings::instance().setOption(RendererOption::AmbientOcclusion, true);
    openGridView(kWidth, kHeight);
    if (HasFatalFailure()) return;
    CompositeTiles& tiles = renderer->compositeTiles();
    const std::vector<std::uint8_t> listed = shownView(kWidth, kHeight);
    frames(CompositeTiles::kRecheckInterval);
    const double share = double(tiles.listedTiles()) / double(CompositeTiles::tileCount(kWidth, kHeight));
    EXPECT_GT(share, 0.4);
    EXPECT_LT(share, 0.6);
    EXPECT_TRUE(tiles.listsTiles(viewport->id)) << "the next frame lists its tiles too";
    tiles.enabled = false;
    const std::vector<std::uint8_t> whole = shownView(kWidth, kHeight);
    tiles.enabled = true;
    ASSERT_EQ(listed.size(), std::size_t{kWidth} * kHeight * 4);
    EXPECT_TRUE(listed == whole);
}

// The grid's edges fill many of FXAA's tiles, whose pixels are listed by many workgroups of
// several tiles each, the view's last tiles cut: every pixel is filtered as filtering the
// whole view filters it.
TEST_F(CompositeHalfLitTest, FxaaOverManyListedTilesFiltersWhatTheWholeViewFilters) {
    const std::uint32_t width = kWidth - 5, height = kHeight - 3;
    openGridView(width, height);
    if (HasFatalFailure()) return;
    CompositeTiles& tiles = renderer->finalTiles();
    const std::vector<std::uint8_t> listed = shownView(width, height);
    const std::uint32_t listedCount = tiles.listedTiles();
    tiles.enabled = false;
    const std::vector<std::uint8_t> whole = shownView(width, height);
    tiles.enabled = true;
    ASSERT_EQ(listed.size(), std::size_t{width} * height * 4);
    EXPECT_GT(listedCount, EffectTiles::count(width, height) / 5) << "the grid's edges reach many tiles";
    EXPECT_TRUE(listed == whole);
}

struct ScreenCase {
    const char* name;
    bool crosshair;
    bool fxaa; // the composite writes target 10 for the final pass's filter
    std::uint32_t width = kWidth;
    std::uint32_t height = kHeight;
    Background background = {0, kTeal, kTeal};
    bool occlusion = false;
    bool transparentAtom = false; // a glass atom over nothing but background
};

class CompositeOnScreenTest : public SparseViewTest, public testing::WithParamInterface<ScreenCase> {};

// On screen the view's image (or target 10 for FXAA) is filled with a one-colour background,
// or target 10 drawn with a gradient, before the listing; the crosshair's tiles are lit like
// the atoms'.
TEST_P(CompositeOnScreenTest, ListedTilesShowWhatTheWholeViewDispatchShows) {
    RendererSettings::instance().setOption(RendererOption::AmbientOcclusion, GetParam().occlusion);
    if (GetParam().transparentAtom) RendererSettings::instance().setOption(RendererOption::Transparency, true);
    openSparseView(GetParam().transparentAtom, GetParam().background);
    if (HasFatalFailure()) return;
    const std::uint32_t width = GetParam().width, height = GetParam().height;
    resizeView(width, height);
    SelectionDisplayGuard::setCrosshairColor({1.0f, 1.0f, 0.0f, 0.5f});
    setRendererShowCrosshair(GetParam().crosshair);
    viewport->viewState.words[ViewState::kFxaaWord] = GetParam().fxaa ? 1u : 0u;
    CompositeTiles& tiles = renderer->compositeTiles();
    const auto render = [&] { return shownView(width, height); };
    const std::vector<std::uint8_t> listed = render();
    const std::uint32_t listedCount = tiles.listedTiles();
    tiles.enabled = false;
    const std::vector<std::uint8_t> whole = render();
    tiles.enabled = true;

    ASSERT_EQ(listed.size(), std::size_t{width} * height * 4);
    EXPECT_GT(listedCount, 0u);
    EXPECT_LT(listedCount, CompositeTiles::tileCount(width, height) / 2);
    EXPECT_TRUE(listed == whole);
}

INSTANTIATE_TEST_SUITE_P(Views, CompositeOnScreenTest,
                         testing::Values(ScreenCase{"Plain", false, false}, ScreenCase{"Crosshair", true, false},
                                         ScreenCase{"CrosshairAndFxaa", true, true},
                                         // The listing copy's last column and row of blocks are cut.
                                         ScreenCase{"OddSize", true, false, kWidth - 3, kHeight - 5},
                                         // Without FXAA the listed view leaves the copy of a gradient
                                         // target 10 to the final pass; the whole view writes its image.
                                         ScreenCase{"Gradient", true, false, kWidth, kHeight, {5, kTeal, kPlum}},
                                         ScreenCase{"VerticalGradientOddSize", false, false, kWidth - 3, kHeight - 5,
                                                    {1, kTeal, kPlum}},
                                         ScreenCase{"GradientAndFxaa", true, true, kWidth, kHeight, {5, kTeal, kPlum}},
                                         ScreenCase{"GradientOddSize", false, true, kWidth - 3, kHeight - 5,
                                                    {1, kTeal, kPlum}},
                                         ScreenCase{"Occlusion", false, false, kWidth, kHeight, {0, kTeal, kTeal}, true},
                                         ScreenCase{"OcclusionGradientAndFxaa", true, true, kWidth, kHeight,
                                                    {5, kTeal, kPlum}, true},
                                         ScreenCase{"OcclusionAndGradient", false, false, kWidth, kHeight,
                                                    {3, kTeal, kPlum}, true},
                                         // Only its fragment list shows the glass atom: the listing over the
                                         // copied gradient finds it there.
                                         ScreenCase{"TransparentAtomOverGradientAndFxaa", true, true, kWidth,
                                                    kHeight, {5, kTeal, kPlum}, false, true}),
                         [](const testing::TestParamInfo<ScreenCase>& param) { return std::string(param.param.name); });

struct OcclusionCase {
    const char* name;
    std::int32_t quality;
    bool blur;
    std::uint32_t width = kWidth;
    std::uint32_t height = kHeight;
    bool listed = true; // false: the reduced-resolution image is computed whole, nothing is listed
    std::uint32_t projection = 0; // 0 orthographic, 1 perspective: the two ways depth turns into eye space
};

class OcclusionTilesTest : public SparseViewTest, public testing::WithParamInterface<OcclusionCase> {
protected:
    void TearDown() override {
        RendererSettings& settings = RendererSettings::instance();
        settings.renderGraphSettings.setAmbientOcclusionQuality(savedQuality_, settings);
        settings.setOption(RendererOption::AmbientOcclusionBlur, savedBlur_);
        SparseViewTest::TearDown();
    }
    // The sparse view's two atoms, the first with two more pressed into it: the creases
    // between them are what the occlusion darkens.
    void openCreasedView() {
        openOneAtomView([&](Structure& s) {
            AtomHandle(&s, s.atomManager.create(8, {6.0f, 3.0f, 0.0f}, "O2").entity).setColor({0.0f, 1.0f, 0.0f, 1.0f});
            AtomHandle(&s, s.atomManager.create(8, {0.9f, 0.2f, 0.3f}, "O3").entity).setColor({1.0f, 1.0f, 1.0f, 1.0f});
            AtomHandle(&s, s.atomManager.create(8, {0.2f, -0.8f, 0.5f}, "O4").entity).setColor({1.0f, 1.0f, 1.0f, 1.0f});
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        renderer->afterPresent();
        frames(2);
    }
    // Fills the view's occlusion image and the blur's scratch image (targets 8 and 9) with
    // black over their whole extent, as no frame leaves them far from geometry: a frame must
    // not show what an earlier one, or the final pass's marks, left there.
    void darkenOcclusionTargets() {
        const DeviceFunctionTable& table = context->device().table();
        ASSERT_TRUE(context->submitAndWait([&](VkCommandBuffer& cb) {
            for (const std::uint8_t index : {std::uint8_t{8}, std::uint8_t{9}}) {
                GpuImage& image = renderer->renderTargets().onscreenImage(index);
                recordColorImageTransition(
                    table, cb, image.image,
                    ImageUse{VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                             VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, VK_IMAGE_LAYOUT_UNDEFINED},
                    ImageUse{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                             VK_IMAGE_LAYOUT_GENERAL});
                VkRenderingAttachmentInfo attachment{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
                attachment.imageView = image.view;
                attachment.imageLayout = VK_IMAGE_LAYOUT_GENERAL;
                attachment.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
                attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
                VkRenderingInfo rendering{VK_STRUCTURE_TYPE_RENDERING_INFO};
                rendering.renderArea = {{0, 0}, {image.imageInfo.extent.width, image.imageInfo.extent.height}};
                rendering.layerCount = 1;
                rendering.colorAttachmentCount = 1;
                rendering.pColorAttachments = &attachment;
                table.vkCmdBeginRendering(cb, &rendering);
                table.vkCmdEndRendering(cb);
                recordColorImageTransition(
                    table, cb, image.image,
                    ImageUse{VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT,
                             VK_IMAGE_LAYOUT_GENERAL},
                    ImageUse{VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                             VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL});
            }
        }));
    }
    std::int32_t savedQuality_ = RendererSettings::instance().renderGraphSettings.parameters().ssaoQuality;
    bool savedBlur_ = RendererSettings::instance().hasOption(RendererOption::AmbientOcclusionBlur);
};

// The occlusion computed over the tiles near geometry, in an image filled with 1 elsewhere,
// darkens every pixel as the occlusion of the whole image does, blurred or not, up to the
// image's cut last tiles, whatever its images held before.
TEST_P(OcclusionTilesTest, ListedTilesDarkenWhatTheWholeImageDarkens) {
    RendererSettings& settings = RendererSettings::instance();
    settings.renderGraphSettings.setAmbientOcclusionQuality(GetParam().quality, settings);
    settings.setOption(RendererOption::AmbientOcclusionBlur, GetParam().blur);
    openCreasedView();
    if (HasFatalFailure()) return;
    CameraHandle(structure.get(), binding->camera).setProjectionType(GetParam().projection);
    const std::uint32_t width = GetParam().width, height = GetParam().height;
    resizeView(width, height);
    CompositeTiles& tiles = renderer->occlusionTiles();
    const auto render = [&] { return shownView(width, height); };
    darkenOcclusionTargets();
    if (HasFatalFailure()) return;
    const std::vector<std::uint8_t> listed = render();
    const std::uint32_t listedCount = tiles.listedTiles();
    tiles.enabled = false;
    const std::vector<std::uint8_t> whole = render();
    settings.setOption(RendererOption::AmbientOcclusion, false);
    const std::vector<std::uint8_t> unoccluded = render();
    tiles.enabled = true;

    ASSERT_EQ(listed.size(), std::size_t{width} * height * 4);
    ASSERT_FALSE(whole == unoccluded) << "the creases are darkened";
    const std::uint32_t tileCount = EffectTiles::count(width, height);
    if (GetParam().listed) {
        EXPECT_GT(listedCount, 0u) << "the atoms' tiles are computed";
        EXPECT_LT(listedCount, tileCount / 2) << "most tiles are far from the two atoms";
    }
    EXPECT_TRUE(listed == whole);
}

INSTANTIATE_TEST_SUITE_P(Levels, OcclusionTilesTest,
                         testing::Values(OcclusionCase{"Blurred", 2, true},
                                         OcclusionCase{"Unblurred", 2, false},
                                         OcclusionCase{"HighestBlurredOddSize", 3, true, kWidth - 3, kHeight - 5},
                                         OcclusionCase{"ReducedResolution", 1, true, kWidth, kHeight, false},
                                         OcclusionCase{"PerspectiveOddSize", 2, true, kWidth - 1, kHeight - 2, true, 1},
                                         OcclusionCase{"PerspectiveUnblurred", 3, false, kWidth, kHeight, true, 1}),
                         [](const testing::TestParamInfo<OcclusionCase>& param) {
                             return std::string(param.param.name);
                         });

struct FilterCase {
    const char* name;
    Background background;
    std::uint32_t width = kWidth;
    std::uint32_t height = kHeight;
    // The camera's move that puts the atoms across the view's right and bottom edges, where
    // the filter reads the edge pixels again for the neighbours past them.
    std::optional<Scene::Vec3f> cutAtEdges;
};

class FxaaTilesTest : public SparseViewTest, public testing::WithParamInterface<FilterCase> {};

// FXAA over the tiles with contrast within a pixel of them, after a copy of the whole image,
// leaves every pixel as filtering the whole view does: over one colour and over gradients,
// whose smooth steps are no edge, with the view's last tiles and squares cut, and with atoms
// cut by its last column and row.
TEST_P(FxaaTilesTest, ListedTilesFilterWhatTheWholeViewFilters) {
    openSparseView(false, GetParam().background);
    if (HasFatalFailure()) return;
    const std::uint32_t width = GetParam().width, height = GetParam().height;
    resizeView(width, height);
    if (GetParam().cutAtEdges) CameraHandle(structure.get(), binding->camera).translate(*GetParam().cutAtEdges);
    viewport->viewState.words[ViewState::kFxaaWord] = 1u;
    CompositeTiles& tiles = renderer->finalTiles();
    const auto render = [&] { return shownView(width, height); };
    const std::vector<std::uint8_t> listed = render();
    const std::uint32_t listedCount = tiles.listedTiles();
    tiles.enabled = false;
    const std::vector<std::uint8_t> whole = render();
    viewport->viewState.words[ViewState::kFxaaWord] = 0u;
    const std::vector<std::uint8_t> unfiltered = render();
    tiles.enabled = true;

    ASSERT_EQ(listed.size(), std::size_t{width} * height * 4);
    ASSERT_FALSE(whole == unfiltered) << "the atoms' edges are filtered";
    EXPECT_GT(listedCount, 0u) << "the atoms' edges are listed";
    EXPECT_LT(listedCount, EffectTiles::count(width, height) / 2) << "most tiles are background";
    EXPECT_TRUE(listed == whole);
    if (GetParam().cutAtEdges) {
        const auto filtered = [&](std::uint32_t x, std::uint32_t y) {
            const std::size_t i = (std::size_t{y} * width + x) * 4;
            return !std::equal(&whole[i], &whole[i] + 4, &unfiltered[i]);
        };
        bool lastColumn = false, lastRow = false;
        for (std::uint32_t y = 0; y < height; ++y) lastColumn = lastColumn || filtered(width - 1, y);
        for (std::uint32_t x = 0; x < width; ++x) lastRow = lastRow || filtered(x, height - 1);
        EXPECT_TRUE(lastColumn && lastRow) << "the filter changes pixels of the last column and row";
    }
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, FxaaTilesTest,
                         testing::Values(FilterCase{"OneColour", {0, kTeal, kTeal}},
                                         FilterCase{"Spherical", {5, kTeal, kPlum}},
                                         FilterCase{"VerticalOddSize", {1, kTeal, kPlum}, kWidth - 3, kHeight - 5},
                                         FilterCase{"AtomsCutByTheEdgesOddSize", {0, kTeal, kTeal}, kWidth - 3,
                                                    kHeight - 5, Scene::Vec3f{-6.0f, 6.0f, 0.0f}}),
                         [](const testing::TestParamInfo<FilterCase>& param) { return std::string(param.param.name); });

class CompositePickTest : public renderertest::OneViewRendererTest {
protected:
    void frames(int count) {
        for (int i = 0; i < count; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }
    void point(std::int32_t x, std::int32_t y) {
        viewport->viewState.setInt(14, x);
        viewport->viewState.setInt(15, y);
    }
};

// The composite writes a pick record only while the pointer is over the view; frames without
// one leave the last pick, and a pointer that comes back picks within two frames.
TEST_F(CompositePickTest, PointerPicksAfterFramesWithoutAPickRequest) {
    openOneAtomView();
    ASSERT_TRUE(makeRenderer());
    renderer->afterPresent();
    point(-1, -1);
    frames(3);
    EXPECT_EQ(viewport->viewState.getInt(20), -1) << "no pointer, nothing picked";

    constexpr auto kCentre = static_cast<std::int32_t>(renderertest::kViewSize / 2);
    point(kCentre, kCentre);
    frames(2);
    EXPECT_EQ(viewport->viewState.words[20], atom);
    auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
    ASSERT_TRUE(data);
    std::array<std::uint32_t, 4> payload{};
    std::memcpy(payload.data(), data->pickBuffer().lastRead.payload.data(), sizeof(payload));
    EXPECT_EQ(payload[0], renderertest::kViewSize) << "the payload's view width";
    EXPECT_EQ(payload[1], renderertest::kViewSize);
    {
        std::shared_lock lock(structure->registryMutex);
        EXPECT_EQ(structure->sceneContext()->frameInfo, payload);
    }

    point(static_cast<std::int32_t>(renderertest::kViewSize), kCentre);
    frames(2);
    EXPECT_EQ(viewport->viewState.words[20], atom) << "a pointer beside the view asks nothing; the last pick stays";
    point(kCentre, kCentre);
    frames(1);
    EXPECT_EQ(viewport->viewState.words[20], atom);
}

} // namespace
