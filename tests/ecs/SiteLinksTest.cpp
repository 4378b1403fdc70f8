#include "ecs/Registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Values a copy reads through the entity it was copied from.
struct Label {
    static constexpr bool kSharedWithSite = true;
    std::string text;
    bool operator==(const Label&) const = default;
};
struct Weight {
    static constexpr bool kSharedWithSite = true;
    double value = 0.0;
};
// A value every copy holds itself.
struct Place {
    int x = 0;
};

static_assert(ecs::SharedWithSite<Label> && !ecs::SharedWithSite<Place>);

std::string labelOf(const ecs::Registry& r, ecs::Entity e)
{
    const Label* l = r.tryGet<Label>(e);
    return l != nullptr ? l->text : std::string("-");
}

// A site, its copy and the copy's copy, as an asymmetric-unit atom, its unit-cell atom and a
// drawn atom: each reads what it does not hold through the one before it.
struct Chain {
    ecs::Registry r;
    ecs::Entity site, copy, drawn;

    Chain()
    {
        r.storage<Label>();
        r.storage<Weight>();
        r.storage<Place>();
        site = r.create();
        r.emplace<Label>(site, "O1");
        r.emplace<Weight>(site, 16.0);
        r.emplace<Place>(site, 1);
        copy = r.create();
        r.emplace<Place>(copy, 2);
        r.linkSite(copy, site);
        drawn = r.create();
        r.emplace<Place>(drawn, 3);
        r.linkSite(drawn, copy);
    }
};

TEST(SiteLinksTest, CopiesReadWhatTheyDoNotHoldThroughTheirSites)
{
    Chain c;
    for (ecs::Entity e : {c.site, c.copy, c.drawn}) {
        EXPECT_EQ(labelOf(c.r, e), "O1");
        EXPECT_TRUE(c.r.contains<Label>(e));
        EXPECT_TRUE((c.r.contains<Label, Weight, Place>(e)));
        EXPECT_DOUBLE_EQ(c.r.get<Weight>(e).value, 16.0);
    }
    EXPECT_EQ(c.r.get<Place>(c.drawn).x, 3);
    // Only the site holds the shared values.
    EXPECT_EQ(c.r.storage<Label>().size(), 1u);
    std::size_t holders = 0;
    c.r.forEachHolder<Label>([&](ecs::Entity, const Label&) { ++holders; });
    EXPECT_EQ(holders, 3u);
    EXPECT_EQ(c.r.siteOf(c.drawn), c.copy);
    EXPECT_TRUE(c.r.hasReaders(c.site));
    EXPECT_FALSE(c.r.hasReaders(c.drawn));
}

// Every way of editing behaves as if each copy held copies of its site's values.
TEST(SiteLinksTest, EditsOfOneLeaveTheOthersAsCopiesWouldBe)
{
    struct Case {
        const char* name;
        void (*edit)(Chain&);
        const char* site;
        const char* copy;
        const char* drawn;
    };
    const Case cases[] = {
        {"replace on the site", [](Chain& c) { c.r.replace<Label>(c.site, "O2"); }, "O2", "O1", "O1"},
        {"patch on the site", [](Chain& c) { c.r.patch<Label>(c.site, [](Label& l) { l.text = "O2"; }); }, "O2", "O1",
         "O1"},
        {"emplace on the middle copy", [](Chain& c) { c.r.emplaceOrReplace<Label>(c.copy, "O3"); }, "O1", "O3", "O1"},
        {"patch on the drawn copy", [](Chain& c) { c.r.patch<Label>(c.drawn, [](Label& l) { l.text += "'"; }); }, "O1",
         "O1", "O1'"},
        {"update on the site", [](Chain& c) { c.r.update<Label>(c.site, [](Label& l) { l.text = "O2"; }); }, "O2", "O1",
         "O1"},
        {"update on the drawn copy", [](Chain& c) { c.r.update<Label>(c.drawn, [](Label& l) { l.text += "'"; }); }, "O1",
         "O1", "O1'"},
        {"assign on the middle copy", [](Chain& c) { c.r.assign<Label>(c.copy, Label{"O3"}); }, "O1", "O3", "O1"},
        {"assign on the site", [](Chain& c) { c.r.assign<Label>(c.site, Label{"O4"}); }, "O4", "O1", "O1"},
        {"remove from the site", [](Chain& c) { c.r.remove<Label>(c.site); }, "-", "O1", "O1"},
        {"remove from the middle copy", [](Chain& c) { c.r.remove<Label>(c.copy); }, "O1", "-", "O1"},
        {"remove from the drawn copy", [](Chain& c) { c.r.remove<Label>(c.drawn); }, "O1", "O1", "-"},
        {"destroy the site", [](Chain& c) { c.r.destroy(c.site); }, "-", "O1", "O1"},
        {"destroy the middle copy", [](Chain& c) { c.r.destroy(c.copy); }, "O1", "-", "O1"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Chain c;
        k.edit(c);
        EXPECT_EQ(labelOf(c.r, c.site), k.site);
        EXPECT_EQ(labelOf(c.r, c.copy), k.copy);
        EXPECT_EQ(labelOf(c.r, c.drawn), k.drawn);
        // The other shared type is untouched by any of them, wherever an entity lives on.
        for (ecs::Entity e : {c.site, c.copy, c.drawn}) {
            if (c.r.valid(e)) {
                EXPECT_DOUBLE_EQ(c.r.get<Weight>(e).value, 16.0);
            }
        }
    }
}

// An edit that leaves a copy's value as it reads it gives the copy no value of its own;
// an edit of an entity that reads no value adds none.
TEST(SiteLinksTest, EditsThatChangeNothingStoreNothing)
{
    Chain c;
    EXPECT_TRUE(c.r.update<Label>(c.drawn, [](Label&) {}));
    c.r.assign<Label>(c.copy, Label{"O1"});
    c.r.update<Label>(c.site, [](Label& l) { l.text = "O1"; });
    EXPECT_EQ(c.r.storage<Label>().size(), 1u);
    EXPECT_EQ(labelOf(c.r, c.drawn), "O1");
    const ecs::Entity bare = c.r.create();
    EXPECT_FALSE(c.r.update<Label>(bare, [](Label& l) { l.text = "X"; }));
    EXPECT_FALSE(c.r.contains<Label>(bare));
    c.r.assign<Label>(bare, Label{"X"});
    EXPECT_EQ(labelOf(c.r, bare), "X");
}

// A value the site gains after the copy was made is not the copy's: a copy made when the
// site had none still has none.
TEST(SiteLinksTest, AValueAddedToTheSiteLaterIsNotTheCopies)
{
    ecs::Registry r;
    r.storage<Label>();
    r.storage<Weight>();
    const ecs::Entity site = r.create();
    r.emplace<Weight>(site, 1.0);
    const ecs::Entity copy = r.create();
    r.linkSite(copy, site);
    r.emplace<Label>(site, "new");
    EXPECT_FALSE(r.contains<Label>(copy));
    EXPECT_DOUBLE_EQ(r.get<Weight>(copy).value, 1.0);
    r.patch<Weight>(site, [](Weight& w) { w.value = 2.0; });
    EXPECT_DOUBLE_EQ(r.get<Weight>(copy).value, 1.0);
}

TEST(SiteLinksTest, BatchDestructionGivesOnlyTheSurvivorsTheirOwnValues)
{
    ecs::Registry r;
    r.storage<Label>();
    std::vector<ecs::Entity> sites, copies;
    for (int i = 0; i < 4; ++i) {
        sites.push_back(r.create());
        r.emplace<Label>(sites.back(), "S" + std::to_string(i));
        copies.push_back(r.create());
        r.linkSite(copies.back(), sites.back());
    }
    // Sites 0 and 1 go with their copies, sites 2 and 3 without theirs; copy 0's copy stays.
    const ecs::Entity grand = r.create();
    r.linkSite(grand, copies[0]);
    const std::vector<ecs::Entity> batch{sites[0], copies[0], sites[1], copies[1], sites[2], sites[3]};
    r.destroy(std::span<const ecs::Entity>{batch});
    EXPECT_EQ(labelOf(r, grand), "S0");
    EXPECT_EQ(labelOf(r, copies[2]), "S2");
    EXPECT_EQ(labelOf(r, copies[3]), "S3");
    EXPECT_EQ(r.storage<Label>().size(), 3u);
    EXPECT_EQ(r.siteLinks().linked(), 0u);
    // A later entity on a reused index reads nothing from the links of the old one.
    const ecs::Entity fresh = r.create();
    EXPECT_EQ(r.siteOf(fresh), ecs::null);
    EXPECT_FALSE(r.contains<Label>(fresh));
}

TEST(SiteLinksTest, HoldersAreVisitedOnceEachAfterTheValueTheyRead)
{
    Chain c;
    const ecs::Entity other = c.r.create();
    c.r.emplace<Label>(other, "N1");
    const ecs::Entity otherCopy = c.r.create();
    c.r.linkSite(otherCopy, other);
    c.r.emplace<Label>(c.drawn, "own");
    std::vector<std::pair<ecs::Entity, std::string>> seen;
    c.r.forEachHolder<Label>([&](ecs::Entity e, const Label& l) { seen.emplace_back(e, l.text); });
    const std::vector<std::pair<ecs::Entity, std::string>> expected{
        {c.site, "O1"}, {c.copy, "O1"}, {other, "N1"}, {otherCopy, "N1"}, {c.drawn, "own"}};
    EXPECT_EQ(seen, expected);
}

TEST(SiteLinksTest, ClearingTheRegistryEndsEveryLink)
{
    Chain c;
    c.r.clear();
    EXPECT_EQ(c.r.siteLinks().linked(), 0u);
    const ecs::Entity e = c.r.create();
    EXPECT_EQ(c.r.siteOf(e), ecs::null);
}

} // namespace

namespace {

// Copies that hold every value again, as a restore from stored bytes gives them: linking
// them back keeps what each reads and drops what it holds only as a copy, in order.
TEST(SiteLinksTest, RelinkedCopiesReadTheSameAndHoldOnlyWhatDiffers)
{
    ecs::Registry r;
    r.storage<Label>();
    r.storage<Weight>();
    const ecs::Entity site = r.create(), copy = r.create(), other = r.create(), drawn = r.create();
    r.emplace<Label>(site, "O1");
    r.emplace<Weight>(site, 16.0);
    r.emplace<Label>(copy, "O1");
    r.emplace<Weight>(copy, 15.0);  // edited on the copy alone
    r.emplace<Label>(other, "N1");
    r.emplace<Label>(drawn, "O1");
    r.emplace<Weight>(drawn, 15.0);
    EXPECT_TRUE(r.relinkSite(copy, site));
    EXPECT_TRUE(r.relinkSite(drawn, copy));
    EXPECT_FALSE(r.relinkSite(drawn, site)) << "linked already";
    EXPECT_FALSE(r.relinkSite(site, drawn)) << "a loop";
    EXPECT_FALSE(r.relinkSite(other, site)) << "the copy has no weight, the site gives one";
    r.dropValuesSameAsSites();
    EXPECT_EQ(r.storage<Label>().size(), 2u);
    EXPECT_EQ(r.storage<Weight>().size(), 2u);
    std::vector<ecs::Entity> labels(r.storage<Label>().entities().begin(), r.storage<Label>().entities().end());
    EXPECT_EQ(labels, (std::vector<ecs::Entity>{site, other})) << "the kept values keep their order";
    EXPECT_EQ(labelOf(r, drawn), "O1");
    EXPECT_DOUBLE_EQ(r.get<Weight>(drawn).value, 15.0);
    EXPECT_DOUBLE_EQ(r.get<Weight>(copy).value, 15.0);
    EXPECT_EQ(labelOf(r, other), "N1");
    EXPECT_FALSE(r.contains<Weight>(other));
}

} // namespace

// The link table grows as higher indices are linked: the links made before stay with their
// versions, every index never linked reads no site and no readers, and taking a reader out
// of the middle of a chain keeps the rest of it. After clearing, nothing reads as linked.
TEST(SiteLinksTest, TheTableKeepsItsLinksAsItGrows)
{
    ecs::SiteLinks links;
    const ecs::Entity site = ecs::makeEntity(3, 0);
    std::vector<ecs::Entity> readers;
    for (const std::uint32_t index : {5u, 700u, 100000u, 9u}) {
        readers.push_back(ecs::makeEntity(index, 7));
        links.link(readers.back(), site);
    }
    links.reserveIndex(300000);
    EXPECT_EQ(links.linked(), 4u);
    EXPECT_EQ(links.extent(), 300001u);
    const auto chain = [&] {
        std::vector<ecs::Entity> out;
        for (ecs::Entity r = links.firstReader(3); r != ecs::null; r = links.nextReader(ecs::toIndex(r))) {
            out.push_back(r);
        }
        return out;
    };
    for (const ecs::Entity r : readers) {
        EXPECT_EQ(links.siteOf(ecs::toIndex(r)), site);
    }
    EXPECT_EQ(chain(), (std::vector<ecs::Entity>{readers[3], readers[2], readers[1], readers[0]}));
    for (const std::uint32_t index : {0u, 4u, 6u, 699u, 99999u, 299999u, 300000u, 400000u}) {
        EXPECT_EQ(links.siteOf(index), ecs::null) << index;
        EXPECT_EQ(links.firstReader(index), ecs::null) << index;
        EXPECT_EQ(links.nextReader(index), ecs::null) << index;
    }
    links.unlink(readers[2]);
    EXPECT_EQ(links.siteOf(100000), ecs::null);
    EXPECT_EQ(chain(), (std::vector<ecs::Entity>{readers[3], readers[1], readers[0]}));
    links.link(ecs::makeEntity(250000, 2), site);
    EXPECT_EQ(chain().front(), ecs::makeEntity(250000, 2));
    EXPECT_EQ(links.linked(), 4u);

    links.clear();
    EXPECT_EQ(links.linked(), 0u);
    EXPECT_EQ(links.extent(), 0u);
    EXPECT_EQ(links.siteOf(5), ecs::null);
    EXPECT_EQ(links.firstReader(3), ecs::null);
    links.link(readers[0], site);
    EXPECT_EQ(chain(), std::vector<ecs::Entity>{readers[0]});
}
