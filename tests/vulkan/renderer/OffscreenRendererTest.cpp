/*
 * Each test draws one red atom on a fixed background through the real renderer, exports the view
 * to an image and judges single pixels. The fixture opens the view, lets a test add to the scene
 * or adjust the renderer before it starts, and then runs the document step and two frames so that
 * the lists are drawn before any export. Small helpers predict the pixel a scene point lands on,
 * fill in a default request and read back the on-screen image, while free functions compare pixels
 * with tolerances. Several tests change global settings, the transparency buffer or the camera, so
 * the order of change, redraw and read matters within them. Scene data is changed under the
 * registry lock, and that lock is released before the next render.
 */
#include "OneViewRendererFixture.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/ObjectComponents.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/GpuImage.h"
#include "vulkan/SelectionDisplayGuard.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <tuple>

namespace {

using renderertest::kViewSize;
// The 5:3 shape differs on purpose from the square view, so an export has to use a projection of
// its own. Both sides stay above the 63 pixels that RefusedRequests expects to be turned down.
constexpr std::uint32_t kExportWidth = 160;
constexpr std::uint32_t kExportHeight = 96;

// One red atom at the origin on a (0.2, 0.4, 0.6) background, shown by one view whose
// lists are built and drawn, and a renderer whose offscreen renderer exports it.
class OffscreenRendererTest : public renderertest::OneViewRendererTest {
protected:
    void openRedAtomView() {
        openDrawnView([](Structure&) {});
    }

    // The red atom's view with `more` added to its structure, drawn until its lists are in.
    void openDrawnView(const std::function<void(Structure&)>& more,
                       const std::function<void(SceneRenderer&)>& beforeInitialize = {}) {
        // The callback runs once the fixture has created its atom, which is why it can already use
        // `atom`.
        openOneAtomView([this, &more](Structure& s) {
            AtomHandle(&s, atom).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            {
                // The inner block releases the lock before `more` runs. Several callbacks lock the
                // same mutex themselves, and holding it here would lock it twice on one thread.
                std::unique_lock lock(s.registryMutex);
                Scene::SceneContext* scene = s.sceneContext();
                scene->backgroundType = 0;
                scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
            }
            // Running last lets a test override what was just set, for example by clearing the bit
            // that shows atoms.
            more(s);
        });
        // An ASSERT leaves only the function it stands in, so a failure inside openOneAtomView has
        // to be asked for here before a renderer is built on a half-made view.
        if (HasFatalFailure()) return;
        // The hook reaches the renderer before it initializes. That is the one moment to replace
        // something its start-up reads, as the test with an alpha buffer of size 0 does.
        ASSERT_TRUE(makeRenderer(beforeInitialize));
        drawNewLists();
    }

    // The document step builds the lists; the frames after it commit and draw them.
    void drawNewLists() {
        renderer->afterPresent();
        for (int i = 0; i < 2; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    // Where a scene point lands in an export of the view's aspect ratio.
    std::pair<int, int> project(const Scene::Vec3f& p, std::uint32_t width, std::uint32_t height) const {
        // Reads the view's own combined matrix, so the result holds only for an export with the
        // view's proportions. Callers therefore pass a square size.
        const Scene::Mat4f m = CameraHandle(structure.get(), binding->camera)
                                   .read<Scene::Mat4f>([](const Scene::CameraData& d) { return d.modelViewProjection; });
        float clip[4];
        // The matrix is stored by columns: element (row r, column c) is m[4 * c + r], and the last
        // column is added whole because the point's fourth coordinate is 1.
        for (int r = 0; r < 4; ++r) clip[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
        // Division by w gives -1 to 1, which is then scaled to pixels. At width 160, 0 becomes
        // column 80, while 1 becomes 160 and is clamped to 159. The point must not have w equal to
        // 0.
        const float x = (clip[0] / clip[3] * 0.5f + 0.5f) * float(width);
        // There is no flip, since in Vulkan y grows downwards in clip space just as rows do in the
        // image.
        const float y = (clip[1] / clip[3] * 0.5f + 0.5f) * float(height);
        return {std::clamp(int(x), 0, int(width) - 1), std::clamp(int(y), 0, int(height) - 1)};
    }

    // Fields not set here keep their defaults, which give a single image with the structure's own
    // background. Format 1 is the 16-bit picture that pixelAt can read.
    ExportRequest request(std::uint32_t width, std::uint32_t height) const {
        ExportRequest r;
        r.width = width;
        r.height = height;
        r.format = 1;
        r.structure = structure;
        return r;
    }

    std::vector<std::uint8_t> viewPixels() {
        // The viewport holds the image weakly, so it may be gone. The empty result stands for
        // that, and callers check for it before they index into the bytes.
        std::shared_ptr<GpuImage> image = viewport->colourImage.lock();
        if (!image) return {};
        // The layout, stage and access name the state a finished frame leaves the image in, ready
        // to be sampled by a fragment shader. They have to match that state for the copy to be
        // synchronised correctly.
        return readBackImage(*context, image->image, kViewSize, kViewSize, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
    }
};

// Plain ints rather than 16-bit values, so that differences can go negative and doubling a channel
// of 65535 does not wrap.
struct Pixel16 {
    int r, g, b, a;
};

// Reinterprets the row as 64-bit pixels, so it is valid only for Format_RGBA64 images and for
// coordinates inside them; neither is checked here. An 8-bit export has to be read with
// QImage::pixel instead.
Pixel16 pixelAt(const QImage& image, int x, int y) {
    const QRgba64 p = reinterpret_cast<const QRgba64*>(image.constScanLine(y))[x];
    return {p.red(), p.green(), p.blue(), p.alpha()};
}

// One step of a 10-bit target, in 16-bit units, with rounding to spare.
bool nearBackground(const Pixel16& p) {
    // 65535 / 1023 is 64 in integer division, and 2 more for rounding makes 66. The expected
    // channels are 0.2, 0.4 and 0.6 of 65535, that is 13107, 26214 and 39321. Alpha gets no
    // tolerance.
    constexpr int step = 65535 / 1023 + 2;
    return std::abs(p.r - 13107) <= step && std::abs(p.g - 26214) <= step && std::abs(p.b - 39321) <= step &&
           p.a == 65535;
}

TEST_F(OffscreenRendererTest, CentredRedAtomWithBackgroundCorners) {
    openRedAtomView();
    const ExportResult result = renderer->offscreen().renderToImage(request(kExportWidth, kExportHeight));
    ASSERT_EQ(result.status, ExportSucceeded);
    ASSERT_EQ(result.image.format(), QImage::Format_RGBA64);
    ASSERT_EQ(result.image.size(), QSize(kExportWidth, kExportHeight));
    const int w = kExportWidth;
    const int h = kExportHeight;
    const Pixel16 centre = pixelAt(result.image, w / 2, h / 2);
    // Shading changes how bright the atom is but not that it is red, so the test compares channels
    // with each other instead of with a fixed colour.
    EXPECT_GT(centre.r, 2 * std::max(centre.g, centre.b)) << centre.r << " " << centre.g << " " << centre.b;
    // With a wide export of a square view, the corners also show that the background reaches the
    // parts the view itself does not cover.
    for (const auto& [x, y] : {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}) {
        const Pixel16 corner = pixelAt(result.image, x, y);
        EXPECT_TRUE(nearBackground(corner)) << x << "," << y << ": " << corner.r << " " << corner.g << " " << corner.b;
    }

    // Format 0 is the same picture in 8 bits.
    ExportRequest eight = request(kExportWidth, kExportHeight);
    eight.format = 0;
    const ExportResult argb = renderer->offscreen().renderToImage(eight);
    ASSERT_EQ(argb.status, ExportSucceeded);
    EXPECT_EQ(argb.image.format(), QImage::Format_ARGB32);
    EXPECT_GT(qRed(argb.image.pixel(w / 2, h / 2)), 2 * qGreen(argb.image.pixel(w / 2, h / 2)));
}

TEST_F(OffscreenRendererTest, RefusedRequests) {
    openRedAtomView();
    // The limit must be at least 1000, or the 63 x 1000 and 1000 x 63 cases could be refused for
    // their long side and would prove nothing about the short one.
    const ExportSize limit = renderer->offscreen().maxExportSize();
    ASSERT_GE(limit.width, 1000u);
    struct Case {
        const char* name;
        ExportRequest request;
        std::int32_t status;
    };
    ExportRequest unknownFormat = request(64, 64);
    unknownFormat.format = 2;
    ExportRequest gone = request(64, 64);
    gone.structure.reset();
    // Each case breaks a single rule and leaves the rest of the request valid, so the status can
    // be traced to that rule.
    const Case cases[] = {
        {"63 x 1000", request(63, 1000), ExportBadSize},
        {"1000 x 63", request(1000, 63), ExportBadSize},
        {"wider than the limit", request(limit.width + 1, 64), ExportBadSize},
        {"no structure", gone, ExportNoView},
        {"unknown format", unknownFormat, ExportGpuFailed},
    };
    for (const Case& c : cases) {
        const ExportResult result = renderer->offscreen().renderToImage(c.request);
        EXPECT_EQ(result.status, c.status) << c.name;
        // A refusal must also leave the image null, so a caller cannot take a blank picture for a
        // result.
        EXPECT_TRUE(result.image.isNull()) << c.name;
    }
    // Checked once after all the refusals: none of them may leave a readback image allocated
    // behind it.
    EXPECT_EQ(renderer->renderTargets().offscreenImage(RenderTargets::kReadbackImage).image, VK_NULL_HANDLE)
        << "no export keeps its targets";
}

TEST_F(OffscreenRendererTest, StructureWithoutViewIsRefused) {
    openRedAtomView();
    // This structure exists in the file but no viewport was opened for it. It gets the same status
    // as a request with no structure at all.
    std::shared_ptr<Structure> other = file->openStructures->create(0).lock();
    ASSERT_TRUE(other);
    ExportRequest r = request(64, 64);
    r.structure = other;
    EXPECT_EQ(renderer->offscreen().renderToImage(r).status, ExportNoView);
}

TEST_F(OffscreenRendererTest, ExportLeavesTheViewAsItWas) {
    openRedAtomView();
    const std::vector<std::uint8_t> before = viewPixels();
    ASSERT_FALSE(before.empty());
    // A copy, not a reference, because the export works on the same viewport and the later
    // comparison needs the old words.
    const ViewState stateBefore = viewport->viewState;
    CameraHandle camera(structure.get(), binding->camera);
    // Reads the size from the camera at each call, so the same lambda serves before and after the
    // export.
    const auto cameraSize = [&] {
        return camera.read<std::array<std::uint32_t, 2>>([](const Scene::CameraData& d) { return d.viewportSize; });
    };
    const std::array<std::uint32_t, 2> sizeBefore = cameraSize();
    const bool fixedBefore = camera.hasFixedAspectRatio();
    const std::uint32_t aliveBefore = renderer->alphaBuffer().sizeMiB;

    // Double size, another aspect ratio and a white background make the export differ from the
    // view in every way compared below; anything not put back would show up.
    ExportRequest white = request(kExportWidth * 2, kExportHeight * 2);
    white.backgroundMode = 3;
    ASSERT_EQ(renderer->offscreen().renderToImage(white).status, ExportSucceeded);

    EXPECT_EQ(viewPixels(), before) << "the export never writes the view's image";
    EXPECT_EQ(viewport->viewState.words, stateBefore.words);
    EXPECT_EQ(cameraSize(), sizeBefore);
    EXPECT_EQ(camera.hasFixedAspectRatio(), fixedBefore);
    EXPECT_EQ(renderer->renderTargets().targetSet, RenderTargets::Onscreen);
    EXPECT_EQ(renderer->alphaBuffer().sizeMiB, aliveBefore);
    // The next frame draws the same picture into the view.
    binding->forceRedraw = 1;
    // Equal bytes above could merely mean that the view's image was not touched. Drawing again
    // shows that the state a frame depends on was restored as well.
    ASSERT_TRUE(frame());
    EXPECT_EQ(viewPixels(), before);
}

TEST_F(OffscreenRendererTest, BackgroundModesReplaceTheStructuresBackground) {
    openRedAtomView();
    struct Case {
        const char* name;
        std::uint32_t mode;
        Pixel16 corner;
    };
    const Case cases[] = {
        {"black", 1, {0, 0, 0, 65535}},
        {"transparent", 2, {0, 0, 0, 0}},
        {"white", 3, {65535, 65535, 65535, 65535}},
    };
    for (const Case& c : cases) {
        ExportRequest r = request(kExportWidth, kExportHeight);
        r.backgroundMode = c.mode;
        const ExportResult result = renderer->offscreen().renderToImage(r);
        ASSERT_EQ(result.status, ExportSucceeded) << c.name;
        const Pixel16 p = pixelAt(result.image, 0, 0);
        // 66 is the same allowance as in nearBackground: one step of a 10-bit channel plus 2. It
        // covers alpha here too, since the transparent mode expects alpha 0.
        EXPECT_LE(std::abs(p.r - c.corner.r), 66) << c.name;
        EXPECT_LE(std::abs(p.g - c.corner.g), 66) << c.name;
        EXPECT_LE(std::abs(p.b - c.corner.b), 66) << c.name;
        EXPECT_LE(std::abs(p.a - c.corner.a), 66) << c.name;
    }
}

// A view with much transparent content enlarges the transparency buffer for the export:
// through a whole sequence, fixed in size, then back as it was after the last image.
TEST_F(OffscreenRendererTest, TransparencyBufferGrowsForASequenceAndComesBack) {
    openRedAtomView();
    AlphaBuffer& alpha = renderer->alphaBuffer();
    // Smaller than the device maximum, so that there is room to grow.
    alpha.destroy();
    // The buffer is rebuilt small after the renderer has started. The size and the adaptive flag
    // are then read back from it, so the later comparisons use what the buffer really reports.
    ASSERT_TRUE(alpha.create(32));
    const std::uint32_t sizeBefore = alpha.sizeMiB;
    const std::uint8_t adaptiveBefore = alpha.adaptive;
    ASSERT_GT(alpha.maxSizeMiB, sizeBefore) << "the device leaves no room to grow";
    {
        // 64 x 64 view pixels with 4000 transparent nodes: 1024 x 1024 needs about 70 MiB.
        std::unique_lock lock(structure->registryMutex);
        // The export covers 1024 x 1024 / (64 x 64) = 256 times the view's pixels, so 4000 nodes
        // scale to about 1,024,000, far more than 32 MiB can hold.
        structure->sceneContext()->frameInfo = {64, 64, 1, 4000};
    }
    ExportRequest r = request(1024, 1024);
    // A last index of 1 makes this a sequence of two images. The first call is not the last image,
    // so the enlarged buffer has to survive it; the call with frameIndex 1 ends the sequence and
    // gives the old size back.
    r.lastFrameIndex = 1;
    ASSERT_EQ(renderer->offscreen().renderToImage(r).status, ExportSucceeded);
    EXPECT_GT(alpha.sizeMiB, sizeBefore) << "enlarged for the sequence";
    EXPECT_EQ(alpha.adaptive, 0) << "an enlarged buffer does not adapt mid-sequence";
    r.frameIndex = 1;
    ASSERT_EQ(renderer->offscreen().renderToImage(r).status, ExportSucceeded);
    EXPECT_EQ(alpha.sizeMiB, sizeBefore);
    EXPECT_EQ(alpha.adaptive, adaptiveBefore);

    // A single image sizes and restores within the one call.
    ASSERT_EQ(renderer->offscreen().renderToImage(request(1024, 1024)).status, ExportSucceeded);
    EXPECT_EQ(alpha.sizeMiB, sizeBefore);
    EXPECT_EQ(alpha.adaptive, adaptiveBefore);
}

bool isBackground(const Pixel16& p) { return nearBackground(p); }

// The structure's own background reaches the export: one colour within one 10-bit step
// everywhere, the horizontal gradient rising along every row.
TEST_F(OffscreenRendererTest, StructureBackgroundFillsTheExport) {
    openDrawnView([](Structure& s) {
        std::unique_lock lock(s.registryMutex);
        // With the atom hidden, every pixel is background and the loop below can test all of them
        // without exceptions.
        s.sceneContext()->visibility &= ~std::uint32_t{Scene::ShowAtoms};
    });
    const int w = kExportWidth;
    const int h = kExportHeight;
    const ExportResult single = renderer->offscreen().renderToImage(request(w, h));
    ASSERT_EQ(single.status, ExportSucceeded);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Pixel16 p = pixelAt(single.image, x, y);
            ASSERT_TRUE(nearBackground(p)) << x << "," << y << ": " << p.r << " " << p.g << " " << p.b;
        }

    {
        std::unique_lock lock(structure->registryMutex);
        // The scene is changed without a redraw of the view, so the export itself must pick up the
        // new background.
        Scene::SceneContext* scene = structure->sceneContext();
        scene->backgroundType = 2;
        scene->backgroundColorA = {0.0f, 0.0f, 0.0f, 1.0f};
        scene->backgroundColorB = {1.0f, 1.0f, 1.0f, 1.0f};
    }
    const ExportResult gradient = renderer->offscreen().renderToImage(request(w, h));
    ASSERT_EQ(gradient.status, ExportSucceeded);
    for (int y : {0, h / 2, h - 1}) {
        // Starts at column 1 because each pixel is compared with its left neighbour. Equal
        // neighbours are allowed, as a step of the gradient may span more than one column.
        for (int x = 1; x < w; ++x)
            ASSERT_GE(pixelAt(gradient.image, x, y).g, pixelAt(gradient.image, x - 1, y).g) << x << "," << y;
        // A flat fill would pass the rising check, so the ends are tested too: below 6554, a tenth
        // of full scale, at the left and above 58981, nine tenths, at the right.
        EXPECT_LT(pixelAt(gradient.image, 0, y).g, 6554) << "row " << y;
        EXPECT_GT(pixelAt(gradient.image, w - 1, y).g, 58981) << "row " << y;
    }
}

// Exports larger than the on-screen targets get their background everywhere, up to their
// last column and row, whether one colour or a gradient.
TEST_F(OffscreenRendererTest, BackgroundCoversExportsBeyondTheRenderExtent) {
    openDrawnView([](Structure& s) {
        std::unique_lock lock(s.registryMutex);
        s.sceneContext()->visibility &= ~std::uint32_t{Scene::ShowAtoms};
    });
    const VkExtent2D onScreen = context->renderExtent();
    struct Case {
        const char* name;
        std::uint32_t width, height;
        std::uint8_t style;
    };
    const Case cases[] = {
        {"one colour, wider and taller", 3000, 1600, 0},
        {"horizontal gradient, wider and taller", 3000, 1600, 2},
        {"one colour, taller only", 640, onScreen.height + 200, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Guards the premise of the case: unless one side exceeds the on-screen extent, the export
        // would not reach the area this test is about.
        ASSERT_TRUE(c.width > onScreen.width || c.height > onScreen.height);
        {
            std::unique_lock lock(structure->registryMutex);
            Scene::SceneContext* scene = structure->sceneContext();
            scene->backgroundType = c.style;
            scene->backgroundColorA = c.style == 0 ? Scene::Color{0.2f, 0.4f, 0.6f, 1.0f} : Scene::Color{0.0f, 0.0f, 0.0f, 1.0f};
            scene->backgroundColorB = c.style == 0 ? Scene::Color{0.2f, 0.4f, 0.6f, 1.0f} : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f};
        }
        const ExportResult result = renderer->offscreen().renderToImage(request(c.width, c.height));
        ASSERT_EQ(result.status, ExportSucceeded);
        const int w = int(c.width), h = int(c.height);
        // Looks at one pixel past the on-screen width before the full scan, so that a failure
        // there is reported with its own message. The 640-wide case has no such column and skips
        // it.
        if (c.width > 1930) {
            const Pixel16 p = pixelAt(result.image, 1930, 10);
            EXPECT_EQ(p.a, 65535) << "past the on-screen width: " << p.r << " " << p.g << " " << p.b << " " << p.a;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Pixel16 p = pixelAt(result.image, x, y);
                if (c.style == 0) {
                    ASSERT_TRUE(nearBackground(p)) << x << "," << y << ": " << p.r << " " << p.g << " " << p.b << " " << p.a;
                } else {
                    // Alpha is checked apart from the colour, because a pixel never painted could
                    // still satisfy the rising comparison.
                    ASSERT_EQ(p.a, 65535) << x << "," << y;
                    if (x > 0) {
                        ASSERT_GE(p.g, pixelAt(result.image, x - 1, y).g) << x << "," << y;
                    }
                }
            }
        if (c.style != 0) {
            EXPECT_GT(pixelAt(result.image, w - 1, h - 1).g, 58981) << "white at the right edge";
        }
    }
}

// Where the device cannot give the transparency buffer what an export needs, the export is
// made with what it could get and says so, for the interface to show.
TEST_F(OffscreenRendererTest, ExportBeyondTheGpuLimitCarriesTheNotice) {
    openRedAtomView();
    AlphaBuffer& alpha = renderer->alphaBuffer();
    alpha.destroy();
    ASSERT_TRUE(alpha.create(32));
    const std::uint32_t savedMax = alpha.maxSizeMiB;
    {
        // 64 x 64 view pixels with 4000 transparent nodes: 1024 x 1024 needs about 70 MiB.
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->frameInfo = {64, 64, 1, 4000};
    }
    struct Case {
        const char* name;
        std::uint32_t maxMiB;
        const char* notice;
    };
    // The second limit, 48, lies between the 32 MiB the buffer has and the roughly 70 MiB the
    // export needs: it can grow, but not enough. The export must still succeed and differ only in
    // its notice.
    const Case cases[] = {
        {"room to grow", savedMax, ""},
        {"the device's limit below the need", 48, kTransparencyLimitNotice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        alpha.maxSizeMiB = c.maxMiB;
        const ExportResult result = renderer->offscreen().renderToImage(request(1024, 1024));
        EXPECT_EQ(result.status, ExportSucceeded);
        EXPECT_EQ(result.notice, c.notice);
    }
    // The limit was overwritten by hand, so it is put back by hand; the export restores only the
    // buffer's size.
    alpha.maxSizeMiB = savedMax;
    EXPECT_EQ(alpha.sizeMiB, 32u) << "restored after the image";
}

// A second atom, the bond between the two and a box round them, each where the camera
// projects it; between them the background shows.
TEST_F(OffscreenRendererTest, AtomBondAndBoxAppearWhereTheyProject) {
    openDrawnView([this](Structure& s) {
        const std::uint32_t second = s.atomManager.create(8, {4.0, 0.0, 0.0}, "O2").entity;
        AtomHandle(&s, second).setColor({1.0f, 0.0f, 0.0f, 1.0f});
        s.bondManager.create(atom, second, 1, BondCreateMode::Plain).setBondRadius(0.3f);
        BoxHandle box = s.boxManager.create("frame");
        box.setStyle(1);
        box.setOrigin(Scene::Vec3d{-3.0, -3.0, 0.0});
        std::unique_lock lock(s.registryMutex);
        // From the origin (-3, -3) the lengths 10 and 6 put the box's edges at x = -3 and 7 and y
        // = -3 and 3. The zero third length keeps it flat in the plane of the atoms.
        s.registry.get<Scene::BoxLengthComponent>(ecs::toEntity(box.entity)).value = {10.0f, 6.0f, 0.0f};
        Scene::SceneContext* scene = s.sceneContext();
        scene->boxRadius = 0.25f;
        scene->boxColor = {0.0f, 0.0f, 1.0f, 1.0f};
    });
    // Square like the view, which project() needs for its answer to match the export.
    const std::uint32_t side = 2 * kViewSize;
    const ExportResult result = renderer->offscreen().renderToImage(request(side, side));
    ASSERT_EQ(result.status, ExportSucceeded);
    struct Object {
        const char* name;
        Scene::Vec3f at;
        int channel; // 0 red, 1 green, 2 blue
    };
    // The bond is probed at x = 2, half-way between atoms at 0 and 4, and the box edge at (2, 3),
    // the middle of its upper side, since -3 + 10 / 2 = 2.
    const Object objects[] = {
        {"first atom", {0.0f, 0.0f, 0.0f}, 0},
        {"second atom", {4.0f, 0.0f, 0.0f}, 0},
        {"bond (in its atoms' colour)", {2.0f, 0.0f, 0.0f}, 0},
        {"box edge", {2.0f, 3.0f, 0.0f}, 2},
        {"box corner", {-3.0f, -3.0f, 0.0f}, 2},
    };
    for (const Object& o : objects) {
        const auto [x, y] = project(o.at, side, side);
        const Pixel16 p = pixelAt(result.image, x, y);
        const int channels[3] = {p.r, p.g, p.b};
        // The remainder picks the two other channels: for blue, index 2, these are 0 and 1.
        const int others = std::max(channels[(o.channel + 1) % 3], channels[(o.channel + 2) % 3]);
        EXPECT_GT(channels[o.channel], 2 * others) << o.name << " at " << x << "," << y << ": " << p.r << " " << p.g
                                                   << " " << p.b;
    }
    // y = 1.5 and -1.5 lie half-way between the bond on y = 0, with radius 0.3, and the box edges
    // at 3 and -3, with radius 0.25, so nothing should cover them.
    for (const Scene::Vec3f& empty : {Scene::Vec3f{2.0f, 1.5f, 0.0f}, Scene::Vec3f{2.0f, -1.5f, 0.0f}}) {
        const auto [x, y] = project(empty, side, side);
        EXPECT_TRUE(isBackground(pixelAt(result.image, x, y))) << empty[0] << "," << empty[1];
    }
}

// Every pixel that is background in one image and not in the other.
std::size_t coverageDifference(const QImage& a, const QImage& b, std::size_t& coveredInA) {
    // Compares coverage, not colour: a pixel counts when just one of the images shows background
    // there. The second image is read at the first one's coordinates, so both must have the same
    // size.
    std::size_t differing = 0;
    coveredInA = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = !nearBackground(pixelAt(a, x, y));
            coveredInA += inA ? 1 : 0;
            differing += inA != !nearBackground(pixelAt(b, x, y)) ? 1 : 0;
        }
    return differing;
}

// Atoms from a pixel across to sixty, so that the levels below the largest are used: with
// levels of detail on they cover the same pixels as without, but for sub-pixel atoms.
TEST_F(OffscreenRendererTest, LevelsOfDetailCoverTheSamePixels) {
    openDrawnView([](Structure& s) {
        for (int i = 0; i < 6; ++i)
            for (int j = 0; j < 4; ++j) {
                const Scene::Vec3d at{-5.5 + 2.2 * i, -3.3 + 2.2 * j, -0.5 * j};
                AtomHandle a = s.atomManager.create(6, at, "C");
                a.setColor({1.0f, 0.0f, 0.0f, 1.0f});
                // The radii run from 0.02 for the first atom to 0.02 + 0.045 * 23 = 1.055 for the
                // last, which gives every atom a size of its own.
                a.setAtomRadius(0.02f + 0.045f * float(i + 6 * j)).updateAtomModelMatrix();
            }
    });
    constexpr std::uint32_t side = 384;
    std::array<QImage, 2> images;
    for (int lod = 0; lod < 2; ++lod) {
        // The option is switched between two exports of an unchanged scene, so it is the sole
        // difference between them. Index 0 holds the image without levels of detail, which serves
        // as the reference.
        RendererSettings::instance().setOption(RendererOption::LOD, lod == 1);
        const ExportResult result = renderer->offscreen().renderToImage(request(side, side));
        ASSERT_EQ(result.status, ExportSucceeded) << "levels of detail " << lod;
        images[lod] = result.image;
    }
    std::size_t covered = 0;
    const std::size_t differing = coverageDifference(images[0], images[1], covered);
    // At least 7372 of the 147456 pixels must be covered; two nearly empty images would otherwise
    // agree without testing anything.
    EXPECT_GT(covered, std::size_t(side * side / 20));
    // Allows 2 percent of the covered pixels plus 4: with 10000 covered, 204 may differ.
    EXPECT_LE(differing, covered / 50 + 4) << covered << " pixels covered without levels of detail";
}

// A deleted atom is gone from the first export after the document step that applies
// the deletion; the atom left keeps its pixels.
TEST_F(OffscreenRendererTest, DeletedAtomIsGoneAtTheNextRender) {
    std::uint32_t second = 0;
    openDrawnView([&second](Structure& s) {
        second = s.atomManager.create(8, {4.0, 0.0, 0.0}, "O2").entity;
        AtomHandle(&s, second).setColor({1.0f, 0.0f, 0.0f, 1.0f});
    });
    const std::uint32_t side = 2 * kViewSize;
    // Both positions are worked out once, before the deletion, so the two exports are read at the
    // same pixels.
    const auto [kx, ky] = project({0.0f, 0.0f, 0.0f}, side, side);
    const auto [dx, dy] = project({4.0f, 0.0f, 0.0f}, side, side);
    const ExportResult before = renderer->offscreen().renderToImage(request(side, side));
    ASSERT_EQ(before.status, ExportSucceeded);
    // Shows that the atom was visible at this pixel to begin with; without it, the background
    // found later would prove nothing.
    ASSERT_FALSE(nearBackground(pixelAt(before.image, dx, dy)));

    // The order matters: the atom is marked, the update is requested, and only then does
    // drawNewLists run the document step and the frames that bring in the lists without it.
    ASSERT_TRUE(structure->deletionQueue.markDeleted(second));
    RequestUpdate{}.execute(*structure);
    drawNewLists();
    const ExportResult after = renderer->offscreen().renderToImage(request(side, side));
    ASSERT_EQ(after.status, ExportSucceeded);
    EXPECT_TRUE(nearBackground(pixelAt(after.image, dx, dy)));
    const Pixel16 kept = pixelAt(after.image, kx, ky);
    const Pixel16 keptBefore = pixelAt(before.image, kx, ky);
    EXPECT_EQ(std::tie(kept.r, kept.g, kept.b), std::tie(keptBefore.r, keptBefore.g, keptBefore.b));
}

struct Pixel8 {
    int r, g, b;
};

Pixel8 viewPixelAt(const std::vector<std::uint8_t>& bytes, std::uint32_t x, std::uint32_t y) {
    // Four bytes per pixel, rows of kViewSize pixels without padding. The row is widened first so
    // the product is computed as size_t. The fourth byte, alpha, is left out.
    const std::size_t i = (std::size_t(y) * kViewSize + x) * 4;
    return {bytes[i], bytes[i + 1], bytes[i + 2]};
}

bool near8(const Pixel8& p, const Pixel8& q, int tolerance) {
    return std::abs(p.r - q.r) <= tolerance && std::abs(p.g - q.g) <= tolerance && std::abs(p.b - q.b) <= tolerance;
}

// The crosshair crosses the view's centre, one pixel wide, in its colour blended by its
// alpha; only while it is switched on, and never in an export.
TEST_F(OffscreenRendererTest, CrosshairCrossesTheViewCentreOnScreenOnly) {
    openRedAtomView();
    SelectionDisplayGuard::setCrosshairColor({1.0f, 1.0f, 0.0f, 0.5f});
    const Pixel8 background{51, 102, 153};
    // Each channel is the mean of yellow and background: (255 + 51) / 2 = 153, (255 + 102) / 2 =
    // 178.5 and (0 + 153) / 2 = 76.5, the last two rounded up.
    const Pixel8 crossed{153, 179, 77}; // half yellow over the background
    constexpr std::uint32_t c = kViewSize / 2;
    struct Case {
        const char* name;
        bool shown;
        bool onLines;
    };
    const Case cases[] = {{"switched on", true, true}, {"switched off", false, false}};
    for (const Case& k : cases) {
        setRendererShowCrosshair(k.shown);
        binding->forceRedraw = 1;
        ASSERT_TRUE(frame());
        const std::vector<std::uint8_t> view = viewPixels();
        ASSERT_FALSE(view.empty());
        // The points lie near the four ends of the lines, away from the atom that covers the
        // centre.
        for (const auto& [x, y] : {std::pair{c, 1u}, {c, kViewSize - 2}, {1u, c}, {kViewSize - 2, c}})
            EXPECT_TRUE(near8(viewPixelAt(view, x, y), k.onLines ? crossed : background, 3)) << k.name << " " << x
                                                                                           << "," << y;
        // The direct neighbours of a line must still be background, which is what limits its width
        // to one pixel.
        for (const auto& [x, y] : {std::pair{c + 1, 1u}, {c - 1, 1u}, {1u, c + 1}, {1u, 1u}})
            EXPECT_TRUE(near8(viewPixelAt(view, x, y), background, 2)) << k.name << " " << x << "," << y;
    }

    setRendererShowCrosshair(true);
    // Exported at the view's own size, so that (c, 1) is the very pixel the vertical line crosses
    // on screen.
    const ExportResult result = renderer->offscreen().renderToImage(request(kViewSize, kViewSize));
    ASSERT_EQ(result.status, ExportSucceeded);
    EXPECT_TRUE(nearBackground(pixelAt(result.image, c, 1))) << "the export leaves the crosshair out";
    EXPECT_TRUE(getRendererShowCrosshair()) << "and switches it back on";
}

// The view's colour filter and gamma change what is exported and what is shown, with FXAA
// and without; set back to none, the pixels are exactly those of before.
TEST_F(OffscreenRendererTest, ColourFilterAndGammaChangeTheExportAndTheView) {
    openRedAtomView();
    CameraHandle camera(structure.get(), binding->camera);
    const int w = kExportWidth, h = kExportHeight;
    const auto grey = [](const Pixel16& p) { return std::abs(p.r - p.g) <= 1 && std::abs(p.g - p.b) <= 1; };
    for (const std::uint32_t fxaa : {0u, 1u}) {
        SCOPED_TRACE(fxaa ? "with FXAA" : "without FXAA");
        // Each pass repeats the whole sequence with one FXAA setting and compares only exports
        // made under that setting.
        viewport->viewState.words[ViewState::kFxaaWord] = fxaa;
        const ExportResult plain = renderer->offscreen().renderToImage(request(kExportWidth, kExportHeight));
        ASSERT_EQ(plain.status, ExportSucceeded);
        // Inside this loop the name hides the fixture's `atom`, the entity id.
        const Pixel16 atom = pixelAt(plain.image, w / 2, h / 2);
        const Pixel16 corner = pixelAt(plain.image, 0, 0);
        // If the plain atom were already grey, the check of the filtered image below could not
        // fail.
        ASSERT_FALSE(grey(atom));

        camera.setColorFilter(7); // achromatopsia
        const ExportResult achromatic = renderer->offscreen().renderToImage(request(kExportWidth, kExportHeight));
        ASSERT_EQ(achromatic.status, ExportSucceeded);
        for (int y = 0; y < h; y += 7)
            for (int x = 0; x < w; x += 7) ASSERT_TRUE(grey(pixelAt(achromatic.image, x, y))) << x << "," << y;
        // The Rec. 709 weights for red, green and blue. The background, for instance, would come
        // to about 24374. The tolerance of 300 is under half a percent of full scale.
        const double luminance = 0.2126 * atom.r + 0.7152 * atom.g + 0.0722 * atom.b;
        EXPECT_NEAR(pixelAt(achromatic.image, w / 2, h / 2).r, luminance, 300.0) << "the atom's luminance";

        // The filter goes off before gamma is changed, so the next export shows the effect of
        // gamma alone.
        camera.setColorFilter(0);
        camera.setGamma(2.0f);
        const ExportResult brighter = renderer->offscreen().renderToImage(request(kExportWidth, kExportHeight));
        ASSERT_EQ(brighter.status, ExportSucceeded);
        const Pixel16 lifted = pixelAt(brighter.image, 0, 0);
        // c^(1 / gamma) of each channel.
        const auto corrected = [](int c) { return 65535.0 * std::sqrt(c / 65535.0); };
        // Gamma 2 is a square root: 13107, or 0.2, should rise to about 29308, 26214 to about
        // 41448 and 39321 to about 50763.
        EXPECT_NEAR(lifted.r, corrected(corner.r), 200.0);
        EXPECT_NEAR(lifted.g, corrected(corner.g), 200.0);
        EXPECT_NEAR(lifted.b, corrected(corner.b), 200.0);
        EXPECT_EQ(lifted.a, 65535);

        camera.setGamma(1.0f);
        const ExportResult again = renderer->offscreen().renderToImage(request(kExportWidth, kExportHeight));
        ASSERT_EQ(again.status, ExportSucceeded);
        // An exact comparison is possible because both exports come from the same scene and
        // settings; any trace left by the filter or gamma would break it.
        EXPECT_TRUE(again.image == plain.image) << "no filter and gamma 1 leave the picture as it was";
    }
    viewport->viewState.words[ViewState::kFxaaWord] = 0;

    // The view on screen shows the negative of its background.
    camera.setColorFilter(16);
    binding->forceRedraw = 1;
    ASSERT_TRUE(frame());
    const std::vector<std::uint8_t> negative = viewPixels();
    ASSERT_FALSE(negative.empty());
    // The negative is 255 minus each channel: 51, 102 and 153 become 204, 153 and 102.
    EXPECT_TRUE(near8(viewPixelAt(negative, 1, 1), Pixel8{204, 153, 102}, 2));
    camera.setColorFilter(0);
    binding->forceRedraw = 1;
    ASSERT_TRUE(frame());
    EXPECT_TRUE(near8(viewPixelAt(viewPixels(), 1, 1), Pixel8{51, 102, 153}, 2));
}

// With the alpha buffer's size at 0 transparency is off, yet the composite program still
// has the counter it reads: frames and exports render clean.
TEST_F(OffscreenRendererTest, AlphaBufferOfSizeZeroRendersClean) {
    // The size is set to 0 in the settings and also in the function the buffer reads it from, the
    // latter through the hook that runs before the renderer initializes.
    RendererSettings::instance().vulkanSettings.alphaBufferSize = 0;
    openDrawnView([](Structure&) {},
                  [](SceneRenderer& r) { r.alphaBuffer().readConfiguredSize = [] { return std::optional(0); }; });
    if (HasFatalFailure()) return;
    const AlphaBuffer& alpha = renderer->alphaBuffer();
    EXPECT_EQ(alpha.nodeCapacity, 0u);
    EXPECT_FALSE(RendererSettings::instance().hasOption(RendererOption::Transparency));
    // No node can be stored, yet the counter must exist as a real buffer, because the composite
    // program reads it whether or not transparency is on.
    EXPECT_NE(alpha.counterBuffer.buffer, VK_NULL_HANDLE);
    const std::vector<std::uint8_t> view = viewPixels();
    ASSERT_FALSE(view.empty());
    const Pixel8 centre = viewPixelAt(view, kViewSize / 2, kViewSize / 2);
    EXPECT_GT(centre.r, 2 * std::max(centre.g, centre.b));
    EXPECT_TRUE(near8(viewPixelAt(view, 0, 0), {51, 102, 153}, 2));

    // An export restores the transparency buffer when it ends, so the counter and the size of 0
    // are checked again after it.
    const ExportResult result = renderer->offscreen().renderToImage(request(kExportWidth, kExportHeight));
    ASSERT_EQ(result.status, ExportSucceeded);
    const Pixel16 exported = pixelAt(result.image, kExportWidth / 2, kExportHeight / 2);
    EXPECT_GT(exported.r, 2 * std::max(exported.g, exported.b));
    EXPECT_NE(alpha.counterBuffer.buffer, VK_NULL_HANDLE) << "the export's restore keeps the counter";
    EXPECT_EQ(alpha.sizeMiB, 0u);
    // The message is evaluated only when the check fails, and then the list has a first entry, so
    // front() is not called on an empty one.
    EXPECT_TRUE(validationErrors().empty()) << validationErrors().front();
}

} // namespace
