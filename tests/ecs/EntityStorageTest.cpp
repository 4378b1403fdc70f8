/*
 * Checks how entity ids are created, released and brought back, and uses that to save and restore
 * a whole registry. The pool keeps one packed list, with live ids in front and released ids
 * behind, and inUse marks the border. The write and read helpers copy that list along with the
 * component storages, and the snapshot tests compare order as well as content, since the order
 * decides which id is handed out next.
 */
#include "ecs/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Must stay trivially copyable, because read() below fills it with memcpy.
struct Coordinate {
    double x = 0, y = 0, z = 0;
};
struct Visible {};

using Ids = std::vector<ecs::Entity>;

// Copies the ids, since a span only looks into the storage and the tests go on changing it.
Ids toVector(std::span<const ecs::Entity> s) { return Ids(s.begin(), s.end()); }

// Releasing swaps the id with the last live one and raises its version. From 0 1 2 3, releasing 1
// gives 0 3 2 | 1, and releasing 3 then gives 0 2 | 3 1.
TEST(EntityStorageTest, PackedListHoldsLiveThenReleased)
{
    ecs::EntityStorage pool;
    const ecs::Entity a = pool.create();
    const ecs::Entity b = pool.create();
    const ecs::Entity c = pool.create();
    const ecs::Entity d = pool.create();
    pool.release(b);
    pool.release(d);
    EXPECT_EQ(pool.inUse(), 2u);
    EXPECT_EQ(toVector(pool.live()), (Ids{a, c}));
    // Most recently released first.
    EXPECT_EQ(toVector(pool.released()), (Ids{ecs::makeEntity(3, 1), ecs::makeEntity(1, 1)}));
    EXPECT_EQ(pool.size(), 4u);
    // The version held in b is out of date, so the call is refused and nothing moves.
    EXPECT_FALSE(pool.release(b)); // already released
    EXPECT_EQ(pool.size(), 4u);
}

// A hint is taken as it stands, version included, if its index is not live. A null hint, a live
// index or the reserved all-ones version falls back to a plain create, which here reuses index 1
// at version 1.
TEST(EntityStorageTest, CreateWithHint)
{
    struct Case {
        const char* name;
        ecs::Entity hint;
        ecs::Entity expected;
    };
    // Pool: index 0 live (v0), index 1 released (now v1), index 2 live; nothing beyond.
    const Case cases[] = {
        {"unknown index, any version", ecs::makeEntity(7, 4), ecs::makeEntity(7, 4)},
        {"released index, its current version", ecs::makeEntity(1, 1), ecs::makeEntity(1, 1)},
        {"released index, another version", ecs::makeEntity(1, 9), ecs::makeEntity(1, 9)},
        {"live index: a fresh id instead", ecs::makeEntity(0, 0), ecs::makeEntity(1, 1)},
        {"null: a fresh id", ecs::null, ecs::makeEntity(1, 1)},
        {"all-ones version: a fresh id", ecs::makeEntity(5, 0xFF), ecs::makeEntity(1, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ecs::EntityStorage pool;
        pool.create();
        const ecs::Entity b = pool.create();
        pool.create();
        pool.release(b);
        const ecs::Entity got = pool.create(c.hint);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(pool.valid(got));
        // A new id joins the end of the live part even while a released id sits behind it, as in
        // the row with index 7.
        EXPECT_EQ(pool.live().back(), got); // at the next live position
        EXPECT_EQ(pool.inUse(), 3u);
    }
}

TEST(EntityStorageTest, HintBringsBackARetiredIndex)
{
    ecs::EntityStorage pool;
    ecs::Entity e = pool.create();
    // With a single id in the pool, each create reuses index 0 one version on. Releasing it at
    // 0xFE retires the index, because the next version would be the reserved 0xFF.
    while (ecs::toVersion(e) < 0xFE) {
        pool.release(e);
        e = pool.create();
    }
    pool.release(e);
    ASSERT_TRUE(pool.retired(0));
    const ecs::Entity back = pool.create(ecs::makeEntity(0, 3)); // an undo step back in time
    EXPECT_EQ(back, ecs::makeEntity(0, 3));
    EXPECT_TRUE(pool.valid(back));
    EXPECT_FALSE(pool.retired(0));
}

// The next index is a starting point, not a promise: from 4, both 4 and 5 are taken, so create
// gives 6. From 0 it gives 0 and 1 and then stands at 2.
TEST(EntityStorageTest, NextIndexSkipsIndicesInUse)
{
    ecs::EntityStorage pool;
    pool.create(ecs::makeEntity(4, 2));
    pool.create(ecs::makeEntity(5, 0));
    pool.setNextIndex(4); // below indices in the pool: they are passed over
    EXPECT_EQ(pool.create(), ecs::makeEntity(6, 0));
    pool.setNextIndex(0);
    EXPECT_EQ(pool.create(), ecs::makeEntity(0, 0));
    EXPECT_EQ(pool.create(), ecs::makeEntity(1, 0));
    EXPECT_EQ(pool.nextIndex(), 2u);
}

// What an undo snapshot keeps of a registry, and how it is put back.
struct Record {
    // Holds released ids too, in packed order; inUse tells how many at the front are live.
    Ids packed;
    std::size_t inUse = 0;
    std::vector<std::pair<ecs::Entity, Coordinate>> coordinates;
    Ids visible;
};

Record write(const ecs::Registry& r)
{
    Record rec;
    rec.packed = toVector(r.entities().packed());
    rec.inUse = r.entities().inUse();
    if (const auto* s = r.find<Coordinate>()) {
        const auto ids = s->entities();
        const auto values = s->values();
        // Entities and values are parallel arrays, so the same position belongs to the same
        // element.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            rec.coordinates.emplace_back(ids[i], values[i]);
        }
    }
    // Through the type-erased face, as a writer that works from a table of type ids would.
    if (const ecs::SparseSet* s = r.find(ecs::typeId<Visible>)) {
        rec.visible = toVector(s->entities());
    }
    return rec;
}

// Rebuilds in a set order: ids first, then the border between live and released, then components,
// and orphans last. Releasing orphans any earlier would drop entities whose components had not
// been read yet.
void read(ecs::Registry& r, const Record& rec)
{
    // Leaves the old ids released, so that the hints below can bring their indices back at the
    // stored versions.
    r.clear();
    r.entities().reserve(rec.packed.size());
    std::uint32_t largest = 0;
    for (ecs::Entity e : rec.packed) {
        // Creates the released ids as well, so that the packed order is reproduced; setInUse then
        // turns the tail back into released ids.
        r.create(e);
        largest = std::max(largest, ecs::toIntegral(e));
    }
    r.entities().setInUse(rec.inUse);
    // The version sits in the top bits, so the largest value belongs to the highest version and
    // not always to the highest index. A start that is too low does no harm, because create passes
    // over indices in the pool.
    r.entities().setNextIndex(ecs::toIndex(ecs::toEntity(largest)));
    auto& coordinates = r.storage<Coordinate>();
    for (const auto& [e, value] : rec.coordinates) {
        if (!r.valid(e)) {
            r.create(e);
        }
        std::memcpy(&coordinates.emplace(e), &value, sizeof value); // a raw block read
    }
    // Used without a check, so the Visible storage has to exist before read() is called. The
    // Coordinate storage is created on demand above.
    ecs::SparseSet* visible = r.find(ecs::typeId<Visible>);
    for (ecs::Entity e : rec.visible) {
        visible->emplaceDefault(e);
    }
    // Works on a copy because release reorders the packed list. An id that still has components is
    // refused and stays live.
    const auto packed = toVector(r.entities().packed());
    for (auto it = packed.rbegin(); it != packed.rend(); ++it) {
        r.release(*it); // orphans only; released ids are passed over
    }
}

class SnapshotTest : public ::testing::Test {
protected:
    // Leaves a pool with traces of use: live are 0, 1, 3, 4, 6 and 5 at version 1, released are 7
    // and then 2. Entity 0 keeps only Visible, and so does the last id. Destroyed ids stay in the
    // list so that tests can check they are still invalid.
    void SetUp() override
    {
        source.storage<Coordinate>();
        source.storage<Visible>();
        for (int i = 0; i < 8; ++i) {
            ids.push_back(source.create());
            source.emplace<Coordinate>(ids.back(), i * 1.0, 0.0, 0.0);
            if (i % 2 == 0) {
                source.emplace<Visible>(ids.back());
            }
        }
        source.destroy(ids[2]);
        source.destroy(ids[5]);
        ids.push_back(source.create()); // reuses index 5 at version 1
        source.emplace<Visible>(ids.back());
        source.destroy(ids[7]);
        source.remove<Coordinate>(ids[0]); // moves another value by swap-and-pop
    }

    void expectSame(const ecs::Registry& restored)
    {
        EXPECT_EQ(toVector(restored.entities().packed()), toVector(source.entities().packed()));
        EXPECT_EQ(restored.entities().inUse(), source.entities().inUse());
        EXPECT_EQ(toVector(restored.find<Coordinate>()->entities()), toVector(source.find<Coordinate>()->entities()));
        EXPECT_EQ(toVector(restored.find<Visible>()->entities()), toVector(source.find<Visible>()->entities()));
        for (ecs::Entity e : ids) {
            SCOPED_TRACE(ecs::toIntegral(e));
            EXPECT_EQ(restored.valid(e), source.valid(e));
            EXPECT_EQ(restored.contains<Visible>(e), source.contains<Visible>(e));
            // get needs an element to exist, and the line above has already compared the presence
            // of Visible.
            if (source.contains<Coordinate>(e)) {
                EXPECT_EQ(restored.get<Coordinate>(e).x, source.get<Coordinate>(e).x);
            }
        }
    }

    ecs::Registry source;
    Ids ids;
};

TEST_F(SnapshotTest, RoundTripIntoAnEmptyRegistry)
{
    const Record rec = write(source);
    ecs::Registry restored;
    restored.storage<Coordinate>();
    restored.storage<Visible>();
    read(restored, rec);
    expectSame(restored);
    // Both hand out the same ids from here on.
    for (int i = 0; i < 4; ++i) {
        // The first two are the released 7 and 2 at version 1, the next two the new indices 8 and
        // 9. The restored pool starts looking at 7, finds it in use and goes on to 8.
        EXPECT_EQ(restored.create(), source.create());
    }
}

TEST_F(SnapshotTest, RoundTripIntoTheSameRegistryAfterEdits)
{
    const Record rec = write(source);
    const ecs::Registry& reader = source;
    ecs::Registry copy;
    copy.storage<Coordinate>();
    copy.storage<Visible>();
    // Keeps a second restored registry for comparison, since the source is about to change.
    read(copy, rec);

    // Edit: more entities, destructions, values.
    for (int i = 0; i < 5; ++i) {
        // Takes the released 7 and 2 and then the new indices 8, 9 and 10, which the record does
        // not know.
        source.emplace<Coordinate>(source.create(), 50.0, 0.0, 0.0);
    }
    source.destroy(ids[1]);
    source.get<Coordinate>(ids[3]).x = -1.0;
    ASSERT_FALSE(reader.valid(ids[1]));

    // Restores over ids whose versions have moved on, so the hints have to set versions back, for
    // example for the destroyed ids[1].
    read(source, rec); // undo
    EXPECT_TRUE(source.valid(ids[1]));
    EXPECT_EQ(source.get<Coordinate>(ids[3]).x, 3.0);
    // The stored ids come back first, in stored order; ids made after the snapshot stay
    // behind them as released ids.
    const Ids packed = toVector(source.entities().packed());
    ASSERT_GE(packed.size(), rec.packed.size());
    EXPECT_EQ(Ids(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(rec.packed.size())), rec.packed);
    EXPECT_EQ(source.entities().inUse(), rec.inUse);
    EXPECT_EQ(toVector(source.find<Coordinate>()->entities()), toVector(copy.find<Coordinate>()->entities()));
}

TEST_F(SnapshotTest, OrphansAreReleased)
{
    Record rec = write(source);
    // Removes the id from the component list only; it stays in the packed list and is created,
    // then found without components at the end of read().
    rec.visible.erase(std::remove(rec.visible.begin(), rec.visible.end(), ids.back()), rec.visible.end());
    ecs::Registry restored;
    restored.storage<Coordinate>();
    restored.storage<Visible>();
    read(restored, rec);
    // ids.back() carried only Visible: with it gone from the record it is an orphan.
    EXPECT_FALSE(restored.valid(ids.back()));
    EXPECT_EQ(restored.entities().inUse(), rec.inUse - 1);
}

} // namespace
