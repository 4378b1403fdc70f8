#include "OneViewRendererFixture.h"

#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>

namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;
constexpr int kPoints = 32;
// Grid steps of 0.2 Å about the fixture's atom: the unit of r below spans 3.1 Å.
constexpr double kStep = 0.2;
constexpr double kHalf = (kPoints - 1) / 2.0;

using Field = std::function<double(double x, double y, double z)>;

// x, y, z from -1 to 1 across the grid, stored as every producer stores a grid: point
// (ix, iy, iz) at (ix * ny + iy) * nz + iz.
Scene::GridValues sample(const Field& f) {
    Scene::GridValues values;
    values.reserve(kPoints * kPoints * kPoints);
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y)
            for (int z = 0; z < kPoints; ++z) values.push_back(f((x - kHalf) / kHalf, (y - kHalf) / kHalf, (z - kHalf) / kHalf));
    return values;
}

double squaredRadius(double x, double y, double z) { return x * x + y * y + z * z; }

struct DrawCommand {
    std::uint32_t vertexCount, instanceCount, firstVertex, firstInstance;
};

bool greenish(QRgb p) { return qGreen(p) > 2 * std::max(qRed(p), qBlue(p)); }
bool bluish(QRgb p) { return qBlue(p) > 2 * std::max(qRed(p), qGreen(p)); }

struct VertexFormatCase {
    const char* name;
    bool float16;
};

// One surface about the fixture's red atom on a grey background, green above the iso value
// and blue below its negative, drawn through the renderer's own frames.
class SurfaceDrawTest : public renderertest::OneViewRendererTest,
                        public testing::WithParamInterface<VertexFormatCase> {
protected:
    void openSurfaceView(const Field& f, float iso, bool float16 = true) {
        if (!float16) context->capabilities().erase(DeviceCapability::Float16);
        openOneAtomView([&](Structure& s) {
            SurfaceHandle handle = s.surfaceManager.create();
            surface_ = handle.entity;
            std::unique_lock lock(s.registryMutex);
            handle.setSurfaceGridSize(kPoints, kPoints, kPoints);
            handle.volumetricData() = sample(f);
            handle.setIsoValue(iso);
            handle.surfaceGridVectors() = {Scene::Vec3d{kStep, 0, 0}, Scene::Vec3d{0, kStep, 0}, Scene::Vec3d{0, 0, kStep}};
            s.registry.get<Scene::OriginComponent>(toEntity(surface_)).value = {-kHalf * kStep, -kHalf * kStep, -kHalf * kStep};
            handle.updateSurfaceModelMatrix();
            handle.setPositiveSurfaceColor({0.0f, 1.0f, 0.0f});
            handle.setNegativeSurfaceColor({0.0f, 0.0f, 1.0f});
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.4f, 0.4f, 0.4f, 1.0f};
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        data_ = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        ASSERT_TRUE(data_);
        viewport->viewState.setInt(14, renderertest::kViewSize / 2);
        viewport->viewState.setInt(15, renderertest::kViewSize / 2);
        frames(3);
    }

    // A ball's surface with its grid box drawn (the box needs a line width), three frames on.
    void openGridBoxView() {
        openSurfaceView([](double x, double y, double z) { return squaredRadius(x, y, z); }, 0.25f);
        if (::testing::Test::HasFatalFailure()) return;
        {
            std::unique_lock lock(structure->registryMutex);
            structure->sceneContext()->surfaceLineWidth = 0.05f;
        }
        RequestUpdate{}.execute(*structure);
        frames(3);
    }

    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    // A change the frame reads as a request: bit 0 new data, bit 1 new appearance. Raw
    // changes run under the registry lock, locking ones (`raw` false) without it.
    void request(std::int32_t bits, const std::function<void(SurfaceHandle&)>& change, bool raw = true) {
        SurfaceHandle handle(structure.get(), surface_);
        if (!raw) change(handle);
        {
            std::unique_lock lock(structure->registryMutex);
            if (raw) change(handle);
            handle.setUpdateRequest(bits);
        }
        frames(1);
    }

    std::array<DrawCommand, 2> commands() {
        std::array<DrawCommand, 2> c{};
        const SurfaceEntry* entry = data_->surfaces().entry(surface_);
        if (!entry) return c;
        auto& draw = const_cast<DeviceBuffer&>(entry->drawBuffer);
        if (!draw.mapped && !draw.map()) return c;
        draw.invalidate();
        std::memcpy(c.data(), draw.mapped, sizeof c);
        return c;
    }

    QRgb centrePixel() {
        const QImage image = renderImage(kWidth, kHeight);
        return image.isNull() ? 0 : image.pixel(kWidth / 2, kHeight / 2);
    }

    std::uint32_t surface_ = 0;
    ViewportRenderDataImpl* data_ = nullptr;
};

TEST_P(SurfaceDrawTest, SphereIsGeneratedAsCountedAndDrawnInThePositiveColour) {
    openSurfaceView([](double x, double y, double z) { return squaredRadius(x, y, z); }, 0.25f, GetParam().float16);
    if (HasFatalFailure()) return;
    SurfaceRenderData& surfaces = data_->surfaces();
    SurfaceGeometryPass& pass = renderer->surfaceGeometry();
    ASSERT_TRUE(surfaces.isReady(surface_));
    const std::uint32_t vertices = surfaces.vertexCount(surface_);
    EXPECT_GT(vertices, 0u);
    EXPECT_EQ(vertices % 3, 0u) << "whole triangles";
    const std::array<DrawCommand, 2> generated = commands();
    EXPECT_EQ(generated[0].vertexCount + generated[1].vertexCount, vertices)
        << "generate wrote what count read back";
    EXPECT_EQ(generated[1].vertexCount, 0u) << "r^2 never reaches -0.25";
    EXPECT_EQ(generated[1].firstVertex, generated[0].vertexCount);
    EXPECT_EQ(generated[0].instanceCount, 1u);
    EXPECT_EQ(generated[1].firstInstance, 1u);
    const VkDeviceSize vertexBytes = GetParam().float16 ? 12 : 24;
    EXPECT_EQ(surfaces.entry(surface_)->vertexBuffer.size(), vertices * vertexBytes * 2);
    EXPECT_EQ(pass.countJobs(), 1u);
    EXPECT_EQ(pass.generateJobs(), 1u);

    const QRgb centre = centrePixel();
    EXPECT_TRUE(greenish(centre)) << "the surface hides the atom: " << qRed(centre) << " " << qGreen(centre) << " "
                                  << qBlue(centre);
    EXPECT_EQ(viewport->viewState.words[20], surface_) << "the centre picks the surface";

    // Frames with nothing changed submit no surface work.
    const std::uint64_t refreshes = pass.refreshJobs();
    frames(2);
    EXPECT_EQ(pass.countJobs() + pass.generateJobs() + pass.refreshJobs(), 2 + refreshes);
}

INSTANTIATE_TEST_SUITE_P(VertexFormats, SurfaceDrawTest,
                         testing::Values(VertexFormatCase{"HalfFloats", true}, VertexFormatCase{"Floats", false}),
                         [](const testing::TestParamInfo<VertexFormatCase>& row) { return std::string(row.param.name); });

using SurfaceChangeTest = SurfaceDrawTest;

TEST_F(SurfaceChangeTest, OddDataGiveEqualPositiveAndNegativeCounts) {
    // f = x is cut once at +0.25 and once at -0.25, both inside the middle layer of cubes.
    openSurfaceView([](double x, double, double) { return x; }, 0.25f);
    if (HasFatalFailure()) return;
    const std::array<DrawCommand, 2> c = commands();
    constexpr std::uint32_t kPlane = (kPoints - 1) * (kPoints - 1) * 2 * 3;
    EXPECT_EQ(c[0].vertexCount, kPlane);
    EXPECT_EQ(c[1].vertexCount, kPlane);
    EXPECT_EQ(data_->surfaces().vertexCount(surface_), 2 * kPlane);
}

TEST_F(SurfaceChangeTest, ColourChangeRefreshesWithoutCountingOrGenerating) {
    openSurfaceView([](double x, double y, double z) { return squaredRadius(x, y, z); }, 0.25f);
    if (HasFatalFailure()) return;
    SurfaceGeometryPass& pass = renderer->surfaceGeometry();
    const std::array<DrawCommand, 2> before = commands();
    const std::uint64_t refreshes = pass.refreshJobs();
    request(2, [](SurfaceHandle& s) { s.setPositiveSurfaceColor({0.0f, 0.0f, 1.0f}); });
    EXPECT_EQ(pass.countJobs(), 1u);
    EXPECT_EQ(pass.generateJobs(), 1u);
    EXPECT_GT(pass.refreshJobs(), refreshes);
    const std::array<DrawCommand, 2> after = commands();
    EXPECT_EQ(after[0].vertexCount, before[0].vertexCount) << "a refresh keeps the counts";
    EXPECT_EQ(after[1].firstVertex, before[1].firstVertex);
    const QRgb centre = centrePixel();
    EXPECT_TRUE(bluish(centre)) << qRed(centre) << " " << qGreen(centre) << " " << qBlue(centre);

    // Hidden: both commands draw no instance, and the vertices stay for the next show.
    request(2, [](SurfaceHandle& s) { s.setVisible(false); }, false);
    EXPECT_EQ(commands()[0].instanceCount, 0u);
    EXPECT_EQ(commands()[0].vertexCount, before[0].vertexCount);
    const QRgb hidden = centrePixel();
    EXPECT_FALSE(bluish(hidden)) << "the atom shows again";
    EXPECT_EQ(pass.generateJobs(), 1u);
}

TEST_F(SurfaceChangeTest, SameSizeDataChangeDrawsTheNewData) {
    openSurfaceView([](double x, double y, double z) { return squaredRadius(x, y, z); }, 0.25f);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(greenish(centrePixel()));
    // The same grid, negated: only the surface below -0.25 is left.
    request(1, [](SurfaceHandle& s) { s.volumetricData() = sample([](double x, double y, double z) { return -squaredRadius(x, y, z); }); });
    const std::array<DrawCommand, 2> c = commands();
    EXPECT_EQ(c[0].vertexCount, 0u);
    EXPECT_GT(c[1].vertexCount, 0u);
    EXPECT_EQ(renderer->surfaceGeometry().countJobs(), 2u);
    const QRgb centre = centrePixel();
    EXPECT_TRUE(bluish(centre)) << qRed(centre) << " " << qGreen(centre) << " " << qBlue(centre);
}

TEST_F(SurfaceChangeTest, InverseSurfaceTurnsItsLitSideAway) {
    // Seen from outside the sphere the lit side faces the eye, so the centre is brightest.
    openSurfaceView([](double x, double y, double z) { return squaredRadius(x, y, z); }, 0.25f);
    if (HasFatalFailure()) return;
    const int lit = qGreen(centrePixel());
    request(1, [this](SurfaceHandle&) {
        structure->registry.assign<Scene::UnionStyleComponent>(toEntity(surface_), Scene::UnionStyleComponent{1});
    });
    const QRgb inverse = centrePixel();
    EXPECT_TRUE(greenish(inverse));
    EXPECT_LT(qGreen(inverse) + 40, lit);
}

} // namespace

// A surface of opacity 0.5 goes through the transparent lists: the light atom inside it
// shows through its green, where the opaque surface hid it.
TEST_F(SurfaceChangeTest, HalfTransparentSurfaceLetsTheAtomInsideShowThrough) {
    openSurfaceView([](double x, double y, double z) { return squaredRadius(x, y, z); }, 0.25f);
    if (HasFatalFailure()) return;
    const QRgb opaque = centrePixel();
    request(2, [](SurfaceHandle& s) { s.structure->registry.emplaceOrReplace<Scene::OpacityComponent>(toEntity(s.entity), 0.5f); });
    frames(2);
    ASSERT_TRUE(data_->surfaces().isReady(surface_));
    EXPECT_FALSE(data_->surfaces().drawList(false).empty()) << "the surface is drawn with the transparent ones";
    const QRgb mixed = centrePixel();
    EXPECT_GT(qRed(mixed), qRed(opaque) + 50) << "the atom shows through";
    EXPECT_GT(qBlue(mixed), qBlue(opaque) + 50) << "the atom shows through";
    EXPECT_GT(qGreen(mixed), qRed(mixed) + 60) << "under the surface's colour";
}

// A view closed and opened again on the same structure finds its entity lists as they were,
// so no list rebuild starts its jobs: the new viewport still builds every list, the surface's
// grid box included. The refresh is raised as the program raises it for a new viewport.
TEST_F(SurfaceChangeTest, ReopenedViewBuildsEveryListOfItsStructure) {
    openGridBoxView();
    if (HasFatalFailure()) return;
    const std::uint16_t gridEdges = renderListId(RenderListKind::SurfaceGridEdges, 0);
    const std::uint16_t gridCorners = renderListId(RenderListKind::SurfaceGridCorners, 0);
    ASSERT_EQ(data_->elementCount(gridEdges), 12u) << "the first view draws the grid box";
    ASSERT_EQ(data_->elementCount(gridCorners), 8u);
    ASSERT_GT(data_->elementCount(0), 0u);

    context->viewports().refreshRenderData = [this](const std::weak_ptr<Structure>& shown) {
        const std::shared_ptr<ViewBinding> live = views->findByStructure(shown).lock();
        const std::shared_ptr<Viewport> view = live ? live->viewport.lock() : nullptr;
        if (view)
            for (const std::uint16_t id : RenderListGroups::kRefresh) view->renderData->startJob(id);
    };
    window.reset();
    views->update();
    ASSERT_TRUE(views->findByStructure(structure).expired()) << "the closed view is gone";
    window = renderertest::windowStandIn();
    binding = views->createViewport(file, structure, ViewBinding::kNoCamera).lock();
    ASSERT_TRUE(binding);
    views->update();
    context->viewports().update();
    viewport = binding->viewport.lock();
    ASSERT_TRUE(viewport);
    viewport->requestedExtent = {renderertest::kViewSize, renderertest::kViewSize};
    viewport->setExtent(viewport->requestedExtent);
    data_ = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
    ASSERT_TRUE(data_);
    frames(3);
    EXPECT_GT(data_->elementCount(0), 0u) << "atoms";
    EXPECT_EQ(data_->elementCount(gridEdges), 12u) << "grid box edges";
    EXPECT_EQ(data_->elementCount(gridCorners), 8u) << "grid box corners";
    EXPECT_TRUE(data_->surfaces().isReady(surface_)) << "the surface itself";
}

// A shift edit moves the surface by its request alone (no rebuild of the document's lists):
// its grid box follows in the next frame, as the Inspector's Position and Spatial Shift rows
// and the move tool change it.
TEST_F(SurfaceChangeTest, GridBoxFollowsAShiftAtOnce) {
    openGridBoxView();
    if (HasFatalFailure()) return;
    const std::uint16_t gridCorners = renderListId(RenderListKind::SurfaceGridCorners, 0);
    const auto lowestCornerX = [&] {
        const std::vector<InstanceRecord>* records = data_->instanceBuffers().records(gridCorners);
        float lowest = 1e9f;
        for (std::size_t i = 0; records != nullptr && i < data_->elementCount(gridCorners); ++i)
            lowest = std::min(lowest, (*records)[i].column3[0]);
        return lowest;
    };
    ASSERT_EQ(data_->elementCount(gridCorners), 8u);
    const float before = lowestCornerX();
    EXPECT_NEAR(before, -kHalf * kStep, 1e-4);
    request(2, [this](SurfaceHandle& s) {
        structure->registry.emplaceOrReplace<Scene::SpatialShiftComponent>(toEntity(surface_), Scene::Vec3d{1.0, 0, 0});
        s.updateSurfaceModelMatrix();
    });
    frames(1);
    EXPECT_NEAR(lowestCornerX(), before + 1.0f, 1e-4) << "the box moved with the surface";
    EXPECT_NEAR(data_->surfaces().entry(surface_)->modelMatrix[12], before + 1.0f, 1e-4) << "and so did the surface";
}
