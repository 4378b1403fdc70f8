#include "scene/renderdata/RenderListSelection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/SceneChange.h"
#include "scene/SceneTestSupport.h"
#include "scene/StructureUpdate.h"
#include "scene/RegistryIds.h"
#include "scene/components/Tags.h"
#include "scene/renderdata/RenderListBuilders.h"
#include "scene/renderdata/RenderListKind.h"

namespace {

using namespace scenetest;
namespace K = ChangedKind;
namespace A = ChangedAspect;
using Ids = std::vector<std::uint32_t>;

SceneChange named(std::uint16_t kinds, std::uint8_t aspects, const Ids& ids) {
    SceneChange c;
    c.add(kinds, aspects, ids);
    return c;
}

SceneChange unnamed(std::uint16_t kinds, std::uint8_t aspects) {
    SceneChange c;
    c.add(kinds, aspects);
    return c;
}

std::vector<std::uint16_t> listsOfKinds(std::initializer_list<RenderListKind> kinds) {
    std::vector<std::uint16_t> ids;
    for (RenderListKind kind : kinds) {
        ids.push_back(renderListId(kind, 0));
        ids.push_back(renderListId(kind, 1));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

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

    SceneChange widened = c;
    widened.merge(unnamed(K::Boxes, A::Appearance));
    EXPECT_FALSE(widened.entitiesNamed);
    EXPECT_TRUE(widened.namedEntities().empty()) << "a change that did not name its entities reaches them all";
    widened.merge(named(K::Atoms, A::Lighting, {1}));
    EXPECT_TRUE(widened.namedEntities().empty()) << "once unnamed, a later named part cannot narrow it";

    SceneChange many = named(K::Atoms, A::Appearance, Ids(SceneChange::kFewEntities, 3));
    EXPECT_TRUE(many.entitiesNamed);
    many.merge(named(K::Atoms, A::Appearance, {4}));
    EXPECT_FALSE(many.entitiesNamed) << "beyond the few the entities are forgotten";
    EXPECT_TRUE(many.entities.empty());

    // Nothing to record leaves a change as it was.
    SceneChange none;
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
    const std::vector<std::uint16_t> atoms = listsOfKinds({L::Atoms, L::DisplacementEllipses});
    const std::vector<std::uint16_t> atomsAndBonds = listsOfKinds({L::Atoms, L::DisplacementEllipses, L::Bonds});
    struct Case {
        std::string name;
        SceneChange change;
        std::vector<std::uint16_t> lists;
        std::uint8_t caches;
    };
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
    const auto taken = [&] {
        std::lock_guard lock(s->entityLists.updateMutex);
        SceneChange c = s->entityLists.change;
        s->entityLists.change.clear();
        s->entityLists.listsChanged = 0;
        return c;
    };
    EXPECT_EQ(taken().kinds, K::All) << "a structure no view has read counts as wholly changed";

    s->entityLists.markSelectionChanged();
    SceneChange c = taken();
    EXPECT_EQ(c.kinds, K::All);
    EXPECT_EQ(c.aspects, A::Selection);

    s->entityLists.raiseLevel(1, named(K::Atoms, A::Selection, {42}));
    EXPECT_EQ(level(*s), 1);
    c = taken();
    EXPECT_EQ(c.kinds, K::Atoms);
    EXPECT_EQ(Ids(c.namedEntities().begin(), c.namedEntities().end()), Ids{42});

    markDrawnValuesChanged(*s, named(K::Atoms, A::Lighting, {8}));
    {
        std::lock_guard lock(s->entityLists.updateMutex);
        EXPECT_EQ(s->entityLists.listsChanged, 1) << "a drawn value asks the views to restart";
    }
    c = taken();
    EXPECT_EQ(renderListsReached(c), listsOfKinds({RenderListKind::Atoms, RenderListKind::DisplacementEllipses}));

    markDrawnValuesChanged(*s);
    EXPECT_EQ(taken().kinds, K::All) << "an unnamed drawn change may touch any kind";

    s->entityLists.raiseLevel(3);
    EXPECT_EQ(renderListsReached(taken()), allCpuLists());
}

// A change of only some entities' selection or lighting leaves every record where it is:
// rewriting the named records' flags gives the bytes a new build gives.
TEST(RenderListSelectionTest, RewritingTheNamedFlagsGivesWhatABuildGives) {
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
        std::unique_lock lock(s->registryMutex);
        s->registry.remove<Scene::EnableLightingComponent>(toEntity(atoms[2]));
        s->registry.emplace<Scene::SelectedComponent>(toEntity(atoms[0]));
    }
    EXPECT_TRUE(rewriteRecordFlags(*s, Ids{atoms[2], atoms[0]}, records));
    std::vector<InstanceRecord> built;
    ASSERT_TRUE(buildRenderList(list, s, atoms, built));
    ASSERT_EQ(built.size(), records.size());
    EXPECT_EQ(std::memcmp(built.data(), records.data(), built.size() * sizeof(InstanceRecord)), 0);
    EXPECT_FALSE(rewriteRecordFlags(*s, Ids{atoms[2]}, records)) << "flags already current change nothing";
}

}  // namespace
