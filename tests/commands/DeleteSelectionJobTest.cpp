// Every delete a user makes (Delete Selection, Cut, a remove-all, the Navigator's, the
// context menu's and the eraser's) records only what it removes when nothing else changes;
// Undo must bring the document back byte for byte (what Save writes, and every pool in its
// order, which the ids of later entities and a later save depend on), Redo must remove the
// same again.
#include "commands/SelectionJobs.h"

#include "commands/ClipboardJobs.h"
#include "commands/DocumentJobs.h"
#include "commands/EntityDeletion.h"
#include "commands/UndoJobs.h"
#include "environment/QtTestApplication.h"
#include "scene/operations/MoleculeOperations.h"

#include "appcore/StructureList.h"
#include "io/native/StructureJson.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "scene/undo/SnapshotCodec.h"
#include "scene/undo/UndoHistory.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

constexpr auto kWhole = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
constexpr auto kRemoval = static_cast<std::uint16_t>(SnapshotKind::Removal);

// What Save writes, and the registry: its ids, every pool in its slot order, the site links,
// and the cached lists.
struct State {
    std::string document;
    std::vector<std::uint8_t> pools;
    std::vector<std::uint32_t> links, atoms, bonds, selected, visible;
};

// The pools in their order where the entry recorded the removed entities alone; the
// whole-scene entry gives back the document.
void expectSame(const State& got, const State& want, bool inOrder) {
    EXPECT_EQ(got.document, want.document);
    if (inOrder) {
        EXPECT_TRUE(got.pools == want.pools) << "the pools differ (" << got.pools.size() << " and " << want.pools.size()
                                             << " bytes)";
    }
    EXPECT_EQ(got.links, want.links);
    EXPECT_EQ(got.atoms, want.atoms);
    EXPECT_EQ(got.bonds, want.bonds);
    EXPECT_EQ(got.selected, want.selected);
    EXPECT_EQ(got.visible, want.visible);
}

// Raw: each pool's own elements in slot order (not the values copies read through their
// sites), the id pool with its released ids, and the links.
std::vector<std::uint8_t> poolsOf(Structure& s, std::vector<std::uint32_t>* links = nullptr) {
    std::vector<std::uint8_t> pools;
    std::shared_lock lock(s.registryMutex);
    const ecs::Registry& registry = s.registry;
    const std::span<const ecs::Entity> ids = registry.entities().packed();
    snapshot::appendU32(pools, static_cast<std::uint32_t>(registry.entities().inUse()));
    snapshot::appendBytes(pools, ids.data(), ids.size() * sizeof(ecs::Entity));
    snapshot::forEachType(snapshot::WholeScenePools{}, [&]<class T>() {
        const ecs::Storage<T>* pool = registry.find<T>();
        snapshot::appendU32(pools, pool != nullptr ? static_cast<std::uint32_t>(pool->size()) : 0);
        if (pool == nullptr) return;
        for (std::size_t i = 0; i < pool->size(); ++i) {
            snapshot::appendId(pools, pool->entities()[i]);
            if constexpr (!snapshot::kIsTag<T>) snapshot::writeValue(pools, pool->values()[i]);
        }
    });
    if (links != nullptr) {
        registry.forEachLink([&](ecs::Entity copy, ecs::Entity site) {
            links->push_back(ecs::toIntegral(copy));
            links->push_back(ecs::toIntegral(site));
        });
    }
    return pools;
}

using ListPtr = EntityList EntityListCache::*;
using ElementsPtr = ElementList EntityListCache::*;
// Every cached list, each compared with a rebuild from nothing.
const std::vector<ListPtr> kEveryList = {
    &EntityListCache::renderables, &EntityListCache::atoms, &EntityListCache::asymmetricUnitAtoms,
    &EntityListCache::unitCellAtoms, &EntityListCache::axes, &EntityListCache::bonds, &EntityListCache::boxes,
    &EntityListCache::cameras, &EntityListCache::labels, &EntityListCache::lights, &EntityListCache::lines,
    &EntityListCache::molecules, &EntityListCache::polyhedra, &EntityListCache::surfaces, &EntityListCache::vectors,
    &EntityListCache::selectableRenderables, &EntityListCache::selectableAtoms, &EntityListCache::selectableAxes,
    &EntityListCache::selectableBonds, &EntityListCache::selectableBoxes, &EntityListCache::selectableLabels,
    &EntityListCache::selectableLines, &EntityListCache::selectableMolecules, &EntityListCache::selectablePolyhedra,
    &EntityListCache::selectableSurfaces, &EntityListCache::selectableVectors, &EntityListCache::selectedRenderables,
    &EntityListCache::selectedAtoms, &EntityListCache::selectedAxes, &EntityListCache::selectedBonds,
    &EntityListCache::selectedBoxes, &EntityListCache::selectedLabels, &EntityListCache::selectedLines,
    &EntityListCache::selectedMolecules, &EntityListCache::selectedPolyhedra, &EntityListCache::selectedSurfaces,
    &EntityListCache::selectedVectors, &EntityListCache::visibleRenderables, &EntityListCache::visibleAtoms,
    &EntityListCache::visibleAxes, &EntityListCache::visibleBonds, &EntityListCache::visibleBoxes,
    &EntityListCache::visibleLabels, &EntityListCache::visibleLines, &EntityListCache::visibleMolecules,
    &EntityListCache::visiblePolyhedra, &EntityListCache::visibleSurfaces, &EntityListCache::visibleVectors};
const std::vector<ElementsPtr> kEveryElementTable = {
    &EntityListCache::presentElements, &EntityListCache::fullyVisibleElements, &EntityListCache::fullySelectedElements};

// The cached lists, the pools and (after a delete or the window's Undo of one, which rebuild
// it or follow it) the cell atom index as the next frame has them must be what a rebuild from
// nothing gives.
void expectAsRebuilt(Structure& s, bool withIndex) {
    ApplyPendingUpdate{}.execute(s);
    std::vector<EntityList> lists;
    for (const ListPtr list : kEveryList) lists.push_back(s.entityLists.copy(list));
    std::vector<ElementList> tables;
    for (const ElementsPtr table : kEveryElementTable) {
        std::lock_guard lock(s.entityLists.updateMutex);
        tables.push_back(s.entityLists.*table);
    }
    const std::vector<std::uint8_t> pools = poolsOf(s);
    const std::vector<CellAtomIndex::Placed> index = s.cellAtomIndex.entries();
    updateStructure(s);
    RebuildCellIndex{}.execute(s);
    for (std::size_t k = 0; k < kEveryList.size(); ++k)
        EXPECT_EQ(lists[k], s.entityLists.copy(kEveryList[k])) << "list " << k;
    for (std::size_t k = 0; k < kEveryElementTable.size(); ++k)
        EXPECT_EQ(tables[k], s.entityLists.*kEveryElementTable[k]) << "element table " << k;
    EXPECT_TRUE(pools == poolsOf(s)) << "the pools are not in the order a rebuild sorts them";
    if (withIndex) {
        EXPECT_TRUE(index == s.cellAtomIndex.entries()) << "the cell atom index differs from a rebuilt one";
    }
}

State stateOf(Structure& s, bool withIndex = true) {
    expectAsRebuilt(s, withIndex);
    State state;
    state.pools = poolsOf(s, &state.links);
    // A structure the writer refuses (copies without a cell) is compared by its pools alone.
    json out;
    if (StructureToJson(&out).execute(s)) state.document = out.dump();
    state.atoms = s.entityLists.copy(&EntityListCache::atoms);
    state.bonds = s.entityLists.copy(&EntityListCache::bonds);
    state.selected = s.entityLists.copy(&EntityListCache::selectedRenderables);
    state.visible = s.entityLists.copy(&EntityListCache::visibleRenderables);
    return state;
}

class DeleteSelectionJobTest : public ::testing::Test {
protected:
    std::shared_ptr<Structure> fromDocument(const std::string& name) {
        std::ifstream in(std::string(VX_TEST_DATA_DIR) + "/io/native/" + name);
        EXPECT_TRUE(in.good());
        json object = json::parse(in);
        std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        EXPECT_TRUE(StructureFromJson(&object).execute(*s));
        updateStructure(*s);
        return s;
    }

    // Deletes `picked` (selected first) and returns the kind of entry it asks for.
    using Deleter = std::function<std::uint16_t(Structure&, const std::vector<std::uint32_t>&)>;

    // Selects `picked`, deletes it (by default as the Edit menu's Delete Selection does) and
    // pushes the entry the delete asks for; then Undo, Redo, Undo again, each compared with
    // the state it must give. Returns the kind of the entry.
    std::uint16_t deleteUndoRedo(Structure& s, const std::vector<std::uint32_t>& picked,
                                 const Deleter& remove = deleteSelection) {
        s.selection.setSelectedMany(picked, true);
        ApplyPendingUpdate{}.execute(s);
        EXPECT_TRUE(s.undoHistory.push(kWhole, 0.0, false, true));
        // A later entry of another kind between the base and the delete.
        EntityHandle(&s, picked.front()).setVisible(false);
        EXPECT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::Visibility), 0.0, true, false));
        const State before = stateOf(s, false);
        const std::uint16_t kind = remove(s, picked);
        EXPECT_TRUE(s.undoHistory.push(kind, 0.0, true, false));
        updateStructureFrame(s);
        const State after = stateOf(s);
        EXPECT_TRUE(after.pools != before.pools);
        const bool inOrder = kind == kRemoval;
        for (const std::uint32_t id : picked) EXPECT_FALSE(s.registry.valid(toEntity(id)));
        EXPECT_TRUE(s.undoHistory.undo());
        expectSame(stateOf(s, false), before, inOrder);
        EXPECT_TRUE(s.undoHistory.redo());
        updateStructureFrame(s);
        expectSame(stateOf(s, false), after, inOrder);
        EXPECT_TRUE(s.undoHistory.undo());
        expectSame(stateOf(s, false), before, inOrder);
        // And the visibility entry before it still undoes over the entities brought back.
        EXPECT_TRUE(s.undoHistory.undo());
        EXPECT_TRUE(EntityHandle(&s, picked.front()).isVisible());
        return kind;
    }

    static std::uint16_t deleteSelection(Structure& s, const std::vector<std::uint32_t>&) {
        return runDeleteSelectionJob(s, JobFollowUps(StructureEvent{}, nullptr));
    }

    StructureList list;
    std::shared_ptr<StructureFile> file = list.addFile().lock();
};

// The deletes that take what the user picked: each must decide as Delete Selection does.
// Drawn copies of every unit-cell atom of `s`, `times` over, in the order of the list.
std::vector<std::uint32_t> copiesOfEveryCellAtom(Structure& s, int times) {
    const std::vector<std::uint32_t> cells = s.entityLists.copy(&EntityListCache::unitCellAtoms);
    std::vector<std::uint32_t> sources;
    for (int k = 0; k < times; ++k) sources.insert(sources.end(), cells.begin(), cells.end());
    return s.atomManager.createCopies(sources, AtomKind::Atom);
}

struct Caller {
    const char* name;
    std::function<std::uint16_t(Structure&, const std::vector<std::uint32_t>&)> remove;
    bool needsText = false;  // deletes only once the selection is on the clipboard
};
JobFollowUps headless() { return JobFollowUps(StructureEvent{}, nullptr); }
const std::vector<Caller> kCallers = {
    {"Delete Selection", [](Structure& s, const std::vector<std::uint32_t>&) { return runDeleteSelectionJob(s, headless()); }},
    {"Cut", [](Structure& s, const std::vector<std::uint32_t>&) {
         settings_test::guiApplication();
         return runCopySelectionJob(s, true, headless());
     },
     true},
    // The Navigator's row, the context menu's Delete and the eraser hand over the entity.
    {"one entity's delete", [](Structure& s, const std::vector<std::uint32_t>& picked) {
         return deleteEntities(s, picked, headless());
     }},
};

TEST_F(DeleteSelectionJobTest, UndoAndRedoOfADeleteGiveTheDocumentBackExactly) {
    struct Case {
        const char* name;
        std::function<std::vector<std::uint32_t>(Structure&)> pick;
        std::uint16_t kind;
        bool writesText = true;  // the selection as clipboard text
    };
    const auto list = [](Structure& s, const EntityList EntityListCache::* of) { return s.entityLists.copy(of); };
    const std::vector<Case> cases = {
        {"the first atom, with its bond", [&](Structure& s) { return std::vector{list(s, &EntityListCache::atoms).front()}; },
         kRemoval},
        {"the last atom", [&](Structure& s) { return std::vector{list(s, &EntityListCache::atoms).back()}; }, kRemoval},
        {"a bond alone", [&](Structure& s) { return list(s, &EntityListCache::bonds); }, kRemoval, false},
        {"every atom",  [&](Structure& s) { return list(s, &EntityListCache::atoms); }, kRemoval},
        {"a box", [&](Structure& s) { return list(s, &EntityListCache::boxes); }, kRemoval},
        {"a label", [&](Structure& s) { return list(s, &EntityListCache::labels); }, kRemoval},
        // A vector hangs from its atom, whose list of children loses it.
        {"a vector", [&](Structure& s) { return list(s, &EntityListCache::vectors); }, kWhole},
        {"a polyhedron", [&](Structure& s) { return std::vector{list(s, &EntityListCache::polyhedra).front()}; }, kRemoval},
    };
    for (const Caller& caller : kCallers) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(caller.name) + ": " + c.name);
            std::shared_ptr<Structure> s = fromDocument("every-kind.json");
            const std::vector<std::uint32_t> picked = c.pick(*s);
            if (caller.needsText && !c.writesText) {
                // Nothing reaches the clipboard: nothing is deleted and no entry asked for.
                s->selection.setSelectedMany(picked, true);
                EXPECT_EQ(caller.remove(*s, picked), kSnapshotKindNone);
                updateStructureFrame(*s);
                for (const std::uint32_t id : picked) EXPECT_TRUE(s->registry.valid(toEntity(id)));
                continue;
            }
            EXPECT_EQ(deleteUndoRedo(*s, picked, caller.remove), c.kind);
        }
    }
}

// The deletes that choose what goes themselves: the Edit menu's remove-alls and the
// eraser's molecule (Ctrl held).
TEST_F(DeleteSelectionJobTest, RemoveAllAndTheErasersMoleculeFollowTheSameRule) {
    const auto removeAll = [](RemovedKind kind) {
        return [kind](Structure& s, const std::vector<std::uint32_t>&) { return runRemoveAllJob(s, kind, headless()); };
    };
    using ListPtr = const EntityList EntityListCache::*;
    struct Case {
        const char* name;
        Deleter remove;
        ListPtr removed;  // what goes, or the first of it
        bool all;
        std::uint16_t kind;
    };
    const std::vector<Case> cases = {
        {"all bonds", removeAll(RemovedKind::Bonds), &EntityListCache::bonds, true, kRemoval},
        {"all atoms", removeAll(RemovedKind::Atoms), &EntityListCache::atoms, true, kRemoval},
        {"all labels", removeAll(RemovedKind::Labels), &EntityListCache::labels, true, kRemoval},
        // A polyhedron and a vector hang from an atom, whose list of children loses them.
        {"all polyhedra", removeAll(RemovedKind::Polyhedra), &EntityListCache::polyhedra, true, kWhole},
        {"all vectors", removeAll(RemovedKind::Vectors), &EntityListCache::vectors, true, kWhole},
        {"the molecule of the first atom",
         [](Structure& s, const std::vector<std::uint32_t>& picked) {
             return deleteEntities(s, moleculeAtomsOf(s, picked.front()), headless());
         },
         &EntityListCache::atoms, false, kRemoval},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<Structure> s = fromDocument("every-kind.json");
        std::vector<std::uint32_t> picked = s->entityLists.copy(c.removed);
        if (!c.all) picked.resize(1);
        EXPECT_EQ(deleteUndoRedo(*s, picked, c.remove), c.kind);
    }
    // A remove-all with nothing to remove still gives an entry.
    std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
    EXPECT_EQ(runRemoveAllJob(*s, RemovedKind::Bonds, headless()), kWhole);
}

// An asymmetric-unit atom (the Navigator lists them) takes its whole site with it, which
// renumbers the atoms left: the entry is the whole scene, and the site's drawn atoms go.
TEST_F(DeleteSelectionJobTest, ASiteAtomTakesItsSiteAndAWholeEntry) {
    std::shared_ptr<Structure> s = fromDocument("every-kind.json");
    const std::uint32_t site = s->entityLists.copy(&EntityListCache::asymmetricUnitAtoms).front();
    EXPECT_TRUE(s->undoHistory.push(kWhole, 0.0, false, true));
    const State before = stateOf(*s, false);
    EXPECT_EQ(deleteEntities(*s, {site}, headless()), kWhole);
    EXPECT_TRUE(s->undoHistory.push(kWhole, 0.0, true, false));
    updateStructureFrame(*s);
    const State after = stateOf(*s);
    EXPECT_FALSE(s->registry.valid(toEntity(site)));
    EXPECT_EQ(s->entityLists.copy(&EntityListCache::asymmetricUnitAtoms).size(), 1u);
    EXPECT_LT(after.atoms.size(), before.atoms.size());
    EXPECT_TRUE(s->undoHistory.undo());
    expectSame(stateOf(*s, false), before, false);
    EXPECT_TRUE(s->undoHistory.redo());
    updateStructureFrame(*s);
    expectSame(stateOf(*s, false), after, false);
}

// Drawn copies read their values through the unit-cell atom they came from: deleting one
// brings it back linked and holding only its own values; deleting an atom others read
// through changes them too, and takes a whole-scene entry.
TEST_F(DeleteSelectionJobTest, CopiesComeBackLinkedAndTheirSiteTakesAWholeEntry) {
    const auto copies = [&](std::uint32_t& cell, std::vector<std::uint32_t>& drawn) {
        std::shared_ptr<Structure> s = file->openStructures->create(kNoDefaultView | kNoDefaultLights).lock();
        const std::uint32_t site = s->atomManager.create(8, {0.1, 0.2, 0.3}, "O1", AtomKind::AsymmetricUnit).entity;
        cell = s->atomManager.createCopies({site}, AtomKind::UnitCell).front();
        drawn = s->atomManager.createCopies({cell, cell, cell}, AtomKind::Atom);
        {
            std::unique_lock lock(s->registryMutex);
            s->registry.emplaceOrReplace<Scene::CoordinateComponent>(toEntity(drawn[1]), Scene::Vec3d{1.2, 0.2, 0.3});
            s->registry.emplaceOrReplace<Scene::NoteComponent>(toEntity(drawn[1]), "own note");
        }
        s->bondManager.create(drawn[0], drawn[1], 1, BondCreateMode::Plain);
        updateStructure(*s);
        return s;
    };
    std::uint32_t cell = 0;
    std::vector<std::uint32_t> drawn;
    {
        std::shared_ptr<Structure> s = copies(cell, drawn);
        EXPECT_EQ(deleteUndoRedo(*s, {drawn[1]}), kRemoval);
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(s->registry.siteOf(toEntity(drawn[1])), toEntity(cell));
        EXPECT_FALSE(s->registry.storage<Scene::OccupancyComponent>().contains(toEntity(drawn[1])));
    }
    {
        // A drawn atom that another one was copied from.
        std::shared_ptr<Structure> s = copies(cell, drawn);
        s->atomManager.createCopies({drawn[0]}, AtomKind::Atom);
        updateStructure(*s);
        EXPECT_EQ(deleteUndoRedo(*s, {drawn[0]}), kWhole);
    }
}

// A removal and its Undo follow the cached lists, the atoms' pools and the cell atom index in
// place: each must be what a rebuild gives, here with drawn copies that share their cell and
// atom id (the index names the last of them), bonds among them, hidden and selected ones.
TEST_F(DeleteSelectionJobTest, ListsAndTheCellIndexFollowARemovalAndItsUndoAsARebuildGivesThem) {
    struct Crowd {
        std::shared_ptr<Structure> s;
        std::vector<std::uint32_t> copies;
        std::vector<std::uint32_t> bonds;
    };
    const auto scene = [&] {
        Crowd c;
        c.s = fromDocument("every-kind.json");
        Structure& s = *c.s;
        c.copies = copiesOfEveryCellAtom(s, 12);
        std::vector<BondRequest> requests;
        for (std::size_t i = 1; i < c.copies.size(); i += 2) requests.push_back({c.copies[i - 1], c.copies[i], 1});
        s.bondManager.createPlain(requests);
        updateStructure(s);
        for (std::size_t i = 3; i < c.copies.size(); i += 5) EntityHandle(&s, c.copies[i]).setVisible(false);
        updateStructure(s);
        RebuildCellIndex{}.execute(s);
        c.bonds = s.entityLists.copy(&EntityListCache::bonds);
        // The bonds among the first eight copies, selected in the order their storage walks
        // them, so that a walk of the selection meets them the other way round.
        std::vector<std::uint32_t> firstBonds;
        {
            std::shared_lock lock(s.registryMutex);
            const std::vector<std::uint32_t> first(c.copies.begin(), c.copies.begin() + 8);
            for (const std::uint32_t bond : c.bonds) {
                const auto& record = s.registry.get<Scene::BondRecordComponent>(toEntity(bond));
                if (std::find(first.begin(), first.end(), record.first) != first.end()) firstBonds.push_back(bond);
            }
        }
        EXPECT_EQ(firstBonds.size(), 4u);
        for (const std::uint32_t bond : firstBonds) s.selection.setSelectedMany(std::vector{bond}, true);
        updateStructure(s);
        return c;
    };
    {
        // The scene must hold what the cases are about: copies that share a cell and atom id.
        Crowd c = scene();
        const std::vector<CellAtomIndex::Placed> index = c.s->cellAtomIndex.entries();
        EXPECT_LT(index.size(), c.copies.size());
    }
    struct Case {
        const char* name;
        std::function<std::vector<std::uint32_t>(const Crowd&)> pick;
    };
    const auto some = [](const std::vector<std::uint32_t>& from, std::size_t begin, std::size_t step) {
        std::vector<std::uint32_t> picked;
        for (std::size_t i = begin; i < from.size(); i += step) picked.push_back(from[i]);
        return picked;
    };
    const std::vector<Case> cases = {
        {"the last copy made (the index names it)", [](const Crowd& c) { return std::vector{c.copies.back()}; }},
        {"the first copy made", [](const Crowd& c) { return std::vector{c.copies.front()}; }},
        {"a shown and a hidden copy in the middle", [](const Crowd& c) { return std::vector{c.copies[12], c.copies[13]}; }},
        {"every copy of one cell atom", [&](const Crowd& c) { return some(c.copies, 1, 3); }},
        {"most copies, more than there are bonds", [&](const Crowd& c) { return some(c.copies, 0, 1); }},
        {"copies and bonds picked apart", [&](const Crowd& c) {
             std::vector<std::uint32_t> picked = some(c.copies, 2, 7);
             const std::vector<std::uint32_t> bonds = some(c.bonds, 0, 4);
             picked.insert(picked.end(), bonds.begin(), bonds.end());
             return picked;
         }},
        {"bonds alone", [&](const Crowd& c) { return some(c.bonds, 1, 2); }},
        // Selected bonds left behind, which the selection's storage holds in another order
        // than the bonds' own.
        {"every copy but the first nine", [&](const Crowd& c) { return some(c.copies, 9, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Crowd sc = scene();
        EXPECT_EQ(deleteUndoRedo(*sc.s, c.pick(sc)), kRemoval);
    }
    // The window's Undo, which brings the cell atom index back with the lists; an index that
    // was not current before (an atom moved to another cell since it was built) is rebuilt.
    for (const bool movedBefore : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (movedBefore ? ", an atom moved before" : ""));
            Crowd sc = scene();
            Structure& s = *sc.s;
            EXPECT_TRUE(s.undoHistory.push(kWhole, 0.0, false, true));
            s.selection.setSelectedMany(c.pick(sc), true);
            expectAsRebuilt(s, false);
            if (movedBefore) {
                std::unique_lock lock(s.registryMutex);
                s.registry.emplaceOrReplace<Scene::CellTupleComponent>(toEntity(sc.copies[4]),
                                                                       Scene::CellTupleComponent{{1, 0, 0}});
            }
            EXPECT_EQ(runDeleteSelectionJob(s, headless()), kRemoval);
            EXPECT_TRUE(s.undoHistory.push(kRemoval, 0.0, true, false));
            updateStructureFrame(s);
            expectAsRebuilt(s, true);
            const StructureEvent head{sc.s};
            EXPECT_TRUE(runUndoJob(s, UndoJobContext{head, nullptr, {}}));
            updateStructureFrame(s);
            expectAsRebuilt(s, true);
        }
    }
}

// Every way an atom's cell or atom id changes between the index's last build and a delete
// must leave the index rebuilt as the delete and its Undo follow them: the index keeps no
// whole check after a change it follows while nothing else changed it.
TEST_F(DeleteSelectionJobTest, TheCellIndexIsRebuiltAfterAnyMoveSinceItWasBuilt) {
    struct Crowd {
        std::shared_ptr<Structure> s;
        std::vector<std::uint32_t> copies;
    };
    const auto scene = [&] {
        Crowd c;
        c.s = fromDocument("every-kind.json");
        Structure& s = *c.s;
        c.copies = copiesOfEveryCellAtom(s, 3);
        updateStructure(s);
        RebuildCellIndex{}.execute(s);
        return c;
    };
    const auto cellOf = [](Structure& s, std::uint32_t atom) {
        std::shared_lock lock(s.registryMutex);
        const auto* tuple = s.registry.tryGet<Scene::CellTupleComponent>(toEntity(atom));
        return tuple != nullptr ? tuple->value : CellAtomIndex::Cell{};
    };
    struct Move {
        const char* name;
        std::function<void(Structure&, const Crowd&)> move;
    };
    const std::vector<Move> moves = {
        {"its fraction set in the next cell", [](Structure& s, const Crowd& c) {
             AtomHandle atom(&s, c.copies.back());
             std::unique_lock lock(s.registryMutex);
             Scene::Vec3d f = atom.fractionalCoordinate();
             f[0] += 1.0;
             atom.setFractionalCoordinate(f);
         }},
        {"its cell replaced in the registry", [&](Structure& s, const Crowd& c) {
             const CellAtomIndex::Cell cell = cellOf(s, c.copies.back());
             std::unique_lock lock(s.registryMutex);
             s.registry.emplaceOrReplace<Scene::CellTupleComponent>(
                 toEntity(c.copies.back()), Scene::CellTupleComponent{{cell[0], cell[1] + 1, cell[2]}});
         }},
        {"its cell stored in place, as a reader stores it", [&](Structure& s, const Crowd& c) {
             const CellAtomIndex::Cell cell = cellOf(s, c.copies.back());
             const ecs::Entity e = toEntity(c.copies.back());
             {
                 std::unique_lock lock(s.registryMutex);
                 s.registry.emplaceOrReplace<Scene::CellTupleComponent>(e, Scene::CellTupleComponent{cell});
             }
             RebuildCellIndex{}.execute(s);
             std::unique_lock lock(s.registryMutex);
             Scene::CellTupleComponent* own = s.registry.find<Scene::CellTupleComponent>()->tryGet(e);
             ASSERT_NE(own, nullptr);
             own->value[2] -= 1;
             s.cellAtomIndex.markStale();
         }},
        {"an atom id no other atom has", [](Structure& s, const Crowd& c) {
             std::unique_lock lock(s.registryMutex);
             s.registry.update<Scene::AtomIDComponent>(toEntity(c.copies.back()),
                                                       [](Scene::AtomIDComponent& id) { id.id = 900000; });
         }},
        {"an atom made and listed", [](Structure& s, const Crowd&) {
             s.atomManager.create(8, {0.3, 0.3, 0.3}, "O99", AtomKind::Atom);
             updateStructure(s);
         }},
        {"a whole-scene undo that takes it back to its cell", [](Structure& s, const Crowd& c) {
             EXPECT_TRUE(s.undoHistory.push(kWhole, 0.0, false, true));
             {
                 AtomHandle atom(&s, c.copies.back());
                 std::unique_lock lock(s.registryMutex);
                 Scene::Vec3d f = atom.fractionalCoordinate();
                 f[1] -= 1.0;
                 atom.setFractionalCoordinate(f);
             }
             EXPECT_TRUE(s.undoHistory.push(kWhole, 0.0, true, false));
             updateStructure(s);
             RebuildCellIndex{}.execute(s);
             EXPECT_TRUE(s.undoHistory.undo());
             ApplyPendingUpdate{}.execute(s);
         }},
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.name);
        {
            // The move must leave the index other than a rebuild makes it.
            Crowd c = scene();
            m.move(*c.s, c);
            const std::vector<CellAtomIndex::Placed> before = c.s->cellAtomIndex.entries();
            updateStructure(*c.s);
            RebuildCellIndex{}.execute(*c.s);
            EXPECT_FALSE(before == c.s->cellAtomIndex.entries());
        }
        Crowd c = scene();
        Structure& s = *c.s;
        s.selection.setSelectedMany(std::vector{c.copies[1], c.copies[4]}, true);
        ApplyPendingUpdate{}.execute(s);
        m.move(s, c);
        EXPECT_TRUE(s.undoHistory.push(kWhole, 0.0, false, true));
        {
            // The delete follows over current lists.
            std::lock_guard lock(s.entityLists.updateMutex);
            EXPECT_EQ(s.entityLists.pendingUpdateLevel, 0);
        }
        EXPECT_EQ(runDeleteSelectionJob(s, headless()), kRemoval);
        EXPECT_TRUE(s.undoHistory.push(kRemoval, 0.0, true, false));
        updateStructureFrame(s);
        expectAsRebuilt(s, true);
        const StructureEvent head{c.s};
        EXPECT_TRUE(runUndoJob(s, UndoJobContext{head, nullptr, {}}));
        EXPECT_TRUE(s.undoHistory.lastAppliedFollowed);
        updateStructureFrame(s);
        expectAsRebuilt(s, true);
    }
}

}  // namespace
