/*
 * Checks the surface page of the Inspector at three levels: the texts made from the grid and value
 * range, the edit functions that change a surface through its property rows, and the drawn page.
 * An edit function takes a row, the structure and an entity, writes the value and leaves an update
 * request on that entity, so most tests make an edit, then read back both. Registry access made
 * directly here holds registryMutex in its own block, which ends before a rule function is called.
 * The last two tests draw, one through the whole Inspector window and one through a single row.
 */
#include "../DevicelessVulkanContext.h"
#include "../ProgramLook.h"
#include "TabFixture.h"

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/components/CommonComponents.h"
#include "ui/inspector/SurfaceRules.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using tabtest::InspectorWindowFixture;
using tabtest::rowOf;

namespace {

// InspectorWindowFixture is a base, so its open structure exists before this constructor body uses
// it. The tab here is separate from layer->surfaceTab, and only the tests that call frame()
// involve the latter.
struct SurfaceTabTest : ::testing::Test, InspectorWindowFixture {
    SurfaceTabTest() {
        surface = makeSurface(40, 40, 40);
        tab.setEntity(*structure, surface);
    }
    // Gives a new surface the wanted grid size, drops the request left by its creation and runs
    // updateStructure. The tests create a second surface the same way, so both start from the same
    // state.
    std::uint32_t makeSurface(std::uint32_t nx, std::uint32_t ny, std::uint32_t nz) {
        const std::uint32_t e = structure->surfaceManager.create().entity;
        {
            // The inner block releases the exclusive lock before updateStructure is called with
            // the same structure.
            std::unique_lock lock(structure->registryMutex);
            SurfaceHandle(structure.get(), e).setSurfaceGridSize(nx, ny, nz);
            structure->registry.remove<Scene::UpdateRequestComponent>(toEntity(e));
        }
        updateStructure(*structure);
        return e;
    }
    // An entity without the component reads as 0, so a missing request and a stored 0 look the
    // same to the tests.
    std::int32_t request(std::uint32_t e) {
        std::shared_lock lock(structure->registryMutex);
        const auto* c = structure->registry.tryGet<Scene::UpdateRequestComponent>(toEntity(e));
        return c ? c->value : 0;
    }
    // Overwrites the whole request rather than merging bits, which lets a test choose exactly what
    // is pending before an edit.
    void setRequest(std::uint32_t e, std::int32_t value) {
        std::unique_lock lock(structure->registryMutex);
        structure->registry.emplaceOrReplace<Scene::UpdateRequestComponent>(toEntity(e), value);
    }
    PropertyRow& row(const char* id) { return rowOf(tab, id); }

    SurfacePanelEntityTab tab;
    std::uint32_t surface = kNullEntity;
};

// 40 × 40 × 40 gives 64000 points. That fits in 32 bits, so the second half of the test is the
// part that needs the wide product.
TEST_F(SurfaceTabTest, TheGridTextsCountInSixtyFourBits) {
    EXPECT_EQ(surfaceGridText(*structure, surface, "objDimension"), "40 \u00d7 40 \u00d7 40");
    EXPECT_EQ(surfaceGridText(*structure, surface, "objPoints"), "64000");
    // A header of 2048³ points: more than 32 bits hold.
    {
        std::unique_lock lock(structure->registryMutex);
        // Only the size in the component changes; no data for 2048³ points is made. The product is
        // 2^33, and its low 32 bits are all zero, so a 32-bit count would show 0.
        structure->registry.get<Scene::SurfaceGridSizeComponent>(toEntity(surface)).value = {2048, 2048, 2048};
        auto& range = structure->registry.get<Scene::SurfaceMinMaxValueComponent>(toEntity(surface));
        range.min = -0.5;
        range.max = 0.000001;
    }
    EXPECT_EQ(surfaceGridText(*structure, surface, "objPoints"), "8589934592");
    EXPECT_EQ(surfaceGridText(*structure, surface, "objMinValue"), "-0.5");
    EXPECT_EQ(surfaceGridText(*structure, surface, "objMaxValue"), "1e-06");
}

// The first six bytes hold a lower and an upper bound for each of three directions. Switching the
// repeat on stores 0 to 1 in each, and typed bounds are held within -10 to 10.
TEST_F(SurfaceTabTest, RepeatBoundsAreClampedAndOrdered) {
    PropertyRow& repeat = row("objRepeating");
    enableSurfaceRepeat(repeat, *structure, surface, true);
    EXPECT_EQ(readSurfaceRepeat(*structure, surface).bytes, (std::array<std::int8_t, 8>{0, 1, 0, 1, 0, 1, 0, 0}));
    struct Case {
        std::array<int, 6> typed;
        std::array<std::int8_t, 6> stored;
    };
    // The limit has to be applied before the value is narrowed to eight bits: 200 cast first would
    // become -56 and end at -10 instead of 10. In the last case the upper bound 1 lies below the
    // lower bound 3 and is raised to 3.
    const Case cases[] = {
        {{0, 25, 0, 1, 0, 1}, {0, 10, 0, 1, 0, 1}},
        {{0, 1, 0, 1, -40, 1}, {0, 1, 0, 1, -10, 1}},
        {{0, 200, 0, 1, 0, 1}, {0, 10, 0, 1, 0, 1}},
        {{3, 1, 0, 1, 0, 1}, {3, 3, 0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        changeSurfaceRepeat(repeat, *structure, surface, c.typed);
        const SurfaceRepeat stored = readSurfaceRepeat(*structure, surface);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(stored.bytes[i], c.stored[i]) << i;
    }
    // Exact equality: four edits in a row leave the refresh request and no other bit.
    EXPECT_EQ(request(surface), kSurfaceRefresh);
    // The undo after switching it on removes the repeat again.
    auto& typed = static_cast<ValuePropertyRow<SurfaceRepeat>&>(repeat);
    // One revert goes back past the four typed changes to the state before the repeat was switched
    // on, and it leaves the row dirty.
    typed.revert(*structure, surface);
    EXPECT_FALSE(readSurfaceRepeat(*structure, surface).present);
    EXPECT_TRUE(typed.dirty);
}

// The translation is origin plus shift, held in elements 12 to 14 of the matrix: 1.0 + 0.5 gives
// 1.5 in x, while y and z take the origin's 2 and 3.
TEST_F(SurfaceTabTest, APlacementEditMovesTheModelMatrixAndMergesTheRequest) {
    changeSurfaceShift(row("objSpatialShift"), *structure, surface, {0.5, 0.0, 0.0});
    setRequest(surface, 0);
    {
        // With the component gone, the request read after the next edit can come only from that
        // edit.
        std::unique_lock lock(structure->registryMutex);
        structure->registry.remove<Scene::UpdateRequestComponent>(toEntity(surface));
    }
    changeSurfaceOrigin(row("objPosition"), *structure, surface, {1.0, 2.0, 3.0});
    {
        std::shared_lock lock(structure->registryMutex);
        const Scene::Mat4f& m = structure->registry.get<Scene::ModelMatrixComponent>(toEntity(surface)).value;
        EXPECT_FLOAT_EQ(m[12], 1.5f);
        EXPECT_FLOAT_EQ(m[13], 2.0f);
        EXPECT_FLOAT_EQ(m[14], 3.0f);
    }
    EXPECT_EQ(request(surface), 2);
    // The edit adds its 2 to the pending 1, giving 1 | 2 = 3. Replacing the request would leave 2
    // and lose the extraction.
    setRequest(surface, 1);
    changeSurfaceShift(row("objSpatialShift"), *structure, surface, {0.0, 0.0, 0.0});
    EXPECT_EQ(request(surface), 3) << "a pending extraction stays";
}

TEST_F(SurfaceTabTest, StyleRowsTakeTheCurrentDefaultsAndAPasteKeepsAPendingRefresh) {
    uitest::offscreenApplication();
    enableSurfaceProperty(row("objIsoValue"), *structure, surface, SurfaceProperty::IsoValue, true);
    // Switching a property on stores its default at once and marks it present, here 0.05 for the
    // iso-value.
    EXPECT_EQ(readSurfaceFloat(*structure, surface, SurfaceProperty::IsoValue).value, 0.05f);
    EXPECT_TRUE(readSurfaceFloat(*structure, surface, SurfaceProperty::IsoValue).present);
    EXPECT_EQ(request(surface), kSurfaceExtract);
    changeSurfaceFloat(row("objIsoValue"), *structure, surface, SurfaceProperty::IsoValue, 25.0f);
    EXPECT_EQ(readSurfaceFloat(*structure, surface, SurfaceProperty::IsoValue).value, 25.0f) << "typed, stored as typed";
    enableSurfaceProperty(row("objOpacityValue"), *structure, surface, SurfaceProperty::Opacity, true);
    // Unlike the iso-value, opacity is limited on entry: 1.5 is stored as 1, -0.5 as 0, and 0.4
    // stays.
    for (const auto& [typed, stored] : {std::pair{1.5f, 1.0f}, {-0.5f, 0.0f}, {0.4f, 0.4f}}) {
        changeSurfaceFloat(row("objOpacityValue"), *structure, surface, SurfaceProperty::Opacity, typed);
        EXPECT_FLOAT_EQ(readSurfaceFloat(*structure, surface, SurfaceProperty::Opacity).value, stored) << typed;
    }
    enableSurfaceProperty(row("objBBColor"), *structure, surface, SurfaceProperty::LineColor, true);
    EXPECT_EQ(readSurfaceLineColor(*structure, surface).value, (Scene::Color{0, 0, 0, 1}));
    chooseSurfaceMode(row("objMode"), *structure, surface, 1);
    changeSurfaceColors(row("objPosColors"), *structure, surface, {{0, 0, 1}, {1, 0, 0}});

    // Copy from this surface, paste onto another whose refresh is pending.
    const std::uint32_t other = makeSurface(4, 4, 4);
    const std::string text = copiedSurfaceStyleText(*structure, surface);
    ASSERT_FALSE(text.empty());
    // Set after makeSurface, whose update run would otherwise come between this request and the
    // paste.
    setRequest(other, kSurfaceRefresh);
    EXPECT_TRUE(pasteSurfaceStyleText(*structure, other, text));
    EXPECT_EQ(request(other), kSurfaceExtract | kSurfaceRefresh) << "the pending refresh is merged, not dropped";
    EXPECT_EQ(readSurfaceColors(*structure, other).value.positive, (Scene::ColorRGB{0, 0, 1}));
    // The source holds 25 as typed, yet the pasted value is 10, so the limit acts on the way
    // through the style text and not in changeSurfaceFloat.
    EXPECT_FLOAT_EQ(readSurfaceFloat(*structure, other, SurfaceProperty::IsoValue).value, 10.0f)
        << "the style object keeps the iso-value in its range";

    // Well-formed JSON of 1052 characters, so its refusal cannot be put down to a parse error. A
    // refused text must also leave the request at 0.
    const std::string tooLong = R"({"surfaceStyle":{},"pad":")" + std::string(1024, 'x') + "\"}";
    setRequest(other, 0);
    for (const std::string& bad : {tooLong, std::string("not json"), std::string()}) {
        EXPECT_FALSE(pasteSurfaceStyleText(*structure, other, bad));
        EXPECT_EQ(request(other), 0);
    }
    EXPECT_TRUE(pasteSurfaceStyleText(*structure, other, "{}")) << "valid JSON still asks for the extraction";
    EXPECT_EQ(request(other), kSurfaceExtract);
    // The text is the one accepted above, so the refusal is due to the null entity alone.
    EXPECT_FALSE(pasteSurfaceStyleText(*structure, kNullEntity, text));
}

TEST_F(SurfaceTabTest, ThePageDrawsAndAnEditIsRecorded) {
    layer->inspect(structure, surface, InspectTarget::Entity);
    frame();
    ASSERT_EQ(layer->lastPage, InspectorPage::Surface);
    EXPECT_EQ(layer->surfaceTab.entity, surface);
    EXPECT_EQ(layer->surfaceTab.entries.size(), 1u);
    // The row comes from the layer's own tab, since the frame that follows must notice this edit
    // and push one undo snapshot for it.
    changeSurfaceOrigin(rowOf(layer->surfaceTab, "objPosition"), *structure, surface, {1.0, 0.0, 0.0});
    frame();
    ASSERT_EQ(undo.pushes.size(), 1u);
    EXPECT_EQ(structure->sceneContext()->modified, 1);
    auto& style = rowOf<SurfaceStylePropertyRow>(layer->surfaceTab, "objSurfaceStyle");
    // The style row as a whole is not undoable.
    EXPECT_FALSE(style.undoable);
}

// The value range at 100 % and 150 % in the Inspector's tile: each number whole, side by
// side where both fit, one under the other where they do not.
TEST_F(SurfaceTabTest, TheValueRangeShowsBothNumbersWhole) {
    {
        std::unique_lock lock(structure->registryMutex);
        auto& range = structure->registry.get<Scene::SurfaceMinMaxValueComponent>(toEntity(surface));
        range.min = -0.37658;
        range.max = 0.37658;
    }
    const std::string low = surfaceGridText(*structure, surface, "objMinValue");
    const std::string high = surfaceGridText(*structure, surface, "objMaxValue");
    ASSERT_EQ(low, "-0.37658");
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        if (!uitest::useProgramLook(scale)) GTEST_SKIP() << "the program's fonts are not staged";
        const float tile = 240.0f;  // the 270 of the tile less its section's indent and scroll bar
        ImGuiID lowId = 0, highId = 0;
        float top = 0.0f;
        // Draws the one row in a window of the tile's width and notes its top and the ids of both
        // fields. The ids are taken inside the window because ImGui hashes them with the current
        // id stack.
        auto body = [&] {
            uitest::ImGuiTestContext::inWindow("Inspector", ImVec2(0, 0), ImVec2(tile, 300), [&] {
                top = ImGui::GetCursorScreenPos().y;
                row("objValueRange").draw(*structure, surface);
                lowId = ImGui::GetID("##objMinValue");
                highId = ImGui::GetID("##objMaxValue");
            });
        };
        // Several frames run first, so that sizes ImGui carries from one frame to the next have
        // settled before probing.
        for (int i = 0; i < 3; ++i) ui.frame(body);
        for (const auto& [id, text] : {std::pair{lowId, low}, std::pair{highId, high}}) {
            SCOPED_TRACE(text);
            // First above last means an empty span, so the search below goes on until a line
            // yields the field.
            std::pair<float, float> span{0.0f, -1.0f};
            // Probes the middle of up to three lines, as the fields may be side by side or
            // stacked. With a frame height of 20 and a spacing of 4, the probes lie 10, 34 and 58
            // below the top.
            for (int line = 0; line < 3 && span.second < span.first; ++line)
                span = uitest::hoveredSpan(ui, body, id,
                                           top + (static_cast<float>(line) + 0.5f) * ImGui::GetFrameHeight() +
                                               static_cast<float>(line) * ImGui::GetStyle().ItemSpacing.y,
                                           tile);
            ASSERT_LE(span.first, span.second) << "the field is drawn";
            // Both end pixels belong to the span, hence the 1 added. The field must hold the text
            // and the frame padding on either side.
            EXPECT_GE(span.second - span.first + 1.0f,
                      ImGui::CalcTextSize(text.c_str()).x + 2.0f * ImGui::GetStyle().FramePadding.x);
        }
    }
}

} // namespace
