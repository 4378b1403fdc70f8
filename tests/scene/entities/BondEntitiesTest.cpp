#include <gtest/gtest.h>

#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

BondDesignStyle metalDesign(std::uint8_t, std::uint8_t, std::uint8_t) {
    BondDesignStyle d;
    d.colors = {std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}, std::array<float, 4>{0.4f, 0.5f, 0.6f, 0.5f}};
    d.bondStyle = 2;
    d.radius = 0.1f;
    d.fragments = 3;
    d.lighting = 0;
    return d;
}

class BondEntitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        s = emptyStructure();
        a = s->atomManager.create(6, {0, 0, 0}, "").entity;
        b = s->atomManager.create(6, {0, 0, 2}, "").entity;
    }

    template <class T>
    T& component(std::uint32_t id) {
        return s->registry.get<T>(ecs::toEntity(id));
    }

    std::unique_ptr<Structure> s;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

TEST_F(BondEntitiesTest, ConnectivityStoresTheSmallerIdFirstAndModesGuardDuplicates) {
    const BondHandle bond = s->bondManager.create(b, a, 1, BondCreateMode::RefuseDuplicate);
    ASSERT_FALSE(bond.isNull());
    EXPECT_EQ(component<Scene::BondConnectivityComponent>(bond.entity).first, a);
    EXPECT_EQ(component<Scene::BondConnectivityComponent>(bond.entity).second, b);
    EXPECT_TRUE(s->bondManager.create(a, b, 1, BondCreateMode::RefuseDuplicate).isNull());
    EXPECT_TRUE(s->bondManager.create(b, a, 1, BondCreateMode::RefuseDuplicate).isNull());
    EXPECT_FALSE(s->bondManager.create(a, b, 1, BondCreateMode::Plain).isNull());
    EXPECT_EQ(s->registry.find<Scene::BondComponent>()->size(), 2u);
    EXPECT_TRUE(s->bondManager.create(a, a, 1, BondCreateMode::Plain).isNull());
    EXPECT_TRUE(s->bondManager.create(a, kNullEntity, 1, BondCreateMode::Plain).isNull());
    EXPECT_EQ(s->bondManager.bondsOfAtom(a).size(), 2u);
    EXPECT_TRUE(s->bondManager.bondsOfAtom(bond.entity).empty());
    EXPECT_TRUE(s->bondManager.isBond(bond.entity));
    EXPECT_FALSE(s->bondManager.isBond(a));
}

// The one-pass index must give each listed atom exactly what bondsOfAtom gives it, order
// included, after removals have reordered the storage and with a dead atom's index reused.
TEST_F(BondEntitiesTest, BondsOfAtomsGivesEachPositionWhatBondsOfAtomGives) {
    EXPECT_TRUE(s->bondManager.bondsOfAtoms(std::vector<std::uint32_t>{a})[0].empty());  // no bond storage yet
    const std::uint32_t c = s->atomManager.create(8, {0, 2, 0}, "").entity;
    const std::uint32_t d = s->atomManager.create(8, {2, 2, 0}, "").entity;  // never bonded
    const std::uint32_t e = s->atomManager.create(1, {0, 3, 0}, "").entity;
    const std::uint32_t first = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    const std::uint32_t ab = s->bondManager.create(b, a, 1, BondCreateMode::Plain).entity;  // a second a–b bond
    s->bondManager.create(b, c, 1, BondCreateMode::Plain);
    s->bondManager.create(c, a, 2, BondCreateMode::Plain);
    s->bondManager.create(c, e, 1, BondCreateMode::Plain);
    s->registry.destroy(ecs::toEntity(first));  // the last bond moves into its slot
    s->registry.destroy(ecs::toEntity(e));      // gone without the queue: its bond stays
    const std::uint32_t f = s->atomManager.create(1, {0, 4, 0}, "").entity;
    ASSERT_EQ(ecs::toIndex(ecs::toEntity(f)), ecs::toIndex(ecs::toEntity(e)));  // the freed index, a new version

    const std::vector<std::uint32_t> list = {a, b, a, ab, kNullEntity, d, c, e, f};
    const BondsOfAtoms index = s->bondManager.bondsOfAtoms(list);
    ASSERT_EQ(index.size(), list.size());
    for (std::size_t p = 0; p < list.size(); ++p) {
        SCOPED_TRACE(p);
        const std::span<const std::uint32_t> bonds = index[p];
        EXPECT_EQ(std::vector<std::uint32_t>(bonds.begin(), bonds.end()), s->bondManager.bondsOfAtom(list[p]));
    }
    EXPECT_EQ(index[0].size(), 2u);
    EXPECT_EQ(index[6].size(), 3u);  // c still counts its bond to the dead atom
    EXPECT_TRUE(index[8].empty());   // f holds e's index, but not its bonds
}

TEST_F(BondEntitiesTest, DefaultDesignAndGeometryAlongZ) {
    s->bondAngleTable.rebuildFlag = 0;
    const BondHandle bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    EXPECT_EQ(s->bondAngleTable.rebuildFlag.load(), 1);
    std::shared_lock lock(s->registryMutex);
    const Scene::Color orange{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
    EXPECT_EQ(component<Scene::BondColorComponent>(bond.entity).first, orange);
    EXPECT_EQ(component<Scene::RadiusComponent>(bond.entity).value, 0.07f);
    EXPECT_EQ(component<Scene::UnionStyleComponent>(bond.entity).value, 0);
    EXPECT_EQ(component<Scene::BondTypeComponent>(bond.entity).fragments, 1);
    EXPECT_TRUE(s->registry.contains<Scene::EnableLightingComponent>(ecs::toEntity(bond.entity)));
    EXPECT_EQ(bond.coordinate(), (Scene::Vec3d{0, 0, 1}));
    EXPECT_EQ(bond.bondLength(), 2.0f);
    const float r = 0.07f;
    EXPECT_EQ(component<Scene::ModelMatrixComponent>(bond.entity).value,
              (Scene::Mat4f{r, 0, 0, 0, 0, r, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1}));
    EXPECT_EQ(component<Scene::RotationMatrixComponent>(bond.entity).value, Scene::identityMat4f());
}

TEST_F(BondEntitiesTest, RotationsOfTheThreeCases) {
    const auto c = s->atomManager.create(6, {1, 0, 0}, "").entity;
    const BondHandle down = s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    const BondHandle sideways = s->bondManager.create(a, c, 1, BondCreateMode::Plain);
    std::unique_lock lock(s->registryMutex);
    // Flip the first bond by swapping the atoms' places.
    component<Scene::CoordinateComponent>(a).value = {0, 0, 2};
    component<Scene::CoordinateComponent>(b).value = {0, 0, 0};
    BondHandle(down).updateBondModelMatrix();
    EXPECT_EQ(component<Scene::NormalizedDirectionComponent>(down.entity).value, (Scene::Vec3f{0, 0, -1}));
    EXPECT_EQ(component<Scene::RotationMatrixComponent>(down.entity).value,
              (Scene::Mat4f{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
    component<Scene::CoordinateComponent>(a).value = {0, 0, 0};
    BondHandle(sideways).updateBondModelMatrix();
    EXPECT_EQ(component<Scene::RotationMatrixComponent>(sideways.entity).value,
              (Scene::Mat4f{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    // Coincident atoms: zero length, direction +z, zero third column.
    component<Scene::CoordinateComponent>(c).value = {0, 0, 0};
    BondHandle(sideways).updateBondModelMatrix();
    EXPECT_EQ(BondHandle(sideways).bondLength(), 0.0f);
    EXPECT_EQ(component<Scene::NormalizedDirectionComponent>(sideways.entity).value, (Scene::Vec3f{0, 0, 1}));
    EXPECT_EQ(component<Scene::ModelMatrixComponent>(sideways.entity).value[10], 0.0f);
}

TEST_F(BondEntitiesTest, DesignsComeFromTheCallbackExceptWhenRestoring) {
    StructureCallbacks callbacks;
    callbacks.bondDesign = &metalDesign;
    auto designed = emptyStructure(&callbacks);
    const auto x = designed->atomManager.create(26, {0, 0, 0}, "").entity;
    const auto y = designed->atomManager.create(26, {0, 0, 1}, "").entity;
    const BondHandle bond = designed->bondManager.create(x, y, 14, BondCreateMode::Plain);
    designed->bondAngleTable.rebuildFlag = 0;
    const BondHandle restored = designed->bondManager.create(x, y, 14, BondCreateMode::Restore);
    EXPECT_EQ(designed->bondAngleTable.rebuildFlag.load(), 0);
    std::shared_lock lock(designed->registryMutex);
    auto& r = designed->registry;
    EXPECT_EQ(r.get<Scene::BondTypeComponent>(ecs::toEntity(bond.entity)).type, 14);
    EXPECT_EQ(r.get<Scene::BondTypeComponent>(ecs::toEntity(bond.entity)).fragments, 3);
    EXPECT_EQ(r.get<Scene::UnionStyleComponent>(ecs::toEntity(bond.entity)).value, 2);
    EXPECT_FALSE(r.contains<Scene::EnableLightingComponent>(ecs::toEntity(bond.entity)));
    EXPECT_EQ(bond.bondFirstColor(), (Scene::Color{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_FALSE(bond.isBondOpaque());
    // The restored bond keeps the built-in design and its placeholder geometry.
    EXPECT_EQ(r.get<Scene::RadiusComponent>(ecs::toEntity(restored.entity)).value, 0.07f);
    EXPECT_EQ(r.get<Scene::LengthComponent>(ecs::toEntity(restored.entity)).value, 1.0f);
    EXPECT_EQ(r.get<Scene::ModelMatrixComponent>(ecs::toEntity(restored.entity)).value, Scene::identityMat4f());
}

TEST_F(BondEntitiesTest, HalfColoursFollowStyleAndLivingAtoms) {
    const BondHandle bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    {
        std::unique_lock lock(s->registryMutex);
        AtomHandle(s.get(), a).setColor({0, 0, 1, 1});
        EXPECT_EQ(bond.bondFirstColor(), (Scene::Color{0, 0, 1, 1}));
        BondHandle(bond).setStyle(1).setBondColors({0, 1, 0, 1});
        EXPECT_EQ(bond.bondSecondColor(), (Scene::Color{0, 1, 0, 1}));
        BondHandle(bond).setStyle(0);
    }
    {
        std::unique_lock lock(s->registryMutex);
        s->registry.destroy(ecs::toEntity(a));  // gone without the queue, as a restore can leave it
    }
    // Called under the shared lock, as the render side does: no second lock is taken.
    std::shared_lock lock(s->registryMutex);
    EXPECT_EQ(bond.bondFirstColor(), (Scene::Color{1.0f, 0.549f, 0.0f, 1.0f}));
}

}  // namespace
