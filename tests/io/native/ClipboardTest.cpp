/*
 * Checks copying and pasting through the system clipboard: selections, whole structures, and the
 * styles of atoms, bonds, lines, labels, polyhedra, vectors and surfaces. The tests share one
 * offscreen Qt application and its clipboard, while each gets its own set of open structures. Most
 * build entities through the managers, apply or paste JSON text, and then read the registry
 * components or the JSON copied back. Direct registry access happens under registryMutex, in short
 * scopes that end before the next paste or style call. Many inputs lie outside the accepted range,
 * so the expected values show the limits.
 */
#include "io/native/Clipboard.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "io/native/StructureJson.h"
#include "io/native/StyleObjects.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"

#include <QClipboard>
#include <QGuiApplication>

using nlohmann::json;

namespace {

// One application for the whole suite, on the offscreen platform.
QGuiApplication& application() {
    // QGuiApplication keeps references to argc and argv, so both must live as long as the
    // application and are static.
    static int argc = 1;
    static char name[] = "io_tests";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        // Has to come before the constructor, which picks the platform plugin. The last argument
        // replaces a value already set, so the tests open no display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Created once and not deleted, so it lasts until the process ends and the clipboard stays
        // usable between tests.
        return new QGuiApplication(argc, argv);
    }();
    return *app;
}

class ClipboardTest : public ::testing::Test {
protected:
    // The application must exist before a test touches the clipboard; after the first test this
    // call only returns the existing one.
    void SetUp() override { application(); }

    // Adds a structure without default view or lights to the fixture's set. lock() turns the
    // returned weak reference into one that keeps the structure alive for the test.
    std::shared_ptr<Structure> structure() {
        return file.create(kNoDefaultView | kNoDefaultLights).lock();
    }

    // Rebuilds the lists before counting, so entities just pasted are included. The member pointer
    // picks the list, for example &EntityListCache::atoms.
    static std::size_t count(Structure& s, const EntityList EntityListCache::* list) {
        s.entityLists.rebuildEntityLists();
        return s.entityLists.copy(list).size();
    }

    // Holds this test's open structures and is also the target of structure pastes.
    OpenStructures file;
};

TEST_F(ClipboardTest, SelectionCopiesAndPastesWithAnOffset) {
    std::shared_ptr<Structure> source = structure();
    // Three atoms on the x axis, with C2 bonded to both others. Selecting C1, C2 and both bonds
    // leaves the second bond with one unselected end.
    AtomHandle a = source->atomManager.create(6, {0, 0, 0}, "C1");
    AtomHandle b = source->atomManager.create(6, {1.5, 0, 0}, "C2");
    AtomHandle c = source->atomManager.create(8, {5, 0, 0}, "O1");
    BondHandle ab = source->bondManager.create(a.entity, b.entity, 1, BondCreateMode::Plain);
    BondHandle bc = source->bondManager.create(b.entity, c.entity, 1, BondCreateMode::Plain);
    EXPECT_FALSE(copySelectionToClipboard(*source));  // nothing selected
    a.setSelected(true);
    b.setSelected(true);
    ab.setSelected(true);
    bc.setSelected(true);
    source->entityLists.markSelectionChanged();
    ASSERT_TRUE(copySelectionToClipboard(*source));
    const json copied = json::parse(QGuiApplication::clipboard()->text().toStdString());
    ASSERT_EQ(copied["atoms"].size(), 2u);
    ASSERT_EQ(copied["bonds"].size(), 1u);  // the bond to the unselected atom stays behind
    EXPECT_TRUE(copied["atoms"][0].contains("xyz"));

    // Into an empty structure the paste keeps its positions.
    std::shared_ptr<Structure> empty = structure();
    // Empty options mean no explicit shift, so where the atoms land is left to the paste itself.
    EXPECT_EQ(pasteSelectionFromClipboard(*empty, {}), PasteStatus::Success);
    EXPECT_EQ(count(*empty, &EntityListCache::atoms), 2u);
    EXPECT_EQ(count(*empty, &EntityListCache::bonds), 1u);
    // The pasted atoms come out selected, which the next step uses to find them in the source.
    EXPECT_EQ(count(*empty, &EntityListCache::selectedAtoms), 2u);

    // Into the source it moves by one ångström, atoms and bonds alike.
    EXPECT_EQ(pasteSelectionFromClipboard(*source, {}), PasteStatus::Success);
    // Three atoms plus two pasted give 5, and two bonds plus one pasted give 3.
    EXPECT_EQ(count(*source, &EntityListCache::atoms), 5u);
    EXPECT_EQ(count(*source, &EntityListCache::bonds), 3u);
    const EntityList selected = source->entityLists.copy(&EntityListCache::selectedAtoms);
    // Just the two new atoms are selected: pasting has cleared the selection of the originals.
    ASSERT_EQ(selected.size(), 2u);
    {
        std::shared_lock lock(source->registryMutex);
        for (std::uint32_t id : selected) {
            const Scene::Vec3d p = AtomHandle(source.get(), id).coordinate();
            // Takes off the nearest multiple of 1.5, which removes the original x of 0 or 1.5
            // without knowing which atom this is. With a displacement of (0, 1, 0), C2 lands at
            // (1.5, 1, 0), dx is 0 and the length is 1. This works only while the x part of the
            // displacement is below 0.75.
            const double dx = p[0] - std::round(p[0] / 1.5) * 1.5;
            EXPECT_NEAR(std::hypot(dx, p[1], p[2]), 1.0, 1e-9);
        }
    }

    PasteOptions shifted;
    shifted.useShift = true;
    shifted.shift = {0, 0, 10};
    // The clipboard still holds two atoms and a bond; without bonds the atoms grow from 5 to 7 and
    // the bonds stay at 3.
    shifted.pasteBonds = false;
    EXPECT_EQ(pasteSelectionFromClipboard(*source, shifted), PasteStatus::Success);
    EXPECT_EQ(count(*source, &EntityListCache::atoms), 7u);
    EXPECT_EQ(count(*source, &EntityListCache::bonds), 3u);
}

// One paste moves rigidly: an atom, a Cartesian box, a lattice box and a line all move by
// the same Cartesian displacement, also in an oblique cell.
TEST_F(ClipboardTest, PasteMovesEveryKindByTheSameDisplacement) {
    // The angle of 110 degrees makes the cell oblique, so adding the Cartesian shift straight to
    // fractional coordinates would give a wrong place. The cell also gives the structure the unit
    // cell context used below.
    const json crystal = json::parse(R"({"unitCell": {"dimensions": [5, 6, 7], "angles": [90, 110, 90],
        "spaceGroupID": 1}, "auAtoms": [{"abc": [0.5, 0.5, 0.5], "type": 6}]})");
    std::shared_ptr<Structure> s = structure();
    ASSERT_TRUE(StructureFromJson(&crystal).execute(*s));
    // Box style 1 has a Cartesian origin, style 0 a fractional one, and style 2 comes without an
    // origin.
    const json selection = json::parse(R"({
        "atoms": [{"type": 8, "xyz": [0, 0, 0]}],
        "boxes": [{"style": 1, "origin": [0, 0, 0]}, {"style": 0, "origin": [0.1, 0.2, 0.3]}, {"style": 2}],
        "lines": [{"points": [[0, 0, 0], [1, 0, 0]], "width": 0.1}]})");
    SelectionFromJson paste(&selection);
    paste.useShift = true;
    // A Cartesian displacement of length 1, with different x and y parts so that swapped axes or a
    // lost sign show up.
    paste.shift = {0.6, -0.8, 0.0};
    ASSERT_TRUE(paste.execute(*s));
    // The lists are copied before the lock is taken, and the registry is then read through the
    // copied ids.
    s->entityLists.rebuildEntityLists();
    const EntityList boxes = s->entityLists.copy(&EntityListCache::boxes);
    const EntityList lines = s->entityLists.copy(&EntityListCache::lines);
    const EntityList atoms = s->entityLists.copy(&EntityListCache::atoms);
    ASSERT_EQ(boxes.size(), 3u);
    ASSERT_EQ(lines.size(), 1u);
    std::shared_lock lock(s->registryMutex);
    const Scene::UnitCellContext& cell = *s->unitCellContext();
    bool sawAtom = false;
    for (std::uint32_t id : atoms) {
        const Scene::Vec3d p = AtomHandle(s.get(), id).coordinate();
        // The crystal brought a carbon atom that was not pasted; the oxygen is the pasted one.
        if (AtomHandle(s.get(), id).atomicNumber() != 8) continue;
        sawAtom = true;
        EXPECT_NEAR(p[0], 0.6, 1e-9);
        EXPECT_NEAR(p[1], -0.8, 1e-9);
    }
    // Without this check the loop would pass even if no oxygen had been pasted.
    EXPECT_TRUE(sawAtom);
    for (std::uint32_t id : boxes) {
        const ecs::Entity e = toEntity(id);
        const Scene::Vec3d origin = s->registry.get<Scene::OriginComponent>(e).value;
        const std::int32_t style = s->registry.get<Scene::UnionStyleComponent>(e).value;
        if (style == 1) {
            EXPECT_NEAR(origin[0], 0.6, 1e-9);
            EXPECT_NEAR(origin[1], -0.8, 1e-9);
        } else if (style == 0) {
            // The stored origin is fractional, so both the new and the old one are converted
            // before the difference is compared with the Cartesian shift.
            const auto moved = cell.fractionalToCartesian(origin);
            const auto before = cell.fractionalToCartesian({0.1, 0.2, 0.3});
            EXPECT_NEAR(moved[0] - before[0], 0.6, 1e-9);
            EXPECT_NEAR(moved[1] - before[1], -0.8, 1e-9);
            EXPECT_NEAR(moved[2] - before[2], 0.0, 1e-9);
        } else {
            // The style 2 box keeps a zero origin, so the shift must not reach it.
            EXPECT_EQ(origin, (Scene::Vec3d{0, 0, 0}));
        }
    }
    const auto& line = s->registry.get<Scene::LineDataComponent>(toEntity(lines[0]));
    EXPECT_NEAR(line.start[0], 0.6, 1e-9);
    // Both ends move by 0.6 in x: the start from 0 to 0.6 and the end from 1 to 1.6, so the line
    // keeps its length.
    EXPECT_NEAR(line.end[0], 1.6, 1e-9);
}

TEST_F(ClipboardTest, PasteRefusesTextsThatAreNoSelection) {
    std::shared_ptr<Structure> s = structure();
    // Invalid covers text that is refused as a whole, including good JSON behind a leading space
    // and text that begins and ends with braces but does not parse. Failed is for JSON that parses
    // but holds an atom without a type. An empty atom list is a success.
    const std::pair<const char*, PasteStatus> cases[] = {
        {"", PasteStatus::Empty},
        {"{\"a\":1}", PasteStatus::Invalid},  // seven bytes
        {" {\"atoms\": []}", PasteStatus::Invalid},
        {"{\"atoms\": [} ", PasteStatus::Invalid},
        {"{\"atoms\": []} // x}", PasteStatus::Invalid},
        {"{\"atoms\": [{\"xyz\": [0, 0, 0]}]}", PasteStatus::Failed},
        {"{\"atoms\": []}", PasteStatus::Success},
    };
    // The failing text is printed with the check, since all cases share this one line.
    for (const auto& [text, status] : cases) EXPECT_EQ(pasteSelectionText(*s, text, {}), status) << text;
}

TEST_F(ClipboardTest, PastedStructureIsAlwaysANewOne) {
    std::shared_ptr<Structure> open = structure();
    // The open structure holds one atom, so a paste that went into it by mistake would show as a
    // second.
    open->atomManager.create(6, {0, 0, 0}, "C1");
    std::shared_ptr<Structure> source = structure();
    source->atomManager.create(26, {1, 1, 1}, "Fe1");
    // The tag serves as a mark that can be recognised in the pasted structure.
    source->sceneContext()->tag = "copied";
    ASSERT_TRUE(copyStructureToClipboard(*source));
    // The copied JSON names the program that wrote it.
    const json copied = json::parse(QGuiApplication::clipboard()->text().toStdString());
    EXPECT_EQ(copied["Vexoral"]["program"], "Vexoral");

    std::shared_ptr<Structure> pasted = pasteStructureFromClipboard(file);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted, open);
    EXPECT_EQ(pasted->sceneContext()->tag, "copied");
    EXPECT_EQ(count(*pasted, &EntityListCache::atoms), 1u);
    // Still one atom, so the paste left the structure that was already open alone.
    EXPECT_EQ(count(*open, &EntityListCache::atoms), 1u);

    // This parses as JSON, but atoms is a number instead of a list; the plain words further down
    // do not parse at all. Both give null.
    QGuiApplication::clipboard()->setText("{\"atoms\": 5}");
    EXPECT_EQ(pasteStructureFromClipboard(file), nullptr);
    QGuiApplication::clipboard()->setText("plain words");
    EXPECT_EQ(pasteStructureFromClipboard(file), nullptr);
}

TEST_F(ClipboardTest, AtomAndBondStylesTravelThroughTheClipboard) {
    std::shared_ptr<Structure> s = structure();
    AtomHandle from = s->atomManager.create(8, {0, 0, 0}, "O1");
    AtomHandle to = s->atomManager.create(6, {2, 0, 0}, "C1");
    AtomHandle third = s->atomManager.create(6, {4, 0, 0}, "C2");
    {
        std::unique_lock lock(s->registryMutex);
        from.setAtomStyle(2);
        // 0.375 and the colour parts 0.25, 0.5 and 0.75 are exact in binary, so the trip through
        // text can be compared without a tolerance.
        s->registry.patch<Scene::AtomRadiusComponent>(toEntity(from.entity), [](auto& r) { r.value = 0.375; });
        s->registry.patch<Scene::ColorComponent>(toEntity(from.entity),
                                                 [](auto& c) { c.value = {0.25f, 0.5f, 0.75f, 1.0f}; });
        // Lighting is switched off by taking the component away, so the style text has to carry an
        // absence as well as values.
        s->registry.remove<Scene::EnableLightingComponent>(toEntity(from.entity));
    }
    // The write lock has ended by now; the style goes from handle to text, to the clipboard, and
    // back to another atom.
    ASSERT_TRUE(setClipboardText(atomStyleText(from)));
    const std::string text = styleTextFromClipboard();
    ASSERT_TRUE(applyAtomStyleText(to, text));
    {
        std::shared_lock lock(s->registryMutex);
        const ecs::Entity e = toEntity(to.entity);
        EXPECT_EQ(s->registry.get<Scene::UnionStyleComponent>(e).value, 2);
        EXPECT_DOUBLE_EQ(s->registry.get<Scene::AtomRadiusComponent>(e).value, 0.375);
        EXPECT_EQ(s->registry.get<Scene::ColorComponent>(e).value, (Scene::Color{0.25f, 0.5f, 0.75f, 1.0f}));
        EXPECT_FALSE(s->registry.contains<Scene::EnableLightingComponent>(e));
    }

    BondHandle bond = s->bondManager.create(to.entity, third.entity, 1, BondCreateMode::Plain);
    // A style applies only to its own kind of entity: a bond refuses an atom style, and an atom
    // refuses a bond style.
    EXPECT_FALSE(applyAtomStyleText(bond, R"({"bondStyle": {}})"));
    EXPECT_FALSE(applyBondStyleText(to, R"({"atomStyle": {}})"));
    // The right key with a value that is no object still counts as accepted.
    EXPECT_TRUE(applyAtomStyleText(to, R"({"atomStyle": 5})"));
    // Fragments of 300 are limited to 255 and a radius of 7.5 to 5, while style 2 is kept as it
    // is. Whole numbers are fine for colours and are not scaled, so [0, 0, 1, 1] reads as blue.
    ASSERT_TRUE(applyBondStyleText(bond, R"({"bondStyle": {"fragments": 300, "radius": 7.5, "style": 2,
        "firstColor": [1.0, 0.0, 0.0, 1.0], "secondColor": [0, 0, 1, 1]}})"));
    {
        std::shared_lock lock(s->registryMutex);
        const ecs::Entity e = toEntity(bond.entity);
        EXPECT_EQ(s->registry.get<Scene::BondRecordComponent>(e).fragments, 255);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::RadiusComponent>(e).value, 5.0f);
        EXPECT_EQ(s->registry.get<Scene::BondRecordComponent>(e).style, 2);
        EXPECT_EQ(s->registry.get<Scene::BondColorComponent>(e).second, (Scene::Color{0, 0, 1, 1}));
    }
    // Copying back gives the limited value that is stored, 255, not the 300 that was applied.
    const json copied = json::parse(bondStyleText(bond));
    EXPECT_EQ(copied["bondStyle"]["fragments"], 255);
    EXPECT_EQ(copied["bondStyle"]["style"], 2);
}

TEST_F(ClipboardTest, AtomStyleKeysAreReadByKind) {
    std::shared_ptr<Structure> s = structure();
    AtomHandle atom = s->atomManager.create(6, {0, 0, 0}, "C1");
    // Out-of-range styles go to the nearest end, 9 to 6 and -3 to 0, and a fraction is cut off, so
    // 2.7 gives 2.
    const std::pair<const char*, std::int32_t> styles[] = {
        {R"({"atomStyle": {"style": 9}})", 6},
        {R"({"atomStyle": {"style": -3}})", 0},
        {R"({"atomStyle": {"style": 2.7}})", 2},
    };
    for (const auto& [text, style] : styles) {
        ASSERT_TRUE(applyAtomStyleText(atom, text));
        // Locked anew in each turn, so the lock is gone before the next style is applied.
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(s->registry.get<Scene::UnionStyleComponent>(toEntity(atom.entity)).value, style) << text;
    }
    double before = 0.0;
    {
        std::shared_lock lock(s->registryMutex);
        before = s->registry.get<Scene::AtomRadiusComponent>(toEntity(atom.entity)).value;
    }
    // The radius is written as the whole number 2, which is ignored without failing the call, so
    // the old radius stays. Written as 2.0 it is taken.
    ASSERT_TRUE(applyAtomStyleText(atom, R"({"atomStyle": {"radius": 2}})"));
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_DOUBLE_EQ(s->registry.get<Scene::AtomRadiusComponent>(toEntity(atom.entity)).value, before);
    }
    ASSERT_TRUE(applyAtomStyleText(atom, R"({"atomStyle": {"radius": 2.0, "color": [255, 0, 0, 255]}})"));
    std::shared_lock lock(s->registryMutex);
    EXPECT_DOUBLE_EQ(s->registry.get<Scene::AtomRadiusComponent>(toEntity(atom.entity)).value, 2.0);
    // Colour numbers are stored as given: 255 stays 255 and is not brought into the range 0 to 1.
    EXPECT_FLOAT_EQ(s->registry.get<Scene::ColorComponent>(toEntity(atom.entity)).value[0], 255.0f);
}

TEST_F(ClipboardTest, LineLabelAndPolyhedronStyles) {
    std::shared_ptr<Structure> s = structure();
    LineHandle line = s->lineManager.create({0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1}, 0.1f);
    // Fragments must be a whole number, so 3.0 is skipped and the value stays 1, while the width
    // of 5.0 is limited to 2. The same key written as 3 is taken below.
    EXPECT_TRUE(applyLineStyleText(line, R"({"lineStyle": {"fragments": 3.0, "width": 5.0}})"));
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(s->registry.get<Scene::LineDataComponent>(toEntity(line.entity)).fragments, 1);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::WidthComponent>(toEntity(line.entity)).value, 2.0f);
    }
    EXPECT_TRUE(applyLineStyleText(line, R"({"lineStyle": {"fragments": 3}})"));
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(s->registry.get<Scene::LineDataComponent>(toEntity(line.entity)).fragments, 3);
    }

    // One label of each kind: the first keeps its size in pixelFontSize, the second in
    // sceneFontSize.
    LabelHandle screenLabel = s->labelManager.create(0);
    LabelHandle sceneLabel = s->labelManager.create(2);
    ASSERT_TRUE(applyLabelStyleText(screenLabel, R"({"labelStyle": {"pivot": [-1, 2], "kerning": 1.5,
        "font": "Other", "fontSize": 20.0, "style": 0}})"));
    float sceneSize = 0.0f;
    {
        std::shared_lock lock(s->registryMutex);
        const auto& data = s->registry.get<Scene::LabelDataComponent>(toEntity(screenLabel.entity));
        // Each pivot part is limited to 0 to 1, so (-1, 2) becomes (0, 1).
        EXPECT_EQ(data.pivot, (Scene::Vec2f{0.0f, 1.0f}));
        EXPECT_FLOAT_EQ(data.kerning, 1.5f);
        EXPECT_EQ(data.font, "Other");
        EXPECT_FLOAT_EQ(data.pixelFontSize, 20.0f);
        // Remembered before the style is transferred, so the later check can show that this size
        // did not change.
        sceneSize = s->registry.get<Scene::LabelDataComponent>(toEntity(sceneLabel.entity)).sceneFontSize;
    }
    // A style copied from a screen label changes no font size of a scene label.
    ASSERT_TRUE(applyLabelStyleText(sceneLabel, labelStyleText(screenLabel)));
    {
        std::shared_lock lock(s->registryMutex);
        const auto& data = s->registry.get<Scene::LabelDataComponent>(toEntity(sceneLabel.entity));
        EXPECT_EQ(data.font, "Other");
        EXPECT_FLOAT_EQ(data.sceneFontSize, sceneSize);
    }

    // One polyhedron keeps its defaults, and the other gets a line width of its own, limited from
    // 0.9 to 0.5.
    PolyhedronHandle plain = s->polyhedronManager.create();
    PolyhedronHandle own = s->polyhedronManager.create();
    ASSERT_TRUE(applyPolyhedronStyleText(own, R"({"polyhedronStyle": {"lineWidth": 0.9}})"));
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::LineWidthComponent>(toEntity(own.entity)).value, 0.5f);
    }
    // An empty style object leaves the existing line width override in place.
    ASSERT_TRUE(applyPolyhedronStyleText(own, R"({"polyhedronStyle": {}})"));
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_TRUE(s->registry.contains<Scene::LineWidthComponent>(toEntity(own.entity)));
    }
    // The text copied from the plain polyhedron does remove the override, so it must say that
    // there is none; leaving the key out would not be enough, as the empty object showed.
    ASSERT_TRUE(applyPolyhedronStyleText(own, polyhedronStyleText(plain)));
    std::shared_lock lock(s->registryMutex);
    EXPECT_FALSE(s->registry.contains<Scene::LineWidthComponent>(toEntity(own.entity)));
}

TEST_F(ClipboardTest, VectorStylesCarryOverridesAndSurfaceStylesWhatTheSurfaceShows) {
    std::shared_ptr<Structure> s = structure();
    VectorHandle plain = s->vectorManager.create({0, 0, 0}, {0, 0, 1});
    VectorHandle own = s->vectorManager.create({1, 0, 0}, {0, 0, 1});
    // Unlike an atom style, a vector style whose value is no object is refused.
    EXPECT_FALSE(applyVectorStyleText(own, R"({"vectorStyle": 3})"));
    // Whole numbers are accepted here, and each value is limited on its own: width 3 to 2,
    // lengthScale 0 to 0.1, headLength 10 to 8, headWidth 0 to 1 and style 7.9 to 5.
    ASSERT_TRUE(applyVectorStyleText(own, R"({"vectorStyle": {"width": 3, "lengthScale": 0, "headLength": 10,
        "headWidth": 0, "style": 7.9, "color": [255, 0, 0, 255]}})"));
    {
        std::shared_lock lock(s->registryMutex);
        const ecs::Entity e = toEntity(own.entity);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::WidthComponent>(e).value, 2.0f);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::LengthScaleComponent>(e).value, 0.1f);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::HeadLengthScaleComponent>(e).value, 8.0f);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::HeadWidthScaleComponent>(e).value, 1.0f);
        EXPECT_EQ(s->registry.get<Scene::UnionStyleComponent>(e).value, 5) << "the last vector type";
    }
    const std::string plainStyle = vectorStyleText(plain);
    ASSERT_TRUE(applyVectorStyleText(own, plainStyle));
    // After taking over the plain style, the vector gives the same text as the plain one, and its
    // width override is gone rather than set to a default.
    EXPECT_EQ(vectorStyleText(own), plainStyle);
    {
        std::shared_lock lock(s->registryMutex);
        EXPECT_FALSE(s->registry.contains<Scene::WidthComponent>(toEntity(own.entity)));
    }

    SurfaceHandle surface = s->surfaceManager.create();
    {
        // Setting the grid size changes registry data, so it is done under the exclusive lock,
        // which ends before the style is applied.
        std::unique_lock lock(s->registryMutex);
        ASSERT_TRUE(surface.setSurfaceGridSize(2, 2, 2));
    }
    ASSERT_TRUE(applySurfaceStyleText(surface, R"({"surfaceStyle": {"isoValue": 25, "opacity": 1.5, "mode": 1,
        "negativeColor": [2.0, 0.5, 0], "lighting": false}})"));
    const nlohmann::json copied = nlohmann::json::parse(surfaceStyleText(surface));
    // The text shows the limited values: an isoValue of 25 becomes 10, and an opacity of 1.5
    // becomes 1.
    EXPECT_EQ(copied["surfaceStyle"]["isoValue"], 10.0);
    EXPECT_EQ(copied["surfaceStyle"]["opacity"], 1.0);
    EXPECT_EQ(copied["surfaceStyle"]["mode"], 1);
    // Colours are written as whole numbers from 0 to 255: 2.0 is limited to 1 and gives 255, 0.5
    // times 255 is 127.5 and rounds to 128, and 0 stays 0.
    EXPECT_EQ(copied["surfaceStyle"]["negativeColor"], nlohmann::json::array({255, 128, 0}));
    EXPECT_EQ(copied["surfaceStyle"]["lighting"], false);
    // An empty style takes every override away: the surface shows the structure's defaults.
    SurfaceHandle fresh = s->surfaceManager.create();
    {
        std::unique_lock lock(s->registryMutex);
        // Given the same grid size as the first surface, so that the two style texts can be
        // compared directly.
        ASSERT_TRUE(fresh.setSurfaceGridSize(2, 2, 2));
    }
    ASSERT_TRUE(applySurfaceStyleText(surface, R"({"surfaceStyle": []})"));
    // Equal texts show that the defaults are in effect; the component check after it shows that
    // the override itself was removed.
    EXPECT_EQ(surfaceStyleText(surface), surfaceStyleText(fresh));
    std::shared_lock lock(s->registryMutex);
    EXPECT_FALSE(s->registry.contains<Scene::IsoValueComponent>(toEntity(surface.entity)));
}

TEST_F(ClipboardTest, StyleTextsAboveTheLimitAreNotTaken) {
    // The text around the filler takes 24 characters, 21 before it and 3 after, so 1000 letters
    // bring the whole to 1024.
    const std::string longest = "{\"atomStyle\": {\"x\": \"" + std::string(1024 - 24, 'a') + "\"}}";
    ASSERT_EQ(longest.size(), 1024u);
    setClipboardText(longest);
    EXPECT_EQ(styleTextFromClipboard(), longest);
    // The added space leaves the JSON valid, so the length of 1025 alone is the reason for the
    // empty result.
    setClipboardText(longest + " ");
    EXPECT_EQ(styleTextFromClipboard(), "");
}

}  // namespace
