#include "OneViewRendererFixture.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/AtomMatrices.h"
#include "vulkan/renderdata/ViewportRenderDataImpl.h"

#include <QImage>

#include <mutex>
#include <shared_mutex>

namespace {

using renderertest::kViewSize;
constexpr std::uint16_t kOpaqueBonds = 16;
constexpr std::uint32_t kExportSide = 96;

// An O–H pair about the origin whose bond lies well inside the two atoms, so that the
// view's centre is the bond's middle.
class EnclosedBondDrawTest : public renderertest::OneViewRendererTest {
protected:
    void openPairView() {
        openOneAtomView([this](Structure& s) {
            {
                std::unique_lock lock(s.registryMutex);
                s.registry.assign<Scene::CoordinateComponent>(toEntity(atom), Scene::CoordinateComponent{{-0.4, 0.0, 0.0}});
            }
            hydrogen = s.atomManager.create(1, {0.4, 0.0, 0.0}, "H1").entity;
            bond = s.bondManager.create(atom, hydrogen, 1, BondCreateMode::Plain).entity;
            AtomHandle(&s, atom).setColor({1.0f, 0.0f, 0.0f, 1.0f});
            AtomHandle(&s, hydrogen).setColor({0.9f, 0.9f, 0.9f, 1.0f});
            std::unique_lock lock(s.registryMutex);
            AtomHandle(&s, atom).setAtomRadius(0.6f).updateAtomModelMatrix();
            AtomHandle(&s, hydrogen).setAtomRadius(0.5f).updateAtomModelMatrix();
            BondHandle(&s, bond).setBondRadius(0.15f);
            Scene::SceneContext* scene = s.sceneContext();
            scene->backgroundType = 0;
            scene->backgroundColorA = scene->backgroundColorB = {0.2f, 0.4f, 0.6f, 1.0f};
        });
        if (HasFatalFailure()) return;
        ASSERT_TRUE(makeRenderer());
        viewport->viewState.setInt(14, kViewSize / 2);
        viewport->viewState.setInt(15, kViewSize / 2);
        redraw();
    }

    // The document step starts the jobs; the frames after it commit, draw and pick.
    void redraw() {
        renderer->afterPresent();
        for (int i = 0; i < 3; ++i) {
            binding->forceRedraw = 1;
            ASSERT_TRUE(frame());
        }
    }

    std::size_t drawnBonds() const {
        auto* data = dynamic_cast<ViewportRenderDataImpl*>(viewport->renderData.get());
        return data != nullptr ? data->elementCount(kOpaqueBonds) : 0;
    }

    // The oxygen as a sphere whose matrix is not exactly diagonal: drawn the same, but no
    // longer taken for a sphere, so the bond is drawn again.
    void drawTheBondAnyway() {
        {
            std::unique_lock lock(structure->registryMutex);
            Scene::Mat4f m = Scene::atomModelMatrix(*structure, atom).value();
            m[1] = 1e-30f;
            structure->registry.emplaceOrReplace<Scene::ModelMatrixComponent>(toEntity(atom), m);
        }
        viewport->renderData->startJob(kOpaqueBonds);
        redraw();
    }

    std::uint32_t hydrogen = 0;
    std::uint32_t bond = 0;
};

TEST_F(EnclosedBondDrawTest, AnEnclosedBondLeftOutChangesNoPixelAndNoPick) {
    openPairView();
    if (HasFatalFailure()) return;
    ASSERT_EQ(drawnBonds(), 0u) << "the enclosed bond is left out";
    const QImage skipped = renderImage(kExportSide, kExportSide, 1);
    const std::uint32_t pickedSkipped = viewport->viewState.words[20];
    EXPECT_TRUE(pickedSkipped == atom || pickedSkipped == hydrogen) << pickedSkipped;

    drawTheBondAnyway();
    if (HasFatalFailure()) return;
    ASSERT_EQ(drawnBonds(), 2u) << "one record per colour half";
    const QImage drawn = renderImage(kExportSide, kExportSide, 1);
    ASSERT_FALSE(skipped.isNull());
    ASSERT_EQ(skipped.size(), drawn.size());
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) differing += skipped.pixel(x, y) != drawn.pixel(x, y);
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(viewport->viewState.words[20], pickedSkipped) << "the bond is never the nearest surface";
}

TEST_F(EnclosedBondDrawTest, ShrinkingTheAtomsByAStyleBringsTheBondBack) {
    openPairView();
    if (HasFatalFailure()) return;
    ASSERT_EQ(drawnBonds(), 0u);
    {
        std::unique_lock lock(structure->registryMutex);
        AtomHandle(structure.get(), atom).setAtomRadius(0.2f).updateAtomModelMatrix();
        AtomHandle(structure.get(), hydrogen).setAtomRadius(0.2f).updateAtomModelMatrix();
    }
    // What the style listener restarts: the atoms, then the bonds.
    for (const std::uint16_t id : {0, 1, 8, 9, 16, 17}) viewport->renderData->startJob(id);
    redraw();
    if (HasFatalFailure()) return;
    EXPECT_EQ(drawnBonds(), 2u) << "one record per colour half";
    // The bond now shows between the shrunken atoms, in its own colour at the middle.
    const QImage image = renderImage(kExportSide, kExportSide, 1);
    const QRgb middle = image.pixel(kExportSide / 2, kExportSide / 2);
    EXPECT_NE(middle, qRgb(51, 102, 153));
    EXPECT_EQ(viewport->viewState.words[20], bond);
}

}  // namespace
