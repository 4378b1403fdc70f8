/*
 * Checks the byte format of scene snapshots and what applying one does to a structure. The usual
 * course is to build a fixture, write one kind of snapshot to bytes, change the structure, apply
 * the bytes, and compare by writing again or by looking into the registry. Other tests read the
 * layout word by word, cut payloads short, or feed in payloads built by hand with handScene and
 * words. Direct access to the registry of a fixture takes its mutex, shared for reading and
 * exclusive for changes, in a scope that ends before the next undotest write or apply.
 */
#include <cmath>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <gtest/gtest.h>

#include "UndoTestSupport.h"
#include "scene/ParallelChunks.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/SnapshotCodec.h"

namespace {

using namespace Scene;
using undotest::Bytes;

constexpr SnapshotKind kAllKinds[] = {SnapshotKind::WholeScene, SnapshotKind::SceneSettings, SnapshotKind::UnitCell,
                                      SnapshotKind::Cameras,    SnapshotKind::Selection,     SnapshotKind::Visibility,
                                      SnapshotKind::Bonds,      SnapshotKind::Lighting,      SnapshotKind::AtomStyles};

// Copies four bytes instead of casting the pointer, since strings in a payload can leave later
// words at odd offsets, such as 9 in the label test. The bytes are read in the machine's own
// order, and at + 4 must not exceed the size.
std::uint32_t u32At(const Bytes& b, std::size_t at) {
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

TEST(SnapshotFormatTest, EveryKindRoundTripsThroughAScrambledStructure) {
    for (SnapshotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        undotest::Fixture f = undotest::makeFixture();
        const Bytes before = undotest::write(*f.s, kind);
        undotest::scramble(f, kind == SnapshotKind::WholeScene);
        // Without this the round trip would prove nothing: the scramble must have changed
        // something that this kind stores.
        ASSERT_NE(undotest::write(*f.s, kind), before);
        EXPECT_TRUE(undotest::apply(*f.s, kind, before));
        EXPECT_EQ(undotest::write(*f.s, kind), before);
        undotest::expectConsistent(*f.s);
    }
}

TEST(SnapshotFormatTest, WholeSceneRestoreBringsBackIdsVersionsAndPoolOrder) {
    undotest::Fixture f = undotest::makeFixture();
    // The packed list holds the ids in use first and the released ones after them, split at inUse,
    // so comparing both shows that the released ids come back too.
    std::vector<ecs::Entity> packed;
    std::size_t inUse = 0;
    {
        std::shared_lock lock(f.s->registryMutex);
        packed.assign(f.s->registry.entities().packed().begin(), f.s->registry.entities().packed().end());
        inUse = f.s->registry.entities().inUse();
    }
    const Bytes before = undotest::write(*f.s, SnapshotKind::WholeScene);
    undotest::scramble(f);
    undotest::apply(*f.s, SnapshotKind::WholeScene, before);
    std::shared_lock lock(f.s->registryMutex);
    const ecs::Registry& r = f.s->registry;
    EXPECT_EQ(std::vector<ecs::Entity>(r.entities().packed().begin(), r.entities().packed().end()), packed);
    EXPECT_EQ(r.entities().inUse(), inUse);
    EXPECT_FALSE(r.valid(toEntity(f.destroyed)));
    EXPECT_TRUE(r.valid(toEntity(f.label)));
    EXPECT_EQ(r.get<LabelDataComponent>(toEntity(f.label)).text, "hello");
    EXPECT_EQ(f.s->sceneContext()->note, "scene note");
    EXPECT_EQ(f.s->bondDeterminationSettings()->maxDist, 3.25f);
    EXPECT_EQ(f.s->unitCellContext()->settingCode, 0);
    EXPECT_FALSE(f.s->unitCellContext()->text.empty());
}

TEST(SnapshotFormatTest, WholeSceneRestoreEmptiesPoolsItDoesNotCarryAndKeepsMetadata) {
    undotest::Fixture f = undotest::makeFixture();
    const Bytes before = undotest::write(*f.s, SnapshotKind::WholeScene);
    const std::string cellText = f.s->unitCellContext()->text;
    undotest::scramble(f);
    f.s->metadataContext()->entries["_cell_length_a"] = "5.0";
    f.s->unitCellContext()->text = "stale";
    undotest::apply(*f.s, SnapshotKind::WholeScene, before);
    std::shared_lock lock(f.s->registryMutex);
    EXPECT_TRUE(f.s->registry.find<UpdateRequestComponent>()->empty());
    EXPECT_TRUE(f.s->registry.find<AtomHybridizationComponent>()->empty());
    // The entry was added after the snapshot was written and is still there, so a restore leaves
    // the metadata as it finds it.
    EXPECT_EQ(f.s->metadataContext()->entries.at("_cell_length_a"), "5.0");
    EXPECT_EQ(f.s->unitCellContext()->text, cellText);  // formatted again, not stored
}

// A whole-scene restore brings back the bond orders and ids it was written with; a bond
// restore changes only the pools it carries and so leaves them as they are now.
TEST(SnapshotFormatTest, BondOrdersAndIdsTravelWithTheWholeScene) {
    struct Case {
        const char* name;
        SnapshotKind kind;
        bool restored;
    };
    for (const Case& c : {Case{"whole scene", SnapshotKind::WholeScene, true}, Case{"bonds", SnapshotKind::Bonds, false}}) {
        SCOPED_TRACE(c.name);
        undotest::Fixture f = undotest::makeFixture();
        {
            std::unique_lock lock(f.s->registryMutex);
            f.s->registry.emplace<BondOrderComponent>(toEntity(f.bonds[0]), 2.0f);
            f.s->registry.emplace<BondOrderComponent>(toEntity(f.bonds[1]), 1.5f);
            f.s->registry.emplace<BondIDComponent>(toEntity(f.bonds[1]), 7);
        }
        const Bytes before = undotest::write(*f.s, c.kind);
        {
            std::unique_lock lock(f.s->registryMutex);
            f.s->registry.remove<BondOrderComponent>(toEntity(f.bonds[0]));
            f.s->registry.get<BondOrderComponent>(toEntity(f.bonds[1])).value = 3.0f;
            f.s->registry.get<BondIDComponent>(toEntity(f.bonds[1])).id = 9;
        }
        EXPECT_TRUE(undotest::apply(*f.s, c.kind, before));
        std::shared_lock lock(f.s->registryMutex);
        const ecs::Registry& r = f.s->registry;
        ASSERT_TRUE(r.valid(toEntity(f.bonds[1])));
        // After the write, bond 0 lost its order and bond 1 went from 1.5 to 3. The whole scene
        // gives two orders again, with 1.5 and id 7; the bond kind leaves one order, with 3 and id
        // 9.
        EXPECT_EQ(r.find<BondOrderComponent>()->size(), c.restored ? 2u : 1u);
        EXPECT_FLOAT_EQ(r.get<BondOrderComponent>(toEntity(f.bonds[1])).value, c.restored ? 1.5f : 3.0f);
        EXPECT_EQ(r.get<BondIDComponent>(toEntity(f.bonds[1])).id, c.restored ? 7 : 9);
    }
}

TEST(SnapshotFormatTest, FreshStructureGivesTheEmptyRecords) {
    auto s = scenetest::emptyStructure();
    const Bytes scene = undotest::write(*s, SnapshotKind::WholeScene);
    Bytes contexts;
    writeSceneSettings(*s->sceneContext(), contexts);
    writeUnitCellContext(*s->unitCellContext(), contexts);
    // An empty scene still has every part: two words for the ids listed and the ids in use, one
    // zero count per pool, the two contexts and the raw bond settings.
    EXPECT_EQ(scene.size(), 8 + snapshot::kWholeScenePoolCount * 4 + contexts.size() + sizeof(BondDeterminationSettings));
    for (std::size_t at = 0; at < 8 + snapshot::kWholeScenePoolCount * 4; at += 4) EXPECT_EQ(u32At(scene, at), 0u) << at;
    // Two empty lists, cameras and drawings, of one zero count each.
    EXPECT_EQ(undotest::write(*s, SnapshotKind::Cameras), Bytes(8, 0));

    // Created and destroyed again: the released ids stay listed, none in use.
    const std::uint32_t a = s->entityPool.create();
    {
        std::unique_lock lock(s->registryMutex);
        s->registry.destroy(toEntity(a));
    }
    const Bytes after = undotest::write(*s, SnapshotKind::WholeScene);
    EXPECT_EQ(u32At(after, 0), 1u);
    EXPECT_EQ(u32At(after, 4), 0u);
    // The low 24 bits of an id are its index and the high 8 its version. Destroying the entity
    // raised the version from 0 to 1, so the old id no longer matches the one kept for this index.
    EXPECT_EQ(u32At(after, 8), (a & 0xFFFFFFu) | 0x01000000u);
}

TEST(SnapshotFormatTest, CameraListsRunFromTheLastSlotAndMarkMissingDrawings) {
    undotest::Fixture f = undotest::makeFixture();
    const Bytes cameras = undotest::write(*f.s, SnapshotKind::Cameras);
    constexpr std::size_t kValue = sizeof(CameraData) - 8;  // the record less its mutex pointer
    // Each camera takes 4 bytes of id and kValue bytes of data. After the count at 0 the first id
    // lies at 4 and the second at 8 + kValue, and the drawings begin at 4 + 2 × (4 + kValue) = 12
    // + 2 × kValue.
    ASSERT_EQ(u32At(cameras, 0), 2u);
    EXPECT_EQ(u32At(cameras, 4), f.cameraB);
    EXPECT_EQ(u32At(cameras, 8 + kValue), f.cameraA);
    const std::size_t drawings = 12 + 2 * kValue;
    EXPECT_EQ(u32At(cameras, drawings), 2u);
    // Camera B has no drawing, so a null id stands in its place with no data after it, and the
    // entry of A starts right behind.
    EXPECT_EQ(u32At(cameras, drawings + 4), 0xFFFFFFFFu);
    EXPECT_EQ(u32At(cameras, drawings + 8), f.cameraA);
    EXPECT_EQ(u32At(cameras, drawings + 12), 2u);  // A's two pen points
    EXPECT_EQ(cameras.size(), drawings + 16 + 2 * 16 + 8);

    // Without any drawing the second list is a single zero.
    {
        std::unique_lock lock(f.s->registryMutex);
        f.s->registry.remove<CameraOSDDrawingComponent>(toEntity(f.cameraA));
    }
    const Bytes plain = undotest::write(*f.s, SnapshotKind::Cameras);
    EXPECT_EQ(plain.size(), drawings + 4);
    EXPECT_EQ(u32At(plain, drawings), 0u);
}

TEST(SnapshotFormatTest, CameraRestoreGivesEachRecordANewUnlockedMutex) {
    for (SnapshotKind kind : {SnapshotKind::WholeScene, SnapshotKind::Cameras}) {
        undotest::Fixture f = undotest::makeFixture();
        const Bytes before = undotest::write(*f.s, kind);
        undotest::apply(*f.s, kind, before);
        // Not compared by address: the freed old mutex's memory may hold the new one.
        std::shared_lock lock(f.s->registryMutex);
        // The mutex is not part of the payload, so a restore has to supply one. try_lock
        // succeeding shows that the restore did not leave it locked; it is unlocked again because
        // destroying a locked mutex is undefined behaviour.
        std::mutex& now = f.s->registry.get<CameraData>(toEntity(f.cameraA)).cameraMutex.get();
        EXPECT_TRUE(now.try_lock());
        now.unlock();
        EXPECT_EQ(f.s->registry.get<CameraData>(toEntity(f.cameraA)).position, (Vec3f{1, 2, 3}));
    }
}

TEST(SnapshotFormatTest, LabelTextIsItsLengthAndBytesWithoutTerminator) {
    Bytes out;
    snapshot::writeValue(out, LabelDataComponent{"hello", "F", {0.5f, 0.5f}, 1, 2, 3, 4});
    ASSERT_GE(out.size(), 9u);
    EXPECT_EQ(u32At(out, 0), 5u);
    EXPECT_EQ(std::string(out.begin() + 4, out.begin() + 9), "hello");
    EXPECT_EQ(u32At(out, 9), 1u);
    // In order: 4 + 5 bytes for "hello", 4 + 1 for "F", 8 for the two floats and 16 for the four
    // numbers, 38 in all.
    EXPECT_EQ(out.size(), 4 + 5 + 4 + 1 + 8 + 16);
    Bytes empty;
    snapshot::appendString(empty, "");
    EXPECT_EQ(empty, Bytes(4, 0));
}

TEST(SnapshotFormatTest, BondPayloadCoversEveryVisibleAndLitEntity) {
    undotest::Fixture f = undotest::makeFixture();
    const Bytes bonds = undotest::write(*f.s, SnapshotKind::Bonds);
    std::shared_lock lock(f.s->registryMutex);
    EXPECT_EQ(u32At(bonds, 0), f.s->registry.find<VisibleComponent>()->size());
    EXPECT_GT(u32At(bonds, 0), 2u);  // the atoms too
}

// Restores reach the geometry of bonds from their atoms as they are now; a radius cut
// short keeps its default.
TEST(SnapshotFormatTest, BondPayloadCutInsideTheLastRadiusKeepsTheDefaultAndRecomputesGeometry) {
    undotest::Fixture f = undotest::makeFixture();
    const Bytes bonds = undotest::write(*f.s, SnapshotKind::Bonds);
    // Two bytes less leave the last radius incomplete, so it cannot be read. Its element is still
    // made, with the default 0.07.
    const std::size_t cut = bonds.size() - 2;  // the last radius closes the payload
    {
        std::unique_lock lock(f.s->registryMutex);
        // The atom moves after the write. The bond must end up between the atoms as they are now,
        // 3 long with its centre at 1.5, whatever its geometry was when the snapshot was written.
        f.s->registry.assign<CoordinateComponent>(toEntity(f.atoms[1]), CoordinateComponent{{3, 0, 0}});
    }
    EXPECT_FALSE(undotest::apply(*f.s, SnapshotKind::Bonds, bonds, cut));
    std::shared_lock lock(f.s->registryMutex);
    ecs::Registry& r = f.s->registry;
    const ecs::Storage<RadiusComponent>* radii = r.find<RadiusComponent>();
    ASSERT_EQ(radii->size(), 2u);
    EXPECT_FLOAT_EQ(radii->values()[1].value, 0.07f);
    EXPECT_FLOAT_EQ(BondHandle(f.s.get(), f.bonds[0]).bondLength(), 3.0f);
    EXPECT_EQ(BondHandle(f.s.get(), f.bonds[0]).coordinate(), (Vec3d{1.5, 0, 0}));
}

// The bond tab's style commit pushes a bond entry; its colour mode must come back with it.
TEST(SnapshotFormatTest, BondRestoreBringsBackTheColourModeWithTheColours) {
    undotest::Fixture f = undotest::makeFixture();
    const Bytes bonds = undotest::write(*f.s, SnapshotKind::Bonds);
    {
        std::unique_lock lock(f.s->registryMutex);
        // The bond and atom 0 both get another style after the write. The restore returns the bond
        // to 1 and leaves it without a union style component, while the 4 of the atom stays, since
        // a bond restore does not touch the styles of atoms.
        setEntityStyle(f.s->registry, toEntity(f.bonds[0]), 0);
        f.s->registry.assign<UnionStyleComponent>(toEntity(f.atoms[0]), UnionStyleComponent{4});
    }
    undotest::apply(*f.s, SnapshotKind::Bonds, bonds);
    std::shared_lock lock(f.s->registryMutex);
    EXPECT_EQ(f.s->registry.get<BondRecordComponent>(toEntity(f.bonds[0])).style, 1);
    EXPECT_EQ(f.s->registry.tryGet<UnionStyleComponent>(toEntity(f.bonds[0])), nullptr);
    EXPECT_EQ(f.s->registry.get<UnionStyleComponent>(toEntity(f.atoms[0])).value, 4);  // atoms keep theirs
}

TEST(SnapshotFormatTest, TruncatedPayloadsClearOkAndLeaveTheStructureConsistent) {
    for (SnapshotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        undotest::Fixture f = undotest::makeFixture();
        const Bytes full = undotest::write(*f.s, kind);
        // Each cut applies the payload again, so payloads above 4000 bytes are tried at every
        // fifth length. 5 and 97 share no factor, so the fuller check below still comes round, at
        // every 485th byte, beginning with cut 1.
        const std::size_t step = full.size() > 4000 ? 5 : 1;
        for (std::size_t cut = 1; cut < full.size(); cut += step) {
            SCOPED_TRACE(cut);
            // The structure is not rebuilt between cuts: each apply starts from what the failed
            // one before it left behind, so damage would add up and show.
            ASSERT_FALSE(undotest::apply(*f.s, kind, full, cut));
            if (cut % 97 == 1) {
                undotest::expectConsistent(*f.s);
                ApplyPendingUpdate{}.execute(*f.s);
            }
        }
        undotest::expectConsistent(*f.s);
        EXPECT_TRUE(undotest::apply(*f.s, kind, full));
        // The ids the checks above created stay in the pool as released ids.
        const Bytes again = undotest::write(*f.s, kind);
        // A whole scene starts with two header words and one word per id. The comparison skips
        // that record, since the released ids added meanwhile make it longer.
        const std::size_t skipFull = kind == SnapshotKind::WholeScene ? 8 + 4 * u32At(full, 0) : 0;
        const std::size_t skipAgain = kind == SnapshotKind::WholeScene ? 8 + 4 * u32At(again, 0) : 0;
        EXPECT_TRUE(std::equal(full.begin() + skipFull, full.end(), again.begin() + skipAgain, again.end()));
        if (kind == SnapshotKind::WholeScene) {
            // From byte 4 on, the number in use and the ids of the first snapshot must stand
            // unchanged at the front. The total at byte 0 may differ, with the new released ids
            // listed behind the old.
            EXPECT_TRUE(std::equal(full.begin() + 4, full.begin() + skipFull, again.begin() + 4));
        }
    }
}

TEST(SnapshotFormatTest, NewEntitiesAfterAnyRestoreNeverTakeALiveId) {
    for (SnapshotKind kind : kAllKinds) {
        SCOPED_TRACE(static_cast<int>(kind));
        undotest::Fixture f = undotest::makeFixture();
        const Bytes before = undotest::write(*f.s, kind);
        // New indices beyond those of the snapshot: they stay released ids afterwards.
        std::vector<std::uint32_t> extra;
        for (int i = 0; i < 50; ++i) extra.push_back(f.s->boxManager.create().entity);
        undotest::apply(*f.s, kind, before);
        if (kind == SnapshotKind::WholeScene) {
            std::shared_lock lock(f.s->registryMutex);
            for (std::uint32_t e : extra) EXPECT_FALSE(f.s->registry.valid(toEntity(e)));
        }
        undotest::expectConsistent(*f.s);
    }
}

// Whole-scene payloads assembled by hand: the entity record, the given pools (by position
// in the payload's pool order), and default contexts.
Bytes handScene(const std::vector<std::uint32_t>& ids, std::uint32_t inUse,
                const std::vector<std::pair<std::size_t, Bytes>>& pools) {
    Bytes out;
    snapshot::appendU32(out, static_cast<std::uint32_t>(ids.size()));
    snapshot::appendU32(out, inUse);
    for (std::uint32_t id : ids) snapshot::appendU32(out, id);
    for (std::size_t i = 0; i < snapshot::kWholeScenePoolCount; ++i) {
        bool given = false;
        for (const auto& [at, bytes] : pools) {
            if (at == i) {
                snapshot::appendBytes(out, bytes.data(), bytes.size());
                given = true;
            }
        }
        // A pool that is not given still needs its zero count: pools are known by position alone,
        // so leaving one out would shift all those after it.
        if (!given) snapshot::appendU32(out, 0);
    }
    writeSceneSettings(SceneContext{}, out);
    writeUnitCellContext(UnitCellContext{}, out);
    snapshot::appendRaw(out, BondDeterminationSettings{});
    return out;
}

Bytes words(std::initializer_list<std::uint32_t> values) {
    Bytes out;
    for (std::uint32_t v : values) snapshot::appendU32(out, v);
    return out;
}

// Positions in the pool order of the payload. A change to that order must be carried over here, or
// the hand-made words land in another pool.
constexpr std::size_t kVisiblePool = 1;
constexpr std::size_t kChildrenPool = 23;
// kId7v2 is index 7 in version 2, or 0x02000007.
constexpr std::uint32_t kId5 = 5, kId7v2 = 7 | (2u << 24), kId9 = 9;

TEST(SnapshotFormatTest, HandMadeWholeScenePayloads) {
    struct Case {
        const char* name;
        Bytes payload;
        std::vector<std::uint32_t> alive;
        std::vector<std::uint32_t> dead;
    };
    // In the entity record {5, 7v2} with 1 in use, id 5 is alive and 7v2 released. The words of a
    // pool are its count and then its elements: a visible element is an id alone, a children
    // element adds a count and that many ids. A null id has no such part, so 2, null, 5, 2, 9, 9
    // is two elements, the second with two children. Being named as a child does not bring id 9 to
    // life.
    const Case cases[] = {
        {"an entity without elements is destroyed", handScene({kId5, kId7v2}, 2, {{kVisiblePool, words({1, kId5})}}),
         {kId5}, {kId7v2}},
        {"an element recreates an entity missing from the pool", handScene({kId5}, 1, {{kVisiblePool, words({2, kId5, kId9})}}),
         {kId5, kId9}, {}},
        {"a null element is skipped without a value", handScene({kId5}, 1, {{kChildrenPool, words({2, 0xFFFFFFFFu, kId5, 2, kId9, kId9})}}),
         {kId5}, {kId9}},
        {"released ids stay released", handScene({kId5, kId7v2}, 1, {{kVisiblePool, words({1, kId5})}}), {kId5}, {kId7v2}},
        {"no entities at all", handScene({}, 0, {}), {}, {kId5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undotest::Fixture f = undotest::makeFixture();
        EXPECT_TRUE(undotest::apply(*f.s, SnapshotKind::WholeScene, c.payload));
        {
            std::shared_lock lock(f.s->registryMutex);
            for (std::uint32_t id : c.alive) EXPECT_TRUE(f.s->registry.valid(toEntity(id))) << id;
            for (std::uint32_t id : c.dead) EXPECT_FALSE(f.s->registry.valid(toEntity(id))) << id;
            // The total also shows that no entity of the fixture is left over.
            EXPECT_EQ(f.s->registry.alive(), c.alive.size());
        }
        undotest::expectConsistent(*f.s);
    }
    // A repeated child is held once.
    undotest::Fixture f = undotest::makeFixture();
    undotest::apply(*f.s, SnapshotKind::WholeScene,
                    handScene({kId5}, 1, {{kChildrenPool, words({1, kId5, 3, kId9, kId9, kId5})}}));
    std::shared_lock lock(f.s->registryMutex);
    // Three children are listed, 9, 9 and 5, and two are kept.
    EXPECT_EQ(f.s->registry.get<ChildrenComponent>(toEntity(kId5)).children.size(), 2u);
}

// Partial entries may be replayed over ids destroyed since: their elements are skipped.
TEST(SnapshotFormatTest, PartialKindsSkipIdsThatAreNoLongerAlive) {
    for (SnapshotKind kind : {SnapshotKind::Selection, SnapshotKind::Visibility, SnapshotKind::Cameras,
                              SnapshotKind::Bonds}) {
        SCOPED_TRACE(static_cast<int>(kind));
        undotest::Fixture f = undotest::makeFixture();
        const Bytes before = undotest::write(*f.s, kind);
        {
            std::unique_lock lock(f.s->registryMutex);
            f.s->registry.destroy(toEntity(f.atoms[1]));
            f.s->registry.destroy(toEntity(f.bonds[1]));
            f.s->registry.destroy(toEntity(f.cameraA));
        }
        undotest::apply(*f.s, kind, before);
        undotest::expectConsistent(*f.s);
    }
}

TEST(SnapshotFormatTest, SelectionRestoreLeavesExactlyTheStoredTags) {
    undotest::Fixture f = undotest::makeFixture();
    const Bytes before = undotest::write(*f.s, SnapshotKind::Selection);
    EntityHandle(f.s.get(), f.atoms[0]).setSelected(true);
    undotest::apply(*f.s, SnapshotKind::Selection, before);
    std::shared_lock lock(f.s->registryMutex);
    // Atom 0 was selected after the write, so a restore that merely added tags would leave it
    // selected.
    EXPECT_FALSE(f.s->registry.contains<SelectedComponent>(toEntity(f.atoms[0])));
    EXPECT_TRUE(f.s->registry.contains<SelectedComponent>(toEntity(f.atoms[1])));
}

// A replaced tag pool holds the stored ids that are alive, in the stored order, whatever it
// held before: the same members in the same order (left as they are), in another order,
// more, fewer, or a stored id destroyed since.
TEST(SnapshotFormatTest, ReplacedTagPoolsTakeTheStoredMembersInTheirOrder) {
    undotest::Fixture f = undotest::makeFixture();
    const std::uint32_t a = f.atoms[0], b = f.atoms[1], c = f.atoms[2], gone = f.destroyed;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> before, stored, after;
    };
    // In the fifth row the pool holds as many ids as are stored, two each, so a comparison of
    // counts alone would miss that b has to go and that the destroyed id must not come in.
    const std::vector<Case> cases = {
        {"the same in the same order", {a, b, c}, {a, b, c}, {a, b, c}},
        {"the same in another order", {a, b, c}, {c, a, b}, {c, a, b}},
        {"one more", {a, b}, {a, b, c}, {a, b, c}},
        {"one fewer", {a, b, c}, {a, b}, {a, b}},
        {"as many with one destroyed since", {a, b}, {a, gone}, {a}},
        {"none for none", {}, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::unique_lock lock(f.s->registryMutex);
        ecs::Storage<SelectedComponent>& pool = f.s->registry.storage<SelectedComponent>();
        pool.clear();
        for (const std::uint32_t id : k.before) pool.emplace(toEntity(id));
        Bytes payload = words({static_cast<std::uint32_t>(k.stored.size())});
        for (const std::uint32_t id : k.stored) {
            const Bytes word = words({id});
            payload.insert(payload.end(), word.begin(), word.end());
        }
        // The reader must stand exactly at this word afterwards, however it filled the pool;
        // otherwise whatever follows a tag pool in a payload would be read from the wrong place.
        const Bytes tail = words({0xC0FFEEu});
        payload.insert(payload.end(), tail.begin(), tail.end());
        SnapshotReader reader({payload.data(), payload.size()});
        reader.readTagPool<SelectedComponent>(f.s->registry, true);
        std::vector<std::uint32_t> held;
        for (const ecs::Entity e : pool.entities()) held.push_back(ecs::toIntegral(e));
        EXPECT_EQ(held, k.after);
        EXPECT_EQ(reader.readCount(), 0xC0FFEEu) << "the read ends after the stored ids";
        EXPECT_TRUE(reader.ok);
    }
}

TEST(SnapshotFormatTest, ShortContextRecordsStillReplaceTheContext) {
    undotest::Fixture f = undotest::makeFixture();
    const Bytes settings = undotest::write(*f.s, SnapshotKind::SceneSettings);
    f.s->sceneContext()->atomScale = 7.0f;
    // The 20 bytes cut from the end take atomScale with them. It becomes the default 1, not the 7
    // set above: the context is replaced as a whole even when its record is short, so no value
    // from before the restore lingers.
    EXPECT_FALSE(undotest::apply(*f.s, SnapshotKind::SceneSettings, settings, settings.size() - 20));
    EXPECT_EQ(f.s->sceneContext()->note, "scene note");
    EXPECT_EQ(f.s->sceneContext()->atomScale, 1.0f);  // the default stands for the missing block

    const Bytes cell = undotest::write(*f.s, SnapshotKind::UnitCell);
    EXPECT_FALSE(undotest::apply(*f.s, SnapshotKind::UnitCell, cell, 1));
    EXPECT_EQ(f.s->unitCellContext()->settingCode, 0);
    EXPECT_EQ(f.s->unitCellContext()->dimensions[0], 1.0);
}

// A shared pool's record is counted and written in runs of slots on several cores: with
// copies reading through copies across the runs' ends, and copies holding values of their
// own, it is the record one walk over the holders gives, on one thread and on many.
TEST(SnapshotFormatTest, ASharedPoolWrittenInRunsIsTheRecordOfOneWalk) {
    ecs::Registry r;
    // The sites alone fill two runs and part of a third, and the copies made after them triple the
    // number of entities, so links from copies to sites reach across the ends of runs.
    constexpr std::size_t kSites = 2 * snapshot::kHolderRunSlots + 1000;
    std::vector<ecs::Entity> sites;
    for (std::size_t i = 0; i < kSites; ++i) {
        const ecs::Entity e = r.create();
        if (i % 13 != 0) r.emplace<ColorComponent>(e, Color{float(i), 0.0f, 0.0f, 1.0f});
        sites.push_back(e);
    }
    // Each site gets a copy, and each copy a copy of its own. For i = 1 all three give the value
    // of the site; for i = 7 the first copy has its own, which the second reads; for i = 13 the
    // site has none and neither copy brings one, so none of the three is a holder.
    for (std::size_t i = 0; i < kSites; ++i) {
        const ecs::Entity copy = r.create();
        r.linkSite(copy, sites[i]);
        const ecs::Entity second = r.create();
        r.linkSite(second, copy);
        if (i % 7 == 0) r.emplace<ColorComponent>(copy, Color{0.0f, float(i), 0.0f, 1.0f});
        if (i % 11 == 0) r.emplace<ColorComponent>(second, Color{0.0f, 0.0f, float(i), 1.0f});
    }
    // Four bytes are kept free for the count, which is known after the walk and copied in below.
    Bytes expected(4, 0);
    std::uint32_t count = 0;
    r.forEachHolder<ColorComponent>([&](ecs::Entity e, const ColorComponent& c) {
        ++count;
        snapshot::appendRaw(expected, e);
        snapshot::appendRaw(expected, c);
    });
    std::memcpy(expected.data(), &count, sizeof count);
    // The values actually stored come to about 12/13 + 1/7 + 1/11, or 1.16 per site. More than 2
    // shows that entities reading through a link are counted as well.
    ASSERT_GT(count, 2 * kSites);
    for (unsigned threads : {1u, 4u, 0u}) {
        SCOPED_TRACE(threads);
        chunkThreadLimit() = threads;
        Bytes out;
        writeComponentPool<ColorComponent>(r, out);
        EXPECT_EQ(out, expected);
    }
    // The limit outlasts this test, so it is set to 0 at the end. The loop uses EXPECT, which does
    // not return on a mismatch, so this line is still reached.
    chunkThreadLimit() = 0;
}

}  // namespace
