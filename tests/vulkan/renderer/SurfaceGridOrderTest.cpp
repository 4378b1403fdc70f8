#include "OneViewRendererFixture.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/renderdata/MarchingCubesTables.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/renderdata/GpuRenderDataTestSupport.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using Scene::Vec3d;
using Scene::Vec3f;

// Three different sizes, so that any two axes read in each other's place misplace the blob.
constexpr std::array<std::uint32_t, 3> kSize{25, 19, 13};
constexpr double kStep = 0.15;
// The grid's corner point (0, 0, 0) and the Cartesian centre of its one blob, off every axis.
constexpr Vec3d kOrigin{-1.8, -1.35, -0.9};
constexpr Vec3d kBlob{0.9, -0.45, 0.15};
constexpr double kWidth = 0.5;
constexpr float kIso = 0.5f;
constexpr int kImageSide = 192;

double blobValue(const Vec3d& p) {
    const Vec3d d{p[0] - kBlob[0], p[1] - kBlob[1], p[2] - kBlob[2]};
    return std::exp(-(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) / (kWidth * kWidth));
}

std::size_t storageIndex(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return (std::size_t(x) * kSize[1] + y) * kSize[2] + z;
}

double gridValue(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return blobValue({kOrigin[0] + kStep * x, kOrigin[1] + kStep * y, kOrigin[2] + kStep * z});
}

// The grid as the readers store it: point (ix, iy, iz) at (ix * ny + iy) * nz + iz.
Scene::GridValues blobGrid() {
    Scene::GridValues values(static_cast<std::size_t>(kSize[0]) * kSize[1] * kSize[2]);
    for (std::uint32_t x = 0; x < kSize[0]; ++x)
        for (std::uint32_t y = 0; y < kSize[1]; ++y)
            for (std::uint32_t z = 0; z < kSize[2]; ++z) values[storageIndex(x, y, z)] = gridValue(x, y, z);
    return values;
}

// The positive surface's vertices in grid coordinates, marched on the CPU with the tables the
// programs read: the same cases, edges and interpolation, in single precision.
std::vector<Vec3f> cpuSurface() {
    const MarchingCubesBlock& t = marchingCubesBlock();
    std::vector<Vec3f> vertices;
    for (std::uint32_t x = 0; x + 1 < kSize[0]; ++x)
        for (std::uint32_t y = 0; y + 1 < kSize[1]; ++y)
            for (std::uint32_t z = 0; z + 1 < kSize[2]; ++z) {
                float corners[8];
                unsigned c = 0;
                for (unsigned i = 0; i < 8; ++i) {
                    const auto& o = t.cornerOffsets[i];
                    corners[i] = static_cast<float>(gridValue(x + o[0], y + o[1], z + o[2]));
                    if (corners[i] > kIso) c |= 1u << i;
                }
                for (unsigned k = 0; k < 3u * t.triangleCounts[c]; ++k) {
                    const auto& edge = t.edgeCorners[static_cast<std::size_t>(t.triangleTable[c][k])];
                    const auto& a = t.cornerOffsets[edge[0]];
                    const auto& b = t.cornerOffsets[edge[1]];
                    const float span = corners[edge[1]] - corners[edge[0]];
                    const float f = span != 0.0f ? std::clamp((kIso - corners[edge[0]]) / span, 0.0f, 1.0f) : 0.5f;
                    Vec3f p;
                    for (int r = 0; r < 3; ++r) p[r] = float(r == 0 ? x : r == 1 ? y : z) + a[r] + (float(b[r]) - a[r]) * f;
                    vertices.push_back(p);
                }
            }
    return vertices;
}

float distance(const Vec3f& a, const Vec3f& b) {
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

bool greenish(QRgb p) { return qGreen(p) > 2 * std::max(qRed(p), qBlue(p)); }

// A surface on a grid of three different sizes whose one blob lies off the grid's centre and
// off every axis, drawn green, with the atoms hidden.
class SurfaceGridOrderTest : public renderertest::OneViewRendererTest {
protected:
    void openBlobView() {
        // Vertices as three floats each, read back exactly.
        context->capabilities().erase(DeviceCapability::Float16);
        openOneAtomView([&](Structure& s) {
            SurfaceHandle handle = s.surfaceManager.create();
            surface_ = handle.entity;
            std::unique_lock lock(s.registryMutex);
            handle.setSurfaceGridSize(kSize[0], kSize[1], kSize[2]);
            handle.volumetricData() = blobGrid();
            handle.setIsoValue(kIso);
            handle.surfaceGridVectors() = {Vec3d{kStep, 0, 0}, Vec3d{0, kStep, 0}, Vec3d{0, 0, kStep}};
            s.registry.get<Scene::OriginComponent>(toEntity(surface_)).value = kOrigin;
            handle.updateSurfaceModelMatrix();
            handle.setPositiveSurfaceColor({0.0f, 1.0f, 0.0f});
            handle.setNegativeSurfaceColor({0.0f, 0.0f, 1.0f});
            Scene::SceneContext* scene = s.sceneContext();
            scene->visibility &= ~std::uint32_t{Scene::ShowAtoms};
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.4f, 0.4f, 0.4f, 1.0f};
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        data_ = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        ASSERT_TRUE(data_);
        for (int i = 0; i < 3; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
        ASSERT_TRUE(data_->surfaces().isReady(surface_));
    }

    // Where a Cartesian point lands in a square export, from the view's (square) camera.
    std::array<float, 2> project(const Vec3d& p) const {
        const Scene::Mat4f m = CameraHandle(structure.get(), binding->camera)
                                   .read<Scene::Mat4f>([](const Scene::CameraData& d) { return d.modelViewProjection; });
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = m[r] * float(p[0]) + m[4 + r] * float(p[1]) + m[8 + r] * float(p[2]) + m[12 + r];
        return {(clip[0] / clip[3] * 0.5f + 0.5f) * kImageSide, (clip[1] / clip[3] * 0.5f + 0.5f) * kImageSide};
    }

    // The positions of the generated vertices, in grid coordinates.
    std::vector<Vec3f> gpuSurface() {
        const SurfaceEntry* entry = data_->surfaces().entry(surface_);
        if (!entry) return {};
        const std::vector<std::uint8_t> bytes =
            gpurenderdata::mappedBytes(const_cast<DeviceBuffer&>(entry->vertexBuffer));
        std::vector<Vec3f> vertices(entry->vertexCount);
        if (bytes.size() < vertices.size() * 24) return {};
        for (std::size_t i = 0; i < vertices.size(); ++i) std::memcpy(vertices[i].data(), bytes.data() + 24 * i, 12);
        return vertices;
    }

    std::uint32_t surface_ = 0;
    ViewportRenderDataImpl* data_ = nullptr;
};

} // namespace

TEST_F(SurfaceGridOrderTest, GpuVerticesAreTheCpuSurfaceOfTheStoredGrid) {
    openBlobView();
    if (HasFatalFailure()) return;
    const std::vector<Vec3f> cpu = cpuSurface();
    const std::vector<Vec3f> gpu = gpuSurface();
    ASSERT_GT(cpu.size(), 100u);
    ASSERT_EQ(gpu.size(), cpu.size()) << "the programs count the surface the grid holds";
    // The order of the columns and the winding differ; the points do not.
    for (const Vec3f& v : gpu) {
        float nearest = 1e9f;
        for (const Vec3f& w : cpu) nearest = std::min(nearest, distance(v, w));
        ASSERT_LT(nearest, 1e-4f) << v[0] << " " << v[1] << " " << v[2];
    }
}

TEST_F(SurfaceGridOrderTest, BlobIsDrawnWhereItsCartesianCentreProjects) {
    openBlobView();
    if (HasFatalFailure()) return;
    const QImage image = renderImage(kImageSide, kImageSide);
    ASSERT_FALSE(image.isNull());
    double sx = 0.0, sy = 0.0;
    int count = 0;
    int minX = kImageSide, maxX = -1, minY = kImageSide, maxY = -1;
    for (int y = 0; y < kImageSide; ++y)
        for (int x = 0; x < kImageSide; ++x) {
            if (!greenish(image.pixel(x, y))) continue;
            sx += x + 0.5;
            sy += y + 0.5;
            ++count;
            minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    ASSERT_GT(count, 30) << "the blob is drawn";
    const std::array<float, 2> centre = project(kBlob);
    EXPECT_NEAR(sx / count, centre[0], 3.0) << "x";
    EXPECT_NEAR(sy / count, centre[1], 3.0) << "y";
    // One round lobe, not stripes across the grid: its box holds it.
    const std::array<float, 2> edge = project({kBlob[0] + 0.6, kBlob[1], kBlob[2]});
    const float reach = std::fabs(edge[0] - centre[0]);
    EXPECT_LT(maxX - minX, 2 * reach) << "width";
    EXPECT_LT(maxY - minY, 2 * reach) << "height";
}
