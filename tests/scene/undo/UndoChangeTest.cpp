#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "UndoTestSupport.h"
#include "scene/EntityHandle.h"
#include "scene/SceneChange.h"
#include "scene/StructureUpdate.h"

namespace {

using namespace Scene;
using Ids = std::vector<std::uint32_t>;

constexpr std::uint16_t kWholeScene = static_cast<std::uint16_t>(SnapshotKind::WholeScene);

// Undoes the last entry and gives what it told the views, nothing from before in it.
bool undoReadingChange(Structure& s, SceneChange& change) {
    {
        std::lock_guard lock(s.entityLists.updateMutex);
        s.entityLists.change.clear();
    }
    if (!s.undoHistory.undo()) return false;
    std::lock_guard lock(s.entityLists.updateMutex);
    change = s.entityLists.change;
    return true;
}

// What a view learns from an Undo: an entry that replaced tag pools names the entities
// whose tags it changed back, with their kinds.
TEST(UndoChangeTest, UndoNamesTheEntitiesWhoseTagsItRestored) {
    struct Case {
        std::string name;
        SnapshotKind kind;
        std::uint8_t aspect;
        bool onBond;  // the edit is on the first bond, else on the second atom
    };
    const std::vector<Case> cases = {
        {"an atom's lighting", SnapshotKind::Lighting, ChangedAspect::Lighting, false},
        {"an atom's selection", SnapshotKind::Selection, ChangedAspect::Selection, false},
        {"a bond's visibility", SnapshotKind::Visibility, ChangedAspect::Visibility, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undotest::Fixture f = undotest::makeFixture();
        Structure& s = *f.s;
        updateStructure(s);
        ASSERT_TRUE(s.undoHistory.push(kWholeScene, 0.0, false, true));
        const std::uint32_t target = c.onBond ? f.bonds[0] : f.atoms[1];
        EntityHandle h(&s, target);
        if (c.kind == SnapshotKind::Lighting) h.toggleLighting();
        if (c.kind == SnapshotKind::Selection) h.setSelected(!h.isSelected());
        if (c.kind == SnapshotKind::Visibility) h.setVisible(!h.isVisible());
        ASSERT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(c.kind), 0.0, true, false));
        updateStructure(s);
        SceneChange change;
        ASSERT_TRUE(undoReadingChange(s, change));
        EXPECT_EQ(change.kinds, c.onBond ? ChangedKind::Bonds : ChangedKind::Atoms);
        EXPECT_EQ(change.aspects, c.aspect);
        EXPECT_EQ(Ids(change.namedEntities().begin(), change.namedEntities().end()), Ids{target});
    }
}

// An entry of atom styles replaces whole pools shared with other kinds; its Undo and Redo
// tell the views the kinds whose values it gave back differently, in the aspects they
// differ, and nothing for what came back as it was (a copy that reads its value through its
// site, listed with it in the entry, included).
TEST(UndoChangeTest, AnAtomStyleUndoTellsTheKindsWhoseValuesItChanged) {
    using Edit = std::function<void(undotest::Fixture&, ecs::Registry&)>;
    const Color teal{0.1f, 0.5f, 0.25f, 1.0f};
    struct Case {
        std::string name;
        Edit edit;
        std::uint16_t appearance, lighting;  // the kinds told in each aspect
    };
    const auto recolour = [teal](ecs::Registry& r, std::uint32_t e) {
        r.emplaceOrReplace<ColorComponent>(toEntity(e), ColorComponent{teal});
    };
    const std::vector<Case> cases = {
        {"every atom recoloured",
         [&](undotest::Fixture& f, ecs::Registry& r) {
             for (const std::uint32_t a : f.atoms) recolour(r, a);
         },
         ChangedKind::Atoms, 0},
        {"an atom restyled and resized",
         [](undotest::Fixture& f, ecs::Registry& r) {
             r.update<UnionStyleComponent>(toEntity(f.atoms[1]), [](UnionStyleComponent& c) { c.value = 4; });
             r.patch<AtomRadiusComponent>(toEntity(f.atoms[1]), [](AtomRadiusComponent& c) { c.value = 1.75; });
         },
         ChangedKind::Atoms, 0},
        {"an atom unlit", [](undotest::Fixture& f, ecs::Registry& r) { r.remove<EnableLightingComponent>(toEntity(f.atoms[2])); },
         0, ChangedKind::Atoms},
        {"a bond unlit and an atom's matrix kept",
         [](undotest::Fixture& f, ecs::Registry& r) {
             ASSERT_TRUE(r.contains<EnableLightingComponent>(toEntity(f.bonds[1])));
             r.remove<EnableLightingComponent>(toEntity(f.bonds[1]));
             r.emplaceOrReplace<ModelMatrixComponent>(toEntity(f.atoms[0]));
         },
         ChangedKind::Atoms, ChangedKind::Bonds},
        {"an atom and the polyhedron recoloured, a bond restyled",
         [&](undotest::Fixture& f, ecs::Registry& r) {
             recolour(r, f.atoms[0]);
             recolour(r, f.polyhedron);
             r.get<BondRecordComponent>(toEntity(f.bonds[0])).style ^= 1;
         },
         ChangedKind::Atoms | ChangedKind::Polyhedra | ChangedKind::Bonds, 0},
        {"the label's colour dropped", [](undotest::Fixture& f, ecs::Registry& r) { r.remove<ColorComponent>(toEntity(f.label)); },
         ChangedKind::Labels, 0},
        {"a value set to what it was", [](undotest::Fixture& f, ecs::Registry& r) {
             const ColorComponent same = r.get<ColorComponent>(toEntity(f.atoms[0]));
             r.emplaceOrReplace<ColorComponent>(toEntity(f.atoms[0]), same);
         },
         0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undotest::Fixture f = undotest::makeFixture();
        Structure& s = *f.s;
        {
            std::unique_lock lock(s.registryMutex);
            s.registry.emplaceOrReplace<ColorComponent>(toEntity(f.label), ColorComponent{{1, 1, 1, 1}});
        }
        // A drawn copy of the third atom, reading its values through it.
        const std::uint32_t copy = s.atomManager.createCopy(f.atoms[2], AtomKind::Atom).entity;
        ASSERT_NE(copy, kNullEntity);
        updateStructure(s);
        ASSERT_TRUE(s.undoHistory.push(kWholeScene, 0.0, false, true));
        {
            std::unique_lock lock(s.registryMutex);
            ASSERT_EQ(s.registry.siteOf(toEntity(copy)), toEntity(f.atoms[2]));
            c.edit(f, s.registry);
        }
        ASSERT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::AtomStyles), 0.0, true, false));
        for (const bool redo : {false, true}) {
            SCOPED_TRACE(redo ? "redo" : "undo");
            SceneChange change;
            {
                std::lock_guard lock(s.entityLists.updateMutex);
                s.entityLists.change.clear();
            }
            ASSERT_TRUE(redo ? s.undoHistory.redo() : s.undoHistory.undo());
            {
                std::lock_guard lock(s.entityLists.updateMutex);
                change = s.entityLists.change;
            }
            EXPECT_EQ(change.kinds, c.appearance | c.lighting);
            EXPECT_EQ(change.reaches(ChangedKind::All, ChangedAspect::Appearance), c.appearance != 0);
            EXPECT_EQ(change.reaches(ChangedKind::All, ChangedAspect::Lighting), c.lighting != 0);
            EXPECT_FALSE(change.reaches(ChangedKind::All, ~(ChangedAspect::Appearance | ChangedAspect::Lighting)));
        }
    }
}

// Beyond the few an Undo forgets which entities it changed back, but not their kinds: the
// Undo of every atom hidden reaches the atoms' visibility, not the scene-wide values that
// every list reads.
TEST(UndoChangeTest, AnUndoOfManyEntitiesKeepsTheirKinds) {
    undotest::Fixture f = undotest::makeFixture();
    Structure& s = *f.s;
    for (std::size_t i = 0; i <= SceneChange::kFewEntities; ++i)
        s.atomManager.create(6, {1.5 * static_cast<double>(i), 3.0, 0.0}, "C");
    updateStructure(s);
    ASSERT_TRUE(s.undoHistory.push(kWholeScene, 0.0, false, true));
    for (const std::uint32_t a : s.entityLists.copy(&EntityListCache::atoms)) EntityHandle(&s, a).setVisible(false);
    ASSERT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::Visibility), 0.0, true, false));
    updateStructure(s);
    SceneChange change;
    ASSERT_TRUE(undoReadingChange(s, change));
    EXPECT_EQ(change.kinds, ChangedKind::Atoms);
    EXPECT_EQ(change.aspects, ChangedAspect::Visibility);
    EXPECT_FALSE(change.entitiesNamed);
    updateStructure(s);
    EXPECT_EQ(s.entityLists.copy(&EntityListCache::visibleAtoms).size(), s.entityLists.copy(&EntityListCache::atoms).size())
        << "every atom is shown again";
}

// A selection entry replaces two pools, and an entity may have changed in both: it is
// counted once against the few. Exactly the few changed in both stay named; one more does not.
TEST(UndoChangeTest, AnEntityChangedInTwoPoolsCountsOnceAgainstTheFew) {
    for (const std::size_t changed : {SceneChange::kFewEntities, SceneChange::kFewEntities + 1}) {
        SCOPED_TRACE(changed);
        undotest::Fixture f = undotest::makeFixture();
        Structure& s = *f.s;
        Ids atoms;
        for (std::size_t i = 0; i < changed; ++i)
            atoms.push_back(s.atomManager.create(6, {1.5 * static_cast<double>(i), 3.0, 0.0}, "C").entity);
        updateStructure(s);
        ASSERT_TRUE(s.undoHistory.push(kWholeScene, 0.0, false, true));
        {
            std::unique_lock lock(s.registryMutex);
            for (const std::uint32_t a : atoms) {
                ASSERT_TRUE(s.registry.contains<SelectableComponent>(toEntity(a)));
                s.registry.remove<SelectableComponent>(toEntity(a));
                s.registry.emplaceOrReplace<SelectedComponent>(toEntity(a));
            }
        }
        ASSERT_TRUE(s.undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::Selection), 0.0, true, false));
        updateStructure(s);
        SceneChange change;
        ASSERT_TRUE(undoReadingChange(s, change));
        EXPECT_EQ(change.kinds, ChangedKind::Atoms);
        EXPECT_EQ(change.aspects, ChangedAspect::Selection);
        if (changed <= SceneChange::kFewEntities) {
            Ids named(change.namedEntities().begin(), change.namedEntities().end());
            std::sort(named.begin(), named.end());
            std::sort(atoms.begin(), atoms.end());
            EXPECT_EQ(named, atoms);
        } else {
            EXPECT_FALSE(change.entitiesNamed);
        }
    }
}

} // namespace
