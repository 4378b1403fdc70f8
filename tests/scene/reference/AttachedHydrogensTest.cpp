/*
 * Builds a carbon with an implicit hydrogen count and a chosen number of real hydrogens, runs the
 * asymmetric-unit and unit-cell steps in that order, and counts the atoms that still carry the
 * implicit count. The count must go only when enough real hydrogens are there to replace it.
 */
#include "scene/reference/UnitCellAtoms.h"

#include <mutex>
#include <shared_mutex>

#include <gtest/gtest.h>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/reference/UnitCell.h"

using namespace Scene;

namespace {

// A methyl carbon in P1 whose file also counts three implicit hydrogens: once its
// hydrogens are atoms of their own, the implicit count would count them twice.
class AttachedHydrogensTest : public ::testing::Test {
protected:
    Structure s{nullptr, kNoDefaultView | kNoDefaultLights};

    std::uint32_t site(std::uint8_t z, const Vec3d& f, std::int32_t id) {
        const AtomHandle h = s.atomManager.create(z, {0, 0, 0}, "A", AtomKind::AsymmetricUnit);
        // Taken only after create has returned. The direct registry writes below need the
        // exclusive lock.
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, h.entity).setFractionalCoordinate(f);
        s.registry.emplaceOrReplace<AtomIDComponent>(toEntity(h.entity), id, id);
        return h.entity;
    }

    void methyl(int explicitHydrogens) {
        *s.unitCellContext() = UnitCellContext(100, 10, 10, 10, 90, 90, 90);
        const std::uint32_t carbon = site(6, {0.5, 0.5, 0.5}, 1);
        {
            std::unique_lock lock(s.registryMutex);
            AtomHandle(&s, carbon).setAttachedHydrogens(3);
        }
        // On cell edges of 10 these fractions put each hydrogen 1.09 from the carbon, a normal C-H
        // bond length, so they are found as its neighbours.
        const Vec3d offsets[3] = {{0.109, 0, 0}, {0, 0.109, 0}, {0, 0, 0.109}};
        for (int i = 0; i < explicitHydrogens; ++i) {
            const Vec3d f{0.5 + offsets[i][0], 0.5 + offsets[i][1], 0.5 + offsets[i][2]};
            site(1, f, 2 + i);
        }
    }

    int sitesWithImplicitHydrogens() {
        // Pending changes are applied before the shared lock is taken, so the count sees the
        // finished state.
        ApplyPendingUpdate{}.execute(s);
        std::shared_lock lock(s.registryMutex);
        int n = 0;
        for (ecs::Entity e : s.registry.entities().live())
            if (s.registry.contains<AttachedHydrogenComponent>(e)) ++n;
        return n;
    }
};

TEST_F(AttachedHydrogensTest, ImplicitHydrogensGoWhenTheAtomsArePresent) {
    methyl(3);
    ASSERT_TRUE(finalizeAsymmetricUnit(s));
    ASSERT_TRUE(generateUnitCellAtoms(s));
    EXPECT_EQ(sitesWithImplicitHydrogens(), 0);
}

TEST_F(AttachedHydrogensTest, ImplicitHydrogensStayWhenTooFewArePresent) {
    // Two real hydrogens against a count of three: the count stays as it is and is not lowered to
    // one.
    methyl(2);
    ASSERT_TRUE(finalizeAsymmetricUnit(s));
    ASSERT_TRUE(generateUnitCellAtoms(s));
    EXPECT_GE(sitesWithImplicitHydrogens(), 2) << "the asymmetric-unit and unit-cell atoms keep their count";
}

TEST_F(AttachedHydrogensTest, WithoutACellNothingIsDone) {
    // No cell was set on this structure, and the function reports that by returning false.
    EXPECT_FALSE(removeRedundantAttachedHydrogens(s));
}

} // namespace
