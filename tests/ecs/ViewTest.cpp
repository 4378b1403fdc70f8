/*
 * Checks which entities a view yields, in what order, and what may be removed while walking it,
 * then how sorting a storage changes its iteration order. The fixture fills a registry with six
 * entities whose components cover the matching, lacking and excluded cases, and its tests refer to
 * them by position in ids. Expected orders rely on entities and components being added in that
 * fixed sequence. The sorting test stands apart with its own registry and keys.
 */
#include "ecs/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Kind {
    int value = 0;
};
struct Selectable {};
struct Deleted {};
// The fixture never adds this type, so views can be tested against a type without storage. The
// sorting test uses it as data that must stay with its entity.
struct Other {
    float f = 0;
};

// Takes its argument by value, so the caller's list keeps its order. Used where only membership
// matters and the walk order should not decide the result.
std::vector<ecs::Entity> sorted(std::vector<ecs::Entity> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

// Six entities with every mix of the included and excluded types.
class ViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        struct Row {
            bool kind, selectable, deleted;
        };
        const Row rows[] = {
            {true, true, false},  // 0: in
            {true, false, false}, // 1: lacks Selectable
            {false, true, false}, // 2: lacks Kind
            {true, true, true},   // 3: excluded
            {true, true, false},  // 4: in
            {false, false, true}, // 5: nothing to include
        };
        for (const Row& row : rows) {
            const ecs::Entity e = r.create();
            ids.push_back(e);
            if (row.kind) {
                // The id was pushed just before, so the value is the entity's position plus one:
                // entity 0 holds 1, entity 3 holds 4 and entity 4 holds 5. Sums and lookups in
                // other tests depend on this.
                r.emplace<Kind>(e, static_cast<int>(ids.size()));
            }
            if (row.selectable) {
                r.emplace<Selectable>(e);
            }
            if (row.deleted) {
                r.emplace<Deleted>(e);
            }
        }
    }

    ecs::Registry r;
    std::vector<ecs::Entity> ids;
};

TEST_F(ViewTest, IncludesAndExcludes)
{
    // The wanted entities are given as positions in ids and turned into entities only when
    // compared. Each got list is filled through cases.back() straight after its case is added,
    // because adding another case may move the earlier ones.
    struct Case {
        const char* name;
        std::vector<ecs::Entity> got;
        std::vector<std::size_t> want;
    };
    const ecs::Registry& reader = r;
    std::vector<Case> cases;
    cases.push_back({"Kind", {}, {0, 1, 3, 4}});
    for (ecs::Entity e : r.view<Kind>()) cases.back().got.push_back(e);
    cases.push_back({"Kind excluding Deleted", {}, {0, 1, 4}});
    for (ecs::Entity e : r.view<Kind>(ecs::exclude<Deleted>)) cases.back().got.push_back(e);
    cases.push_back({"Kind+Selectable", {}, {0, 3, 4}});
    for (ecs::Entity e : r.view<Kind, Selectable>()) cases.back().got.push_back(e);
    cases.push_back({"Kind+Selectable excluding Deleted", {}, {0, 4}});
    for (ecs::Entity e : reader.view<Kind, Selectable>(ecs::exclude<Deleted>)) cases.back().got.push_back(e);
    // Excluding a type nobody has rules out nothing, so the result equals plain Kind+Selectable.
    // Including such a type leaves the view empty.
    cases.push_back({"excluded type without storage", {}, {0, 3, 4}});
    for (ecs::Entity e : r.view<Kind, Selectable>(ecs::exclude<Other>)) cases.back().got.push_back(e);
    cases.push_back({"included type without storage", {}, {}});
    for (ecs::Entity e : r.view<Kind, Other>()) cases.back().got.push_back(e);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ecs::Entity> want;
        for (std::size_t i : c.want) want.push_back(ids[i]);
        EXPECT_EQ(sorted(c.got), sorted(want));
    }
    // Asking for views over Other, even on a non-const registry, must not create a storage for it.
    EXPECT_TRUE(r.find<Other>() == nullptr);
}

TEST_F(ViewTest, WalksSmallestStorageLastToFirst)
{
    // Selectable has 4 elements (0, 2, 3, 4), Kind 4 as well; add Kind to make Selectable smaller.
    r.emplace<Kind>(ids[5], 99);
    auto view = r.view<Kind, Selectable>(ecs::exclude<Deleted>);
    // The hint is the size of the smallest included storage, an upper bound taken before any
    // filtering: 4 here, though only 2 entities pass, as count() shows.
    EXPECT_EQ(view.sizeHint(), 4u);
    std::vector<ecs::Entity> got(view.begin(), view.end());
    // Selectable's slots are ids 0, 2, 3, 4: walked 4, (3 excluded), (2 lacks Kind), 0.
    EXPECT_EQ(got, (std::vector<ecs::Entity>{ids[4], ids[0]}));
    EXPECT_EQ(view.count(), 2u);
    EXPECT_TRUE(view.contains(ids[0]));
    EXPECT_FALSE(view.contains(ids[3]));
}

TEST_F(ViewTest, EachPassesValuesAndAllowsRemovalOfTheVisited)
{
    int sum = 0;
    // Selectable is empty, so the callback gets no argument for it and takes only the entity and
    // Kind. Entities 0, 3 and 4 match, with values 1, 4 and 5.
    r.view<Kind, Selectable>().each([&](ecs::Entity, Kind& k) { sum += k.value; });
    EXPECT_EQ(sum, 1 + 4 + 5);

    // Removing the driving storage's element of the visited entity during the walk.
    std::size_t visited = 0;
    for (ecs::Entity e : r.view<Selectable, Kind>()) {
        r.remove<Selectable>(e);
        ++visited;
    }
    EXPECT_EQ(visited, 3u);
    // Entity 2 has Selectable but no Kind, so the walk passed it by and its tag remains.
    EXPECT_EQ(r.find<Selectable>()->size(), 1u);
    EXPECT_TRUE(r.contains<Selectable>(ids[2]));

    std::size_t kinds = 0;
    // The Kind reference refers to the element being removed, so the callback must not read it
    // after the remove call; here it is left unnamed.
    r.view<Kind>().each([&](ecs::Entity e, const Kind&) {
        r.remove<Kind>(e);
        ++kinds;
    });
    EXPECT_EQ(kinds, 4u);
    EXPECT_TRUE(r.find<Kind>()->empty());
}

TEST_F(ViewTest, ConstViewGivesConstValues)
{
    const ecs::Registry& reader = r;
    auto view = reader.view<Kind>(ecs::exclude<Deleted>);
    // The constness comes from the registry the view was made from, as the view asks for plain
    // Kind. The call inside decltype is not evaluated.
    static_assert(std::is_same_v<decltype(view.get<Kind>(ids[0])), const Kind&>);
    EXPECT_EQ(view.get<Kind>(ids[4]).value, 5);
}

TEST(StorageSortTest, IterationFollowsCompareAndDataStaysWithItsEntity)
{
    ecs::Registry r;
    std::vector<ecs::Entity> es;
    for (int key : {5, 2, 9, 7, 1, 8}) {
        const ecs::Entity e = r.create();
        es.push_back(e);
        r.emplace<Kind>(e, key);
        // Ten times the key, so a value that ended up with the wrong entity during sorting would
        // break the ratio checked below.
        r.emplace<Other>(e, static_cast<float>(key) * 10.0f);
        if (key == 9 || key == 1) {
            r.emplace<Deleted>(e); // deleted ones are sorted as well
        }
    }
    // The comparison describes iteration order, smallest first. Storage slots run the other way,
    // so the first slot ends up with 9.
    r.sort<Kind>([](const Kind& a, const Kind& b) { return a.value < b.value; });

    std::vector<int> keys;
    for (ecs::Entity e : r.storage<Kind>()) {
        keys.push_back(r.get<Kind>(e).value);
        EXPECT_EQ(r.get<Other>(e).f, static_cast<float>(r.get<Kind>(e).value) * 10.0f);
    }
    EXPECT_EQ(keys, (std::vector<int>{1, 2, 5, 7, 8, 9}));
    // Slot order is the reverse of iteration order.
    const auto values = r.storage<Kind>().values();
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(r.get<Kind>(r.storage<Kind>().entities()[i]).value, values[i].value);
    }
    EXPECT_EQ(values.front().value, 9);
    // Sorting Kind must leave other storages alone: es[2] was created with key 9 and still has
    // both its tag and its value.
    EXPECT_TRUE(r.contains<Deleted>(es[2]));
    EXPECT_EQ(r.get<Kind>(es[2]).value, 9);

    // By entity, for tags.
    r.sort<Deleted>([](ecs::Entity a, ecs::Entity b) { return a > b; });
    // Built from begin() and end(), so it holds iteration order and not slot order. es[4] was
    // created after es[2] and compares greater, so it comes first.
    std::vector<ecs::Entity> tags(r.storage<Deleted>().begin(), r.storage<Deleted>().end());
    EXPECT_EQ(tags, (std::vector<ecs::Entity>{es[4], es[2]}));
}

} // namespace
