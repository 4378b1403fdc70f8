/*
 * Checks which render lists and view caches a recorded scene change reaches, and that the cheaper
 * ways to update a list give the bytes of a whole build. Changes are made by small helpers or
 * taken from a structure's entityLists under updateMutex. The later tests edit a structure, update
 * it, gather the ids again and then rewrite flags, keep records, thin a list or fill it, comparing
 * the result with buildRenderList. They also compare the span of records an update reports with
 * the records that really differ.
 */
#include "scene/renderdata/RenderListSelection.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "environment/RendererOptions.h"
#include "scene/EntityHandle.h"
#include "scene/SceneChange.h"
#include "scene/SceneContext.h"
#include "scene/SceneTestSupport.h"
#include "scene/StructureUpdate.h"
#include "scene/RegistryIds.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListBuilders.h"
#include "scene/renderdata/RenderListKind.h"
#include "scene/undo/EntityRemoval.h"
#include "scene/undo/SnapshotReader.h"

namespace {

using namespace scenetest;
namespace K = ChangedKind;
namespace A = ChangedAspect;
using Ids = std::vector<std::uint32_t>;

// Kinds and aspects are bit masks, so a single call can cover several of each. Naming the entities
// limits the change to them, which the cheaper follow-ups depend on.
SceneChange named(std::uint16_t kinds, std::uint8_t aspects, const Ids& ids) {
    SceneChange c;
    c.add(kinds, aspects, ids);
    return c;
}

// Without ids the change stands for all entities of the given kinds, and entitiesNamed becomes
// false.
SceneChange unnamed(std::uint16_t kinds, std::uint8_t aspects) {
    SceneChange c;
    c.add(kinds, aspects);
    return c;
}

// Entities that only left or came back, with the changes merged after them.
SceneChange leftOrBack(std::uint16_t kinds, const Ids& ids, std::initializer_list<SceneChange> then = {}) {
    SceneChange c;
    c.addLeftOrCameBack(kinds, ids);
    for (const SceneChange& later : then) c.merge(later);
    return c;
}

// The span an update of a list has to report: from the first to the last record that differs
// from the one at its place before (every record past the old end differs).
RecordSpan differingRecords(const std::vector<InstanceRecord>& before, const std::vector<InstanceRecord>& now) {
    // The span is one range, so unchanged records between two changed ones belong to it: if
    // records 0 and 2 of four differ, it runs from 0 to 3. A list that only lost records at its
    // end gives an empty span, since nothing that remains has to be written. The size test comes
    // first so that before is not read past its end.
    RecordSpan differing;
    for (std::size_t i = 0; i < now.size(); ++i)
        if (i >= before.size() || std::memcmp(&before[i], &now[i], sizeof(InstanceRecord)) != 0)
            differing.includeRecord(i);
    return differing;
}

// An upload that writes only `reported` over `before` leaves `now`, and writes nothing more.
void expectReportedSpan(const std::vector<InstanceRecord>& before, const std::vector<InstanceRecord>& now,
                        const RecordSpan& reported) {
    const RecordSpan differing = differingRecords(before, now);
    // With nothing to write, a reported span may still lie past the end of a shortened list, so it
    // is clipped to the current size before it is judged.
    if (differing.empty()) {
        EXPECT_TRUE(reported.within(now.size()).empty()) << reported.begin << ".." << reported.end;
        return;
    }
    // The beginning must match exactly. The end is clipped first, because an update may report up
    // to the old end of a list that has become shorter.
    EXPECT_EQ(reported.begin, differing.begin);
    EXPECT_EQ(reported.within(now.size()).end, differing.end);
}

// Gives both built slots of each kind, so VectorHeads yields 88 and 89. Sorting lets the result be
// compared directly with renderListsReached, which returns ids in ascending order whatever order
// the kinds are passed in.
std::vector<std::uint16_t> listsOfKinds(std::initializer_list<RenderListKind> kinds) {
    std::vector<std::uint16_t> ids;
    for (RenderListKind kind : kinds) {
        ids.push_back(renderListId(kind, 0));
        ids.push_back(renderListId(kind, 1));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// The ids are visited in ascending order, so this needs no sorting to match the order of
// renderListsReached.
std::vector<std::uint16_t> allCpuLists() {
    std::vector<std::uint16_t> ids;
    for (std::uint16_t id = 0; id < kRenderListCount; ++id)
        if (isCpuRenderList(id)) ids.push_back(id);
    return ids;
}

// Changes combine kinds and aspects; their entities stay named only while every part
// named them and they stay few.
TEST(SceneChangeTest, MergingKeepsTheNamedEntitiesOnlyWhileEveryPartNamedFew) {
    SceneChange c = named(K::Atoms, A::Lighting, {7});
    c.merge(named(K::Bonds, A::Selection, {9, 10}));
    EXPECT_EQ(c.kinds, K::Atoms | K::Bonds);
    EXPECT_EQ(c.aspects, A::Lighting | A::Selection);
    EXPECT_EQ(Ids(c.namedEntities().begin(), c.namedEntities().end()), (Ids{7, 9, 10}));

    // Works on a copy, so the merged change above stays as it was checked. After the unnamed part
    // the names are gone for good: accepting the later {1} as the full set would leave out boxes
    // that the unnamed part reached.
    SceneChange widened = c;
    widened.merge(unnamed(K::Boxes, A::Appearance));
    EXPECT_FALSE(widened.entitiesNamed);
    EXPECT_TRUE(widened.namedEntities().empty()) << "a change that did not name its entities reaches them all";
    widened.merge(named(K::Atoms, A::Lighting, {1}));
    EXPECT_TRUE(widened.namedEntities().empty()) << "once unnamed, a later named part cannot narrow it";

    // The limit counts entries, not different entities: kFewEntities copies of id 3 are still
    // named, and one more entry passes the limit. From then on the change stands for all entities
    // of its kinds, and the stored ids are dropped.
    SceneChange many = named(K::Atoms, A::Appearance, Ids(SceneChange::kFewEntities, 3));
    EXPECT_TRUE(many.entitiesNamed);
    many.merge(named(K::Atoms, A::Appearance, {4}));
    EXPECT_FALSE(many.entitiesNamed) << "beyond the few the entities are forgotten";
    EXPECT_TRUE(many.entities.empty());

    // Nothing to record leaves a change as it was.
    SceneChange none;
    // Each of these calls lacks one part: no aspect, no kind, no entity, and last an empty change.
    // None may leave a trace, since a kind or aspect recorded here would restart lists for
    // nothing, and a lost entitiesNamed would widen whatever is merged next.
    none.add(K::Atoms, 0, Ids{1});
    none.add(0, A::All);
    none.add(K::Atoms, A::All, Ids{});
    none.merge(SceneChange{});
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(none.entitiesNamed);
    EXPECT_TRUE(renderListsReached(none).empty());
    EXPECT_EQ(viewCachesReached(none), 0);
}

// Which lists and caches each change reaches: what they read of it, nothing more.
TEST(RenderListSelectionTest, AChangeRestartsOnlyTheListsAndCachesThatReadIt) {
    using L = RenderListKind;
    // Two groups recur in the table. An atom's selection and lighting reach the atom and ellipse
    // lists alone, while its colour and visibility reach the bond lists as well.
    const std::vector<std::uint16_t> atoms = listsOfKinds({L::Atoms, L::DisplacementEllipses});
    const std::vector<std::uint16_t> atomsAndBonds = listsOfKinds({L::Atoms, L::DisplacementEllipses, L::Bonds});
    struct Case {
        std::string name;
        SceneChange change;
        std::vector<std::uint16_t> lists;
        std::uint8_t caches;
    };
    // Caches are selected apart from lists: a switched light reaches no list but the Lights cache,
    // and selecting atoms reaches Labels while lighting one atom does not. Kind Other holds
    // scene-wide values, so it reaches all CPU lists and all four caches. K::All contains Other,
    // which is why even a mere selection of all kinds reaches everything.
    const std::vector<Case> cases = {
        {"an atom's lighting", named(K::Atoms, A::Lighting, {5}), atoms, 0},
        {"atoms selected", unnamed(K::Atoms, A::Selection), atoms, ViewCache::Labels},
        {"atom colours", unnamed(K::Atoms, A::Appearance), atomsAndBonds,
         ViewCache::Polyhedra | ViewCache::Surfaces | ViewCache::Labels},
        {"atoms hidden", unnamed(K::Atoms, A::Visibility), atomsAndBonds,
         ViewCache::Polyhedra | ViewCache::Surfaces | ViewCache::Labels},
        {"atoms moved", unnamed(K::Atoms, A::Geometry),
         listsOfKinds({L::Atoms, L::DisplacementEllipses, L::Bonds, L::Lines, L::PolyhedronEdges,
                       L::PolyhedronVertices, L::VectorShafts, L::VectorHeads}),
         ViewCache::Polyhedra | ViewCache::Surfaces | ViewCache::Labels},
        {"new bonds", named(K::Bonds, A::Membership, {11, 12}), listsOfKinds({L::Bonds}), ViewCache::Labels},
        {"a box's colour", named(K::Boxes, A::Appearance, {2}), listsOfKinds({L::BoxEdges, L::BoxCorners}), 0},
        {"a light switched", named(K::Lights, A::Lighting, {3}), {}, ViewCache::Lights},
        {"a surface recoloured", unnamed(K::Surfaces, A::Appearance),
         listsOfKinds({L::SurfaceGridEdges, L::SurfaceGridCorners}), ViewCache::Surfaces},
        {"a label edited", unnamed(K::Labels, A::Appearance), {}, ViewCache::Labels},
        {"the scene's settings", unnamed(K::Other, A::Appearance), allCpuLists(),
         ViewCache::Lights | ViewCache::Polyhedra | ViewCache::Surfaces | ViewCache::Labels},
        {"a selection of any kind", unnamed(K::All, A::Selection), allCpuLists(),
         ViewCache::Lights | ViewCache::Polyhedra | ViewCache::Surfaces | ViewCache::Labels},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint16_t> lists = renderListsReached(c.change);
        EXPECT_TRUE(std::is_sorted(lists.begin(), lists.end())) << "in walk order";
        EXPECT_EQ(lists, c.lists);
        EXPECT_EQ(viewCachesReached(c.change), c.caches);
    }
    EXPECT_EQ(renderListsReached(SceneChange::everything()), allCpuLists());
}

// The structure's marks record what changed: the plain ones every kind with their level's
// aspects, the ones told what changed just that; a view clearing the change keeps marks
// that come later.
TEST(RenderListSelectionTest, TheStructuresMarksRecordWhatChanged) {
    auto s = emptyStructure();
    // Reads the pending change and clears it together with listsChanged under one lock, as a view
    // that takes the change does. Every call empties the record, so a result that is checked more
    // than once is kept in c, and each check sees just the marks made since the call before.
    const auto taken = [&] {
        std::lock_guard lock(s->entityLists.updateMutex);
        SceneChange c = s->entityLists.change;
        s->entityLists.change.clear();
        s->entityLists.listsChanged = 0;
        return c;
    };
    // This first call also clears the initial state, in which all kinds count as changed; left in
    // place, it would hide what the marks below record.
    EXPECT_EQ(taken().kinds, K::All) << "a structure no view has read counts as wholly changed";

    s->entityLists.markSelectionChanged();
    SceneChange c = taken();
    EXPECT_EQ(c.kinds, K::All);
    EXPECT_EQ(c.aspects, A::Selection);

    // Raising the level with a change records that change alone, whereas the plain mark above
    // recorded all kinds. The id must survive too, since naming it is what later allows a flag
    // rewrite.
    s->entityLists.raiseLevel(1, named(K::Atoms, A::Selection, {42}));
    EXPECT_EQ(level(*s), 1);
    c = taken();
    EXPECT_EQ(c.kinds, K::Atoms);
    EXPECT_EQ(Ids(c.namedEntities().begin(), c.namedEntities().end()), Ids{42});

    markDrawnValuesChanged(*s, named(K::Atoms, A::Lighting, {8}));
    {
        // The inner scope releases updateMutex before taken locks it again. listsChanged has to be
        // read first, because taken sets it back to 0.
        std::lock_guard lock(s->entityLists.updateMutex);
        EXPECT_EQ(s->entityLists.listsChanged, 1) << "a drawn value asks the views to restart";
    }
    c = taken();
    EXPECT_EQ(renderListsReached(c), listsOfKinds({RenderListKind::Atoms, RenderListKind::DisplacementEllipses}));

    markDrawnValuesChanged(*s);
    EXPECT_EQ(taken().kinds, K::All) << "an unnamed drawn change may touch any kind";

    // Raised without a change, the level gives no hint of what was edited, so all CPU lists have
    // to be built again.
    s->entityLists.raiseLevel(3);
    EXPECT_EQ(renderListsReached(taken()), allCpuLists());
}

// A change of only some entities' selection or lighting leaves every record where it is:
// rewriting the named records' flags gives the bytes a new build gives.
TEST(RenderListSelectionTest, RewritingTheNamedFlagsGivesWhatABuildGives) {
    // The answer is yes only for a change that names its entities and touches nothing but lighting
    // and selection. Visibility adds or removes records and appearance alters other fields, so
    // neither can be followed by rewriting flags. An empty change gives false as well.
    EXPECT_TRUE(changesOnlyNamedFlags(named(K::Atoms, A::Lighting | A::Selection, {1})));
    EXPECT_FALSE(changesOnlyNamedFlags(unnamed(K::Atoms, A::Lighting))) << "an unnamed change reaches every record";
    EXPECT_FALSE(changesOnlyNamedFlags(named(K::Atoms, A::Visibility, {1}))) << "records come or go";
    EXPECT_FALSE(changesOnlyNamedFlags(named(K::Atoms, A::Appearance, {1})));
    EXPECT_FALSE(changesOnlyNamedFlags(SceneChange{}));

    std::shared_ptr<Structure> s = emptyStructure(&elementCallbacks());
    Ids atoms;
    for (int i = 0; i < 4; ++i) atoms.push_back(s->atomManager.create(6, {1.5 * i, 0, 0}, "C").entity);
    updateStructure(*s);
    const std::uint16_t list = renderListId(RenderListKind::Atoms, 0);
    std::vector<InstanceRecord> records;
    ASSERT_TRUE(buildRenderList(list, s, atoms, records));
    ASSERT_EQ(records.size(), atoms.size());

    {
        // The components are changed directly in the registry, so no mark is recorded and the test
        // passes the ids itself. One atom loses its lighting and another becomes selected, which
        // covers a flag being cleared and a flag being set.
        std::unique_lock lock(s->registryMutex);
        s->registry.remove<Scene::EnableLightingComponent>(toEntity(atoms[2]));
        s->registry.emplace<Scene::SelectedComponent>(toEntity(atoms[0]));
    }
    // Kept to work out afterwards which records the rewrite changed.
    const std::vector<InstanceRecord> before = records;
    RecordSpan rewritten;
    // The ids are given against the order of the list, so each record has to be found by its
    // entity. Records 0 and 2 change, and the reported span 0 to 3 takes in the untouched record
    // 1.
    EXPECT_TRUE(rewriteRecordFlags(*s, Ids{atoms[2], atoms[0]}, records, &rewritten));
    std::vector<InstanceRecord> built;
    ASSERT_TRUE(buildRenderList(list, s, atoms, built));
    ASSERT_EQ(built.size(), records.size());
    // Comparing all bytes shows both that the flags are right and that the rewrite altered no
    // other field.
    EXPECT_EQ(std::memcmp(built.data(), records.data(), built.size() * sizeof(InstanceRecord)), 0);
    expectReportedSpan(before, records, rewritten);
    // Called again with the same span and nothing left to do, the rewrite returns false and adds
    // nothing to it. One span can therefore gather the results of several calls.
    EXPECT_FALSE(rewriteRecordFlags(*s, Ids{atoms[2]}, records, &rewritten)) << "flags already current change nothing";
    EXPECT_EQ(rewritten.begin, 0u) << "and leave the span as it was";
    EXPECT_EQ(rewritten.end, 3u);

    // Every record's flags read again: only the atom whose lighting came back is reported.
    {
        std::unique_lock lock(s->registryMutex);
        s->registry.emplace<Scene::EnableLightingComponent>(toEntity(atoms[2]));
    }
    const std::vector<InstanceRecord> unlit = records;
    RecordSpan all;
    // No ids are given, so the flags of all four atoms are read again. Atom 0 is still selected
    // and its record already says so, which leaves record 2 as the one to report: 2 to 3.
    EXPECT_TRUE(rewriteAllRecordFlags(*s, records, &all));
    expectReportedSpan(unlit, records, all);
    EXPECT_EQ(all.begin, 2u);
    EXPECT_EQ(all.end, 3u);
}

// Each change is followed by the cheapest update that gives the records a build gives: flags
// rewritten, records kept for the entities that stay, or a whole build; a gather memo stands
// only across changes of nothing but visibility and flags, and the enclosure memo also across
// entities that only left or came back.
TEST(RenderListSelectionTest, EachChangeTakesTheCheapestExactFollowUp) {
    // Each row holds a change, the update it calls for, and whether the gather memo
    // (leavesDrawnValues) and the enclosure memo (leavesEnclosures) outlast it. The three answers
    // are independent: selecting entities of all kinds needs only a flag rewrite, yet neither memo
    // may stand.
    struct Case {
        const char* name;
        SceneChange change;
        ListFollowUp followUp;
        bool leavesDrawnValues;
        bool leavesEnclosures;
    };
    // One entry more than a change keeps by name, so the row that uses it tests entities that left
    // or came back without their names.
    const Ids many(SceneChange::kFewEntities + 1, 7);
    // Appearance, geometry or the scene-wide kind Other force a rebuild whatever else is merged,
    // except that selection and lighting alone stay a flag rewrite even for K::All. Visibility and
    // membership of ordinary kinds keep records, named or not. Entities that were made spoil the
    // enclosure memo, while entities that only left or came back do not. An empty change, or one
    // that left with no ids, gives Rebuild but keeps both memos.
    const std::vector<Case> cases = {
        {"named selection", named(K::Atoms, A::Selection, {1}), ListFollowUp::RewriteFlags, true, true},
        {"unnamed selection of any kind", unnamed(K::All, A::Selection | A::Lighting), ListFollowUp::RewriteFlags,
         false, false},
        {"atoms hidden", unnamed(K::Atoms | K::Bonds, A::Visibility | A::Selection), ListFollowUp::KeepRecords, true,
         true},
        {"one atom shown", named(K::Atoms, A::Visibility, {2}), ListFollowUp::KeepRecords, true, true},
        {"a scene-wide visibility", unnamed(K::Other, A::Visibility), ListFollowUp::Rebuild, false, false},
        {"the plain visibility mark", unnamed(K::All, A::Visibility | A::Selection), ListFollowUp::Rebuild, false,
         false},
        {"atom colours", named(K::Atoms, A::Appearance, {1}), ListFollowUp::Rebuild, false, false},
        {"hidden and moved", unnamed(K::Atoms, A::Visibility | A::Geometry), ListFollowUp::Rebuild, false, false},
        {"atoms and their bonds removed", named(K::Atoms | K::Bonds, A::Membership, {1, 2}), ListFollowUp::KeepRecords,
         false, false},
        {"many removed", unnamed(K::Atoms | K::Bonds, A::Membership), ListFollowUp::KeepRecords, false, false},
        {"made with a scene-wide value", unnamed(K::Atoms | K::Other, A::Membership), ListFollowUp::Rebuild, false,
         false},
        {"nothing", SceneChange{}, ListFollowUp::Rebuild, true, true},
        {"left or came back", leftOrBack(K::Atoms | K::Bonds, {1, 2}), ListFollowUp::KeepRecords, false, true},
        {"many left or came back", leftOrBack(K::Atoms | K::Bonds, many), ListFollowUp::KeepRecords, false, true},
        {"left, then hidden and selected",
         leftOrBack(K::Atoms | K::Bonds, {1, 2}, {unnamed(K::Atoms, A::Visibility | A::Selection)}),
         ListFollowUp::KeepRecords, false, true},
        {"left, then came back", leftOrBack(K::Atoms, {1}, {leftOrBack(K::Atoms, {1})}), ListFollowUp::KeepRecords,
         false, true},
        {"left, then made", leftOrBack(K::Atoms, {1}, {named(K::Atoms, A::Membership, {4})}),
         ListFollowUp::KeepRecords, false, false},
        {"left, then coloured", leftOrBack(K::Atoms, {1}, {named(K::Atoms, A::Appearance, {2})}),
         ListFollowUp::Rebuild, false, false},
        {"left, then a scene-wide value", leftOrBack(K::Atoms, {1}, {unnamed(K::Other, A::Visibility)}),
         ListFollowUp::Rebuild, false, false},
        {"left with nothing named", leftOrBack(K::Atoms, {}), ListFollowUp::Rebuild, true, true},
    };
    // Merged the other way round: what came first.
    const auto mergedAfter = [](SceneChange first, const SceneChange& then) {
        first.merge(then);
        return first;
    };
    // The order of merging must not lose anything: a membership change recorded first still spoils
    // the enclosure memo after a later departure. The last row adds the departure to the change
    // directly instead of merging it and must give the same answers.
    const std::vector<Case> merged = {
        {"hidden, then left", mergedAfter(named(K::Atoms, A::Visibility, {3}), leftOrBack(K::Atoms, {1})),
         ListFollowUp::KeepRecords, false, true},
        {"made, then left", mergedAfter(named(K::Atoms, A::Membership, {4}), leftOrBack(K::Atoms, {1})),
         ListFollowUp::KeepRecords, false, false},
        {"made, then left, added", [] {
             SceneChange c = named(K::Atoms, A::Membership, {4});
             c.addLeftOrCameBack(K::Atoms, Ids{1});
             return c;
         }(), ListFollowUp::KeepRecords, false, false},
    };
    for (const std::vector<Case>* table : {&cases, &merged})
        for (const Case& c : *table) {
            EXPECT_EQ(listFollowUpOf(c.change), c.followUp) << c.name;
            EXPECT_EQ(leavesDrawnValues(c.change), c.leavesDrawnValues) << c.name;
            EXPECT_EQ(leavesEnclosures(c.change), c.leavesEnclosures) << c.name;
        }
}

// After a change of visibility and flags, or a removal and its undo, a list gathered again
// that keeps the records of the entities that stay and builds only the newcomers holds the
// bytes of a whole build,
// for atoms, their ellipses and bonds (double bonds drawn as several records each).
// Pairs of atoms 0.4 Å apart, whose bond lies inside their spheres until one is hidden, in a
// chain of single and double bonds drawn as multiple bonds; every other atom draws an ellipse.
struct KeepingFixture {
    std::shared_ptr<Structure> s;
    Ids atoms, bonds;
    // Held in the fixture because the step that removes entities writes it and a later step, which
    // brings them back, reads it.
    std::vector<std::uint8_t> removal;  // the record of a removal made before
};

KeepingFixture keepingFixture() {
    constexpr std::size_t kAtoms = 12;
    KeepingFixture f;
    f.s = emptyStructure(&elementCallbacks());
    f.s->sceneContext()->visibility |= Scene::ShowMultipleBonds;
    // Odd atoms are moved back by 1.2: atom 0 lies at 0, atom 1 at 1.6 - 1.2 = 0.4, atom 2 at 3.2
    // and atom 3 at 3.6. The gaps thus alternate between 0.4 and 2.8. Atoms 3, 7 and 11 are of
    // element 8, the others of element 6.
    for (std::size_t i = 0; i < kAtoms; ++i)
        f.atoms.push_back(
            f.s->atomManager.create(i % 4 == 3 ? 8 : 6, {1.6 * static_cast<double>(i) - (i % 2 ? 1.2 : 0.0), 0, 0}, "A")
                .entity);
    // Eleven bonds, of which 0, 3, 6 and 9 are double. Bonds with an even index join the close
    // pairs, so double bonds 0 and 6 lie inside their atoms, while 3 and 9 cross the wide gaps and
    // are drawn.
    for (std::size_t i = 0; i + 1 < kAtoms; ++i)
        f.bonds.push_back(
            f.s->bondManager.create(f.atoms[i], f.atoms[i + 1], i % 3 == 0 ? 2 : 1, BondCreateMode::Plain).entity);
    {
        std::unique_lock lock(f.s->registryMutex);
        for (std::size_t i = 0; i < kAtoms; i += 2) {
            const Scene::AtomDisplacementComponent d = Scene::isotropicDisplacement(0.09);
            f.s->registry.emplaceOrReplace<Scene::AtomDisplacementComponent>(toEntity(f.atoms[i]), d);
            f.s->registry.emplaceOrReplace<Scene::UnionStyleComponent>(toEntity(f.atoms[i]), Scene::UnionStyleComponent{2});
        }
    }
    updateStructure(*f.s);
    return f;
}

TEST(RenderListSelectionTest, KeepingTheRecordsOfEntitiesThatStayGivesWhatABuildGives) {
    using Fixture = KeepingFixture;
    // Each case starts from a new fixture, so neither its edit nor its preparation reaches the
    // next one.
    const auto make = [] { return keepingFixture(); };
    // Goes through EntityHandle, not the registry, because the test later reads the change that
    // the edit records in entityLists.
    const auto setVisible = [](Structure& s, const Ids& ids, bool visible) {
        for (const std::uint32_t id : ids) EntityHandle(&s, id).setVisible(visible);
    };
    // The before step prepares the state that the previous records are built from, and its change
    // is cleared, so edit alone is compared. The three flags give the expected answer for the atom
    // list; the ellipse and bond lists may accept or refuse, as long as their bytes are right.
    struct Case {
        const char* name;
        std::function<void(Fixture&)> before;  // outside the compared change
        std::function<void(Fixture&)> edit;
        bool atomsKept;     // whether the atom list keeps its records (else it is built whole)
        bool atomsDropped;  // whether it only lost entities, most staying: thinned in place
        bool atomsAdded;    // whether it only gained a few: filled in place
    };
    // Removed at once with their bonds, as Delete Selection removes them, and brought back.
    const auto remove = [](Fixture& f, const Ids& ids) {
        {
            // The ids are marked under the queue's mutex, and its scope ends before the purge. The
            // purge writes the removal record that bringBack needs.
            std::lock_guard lock(f.s->deletionQueue.mutex);
            f.s->deletionQueue.markDeleted(ids);
        }
        // A failed ASSERT in a lambda returns from the lambda only, so the case would still run on
        // to its later checks.
        ASSERT_TRUE(f.s->deletionQueue.purgeRecorded(f.removal));
    };
    const auto bringBack = [](Fixture& f) {
        // The undo and the description of what it brought back share one exclusive lock, so no
        // other edit can come between them. The level is raised after that lock has been released.
        SceneChange what;
        {
            std::unique_lock lock(f.s->registryMutex);
            SnapshotReader reader({f.removal.data(), f.removal.size()});
            undoRemoval(*f.s, reader);
            // A second reader starts again at the first byte of the same record, independent of
            // how far the undo has read.
            what = removalChange(f.s->registry, removedIds(SnapshotReader({f.removal.data(), f.removal.size()})));
        }
        f.s->entityLists.raiseLevel(3, what);
    };
    // Hiding one atom of a close pair shortens the atom list but can bring out the bond inside the
    // pair, so one edit may thin one list and fill another. A list whose entities stay the same
    // accepts both ways in place, as the rows with three true values show. Hiding every atom keeps
    // records by the general way but is not thinned, since most of them do not stay.
    const std::vector<Case> cases = {
        {"one atom removed", {}, [&](Fixture& f) { remove(f, {f.atoms[5]}); }, true, true, false},
        {"two atoms brought back", [&](Fixture& f) { remove(f, {f.atoms[0], f.atoms[6]}); }, bringBack, true, false, true},
        {"one atom hidden", {}, [&](Fixture& f) { setVisible(*f.s, {f.atoms[5]}, false); }, true, true, false},
        {"one atom shown", [&](Fixture& f) { setVisible(*f.s, {f.atoms[5]}, false); },
         [&](Fixture& f) { setVisible(*f.s, {f.atoms[5]}, true); }, true, false, true},
        {"a bond hidden, atoms selected and unlit", {},
         [&](Fixture& f) {
             // The bond is hidden while the flags of other entities change in the same edit, so
             // kept records need fresh flags even in a list that loses an entity.
             setVisible(*f.s, {f.bonds[3]}, false);
             f.s->selection.setSelected(f.atoms[1], true);
             f.s->selection.setSelected(f.bonds[0], true);
             EntityHandle(f.s.get(), f.atoms[2]).setLighting(false);
         },
         true, true, true},
        {"every atom hidden", {}, [&](Fixture& f) { setVisible(*f.s, f.atoms, false); }, true, false, false},
        // No list gains or loses an entity: every record stays in place with new flags.
        {"atoms and bonds selected, an atom unlit", {},
         [&](Fixture& f) {
             f.s->selection.setSelected(f.atoms[3], true);
             f.s->selection.setSelected(f.bonds[1], true);
             EntityHandle(f.s.get(), f.atoms[4]).setLighting(false);
         },
         true, true, true},
        {"every atom shown", [&](Fixture& f) { setVisible(*f.s, f.atoms, false); },
         [&](Fixture& f) { setVisible(*f.s, f.atoms, true); }, false, false, false},
        {"a third shown, the rest inverted", [&](Fixture& f) { setVisible(*f.s, {f.atoms[0], f.atoms[4], f.atoms[8]}, false); },
         [&](Fixture& f) {
             // Three atoms come back while the selection of all twelve is inverted, so the nine
             // records that stay must take new flags and the three new ones must be built with
             // them.
             setVisible(*f.s, {f.atoms[0], f.atoms[4], f.atoms[8]}, true);
             for (const std::uint32_t a : f.atoms) f.s->selection.setSelected(a, !f.s->selection.isSelected(a));
         },
         true, false, true},
    };
    const RendererOptions options;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f = make();
        if (c.before) c.before(f);
        updateStructure(*f.s);
        std::vector<Ids> previousIds;
        std::vector<std::vector<InstanceRecord>> previous;
        const std::vector<RenderListKind> kinds = {RenderListKind::Atoms, RenderListKind::DisplacementEllipses,
                                                   RenderListKind::Bonds};
        for (const RenderListKind kind : kinds) {
            // previousIds and previous follow the order of kinds, so index k means the same list
            // in all three.
            previousIds.push_back(gatherRenderList(renderListId(kind, 0), f.s, options));
            previous.emplace_back();
            ASSERT_TRUE(buildRenderList(renderListId(kind, 0), f.s, previousIds.back(), previous.back()));
        }
        // Checks that the fixture really contains what the comparison is about. Cases with a
        // before step are left out, since theirs may have hidden every atom and so emptied a list.
        if (!c.before) {
            ASSERT_FALSE(previous[0].empty());
            ASSERT_FALSE(previous[1].empty()) << "some atoms draw ellipses";
            ASSERT_GT(previous[2].size(), previousIds[2].size()) << "double bonds draw several records";
            ASSERT_LT(previousIds[2].size(), f.bonds.size()) << "bonds inside their atoms are not drawn";
        }
        {
            // Clears what making the fixture and the before step recorded, which leaves the edit's
            // own marks for the check.
            std::lock_guard lock(f.s->entityLists.updateMutex);
            f.s->entityLists.change.clear();
        }
        c.edit(f);
        SceneChange change;
        {
            // Copied before updateStructure runs, so it holds what the edit recorded.
            std::lock_guard lock(f.s->entityLists.updateMutex);
            change = f.s->entityLists.change;
        }
        updateStructure(*f.s);
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            SCOPED_TRACE(static_cast<int>(kinds[k]));
            const std::uint16_t list = renderListId(kinds[k], 0);
            const Ids ids = gatherRenderList(list, f.s, options);
            // Gathered again from the last gather for the named entities only, the same ids.
            ASSERT_TRUE(change.entitiesNamed);
            // Looking again only at the named entities must give the ids of a full gather, in the
            // same order. This requires a change that names its entities, hence the assertion
            // before it.
            EXPECT_EQ(gatherRenderListAfter(list, f.s, options, previousIds[k], change.namedEntities()), ids);
            std::vector<InstanceRecord> whole, kept;
            ASSERT_TRUE(buildRenderList(list, f.s, ids, whole));
            // Each way of updating gets its own span, so that a report by one cannot make up for a
            // missing one by another.
            RecordSpan keptSpan, thinnedSpan, filledSpan;
            const bool wasKept =
                rebuildRenderListKeeping(list, f.s, ids, previousIds[k], previous[k], kept, nullptr, &keptSpan);
            if (wasKept) expectReportedSpan(previous[k], kept, keptSpan);
            // Which way applies is fixed in the table for atoms alone; the other kinds are still
            // held to the bytes of a whole build below.
            if (kinds[k] == RenderListKind::Atoms) {
                EXPECT_EQ(wasKept, c.atomsKept);
            }
            // Thinned in place: the same records, and the same left out, as the other way.
            std::vector<InstanceRecord> thinned = previous[k];
            LeftOutRecords dropped, droppedOtherWay;
            const bool wasDropped = dropRenderListRecords(list, f.s, ids, previousIds[k], thinned, &dropped, &thinnedSpan);
            if (wasDropped) expectReportedSpan(previous[k], thinned, thinnedSpan);
            if (kinds[k] == RenderListKind::Atoms) {
                EXPECT_EQ(wasDropped, c.atomsDropped);
            }
            if (wasDropped) {
                std::vector<InstanceRecord> otherWay;
                // The general way must succeed wherever thinning does, and must set aside the same
                // entities with the same records, so a list can change from one way to the other
                // between updates.
                ASSERT_TRUE(rebuildRenderListKeeping(list, f.s, ids, previousIds[k], previous[k], otherWay,
                                                     &droppedOtherWay));
                ASSERT_EQ(thinned.size(), whole.size());
                if (!whole.empty()) {
                    EXPECT_EQ(std::memcmp(thinned.data(), whole.data(), whole.size() * sizeof(InstanceRecord)), 0);
                }
                EXPECT_EQ(dropped.ids, droppedOtherWay.ids);
                ASSERT_EQ(dropped.records.size(), droppedOtherWay.records.size());
                if (!dropped.records.empty()) {
                    EXPECT_EQ(std::memcmp(dropped.records.data(), droppedOtherWay.records.data(),
                                          dropped.records.size() * sizeof(InstanceRecord)),
                              0);
                }
            } else {
                // A refusal may change nothing, because the caller then tries another way with the
                // same records and the same left-out set.
                ASSERT_EQ(thinned.size(), previous[k].size()) << "left as it was";
                if (!thinned.empty()) {
                    EXPECT_EQ(std::memcmp(thinned.data(), previous[k].data(), thinned.size() * sizeof(InstanceRecord)), 0);
                }
                EXPECT_TRUE(dropped.ids.empty() && dropped.records.empty());
            }
            // Filled in place: the records of a whole build.
            std::vector<InstanceRecord> filled = previous[k];
            const bool wasAdded = addRenderListRecords(list, f.s, ids, previousIds[k], filled, nullptr, &filledSpan);
            if (wasAdded) expectReportedSpan(previous[k], filled, filledSpan);
            if (kinds[k] == RenderListKind::Atoms) {
                EXPECT_EQ(wasAdded, c.atomsAdded);
            }
            // Filling either gives the whole build or refuses and leaves the previous records, so
            // the expected bytes depend on its answer.
            const std::vector<InstanceRecord>& expected = wasAdded ? whole : previous[k];
            ASSERT_EQ(filled.size(), expected.size());
            if (!expected.empty()) {
                EXPECT_EQ(std::memcmp(filled.data(), expected.data(), expected.size() * sizeof(InstanceRecord)), 0);
            }
            // After a refusal the contents of kept mean nothing, so the last comparison is
            // skipped.
            if (!wasKept) continue;
            ASSERT_EQ(kept.size(), whole.size());
            // An empty list has no data to compare (memcmp must not see a null pointer).
            if (!whole.empty()) {
                EXPECT_EQ(std::memcmp(kept.data(), whole.data(), whole.size() * sizeof(InstanceRecord)), 0);
            }
        }
    }

    // Records that do not follow the ids they were built for are never reused.
    Fixture f = make();
    const std::uint16_t list = renderListId(RenderListKind::Bonds, 0);
    const Ids ids = gatherRenderList(list, f.s, options);
    std::vector<InstanceRecord> records, out;
    // The records of atoms are passed off as those of bonds. Reusing them by position would draw
    // the wrong entities, so the entity in each record has to be checked against the ids.
    ASSERT_TRUE(buildRenderList(renderListId(RenderListKind::Atoms, 0), f.s, f.atoms, records));
    EXPECT_FALSE(rebuildRenderListKeeping(list, f.s, ids, ids, records, out)) << "the records of other entities";
    // Here the records belong to the right entities, but the ids given for them run the other way
    // round, which must be noticed as well.
    Ids reversed(ids.rbegin(), ids.rend());
    ASSERT_TRUE(buildRenderList(list, f.s, ids, records));
    EXPECT_FALSE(rebuildRenderListKeeping(list, f.s, ids, reversed, records, out)) << "in another order";
    // Nor thinned in place, which then leaves them as they were.
    const std::vector<InstanceRecord> built = records;
    const Ids fewer(ids.begin(), ids.end() - 1);
    EXPECT_FALSE(dropRenderListRecords(list, f.s, fewer, reversed, records)) << "in another order";
    EXPECT_FALSE(dropRenderListRecords(list, f.s, Ids(f.atoms.begin(), f.atoms.end() - 1), f.atoms, records))
        << "the records of other entities";
    EXPECT_FALSE(addRenderListRecords(list, f.s, ids, reversed, records)) << "in another order";
    EXPECT_FALSE(addRenderListRecords(list, f.s, f.atoms, Ids(f.atoms.begin() + 1, f.atoms.end()), records))
        << "the records of other entities";
    // The ids are the same before and after, which on its own would be accepted, but a left-out
    // set that holds something makes the in-place fill refuse.
    LeftOutRecords holding;
    holding.ids = {f.atoms[0]};
    ASSERT_TRUE(buildRenderList(renderListId(RenderListKind::Atoms, 0), f.s, holding.ids, holding.records));
    EXPECT_FALSE(addRenderListRecords(list, f.s, ids, ids, records, &holding)) << "left-out records to take back";
    ASSERT_EQ(records.size(), built.size());
    EXPECT_EQ(std::memcmp(records.data(), built.data(), built.size() * sizeof(InstanceRecord)), 0);
}

// Followed through a run of changes of visibility and flags, the records of the entities a
// list dropped come back from the left-out records: a list that takes all its entities
// back (every atom shown after all were hidden) keeps them instead of building them whole,
// and each list equals a whole build, with no entity both listed and left out.
TEST(RenderListSelectionTest, RecordsOfDroppedEntitiesComeBackWithThem) {
    // The steps below capture this variable by reference, and the second pass assigns a new
    // fixture to it, so the same steps then edit the new structure.
    KeepingFixture f = keepingFixture();
    const auto setVisible = [](Structure& s, const Ids& ids, bool visible) {
        for (const std::uint32_t id : ids) EntityHandle(&s, id).setVisible(visible);
    };
    // Ids copied from the first fixture. They stay valid in the second pass only because the new
    // fixture gives its atoms the same ids, which is asserted there.
    const Ids third = {f.atoms[0], f.atoms[4], f.atoms[8]};
    struct Step {
        const char* name;
        std::function<void()> edit;
        bool atomsKept;
    };
    // The steps run in order on one structure, each starting from the state the last one left. All
    // expect the atom list to be kept, even when every atom is shown after all were hidden:
    // without left-out records that change needs a whole build, with them the records are taken
    // back.
    const std::vector<Step> steps = {
        {"every atom hidden", [&] { setVisible(*f.s, f.atoms, false); }, true},
        {"every atom shown", [&] { setVisible(*f.s, f.atoms, true); }, true},
        {"a third hidden, a bond hidden", [&] {
             // Bond 5 joins atoms 5 and 6 across a wide gap, so it is hidden by its own visibility
             // and not by lying inside its atoms.
             setVisible(*f.s, third, false);
             setVisible(*f.s, {f.bonds[5]}, false);
         }, true},
        {"every atom hidden, the selection inverted", [&] {
             // The selection changes while the atoms are not listed, so their left-out records
             // hold old flags. Records that come back in the next step must have their flags read
             // again.
             setVisible(*f.s, f.atoms, false);
             for (const std::uint32_t a : f.atoms) f.s->selection.setSelected(a, !f.s->selection.isSelected(a));
         }, true},
        {"all but the third shown, an atom unlit", [&] {
             // The third stays hidden, so its records have to remain left out over several steps
             // and come back only with the last one.
             for (const std::uint32_t a : f.atoms)
                 if (std::find(third.begin(), third.end(), a) == third.end()) EntityHandle(f.s.get(), a).setVisible(true);
             EntityHandle(f.s.get(), f.atoms[2]).setLighting(false);
         }, true},
        {"everything shown", [&] {
             setVisible(*f.s, f.atoms, true);
             setVisible(*f.s, {f.bonds[5]}, true);
         }, true},
    };
    const RendererOptions options;
    const std::vector<RenderListKind> kinds = {RenderListKind::Atoms, RenderListKind::DisplacementEllipses,
                                               RenderListKind::Bonds};
    // Each step kept the other way, then as the render list jobs do: thinned or filled in
    // place when entities only left the list or only came, the other way otherwise.
    const Ids firstAtoms = f.atoms;
    for (const bool inPlaceFirst : {false, true}) {
        SCOPED_TRACE(inPlaceFirst ? "thinned in place first" : "kept the other way");
        if (inPlaceFirst) {
            f = keepingFixture();
            ASSERT_EQ(f.atoms, firstAtoms);
        }
        // One entry per kind, carried from step to step: the ids listed last, their records, and
        // the records set aside for entities that dropped out.
        std::vector<Ids> ids(kinds.size());
        std::vector<std::vector<InstanceRecord>> records(kinds.size());
        std::vector<LeftOutRecords> leftOut(kinds.size());
        std::vector<Ids> everListed(kinds.size());  // sorted
        std::size_t thinned = 0;
        // Adds the ids listed now to all those listed before. Sorting puts equal ids side by side,
        // which std::unique needs to remove them.
        const auto noteListed = [&](std::size_t k) {
            everListed[k].insert(everListed[k].end(), ids[k].begin(), ids[k].end());
            std::sort(everListed[k].begin(), everListed[k].end());
            everListed[k].erase(std::unique(everListed[k].begin(), everListed[k].end()), everListed[k].end());
        };
        // The starting lists are built whole, so nothing is left out yet.
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            const std::uint16_t list = renderListId(kinds[k], 0);
            ids[k] = gatherRenderList(list, f.s, options);
            ASSERT_TRUE(buildRenderList(list, f.s, ids[k], records[k]));
            noteListed(k);
        }
        for (const Step& step : steps) {
            SCOPED_TRACE(step.name);
            step.edit();
            updateStructure(*f.s);
            for (std::size_t k = 0; k < kinds.size(); ++k) {
                SCOPED_TRACE(static_cast<int>(kinds[k]));
                const std::uint16_t list = renderListId(kinds[k], 0);
                const Ids now = gatherRenderList(list, f.s, options);
                std::vector<InstanceRecord> whole, kept;
                ASSERT_TRUE(buildRenderList(list, f.s, now, whole));
                bool wasKept = false;
                RecordSpan span;
                if (inPlaceFirst) {
                    // Filling is tried only if thinning refuses. Both work on the same copy, which
                    // is sound because a refusal leaves the records and the left-out set
                    // untouched.
                    kept = records[k];
                    wasKept = dropRenderListRecords(list, f.s, now, ids[k], kept, &leftOut[k], &span) ||
                              addRenderListRecords(list, f.s, now, ids[k], kept, &leftOut[k], &span);
                    thinned += wasKept ? 1 : 0;
                }
                // In the first pass this is the only way tried; in the second it takes over when a
                // list both lost and gained entities, or when the in-place ways refused for
                // another reason.
                if (!wasKept)
                    wasKept = rebuildRenderListKeeping(list, f.s, now, ids[k], records[k], kept, &leftOut[k], &span);
                if (wasKept) expectReportedSpan(records[k], kept, span);
                if (kinds[k] == RenderListKind::Atoms) {
                    EXPECT_EQ(wasKept, step.atomsKept);
                }
                if (!wasKept) {
                    // A whole build takes nothing from the left-out set, so entities that came
                    // back would be both listed and left out. Emptying the set keeps the two
                    // apart.
                    leftOut[k].clear();
                    kept = whole;
                }
                ASSERT_EQ(kept.size(), whole.size());
                if (!whole.empty()) {
                    EXPECT_EQ(std::memcmp(kept.data(), whole.data(), whole.size() * sizeof(InstanceRecord)), 0);
                }
                // An entity's records have one place, either the list or the left-out set. If they
                // were in both, a later step could bring them in twice.
                for (const std::uint32_t id : leftOut[k].ids)
                    EXPECT_EQ(std::count(now.begin(), now.end(), id), 0) << "entity " << id << " listed and left out";
                Ids held = leftOut[k].ids;
                std::sort(held.begin(), held.end());
                EXPECT_EQ(std::adjacent_find(held.begin(), held.end()), held.end()) << "an entity left out twice";
                // The next step compares with these ids and records, so an error made here would
                // also show in the steps after it.
                ids[k] = now;
                records[k] = std::move(kept);
                noteListed(k);
            }
        }
        // Guards the second pass against passing through the general way alone, which would leave
        // thinning and filling untested.
        if (inPlaceFirst) {
            EXPECT_GT(thinned, 0u) << "some step only thinned or filled a list";
        }
        // Every atom listed again: what stays left out is what some list held and holds no
        // longer (bonds inside their atoms again), with their records.
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            SCOPED_TRACE(static_cast<int>(kinds[k]));
            // everListed is sorted, so gone comes out sorted too and can be compared with the
            // sorted ids of the left-out set.
            Ids gone;
            for (const std::uint32_t id : everListed[k])
                if (std::find(ids[k].begin(), ids[k].end(), id) == ids[k].end()) gone.push_back(id);
            Ids held = leftOut[k].ids;
            std::sort(held.begin(), held.end());
            EXPECT_EQ(held, gone);
            if (kinds[k] == RenderListKind::Atoms) {
                EXPECT_TRUE(held.empty());
            }
            std::vector<InstanceRecord> built;
            // The ids are passed in the order of the left-out set, not sorted, so that built lines
            // up with the stored records one for one, including bonds that take several records
            // each.
            ASSERT_TRUE(buildRenderList(renderListId(kinds[k], 0), f.s, leftOut[k].ids, built));
            ASSERT_EQ(built.size(), leftOut[k].records.size());
            // The same records but for their flags, which are read again when they come back.
            for (std::size_t r = 0; r < built.size(); ++r) {
                InstanceRecord record = leftOut[k].records[r];
                // Stored flags may be out of date, so they are taken from the new build in a copy;
                // all other bytes must already agree.
                record.flags = built[r].flags;
                EXPECT_EQ(std::memcmp(&record, &built[r], sizeof(InstanceRecord)), 0) << "record " << r;
            }
        }

    }

    // Left-out records that do not follow their ids are never reused.
    const std::uint16_t list = renderListId(RenderListKind::Atoms, 0);
    // The ids name atoms 0 and 1, but the records are built for 1 and 0. With no previous ids or
    // records, the left-out set is the one source of records, so accepting it would draw each atom
    // in the other's place.
    LeftOutRecords wrong;
    wrong.ids = {f.atoms[0], f.atoms[1]};
    ASSERT_TRUE(buildRenderList(list, f.s, Ids{f.atoms[1], f.atoms[0]}, wrong.records));
    std::vector<InstanceRecord> out;
    EXPECT_FALSE(rebuildRenderListKeeping(list, f.s, gatherRenderList(list, f.s, options), Ids{}, {}, out, &wrong));
}

}  // namespace
