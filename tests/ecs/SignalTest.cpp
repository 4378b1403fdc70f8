/*
 * Checks which listeners a registry calls for each operation, what its clear and destroy calls
 * leave behind, and how values in its context are stored. Counter and Tally are connected to the
 * registry's signals, record the calls made to them, and check from inside the call what state the
 * entity is in. The tests then compare those records with totals worked out by hand. Later tests
 * do without listeners and read storages, ids and context values directly. Each test builds its
 * own registry, so order matters within a test but not between tests.
 */
#include "ecs/Registry.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Value {
    int v = 0;
};
struct Tag {};
// Has the same shape as Value but is a distinct type, so it shows that clearing goes by type. It
// serves once as a component and once as a context value.
struct Untouched {
    int v = 0;
};

// One listener serves both the Value and the Tag test, which is why its checks accept either
// component. The totals only grow, so expected numbers are running sums rather than counts per
// operation.
struct Counter {
    int constructed = 0;
    int updated = 0;
    int destroyed = 0;
    std::vector<ecs::Entity> seen;
    void onConstruct(ecs::Registry& r, ecs::Entity e)
    {
        ++constructed;
        seen.push_back(e);
        EXPECT_TRUE(r.contains<Value>(e) || r.contains<Tag>(e)); // fired after the add
    }
    void onUpdate(ecs::Registry&, ecs::Entity) { ++updated; }
    void onDestroy(ecs::Registry& r, ecs::Entity e)
    {
        ++destroyed;
        EXPECT_TRUE(r.contains<Value>(e) || r.contains<Tag>(e)); // fired before the removal
    }
};

// Global because a plain function has no instance to count in. A test that reads it must set it to
// zero first.
int freeCalls = 0;
void freeListener(ecs::Registry&, ecs::Entity) { ++freeCalls; }

TEST(RegistrySignalTest, CountsPerOperation)
{
    ecs::Registry r;
    Counter c;
    r.onConstruct<Value>().connect<&Counter::onConstruct>(c);
    r.onUpdate<Value>().connect<&Counter::onUpdate>(c);
    r.onDestroy<Value>().connect<&Counter::onDestroy>(c);
    r.onConstruct<Value>().connect<&Counter::onConstruct>(c); // twice: still one connection
    EXPECT_EQ(r.onConstruct<Value>().size(), 1u);

    const ecs::Entity a = r.create();
    const ecs::Entity b = r.create();
    const ecs::Entity d = r.create();

    // The three numbers are totals after the step has run, counted from the start of the table.
    // The lambdas capture nothing, so they convert to the plain function pointer, and the registry
    // and entities come in as arguments.
    struct Step {
        const char* name;
        void (*run)(ecs::Registry&, ecs::Entity, ecs::Entity, ecs::Entity);
        int constructed, updated, destroyed;
    };
    // Rows depend on the ones before them and cannot be reordered alone. Emplacing on an entity
    // that already has the value counts as an update, so "emplace existing a" moves updated from 3
    // to 4 and leaves constructed at 2. At "clear<Value>" b and d hold values, so destroyed goes
    // from 1 to 3. Destroying b and clearing the registry announce one removal each, giving 4 and
    // then 5.
    const Step steps[] = {
        {"emplace a", [](ecs::Registry& reg, ecs::Entity x, ecs::Entity, ecs::Entity) { reg.emplace<Value>(x, 1); }, 1, 0, 0},
        {"emplaceOrReplace new b", [](ecs::Registry& reg, ecs::Entity, ecs::Entity y, ecs::Entity) { reg.emplaceOrReplace<Value>(y, 2); }, 2, 0, 0},
        {"emplaceOrReplace existing a", [](ecs::Registry& reg, ecs::Entity x, ecs::Entity, ecs::Entity) { reg.emplaceOrReplace<Value>(x, 3); }, 2, 1, 0},
        {"replace b", [](ecs::Registry& reg, ecs::Entity, ecs::Entity y, ecs::Entity) { reg.replace<Value>(y, 4); }, 2, 2, 0},
        {"patch a", [](ecs::Registry& reg, ecs::Entity x, ecs::Entity, ecs::Entity) { reg.patch<Value>(x, [](Value& v) { ++v.v; }); }, 2, 3, 0},
        {"emplace existing a", [](ecs::Registry& reg, ecs::Entity x, ecs::Entity, ecs::Entity) { reg.emplace<Value>(x, 5); }, 2, 4, 0},
        {"remove a", [](ecs::Registry& reg, ecs::Entity x, ecs::Entity, ecs::Entity) { reg.remove<Value>(x); }, 2, 4, 1},
        {"remove absent a", [](ecs::Registry& reg, ecs::Entity x, ecs::Entity, ecs::Entity) { reg.remove<Value>(x); }, 2, 4, 1},
        {"emplace d", [](ecs::Registry& reg, ecs::Entity, ecs::Entity, ecs::Entity z) { reg.emplace<Value>(z); }, 3, 4, 1},
        {"clear<Value>", [](ecs::Registry& reg, ecs::Entity, ecs::Entity, ecs::Entity) { reg.clear<Value>(); }, 3, 4, 3},
        {"emplace b, destroy b", [](ecs::Registry& reg, ecs::Entity, ecs::Entity y, ecs::Entity) { reg.emplace<Value>(y); reg.destroy(y); }, 4, 4, 4},
        {"emplace d, registry clear", [](ecs::Registry& reg, ecs::Entity, ecs::Entity, ecs::Entity z) { reg.emplace<Value>(z); reg.clear(); }, 5, 4, 5},
    };
    for (const Step& s : steps) {
        // Names the step in a failure message. Since totals carry over, a wrong count in one step
        // also shows in the steps after it, so read the first failure.
        SCOPED_TRACE(s.name);
        s.run(r, a, b, d);
        EXPECT_EQ(c.constructed, s.constructed);
        EXPECT_EQ(c.updated, s.updated);
        EXPECT_EQ(c.destroyed, s.destroyed);
    }
}

TEST(RegistrySignalTest, TagSignalsAndDisconnect)
{
    ecs::Registry r;
    Counter c;
    freeCalls = 0;
    r.onConstruct<Tag>().connect<&Counter::onConstruct>(c);
    r.onConstruct<Tag>().connect<&freeListener>();
    r.onUpdate<Tag>().connect<&Counter::onUpdate>(c);
    const ecs::Entity e = r.create();
    r.emplace<Tag>(e);
    // The tag is already present, so this is announced as an update even though a tag has no data
    // to change.
    r.emplaceOrReplace<Tag>(e);
    EXPECT_EQ(c.constructed, 1);
    EXPECT_EQ(c.updated, 1);
    EXPECT_EQ(freeCalls, 1);

    r.onConstruct<Tag>().disconnect(c); // every connection of the instance
    // Removal has to come first: emplacing a tag that is still there would fire the update signal
    // and not the construct signal. Only freeListener is left to hear the new construct, so
    // freeCalls becomes 2 while constructed stays 1.
    r.remove<Tag>(e);
    r.emplace<Tag>(e);
    EXPECT_EQ(c.constructed, 1);
    EXPECT_EQ(freeCalls, 2);
    // A free function is disconnected by naming it, as there is no instance to pass. With no
    // construct listener left, the next emplace keeps freeCalls at 2.
    r.onConstruct<Tag>().disconnect<&freeListener>();
    r.remove<Tag>(e);
    r.emplace<Tag>(e);
    EXPECT_EQ(freeCalls, 2);
}

// Keeps the entities themselves and not just counts, so the test can compare both identity and
// order.
struct Tally {
    std::vector<ecs::Entity> created;
    std::vector<ecs::Entity> released;
    void onCreate(ecs::Registry&, ecs::Entity e) { created.push_back(e); }
    void onRelease(ecs::Registry& r, ecs::Entity e)
    {
        EXPECT_TRUE(r.valid(e)); // still alive while its release is announced
        released.push_back(e);
    }
};

TEST(RegistrySignalTest, EntityCreationAndReleaseSignals)
{
    ecs::Registry r;
    Tally t;
    r.entities().onCreate().connect<&Tally::onCreate>(t);
    r.entities().onRelease().connect<&Tally::onRelease>(t);
    const ecs::Entity e = r.create();
    r.destroy(e);
    // Asks for index 5 at version 3 while far fewer entities exist. The exact lists below also
    // show that no entity is announced for the skipped indices, and that clear does not announce e
    // a second time after its destroy.
    const ecs::Entity hinted = r.create(ecs::makeEntity(5, 3));
    r.clear();
    EXPECT_EQ(t.created, (std::vector<ecs::Entity>{e, hinted}));
    EXPECT_EQ(t.released, (std::vector<ecs::Entity>{e, hinted}));
}

TEST(RegistryClearTest, ClearOfOneTypeLeavesTheOthers)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int i = 0; i < 4; ++i) {
        const ecs::Entity e = r.create();
        es.push_back(e);
        r.emplace<Value>(e, i);
        r.emplace<Untouched>(e, i * 2);
        // Tags entities 0 and 2 only, so the storages differ in size and clearing Tag must leave
        // all four values in place.
        if (i % 2 == 0) {
            r.emplace<Tag>(e);
        }
    }
    r.clear<Tag>();
    EXPECT_TRUE(r.find<Tag>()->empty());
    EXPECT_EQ(r.find<Value>()->size(), 4u);
    // Tag is already empty here, so this also covers clearing a type that has nothing left.
    r.clear<Value, Tag>();
    EXPECT_TRUE(r.find<Value>()->empty());
    // Stops the test on a mismatch, since the loop below reads Untouched from every entity and
    // needs all four present.
    ASSERT_EQ(r.find<Untouched>()->size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.get<Untouched>(es[i]).v, i * 2);
        EXPECT_TRUE(r.valid(es[i]));
    }
}

TEST(RegistryClearTest, RegistryClearKeepsReleasedIds)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int i = 0; i < 4; ++i) {
        es.push_back(r.create());
        r.emplace<Value>(es.back(), i);
    }
    // One id is released before the clear, so the clear meets both live and already released ids.
    r.destroy(es[1]);
    r.ctx().emplace<Untouched>(7);
    r.clear();

    EXPECT_EQ(r.alive(), 0u);
    EXPECT_EQ(r.entities().size(), 4u); // every id kept, all released
    for (ecs::Entity e : es) {
        EXPECT_FALSE(r.valid(e));
    }
    EXPECT_TRUE(r.find<Value>()->empty());
    EXPECT_EQ(r.ctx().get<Untouched>().v, 7); // contexts are not components
    // The ids come back one version on.
    const ecs::Entity again = r.create();
    EXPECT_EQ(ecs::toVersion(again), ecs::toVersion(es[0]) + 1);
    // Still four, so create took up a released id and did not add a fifth.
    EXPECT_EQ(r.entities().size(), 4u);
}

TEST(RegistryTest, BatchDestroyOfEveryEntityWithATag)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int i = 0; i < 10; ++i) {
        es.push_back(r.create());
        r.emplace<Value>(es.back(), i);
        // Tags entities 0, 3, 6 and 9, which leaves six that must survive the batch.
        if (i % 3 == 0) {
            r.emplace<Tag>(es.back());
        }
    }
    // A reference to the live storage, not a copy. The range passed to destroy therefore runs over
    // the very storage that shrinks as its entities go, and the same reference shows it empty
    // afterwards.
    const auto& tags = r.storage<Tag>();
    r.destroy(tags.begin(), tags.end());
    EXPECT_TRUE(tags.empty());
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(r.valid(es[i]), i % 3 != 0) << i;
        EXPECT_EQ(r.contains<Value>(es[i]), i % 3 != 0) << i;
    }
    EXPECT_EQ(r.find<Value>()->size(), 6u);
    // Duplicates and stale ids in a batch are passed over.
    const std::vector<ecs::Entity> batch{es[1], es[1], es[0]};
    r.destroy(std::span<const ecs::Entity>{batch});
    EXPECT_FALSE(r.valid(es[1]));
    // Four from the tag batch plus es[1] once; its repeat and the already destroyed es[0] add
    // nothing.
    EXPECT_EQ(r.entities().released().size(), 5u);
}

struct Settings {
    int level = 1;
    std::vector<int> list;
};

TEST(ContextTest, EmplaceInsertOrAssignFind)
{
    ecs::Registry r;
    // Reading through a const reference covers the const side of the context, including a lookup
    // made before anything is stored.
    const ecs::Registry& reader = r;
    EXPECT_EQ(reader.ctx().find<Settings>(), nullptr);
    Settings& s = r.ctx().emplace<Settings>(2);
    EXPECT_EQ(s.level, 2);
    EXPECT_EQ(r.ctx().emplace<Settings>(5).level, 2); // emplace keeps a present value
    r.ctx().insertOrAssign(Settings{3, {1, 2}});
    EXPECT_EQ(&r.ctx().get<Settings>(), &s); // replaced in place, same address
    EXPECT_EQ(reader.ctx().find<Settings>()->level, 3);
    EXPECT_EQ(reader.ctx().get<Settings>().list.size(), 2u);
    EXPECT_TRUE(reader.ctx().contains<Settings>());
    EXPECT_FALSE(reader.ctx().contains<Value>());
    // Ends the life of the value s refers to, so s must not be read from here on. The second erase
    // finds nothing and returns false.
    EXPECT_TRUE(r.ctx().erase<Settings>());
    EXPECT_FALSE(r.ctx().erase<Settings>());
    EXPECT_EQ(reader.ctx().find<Settings>(), nullptr);
}

} // namespace
