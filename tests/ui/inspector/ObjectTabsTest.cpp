/*
 * Checks the inspector tabs of bonds, boxes, labels, lights, vectors, lines, polyhedra, axes and
 * the structure itself, together with the functions their rows call to edit the scene. Some tests
 * call a change function directly and read the component back; others set a row dirty and run a
 * frame, in which the inspector commits the row and the undo event reaches the recorder. The scene
 * is shared through the registry, so reads and writes take registryMutex, and the reading helpers
 * take it themselves. The last test needs no scene and covers file texts and the packed tab
 * colour.
 */
#include "../DevicelessVulkanContext.h"
#include "../ImGuiTestContext.h"
#include "../RecordingMainWindow.h"
#include "TabFixture.h"

#include "appcore/StructureList.h"
#include "commands/UndoJobs.h"
#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/entities/EntityStyle.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorWindow.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/LayerStack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

using tabtest::RecordingUndo;
using tabtest::rowOf;
using uitest::ImGuiTestContext;

namespace {

// Returns the component by value, so the copy outlives the lock and doesn't follow later edits:
// read again after each change. It takes the lock itself, so call it outside the blocks that hold
// the same mutex exclusively.
template <class C>
C get(Structure& s, std::uint32_t e) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.get<C>(toEntity(e));
}

template <class C>
bool has(Structure& s, std::uint32_t e) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.contains<C>(toEntity(e));
}

// Gives 0 when the entity has no request component, so a missing request and a stored 0 look the
// same here.
std::int32_t requestOf(Structure& s, std::uint32_t e) {
    std::shared_lock lock(s.registryMutex);
    const auto* c = s.registry.tryGet<Scene::UpdateRequestComponent>(toEntity(e));
    return c ? c->value : 0;
}

// One structure of our own with one object of every kind these tabs show: a C–O, an
// O–C and a C–C bond, a box, a label on the first carbon, a light, a vector, a line, a
// cube polyhedron around the second carbon and reference axes, in a monoclinic cell.
class ObjectTabsTest : public ::testing::Test {
protected:
    // Builds the scene from the bottom up: bonds need the ids of their atoms, the label needs its
    // parent, and updateStructure runs once all objects exist. The inspector layer comes last,
    // over the finished scene.
    ObjectTabsTest() {
        uitest::offscreenApplication();
        // Connected before anything can be edited, so the recorder sees the first event a test
        // causes.
        mainWindow.bus.sink<PushUndoSnapshotEvent>().connect<&RecordingUndo::onPush>(undo);
        file = list.appendFile(list.createFile(std::filesystem::path("/data/objects.cif"), 0)).lock();
        s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        file->openStructures->setActive(s);
        list.setActive(file, s);
        *s->unitCellContext() = Scene::UnitCellContext(1, 5.0, 6.0, 7.0, 90.0, 100.0, 90.0);
        c1 = s->atomManager.create(6, {0, 0, 0}, "C1").entity;
        o1 = s->atomManager.create(8, {1.2, 0, 0}, "O1").entity;
        c2 = s->atomManager.create(6, {3, 0, 0}, "C2").entity;
        o2 = s->atomManager.create(8, {4.2, 0, 0}, "O2").entity;
        co = s->bondManager.create(c1, o1, 1, BondCreateMode::Plain).entity;
        // Made from oxygen to carbon on purpose, the reverse of co: the two must still count as
        // the same bond type when a style is applied to the same type.
        oc = s->bondManager.create(o2, c2, 1, BondCreateMode::Plain).entity;
        cc = s->bondManager.create(c1, c2, 1, BondCreateMode::Plain).entity;
        box = s->boxManager.create("Box").entity;
        label = s->labelManager.create(0).entity;
        // The parent matters later: a label moved into the structure takes the coordinate of this
        // atom.
        EntityHandle(s.get(), label).setParent(c1);
        light = s->lightManager.create().entity;
        vector = s->vectorManager.create({0, 0, 0}, {0, 0, 3}).entity;
        line = s->lineManager.create({0, 0, 0}, {0, 0, 2}, {0, 0, 0, 1}, 0.05f).entity;
        polyhedron = s->polyhedronManager.create().entity;
        {
            // The lock covers only the handle's writes and ends with this block, before the next
            // object is created.
            std::unique_lock lock(s->registryMutex);
            PolyhedronHandle p(s.get(), polyhedron);
            p.setCoordinate({3, 0, 0});
            std::vector<Scene::Vec3f> cube;
            // The three low bits of i choose the sign along x, y and z, so the loop visits all
            // eight corners of a cube with edge 2 around (3, 0, 0). For i = 5 bits 0 and 2 are
            // set, which gives (4, -1, 1).
            for (int i = 0; i < 8; ++i)
                cube.push_back({3.0f + ((i & 1) ? 1.0f : -1.0f), (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
            p.setPolyhedronHull(cube);
        }
        axes = s->axesManager.create().entity;
        updateStructure(*s);
        s->sceneContext()->modified = 0;  // as a freshly loaded document
        layer = std::make_unique<ImGuiLayerInspector>(&stack, &list);
        layer->context.mainWindow = &mainWindow;
    }

    // Draws the tiled host first and the inspector after it in the same ImGui frame. The flush
    // follows the frame, so the events queued by a commit have been handed on when this returns;
    // tests look at the recorded undo entries only after it.
    void frame() {
        ui.frame([this] {
            stack.tiledLayout.drawHost(ImVec2(0, 0), ImVec2(1280, 800), 1.0f);
            layer->onImGuiRender();
        });
        mainWindow.flush();
    }

    // Members are built in this order and destroyed in reverse, so the ImGui context is there
    // before the others and goes after them.
    ImGuiTestContext ui;
    uitest::TestMainWindow mainWindow;
    RecordingUndo undo;
    StructureList list;
    // Takes the address of mainWindow, which therefore has to be declared above it.
    LayerStack stack{&mainWindow};
    std::shared_ptr<StructureFile> file;
    std::shared_ptr<Structure> s;
    // Raw ids that the constructor body fills in; toEntity turns them into registry entities.
    std::uint32_t c1, o1, c2, o2, co, oc, cc, box, label, light, vector, line, polyhedron, axes;
    // Declared last so that it is destroyed first, while the stack, the list and the window it
    // points to still exist.
    std::unique_ptr<ImGuiLayerInspector> layer;
};

// One inspector visits all the objects in turn, so each step also shows that switching from the
// previous kind loads the right tab. Nothing is edited, hence no undo entry and no modified mark
// may appear.
TEST_F(ObjectTabsTest, EveryKindGetsItsTabAndEachTabDrawsItsRows) {
    struct Case {
        const char* name;
        std::uint32_t entity;
        InspectorPage page;
        EntityTab* tab;
        std::int32_t kind;
    };
    // The null entity stands for the structure itself. The last column is the kind number the tab
    // must carry.
    const Case cases[] = {
        {"structure", kNullEntity, InspectorPage::Structure, &layer->sceneTab, 1},
        {"bond", co, InspectorPage::Bond, &layer->bondTab, 6},
        {"box", box, InspectorPage::Box, &layer->boxTab, 7},
        {"label", label, InspectorPage::Label, &layer->labelTab, 8},
        {"light", light, InspectorPage::Light, &layer->lightTab, 9},
        {"vector", vector, InspectorPage::Vector, &layer->vectorTab, 17},
        {"line", line, InspectorPage::Line, &layer->lineTab, 10},
        {"polyhedron", polyhedron, InspectorPage::Polyhedron, &layer->polyhedronTab, 11},
        {"axes", axes, InspectorPage::Axes, &layer->axesTab, 5},
    };
    for (const Case& c : cases) {
        layer->inspect(s, c.entity, InspectTarget::Entity);
        // Drawn twice, so that a row which became dirty merely by being drawn would get a second
        // frame to be committed in, and would show up in the undo check.
        frame();
        frame();
        EXPECT_EQ(layer->lastPage, c.page) << c.name;
        EXPECT_EQ(c.tab->kind, c.kind) << c.name;
        EXPECT_EQ(c.tab->entity, c.entity) << c.name << ": loaded for the entity";
        // Only tabs that show an entity list are expected to have filled it.
        if (c.tab->showEntityList) {
            EXPECT_FALSE(c.tab->entries.empty()) << c.name << ": its list is filled";
        }
        EXPECT_TRUE(undo.kinds().empty()) << c.name << ": looking records nothing";
    }
    EXPECT_EQ(s->sceneContext()->modified, 0) << "inspecting is no edit";
}

// Runs one edit per case through the whole path: the change marks the row dirty, the next frame
// commits it, and the commit pushes the undo entry and marks the document.
TEST_F(ObjectTabsTest, EveryEditMarksTheDocumentModifiedThroughOneUndoEntry) {
    struct Case {
        const char* name;
        std::uint32_t entity;
        std::function<void()> edit;
    };
    // The edits are stored as functions because they may run only after inspect and a frame have
    // loaded the tab. The structure name case sets just the dirty flag, which shows that the flag
    // alone, without a changed value, leads to a commit.
    const Case cases[] = {
        {"structure name", kNullEntity, [&] { rowOf(layer->sceneTab, "objName").dirty = true; }},
        {"bond fragments", co, [&] { changeBondFragments(rowOf(layer->bondTab, "objFragments"), *s, co, 3); }},
        {"box coordinates", box, [&] { changeBoxCoordinates(rowOf(layer->boxTab, "objCoordinates"), *s, box, 0); }},
        {"label size", label, [&] { changeLabelPixelFontSize(rowOf(layer->labelTab, "objFontSizePx"), *s, label, 20); }},
        {"light intensity",
         light,
         [&] { changeLightValue(rowOf(layer->lightTab, "objIntensity"), *s, light, LightField::Intensity, 2.0f); }},
        {"vector length", vector, [&] { changeVectorLength(rowOf(layer->vectorTab, "objLength"), *s, vector, 4.0f); }},
        {"line width", line, [&] { changeLineWidth(rowOf(layer->lineTab, "objWidth"), *s, line, 0.2f); }},
        {"axes length",
         axes,
         [&] { changeAxesSize(rowOf(layer->axesTab, "objLength"), *s, axes, AxesSize::Length, 4.0f); }},
    };
    for (const Case& c : cases) {
        layer->inspect(s, c.entity, InspectTarget::Entity);
        frame();
        // Both are reset after the loading frame, so that what is counted below comes from this
        // one edit and not from the case before it.
        s->sceneContext()->modified = 0;
        undo.pushes.clear();
        c.edit();
        frame();
        // Comparing the full list checks the number as well as the kind: a second push would give
        // two elements and fail.
        EXPECT_EQ(undo.kinds(), (std::vector<std::uint16_t>{0})) << c.name << ": one whole-scene entry";
        EXPECT_EQ(s->sceneContext()->modified, 1) << c.name;
    }
}

// Calls the change functions without a frame: the components must hold the mapped or clamped value
// as soon as the call returns.
TEST_F(ObjectTabsTest, BondRowsMapAndClampWhatIsEntered) {
    struct TypeCase {
        std::uint8_t code;
        const char* shown;
    };
    // The codes are not item positions, so the item is looked up. Codes without an item of their
    // own, here 5, 255 and 0, show as Custom.
    for (const TypeCase& c : {TypeCase{12, "Dative"}, TypeCase{10, "Hydrogen Bond"}, TypeCase{11, "Aromatic Bond"},
                              TypeCase{5, "Custom"}, TypeCase{255, "Custom"}, TypeCase{0, "Custom"}})
        EXPECT_STREQ(kBondTypeItems[bondTypeItemOfCode(c.code)], c.shown) << int(c.code);
    BondEntityTab& tab = layer->bondTab;
    tab.setEntity(*s, co);
    // The same row is handed to all the bond changes below. That is enough here because the checks
    // read the components and not the row.
    PropertyRow& any = rowOf(tab, "objBondType");
    // The argument is the position in the item list and the stored number is the bond code, so
    // item 6 becomes code 10.
    changeBondType(any, *s, co, 6);
    EXPECT_EQ(get<Scene::BondRecordComponent>(*s, co).type, 10) << "Hydrogen Bond stores 10";
    // Fragments stay within 1 to 255. The entry 300 has to end at 255; cutting it to eight bits
    // would leave 44.
    for (auto [typed, stored] : {std::pair{0, 1}, {-3, 1}, {1, 1}, {7, 7}, {300, 255}}) {
        changeBondFragments(any, *s, co, typed);
        EXPECT_EQ(get<Scene::BondRecordComponent>(*s, co).fragments, stored) << typed;
    }
    // The radius is held between 0 and 5, and a value inside that range is stored exactly as
    // typed.
    for (auto [typed, stored] : {std::pair{7.0f, 5.0f}, {-1.0f, 0.0f}, {0.3f, 0.3f}}) {
        changeBondRadius(any, *s, co, typed);
        EXPECT_EQ(get<Scene::RadiusComponent>(*s, co).value, stored) << typed;
    }

    // "By Atoms" to "Single Color": both halves take the first half's colour.
    {
        // Sets the starting point by hand: style 0 for the bond and a distinctive colour on c1,
        // the first atom of co, so that the colour found later can be traced to that atom. The
        // scope releases the lock before the change function runs.
        std::unique_lock lock(s->registryMutex);
        Scene::setEntityStyle(s->registry, toEntity(co), 0);
        s->registry.emplaceOrReplace<Scene::ColorComponent>(toEntity(c1), Scene::Color{0.1f, 0.2f, 0.3f, 1.0f});
    }
    changeBondColorMode(any, *s, co, 1);
    const auto colors = get<Scene::BondColorComponent>(*s, co);
    EXPECT_EQ(colors.first, (Scene::Color{0.1f, 0.2f, 0.3f, 1.0f})) << "the first atom's colour";
    EXPECT_EQ(colors.second, colors.first);
    // An out-of-range mode is brought to the nearest valid one, so 9 becomes 3.
    changeBondColorMode(any, *s, co, 9);
    EXPECT_EQ(bondColorMode(*s, co), 3) << "clamped to 0..3";
}

// Follows a bond style from the choice of targets, through applying it, to stepping over the undo
// history. Only co starts with style 2, so a colour mode of 2 on another bond proves that it was
// restyled.
TEST_F(ObjectTabsTest, ApplyingABondStyleToTheSameTypeRestylesOCButNotCCWithOneEntryOfEachKind) {
    // Run directly and not sent over the bus, so the recorder doesn't count it. It gives the
    // history a state from before the restyling, which the second undo below returns to.
    runPushUndoSnapshotJob(*s, PushUndoSnapshotEvent{{s}, 0, 0, 1}, 0.0);  // the load's base entry
    {
        std::unique_lock lock(s->registryMutex);
        Scene::setEntityStyle(s->registry, toEntity(co), 2);
    }
    // A C–O and an O–C bond match whichever atom comes first, and the inspected bond is left out
    // of its own targets.
    EXPECT_EQ(bondStyleTargets(BondApplyTarget::SameType, *s, co), (std::vector<std::uint32_t>{oc}));
    std::vector<std::uint32_t> all = bondStyleTargets(BondApplyTarget::All, *s, co);
    // Sorted because the test makes no demand on the order in which the targets come.
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::uint32_t>{std::min(oc, cc), std::max(oc, cc)})) << "never the inspected bond";
    // Nothing is selected in this scene, so the list is empty.
    EXPECT_TRUE(bondStyleTargets(BondApplyTarget::Selected, *s, co).empty());

    layer->inspect(s, co, InspectTarget::Entity);
    frame();
    auto& style = rowOf<StylePropertyRow>(layer->bondTab, "objBondStyle");
    // Asserted, because the frame and the history steps below mean nothing if no style was
    // applied.
    ASSERT_TRUE(applyBondStyleFromRow(style, *s, co, BondApplyTarget::SameType, &layer->context));
    frame();
    EXPECT_EQ(bondColorMode(*s, oc), 2) << "O–C restyled";
    EXPECT_EQ(bondColorMode(*s, cc), 0) << "C–C kept";
    // The order counts too: the whole-scene entry comes first and the bonds entry second.
    EXPECT_EQ(undo.kinds(), (std::vector<std::uint16_t>{0, 6})) << "one whole-scene and one bonds entry, nothing more";
    EXPECT_EQ(s->sceneContext()->modified, 1);

    // The bonds entry carries the colour mode: stepping back and forth keeps it right.
    ASSERT_TRUE(s->undoHistory.undo());
    EXPECT_EQ(bondColorMode(*s, oc), 2);
    ASSERT_TRUE(s->undoHistory.undo());
    EXPECT_EQ(bondColorMode(*s, oc), 0) << "the base entry";
    ASSERT_TRUE(s->undoHistory.redo());
    ASSERT_TRUE(s->undoHistory.redo());
    EXPECT_EQ(bondColorMode(*s, oc), 2) << "the bonds entry";
}

// Pasted text is refused when it is too long, holds no bond style, is no JSON, or is aimed at
// something other than a bond.
TEST_F(ObjectTabsTest, BondStylePasteTakesOnlyShortBondStyles) {
    // Taken from a real bond, so that when it is refused for the atom below, the target is the
    // reason and not the text.
    const std::string copied = bondStyleText(EntityHandle(s.get(), co));
    // Well-formed JSON with a usable bond style and 1024 characters of padding, so its length is
    // what gets it refused. The same style without the padding is accepted further down.
    const std::string tooLong = R"({"bondStyle":{"fragments":4},"pad":")" + std::string(1024, 'x') + "\"}";
    EXPECT_FALSE(pasteBondStyleText(*s, cc, tooLong));
    EXPECT_FALSE(pasteBondStyleText(*s, cc, "{}"));
    EXPECT_FALSE(pasteBondStyleText(*s, cc, "not json"));
    EXPECT_FALSE(pasteBondStyleText(*s, c1, copied)) << "an atom is no bond";
    EXPECT_TRUE(pasteBondStyleText(*s, cc, R"({"bondStyle":{"fragments":4}})"));
    EXPECT_EQ(get<Scene::BondRecordComponent>(*s, cc).fragments, 4);
}

// The edits build on one another: each starts from the vector or line that the previous one left.
TEST_F(ObjectTabsTest, VectorAndLineGeometryEdits) {
    PropertyRow& vrow = rowOf(layer->vectorTab, "objLength");
    // Only the magnitude of a negative length is kept: -2 is stored as 2 and the vector still
    // points along +z.
    changeVectorLength(vrow, *s, vector, -2.0f);
    EXPECT_EQ(get<Scene::LengthComponent>(*s, vector).value, 2.0f);
    const Scene::Vec3d d = get<Scene::DirectionComponent>(*s, vector).value;
    EXPECT_NEAR(d[2], 1.0, 1e-12) << "a unit direction, same orientation";
    EXPECT_NEAR(std::hypot(d[0], d[1]), 0.0, 1e-12);
    // Turning +z to exactly -z leaves the rotation axis open, since any axis across z would do.
    // The expected diagonal 1, -1, -1 is a half turn about x.
    changeVectorDirection(vrow, *s, vector, {0, 0, -1});
    const auto r = get<Scene::RotationMatrixComponent>(*s, vector).value;
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[5], -1.0f);
    EXPECT_EQ(r[10], -1.0f);

    // The vector type runs 0..5: a pasted 6 is no type of ours.
    EXPECT_TRUE(pasteVectorStyleText(*s, vector, R"({"vectorStyle":{"style":6}})"));
    EXPECT_EQ(get<Scene::UnionStyleComponent>(*s, vector).value, 5);
    // A number outside the range doesn't make the paste fail: it succeeds and stores the nearest
    // bound, here 0 for -4.
    EXPECT_TRUE(pasteVectorStyleText(*s, vector, R"({"vectorStyle":{"style":-4}})"));
    EXPECT_EQ(get<Scene::UnionStyleComponent>(*s, vector).value, 0);

    PropertyRow& lrow = rowOf(layer->lineTab, "objLength");
    // Read before the first length change, as the reference for all of them. The fixture's line
    // runs from z = 0 to z = 2, so its centre is (0, 0, 1).
    const Scene::Vec3d centre = get<Scene::CoordinateComponent>(*s, line).value;
    struct LengthCase {
        double typed, stored;
    };
    // Lengths are held between 0.01 and 1000, and both ends move by the same amount. A length of 3
    // puts them at z = -0.5 and z = 2.5. The 3.0 case has to stay last, because the check after
    // the loop expects that length.
    for (const LengthCase& c : {LengthCase{0.0, 0.01}, LengthCase{5000.0, 1000.0}, LengthCase{3.0, 3.0}}) {
        changeLineLength(lrow, *s, line, c.typed);
        const auto data = get<Scene::LineDataComponent>(*s, line);
        EXPECT_NEAR(data.length, c.stored, 1e-12) << c.typed;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR((data.start[i] + data.end[i]) / 2.0, centre[i], 1e-12) << c.typed << ": about the same centre";
    }
    // A zero vector can't be scaled to unit length, so the edit must leave the line as it is.
    changeLineDirection(lrow, *s, line, {0, 0, 0});
    EXPECT_NEAR(get<Scene::LineDataComponent>(*s, line).length, 3.0, 1e-12) << "no direction changes nothing";
    // Widths are held between 0.01 and 10.
    for (auto [typed, stored] : {std::pair{0.0f, 0.01f}, {20.0f, 10.0f}}) {
        changeLineWidth(lrow, *s, line, typed);
        EXPECT_EQ(get<Scene::WidthComponent>(*s, line).value, stored);
    }
    // The same limits as for bonds, 1 to 255.
    for (auto [typed, stored] : {std::pair{-3, 1}, {0, 1}, {300, 255}}) {
        changeLineFragments(lrow, *s, line, typed);
        EXPECT_EQ(get<Scene::LineDataComponent>(*s, line).fragments, stored);
    }
}

// Covers the clamping of the label's sizes first, then which rows are visible for each label type,
// then clearing the text.
TEST_F(ObjectTabsTest, LabelSizesTypeAndClear) {
    LabelEntityTab& tab = layer->labelTab;
    tab.setEntity(*s, label);
    PropertyRow& any = rowOf(tab, "objFontSizePx");
    // Whole pixels go in and a float is stored, held between 4 and 512.
    for (auto [typed, stored] : {std::pair{2, 4.0f}, {1000, 512.0f}, {30, 30.0f}}) {
        changeLabelPixelFontSize(any, *s, label, typed);
        EXPECT_EQ(get<Scene::LabelDataComponent>(*s, label).pixelFontSize, stored);
    }
    // A scene size of 0 is raised to the smallest one allowed, 0.01.
    changeLabelSceneFontSize(any, *s, label, 0.0f);
    EXPECT_EQ(get<Scene::LabelDataComponent>(*s, label).sceneFontSize, 0.01f);
    // Kerning is a factor held between 0.5 and 2.
    for (auto [typed, stored] : {std::pair{0.1f, 0.5f}, {3.0f, 2.0f}}) {
        changeLabelFactor(any, *s, label, LabelFactor::Kerning, typed);
        EXPECT_EQ(get<Scene::LabelDataComponent>(*s, label).kerning, stored);
    }
    // The pivot is sorted into three items; 0.25 shows that a value between the usual positions
    // still gets one.
    EXPECT_EQ(labelPivotItem(0.25f), 0);
    EXPECT_EQ(labelPivotItem(0.5f), 1);
    EXPECT_EQ(labelPivotItem(1.0f), 2);

    // Into the structure: the label takes its parent atom's place, and the rows follow.
    layer->inspect(s, label, InspectTarget::Entity);
    // Row visibility is checked after a frame, both here and after the type change, so that the
    // tab has been drawn for the label's current type.
    frame();
    EXPECT_TRUE(rowOf(tab, "objPosition2D").visible);
    EXPECT_FALSE(rowOf(tab, "objPosition3D").visible);
    changeLabelType(rowOf(tab, "objType"), *s, label, 1);
    EXPECT_EQ(get<Scene::CoordinateComponent>(*s, label).value, (Scene::Vec3d{0, 0, 0})) << "C1's coordinate";
    EXPECT_EQ(get<Scene::UnionStyleComponent>(*s, label).value, 1);
    frame();
    EXPECT_FALSE(rowOf(tab, "objPosition2D").visible);
    EXPECT_TRUE(rowOf(tab, "objPosition3D").visible);
    EXPECT_TRUE(rowOf(tab, "objOffset3D").visible);
    EXPECT_TRUE(rowOf(tab, "objFontSize").visible);
    EXPECT_FALSE(rowOf(tab, "objFontSizePx").visible);

    // Clear empties the text and the glyphs are rebuilt from it.
    changeLabelText(rowOf(tab, "objText"), *s, label, "Carbon");
    // Loads the tab again so that the text row starts from "Carbon"; clearing a row that is
    // already empty would prove nothing.
    tab.setEntity(*s, label);
    {
        // Drops the request left by the earlier edits, so the one found at the end can only come
        // from committing the cleared text.
        std::unique_lock lock(s->registryMutex);
        s->registry.remove<Scene::UpdateRequestComponent>(toEntity(label));
    }
    auto& text = rowOf<TextPropertyRow>(tab, "objText");
    text.clear(*s, label);
    EXPECT_TRUE(text.modified);
    EXPECT_TRUE(text.commit(*s, label)) << "the clear is committed";
    EXPECT_EQ(get<Scene::LabelDataComponent>(*s, label).text, "");
    EXPECT_EQ(requestOf(*s, label), 1) << "a glyph rebuild is asked for";
}

// Checks the clamping on its own first, then that a commit adds its refresh request to what is
// already pending instead of replacing it.
TEST_F(ObjectTabsTest, LightEditsAreClampedAndOnlyAskTheLightToRefresh) {
    struct Case {
        LightField field;
        float typed, stored;
    };
    // Intensity and ambient are held between 0 and 3 and shininess between 1 and 256; the specular
    // value lies in range and passes unchanged.
    const Case cases[] = {{LightField::Intensity, 5.0f, 3.0f},  {LightField::Intensity, -1.0f, 0.0f},
                          {LightField::Ambient, 4.0f, 3.0f},    {LightField::Shininess, 0.5f, 1.0f},
                          {LightField::Shininess, 300.0f, 256.0f}, {LightField::Specular, 1.25f, 1.25f}};
    LightEntityTab& tab = layer->lightTab;
    tab.setEntity(*s, light);
    for (const Case& c : cases) EXPECT_EQ(clampedLightValue(c.field, c.typed), c.stored);
    PropertyRow& intensity = rowOf(tab, "objIntensity");
    changeLightValue(intensity, *s, light, LightField::Intensity, 5.0f);
    EXPECT_EQ(get<Scene::LightDataComponent>(*s, light).intensity, 3.0f);

    // A pending rebuild of the lists and a pending refresh bit of the light both stay.
    s->entityLists.raiseLevel(3);
    {
        std::unique_lock lock(s->registryMutex);
        s->registry.emplaceOrReplace<Scene::UpdateRequestComponent>(toEntity(light), 2);
    }
    EXPECT_TRUE(tab.commitAll(*s, light));
    // Requests are bits: the pending 2 joined with the commit's 1 gives 3.
    EXPECT_EQ(requestOf(*s, light), 3) << "request 1 on top of the pending bit";
    {
        // The pending level is read under the mutex of the lists, not under the registry's.
        std::lock_guard lock(s->entityLists.updateMutex);
        EXPECT_EQ(s->entityLists.pendingUpdateLevel, 3) << "the lists' pending level is left alone";
    }
    {
        // With no request left, the next commit has to create one, and its value must be exactly
        // 1.
        std::unique_lock lock(s->registryMutex);
        s->registry.remove<Scene::UpdateRequestComponent>(toEntity(light));
    }
    changeLightValue(intensity, *s, light, LightField::Intensity, 1.0f);
    tab.commitAll(*s, light);
    EXPECT_EQ(requestOf(*s, light), 1);
}

// Switches the axes to the lattice and back, then checks the limits of their sizes and position.
TEST_F(ObjectTabsTest, AxesFollowTheLatticeAndClampTheirSizes) {
    AxesEntityTab& tab = layer->axesTab;
    tab.setEntity(*s, axes);
    PropertyRow& system = rowOf(tab, "objCS");
    changeAxesSystem(system, *s, axes, 1);
    // The rotations are read only after the commit, with the new system already chosen by the call
    // above.
    EXPECT_TRUE(tab.commitAll(*s, axes));
    const auto rotations = get<Scene::AxesRotationsComponent>(*s, axes).rotations;
    // Nine numbers in a row, three for each lattice vector, so vector k starts at 3 * k.
    const auto& dirs = s->unitCellContext()->axisDirections;
    // Elements 6 to 8 of a rotation are where it sends the z axis, the direction of an arrow
    // before it is turned. For axis 1 they are compared with numbers 3 to 5 of the directions. The
    // monoclinic cell makes this more than a check of right angles.
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(rotations[axis][6 + i], dirs[3 * axis + i], 1e-5)
                << "arrow " << axis << " points along its lattice vector";
    EXPECT_EQ(get<Scene::AxesTypeComponent>(*s, axes).coordinateSystem, 1);
    changeAxesSystem(system, *s, axes, 0);
    tab.commitAll(*s, axes);
    EXPECT_EQ(get<Scene::AxesRotationsComponent>(*s, axes).rotations[0], Scene::AxesRotationsComponent{}.rotations[0])
        << "Cartesian gives the default rotations";

    struct Case {
        AxesSize what;
        float typed, stored;
    };
    // The length is held between 1 and 8, the width is at least 0.01, and an arrow size of 3.5 is
    // kept.
    for (const Case& c : {Case{AxesSize::Length, 0.5f, 1.0f}, Case{AxesSize::Length, 9.0f, 8.0f},
                          Case{AxesSize::Width, 0.001f, 0.01f}, Case{AxesSize::ArrowSize, 3.5f, 3.5f}})
        EXPECT_EQ(clampedAxesSize(c.what, c.typed), c.stored);
    // Each coordinate is clamped to 0 to 1 on its own, so (-0.1, 1.2) becomes (0, 1).
    changeAxesPosition(system, *s, axes, {-0.1f, 1.2f});
    EXPECT_EQ(get<Scene::AxesStyleComponent>(*s, axes).position2D, (Scene::Vec2f{0.0f, 1.0f}));
    applyAxesColorPreset(system, *s, axes, 2);
    for (const auto& c : get<Scene::AxesColorComponent>(*s, axes).colors) EXPECT_EQ(c, (Scene::Color{0.5f, 0.5f, 0.5f, 1}));
}

// A cube's surface cut into triangles has 18 edges: twelve of its own and six face diagonals. The
// count must be 12, so edges inside a flat face are not shown.
TEST_F(ObjectTabsTest, ACubePolyhedronShowsTwelveEdges) {
    EXPECT_EQ(polyhedronHullCount(*s, polyhedron, HullCount::Vertices), 8u);
    EXPECT_EQ(polyhedronHullCount(*s, polyhedron, HullCount::Edges), 12u);
    EXPECT_EQ(polyhedronHullCount(*s, box, HullCount::Edges), 0u) << "no hull";
    {
        // Three points span no volume, so no hull can be built, and the counts of the earlier cube
        // must not linger.
        std::unique_lock lock(s->registryMutex);
        PolyhedronHandle(s.get(), polyhedron).setPolyhedronHull({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    }
    EXPECT_EQ(polyhedronHullCount(*s, polyhedron, HullCount::Vertices), 0u) << "a failed hull shows 0";
    EXPECT_EQ(polyhedronHullCount(*s, polyhedron, HullCount::Edges), 0u);
}

// The item shown is not the stored number: with a cell, stored 0 shows as item 1 and stored 1 as
// item 0.
TEST_F(ObjectTabsTest, BoxCoordinatesFollowTheCell) {
    EXPECT_EQ(boxCoordinateItem(0, true), 1) << "lattice";
    EXPECT_EQ(boxCoordinateItem(0, false), 0) << "Cartesian without a cell";
    EXPECT_EQ(boxCoordinateItem(1, true), 0);
    BoxEntityTab& tab = layer->boxTab;
    tab.setEntity(*s, box);
    auto& color = rowOf<ValuePropertyRow<OptionalValue<Scene::Color>>>(tab, "objColor");
    // The box starts without a colour of its own. The row still carries the scene's default in its
    // value, which the switch below writes as the box's own colour.
    EXPECT_FALSE(color.savedValue.present);
    objtab::switchOverride<Scene::ColorComponent>(color, *s, box, true, color.savedValue.value);
    EXPECT_EQ(get<Scene::ColorComponent>(*s, box).value, s->sceneContext()->boxColor) << "the default, now its own";
    // Reverting to "not present" removes the component instead of writing the default into it, so
    // the box follows the scene's colour again.
    color.revert(*s, box);
    EXPECT_FALSE(has<Scene::ColorComponent>(*s, box)) << "undo removes it again";
}

// Works on real files in a temporary directory, because the size is read from disk, and then on
// packed colours alone.
TEST(StructureTabTest, FileSizesAndTabColour) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vexoral-structure-tab";
    std::filesystem::create_directories(dir);
    struct Case {
        std::size_t bytes;
        const char* text;
    };
    // The unit changes exactly at 1024 bytes; 1536 / 1024 gives the 1.50.
    for (const Case& c : {Case{0, "0 B"}, Case{1023, "1023 B"}, Case{1024, "1.00 KiB"}, Case{1536, "1.50 KiB"}}) {
        const std::filesystem::path path = dir / ("f" + std::to_string(c.bytes));
        // The stream is a temporary that closes at the end of this statement, so all bytes are
        // written before the size is read.
        std::ofstream(path, std::ios::binary) << std::string(c.bytes, 'x');
        EXPECT_EQ(fileSizeText(path), c.text);
    }
    EXPECT_EQ(fileSizeText({}), "n/a") << "never saved";
    EXPECT_EQ(fileSizeText(dir / "missing"), "n/a");
    EXPECT_EQ(fileNameText({}), "n/a");
    EXPECT_EQ(fileNameText(dir / "f1024"), "f1024");
    std::filesystem::remove_all(dir);

    // The top byte says whether the colour is on and the lower three hold the colour itself. They
    // are kept while it is off, which is how the last pick can come back.
    EXPECT_EQ(toggledTabColor(0x00000000u, true, 0x123456u), 0xFF123456u) << "black takes the theme's tab colour";
    EXPECT_EQ(toggledTabColor(0xFF00FF00u, false, 0x123456u), 0x0000FF00u) << "off keeps the colour";
    EXPECT_EQ(toggledTabColor(0x0000FF00u, true, 0x123456u), 0xFF00FF00u) << "on again keeps the last pick";
    // Red sits in the lowest byte and blue in the third. 1.5 is clamped to 1 and gives FF, 0.5 *
    // 255 = 127.5 rounds to 80 in hex, and the top byte FF marks the colour as on.
    const float red[3] = {1.5f, 0.0f, 0.5f};
    EXPECT_EQ(packedTabColor(red, true), 0xFF8000FFu);
}

} // namespace
