/*
 * Checks the renderer's screen-space effects (FXAA, outlines, ambient occlusion) by changing one
 * setting at a time and comparing the resulting pixels. Each test first opens the two-atom view
 * and stops if that failed. Most then alternate setOcclusion or a view-state word with exportImage
 * and compare the 16-bit channels of the exports. The eye-depth test instead records the view
 * itself and reads a render target back. Settings live in the shared RendererSettings instance, so
 * the fixture saves them before a test and puts them back afterwards.
 */
#include "OneViewRendererFixture.h"

#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "vulkan/RenderTargets.h"
#include "vulkan/renderer/FrameRecording.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 192;

// Two red atoms on a blue background, the second behind and beside the first: the part of
// the second next to the first's outline is the contact that occlusion darkens, their
// outlines the edges that FXAA softens.
class ScreenEffectsTest : public renderertest::OneViewRendererTest {
protected:
    // The occlusion settings outlive the fixture because they belong to a singleton. Without
    // saving them here, a test that ends with quality 0 would change what later tests in the same
    // process draw.
    void SetUp() override {
        OneViewRendererTest::SetUp();
        RendererSettings& settings = RendererSettings::instance();
        savedQuality_ = settings.renderGraphSettings.parameters().ssaoQuality;
        savedBlur_ = settings.hasOption(RendererOption::AmbientOcclusionBlur);
    }
    void TearDown() override {
        RendererSettings& settings = RendererSettings::instance();
        settings.renderGraphSettings.setAmbientOcclusionQuality(savedQuality_, settings);
        settings.setOption(RendererOption::AmbientOcclusionBlur, savedBlur_);
        OneViewRendererTest::TearDown();
    }

    // An ASSERT in here returns only from this helper, not from the test that called it. That is
    // why callers test HasFatalFailure() before they touch the renderer or the viewport.
    void openTwoAtomView() {
        openOneAtomView([this](Structure& s) {
            AtomHandle(&s, atom).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            second_ = s.atomManager.create(8, {0.9f, 0.0f, -0.9f}, "O2").entity;
            AtomHandle(&s, second_).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            // Taken only after the handle calls above, to cover the direct writes to the scene
            // context.
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            // Both colours are equal so that the background is one flat value, which the FXAA test
            // counts as uniform and the other tests compare exactly.
            scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        renderer->afterPresent();
        for (int i = 0; i < 2; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    void setOcclusion(std::int32_t quality, bool blur) {
        RendererSettings& settings = RendererSettings::instance();
        settings.renderGraphSettings.setAmbientOcclusionQuality(quality, settings);
        settings.setOption(RendererOption::AmbientOcclusionBlur, blur);
    }

    // The size is fixed, so a pixel position found by project() or in one export means the same
    // place in the next.
    QImage exportImage() { return renderImage(kWidth, kHeight, 1); }

    // Where a scene point lands in the export.
    std::pair<int, int> project(const Scene::Vec3f& p) const {
        const Scene::Mat4f m = CameraHandle(structure.get(), binding->camera)
                                   .read<Scene::Mat4f>([](const Scene::CameraData& d) { return d.modelViewProjection; });
        float clip[4];
        // The matrix is stored by columns: element m[4 * column + r] belongs to row r, and the
        // point's w is taken as 1, which adds m[12 + r] unscaled.
        for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        // Dividing by w takes the point to -1..1, which is then stretched over the image: 0 gives
        // 160, the middle column, and 1 gives 320, one past the last column, which the clamp below
        // brings back to 319. The y axis is not flipped, so -1 is row 0.
        const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * float(kWidth);
        const float y = (clip[1] / clip[3] * 0.5f + 0.5f) * float(kHeight);
        return {std::clamp(int(x), 0, kWidth - 1), std::clamp(int(y), 0, kHeight - 1)};
    }

    std::uint32_t second_ = 0;
    std::int32_t savedQuality_ = 2;
    bool savedBlur_ = true;
};

// Expects an image with 64 bits a pixel and a position inside it; neither is checked. Going
// through the scan line keeps any padding at the row ends out of the arithmetic.
QRgba64 at(const QImage& image, int x, int y) { return reinterpret_cast<const QRgba64*>(image.constScanLine(y))[x]; }

// Reads one pixel out on every side, so callers must stay off the image's border; the FXAA loop
// therefore runs from 1 to size - 2.
bool sameNeighbourhood(const QImage& image, int x, int y) {
    const QRgba64 centre = at(image, x, y);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (at(image, x + dx, y + dy) != centre) return false;
    return true;
}

TEST_F(ScreenEffectsTest, FxaaChangesOnlyEdgePixels) {
    openTwoAtomView();
    if (HasFatalFailure()) return;
    // Occlusion stays off for both exports, leaving word 22 as the only difference between them.
    setOcclusion(0, false);
    viewport->viewState.words[22] = 0;
    const QImage plain = exportImage();
    viewport->viewState.words[22] = 1;
    const QImage filtered = exportImage();
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(filtered.isNull());

    int uniform = 0, changed = 0, changedEdges = 0;
    for (int y = 1; y + 1 < kHeight; ++y)
        for (int x = 1; x + 1 < kWidth; ++x) {
            // Flatness is judged on the unfiltered image, since the filter itself alters the
            // neighbourhoods near an edge.
            const bool flat = sameNeighbourhood(plain, x, y);
            const bool differs = at(plain, x, y) != at(filtered, x, y);
            uniform += flat ? 1 : 0;
            changed += differs ? 1 : 0;
            if (flat) {
                EXPECT_FALSE(differs) << "uniform pixel " << x << "," << y << " changed";
            } else {
                changedEdges += differs ? 1 : 0;
            }
        }
    // The two lower limits keep the test from passing on an empty result: over 30720 of the 60420
    // pixels visited must be flat, and more than 20 edge pixels must really have changed.
    EXPECT_GT(uniform, kWidth * kHeight / 2) << "the background is flat";
    EXPECT_GT(changedEdges, 20) << "the atoms' outlines are smoothed";
    EXPECT_EQ(changed, changedEdges);
}

// The composite runs a copy of its program without outline code when the camera asks for
// none: turning the width up must bring the outline back.
TEST_F(ScreenEffectsTest, OutlinesFollowTheCameraWidth) {
    openTwoAtomView();
    if (HasFatalFailure()) return;
    setOcclusion(0, false);
    // FXAA would blend outline pixels with their neighbours, and the exact colour match below
    // would then miss them.
    viewport->viewState.words[ViewState::kFxaaWord] = 0;
    const auto outlined = [&](std::uint32_t width) {
        CameraHandle camera(structure.get(), binding->camera);
        camera.setOutlineColor({0.0f, 1.0f, 0.0f});
        camera.setOutlineWidth(width);
        const QImage image = exportImage();
        int green = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const QRgba64 c = at(image, x, y);
                // Only full green with no red or blue counts. The red atoms and the background,
                // whose green is 0.4, cannot reach that, so the count is of outline pixels alone.
                green += c.green() == 65535 && c.red() == 0 && c.blue() == 0 ? 1 : 0;
            }
        return std::make_pair(green, image);
    };
    // Width 0 has to come first: the step from 0 to 1 is the one that must bring the outline back.
    const auto [none, plain] = outlined(0);
    const auto [thin, edged] = outlined(1);
    const auto [wide, thick] = outlined(3);
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(none, 0);
    EXPECT_GT(thin, 50) << "the atoms' silhouettes are outlined";
    EXPECT_GT(wide, thin) << "a wider outline covers more pixels";
    EXPECT_EQ(at(plain, 2, 2), at(thick, 2, 2)) << "the background far from the atoms stays as it was";
}

// The back atom's surface just beside the front atom's outline lies in its shadow.
TEST_F(ScreenEffectsTest, OcclusionDarkensTheContact) {
    openTwoAtomView();
    if (HasFatalFailure()) return;
    // Seen from the second atom's centre this point is at (-0.15, 0, 0.6): on the side facing the
    // eye and shifted towards the first atom. The next point lies in front of the first atom and
    // serves as the unshadowed control.
    const auto [cx, cy] = project({0.75f, 0.0f, -0.3f});
    const auto [fx, fy] = project({-0.1f, 0.0f, 0.5f});
    // The atoms are pure red, so this channel alone measures how bright the contact is.
    const auto red = [&](const QImage& image) { return int(at(image, cx, cy).red()); };

    struct Case {
        const char* name;
        std::int32_t quality;
        bool blur;
    };
    setOcclusion(0, false);
    const QImage off = exportImage();
    ASSERT_FALSE(off.isNull());
    ASSERT_GT(red(off), 20000) << "the contact point lies on an atom";
    // The unblurred quality 2 case must stay ahead of the blurred one, which is compared with the
    // image it saves.
    const Case cases[] = {{"quality 2", 2, false}, {"quality 2 blurred", 2, true}, {"quality 3 blurred", 3, true},
                          {"quality 1", 1, false}};
    QImage unblurred;
    for (const Case& c : cases) {
        setOcclusion(c.quality, c.blur);
        const QImage image = exportImage();
        ASSERT_FALSE(image.isNull()) << c.name;
        // Asks for a loss of more than about 8 percent: a contact of 40000 without occlusion has
        // to fall below 36800.
        EXPECT_LT(red(image), red(off) * 92 / 100) << c.name << ": " << red(image) << " against " << red(off);
        if (c.quality == 2 && !c.blur) unblurred = image;
        // The composite reads target 8 only: a blurred result there changes the picture.
        if (c.quality == 2 && c.blur) {
            EXPECT_NE(image, unblurred) << c.name;
        }
        // The background and the front of the near atom, with nothing above them, stay open.
        EXPECT_EQ(at(image, 0, 0), at(off, 0, 0)) << c.name;
        // The control point may lose a little, but under about 3 percent: 40000 must stay above
        // 38800.
        EXPECT_GT(int(at(image, fx, fy).red()), int(at(off, fx, fy).red()) * 97 / 100) << c.name;
    }
}

// The single-sample scene pass draws the eye-space z that the occlusion's listed copies read,
// where the marking otherwise makes it of the depth target: both give the same floats over
// the view and the row and column past it (which the samples may read), in both projections
// and in a view smaller than the targets, whose edge only the occlusion makes.
TEST_F(ScreenEffectsTest, DrawnEyeDepthIsTheOneTheMarkingMakes) {
    openTwoAtomView();
    if (HasFatalFailure()) return;
    setOcclusion(2, true);
    struct Case {
        const char* name;
        std::uint32_t projection;
        std::uint32_t trimmed; // pixels the view leaves of the targets' width and height
    };
    const Case cases[] = {{"orthographic", 0, 0},
                          {"perspective", 1, 0},
                          {"orthographic, smaller view", 0, 5},
                          {"perspective, smaller view", 1, 7}};
    for (const Case& c : cases) {
        CameraHandle camera(structure.get(), binding->camera);
        camera.setProjectionType(c.projection);
        camera.update();
        // Index 0 holds the depth made by the marking, index 1 the one drawn by the scene pass.
        std::array<std::vector<std::uint8_t>, 2> eyeDepth;
        std::uint32_t width = 0, height = 0, targetWidth = 0;
        for (std::size_t drawn = 0; drawn < 2; ++drawn) {
            std::lock_guard lock(renderer->recordMutex());
            ViewFrameContext view = renderer->makeViewFrameContext(*viewport, *structure, binding->camera, false);
            // The renderer must choose the drawn path by itself here; otherwise forcing it on
            // below would compare a path that ordinary frames do not take.
            ASSERT_TRUE(view.pass.drawsEyeDepth) << c.name;
            view.pass.drawsEyeDepth = drawn == 1;
            // Only the view shrinks while the targets keep their size, so its edge falls inside
            // them.
            view.pass.width -= c.trimmed;
            view.pass.height -= c.trimmed;
            width = view.pass.width;
            height = view.pass.height;
            targetWidth = view.pass.targetWidth;
            // Waits for the GPU to finish, so the read-back sees this pass and the next round
            // cannot overwrite the target too early.
            ASSERT_TRUE(context->submitAndWait([&](VkCommandBuffer& cb) { renderer->recordView(cb, view); }));
            eyeDepth[drawn] = readBackImage(*context, renderer->renderTargets().image(RenderTargets::kEyeDepth),
                                            view.pass.targetWidth, view.pass.targetHeight, VK_IMAGE_LAYOUT_GENERAL,
                                            VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT,
                                            VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_SHADER_WRITE_BIT);
            ASSERT_FALSE(eyeDepth[drawn].empty()) << c.name;
        }
        std::size_t differing = 0;
        // Both bounds include the row and column just past the view, and the second conditions
        // drop them where the target ends. With a target 100 wide, a view trimmed to 95 compares
        // columns 0 to 95, and a full view columns 0 to 99.
        for (std::uint32_t y = 0; y <= height && y * targetWidth < eyeDepth[0].size() / 4; ++y)
            for (std::uint32_t x = 0; x <= width && x < targetWidth; ++x) {
                const std::size_t i = 4 * (std::size_t(y) * targetWidth + x);
                // Compares the four bytes of each float rather than its value, so even a
                // difference in the last bit counts.
                differing += !std::equal(&eyeDepth[0][i], &eyeDepth[0][i] + 4, &eyeDepth[1][i]);
            }
        EXPECT_EQ(differing, 0u) << c.name;
    }
}

TEST_F(ScreenEffectsTest, QualityZeroRecordsNoOcclusion) {
    openTwoAtomView();
    if (HasFatalFailure()) return;
    struct Case {
        const char* name;
        std::int32_t quality;
        bool runs;
    };
    const Case cases[] = {{"off", 0, false}, {"low", 1, true}, {"high", 3, true}};
    for (const Case& c : cases) {
        setOcclusion(c.quality, true);
        // Held for one round only, and so released before the exports further down.
        std::lock_guard lock(renderer->recordMutex());
        const ViewFrameContext view = renderer->makeViewFrameContext(*viewport, *structure, binding->camera, false);
        // Blur is on in each case, so the off row also shows that blur alone does not start the
        // pass.
        EXPECT_EQ(view.pass.ambientOcclusion, c.runs) << c.name;
    }
    // Quality 0 leaves the picture exactly as without the pass.
    setOcclusion(0, true);
    const QImage first = exportImage();
    setOcclusion(2, true);
    // The picture is not needed; this export makes the occlusion run between the two compared
    // ones, so a result left over from it would show up in the last. That one also turns blur off,
    // which must make no difference at quality 0.
    exportImage();
    setOcclusion(0, false);
    EXPECT_EQ(exportImage(), first);
}

} // namespace
