#include "OneViewRendererFixture.h"

#include "environment/SettingsStore.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "vulkan/AlphaBuffer.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/VulkanInstanceSetup.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QImage>

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;

// Each test runs with the device's 64-bit atomics and without them, as the setting
// Vulkan.EnableAtomic64 chooses: the two node layouts must give the same pictures.
class TransparencyTest : public renderertest::OneViewRendererTest, public testing::WithParamInterface<bool> {
protected:
    VulkanOptions deviceOptions() const override {
        VulkanOptions options = testVulkanOptions();
        options.enableAtomic64 = GetParam();
        return options;
    }

    // The fixture's atom opaque red on black, inside `shells` blue atoms of twice its radius
    // and opacity 0.5 about the same centre, so that each covers it towards the eye.
    void openShellView(int shells, const std::function<void(SceneRenderer&)>& beforeInitialize = {}) {
        openOneAtomView([&](Structure& s) {
            AtomHandle red(&s, atom);
            red.setColor({1.0f, 0.0f, 0.0f, 1.0f});
            constexpr float radius = 0.5f;
            red.setAtomRadius(radius);
            for (int i = 0; i < shells; ++i) {
                AtomHandle blue(&s, s.atomManager.create(8, {0.0f, 0.0f, 0.0f}, "O2").entity);
                blue.setColor({0.0f, 0.0f, 1.0f, 0.5f});
                blue.setAtomRadius(2.0f * radius);
            }
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.0f, 0.0f, 0.0f, 1.0f};
        });
        if (HasFatalFailure()) return;
        ASSERT_EQ(context->capabilities().contains(DeviceCapability::Atomic64), GetParam())
            << "the device lacks 64-bit atomics";
        ASSERT_TRUE(makeRenderer(beforeInitialize));
        viewport->viewState.setInt(14, renderertest::kViewSize / 2);
        viewport->viewState.setInt(15, renderertest::kViewSize / 2);
        drawFrames(3);
    }

    void drawFrames(int count) {
        for (int i = 0; i < count; ++i) {
            renderer->afterPresent();
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    ExportResult exportImage(std::uint32_t frameIndex = 0, std::uint32_t lastFrameIndex = 0, int width = kWidth,
                             int height = kHeight) {
        ExportRequest r;
        r.width = static_cast<std::uint32_t>(width);
        r.height = static_cast<std::uint32_t>(height);
        r.format = 0;
        r.structure = structure;
        r.frameIndex = frameIndex;
        r.lastFrameIndex = lastFrameIndex;
        return renderer->offscreen().renderToImage(r);
    }

    std::array<std::uint32_t, 4> payload() {
        std::shared_lock lock(structure->registryMutex);
        return structure->sceneContext()->frameInfo;
    }

    // Smaller than anything the adaptation picks, so that an export has room to enlarge it.
    void useSmallPool(std::uint32_t sizeMiB) {
        AlphaBuffer& alpha = renderer->alphaBuffer();
        alpha.destroy();
        ASSERT_TRUE(alpha.create(sizeMiB));
        ASSERT_EQ(alpha.sizeMiB, sizeMiB);
    }
};

TEST_P(TransparencyTest, HalfTransparentAtomMixesWithTheOpaqueOneBehind) {
    openShellView(1);
    if (HasFatalFailure()) return;
    const AlphaBuffer& alpha = renderer->alphaBuffer();
    EXPECT_GT(alpha.usedNodes, 0u) << "the frame appended the blue atom's fragments";
    EXPECT_EQ(alpha.overflowCount, 0u);
    const std::array<std::uint32_t, 4> words = payload();
    EXPECT_EQ(words[2], alpha.nodeCapacity) << "w2: the pool's capacity";
    EXPECT_GT(words[3], 0u) << "w3: the nodes the view asked for";
    EXPECT_LE(words[3], alpha.usedNodes);

    const ExportResult result = exportImage();
    ASSERT_EQ(result.status, ExportSucceeded);
    const QRgb centre = result.image.pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(qRed(centre), 40) << "the red atom shows through";
    EXPECT_GT(qBlue(centre), 40) << "the blue atom covers it";
    // Around the red atom the blue one lies over the black background alone.
    const QRgb corner = result.image.pixel(0, 0);
    EXPECT_LT(qRed(corner) + qGreen(corner) + qBlue(corner), 30);
}

// With no pool transparency is off: the blue atom joins the opaque lists and hides the red one.
TEST_P(TransparencyTest, WithoutAPoolTheTransparentAtomIsDrawnOpaque) {
    RendererSettings::instance().vulkanSettings.alphaBufferSize = 0;
    openShellView(1, [](SceneRenderer& r) { r.alphaBuffer().readConfiguredSize = [] { return std::optional(0); }; });
    if (HasFatalFailure()) return;
    EXPECT_FALSE(RendererSettings::instance().hasOption(RendererOption::Transparency));
    EXPECT_EQ(payload()[3], 0u) << "no node was asked for";
    const ExportResult result = exportImage();
    ASSERT_EQ(result.status, ExportSucceeded);
    const QRgb centre = result.image.pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(qBlue(centre), 60);
    EXPECT_LT(qRed(centre), 10) << "nothing of the red atom behind";
}

// Eighty layers over a pool cut to a little more than one node a pixel: the frame overflows,
// and the next frame start doubles the pool at once, without waiting for the adaptation period.
TEST_P(TransparencyTest, TooSmallPoolOverflowsAndTheNextAdaptationGrowsIt) {
    openShellView(80);
    if (HasFatalFailure()) return;
    useSmallPool(1);
    AlphaBuffer& alpha = renderer->alphaBuffer();
    alpha.nodeCapacity = renderertest::kViewSize * renderertest::kViewSize + 100;
    const std::uint32_t capacity = alpha.nodeCapacity;
    drawFrames(1);
    ASSERT_GT(payload()[3], capacity) << "the layers need more nodes than one MiB holds";
    EXPECT_NE(alpha.overflowCount, 0u);
    EXPECT_EQ(alpha.usedNodes, capacity) << "every node was handed out";
    EXPECT_EQ(alpha.sizeMiB, 1u) << "not before the next frame starts";

    drawFrames(1);
    EXPECT_EQ(alpha.sizeMiB, 2u);
    EXPECT_GT(alpha.nodeCapacity, capacity);
}

// The export sizes the pool from the view's payload at its first image and gives the old
// size and adaptive flag back after its last one, not before.
TEST_P(TransparencyTest, ExportRestoresThePoolAfterItsLastImage) {
    openShellView(1);
    if (HasFatalFailure()) return;
    useSmallPool(1);
    drawFrames(1);
    AlphaBuffer& alpha = renderer->alphaBuffer();
    ASSERT_EQ(alpha.adaptive, 1);
    ASSERT_GT(payload()[3], 0u);

    constexpr std::uint32_t kLast = 2;
    for (std::uint32_t i = 0; i <= kLast; ++i) {
        const ExportResult result = exportImage(i, kLast, 1024, 1024);
        ASSERT_EQ(result.status, ExportSucceeded) << "image " << i;
        const QRgb centre = result.image.pixel(512, 512);
        EXPECT_GT(qRed(centre), 40) << "image " << i;
        EXPECT_GT(qBlue(centre), 40) << "image " << i;
        if (i < kLast) {
            EXPECT_GT(alpha.sizeMiB, 1u) << "image " << i << " keeps the enlarged pool";
            EXPECT_EQ(alpha.adaptive, 0) << "image " << i;
        }
    }
    EXPECT_EQ(alpha.sizeMiB, 1u);
    EXPECT_EQ(alpha.adaptive, 1);
}

// A payload asking for more than the device can bind gets the largest pool it can, whose
// node buffers each fit one storage-buffer binding, and still renders.
TEST_P(TransparencyTest, ExportPoolStaysWithinTheDeviceLimit) {
    openShellView(1);
    if (HasFatalFailure()) return;
    useSmallPool(1);
    {
        std::unique_lock lock(structure->registryMutex);
        structure->sceneContext()->frameInfo = {64, 64, 1, 64 * 64 * 60};
    }
    AlphaBuffer& alpha = renderer->alphaBuffer();
    const std::uint64_t range = context->physicalDevice().properties.limits.maxStorageBufferRange;
    const ExportResult first = exportImage(0, 1, 2048, 2048);
    ASSERT_EQ(first.status, ExportSucceeded);
    EXPECT_EQ(alpha.sizeMiB, alpha.maxSizeMiB);
    EXPECT_LE(std::uint64_t(alpha.nodeCapacity) * 16, range);
    EXPECT_LE(std::uint64_t(alpha.nodeCapacity) * 8, range);
    ASSERT_EQ(exportImage(1, 1, 2048, 2048).status, ExportSucceeded);
    EXPECT_EQ(alpha.sizeMiB, 1u);
}

// Four samples, as a desktop device draws by default: the transparent lists render single-
// sample into the targets the multisampled rendering resolved into, through whole frames (a
// view and its preview in one command buffer) and the export, under the validation layer's
// synchronisation checks.
class MultisampledTransparencyTest : public TransparencyTest {
protected:
    void TearDown() override {
        SettingsStore::instance().writeValue("Renderer", "MSAA", storedSamples_);
        TransparencyTest::TearDown();
    }
    // The renderer asks the settings for its sample count as it initialises.
    void openFourSampleShellView() {
        storedSamples_ = SettingsStore::instance().readInt("Renderer", "MSAA", 0);
        SettingsStore::instance().writeValue("Renderer", "MSAA", 4);
        openShellView(1, [](SceneRenderer& r) { r.forceHighestSampleCount(4); });
    }

    std::int32_t storedSamples_ = 0;
};

TEST_P(MultisampledTransparencyTest, HalfTransparentAtomMixesWithTheOpaqueOneBehind) {
    if (!context) return;
    if (!context->capabilities().contains(DeviceCapability::Msaa4x)) GTEST_SKIP() << "no four-sample targets";
    openFourSampleShellView();
    if (HasFatalFailure()) return;
    ASSERT_EQ(renderer->sampleCount(), 4u);
    EXPECT_GT(renderer->alphaBuffer().usedNodes, 0u) << "the frames appended the blue atom's fragments";
    const ExportResult result = exportImage();
    ASSERT_EQ(result.status, ExportSucceeded);
    const QRgb centre = result.image.pixel(kWidth / 2, kHeight / 2);
    EXPECT_GT(qRed(centre), 40) << "the red atom shows through";
    EXPECT_GT(qBlue(centre), 40) << "the blue atom covers it";
    const std::vector<std::string> errors = validationErrors();
    EXPECT_TRUE(errors.empty()) << errors.size() << " reports, the first: " << errors.front();
}

INSTANTIATE_TEST_SUITE_P(Atomics, MultisampledTransparencyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "Atomic64" : "NoAtomic64");
                         });

INSTANTIATE_TEST_SUITE_P(Atomics, TransparencyTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& row) {
                             return std::string(row.param ? "Atomic64" : "NoAtomic64");
                         });

} // namespace
