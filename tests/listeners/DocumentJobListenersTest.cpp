/*
 * Builds small structures in memory or from test files, raises job events on the bus and checks
 * both the follow-up events and what is left in the structure. The fixture connects one recorder
 * to four event types and turns them into strings, so their order can be compared as plain text. A
 * table covers the jobs that need a single event, and longer sequences such as clipboard, undo and
 * sphere fills have their own tests. Follow-ups that are triggered land in the recorder at once,
 * while queued ones are read from the bus by their count. Entity counts come from cached lists,
 * which must be updated before reading.
 */
#include "ListenerTestServices.h"

#include "appcore/StructureList.h"
#include "io/formats/FormatRegistry.h"
#include "io/formats/LoadDriver.h"
#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureCaches.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondValues.h"
#include "scene/operations/BondDetermination.h"
#include "scene/operations/CellFilling.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every follow-up the jobs raise, in the order they raise it.
struct FollowUps {
    // The text is kept along with the event name, so an expected list checks the wording of a
    // message as well as its place in the order.
    void message(ShowViewportMessageEvent& event) { seen.push_back("message " + event.message); }
    void inspect(InspectEntityEvent&) { seen.push_back("inspect"); }
    void refresh(RefreshRenderDataEvent&) { seen.push_back("refresh"); }
    // The kind is part of the string, which lets the removal row tell the whole entry "push 0" for
    // lines from the "push 9" entries for bonds and atoms.
    void push(PushUndoSnapshotEvent& event) { seen.push_back("push " + std::to_string(event.kind)); }
    std::vector<std::string> seen;
};

// The zero defaults matter: the row that removes everything expects a plain Counts{}, which means
// no entity of any of these kinds is left.
struct Counts {
    std::size_t atoms = 0, bonds = 0, polyhedra = 0, lines = 0, labels = 0, vectors = 0, surfaces = 0;
    bool operator==(const Counts&) const = default;
};

// Brings the structure up to date before reading, since the cached lists can lag behind an edit
// that was just made. It therefore acts on the structure and isn't a pure query.
Counts countsOf(Structure& structure) {
    updateStructureFrame(structure);
    auto& lists = structure.entityLists;
    // The values are matched to the members of Counts by position, so the order here must follow
    // the order of declaration there.
    return {lists.copy(&EntityListCache::atoms).size(), lists.copy(&EntityListCache::bonds).size(),
            lists.copy(&EntityListCache::polyhedra).size(), lists.copy(&EntityListCache::lines).size(),
            lists.copy(&EntityListCache::labels).size(), lists.copy(&EntityListCache::vectors).size(),
            lists.copy(&EntityListCache::surfaces).size()};
}

// A centre atom bonded to `neighbours` atoms at ±d along the axes (x, y, z, -x, -y, -z).
std::shared_ptr<Structure> star(StructureCallbacks& callbacks, int neighbours, double d = 2.0) {
    // At most six neighbours are possible, one for each entry of the axes table; a larger number
    // would read past its end.
    auto structure = std::make_shared<Structure>(&callbacks, 0);
    // Element 26 marks the centre: the neighbours are element 8, so centreOf can find this atom
    // again by its atomic number alone.
    const std::uint32_t centre = structure->atomManager.create(26, {0, 0, 0}, "Fe1").entity;
    // The order decides the shape for small counts. Three neighbours lie on x, y and z; the fourth
    // is at -x, and these four points don't share a plane, so they can span a solid.
    const Scene::Vec3d axes[6] = {{d, 0, 0}, {0, d, 0}, {0, 0, d}, {-d, 0, 0}, {0, -d, 0}, {0, 0, -d}};
    for (int i = 0; i < neighbours; ++i) {
        const std::uint32_t atom = structure->atomManager.create(8, axes[i], "O" + std::to_string(i + 1)).entity;
        // Bonds are made explicitly from the centre outwards, so their number equals `neighbours`
        // whatever distance d is chosen.
        structure->bondManager.create(centre, atom, 1, BondCreateMode::Plain);
    }
    // One update after all atoms and bonds exist fills the cached lists, which centreOf and the
    // tests read straight away.
    updateStructure(*structure);
    return structure;
}

// Makes a row of carbon atoms along x at 0, 1.5, 3.0 and so on. It creates no bonds and sets no
// cell, which the rows on selected atoms and on missing periodicity depend on.
std::shared_ptr<Structure> chain(StructureCallbacks& callbacks, int atoms) {
    auto structure = std::make_shared<Structure>(&callbacks, 0);
    for (int i = 0; i < atoms; ++i) structure->atomManager.create(6, {1.5 * i, 0, 0}, "C" + std::to_string(i + 1));
    updateStructure(*structure);
    return structure;
}

// Selects the first `count` atoms in list order, or all of them if there are fewer. The ids are
// copied first, so the loop doesn't walk the cached list while handles change atoms.
void selectAtoms(Structure& structure, std::size_t count) {
    const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::atoms);
    for (std::size_t i = 0; i < count && i < atoms.size(); ++i) AtomHandle(&structure, atoms[i]).setSelected(true);
    // The selection flags sit on the atoms, so the lists have to be told of the change before the
    // pending update is applied; AddBondEvent carries no atoms and depends on the selection.
    structure.entityLists.markSelectionChanged();
    ApplyPendingUpdate{}.execute(structure);
}

// Loads the sodium chloride cell into `list`. The load result holds weak references only, so the
// lock yields null if the structure has no other owner, and an empty result gives null too;
// callers assert on the pointer.
std::shared_ptr<Structure> rockSalt(OpenStructures& list) {
    LoadResult result;
    FormatRegistry registry(false);
    loadStructureFile(result, registry, list, VX_TEST_DATA_DIR "/io/cif/nacl.cif", {}, 0, false);
    return result.structures.empty() ? nullptr : result.structures.front().lock();
}

class DocumentJobListenersTest : public ::testing::Test {
protected:
    // The recorder is connected after `services` has been constructed, so it sees the events that
    // the tests raise and not those of the set-up before it.
    void SetUp() override {
        auto& bus = services.bus;
        bus.sink<ShowViewportMessageEvent>().connect<&FollowUps::message>(followUps);
        bus.sink<InspectEntityEvent>().connect<&FollowUps::inspect>(followUps);
        bus.sink<RefreshRenderDataEvent>().connect<&FollowUps::refresh>(followUps);
        bus.sink<PushUndoSnapshotEvent>().connect<&FollowUps::push>(followUps);
    }
    // followUps is declared after `services` and so is destroyed before it. Disconnecting here
    // keeps the bus from holding a pointer to a recorder that is gone.
    void TearDown() override {
        auto& bus = services.bus;
        bus.sink<ShowViewportMessageEvent>().disconnect(followUps);
        bus.sink<InspectEntityEvent>().disconnect(followUps);
        bus.sink<RefreshRenderDataEvent>().disconnect(followUps);
        bus.sink<PushUndoSnapshotEvent>().disconnect(followUps);
    }

    // Must stay ahead of `services`, which is constructed with a reference to it and is destroyed
    // first.
    StructureList structures;
    ListenerTestServices services{structures};
    FollowUps followUps;
    StructureCallbacks callbacks;
    // Receives the structures read from files. As a fixture member it lasts for the whole test,
    // longer than the local load results.
    OpenStructures loaded;
};

// One row of the table: `fixture` builds a fresh structure, `raise` triggers the event on it, and
// `followUps` is the exact list expected, where an empty list means that the job must stay silent.
struct Case {
    const char* name;
    std::function<std::shared_ptr<Structure>(StructureCallbacks&, OpenStructures&)> fixture;
    std::function<void(EventBus&, const std::shared_ptr<Structure>&)> raise;
    std::vector<std::string> followUps;
    // The counts after the event, from the counts before.
    std::function<Counts(Counts)> change;
};

// Stands for "no change" in rows where the job refuses, does nothing or touches none of the
// counted kinds, as with charges.
Counts same(Counts c) { return c; }

// The iron atom at the centre of a star.
std::uint32_t centreOf(Structure& structure) {
    for (const std::uint32_t atom : structure.entityLists.copy(&EntityListCache::atoms)) {
        std::shared_lock lock(structure.registryMutex);
        if (AtomHandle(&structure, atom).atomicNumber() == 26) return atom;
    }
    // An id that no atom has. Rows that test an invalid atom pass the same value directly, so a
    // failed search would look like those rows.
    return 0xFFFFFFFFu;
}

TEST_F(DocumentJobListenersTest, EachEventRaisesItsFollowUpsInOrderAndChangesTheCounts) {
    // Each face of the Voronoi cell lies halfway to a neighbour. Six neighbours at distance d give
    // faces at d/2 on both sides of each axis, so a cube of side d and volume d³, here 10.5.
    const auto voronoiSide = std::cbrt(10.5);
    // Limits are tested from both sides: 500 atoms get charges and 501 are refused, and the
    // refused density grid differs from the accepted one only in 0.001 in place of 0.5. The filled
    // unit cell expects the absolute number 27, not an increase: with the atoms on its boundary,
    // rock salt shows 8 at corners, 12 on edges, 6 on faces and 1 in the centre.
    const std::vector<Case> cases = {
        {"three bonded neighbours are too few for a polyhedron",
         [](StructureCallbacks& c, OpenStructures&) { return star(c, 3); },
         [](EventBus& bus, const auto& s) { bus.trigger(AddPolyhedronEvent{{s}, centreOf(*s), 0}); },
         {"message Add Polyhedron: too few vertices"}, same},
        {"four bonded neighbours make a polyhedron, inspected and undoable",
         [](StructureCallbacks& c, OpenStructures&) { return star(c, 4); },
         [](EventBus& bus, const auto& s) { bus.trigger(AddPolyhedronEvent{{s}, centreOf(*s), 0}); },
         {"inspect", "push 0", "message Polyhedron Created"},
         [](Counts c) { return ++c.polyhedra, c; }},
        {"an atom id that is no atom does nothing at all",
         [](StructureCallbacks& c, OpenStructures&) { return star(c, 4); },
         [](EventBus& bus, const auto& s) { bus.trigger(AddPolyhedronEvent{{s}, 0xFFFFFFFFu, 0}); }, {}, same},
        {"a cube of neighbours gives a closed Voronoi cell",
         [voronoiSide](StructureCallbacks& c, OpenStructures&) { return star(c, 6, voronoiSide); },
         [](EventBus& bus, const auto& s) { bus.trigger(AddVoronoiCellEvent{{s}, centreOf(*s)}); },
         {"inspect", "push 0", "message Voronoi Cell Created"},
         [](Counts c) { return ++c.polyhedra, c; }},
        {"charges refuse more than 500 atoms",
         [](StructureCallbacks& c, OpenStructures&) { return chain(c, 501); },
         [](EventBus& bus, const auto& s) { bus.trigger(CalculateChargesEvent{{s}, 0, 0.0f, 0, 0, 1}); },
         {"message Calculate Charges: too many atoms (max. 500)"}, same},
        {"charges run on exactly 500 atoms",
         [](StructureCallbacks& c, OpenStructures&) { return chain(c, 500); },
         [](EventBus& bus, const auto& s) { bus.trigger(CalculateChargesEvent{{s}, 0, 0.0f, 0, 0, 1}); },
         {"message Charges have been calculated for 500 atoms.", "push 0"}, same},
        {"the electron density of a cell becomes a surface",
         [](StructureCallbacks&, OpenStructures& list) { return rockSalt(list); },
         [](EventBus& bus, const auto& s) { bus.trigger(CalculateElectronDensityEvent{{s}, 0, 0.5f, 3.0f, {}}); },
         {"message Electron Density Calculated", "push 0"}, [](Counts c) { return ++c.surfaces, c; }},
        {"a density grid beyond the cap is refused",
         [](StructureCallbacks&, OpenStructures& list) { return rockSalt(list); },
         [](EventBus& bus, const auto& s) { bus.trigger(CalculateElectronDensityEvent{{s}, 0, 0.001f, 3.0f, {}}); },
         {"message Calculate Electron Density: Grid is too Large"}, same},
        {"the van der Waals surface of a cell",
         [](StructureCallbacks&, OpenStructures& list) { return rockSalt(list); },
         [](EventBus& bus, const auto& s) { bus.trigger(CalculateSurfaceEvent{{s}, 0, 0.5f, 1.2f, {}, 0}); },
         {"message Surface Calculated", "push 0"}, [](Counts c) { return ++c.surfaces, c; }},
        {"a surface grid beyond the cap is refused",
         [](StructureCallbacks&, OpenStructures& list) { return rockSalt(list); },
         [](EventBus& bus, const auto& s) { bus.trigger(CalculateSurfaceEvent{{s}, 1, 0.001f, 1.2f, {}, 0}); },
         {"message Calculate Surface: Grid is too Large"}, same},
        {"a molecule has no cell to put a surface in",
         [](StructureCallbacks& c, OpenStructures&) { return chain(c, 3); },
         [](EventBus& bus, const auto& s) { bus.trigger(CalculateSurfaceEvent{{s}, 0, 0.5f, 1.2f, {}, 0}); },
         {"message Calculate Surface: Surface is Empty"}, same},
        {"removing periodicity keeps the shown atoms and drops the cell's edge labels",
         [](StructureCallbacks&, OpenStructures& list) { return rockSalt(list); },
         [](EventBus& bus, const auto& s) { bus.trigger(RemovePeriodicityEvent{{s}}); }, {"push 0"},
         [](Counts c) { return c.labels = 0, c; }},
        {"the test grid surface is only inspected",
         [](StructureCallbacks& c, OpenStructures&) { return chain(c, 1); },
         [](EventBus& bus, const auto& s) { bus.trigger(CreateGridSurfaceEvent{{s}}); }, {"inspect"},
         [](Counts c) { return ++c.surfaces, c; }},
        {"a label on an atom",
         [](StructureCallbacks& c, OpenStructures&) { return star(c, 1); },
         [](EventBus& bus, const auto& s) { bus.trigger(AddLabelsToSelectionEvent{{s}, centreOf(*s)}); },
         {"inspect", "push 0"}, [](Counts c) { return ++c.labels, c; }},
        {"a label on nothing still pushes its snapshot",
         [](StructureCallbacks& c, OpenStructures&) { return star(c, 1); },
         [](EventBus& bus, const auto& s) { bus.trigger(AddLabelsToSelectionEvent{{s}, 0xFFFFFFFFu}); }, {"push 0"},
         same},
        {"a vector from an atom",
         [](StructureCallbacks& c, OpenStructures&) { return star(c, 1); },
         [](EventBus& bus, const auto& s) {
             // Direction and length are set by name, so the row doesn't depend on where these
             // fields stand in the event.
             AddVectorEvent event{{s}, centreOf(*s)};
             event.direction = {0.0, 0.0, 1.0};
             event.length = 2.0;
             bus.trigger(event);
         },
         {"message Vector Added", "inspect", "push 0"}, [](Counts c) { return ++c.vectors, c; }},
        {"growing a molecule needs a cell",
         [](StructureCallbacks& c, OpenStructures&) { return chain(c, 2); },
         [](EventBus& bus, const auto& s) {
             bus.trigger(GrowStructureEvent{{s}, {}, "Grow Structure", 0, 1});
         },
         {"message Grow Structure: no periodic structure"}, same},
        // No line to remove: a whole entry. Bonds and atoms go at once, each an entry of
        // what it removed that the views follow.
        {"lines, bonds and atoms go in three undoable steps, each entry before its message",
         [](StructureCallbacks& c, OpenStructures&) { return star(c, 4); },
         [](EventBus& bus, const auto& s) { bus.trigger(RemoveAtomsBondsLinesEvent{{s}}); },
         {"push 0", "message All Lines Deleted", "push 9", "message All Bonds Deleted", "refresh", "push 9",
          "message All Atoms Deleted", "refresh"},
         [](Counts) { return Counts{}; }},
        {"a spherical shell with equal radii does nothing",
         [](StructureCallbacks&, OpenStructures& list) { return rockSalt(list); },
         [](EventBus& bus, const auto& s) {
             // Inner and outer radius are both 2.0, which leaves a shell without thickness. The
             // expected list is empty, so not even an undo entry may appear.
             bus.trigger(FillSphericalRangeEvent{{s}, {0.0f, 0.0f, 0.0f}, 2.0f, 2.0f, 1, 0});
         },
         {}, same},
        {"filling the unit cell adds its atoms and one undo entry",
         [](StructureCallbacks&, OpenStructures& list) { return rockSalt(list); },
         [](EventBus& bus, const auto& s) { bus.trigger(FillUnitCellEvent{{s}, {0, 0, 0}, {1, 1, 1}, 0, 0}); },
         {"push 0"}, [](Counts c) { return c.atoms = 27, c; }},
        {"a bond between the two selected atoms",
         [](StructureCallbacks& c, OpenStructures&) {
             // The chain has no bond of its own, so the one counted afterwards can only come from
             // the event acting on the selected pair.
             auto s = chain(c, 2);
             selectAtoms(*s, 2);
             return s;
         },
         [](EventBus& bus, const auto& s) { bus.trigger(AddBondEvent{{s}}); },
         {"inspect", "push 0", "message Bond Added"}, [](Counts c) { return ++c.bonds, c; }},
        {"no bond with three selected atoms",
         [](StructureCallbacks& c, OpenStructures&) {
             // Three selected atoms don't name a single pair, and the job is expected to do
             // nothing instead of choosing two of them.
             auto s = chain(c, 3);
             selectAtoms(*s, 3);
             return s;
         },
         [](EventBus& bus, const auto& s) { bus.trigger(AddBondEvent{{s}}); }, {}, same},
    };

    // The rows share the bus, the recorder and the loaded files, but each gets its own structure,
    // so one row's edits can't shift the counts of the next.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        followUps.seen.clear();
        const std::shared_ptr<Structure> structure = row.fixture(callbacks, loaded);
        // Ends the whole test and not just the row, because the steps below dereference the
        // pointer.
        ASSERT_TRUE(structure);
        // Taken after the fixture has run, so atoms, bonds and labels that a loaded file brings
        // along are part of the starting point and `change` only describes the event's effect.
        const Counts before = countsOf(*structure);
        row.raise(services.bus, structure);
        EXPECT_EQ(followUps.seen, row.followUps);
        const Counts after = countsOf(*structure);
        const Counts expected = row.change(before);
        // Compared one by one, so that a failure shows which kind of entity is off.
        EXPECT_EQ(after.atoms, expected.atoms);
        EXPECT_EQ(after.bonds, expected.bonds);
        EXPECT_EQ(after.polyhedra, expected.polyhedra);
        EXPECT_EQ(after.lines, expected.lines);
        EXPECT_EQ(after.labels, expected.labels);
        EXPECT_EQ(after.vectors, expected.vectors);
        EXPECT_EQ(after.surfaces, expected.surfaces);
    }
}

TEST_F(DocumentJobListenersTest, ABondStyleTravelsThroughTheClipboardButNotAnOverlongText) {
    // The Qt clipboard needs an application object, so this has to come before the first copy.
    ensureOffscreenApplication();
    const auto structure = star(callbacks, 3);
    const std::vector<std::uint32_t> bonds = structure->entityLists.copy(&EntityListCache::bonds);
    ASSERT_EQ(bonds.size(), 3u);
    // Takes the shared lock for a single read and releases it on return, so the test holds no lock
    // while it triggers an event.
    auto radiusOf = [&](std::uint32_t bond) {
        std::shared_lock lock(structure->registryMutex);
        return Scene::bondRadiusOf(structure->registry, toEntity(bond));
    };
    {
        // The block ends the exclusive lock before radiusOf asks for a shared one on the same
        // mutex, which this thread must not do while still holding it.
        std::unique_lock lock(structure->registryMutex);
        BondHandle(structure.get(), bonds[0]).setBondRadius(0.31f);
    }
    // Without this the check after pasting could pass although nothing was pasted.
    ASSERT_NE(radiusOf(bonds[1]), 0.31f);

    services.bus.trigger(CopyBondStyleEvent{{structure}, bonds[0]});
    services.bus.trigger(PasteBondStyleEvent{{structure}, bonds[1]});
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{"message Bond style copied to the clipboard.",
                                                        "message Bond style pasted from the clipboard."}));
    EXPECT_FLOAT_EQ(radiusOf(bonds[1]), 0.31f);

    // The same style padded past 1024 characters is not taken, and says nothing.
    followUps.seen.clear();
    const QString text = QGuiApplication::clipboard()->text();
    // Adds just enough spaces to reach 1025 characters, one over the limit: a style of 300
    // characters would get 725. The style itself stays readable, so length is the only reason to
    // refuse it.
    QGuiApplication::clipboard()->setText(text + QString(1025 - text.size(), QChar(' ')));
    // Uses the third bond because the second already has the radius 0.31 and couldn't show whether
    // this paste took effect.
    services.bus.trigger(PasteBondStyleEvent{{structure}, bonds[2]});
    services.bus.trigger(CopyBondStyleEvent{{structure}, centreOf(*structure)}); // an atom is no bond
    EXPECT_TRUE(followUps.seen.empty());
    EXPECT_NE(radiusOf(bonds[2]), 0.31f);
}

TEST_F(DocumentJobListenersTest, TheVoronoiCellCarriesItsVolumeInItsNote) {
    const auto structure = star(callbacks, 6, std::cbrt(10.5));
    services.bus.trigger(AddVoronoiCellEvent{{structure}, centreOf(*structure)});
    // The new polyhedron shows up in the cached list only once the structure has been updated.
    updateStructureFrame(*structure);
    const std::vector<std::uint32_t> cells = structure->entityLists.copy(&EntityListCache::polyhedra);
    ASSERT_EQ(cells.size(), 1u);
    // Held to the end of the test, so the note can't change while the view of its text is
    // compared.
    std::shared_lock lock(structure->registryMutex);
    EXPECT_EQ(EntityHandle(structure.get(), cells[0]).noteView(), "Volume: 10.500 Å³");
}

// Replace mode deletes every bond; with a minimum above every distance none comes back,
// and that is still a change the user can undo.
TEST_F(DocumentJobListenersTest, ReplaceModeThatKeepsNoBondIsRecordedAndReported) {
    const auto structure = star(callbacks, 4);
    ASSERT_EQ(countsOf(*structure).bonds, 4u);
    // Records the state with four bonds as the one to return to. The recorder hears this push as
    // well, so its list is cleared before the event under test.
    services.bus.trigger(PushUndoSnapshotEvent{{structure}, 0, 0, 1});
    followUps.seen.clear();
    DetermineBondsEvent event{{structure}};
    {
        // The structure's own settings are copied under the lock, which is released before the
        // event is triggered.
        std::shared_lock lock(structure->registryMutex);
        event.settings = *structure->bondDeterminationSettings();
    }
    // The atoms of this star are at most 4.0 apart, from x = -2 to x = 2, so no pair reaches a
    // minimum of 50.
    event.settings.minDist = 50.0f;
    event.replaceExisting = 1;
    services.bus.trigger(event);
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{"push 0", "message Bond Determination"}));
    // The refresh is queued here and not triggered, which is why it's missing from the recorded
    // list above. The undo below triggers its refresh, and there it is recorded.
    EXPECT_EQ(services.bus.queued<RefreshRenderDataEvent>(), 1u);
    EXPECT_EQ(countsOf(*structure).bonds, 0u);

    followUps.seen.clear();
    services.bus.trigger(UndoEvent{{structure}});
    EXPECT_EQ(followUps.seen, (std::vector<std::string>{"message Undo Action", "refresh"}));
    EXPECT_EQ(countsOf(*structure).bonds, 4u);
}

TEST_F(DocumentJobListenersTest, DeterminationThatChangesNothingStaysSilent) {
    const auto structure = chain(callbacks, 2);
    DetermineBondsEvent event{{structure}};
    // The two atoms are 1.5 apart, so no bond is found, and the chain had none to delete. That is
    // the difference from the replace test above, where deleting alone counts as a change.
    event.settings.minDist = 50.0f;
    services.bus.trigger(event);
    EXPECT_TRUE(followUps.seen.empty());
    EXPECT_EQ(services.bus.queued<RefreshRenderDataEvent>(), 0u);
}

// An oblique cell: the two extreme corners of the sphere's box miss cells the sphere
// reaches. The job must find what a fill over a range far wider than the sphere finds.
TEST_F(DocumentJobListenersTest, SphericalFillFindsEveryCopyInAnObliqueCell) {
    auto open = [this] {
        LoadResult result;
        FormatRegistry registry(false);
        loadStructureFile(result, registry, loaded, VX_TEST_DATA_DIR "/listeners/oblique70.cif", {}, 0, false);
        return result.structures.empty() ? nullptr : result.structures.front().lock();
    };
    // The file is read twice to get two independent structures: one is filled by the job, the
    // other by the wide range it is compared with.
    const auto structure = open(), reference = open();
    ASSERT_TRUE(structure && reference);
    const std::array<float, 3> centre{1.0f, -0.5f, 2.0f};
    FillCellRange wide;
    // Runs over -6 to 6 on each cell axis and leaves the choice of atoms to the filter, so the
    // reference doesn't depend on how the job works out its own range.
    wide.aMin = wide.bMin = wide.cMin = -6.0f;
    wide.aMax = wide.bMax = wide.cMax = 6.0f;
    wide.cartesianFilter = [&](double x, double y, double z) {
        const double d2 = (x - centre[0]) * (x - centre[0]) + (y - centre[1]) * (y - centre[1]) +
                          (z - centre[2]) * (z - centre[2]);
        // The squared distance is compared with 6² = 36, the same sphere as the radii 0 and 6 in
        // the event below, with its surface included.
        return d2 <= 36.0;
    };
    ASSERT_TRUE(wide.execute(*reference));

    services.bus.trigger(FillSphericalRangeEvent{{structure}, centre, 0.0f, 6.0f, 0, 0});
    EXPECT_EQ(followUps.seen, std::vector<std::string>{"push 0"});
    EXPECT_EQ(countsOf(*structure).atoms, countsOf(*reference).atoms);
    // Guards against two equal counts that agree only because neither fill added anything.
    EXPECT_GT(countsOf(*structure).atoms, 10u);
}

TEST_F(DocumentJobListenersTest, UndoAfterAFillRestoresAtomsPairsAndMolecules) {
    const auto structure = rockSalt(loaded);
    ASSERT_TRUE(structure);
    // Stores the unfilled structure, so that the undo at the end has a state to go back to.
    services.bus.trigger(PushUndoSnapshotEvent{{structure}, 0, 0, 1});
    const std::size_t atoms = countsOf(*structure).atoms;
    const std::size_t pairs = structure->neighbourPairCache.allPairs().size();
    // Copies the formulas out under the table's lock, so the lists can be compared after it is
    // released. The comparison covers their order too.
    auto formulas = [&] {
        std::lock_guard lock(structure->moleculeTable.mutex);
        std::vector<std::string> out;
        for (const MoleculeRecord& record : structure->moleculeTable.records) out.push_back(record.formula);
        return out;
    };
    structure->moleculeTable.rebuild();
    const std::vector<std::string> molecules = formulas();
    // An empty list here would make the last check pass even if the undo left the cleared table as
    // it is.
    ASSERT_FALSE(molecules.empty());
    services.bus.trigger(FillUnitCellEvent{{structure}, {0, 0, 0}, {2, 2, 2}, 1, 0});
    // Makes sure that the fill did add atoms; otherwise the undo would have nothing to prove.
    ASSERT_GT(countsOf(*structure).atoms, atoms);
    {
        // Stale on purpose: only the undo's rebuild can bring the table back.
        std::lock_guard lock(structure->moleculeTable.mutex);
        structure->moleculeTable.records.clear();
    }
    services.bus.trigger(UndoEvent{{structure}});
    EXPECT_EQ(countsOf(*structure).atoms, atoms);
    EXPECT_EQ(structure->neighbourPairCache.allPairs().size(), pairs);
    EXPECT_EQ(formulas(), molecules);
}

} // namespace

// A style changes atom radii, and which bonds hide inside their atoms with them.
TEST_F(DocumentJobListenersTest, StyleChangesRestartTheAtomListsThenTheBondLists) {
    // Both handlers write to one list, so the order between the two event types is recorded and
    // not just the number of each.
    struct Restarts {
        void atoms(RefreshViewportsRenderGroupAEvent&) { seen.push_back("atoms"); }
        void bonds(RefreshViewportsRenderGroupBEvent&) { seen.push_back("bonds"); }
        std::vector<std::string> seen;
    } restarts;
    auto& bus = services.bus;
    bus.sink<RefreshViewportsRenderGroupAEvent>().connect<&Restarts::atoms>(restarts);
    bus.sink<RefreshViewportsRenderGroupBEvent>().connect<&Restarts::bonds>(restarts);
    const auto structure = star(callbacks, 2);
    SetAtomStyleEvent style;
    style.structure = structure;
    style.style = 3;
    bus.trigger(style);
    EXPECT_EQ(restarts.seen, (std::vector<std::string>{"atoms", "bonds"})) << "set style";
    // Cleared between the two events, so the reset has to cause both restarts by itself.
    restarts.seen.clear();
    bus.trigger(ResetStylesEvent{{structure}});
    EXPECT_EQ(restarts.seen, (std::vector<std::string>{"atoms", "bonds"})) << "reset styles";
    // `restarts` is local to this test and ends before the fixture is torn down, so it has to
    // leave the bus here.
    bus.sink<RefreshViewportsRenderGroupAEvent>().disconnect(restarts);
    bus.sink<RefreshViewportsRenderGroupBEvent>().disconnect(restarts);
}
