#include "OneViewRendererFixture.h"

#include "appcore/StructureList.h"
#include "environment/RendererSettings.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/GpuImage.h"
#include "vulkan/ViewportManager.h"
#include "vulkan/ViewportRegistry.h"
#include "vulkan/renderdata/GpuMeshStore.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QVulkanDeviceFunctions>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

using renderertest::kViewSize;
constexpr std::uint32_t kExportWidth = 160;
constexpr std::uint32_t kExportHeight = 96;

// One red atom at the origin on a (0.2, 0.4, 0.6) background, shown by one view whose
// lists are built and drawn, and a renderer whose offscreen renderer exports it.
class OffscreenRendererTest : public renderertest::OneViewRendererTest {
protected:
    void openRedAtomView() {
        openOneAtomView([this](Structure& s) {
            AtomHandle(&s, atom).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        // The first document step builds the lists; the frames after it draw them.
        renderer->afterPresent();
        for (int i = 0; i < 2; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    ExportRequest request(std::uint32_t width, std::uint32_t height) const {
        ExportRequest r;
        r.width = width;
        r.height = height;
        r.format = 1;
        r.structure = structure;
        return r;
    }

    std::vector<std::uint8_t> viewPixels() {
        std::shared_ptr<GpuImage> image = viewport->colourImage.lock();
        if (!image) return {};
        return readBackImage(*context, image->image, kViewSize, kViewSize, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                             VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT);
    }
};

struct Pixel16 {
    int r, g, b, a;
};

Pixel16 pixelAt(const QImage& image, int x, int y) {
    const QRgba64 p = reinterpret_cast<const QRgba64*>(image.constScanLine(y))[x];
    return {p.red(), p.green(), p.blue(), p.alpha()};
}

// One step of a 10-bit target, in 16-bit units, with rounding to spare.
bool nearBackground(const Pixel16& p) {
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
    EXPECT_GT(centre.r, 2 * std::max(centre.g, centre.b)) << centre.r << " " << centre.g << " " << centre.b;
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
        EXPECT_TRUE(result.image.isNull()) << c.name;
    }
    EXPECT_EQ(renderer->renderTargets().offscreenImage(RenderTargets::kReadbackImage).image, VK_NULL_HANDLE)
        << "no export keeps its targets";
}

TEST_F(OffscreenRendererTest, StructureWithoutViewIsRefused) {
    openRedAtomView();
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
    const ViewState stateBefore = viewport->viewState;
    CameraHandle camera(structure.get(), binding->camera);
    const auto cameraSize = [&] {
        return camera.read<std::array<std::uint32_t, 2>>([](const Scene::CameraData& d) { return d.viewportSize; });
    };
    const std::array<std::uint32_t, 2> sizeBefore = cameraSize();
    const bool fixedBefore = camera.hasFixedAspectRatio();
    const std::uint32_t aliveBefore = renderer->alphaBuffer().sizeMiB;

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
    ASSERT_TRUE(alpha.create(32));
    const std::uint32_t sizeBefore = alpha.sizeMiB;
    const std::uint8_t adaptiveBefore = alpha.adaptive;
    ASSERT_GT(alpha.maxSizeMiB, sizeBefore) << "the device leaves no room to grow";
    {
        // 64 x 64 view pixels with 4000 transparent nodes: 1024 x 1024 needs about 70 MiB.
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->frameInfo = {64, 64, 1, 4000};
    }
    ExportRequest r = request(1024, 1024);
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

} // namespace
