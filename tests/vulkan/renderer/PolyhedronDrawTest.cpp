/*
 * Draws an octahedron around one atom and checks, for each parameter row, which opaque list holds
 * it, which entity is picked at the view's centre and which colours an export shows. The row's
 * flags are applied while the view is opened; frames then run with the pointer at the centre, and
 * the export comes last. The test body relies on state the opening helper leaves in the fixture,
 * so it stops if that helper fails.
 */
#include "OneViewRendererFixture.h"

#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "vulkan/DeviceCapabilitySet.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"
#include "vulkan/renderer/OffscreenRenderer.h"
#include "vulkan/renderer/SceneRenderer.h"

#include <QImage>

#include <algorithm>
#include <mutex>
#include <string>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 96;

struct PolyhedronCase {
    const char* name;
    bool flat;
    bool visible;
    bool uint8Indices; // false: the device is treated as lacking 8-bit indices
};

// Green must exceed twice the stronger other channel: a shaded face such as (0, 128, 0) passes,
// while the background (51, 102, 153) fails because 102 is below 306.
bool polyhedronGreen(QRgb p) { return qGreen(p) > 2 * std::max(qRed(p), qBlue(p)); }

// A green octahedron about the fixture's red atom, large enough to hide it, on a blue
// background: whatever green shows at the centre is a face drawn in front of the atom.
class PolyhedronDrawTest : public renderertest::OneViewRendererTest,
                           public testing::WithParamInterface<PolyhedronCase> {
protected:
    void openOctahedronView(const PolyhedronCase& c) {
        // Erased before the view and renderer are made, so that anything they choose from the set
        // already sees the reduced device.
        if (!c.uint8Indices) context->capabilities().erase(DeviceCapability::IndexTypeUint8);
        openOneAtomView([&](Structure& s) {
            AtomHandle(&s, atom).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            polyhedron_ = s.polyhedronManager.create().entity;
            PolyhedronHandle handle(&s, polyhedron_);
            handle.setCoordinate({0.0, 0.0, 0.0});
            handle.setColor({0.0f, 1.0f, 0.0f, 1.0f});
            // The vertices lie 3 from the centre but the faces only 3/√3, about 1.73, so an atom
            // must stay smaller than that to be hidden.
            handle.setPolyhedronHull({{3, 0, 0}, {-3, 0, 0}, {0, 3, 0}, {0, -3, 0}, {0, 0, 3}, {0, 0, -3}});
            handle.setFlatShading(c.flat);
            handle.setVisible(c.visible);
            std::unique_lock lock(s.registryMutex);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
        });
        // A fatal assertion returns only from the function it is in, so callers have to test for
        // it themselves.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        // Set before the frames below, so that their picks are made where the atom and the
        // octahedron overlap.
        viewport->viewState.setInt(14, renderertest::kViewSize / 2);
        viewport->viewState.setInt(15, renderertest::kViewSize / 2);
        for (int i = 0; i < 3; ++i) {
            renderer->afterPresent();
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    QImage exportImage() { return renderImage(kWidth, kHeight, 0); }

    std::uint32_t polyhedron_ = 0;
};

TEST_P(PolyhedronDrawTest, FacesCoverTheCentreAtomInThePolyhedronColour) {
    const PolyhedronCase& c = GetParam();
    openOctahedronView(c);
    if (HasFatalFailure()) return;
    auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
    ASSERT_TRUE(data);
    {
        PolyhedronRenderData& polyhedra = data->polyhedra();
        // The enclosing block releases this lock before the export renders the scene again.
        std::lock_guard lock(polyhedra.mutex());
        const std::vector<std::uint32_t> expected = c.visible ? std::vector<std::uint32_t>{polyhedron_}
                                                              : std::vector<std::uint32_t>{};
        EXPECT_EQ(c.flat ? polyhedra.opaqueFlat() : polyhedra.opaqueSmooth(), expected);
        EXPECT_TRUE((c.flat ? polyhedra.opaqueSmooth() : polyhedra.opaqueFlat()).empty());
        EXPECT_NE(polyhedra.entry(polyhedron_), nullptr) << "a hidden polyhedron keeps its mesh";
    }
    const QImage image = exportImage();
    ASSERT_FALSE(image.isNull());
    // Counted over the whole image, since a hidden polyhedron must leave no green away from the
    // centre either.
    int greens = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) greens += polyhedronGreen(image.pixel(x, y)) ? 1 : 0;
    const QRgb centre = image.pixel(kWidth / 2, kHeight / 2);
    const QRgb corner = image.pixel(0, 0);
    EXPECT_GT(qBlue(corner), qGreen(corner)) << "the background stays around the polyhedron";
    if (c.visible) {
        EXPECT_EQ(viewport->viewState.words[20], polyhedron_) << "the face under the pointer picks its polyhedron";
        EXPECT_TRUE(polyhedronGreen(centre)) << qRed(centre) << " " << qGreen(centre) << " " << qBlue(centre);
    } else {
        EXPECT_EQ(viewport->viewState.words[20], atom) << "the pointer reaches the atom";
        EXPECT_EQ(greens, 0);
        EXPECT_GT(qRed(centre), 2 * std::max(qGreen(centre), qBlue(centre))) << "the atom shows again";
    }
}

// Each name becomes a test name suffix, so it must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Lists, PolyhedronDrawTest,
                         testing::Values(PolyhedronCase{"Smooth", false, true, true},
                                         PolyhedronCase{"Flat", true, true, true},
                                         PolyhedronCase{"SixteenBitIndices", false, true, false},
                                         PolyhedronCase{"Hidden", false, false, true}),
                         [](const testing::TestParamInfo<PolyhedronCase>& row) { return std::string(row.param.name); });

} // namespace
