#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "scene/Composition.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/BondGeometry.h"
#include "scene/entities/BondValues.h"
#include "scene/entities/EntityStyle.h"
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
        // The entity's own value: no copy reads through these entities.
        return s->registry.storage<T>().get(ecs::toEntity(id));
    }

    std::unique_ptr<Structure> s;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
};

TEST_F(BondEntitiesTest, ConnectivityStoresTheSmallerIdFirstAndModesGuardDuplicates) {
    const BondHandle bond = s->bondManager.create(b, a, 1, BondCreateMode::RefuseDuplicate);
    ASSERT_FALSE(bond.isNull());
    EXPECT_EQ(component<Scene::BondRecordComponent>(bond.entity).first, a);
    EXPECT_EQ(component<Scene::BondRecordComponent>(bond.entity).second, b);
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
    const ecs::Entity e = ecs::toEntity(bond.entity);
    EXPECT_EQ(Scene::bondColorsOf(s->registry, e).first, orange);
    EXPECT_EQ(Scene::bondRadiusOf(s->registry, e), 0.07f);
    // The defaults read as the bond's values without being stored with it.
    EXPECT_FALSE(s->registry.contains<Scene::BondColorComponent>(e));
    EXPECT_FALSE(s->registry.contains<Scene::RadiusComponent>(e));
    EXPECT_EQ(component<Scene::BondRecordComponent>(bond.entity).style, 0);
    EXPECT_EQ(component<Scene::BondRecordComponent>(bond.entity).fragments, 1);
    EXPECT_TRUE(s->registry.contains<Scene::EnableLightingComponent>(ecs::toEntity(bond.entity)));
    EXPECT_EQ(bond.coordinate(), (Scene::Vec3d{0, 0, 1}));
    EXPECT_EQ(bond.bondLength(), 2.0f);
    const float r = 0.07f;
    EXPECT_EQ(Scene::bondFrameOf(*s, bond.entity).model, (Scene::Mat4f{r, 0, 0, 0, 0, r, 0, 0, 0, 0, 2, 0, 0, 0, 1, 1}));
    EXPECT_EQ(Scene::bondFrameOf(*s, bond.entity).rotation, Scene::identityMat4f());
    // The matrices, the direction and the length are derived where they are used: no bond
    // keeps them, only its centre as its coordinate.
    EXPECT_FALSE((s->registry.containsAny<Scene::ModelMatrixComponent, Scene::RotationMatrixComponent,
                                          Scene::DirectionComponent, Scene::NormalizedDirectionComponent,
                                          Scene::LengthComponent>(ecs::toEntity(bond.entity))));
}

TEST_F(BondEntitiesTest, RotationsOfTheThreeCases) {
    const auto c = s->atomManager.create(6, {1, 0, 0}, "").entity;
    const BondHandle down = s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    const BondHandle sideways = s->bondManager.create(a, c, 1, BondCreateMode::Plain);
    std::unique_lock lock(s->registryMutex);
    // Flip the first bond by swapping the atoms' places.
    component<Scene::CoordinateComponent>(a).value = {0, 0, 2};
    component<Scene::CoordinateComponent>(b).value = {0, 0, 0};
    EXPECT_EQ(Scene::bondAxisOf(s->registry, down.entity)->unit, (Scene::Vec3f{0, 0, -1}));
    EXPECT_EQ(Scene::bondFrameOf(*s, down.entity).rotation,
              (Scene::Mat4f{1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}));
    component<Scene::CoordinateComponent>(a).value = {0, 0, 0};
    EXPECT_EQ(Scene::bondFrameOf(*s, sideways.entity).rotation,
              (Scene::Mat4f{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}));
    // Coincident atoms: zero length, direction +z, zero third column.
    component<Scene::CoordinateComponent>(c).value = {0, 0, 0};
    EXPECT_EQ(BondHandle(sideways).bondLength(), 0.0f);
    EXPECT_EQ(Scene::bondAxisOf(s->registry, sideways.entity)->unit, (Scene::Vec3f{0, 0, 1}));
    EXPECT_EQ(Scene::bondFrameOf(*s, sideways.entity).model[10], 0.0f);
}

// A bond's length, direction and frame are its atoms' as they are now, with no update in
// between; without both atoms' coordinates there is no axis to draw.
TEST_F(BondEntitiesTest, GeometryFollowsTheAtomsAsTheyAreNow) {
    const BondHandle bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain);
    std::unique_lock lock(s->registryMutex);
    component<Scene::CoordinateComponent>(b).value = {0, 3, 4};
    EXPECT_EQ(bond.bondLength(), 5.0f);
    const std::optional<Scene::BondAxis> axis = Scene::bondAxisOf(s->registry, bond.entity);
    ASSERT_TRUE(axis.has_value());
    EXPECT_EQ(axis->direction, (Scene::Vec3d{0, 3, 4}));
    EXPECT_EQ(axis->middle, (Scene::Vec3d{0, 1.5, 2}));
    EXPECT_EQ(axis->length, 5.0f);
    EXPECT_EQ(axis->unit[0], 0.0f);
    EXPECT_NEAR(axis->unit[1], 0.6f, 1e-6f);
    EXPECT_NEAR(axis->unit[2], 0.8f, 1e-6f);
    const Scene::Mat4f model = Scene::bondFrameOf(*s, bond.entity).model;
    EXPECT_EQ((Scene::Vec3f{model[8], model[9], model[10]}), (Scene::Vec3f{0, 3, 4}));
    EXPECT_EQ((Scene::Vec3f{model[12], model[13], model[14]}), (Scene::Vec3f{0, 1.5f, 2}));
    // The centre, for what places entities by one point, is derived too: no bond stores it.
    EXPECT_FALSE(s->registry.contains<Scene::CoordinateComponent>(ecs::toEntity(bond.entity)));
    EXPECT_EQ(bond.coordinate(), (Scene::Vec3d{0, 1.5, 2}));
    EXPECT_EQ(Scene::entityCoordinate(s->registry, bond.entity), (Scene::Vec3d{0, 1.5, 2}));
    EXPECT_EQ(Scene::entityCoordinate(s->registry, b), (Scene::Vec3d{0, 3, 4}));

    EXPECT_FALSE(Scene::bondAxisOf(s->registry, a).has_value()) << "an atom is no bond";
    s->registry.remove<Scene::CoordinateComponent>(ecs::toEntity(a));
    EXPECT_FALSE(Scene::bondAxisOf(s->registry, bond.entity).has_value());
    EXPECT_EQ(bond.bondLength(), 0.0f);
    EXPECT_EQ(Scene::bondFrameOf(*s, bond.entity).model, Scene::Mat4f{});
    EXPECT_FALSE(Scene::entityCoordinate(s->registry, bond.entity).has_value());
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
    EXPECT_EQ(r.get<Scene::BondRecordComponent>(ecs::toEntity(bond.entity)).type, 14);
    EXPECT_EQ(r.get<Scene::BondRecordComponent>(ecs::toEntity(bond.entity)).fragments, 3);
    EXPECT_EQ(r.get<Scene::BondRecordComponent>(ecs::toEntity(bond.entity)).style, 2);
    EXPECT_FALSE(r.contains<Scene::EnableLightingComponent>(ecs::toEntity(bond.entity)));
    EXPECT_EQ(bond.bondFirstColor(), (Scene::Color{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_FALSE(bond.isBondOpaque());
    // The restored bond keeps the built-in design; its centre is its atoms' as for any bond.
    EXPECT_EQ(Scene::bondRadiusOf(r, ecs::toEntity(restored.entity)), 0.07f);
    EXPECT_EQ(restored.coordinate(), (Scene::Vec3d{0, 0, 0.5}));
}

// A bond's style lives in its record, whichever way the bond was made, and reads and sets
// there through the one helper every kind goes through; a design outside the bond styles
// (a hand-edited rule) keeps the last, which draws the bond in its own colours as before.
TEST_F(BondEntitiesTest, ABondsStyleLivesInItsRecordHoweverItIsMade) {
    struct DesignCase {
        std::uint32_t design;
        std::int32_t kept;
    };
    for (const DesignCase c : {DesignCase{0, 0}, DesignCase{3, 3}, DesignCase{7, 3}, DesignCase{0xFFFFFFFFu, 3}}) {
        SCOPED_TRACE(c.design);
        static std::uint32_t design = 0;
        design = c.design;
        StructureCallbacks callbacks;
        callbacks.bondDesign = [](std::uint8_t, std::uint8_t, std::uint8_t) {
            BondDesignStyle d;
            d.bondStyle = design;
            return d;
        };
        auto t = emptyStructure(&callbacks);
        const auto x = t->atomManager.create(6, {0, 0, 0}, "").entity;
        const auto y = t->atomManager.create(6, {0, 0, 1}, "").entity;
        const auto z = t->atomManager.create(6, {0, 1, 0}, "").entity;
        const std::uint32_t one = t->bondManager.create(x, y, 1, BondCreateMode::Plain).entity;
        ASSERT_EQ(t->bondManager.createPlain({{x, z, 1}}), 1u);
        const std::uint32_t many = t->bondManager.bondsOfAtom(z).at(0);
        std::unique_lock lock(t->registryMutex);
        auto& r = t->registry;
        for (const std::uint32_t bond : {one, many}) {
            const ecs::Entity e = ecs::toEntity(bond);
            EXPECT_EQ(r.get<Scene::BondRecordComponent>(e).style, c.kept);
            EXPECT_EQ(Scene::entityStyle(r, e), std::optional<std::int32_t>(c.kept));
            EXPECT_EQ(r.tryGet<Scene::UnionStyleComponent>(e), nullptr);
        }
        const ecs::Entity e = ecs::toEntity(one);
        for (const auto& [set, kept] : {std::pair{1, 1}, std::pair{-4, 0}, std::pair{9, 3}, std::pair{2, 2}}) {
            BondHandle(t.get(), one).setStyle(set);
            EXPECT_EQ(Scene::entityStyle(r, e), std::optional<std::int32_t>(kept)) << set;
        }
        EXPECT_EQ(r.tryGet<Scene::UnionStyleComponent>(e), nullptr);
        // Any other kind keeps its style in its component; an atom made without one has it too.
        Scene::setEntityStyle(r, ecs::toEntity(x), 5);
        EXPECT_EQ(r.get<Scene::UnionStyleComponent>(ecs::toEntity(x)).value, 5);
        EXPECT_EQ(Scene::entityStyleOr(r, ecs::toEntity(x), -1), 5);
        EXPECT_EQ(Scene::entityStyle(r, ecs::null), std::nullopt);
    }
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

// Everything a later step can observe of the registry's order: each storage's slots with
// the bytes of its plain values, and the entity pool's live and released ids.
struct Layout {
    std::map<std::string, std::vector<std::uint32_t>> slots;
    std::map<std::string, std::vector<unsigned char>> values;
    std::vector<std::uint32_t> pool;
    std::size_t inUse = 0;
    bool operator==(const Layout&) const = default;
};

constexpr const char* kOwning[] = {"Tag", "Note", "Children", "Hull"};

Layout layoutOf(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    Layout layout;
    for (const ecs::SparseSet* storage : s.registry.storages()) {
        const std::string name(storage->typeName());
        auto& slots = layout.slots[name];
        for (const ecs::Entity e : storage->entities()) slots.push_back(toId(e));
        // Texts, sets and hulls own memory elsewhere: their order is in the slots.
        const bool owning = std::any_of(std::begin(kOwning), std::end(kOwning),
                                        [&](const char* part) { return name.find(part) != std::string::npos; });
        if (!storage->holdsValues() || owning) continue;
        const auto* bytes = static_cast<const unsigned char*>(storage->rawValues());
        layout.values[name].assign(bytes, bytes + storage->size() * storage->valueSize());
    }
    for (const ecs::Entity e : s.registry.entities().packed()) layout.pool.push_back(toId(e));
    layout.inUse = s.registry.entities().inUse();
    return layout;
}

BondDesignStyle alternatingDesign(std::uint8_t type, std::uint8_t, std::uint8_t second) {
    BondDesignStyle d;
    d.radius = 0.05f + 0.01f * type;
    d.lighting = second == 8 ? 0 : 1;
    return d;
}

// Atoms on a bent line and bonds between them, with a removal that reorders the storages
// and a named atom, so that a batch step has a layout worth keeping.
struct BondedChain {
    std::unique_ptr<Structure> s;
    std::vector<std::uint32_t> atoms;
    std::vector<std::uint32_t> bonds;

    explicit BondedChain(const StructureCallbacks* callbacks = nullptr, int atomCount = 12)
        : s(emptyStructure(callbacks)) {
        for (int i = 0; i < atomCount; ++i)
            atoms.push_back(s->atomManager.create(i % 3 == 0 ? 8 : 6, {1.1 * i, 0.3 * (i % 2), 0.1 * i * i}, "").entity);
        for (std::size_t i = 0; i + 1 < atoms.size(); ++i)
            bonds.push_back(s->bondManager.create(atoms[i], atoms[i + 1], 1, BondCreateMode::Plain).entity);
        bonds.push_back(s->bondManager.create(atoms[0], atoms[5], 2, BondCreateMode::Plain).entity);
        s->registry.destroy(ecs::toEntity(bonds[3]));
        bonds.erase(bonds.begin() + 3);
        std::unique_lock lock(s->registryMutex);
        s->registry.emplace<Scene::TagComponent>(ecs::toEntity(bonds[4]), std::string("named"));
    }
};

void destroyThroughQueue(Structure& s, const std::vector<std::uint32_t>& ids) {
    {
        std::lock_guard lock(s.deletionQueue.mutex);
        s.deletionQueue.markDeleted(ids);
    }
    s.deletionQueue.purge();
}

// The batch deletion must leave exactly what the deletion queue leaves, on one thread and
// on many, whether it takes its own road or hands the ids to the queue.
TEST(BondDestroyTest, LeavesWhatTheDeletionQueueLeaves) {
    struct Case {
        const char* name;
        // Picks the ids to destroy and may prepare the structure.
        std::function<std::vector<std::uint32_t>(BondedChain&)> setUp;
        int atoms = 12;  // enough for the storages to be shed on several cores
    };
    const auto newestFirst = [](BondedChain& c) { return std::vector<std::uint32_t>(c.bonds.rbegin(), c.bonds.rend()); };
    const std::vector<Case> cases = {
        {"every bond, newest first", newestFirst},
        {"every bond of a long chain", newestFirst, 20000},
        // The bond storages keep survivors, so none of them may simply be emptied.
        {"every other bond of a long chain", [](BondedChain& c) {
             std::vector<std::uint32_t> ids;
             for (std::size_t i = 0; i < c.bonds.size(); i += 2) ids.push_back(c.bonds[i]);
             return ids;
         }, 40000},
        {"some bonds repeated, with a null and a dead id", [](BondedChain& c) {
             return std::vector<std::uint32_t>{c.bonds[6], c.bonds[1], kNullEntity, c.bonds[6], 0x00FFFFF0u, c.bonds[9]};
         }},
        {"another entity already waits in the queue", [](BondedChain& c) {
             c.s->deletionQueue.markDeleted(c.atoms[11]);
             return std::vector<std::uint32_t>{c.bonds[0], c.bonds[2]};
         }},
        {"an atom among the bonds takes its own bonds along", [](BondedChain& c) {
             return std::vector<std::uint32_t>{c.bonds[0], c.atoms[7]};
         }},
        {"a bond with a child", [](BondedChain& c) {
             const std::uint32_t box = c.s->boxManager.create().entity;
             std::unique_lock lock(c.s->registryMutex);
             c.s->registry.emplace<Scene::ChildrenComponent>(ecs::toEntity(c.bonds[2])).children.insert(box);
             c.s->registry.emplace<Scene::ParentComponent>(ecs::toEntity(box), c.bonds[2]);
             return std::vector<std::uint32_t>{c.bonds[2], c.bonds[5]};
         }},
        {"a survivor whose parent is a bond", [](BondedChain& c) {
             const std::uint32_t box = c.s->boxManager.create().entity;
             std::unique_lock lock(c.s->registryMutex);
             c.s->registry.emplace<Scene::ParentComponent>(ecs::toEntity(box), c.bonds[1]);
             return std::vector<std::uint32_t>{c.bonds[1]};
         }},
        {"nothing", [](BondedChain&) { return std::vector<std::uint32_t>{}; }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        BondedChain queued(nullptr, row.atoms), single(nullptr, row.atoms), parallel(nullptr, row.atoms);
        const std::vector<std::uint32_t> ids = row.setUp(queued);
        ASSERT_EQ(row.setUp(single), ids);
        ASSERT_EQ(row.setUp(parallel), ids);
        destroyThroughQueue(*queued.s, ids);
        chunkThreadLimit() = 1;
        EXPECT_EQ(single.s->bondManager.destroy(ids), ids.size());
        chunkThreadLimit() = 0;
        EXPECT_EQ(parallel.s->bondManager.destroy(ids), ids.size());
        const Layout expected = layoutOf(*queued.s);
        EXPECT_TRUE(layoutOf(*single.s) == expected);
        EXPECT_TRUE(layoutOf(*parallel.s) == expected);
        EXPECT_EQ(level(*parallel.s), level(*queued.s));
        EXPECT_EQ(parallel.s->bondAngleTable.rebuildFlag.load(), queued.s->bondAngleTable.rebuildFlag.load());
        // The freed ids come back in the same order.
        EXPECT_EQ(parallel.s->boxManager.create().entity, queued.s->boxManager.create().entity);
    }
}

// A batch must make what one create per request makes, storage by storage and value by
// value, the refused requests included, on one thread and on many.
TEST(BondCreatePlainTest, MakesWhatOneCreatePerRequestMakes) {
    StructureCallbacks callbacks;
    callbacks.bondDesign = &alternatingDesign;
    const std::vector<std::pair<const StructureCallbacks*, int>> cases = {{nullptr, 12}, {&callbacks, 12}, {&callbacks, 20000}};
    for (const auto& [design, atoms] : cases) {
        SCOPED_TRACE(atoms);
        BondedChain one(design, atoms), single(design, atoms), parallel(design, atoms);
        std::vector<BondRequest> requests;
        for (std::size_t i = 0; i + 2 < one.atoms.size(); ++i)
            requests.push_back({one.atoms[i + 2], one.atoms[i], static_cast<std::uint8_t>(1 + i % 3)});
        requests.push_back({one.atoms[4], one.atoms[4], 1});     // an atom with itself
        requests.push_back({kNullEntity, one.atoms[1], 1});      // the null id
        requests.push_back({one.atoms[1], 0x00FFFFF0u, 1});      // a dead id
        requests.push_back({one.atoms[3], one.atoms[9], 10});    // with a coordinate-less atom below
        for (BondedChain* c : {&one, &single, &parallel}) {
            std::unique_lock lock(c->s->registryMutex);
            c->s->registry.remove<Scene::CoordinateComponent>(ecs::toEntity(c->atoms[9]));
        }
        std::size_t made = 0;
        for (const BondRequest& r : requests)
            made += one.s->bondManager.create(r.atomA, r.atomB, r.type, BondCreateMode::Plain).isNull() ? 0 : 1;
        chunkThreadLimit() = 1;
        EXPECT_EQ(single.s->bondManager.createPlain(requests), made);
        chunkThreadLimit() = 0;
        EXPECT_EQ(parallel.s->bondManager.createPlain(requests), made);
        const Layout expected = layoutOf(*one.s);
        EXPECT_TRUE(layoutOf(*single.s) == expected);
        EXPECT_TRUE(layoutOf(*parallel.s) == expected);
    }
}

// Everything that places an entity by one point finds a bond at the middle of its atoms as
// they are now, bit for bit the middle the bond is drawn at, with nothing to update after
// an atom moves.
TEST_F(BondEntitiesTest, ReadersPlaceABondAtTheMiddleOfItsAtomsAfterTheyMove) {
    const std::uint32_t bond = s->bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
    const std::uint32_t label = s->labelManager.create(0).entity;
    const Scene::Vec3d moved{1.1, -3.3, 0.7};
    {
        std::unique_lock lock(s->registryMutex);
        component<Scene::CoordinateComponent>(b).value = moved;
        s->registry.emplace<Scene::ParentComponent>(ecs::toEntity(label), Scene::ParentComponent{bond});
    }
    const Scene::Vec3d middle = Scene::bondAxis(Scene::Vec3d{0, 0, 0}, moved).middle;
    const auto shared = [&](auto read) {
        std::shared_lock lock(s->registryMutex);
        return read();
    };
    struct Case {
        const char* reader;
        std::function<Scene::Vec3d()> read;
        Scene::Vec3d expected;
    };
    const Case cases[] = {
        {"the coordinate accessor (measuring between selected entities)",
         [&] { return shared([&] { return BondHandle(s.get(), bond).coordinate(); }); }, middle},
        {"the place of any entity", [&] { return shared([&] { return *Scene::entityCoordinate(s->registry, bond); }); },
         middle},
        {"the centroid of the bond", [&] { return centroidOfEntities({bond}, *s); }, middle},
        {"the centroid of the bond and an atom", [&] { return centroidOfEntities({bond, b}, *s); },
         Scene::operator*(Scene::operator+(middle, moved), 0.5)},
        {"a label anchored back onto its bond",
         [&] {
             LabelHandle(s.get(), label).reanchorLabel();
             return shared([&] { return s->registry.get<Scene::CoordinateComponent>(ecs::toEntity(label)).value; });
         },
         middle},
    };
    for (const Case& c : cases) EXPECT_EQ(c.read(), c.expected) << c.reader;
}

}  // namespace
