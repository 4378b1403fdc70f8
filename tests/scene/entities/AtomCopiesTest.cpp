#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "scene/undo/UndoHistory.h"

namespace {

using namespace scenetest;
using Scene::Color;

constexpr auto W = static_cast<std::uint16_t>(SnapshotKind::WholeScene);

// One asymmetric-unit atom with a note, an occupancy and a displacement, its unit-cell copy,
// and three drawn copies of that, as the cell generation and the cell filling make them.
struct Copies {
    std::unique_ptr<Structure> s = std::make_unique<Structure>(&elementCallbacks(), kNoDefaultView);
    std::uint32_t site = 0, cell = 0;
    std::vector<std::uint32_t> drawn;

    Copies() {
        site = s->atomManager.create(8, {0.1, 0.2, 0.3}, "O1", AtomKind::AsymmetricUnit).entity;
        {
            std::unique_lock lock(s->registryMutex);
            AtomHandle(s.get(), site).setIsotropicDisplacement(0.02);
            s->registry.emplace<Scene::OccupancyComponent>(toEntity(site), 0.5f);
            s->registry.emplace<Scene::NoteComponent>(toEntity(site), "site note");
        }
        cell = s->atomManager.createCopies({site}, AtomKind::UnitCell).front();
        drawn = s->atomManager.createCopies({cell, cell, cell}, AtomKind::Atom);
    }

    Color colorOf(std::uint32_t id) const {
        std::shared_lock lock(s->registryMutex);
        return AtomHandle(s.get(), id).rawColor();
    }
    float occupancyOf(std::uint32_t id) const {
        std::shared_lock lock(s->registryMutex);
        const auto* o = s->registry.tryGet<Scene::OccupancyComponent>(toEntity(id));
        return o != nullptr ? o->value : -1.0f;
    }
    std::string nameOf(std::uint32_t id) const { return EntityHandle(s.get(), id).name(); }
};

TEST(AtomCopiesTest, CopiesCarryTheSourceValuesWithoutHoldingThem) {
    Copies c;
    const Color oxygen = c.colorOf(c.site);
    for (std::uint32_t id : {c.cell, c.drawn[0], c.drawn[1], c.drawn[2]}) {
        EXPECT_EQ(c.nameOf(id), "O1");
        EXPECT_EQ(c.colorOf(id), oxygen);
        EXPECT_FLOAT_EQ(c.occupancyOf(id), 0.5f);
        EXPECT_EQ(EntityHandle(c.s.get(), id).noteView(), "site note");
        std::shared_lock lock(c.s->registryMutex);
        EXPECT_DOUBLE_EQ(AtomHandle(c.s.get(), id).atomDisplacement().crystal.tensor[0], 0.02);
    }
    std::shared_lock lock(c.s->registryMutex);
    EXPECT_EQ(c.s->registry.find<Scene::ColorComponent>()->size(), 1u);
    EXPECT_EQ(c.s->registry.find<Scene::AtomDisplacementComponent>()->size(), 1u);
}

// Colouring one drawn copy changes that copy alone: its siblings, the unit-cell atom it was
// copied from and the asymmetric-unit atom keep their colour; undo and redo bring each
// state back with the copies sharing again, and recolouring the source afterwards leaves
// every copy as it was.
TEST(AtomCopiesTest, RecolouringOneDrawnCopyLeavesItsSiblingsThroughUndoAndRedo) {
    Copies c;
    Structure& s = *c.s;
    const Color oxygen = c.colorOf(c.site);
    const Color red{1.0f, 0.0f, 0.0f, 1.0f};
    const auto held = [&] {
        std::shared_lock lock(s.registryMutex);
        return std::vector<std::size_t>{s.registry.find<Scene::ColorComponent>()->size(),
                                        s.registry.find<Scene::TagComponent>()->size(),
                                        s.registry.find<Scene::AtomDisplacementComponent>()->size(),
                                        s.registry.siteLinks().linked()};
    };
    const auto payload = [&] {
        std::vector<std::uint8_t> out;
        std::shared_lock lock(s.registryMutex);
        s.undoHistory.writeSnapshot(W, out);
        return out;
    };
    const std::vector<std::size_t> heldBefore = held();
    const std::vector<std::uint8_t> before = payload();
    ASSERT_TRUE(s.undoHistory.push(W, 1.0, false, true));
    {
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, c.drawn[1]).setColor(red);
    }
    ASSERT_TRUE(s.undoHistory.push(W, 2.0, true, false));
    const auto expectColours = [&](const Color& second) {
        EXPECT_EQ(c.colorOf(c.site), oxygen);
        EXPECT_EQ(c.colorOf(c.cell), oxygen);
        EXPECT_EQ(c.colorOf(c.drawn[0]), oxygen);
        EXPECT_EQ(c.colorOf(c.drawn[1]), second);
        EXPECT_EQ(c.colorOf(c.drawn[2]), oxygen);
    };
    expectColours(red);
    const std::vector<std::size_t> heldAfter = held();
    EXPECT_EQ(heldAfter[0], heldBefore[0] + 1) << "the recoloured copy alone holds a colour of its own";
    ASSERT_TRUE(s.undoHistory.undo());
    expectColours(oxygen);
    EXPECT_EQ(held(), heldBefore);
    EXPECT_EQ(payload(), before);
    ASSERT_TRUE(s.undoHistory.redo());
    expectColours(red);
    EXPECT_EQ(held(), heldAfter);
    // The source's edit after the redo is still its own.
    {
        std::unique_lock lock(s.registryMutex);
        AtomHandle(&s, c.site).setColor(Color{0.0f, 0.0f, 1.0f, 1.0f});
    }
    EXPECT_EQ(c.colorOf(c.cell), oxygen);
    EXPECT_EQ(c.colorOf(c.drawn[1]), red);
}

// Edits of the source after the copies were made, of any kind, are the source's alone,
// and a copy deleted or a source deleted leaves the others whole.
TEST(AtomCopiesTest, SourceEditsAndDeletionsLeaveTheCopiesAsTheyWere) {
    Copies c;
    Structure& s = *c.s;
    {
        std::unique_lock lock(s.registryMutex);
        s.registry.replace<Scene::OccupancyComponent>(toEntity(c.cell), 0.25f);
        s.registry.remove<Scene::NoteComponent>(toEntity(c.site));
        AtomHandle(&s, c.site).setIsotropicDisplacement(0.05);
    }
    EntityHandle(&s, c.site).setName("O9");
    EXPECT_EQ(c.nameOf(c.site), "O9");
    EXPECT_EQ(c.nameOf(c.drawn[0]), "O1");
    EXPECT_FLOAT_EQ(c.occupancyOf(c.site), 0.5f);
    EXPECT_FLOAT_EQ(c.occupancyOf(c.cell), 0.25f);
    EXPECT_FLOAT_EQ(c.occupancyOf(c.drawn[2]), 0.5f);
    EXPECT_EQ(EntityHandle(&s, c.site).noteView(), "");
    EXPECT_EQ(EntityHandle(&s, c.drawn[0]).noteView(), "site note");
    {
        std::shared_lock lock(s.registryMutex);
        EXPECT_DOUBLE_EQ(AtomHandle(&s, c.drawn[0]).atomDisplacement().crystal.tensor[0], 0.02);
    }
    {
        std::unique_lock lock(s.registryMutex);
        s.registry.destroy(toEntity(c.cell));
        s.registry.destroy(toEntity(c.site));
    }
    for (std::uint32_t id : c.drawn) {
        EXPECT_EQ(c.nameOf(id), "O1");
        EXPECT_FLOAT_EQ(c.occupancyOf(id), 0.5f);
    }
}

}  // namespace

namespace {

// A whole-scene payload cut anywhere in its list of links still restores every value each
// atom read before.
TEST(AtomCopiesTest, APayloadCutInItsLinksRestoresEveryValue) {
    Copies c;
    Structure& s = *c.s;
    std::vector<std::uint8_t> whole;
    {
        std::shared_lock lock(s.registryMutex);
        s.undoHistory.writeSnapshot(W, whole);
    }
    const Color oxygen = c.colorOf(c.site);
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{8}, std::size_t{12}}) {
        SCOPED_TRACE(cut);
        SnapshotReader reader({whole.data(), whole.size() - cut});
        s.undoHistory.apply(reader, W);
        for (std::uint32_t id : {c.site, c.cell, c.drawn[0], c.drawn[1], c.drawn[2]}) {
            EXPECT_EQ(c.nameOf(id), "O1");
            EXPECT_EQ(c.colorOf(id), oxygen);
            EXPECT_FLOAT_EQ(c.occupancyOf(id), 0.5f);
        }
    }
}

}  // namespace
