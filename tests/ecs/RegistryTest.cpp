/*
 * Checks the registry and its component storages: id layout and reuse, adding and removing
 * components, sorting, batches and the edit count. A storage keeps its elements in slots without
 * gaps; removal fills the hole from the end, and iteration runs from the last slot to the first,
 * so tests speak of either slot order or iteration order. The tests look entities up again after
 * each kind of move, because a value must travel with its entity. Lookups on types that were not
 * stored must leave the registry as it was.
 */
#include "ecs/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Position {
    int x = 0;
};
struct Name {
    std::string text;
};
struct Selected {};
// No test stores this type, so it stands for a component that is absent.
struct Deleted {};
struct Visible {};

// Owns its resource, as a camera with its own mutex does.
struct MoveOnly {
    std::unique_ptr<int> value;
    MoveOnly() = default;
    explicit MoveOnly(int v) : value(std::make_unique<int>(v)) {}
};

// Gathers ids in iteration order, which for a storage is the reverse of its slot order.
std::vector<ecs::Entity> collect(const auto& range)
{
    std::vector<ecs::Entity> out;
    for (ecs::Entity e : range) {
        out.push_back(e);
    }
    return out;
}

TEST(EntityIdTest, LayoutAndNull)
{
    EXPECT_EQ(ecs::toIntegral(ecs::null), 0xFFFFFFFFu);
    EXPECT_TRUE(ecs::isNull(ecs::null));
    // Null is decided by the index alone: with the index bits all ones, the version makes no
    // difference.
    EXPECT_TRUE(ecs::isNull(ecs::makeEntity(0xFFFFFF, 3)));
    const ecs::Entity e = ecs::makeEntity(0x123456, 0x7F);
    // The version takes the top 8 bits and the index the lower 24: 0x7F and 0x123456 combine to
    // 0x7F123456.
    EXPECT_EQ(ecs::toIntegral(e), 0x7F123456u);
    EXPECT_EQ(ecs::toIndex(e), 0x123456u);
    EXPECT_EQ(ecs::toVersion(e), 0x7Fu);
    EXPECT_FALSE(ecs::isNull(e));
    static_assert(sizeof(ecs::Entity) == 4);
}

TEST(RegistryTest, CreateAppendsThenReusesMostRecentlyReleased)
{
    ecs::Registry r;
    const ecs::Entity a = r.create();
    const ecs::Entity b = r.create();
    const ecs::Entity c = r.create();
    EXPECT_EQ(a, ecs::makeEntity(0, 0));
    EXPECT_EQ(b, ecs::makeEntity(1, 0));
    EXPECT_EQ(c, ecs::makeEntity(2, 0));

    r.destroy(a);
    r.destroy(c);
    // LIFO: c's index first, then a's, each one version on.
    EXPECT_EQ(r.create(), ecs::makeEntity(2, 1));
    EXPECT_EQ(r.create(), ecs::makeEntity(0, 1));
    // Both released indices are used up by now, so a new one is appended, starting at version 0.
    EXPECT_EQ(r.create(), ecs::makeEntity(3, 0));
}

TEST(RegistryTest, StaleIdsAreNeverValid)
{
    ecs::Registry r;
    const ecs::Entity first = r.create();
    r.emplace<Position>(first, 1);
    r.destroy(first);
    const ecs::Entity second = r.create();
    // The test means something only if the index was really reused; otherwise the old id would be
    // refused for a simpler reason.
    ASSERT_EQ(ecs::toIndex(second), ecs::toIndex(first));
    r.emplace<Position>(second, 2);

    struct Case {
        ecs::Entity id;
        bool valid;
    };
    const Case cases[] = {
        {first, false},
        {second, true},
        {ecs::makeEntity(0, 2), false}, // a version not yet given
        {ecs::makeEntity(7, 0), false}, // an index never created
        {ecs::null, false},
        {ecs::makeEntity(ecs::kNullIndex, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ecs::toIntegral(c.id));
        EXPECT_EQ(r.valid(c.id), c.valid);
        // The entity now at index 0 does hold a Position, so the old id must be turned away by its
        // version and not by a missing element.
        EXPECT_EQ(r.contains<Position>(c.id), c.valid);
        EXPECT_EQ(r.tryGet<Position>(c.id) != nullptr, c.valid);
    }
    EXPECT_EQ(r.get<Position>(second).x, 2);
}

TEST(RegistryTest, IndexRetiresInsteadOfWrappingItsVersion)
{
    ecs::Registry r;
    std::vector<ecs::Entity> history;
    ecs::Entity e = r.create();
    // Keeps index 1 occupied, so that the first id after the retirement is index 2.
    const ecs::Entity other = r.create();
    // The bound lies above the 255 usable versions; the loop is expected to leave through the
    // break.
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(ecs::toIndex(e), 0u) << i;
        history.push_back(e);
        r.destroy(e);
        e = r.create();
        if (ecs::toIndex(e) != 0) {
            break;
        }
    }
    // Versions 0 to 0xFE were used once each; the all-ones version is never handed out.
    ASSERT_EQ(history.size(), 255u);
    EXPECT_EQ(ecs::toVersion(history.back()), 0xFEu);
    EXPECT_EQ(e, ecs::makeEntity(2, 0));
    EXPECT_TRUE(r.entities().retired(0));
    for (ecs::Entity old : history) {
        EXPECT_FALSE(r.valid(old));
    }
    EXPECT_FALSE(r.valid(ecs::makeEntity(0, 0xFF)));
    EXPECT_TRUE(r.valid(other));
    // Retired ids are not in the pool: it holds the two live ones only.
    EXPECT_EQ(r.entities().size(), 2u);
}

// Follows one entity from its first component to its release, so each step relies on the
// components left by the one before.
TEST(RegistryTest, ComponentOperations)
{
    ecs::Registry r;
    const ecs::Entity e = r.create();
    // A storage comes into being with the first emplace; until then find returns null.
    EXPECT_EQ(r.find<Position>(), nullptr);
    EXPECT_EQ(r.emplace<Position>(e, 3).x, 3);
    EXPECT_TRUE(r.contains<Position>(e));
    EXPECT_FALSE((r.contains<Position, Name>(e)));
    EXPECT_TRUE((r.containsAny<Position, Name>(e)));
    r.replace<Position>(e, 4);
    EXPECT_EQ(r.get<Position>(e).x, 4);
    r.patch<Position>(e, [](Position& p) { p.x += 1; });
    EXPECT_EQ(r.get<Position>(e).x, 5);
    r.emplaceOrReplace<Position>(e, 6);
    EXPECT_EQ(r.get<Position>(e).x, 6);
    r.emplaceOrReplace<Name>(e, "atom");
    EXPECT_EQ(r.get<Name>(e).text, "atom");
    r.emplace<Selected>(e);
    r.emplace<Selected>(e); // adding an existing tag keeps one element
    EXPECT_EQ(r.find<Selected>()->size(), 1u);

    // The result counts what was really removed: Position was there, Deleted was not.
    EXPECT_EQ((r.remove<Position, Deleted>(e)), 1u);
    EXPECT_EQ(r.remove<Position>(e), 0u);
    // Name and Selected are still attached, so the entity is no orphan yet.
    EXPECT_FALSE(r.orphan(e));
    r.erase<Name, Selected>(e);
    EXPECT_TRUE(r.orphan(e));
    EXPECT_TRUE(r.release(e));
    EXPECT_FALSE(r.valid(e));
}

// A storage filled directly (as a loader may) with an id whose index holds an older element.
TEST(RegistryTest, EmplaceOverAStaleElementOfTheSameIndexReplacesIt)
{
    // No registry stands behind this storage, so nothing has removed the old element beforehand.
    // The storage itself has to notice that index 3 is taken and overwrite it, which keeps the
    // size at 1.
    ecs::Storage<Position> s;
    const ecs::Entity old = ecs::makeEntity(3, 0);
    const ecs::Entity young = ecs::makeEntity(3, 1);
    s.emplace(old, 1);
    s.emplace(young, 2);
    EXPECT_EQ(s.size(), 1u);
    EXPECT_FALSE(s.contains(old));
    EXPECT_EQ(s.get(young).x, 2);
    EXPECT_TRUE(s.remove(young));
    EXPECT_TRUE(s.empty());
}

// Unlike destroy, which takes the components along, release is meant for bare entities and leaves
// one with components untouched.
TEST(RegistryTest, ReleaseRefusesEntityWithComponents)
{
    ecs::Registry r;
    const ecs::Entity e = r.create();
    r.emplace<Selected>(e);
    EXPECT_FALSE(r.release(e));
    EXPECT_TRUE(r.valid(e));
}

TEST(RegistryTest, ConstLookupsNeverCreateStorages)
{
    ecs::Registry r;
    const ecs::Entity e = r.create();
    const ecs::Registry& reader = r;
    EXPECT_FALSE(reader.contains<Position>(e));
    EXPECT_EQ(reader.tryGet<Position>(e), nullptr);
    EXPECT_EQ(reader.find<Position>(), nullptr);
    EXPECT_TRUE(reader.view<Position>().empty());
    // An entity counts as an orphan when no storage holds it, which is also the case when there
    // are no storages.
    EXPECT_TRUE(reader.orphan(e));
    // These calls go through the non-const registry and still must not create the storage they
    // find missing.
    r.remove<Position>(e);
    r.clear<Position>();
    r.sort<Position>([](const Position& a, const Position& b) { return a.x < b.x; });
    EXPECT_TRUE(r.storages().empty());
}

TEST(RegistryTest, StoragesByStableTypeId)
{
    ecs::Registry r;
    r.storage<Position>();
    r.storage<Selected>();
    r.storage<Name>();
    ASSERT_EQ(r.storages().size(), 3u);
    // Storages are listed in the order in which they were first asked for.
    EXPECT_EQ(r.storages()[0]->typeId(), ecs::typeId<Position>);
    EXPECT_EQ(r.storages()[1]->typeId(), ecs::typeId<Selected>);
    EXPECT_EQ(r.storages()[2]->typeId(), ecs::typeId<Name>);
    // The lookup by id returns the same object through its untyped base, which is how code without
    // the component type can reach it.
    EXPECT_EQ(r.find(ecs::typeId<Name>), r.find<Name>());
    EXPECT_EQ(r.find(ecs::typeId<Deleted>), nullptr);
    // A tag type has no data, so its storage keeps just the entities.
    EXPECT_FALSE(r.find<Selected>()->holdsValues());
    EXPECT_EQ(r.find<Position>()->valueSize(), sizeof(Position));
    EXPECT_NE(ecs::typeId<Position>, ecs::typeId<Name>);
    EXPECT_EQ(ecs::typeName<Position>.find("Position") != std::string_view::npos, true);
}

// The component cannot be copied, so this compiles only if adding, removing, sorting and replacing
// get by with moves.
TEST(RegistryTest, MoveOnlyComponents)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int i = 0; i < 5; ++i) {
        es.push_back(r.create());
        r.emplace<MoveOnly>(es.back(), i);
    }
    r.remove<MoveOnly>(es[1]); // swap-and-pop moves the last value
    r.sort<MoveOnly>([](const MoveOnly& a, const MoveOnly& b) { return *a.value > *b.value; });
    r.replace<MoveOnly>(es[0], 10);
    // Entity 1 has lost its component. The others keep the number they were created with, except
    // entity 0, which was replaced with 10.
    for (std::size_t i : {0u, 2u, 3u, 4u}) {
        ASSERT_NE(r.tryGet<MoveOnly>(es[i]), nullptr);
        EXPECT_EQ(*r.get<MoveOnly>(es[i]).value, i == 0 ? 10 : static_cast<int>(i));
    }
    r.destroy(es[3]);
    EXPECT_EQ(r.find<MoveOnly>()->size(), 3u);
}

// Sorting puts descending keys into the slots, so that iteration meets them in ascending order.
// For the keys 2 1 2 0 1 2 the slots become entities 0 2 5 1 4 3, and iteration gives 3 4 1 5 2 0.
// Equal keys keep their slot order and so appear reversed when iterated.
TEST(RegistryTest, SortByKeyFollowsKeysAndKeepsTiesInSlotOrder)
{
    struct Case {
        const char* name;
        std::vector<int> keys; // in creation (slot) order
    };
    const std::vector<Case> cases = {
        {"shuffled", {5, 1, 4, 2, 3, 0}},
        {"already in iteration order", {5, 4, 3, 2, 1, 0}},
        {"reversed", {0, 1, 2, 3, 4, 5}},
        {"ties", {2, 1, 2, 0, 1, 2}},
        {"ascending with ties", {0, 0, 1, 1, 2}},
        // A sorted storage with a batch appended, whose keys fall before, among and after it.
        {"sorted, then a batch", {5, 4, 2, 2, 0, 3, 2, 6, 0, 2}},
        {"sorted, then one tie", {3, 2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ecs::Registry r;
        std::vector<ecs::Entity> es;
        for (int k : c.keys) {
            es.push_back(r.create());
            r.emplace<Position>(es.back(), k);
            r.emplace<Selected>(es.back());
        }
        // Expected slot order: descending key, equal keys in their old slot order.
        std::vector<std::size_t> slots(es.size());
        for (std::size_t i = 0; i < slots.size(); ++i) slots[i] = i;
        // Serves as the reference: a stable sort keeps equal keys in their old order, which is the
        // rule the storage has to match.
        std::stable_sort(slots.begin(), slots.end(), [&](std::size_t a, std::size_t b) { return c.keys[a] > c.keys[b]; });
        std::vector<ecs::Entity> want;
        // Counts down with an unsigned index; the decrement inside the condition ends the loop at
        // 0 without wrapping.
        for (std::size_t i = slots.size(); i-- > 0;) want.push_back(es[slots[i]]);

        r.sortByKey<Position>([&](ecs::Entity e) { return static_cast<std::uint64_t>(r.get<Position>(e).x); });
        // A tag has no value to sort by, so its key comes from the entity's Position. The tag
        // storage is still in creation order here, so ties fall the same way.
        r.sortByKey<Selected>([&](ecs::Entity e) { return static_cast<std::uint64_t>(r.get<Position>(e).x); });
        EXPECT_EQ(collect(r.storage<Position>()), want);
        EXPECT_EQ(collect(r.storage<Selected>()), want);
        for (std::size_t i = 0; i < es.size(); ++i) {
            EXPECT_EQ(r.get<Position>(es[i]).x, c.keys[i]) << "value moved with its entity";
            EXPECT_TRUE(r.contains<Selected>(es[i]));
        }
    }
}

// An arrangement puts each storage in the slot order given, values and lookups moving with
// their entities, with or without values.
TEST(RegistryTest, ArrangePutsTheGivenSlotOrder)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int k = 0; k < 6; ++k) {
        es.push_back(r.create());
        r.emplace<Position>(es.back(), k);
        r.emplace<Selected>(es.back());
    }
    r.remove<Position>(es[1]);  // a hole filled from the end
    r.remove<Selected>(es[1]);
    // Names each entity still held exactly once, in a new order. Entity 1 is left out because both
    // storages have just lost it.
    const std::vector<ecs::Entity> want{es[4], es[0], es[5], es[3], es[2]};
    r.storage<Position>().arrange(want);
    r.storage<Selected>().arrange(want);
    // Goes through the untyped base so that one loop covers the storage with values and the one
    // without.
    for (const auto* pool : {static_cast<const ecs::SparseSet*>(r.find<Position>()), static_cast<const ecs::SparseSet*>(r.find<Selected>())}) {
        ASSERT_EQ(pool->size(), want.size());
        for (std::size_t pos = 0; pos < want.size(); ++pos) {
            EXPECT_EQ(pool->at(pos), want[pos]);
            // The reverse lookup has to agree with the slot, or later access by entity would reach
            // another one's value.
            EXPECT_EQ(pool->position(want[pos]), pos);
        }
    }
    for (const int k : {0, 2, 3, 4, 5}) EXPECT_EQ(r.get<Position>(es[static_cast<std::size_t>(k)]).x, k) << "value moved with its entity";
}

struct ConstructRecorder {
    std::vector<ecs::Entity>* out;
    // Has the parameters the construct signal passes on; the vector behind the pointer must
    // outlive the connection.
    void record(ecs::Registry&, ecs::Entity e) { out->push_back(e); }
};

TEST(RegistryTest, AppendBatchAddsInOrderAndSignalsEach)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int i = 0; i < 4; ++i) es.push_back(r.create());
    r.emplace<Position>(es[3], 30); // held before the batch, not part of it
    std::vector<ecs::Entity> constructed;
    ConstructRecorder recorder{&constructed};
    // Connected before the batch is added, so that the signal for each new tag is recorded.
    r.onConstruct<Selected>().connect<&ConstructRecorder::record>(recorder);

    const std::vector<ecs::Entity> batch(es.begin(), es.begin() + 3);
    // The function receives the position within the batch, not the slot. Entity 0 lands in slot 1
    // behind entity 3 but gets 0 * 10 = 0.
    r.storage<Position>().appendBatch(batch, [](std::size_t i) { return Position{static_cast<int>(i) * 10}; });
    r.storage<Selected>().appendBatch(batch);
    // An empty batch is allowed and leaves an empty storage.
    r.storage<Name>().appendBatch(std::span<const ecs::Entity>{});

    const auto slots = r.storage<Position>().entities();
    EXPECT_EQ(std::vector<ecs::Entity>(slots.begin(), slots.end()), (std::vector<ecs::Entity>{es[3], es[0], es[1], es[2]}));
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(r.get<Position>(es[i]).x, static_cast<int>(i) * 10);
    EXPECT_EQ(r.get<Position>(es[3]).x, 30);
    EXPECT_EQ(constructed, batch);
    EXPECT_FALSE(r.contains<Selected>(es[3]));
    EXPECT_TRUE(r.storage<Name>().empty());
}

// A reader that noted a storage's edit count knows nothing changed its elements while the
// count stands: every call that adds, sets or removes an element moves it; reorders and
// reads leave it.
TEST(RegistryTest, EditCountMovesWithEveryChangeOfAnElementAndOnlyThen)
{
    // Each step runs on what the earlier ones left behind, so the order of the table matters:
    // entity 4 has to be absent when its removal is tried, and is added by the later batch.
    struct Step {
        const char* name;
        void (*run)(ecs::Registry&, const std::vector<ecs::Entity>&);
        bool counts;
    };
    const std::vector<Step> steps = {
        {"emplace", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.emplace<Position>(es[3], 3); }, true},
        {"emplace over a held one", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.emplace<Position>(es[0], 9); }, true},
        {"emplaceOrReplace", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.emplaceOrReplace<Position>(es[1], 8); }, true},
        {"replace", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.replace<Position>(es[1], 7); }, true},
        {"patch", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.patch<Position>(es[2], [](Position& p) { ++p.x; }); }, true},
        {"remove", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.remove<Position>(es[2]); }, true},
        {"remove of an absent one", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.remove<Position>(es[4]); }, false},
        {"destroy", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) { r.destroy(es[1]); }, true},
        {"appendBatch", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) {
             r.storage<Position>().appendBatch(std::vector{es[4]}, [](std::size_t) { return Position{4}; });
         }, true},
        {"removeInOrder", [](ecs::Registry& r, const std::vector<ecs::Entity>&) { r.storage<Position>().removeInOrder({1}); }, true},
        {"sortByKey", [](ecs::Registry& r, const std::vector<ecs::Entity>&) {
             r.sortByKey<Position>([](ecs::Entity e) { return ~ecs::toIntegral(e); });
         }, false},
        {"swapSlots", [](ecs::Registry& r, const std::vector<ecs::Entity>&) { r.storage<Position>().swapSlots(0, 1); }, false},
        {"reads", [](ecs::Registry& r, const std::vector<ecs::Entity>& es) {
             EXPECT_NE(r.tryGet<Position>(es[3]), nullptr);
             (void)r.contains<Position>(es[0]);
         }, false},
        {"clear", [](ecs::Registry& r, const std::vector<ecs::Entity>&) { r.clear(); }, true},
    };
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int k = 0; k < 5; ++k) es.push_back(r.create());
    for (int k = 0; k < 3; ++k) r.emplace<Position>(es[static_cast<std::size_t>(k)], k);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::uint64_t before = r.storage<Position>().edits();
        step.run(r, es);
        // Only a difference is checked, not its size, so an operation may raise the count by more
        // than one.
        EXPECT_EQ(r.storage<Position>().edits() != before, step.counts);
    }
}

// Preparing the lookup of ids far apart adds no element; the ids are added afterwards as
// usual, and the ones already held keep their values.
TEST(RegistryTest, ReservedSlotsHoldNothingUntilAdded)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    // Creates enough entities for the indices 1, 4500 and 8999 to lie far apart in the lookup.
    for (int i = 0; i < 9000; ++i) es.push_back(r.create());
    r.emplace<Position>(es[0], 7);
    const std::vector<ecs::Entity> later{es[1], es[4500], es[8999]};
    r.storage<Position>().reserveSlots(later);
    // Reserving for an entity that is already held must not disturb its element; the value 7 is
    // checked below.
    r.storage<Position>().reserveSlots(std::vector<ecs::Entity>{es[0]});
    EXPECT_EQ(r.storage<Position>().size(), 1u);
    for (const ecs::Entity e : later) EXPECT_FALSE(r.contains<Position>(e));
    EXPECT_EQ(r.get<Position>(es[0]).x, 7);
    r.storage<Position>().appendBatch(later, [](std::size_t i) { return Position{static_cast<int>(i)}; });
    for (std::size_t i = 0; i < later.size(); ++i) EXPECT_EQ(r.get<Position>(later[i]).x, static_cast<int>(i));
}

// A storage grown for one batch keeps room for the next, so a second append moves no value.
TEST(RegistryTest, GrownStorageLeavesRoomForTheNextBatch)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int i = 0; i < 1700; ++i) es.push_back(r.create());
    // Takes entities from begin up to but not including end.
    const auto batch = [&](std::size_t begin, std::size_t end) {
        return std::vector<ecs::Entity>(es.begin() + static_cast<std::ptrdiff_t>(begin), es.begin() + static_cast<std::ptrdiff_t>(end));
    };
    auto& positions = r.storage<Position>();
    const auto append = [&](std::size_t begin, std::size_t end) {
        // The index starts at 0 for each batch, so begin is added to give every entity its overall
        // number as value.
        positions.appendBatch(batch(begin, end), [begin](std::size_t i) { return Position{static_cast<int>(begin + i)}; });
        return positions.values().data();
    };
    const auto* loaded = append(0, 1000);
    EXPECT_EQ(append(1000, 1100), loaded) << "the first batch after a load found room";
    const auto* grown = append(1100, 1600);
    // The earlier address is just compared here and not read through, since growing has moved the
    // values.
    EXPECT_NE(grown, loaded) << "a full storage grows";
    EXPECT_EQ(append(1600, 1700), grown) << "the next batch found room";
    for (std::size_t i = 0; i < es.size(); ++i) EXPECT_EQ(r.get<Position>(es[i]).x, static_cast<int>(i));
}

} // namespace
