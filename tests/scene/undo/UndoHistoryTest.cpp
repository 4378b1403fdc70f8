#include <algorithm>
#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QVariant>
#include <QtGlobal>

#include "UndoTestSupport.h"
#include "environment/SettingsStore.h"
#include "platform/ProcessInfo.h"
#include "scene/StructureUpdate.h"

namespace {

using namespace Scene;
using undotest::Bytes;

constexpr std::uint16_t W = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
constexpr std::uint16_t V = static_cast<std::uint16_t>(SnapshotKind::Visibility);
constexpr std::uint16_t C = static_cast<std::uint16_t>(SnapshotKind::Cameras);
constexpr std::uint16_t S = static_cast<std::uint16_t>(SnapshotKind::Selection);

std::vector<std::uint16_t> kinds(const UndoHistory& h) {
    std::vector<std::uint16_t> out;
    for (const HistorySnapshot& e : h.entries) out.push_back(e.kind);
    return out;
}

std::vector<std::int32_t> sequences(const UndoHistory& h) {
    std::vector<std::int32_t> out;
    for (const HistorySnapshot& e : h.entries) out.push_back(e.sequence);
    return out;
}

bool visible(Structure& s, std::uint32_t e) { return EntityHandle(&s, e).isVisible(); }

TEST(UndoHistoryTest, StartsEmptyWithUnsetRecords) {
    auto s = scenetest::emptyStructure();
    const UndoHistory& h = s->undoHistory;
    EXPECT_EQ(h.owner, s.get());
    EXPECT_TRUE(h.entries.empty());
    EXPECT_EQ(h.position, 0u);
    EXPECT_EQ(h.maxEntries, 100u);
    EXPECT_EQ(h.pushCount, 0);
    for (const HistorySnapshot* r : {&h.baseSnapshot, &h.cameraSnapshot}) {
        EXPECT_EQ(r->kind, 0xFFFF);
        EXPECT_EQ(r->modified, 1);
        EXPECT_TRUE(r->payload.empty());
    }
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());
    EXPECT_FALSE(s->undoHistory.reset());
}

// The first viewport's base push, then hiding an atom, then Undo and Redo.
TEST(UndoHistoryTest, UndoAndRedoOfAVisibilityChange) {
    undotest::Fixture f = undotest::makeFixture();
    Structure& s = *f.s;
    UndoHistory& h = s.undoHistory;
    s.sceneContext()->modified = 0;
    ASSERT_TRUE(h.push(W, 1.0, false, true));
    EXPECT_EQ(h.position, 0u);
    EXPECT_EQ(h.baseSnapshot.kind, W);
    EXPECT_EQ(h.entries.front().modified, 0);
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.canRedo());

    EntityHandle(&s, f.atoms[0]).setVisible(false);
    s.sceneContext()->modified = 1;
    h.push(V, 2.0, true, false);
    EXPECT_EQ(kinds(h), (std::vector<std::uint16_t>{W, V}));
    EXPECT_EQ(h.position, 1u);
    EXPECT_TRUE(h.canUndo());

    { std::lock_guard l(s.entityLists.updateMutex); s.entityLists.pendingUpdateLevel = 0; }
    s.bondAngleTable.rebuildFlag = 0;
    EXPECT_TRUE(h.undo());
    EXPECT_EQ(h.position, 0u);
    EXPECT_TRUE(visible(s, f.atoms[0]));
    EXPECT_EQ(s.sceneContext()->modified, 0);  // the entry's byte wins
    // Only the visibility was read back, from the whole-scene entry: the visible lists are
    // narrowed again, the bonds are as they were.
    EXPECT_EQ(h.lastAppliedKind, V);
    EXPECT_EQ(scenetest::level(s), 2);
    EXPECT_EQ(s.bondAngleTable.rebuildFlag, 0);
    EXPECT_TRUE(h.canRedo());

    EXPECT_TRUE(h.restore(h.position + 1));
    EXPECT_EQ(h.position, 1u);
    EXPECT_FALSE(visible(s, f.atoms[0]));
    EXPECT_EQ(s.sceneContext()->modified, 1);
    EXPECT_FALSE(h.canRedo());
}

TEST(UndoHistoryTest, SequencesOfPushesAndUndos) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, bool>> pushes;  // kind, advance
        int undos;
        bool lastUndo;
        std::uint32_t position;
        std::vector<std::uint16_t> kinds;
    };
    const Case cases[] = {
        {"one base entry: nothing to undo", {{W, false}}, 1, false, 0, {W}},
        {"W0 V1 V2: undo replays W0 and V1", {{W, false}, {V, true}, {V, true}}, 1, true, 1, {W, V, V}},
        {"two undos reach the base", {{W, false}, {V, true}, {V, true}}, 2, true, 0, {W, V, V}},
        {"V0 V1: no whole-scene entry", {{V, false}, {V, true}}, 1, false, 1, {V, V}},
        {"a first push that advances", {{W, true}}, 1, true, 0, {W}},
        {"a kind without writer stops the replay", {{W, false}, {10, true}, {V, true}}, 1, false, 0, {W, 10, V}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undotest::Fixture f = undotest::makeFixture();
        UndoHistory& h = f.s->undoHistory;
        for (auto [kind, advance] : c.pushes) h.push(kind, 0.0, advance, false);
        bool last = false;
        for (int i = 0; i < c.undos; ++i) last = h.undo();
        EXPECT_EQ(last, c.lastUndo);
        EXPECT_EQ(h.position, c.position);
        EXPECT_EQ(kinds(h), c.kinds);
    }
}

// One edit of the kind named by a letter, different at every step; returns that kind.
std::uint16_t editOfKind(undotest::Fixture& f, char letter, int step) {
    Structure& s = *f.s;
    const std::uint32_t atom = f.atoms[step % 3];
    switch (letter) {
        case 'V': {
            EntityHandle h(&s, atom);
            h.setVisible(!h.isVisible());
            return V;
        }
        case 'S': {
            EntityHandle h(&s, atom);
            h.setSelected(!h.isSelected());
            return S;
        }
        case 'L':
            EntityHandle(&s, atom).toggleLighting();
            return static_cast<std::uint16_t>(SnapshotKind::Lighting);
        default:
            break;
    }
    std::unique_lock lock(s.registryMutex);
    ecs::Registry& r = s.registry;
    switch (letter) {
        case 'A':  // what Apply style sets on every atom
            for (std::uint32_t a : f.atoms) {
                r.emplaceOrReplace<ColorComponent>(toEntity(a), ColorComponent{{0.1f * float(step), 0.5f, 0.25f, 1.0f}});
                AtomHandle(&s, a).setAtomStyle(step % 6);
                if (step % 2 == 0) r.remove<EnableLightingComponent>(toEntity(a));
                else if (!r.contains<EnableLightingComponent>(toEntity(a))) r.emplace<EnableLightingComponent>(toEntity(a));
            }
            return static_cast<std::uint16_t>(SnapshotKind::AtomStyles);
        case 'Y':  // an atom-styles entry that restyles a bond as well: its style is in its record
            AtomHandle(&s, f.atoms[1]).setAtomStyle(step % 6);
            BondHandle(&s, f.bonds[0]).setStyle(step % 4);
            BondHandle(&s, f.bonds[1]).setStyle((step + 1) % 4);
            return static_cast<std::uint16_t>(SnapshotKind::AtomStyles);
        case 'C':
            r.get<CameraData>(toEntity(f.cameraA)).position = {float(step), 2, 3};
            return C;
        case 'T':
            s.sceneContext()->note = "note " + std::to_string(step);
            return static_cast<std::uint16_t>(SnapshotKind::SceneSettings);
        case 'U':
            s.unitCellContext()->setParameters(5 + step, 6, 7, 90, 100, 90);
            s.unitCellContext()->formatCellParameters();
            return static_cast<std::uint16_t>(SnapshotKind::UnitCell);
        case 'B':
            r.get<RadiusComponent>(toEntity(f.bonds[step % 2])).value = 0.1f * float(step);
            return static_cast<std::uint16_t>(SnapshotKind::Bonds);
        default:
            break;
    }
    lock.unlock();
    s.boxManager.create();  // 'W': a new entity
    return W;
}

char letterOf(std::uint16_t kind) {
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::Visibility: return 'V';
        case SnapshotKind::Selection: return 'S';
        case SnapshotKind::Lighting: return 'L';
        case SnapshotKind::AtomStyles: return 'A';
        case SnapshotKind::Cameras: return 'C';
        case SnapshotKind::SceneSettings: return 'T';
        case SnapshotKind::UnitCell: return 'U';
        case SnapshotKind::Bonds: return 'B';
        case SnapshotKind::WholeScene: return 'W';
        default: return '?';
    }
}

Bytes wholeDump(Structure& s) {
    s.sceneContext()->redrawRequested = 0;  // the renderer's flag, cleared at every frame
    return undotest::write(s, SnapshotKind::WholeScene);
}

// Undo of an entry that holds a part of the document reads back that part alone, from the
// entry of the same kind before it or from the whole-scene entry, and leaves the document
// exactly as a replay from the whole-scene entry does: every state along the way, undone
// and redone, is the whole-scene dump taken when it was current.
TEST(UndoHistoryTest, UndoOfMixedKindsGivesBackEveryStateExactly) {
    struct Case {
        const char* edits;  // after the base entry, one letter per entry (see editOfKind)
        const char* undone; // what each undo reads back, last entry first: its kind, or W for a replay
    };
    const Case cases[] = {
        {"VVS", "SVV"},
        {"SLSL", "LSLS"},
        {"AVA", "AVA"},
        {"LAL", "LWL"},         // the lighting read out of the atom styles; they need the replay
        {"VBV", "VWV"},         // the visibility read out of the bonds' entry
        {"LBL", "LWL"},
        {"CTUC", "CUTW"},       // views come back from the same kind only
        {"VWV", "VWV"},
        {"AWSA", "ASWA"},
        {"AYA", "AAA"},         // the bonds' styles from the entry before, then from the whole scene
        {"YAY", "AAA"},
        {"SVLATUBCW", "WWWUTWLVS"},
    };
    // With a displacement, the first atom is an ellipsoid under the ellipsoid styles: it keeps
    // a matrix of its own, which a sphere has not, so restyling adds and drops one.
    for (const bool ellipsoid : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edits);
        SCOPED_TRACE(ellipsoid ? "an ellipsoid among the atoms" : "spheres");
        undotest::Fixture f = undotest::makeFixture();
        Structure& s = *f.s;
        if (ellipsoid) {
            std::unique_lock lock(s.registryMutex);
            AtomHandle(&s, f.atoms[0]).setIsotropicDisplacement(0.04);
        }
        UndoHistory& h = s.undoHistory;
        h.push(W, 0.0, false, true);
        std::vector<Bytes> dumps{wholeDump(s)};
        const std::string edits = c.edits;
        for (std::size_t i = 0; i < edits.size(); ++i) {
            h.push(editOfKind(f, edits[i], int(i) + 1), 0.0, true, false);
            dumps.push_back(wholeDump(s));
        }
        std::string undone;
        for (std::size_t k = edits.size(); k-- > 0;) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(h.undo());
            EXPECT_EQ(h.position, k);
            undone += letterOf(h.lastAppliedKind);
            EXPECT_EQ(wholeDump(s), dumps[k]);
        }
        EXPECT_EQ(undone, c.undone);
        for (std::size_t k = 1; k <= edits.size(); ++k) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(h.redo());
            EXPECT_EQ(wholeDump(s), dumps[k]);
        }
        // Back to the middle and a new edit there: its undo gives the middle state again.
        for (std::size_t k = edits.size(); k > edits.size() / 2; --k) ASSERT_TRUE(h.undo());
        const Bytes middle = wholeDump(s);
        h.push(editOfKind(f, edits.back(), 50), 0.0, true, false);
        ASSERT_TRUE(h.undo());
        EXPECT_EQ(wholeDump(s), middle);
        undotest::expectConsistent(s);
    }
}

// A partial undo asks for the list update its kind needs, not a full rebuild, and leaves
// the bond-angle table alone.
TEST(UndoHistoryTest, PartialUndoAsksOnlyForTheListUpdateOfItsKind) {
    struct Case {
        char letter;
        int level;
    };
    for (const Case c : {Case{'S', 1}, Case{'V', 2}, Case{'L', 0}, Case{'A', 0}, Case{'U', 3}, Case{'W', 3}}) {
        SCOPED_TRACE(c.letter);
        undotest::Fixture f = undotest::makeFixture();
        Structure& s = *f.s;
        updateStructure(s);
        s.undoHistory.push(W, 0.0, false, true);
        s.undoHistory.push(editOfKind(f, c.letter, 1), 0.0, true, false);
        updateStructure(s);
        { std::lock_guard l(s.entityLists.updateMutex); s.entityLists.listsChanged = 0; }
        s.bondAngleTable.rebuildFlag = 0;
        ASSERT_TRUE(s.undoHistory.undo());
        EXPECT_EQ(scenetest::level(s), c.level);
        { std::lock_guard l(s.entityLists.updateMutex); EXPECT_EQ(s.entityLists.listsChanged, c.level == 0 ? 1 : 0); }
        EXPECT_EQ(s.bondAngleTable.rebuildFlag, c.letter == 'W' ? 1 : 0);
    }
}

TEST(UndoHistoryTest, CanUndoMatchesWhatUndoFinds) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.push(V, 0.0, false, false);
    h.push(V, 0.0, true, false);
    EXPECT_FALSE(h.canUndo());
    EXPECT_FALSE(h.undo());
    h.push(W, 0.0, true, false);
    h.push(V, 0.0, true, false);
    EXPECT_TRUE(h.canUndo());
    EXPECT_TRUE(h.undo());
    EXPECT_FALSE(h.canUndo());  // position 2 is the whole-scene entry itself
}

TEST(UndoHistoryTest, PushAfterUndoDropsTheRedoTail) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.push(W, 0.0, false, true);
    h.push(V, 0.0, true, false);
    h.push(V, 0.0, true, false);
    ASSERT_TRUE(h.undo());
    ASSERT_TRUE(h.undo());
    h.push(S, 0.0, true, false);
    EXPECT_EQ(kinds(h), (std::vector<std::uint16_t>{W, S}));
    EXPECT_EQ(h.position, 1u);
    EXPECT_EQ(sequences(h), (std::vector<std::int32_t>{0, 3}));
}

TEST(UndoHistoryTest, HoldsAtMostAHundredEntries) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.push(W, 0.0, false, true);
    for (int i = 1; i < 100; ++i) h.push(S, 0.0, true, false);
    ASSERT_EQ(h.entries.size(), 100u);
    ASSERT_EQ(h.position, 99u);
    h.push(S, 0.0, true, false);
    EXPECT_EQ(h.entries.size(), 100u);
    EXPECT_EQ(h.position, 99u);
    EXPECT_EQ(h.entries.front().sequence, 1);
    EXPECT_EQ(h.entries.back().sequence, 100);
    for (int i = 0; i < 50; ++i) h.push(W, 0.0, true, false);
    EXPECT_EQ(h.entries.size(), 100u);
    EXPECT_EQ(h.pushCount, 151);
    // The base record outlives the entry it came from.
    EXPECT_TRUE(h.reset());
}

TEST(UndoHistoryTest, StoreAsBaseKeepsOnlyWholeSceneAndCameraPushes) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.push(S, 0.0, true, true);
    EXPECT_EQ(h.baseSnapshot.kind, 0xFFFF);
    EXPECT_EQ(h.cameraSnapshot.kind, 0xFFFF);
    h.push(C, 0.0, true, true);
    EXPECT_EQ(h.cameraSnapshot.kind, C);
    EXPECT_EQ(h.cameraSnapshot.payload, h.entries.back().payload);
    EXPECT_EQ(h.baseSnapshot.kind, 0xFFFF);
}

TEST(UndoHistoryTest, RestoreRefusesIndicesOutOfRangeAndEmptyPayloads) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.push(W, 0.0, false, true);
    h.push(10, 0.0, true, false);  // the first kind without a writer
    EXPECT_TRUE(h.entries.back().payload.empty());
    EXPECT_FALSE(h.restore(2));
    EXPECT_FALSE(h.restore(~std::uint64_t{0}));
    EXPECT_FALSE(h.restore(1));
    EXPECT_EQ(h.position, 1u);
    EXPECT_TRUE(h.restore(0));
    EXPECT_EQ(h.position, 0u);
}

TEST(UndoHistoryTest, ResetAppliesTheBaseThenTheCameraRecord) {
    undotest::Fixture f = undotest::makeFixture();
    Structure& s = *f.s;
    UndoHistory& h = s.undoHistory;
    s.sceneContext()->modified = 0;
    h.push(W, 0.0, false, true);
    EXPECT_TRUE(h.reset());  // no camera record yet: the base alone
    {
        std::unique_lock lock(s.registryMutex);
        s.registry.get<CameraData>(toEntity(f.cameraA)).position = {0, 0, 99};
    }
    h.push(C, 0.0, true, true);  // Reset View storing the view
    EntityHandle(&s, f.atoms[2]).setVisible(false);
    {
        std::unique_lock lock(s.registryMutex);
        s.registry.get<CameraData>(toEntity(f.cameraA)).position = {5, 5, 5};
    }
    s.sceneContext()->modified = 1;
    const std::size_t entries = h.entries.size();
    EXPECT_TRUE(h.reset());
    EXPECT_TRUE(visible(s, f.atoms[2]));
    EXPECT_EQ(s.sceneContext()->modified, 0);
    {
        std::shared_lock lock(s.registryMutex);
        EXPECT_EQ(s.registry.get<CameraData>(toEntity(f.cameraA)).position, (Vec3f{0, 0, 99}));
    }
    EXPECT_EQ(h.entries.size(), entries);
    EXPECT_EQ(h.position, 1u);
}

// The undo job's recovery steps run on what the history leaves behind.
TEST(UndoHistoryTest, RecoveryStepsAfterUndoingNewAtoms) {
    undotest::Fixture f = undotest::makeFixture();
    Structure& s = *f.s;
    UndoHistory& h = s.undoHistory;
    updateStructure(s);
    const std::size_t atoms = s.entityLists.copy(&EntityListCache::atoms).size();
    h.push(W, 0.0, false, true);
    for (int i = 0; i < 20; ++i) s.atomManager.create(6, {double(i), 5, 5}, "C");
    h.push(W, 0.0, true, false);
    updateStructure(s);
    ASSERT_EQ(s.entityLists.copy(&EntityListCache::atoms).size(), atoms + 20);
    ASSERT_TRUE(h.undo());
    ApplyPendingUpdate{}.execute(s);
    s.neighbourPairCache.rebuild();
    s.moleculeTable.rebuild();
    RebuildCellIndex{}.execute(s);
    EXPECT_EQ(s.entityLists.copy(&EntityListCache::atoms).size(), atoms);
    EXPECT_EQ(scenetest::level(s), 0);
    ASSERT_TRUE(h.restore(h.position + 1));
    ApplyPendingUpdate{}.execute(s);
    EXPECT_EQ(s.entityLists.copy(&EntityListCache::atoms).size(), atoms + 20);
}

TEST(UndoHistoryTest, SuspendedHistoryRecordsAndRestoresNothing) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.push(W, 0.0, false, true);
    {
        std::lock_guard lock(h.suspendMutex);
        h.suspendCount = 1;
    }
    EXPECT_FALSE(h.push(W, 0.0, true, false));
    EXPECT_FALSE(h.restore(0));
    EXPECT_EQ(h.entries.size(), 1u);
}

std::vector<std::string>& loggedWarnings() {
    static std::vector<std::string> lines;
    return lines;
}

void recordWarning(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) loggedWarnings().push_back(text.toStdString());
}

// The budget covers the entries plus the base record; the oldest entries go first, and
// what is left still undoes and resets.
TEST(UndoHistoryTest, ByteBudgetDropsTheOldestEntries) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.maxBytes = ~std::uint64_t{0};
    ASSERT_TRUE(h.push(W, 0.0, false, true));
    const std::uint64_t scene = h.entries.front().payload.size();
    ASSERT_GT(scene, 0u);
    h.maxBytes = 4 * scene + scene / 2;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(h.push(W, 0.0, true, false));
    EXPECT_EQ(sequences(h), (std::vector<std::int32_t>{3, 4, 5}));
    EXPECT_EQ(h.position, 2u);
    EXPECT_LE(h.storedBytes(), h.maxBytes);
    // Small entries fit beside them without dropping another scene.
    ASSERT_TRUE(h.push(S, 0.0, true, false));
    EXPECT_EQ(kinds(h), (std::vector<std::uint16_t>{W, W, W, S}));
    EXPECT_TRUE(h.canUndo());
    EXPECT_TRUE(h.undo());
    EXPECT_EQ(h.position, 2u);
    EXPECT_TRUE(h.reset());
}

// Entries go oldest first, by count or by bytes, while every entry left can still be
// undone to: the whole scene the entries build on stays behind as the anchor of the replay.
// After each push the walk goes back to the oldest entry left and forward again.
TEST(UndoHistoryTest, DroppedEntriesLeaveEveryEntryLeftReachable) {
    struct State {
        bool visible[3];
        std::string tag;
        bool operator==(const State&) const = default;
    };
    struct Step {
        std::uint16_t kind;
        int hide;         // atom hidden (0..2), or -1
        int show;         // atom shown again, or -1
        const char* tag;  // the first atom's new tag (whole-scene steps only), or nullptr
    };
    const Step steps[] = {
        {V, 0, -1, nullptr}, {W, -1, -1, "X"},  {V, 1, -1, nullptr}, {V, -1, 0, nullptr}, {S, -1, -1, nullptr},
        {V, 2, -1, nullptr}, {V, -1, 1, nullptr}, {V, 0, -1, nullptr}, {V, -1, 2, nullptr}, {W, -1, 0, "Y"},
        {V, 1, -1, nullptr}, {S, -1, -1, nullptr}, {V, -1, 1, nullptr}, {V, 2, -1, nullptr},
    };
    struct Case {
        const char* name;
        std::uint32_t maxEntries;
        int partialsInBudget;  // > 0: a byte budget of one whole scene and that many partial entries
    };
    const Case cases[] = {{"by count", 3, 0}, {"by count, two left", 2, 0}, {"by bytes", 100, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        undotest::Fixture f = undotest::makeFixture();
        Structure& s = *f.s;
        UndoHistory& h = s.undoHistory;
        const auto state = [&] {
            std::shared_lock lock(s.registryMutex);
            return State{{s.registry.contains<VisibleComponent>(toEntity(f.atoms[0])),
                          s.registry.contains<VisibleComponent>(toEntity(f.atoms[1])),
                          s.registry.contains<VisibleComponent>(toEntity(f.atoms[2]))},
                         s.registry.get<TagComponent>(toEntity(f.atoms[0])).value};
        };
        h.maxEntries = c.maxEntries;
        h.maxBytes = ~std::uint64_t{0};
        ASSERT_TRUE(h.push(W, 0.0, false, false));
        if (c.partialsInBudget > 0) {
            const std::uint64_t partial =
                std::max(undotest::write(s, SnapshotKind::Visibility).size(), undotest::write(s, SnapshotKind::Selection).size());
            h.maxBytes = h.storedBytes() + partial * c.partialsInBudget + partial / 2;
        }
        std::vector<State> expected{state()};  // by sequence
        bool anchored = false;
        for (const Step& step : steps) {
            if (step.hide >= 0) EntityHandle(&s, f.atoms[step.hide]).setVisible(false);
            if (step.show >= 0) EntityHandle(&s, f.atoms[step.show]).setVisible(true);
            if (step.tag != nullptr) EntityHandle(&s, f.atoms[0]).setName(step.tag);
            ASSERT_TRUE(h.push(step.kind, 0.0, true, false));
            expected.push_back(state());
            EXPECT_LE(h.entries.size(), c.maxEntries);
            EXPECT_LE(h.storedBytes(), h.maxBytes);
            anchored = anchored || !h.anchor.empty();
            int undos = 0;
            while (h.canUndo()) {
                ASSERT_TRUE(h.undo());
                ++undos;
                ASSERT_EQ(state(), expected[std::next(h.entries.begin(), h.position)->sequence])
                    << "undo " << undos << " after push " << expected.size() - 1;
            }
            EXPECT_EQ(h.position, 0u);
            EXPECT_EQ(undos, static_cast<int>(h.entries.size()) - 1) << "after push " << expected.size() - 1;
            while (h.canRedo()) {
                ASSERT_TRUE(h.redo());
                ASSERT_EQ(state(), expected[std::next(h.entries.begin(), h.position)->sequence]);
            }
            ASSERT_EQ(state(), expected.back());
        }
        EXPECT_TRUE(anchored);
        EXPECT_LT(h.entries.size(), std::size(steps));  // some went
    }
}

// A surface grid is held once, by the document and every entry taken while it had it; it
// counts once against the budget. An edit of the document's grid leaves the entries' one
// as it was, and undo, redo and reset give the document the entry's grid, not a copy.
TEST(UndoHistoryTest, EntriesShareTheDocumentsGridInsteadOfCopyingIt) {
    undotest::Fixture f = undotest::makeFixture();
    Structure& s = *f.s;
    UndoHistory& h = s.undoHistory;
    h.maxBytes = ~std::uint64_t{0};
    const auto documentGrid = [&] {
        std::shared_lock lock(s.registryMutex);
        return s.registry.get<SurfaceVolumetricDataComponent>(toEntity(f.surface)).values.share();
    };
    {
        std::unique_lock lock(s.registryMutex);
        SurfaceHandle(&s, f.surface).volumetricData().assign(100000, 0.25);
    }
    const std::shared_ptr<const GridValues> first = documentGrid();
    const std::uint64_t gridBytes = first->size() * sizeof(double);
    ASSERT_TRUE(h.push(W, 0.0, false, true));  // the base record too
    for (int i = 0; i < 9; ++i) {
        EntityHandle(&s, f.atoms[i % 3]).setVisible(i % 2 == 0);
        ASSERT_TRUE(h.push(i % 3 == 0 ? V : W, 0.0, true, false));
    }
    for (const HistorySnapshot& e : h.entries) {
        if (e.kind != W) continue;
        ASSERT_EQ(e.grids.size(), 1u);
        EXPECT_EQ(e.grids[0], first);
        EXPECT_LT(e.payload.size(), gridBytes / 100);
    }
    ASSERT_EQ(h.baseSnapshot.grids.size(), 1u);
    EXPECT_EQ(h.baseSnapshot.grids[0], first);
    EXPECT_EQ(documentGrid(), first);
    EXPECT_LT(h.storedBytes(), gridBytes + gridBytes / 10);

    // The document's edit makes its own grid; the entries keep theirs as it was.
    {
        std::unique_lock lock(s.registryMutex);
        SurfaceHandle(&s, f.surface).volumetricData()[7] = -1.0;
    }
    const std::shared_ptr<const GridValues> second = documentGrid();
    EXPECT_NE(second, first);
    EXPECT_EQ((*first)[7], 0.25);
    EXPECT_EQ((*second)[7], -1.0);
    ASSERT_TRUE(h.push(W, 0.0, true, false));
    EXPECT_EQ(h.entries.back().grids[0], second);
    EXPECT_GT(h.storedBytes(), 2 * gridBytes);
    EXPECT_LT(h.storedBytes(), 2 * gridBytes + gridBytes / 10);

    ASSERT_TRUE(h.undo());
    EXPECT_EQ(documentGrid(), first);
    ASSERT_TRUE(h.redo());
    EXPECT_EQ(documentGrid(), second);
    ASSERT_TRUE(h.reset());
    EXPECT_EQ(documentGrid(), first);
    // An edit after the restore copies again and leaves every entry alone.
    {
        std::unique_lock lock(s.registryMutex);
        SurfaceHandle(&s, f.surface).volumetricData()[3] = 5.0;
    }
    EXPECT_NE(documentGrid(), first);
    EXPECT_EQ((*first)[3], 0.25);

    // With room for one grid and a little, the entries of the older grids go.
    h.maxBytes = gridBytes + gridBytes / 4;
    ASSERT_TRUE(h.push(W, 0.0, true, true));
    EXPECT_LE(h.storedBytes(), h.maxBytes);
    EXPECT_EQ(h.entries.size(), 1u);
}

TEST(UndoHistoryTest, SnapshotOverTheBudgetIsLoggedNotRecorded) {
    undotest::Fixture f = undotest::makeFixture();
    UndoHistory& h = f.s->undoHistory;
    h.maxBytes = ~std::uint64_t{0};
    ASSERT_TRUE(h.push(S, 0.0, false, false));
    const std::uint64_t selection = h.entries.front().payload.size();
    h.maxBytes = selection + 16;
    loggedWarnings().clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    const bool pushed = h.push(W, 0.0, true, true);
    qInstallMessageHandler(previous);
    EXPECT_FALSE(pushed);
    EXPECT_EQ(kinds(h), (std::vector<std::uint16_t>{S}));
    EXPECT_EQ(h.position, 0u);
    EXPECT_EQ(h.pushCount, 1);
    EXPECT_TRUE(h.baseSnapshot.payload.empty());
    ASSERT_EQ(loggedWarnings().size(), 1u);
    EXPECT_NE(loggedWarnings()[0].find("exceeds the undo budget"), std::string::npos) << loggedWarnings()[0];
}

TEST(UndoHistoryTest, BudgetComesFromTheSettingOrAQuarterOfMemory) {
    EXPECT_EQ(scenetest::emptyStructure()->undoHistory.maxBytes, 0u);
    const std::uint64_t quarter = std::max<std::uint64_t>(Platform::physicalMemoryBytes() / 4, 256ull << 20);
    EXPECT_EQ(defaultUndoByteBudget(), quarter);
    SettingsStore& store = SettingsStore::instance();
    store.writeValue("Undo", "MaxBytes", QVariant::fromValue<qulonglong>(12345));
    EXPECT_EQ(undoByteBudget(), 12345u);
    store.writeValue("Undo", "MaxBytes", QVariant::fromValue<qulonglong>(0));
    EXPECT_EQ(undoByteBudget(), quarter);
}

// Pushes from other threads while the GUI thread undoes: the apply raises the pending
// level only after releasing the registry lock, so the renderer-style lock order
// (update mutex, then registry lock) cannot deadlock against it.
TEST(UndoHistoryTest, ConcurrentPushesUndosAndListRebuildsFinish) {
    undotest::Fixture f = undotest::makeFixture();
    Structure& s = *f.s;
    UndoHistory& h = s.undoHistory;
    h.push(W, 0.0, false, true);
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            while (!stop) h.push(V, 0.0, false, false);
        });
    }
    threads.emplace_back([&] {
        while (!stop) ApplyPendingUpdate{}.execute(s);
    });
    for (int i = 0; i < 200; ++i) {
        h.reset();
        RequestUpdate{3}.execute(s);
    }
    // On a busy machine the loop can end before the pushing threads ran at all.
    for (;;) {
        {
            std::lock_guard lock(h.historyMutex);
            if (h.pushCount > 2) break;
        }
        std::this_thread::yield();
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    // Pushes that do not advance replace the entry after the current one.
    EXPECT_EQ(h.entries.size(), 2u);
    EXPECT_GT(h.pushCount, 2);
    undotest::expectConsistent(s);
}

}  // namespace
