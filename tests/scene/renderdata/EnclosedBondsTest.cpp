#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <functional>

#include "RenderDataTestSupport.h"
#include "environment/RendererOptions.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/renderdata/EnclosedBonds.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListKind.h"
#include "scene/renderdata/RenderListSelection.h"
#include "scene/undo/EntityRemoval.h"
#include "scene/undo/SnapshotReader.h"

namespace {

using namespace renderdatatest;

constexpr std::uint16_t kOpaqueBonds = renderListId(RenderListKind::Bonds, 0);
constexpr std::uint16_t kTransparentBonds = renderListId(RenderListKind::Bonds, 1);

// Two atoms `length` apart along x, drawn at radii r1 and r2, and one bond between them.
struct BondedPair {
    BondedPair(double length, float r1, float r2, float bondRadius, std::uint8_t type = 1)
        : s(makeStructure()) {
        first = s->atomManager.create(8, {0.0, 0.0, 0.0}, "O1").entity;
        second = s->atomManager.create(1, {length, 0.0, 0.0}, "H1").entity;
        bond = s->bondManager.create(first, second, type, BondCreateMode::Plain).entity;
        std::unique_lock lock(s->registryMutex);
        AtomHandle(s.get(), first).setAtomRadius(r1).updateAtomModelMatrix();
        AtomHandle(s.get(), second).setAtomRadius(r2).updateAtomModelMatrix();
        BondHandle(s.get(), bond).setBondRadius(bondRadius);
    }

    // Whether the gather of `list` keeps the bond.
    bool drawn(bool wireframe = false, bool transparency = false, std::uint16_t list = kOpaqueBonds) {
        s->entityLists.rebuildEntityLists();
        RendererOptions options;
        options.setOption(RendererOption::Wireframe, wireframe);
        options.setOption(RendererOption::Transparency, transparency);
        const std::vector<std::uint32_t> ids = gatherRenderList(list, s, options);
        return std::find(ids.begin(), ids.end(), bond) != ids.end();
    }
    // The same through a memo of the enclosure answers, which stands or not.
    bool drawnWith(EnclosureMemo& memo, bool stands) {
        s->entityLists.rebuildEntityLists();
        const std::vector<std::uint32_t> ids = gatherRenderList(kOpaqueBonds, s, RendererOptions(), {&memo, stands});
        return std::find(ids.begin(), ids.end(), bond) != ids.end();
    }
    void setVisible(std::uint32_t atom, bool visible) {
        if (visible)
            put<Scene::VisibleComponent>(*s, atom);
        else
            drop<Scene::VisibleComponent>(*s, atom);
    }

    std::shared_ptr<Structure> s;
    std::uint32_t first = 0, second = 0, bond = 0;
};

struct EnclosureCase {
    const char* name;
    double length;
    float r1, r2, bondRadius;
    std::uint8_t type;
    bool drawn;
    std::function<void(BondedPair&)> change;
};

// r = 0.2 in two spheres of 0.6: the exact threshold is L = 2 sqrt(0.32) = 1.1314.
const EnclosureCase kCases[] = {
    {"well inside", 1.0, 0.6f, 0.6f, 0.2f, 1, false, {}},
    {"just inside the margin", 1.125, 0.6f, 0.6f, 0.2f, 1, false, {}},
    {"at the exact threshold the margin keeps it", 1.131, 0.6f, 0.6f, 0.2f, 1, true, {}},
    {"sticking out a little", 1.14, 0.6f, 0.6f, 0.2f, 1, true, {}},
    {"unequal atoms, inside", 1.19, 1.0f, 0.3f, 0.2f, 1, false, {}},
    {"unequal atoms, sticking out", 1.22, 1.0f, 0.3f, 0.2f, 1, true, {}},
    {"atom thinner than the bond, the other holds it all", 0.5, 1.0f, 0.15f, 0.2f, 1, false, {}},
    {"atom thinner than the bond, the other falls short", 0.99, 1.0f, 0.15f, 0.2f, 1, true, {}},
    // r = 0.1 in spheres of 0.6: a single bond to 1.18, a double (1.4 r off the axis) to
    // 1.10, a triple (2.8 r off) to 0.93.
    {"single bond", 1.15, 0.6f, 0.6f, 0.1f, 1, false, {}},
    {"double bond's side cylinders stick out", 1.15, 0.6f, 0.6f, 0.1f, 2, true, {}},
    {"double bond inside", 1.05, 0.6f, 0.6f, 0.1f, 2, false, {}},
    {"triple bond's side cylinders stick out", 1.05, 0.6f, 0.6f, 0.1f, 3, true, {}},
    {"double bond drawn single", 1.15, 0.6f, 0.6f, 0.1f, 2, false,
     [](BondedPair& p) { p.s->sceneContext()->visibility &= ~std::uint32_t{Scene::ShowMultipleBonds}; }},
    {"bond scale widens the drawn bond", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) { p.s->sceneContext()->bondScale = 2.0f; }},
    // Inside, but an atom not drawn as an opaque sphere keeps it.
    {"translucent atom", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) { put<Scene::ColorComponent>(*p.s, p.second, Scene::Color{1, 1, 1, 0.999f}); }},
    {"atoms switched off", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) { p.s->sceneContext()->visibility &= ~std::uint32_t{Scene::ShowAtoms}; }},
    {"hidden atom", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) { drop<Scene::VisibleComponent>(*p.s, p.first); }},
    {"deleted atom", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) { put<Scene::DeletedComponent>(*p.s, p.second); }},
    {"style 6 atom", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) { put<Scene::UnionStyleComponent>(*p.s, p.first, 6); }},
    {"ellipsoid atom", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) {
         Scene::Mat4f m{};
         {
             std::shared_lock lock(p.s->registryMutex);
             m = Scene::atomModelMatrix(*p.s, p.first).value();
         }
         m[0] = 0.8f;
         put<Scene::ModelMatrixComponent>(*p.s, p.first, m);
     }},
    {"bond end off its atom's centre", 1.0, 0.6f, 0.6f, 0.2f, 1, true,
     [](BondedPair& p) {
         std::unique_lock lock(p.s->registryMutex);
         p.s->registry.assign<Scene::CoordinateComponent>(toEntity(p.second), Scene::CoordinateComponent{{1.3, 0.0, 0.0}});
         AtomHandle(p.s.get(), p.second).updateAtomModelMatrix();
     }},
    {"opaque atoms hide a translucent bond", 1.0, 0.6f, 0.6f, 0.2f, 1, false,
     [](BondedPair& p) {
         putStyle(*p.s, p.bond, 1);
         put<Scene::BondColorComponent>(*p.s, p.bond, Scene::Color{1, 0, 0, 0.5f}, Scene::Color{1, 0, 0, 0.5f});
     }},
};

class EnclosureTest : public testing::TestWithParam<EnclosureCase> {};

TEST_P(EnclosureTest, GatherLeavesOutExactlyTheBondsHiddenInTheirAtoms) {
    const EnclosureCase& c = GetParam();
    BondedPair pair(c.length, c.r1, c.r2, c.bondRadius, c.type);
    if (c.change) c.change(pair);
    EXPECT_EQ(pair.drawn(), c.drawn);
    // Wireframe outlines the atoms, so every bond stays.
    EXPECT_TRUE(pair.drawn(true));
    std::shared_lock lock(pair.s->registryMutex);
    const EnclosedBondTest test(*pair.s);
    EXPECT_EQ(test.enclosed(pair.bond), !c.drawn);
}

// A memo filled while both atoms were drawn answers as the test itself once an atom was
// hidden and shown again, and a hidden atom still keeps the bond whatever the memo holds.
TEST_P(EnclosureTest, AMemoAcrossVisibilityChangesAnswersAsTheTest) {
    const EnclosureCase& c = GetParam();
    BondedPair pair(c.length, c.r1, c.r2, c.bondRadius, c.type);
    if (c.change) c.change(pair);
    EnclosureMemo memo;
    EXPECT_EQ(pair.drawnWith(memo, false), c.drawn);
    ASSERT_TRUE(EntityHandle(pair.s.get(), pair.second).isVisible());
    pair.setVisible(pair.second, false);
    EXPECT_TRUE(pair.drawnWith(memo, true)) << "an atom hidden";
    pair.setVisible(pair.second, true);
    EXPECT_EQ(pair.drawnWith(memo, true), c.drawn) << "shown again";
}

// A memo filled before a removal answers as the test across the removal and its Undo, whose
// changes let it stand: for the bond that stays when another bond of its atom goes, and for
// the bond that comes back with its atoms. An answer read while an atom was tagged for
// deletion, before the lists dropped it, is not kept for the bond's return.
TEST_P(EnclosureTest, AMemoAcrossARemovalAndItsUndoAnswersAsTheTest) {
    const EnclosureCase& c = GetParam();
    BondedPair pair(c.length, c.r1, c.r2, c.bondRadius, c.type);
    if (c.change) c.change(pair);
    Structure& s = *pair.s;
    if (const auto* tagged = s.registry.find<Scene::DeletedComponent>(); tagged != nullptr && !tagged->empty())
        GTEST_SKIP() << "a removal would take the tagged atom along";
    const std::uint32_t third = s.atomManager.create(6, {-2.0, 0.0, 0.0}, "C1").entity;
    s.bondManager.create(pair.first, third, 1, BondCreateMode::Plain);
    std::vector<std::uint8_t> record;
    const auto takeChange = [&] {
        std::lock_guard lock(s.entityLists.updateMutex);
        const SceneChange taken = s.entityLists.change;
        s.entityLists.change.clear();
        return taken;
    };
    const auto remove = [&](const std::vector<std::uint32_t>& atoms) {
        {
            std::lock_guard lock(s.deletionQueue.mutex);
            s.deletionQueue.markDeleted(atoms);
        }
        takeChange();
        ASSERT_TRUE(s.deletionQueue.purgeRecorded(record));
        EXPECT_TRUE(leavesEnclosures(takeChange())) << "removed";
    };
    const auto bringBack = [&] {
        SceneChange what;
        {
            std::unique_lock lock(s.registryMutex);
            SnapshotReader reader({record.data(), record.size()});
            undoRemoval(s, reader);
            what = removalChange(s.registry, removedIds(SnapshotReader({record.data(), record.size()})));
        }
        s.entityLists.raiseLevel(3, what);
        EXPECT_TRUE(leavesEnclosures(takeChange())) << "brought back";
    };
    const auto gatheredNow = [&](EnclosureMemo& memo, bool stands) {
        const std::vector<std::uint32_t> ids = gatherRenderList(kOpaqueBonds, pair.s, RendererOptions(), {&memo, stands});
        return std::find(ids.begin(), ids.end(), pair.bond) != ids.end();
    };

    const struct {
        const char* name;
        std::function<void()> edit;
    } steps[] = {
        {"another bond of an atom removed", [&] { remove({third}); }},
        {"and brought back", bringBack},
        {"the bond removed with its atoms", [&] { remove({pair.first, pair.second}); }},
        {"and brought back", bringBack},
    };
    EnclosureMemo memo;
    ASSERT_EQ(pair.drawnWith(memo, false), c.drawn);
    for (const auto& step : steps) {
        step.edit();
        const bool present = s.registry.valid(toEntity(pair.bond));
        EXPECT_EQ(pair.drawnWith(memo, true), present && c.drawn) << step.name;
    }
    // Tagged as a Delete tags it, and gathered from the lists from before the tag.
    EnclosureMemo tagged;
    put<Scene::DeletedComponent>(s, pair.second);
    EXPECT_TRUE(gatheredNow(tagged, false)) << "a deleted atom keeps the bond";
    drop<Scene::DeletedComponent>(s, pair.second);
    EXPECT_EQ(gatheredNow(tagged, true), c.drawn) << "back without the tag";
}

INSTANTIATE_TEST_SUITE_P(Cases, EnclosureTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EnclosureCase>& row) {
                             std::string name = row.param.name;
                             std::replace_if(name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST(EnclosedBondRebuildTest, ShrinkingTheAtomsBringsTheBondBack) {
    BondedPair pair(1.0, 0.6f, 0.6f, 0.2f);
    ASSERT_FALSE(pair.drawn());
    {
        std::unique_lock lock(pair.s->registryMutex);
        AtomHandle(pair.s.get(), pair.first).setAtomRadius(0.3f).updateAtomModelMatrix();
    }
    EXPECT_TRUE(pair.drawn());
}

TEST(EnclosedBondRebuildTest, TheTransparentListLeavesOutAnEnclosedTranslucentBond) {
    BondedPair pair(1.0, 0.6f, 0.6f, 0.2f);
    putStyle(*pair.s, pair.bond, 1);
    put<Scene::BondColorComponent>(*pair.s, pair.bond, Scene::Color{1, 0, 0, 0.5f}, Scene::Color{1, 0, 0, 0.5f});
    EXPECT_FALSE(pair.drawn(false, true, kTransparentBonds));
    EXPECT_FALSE(pair.drawn(false, true, kOpaqueBonds));
    EXPECT_TRUE(pair.drawn(true, true, kTransparentBonds));
}

// A memo that stands answers what it found, even for values changed since (its owner lets
// it stand only when none did); one that does not stand, or whose scene values differ, is
// forgotten and the bond measured again.
TEST(EnclosedBondRebuildTest, AMemoAnswersOnlyWhileItStandsAndTheSceneValuesAreTheSame) {
    BondedPair pair(1.0, 0.6f, 0.6f, 0.2f);
    EnclosureMemo memo;
    ASSERT_FALSE(pair.drawnWith(memo, false));
    {
        std::unique_lock lock(pair.s->registryMutex);
        AtomHandle(pair.s.get(), pair.first).setAtomRadius(0.3f).updateAtomModelMatrix();
    }
    EXPECT_FALSE(pair.drawnWith(memo, true)) << "the memo answers";
    EXPECT_TRUE(pair.drawnWith(memo, false)) << "measured again";
    {
        std::unique_lock lock(pair.s->registryMutex);
        AtomHandle(pair.s.get(), pair.first).setAtomRadius(0.6f).updateAtomModelMatrix();
    }
    pair.s->sceneContext()->bondScale = 2.0f;
    EXPECT_TRUE(pair.drawnWith(memo, true)) << "a wider bond sticks out";
    pair.s->sceneContext()->bondScale = 1.0f;
    EXPECT_FALSE(pair.drawnWith(memo, true)) << "and the narrow one is inside again";
}

TEST(CylinderInsideSpheresTest, NaNAndNegativeValuesNeverCountAsInside) {
    const double nan = std::nan("");
    EXPECT_FALSE(cylinderInsideSpheres(nan, 1.0, 1.0, 1.0));
    EXPECT_FALSE(cylinderInsideSpheres(0.1, nan, 1.0, 1.0));
    EXPECT_FALSE(cylinderInsideSpheres(0.1, 0.5, nan, nan));
    EXPECT_FALSE(cylinderInsideSpheres(0.1, 0.5, -1.0, -1.0));
    EXPECT_TRUE(cylinderInsideSpheres(0.1, 0.5, nan, 1.0));
}

}  // namespace
