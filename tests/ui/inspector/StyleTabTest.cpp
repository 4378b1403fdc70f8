/*
 * Checks the Styles page of the inspector, whose rows edit the defaults kept in the scene context
 * and not in a single object. Tests change a value through a row and read the scene context, the
 * atoms' matrices or the surfaces' update requests. A change writes the value at once; the undo
 * entry and the requests to the surfaces come with the commit, made either by a frame or by
 * calling commit on the row.
 */
#include "TabFixture.h"

#include "environment/BackgroundPresets.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/AtomMatrices.h"
#include "ui/inspector/StyleRules.h"
#include "ui/inspector/SurfaceRules.h"
#include "ui/shell/BackgroundMenus.h"

#include <gtest/gtest.h>

using tabtest::InspectorWindowFixture;
using tabtest::rowOf;

namespace {

struct StyleTabTest : ::testing::Test, InspectorWindowFixture {
    PropertyRow& row(const char* id) { return rowOf(layer->styleTab, id); }
    Scene::SceneContext& scene() { return *structure->sceneContext(); }
    // Gives -1 when there is no request, which keeps a missing component apart from a stored 0.
    std::int32_t request(std::uint32_t e) {
        std::shared_lock lock(structure->registryMutex);
        const auto* c = structure->registry.tryGet<Scene::UpdateRequestComponent>(toEntity(e));
        return c ? c->value : -1;
    }
    // The first matrix element is the scale along x, enough for the spheres used here because they
    // aren't stretched or turned.
    float matrixScale(std::uint32_t atom) {
        std::shared_lock lock(structure->registryMutex);
        return Scene::atomModelMatrix(*structure, atom).value()[0];
    }
};

// Each case enters a value and names the scene field it must reach, so a row bound to the wrong
// field fails as well as a wrong bound.
TEST_F(StyleTabTest, FloatEntriesAreClampedToTheirRowsBoundsOrKeptAsEntered) {
    struct Case {
        const char* id;
        float entered;
        float Scene::SceneContext::* field;
        float stored;
    };
    const Case cases[] = {
        {"objAtomScaling", 5.0f, &Scene::SceneContext::atomScale, 2.0f},
        {"objAtomScaling", 0.0f, &Scene::SceneContext::atomScale, 0.1f},
        {"objBondScaling", -3.0f, &Scene::SceneContext::bondScale, 0.1f},
        {"objSSAORadius", 20.0f, &Scene::SceneContext::ssaoRadius, 8.0f},
        {"objSSAOIntensity", 3.0f, &Scene::SceneContext::ssaoIntensity, 2.0f},
        {"objSSAOIntensity", 0.0f, &Scene::SceneContext::ssaoIntensity, 0.0f},
        {"objSSAOExp", 0.0f, &Scene::SceneContext::ssaoExponent, 0.1f},
        {"objThermalEllipsoidLineWidth", -1.0f, &Scene::SceneContext::ellipsoidLineWidth, 0.0f},
        {"objPolyhedronEdgeRadius", 1.0f, &Scene::SceneContext::polyhedronLineWidth, 0.5f},
        {"objBoxRadius", 1.0f, &Scene::SceneContext::boxRadius, 0.5f},
        {"objVectorHeadLengthScale", 0.0f, &Scene::SceneContext::vectorHeadLength, 1.0f},
        {"objVectorLengthScaling", 1000.0f, &Scene::SceneContext::vectorLengthScale, 100.0f},
        {"objIsoValue", -25.0f, &Scene::SceneContext::surfaceIsoValue, -25.0f},
        {"objOpacity", 1.5f, &Scene::SceneContext::surfaceOpacity, 1.0f},
        {"objOpacity", -0.5f, &Scene::SceneContext::surfaceOpacity, 0.0f},
        {"objOpacity", 0.25f, &Scene::SceneContext::surfaceOpacity, 0.25f},
        {"objSurfacesEdgeRadius", 0.0f, &Scene::SceneContext::surfaceLineWidth, 0.0f},
    };
    for (const Case& c : cases) {
        const StyleFloatRow* entry = findStyleFloatRow(c.id);
        ASSERT_NE(entry, nullptr) << c.id;
        PropertyRow& r = row(c.id);
        // Some rows occur in several cases, so flags left set by an earlier one would hide a
        // change that marks nothing.
        r.modified = r.dirty = false;
        changeStyleFloat(r, *structure, *entry, c.entered);
        EXPECT_FLOAT_EQ(scene().*c.field, c.stored) << c.id << " " << c.entered;
        EXPECT_TRUE(r.modified && r.dirty) << c.id;
    }
    PropertyRow& probability = row("objThermalEllipsoids");
    // Entered in percent and stored as a fraction between 0.01 and 0.999. The top is held below 1
    // because an ellipsoid that encloses the whole probability would be infinitely large.
    for (const auto& [percent, fraction] : {std::pair{75.0f, 0.75f}, {100.0f, 0.999f}, {0.0f, 0.01f}}) {
        changeEllipsoidProbability(probability, *structure, percent);
        EXPECT_FLOAT_EQ(scene().ellipsoidProbability, fraction) << percent;
    }
}

TEST_F(StyleTabTest, TheAtomsScaleRecomputesEveryAtomAtTheCommitAndIsRecorded) {
    std::vector<std::uint32_t> atoms;
    for (int i = 0; i < 5; ++i) atoms.push_back(structure->atomManager.create(6, {1.0 * i, 0, 0}, "C").entity);
    updateStructure(*structure);
    // Measured at the initial scale of 1. The entry 5 is clamped to 2, so every matrix must come
    // out at twice this value.
    const float before = matrixScale(atoms[3]);
    // The frame loads the rows while the scale is still 1; this is the value the revert further
    // down returns to.
    layer->inspect(structure, 0, InspectTarget::Styles);
    frame();
    ASSERT_EQ(layer->lastPage, InspectorPage::Styles);
    EXPECT_EQ(layer->styleTab.sections.size(), 8u);
    changeStyleFloat(row("objAtomScaling"), *structure, *findStyleFloatRow("objAtomScaling"), 5.0f);
    // A sphere's matrix is read from the scale, so it follows it at once; the commit records it.
    EXPECT_FLOAT_EQ(matrixScale(atoms[3]), 2.0f * before) << "the drawn matrices read the scale";
    frame();
    EXPECT_FLOAT_EQ(scene().atomScale, 2.0f);
    for (std::uint32_t atom : atoms) EXPECT_FLOAT_EQ(matrixScale(atom), 2.0f * before);
    ASSERT_EQ(undo.pushes.size(), 1u);
    EXPECT_EQ(undo.pushes[0].kind, static_cast<std::uint16_t>(SnapshotKind::WholeScene));
    EXPECT_EQ(scene().modified, 1);
    // The undo button: the loaded value back, at the commit of the same frame.
    auto& atomsRow = rowOf<ValuePropertyRow<float>>(layer->styleTab, "objAtomScaling");
    // The row's loaded value outlives the commit of the edit, so this goes back to 1 and not to
    // the 2 committed last.
    atomsRow.revert(*structure, kNullEntity);
    frame();
    EXPECT_FLOAT_EQ(scene().atomScale, 1.0f);
    EXPECT_FLOAT_EQ(matrixScale(atoms[0]), before);
}

TEST_F(StyleTabTest, TheBackgroundStyleColoursAndPresets) {
    struct Case {
        int item;
        std::uint8_t style;
    };
    // The menu order differs from the stored style numbers, for example item 1 is style 5.
    // Checking both directions keeps the two mappings each other's inverse.
    for (const Case& c : {Case{0, 0}, {1, 5}, {2, 1}, {3, 3}, {4, 2}, {5, 4}}) {
        EXPECT_EQ(backgroundStyleOfItem(c.item), c.style);
        EXPECT_EQ(backgroundItemOfStyle(c.style), c.item);
    }
    EXPECT_EQ(backgroundItemOfStyle(9), 0) << "an unknown style shows Single Color";

    PropertyRow& style = row("objBackgroundStyle");
    // Cleared first, so the 1 read below must come from the style change itself, before any frame
    // or commit.
    scene().redrawRequested = 0;
    changeBackgroundStyle(style, *structure, backgroundStyleOfItem(1));
    EXPECT_EQ(scene().backgroundType, 5);
    EXPECT_EQ(scene().redrawRequested.load(), 1) << "at once";

    PropertyRow& colors = row("objBGColors");
    scene().backgroundColorA = {1, 0, 0, 1};
    scene().backgroundColorB = {0, 0, 1, 1};
    swapBackgroundColors(colors, *structure);
    EXPECT_EQ(scene().backgroundColorA, (Scene::Color{0, 0, 1, 1}));
    swapBackgroundColors(colors, *structure);
    EXPECT_EQ(scene().backgroundColorA, (Scene::Color{1, 0, 0, 1})) << "two swaps give the colours back";

    BackgroundPreset dusk;
    dusk.name = "Dusk";
    dusk.firstColor = {0.1f, 0.1f, 0.3f, 1.0f};
    dusk.secondColor = {0.8f, 0.4f, 0.2f, 1.0f};
    dusk.gradient = 1;
    applyBackgroundPreset(colors, *structure, dusk);
    EXPECT_EQ(scene().backgroundColorA, dusk.firstColor);
    EXPECT_EQ(scene().backgroundColorB, dusk.secondColor);
    EXPECT_EQ(scene().backgroundType, 1) << "the preset's style too";
    // The third component is off by 0.00005 and must still count as a match.
    EXPECT_TRUE(backgroundPresetMatches(dusk, {0.1f, 0.1f, 0.3f + 5e-5f, 1.0f}, dusk.secondColor))
        << "checked within the tolerance";
}

// The surfaces start differently: one has no request, the other has its own iso-value and a
// pending request 2. A changed default must reach both without losing what was pending.
TEST_F(StyleTabTest, SurfaceDefaultsAskEverySurfaceForItsUpdate) {
    const std::uint32_t plain = structure->surfaceManager.create().entity;
    const std::uint32_t own = structure->surfaceManager.create().entity;
    {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplaceOrReplace<Scene::IsoValueComponent>(toEntity(own), 0.3f);
        structure->registry.remove<Scene::UpdateRequestComponent>(toEntity(plain));
        structure->registry.emplaceOrReplace<Scene::UpdateRequestComponent>(toEntity(own), 2);
    }
    updateStructure(*structure);
    PropertyRow& iso = row("objIsoValue");
    // This only changes the scene's value; the requests checked below are made by the commit after
    // it.
    changeStyleFloat(iso, *structure, *findStyleFloatRow("objIsoValue"), 0.1f);
    iso.commit(*structure, kNullEntity);
    EXPECT_EQ(request(plain), 1);
    // The iso-value's request 1 joins the pending 2, which gives 3.
    EXPECT_EQ(request(own), 3) << "also a surface with its own iso-value, its pending refresh kept";
    PropertyRow& opacity = row("objOpacity");
    changeStyleFloat(opacity, *structure, *findStyleFloatRow("objOpacity"), 0.5f);
    opacity.commit(*structure, kNullEntity);
    // Opacity asks with 2, added to the 1 still pending from the iso-value.
    EXPECT_EQ(request(plain), 3);

    PropertyRow& colors = row("objSurfaceColors");
    swapSurfaceDefaultColors(colors, *structure);
    EXPECT_EQ(scene().surfacePositiveColor, (Scene::ColorRGB{0, 0, 1}));
    EXPECT_EQ(scene().surfaceNegativeColor, (Scene::ColorRGB{1, 0, 0}));
    swapSurfaceDefaultColors(colors, *structure);
    EXPECT_EQ(scene().surfacePositiveColor, (Scene::ColorRGB{1, 0, 0}));

    EXPECT_STREQ(vectorTypeName(1), "Single-Headed");
    // A type number without a name of its own falls back to the name of type 1.
    EXPECT_STREQ(vectorTypeName(9), "Single-Headed");
    chooseVectorType(row("objType"), *structure, kVectorTypeItems[5].type);
    EXPECT_EQ(scene().vectorStyle, 5) << "No Arrowhead, Centered";
}

} // namespace
