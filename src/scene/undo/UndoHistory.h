#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <vector>

#include "scene/undo/HistorySnapshot.h"
#include "scene/undo/SnapshotReader.h"

class Structure;

// The bounded history of document snapshots, embedded in every structure, plus a base
// record (the document as loaded or first shown) and a camera record (the views as
// Reset View stored them). Memory only: it starts empty for every structure.
//
// Lock order: historyMutex (or suspendMutex), then the structure's registryMutex, then
// the update mutex of its entity lists, which is only taken once registryMutex has been
// released. Every member function that reads or changes the list or the position takes
// historyMutex itself: a load on a pool thread pushes while the GUI thread undoes.
//
// A successful undo, restore or reset leaves the derived data stale: the history raises
// pendingUpdateLevel to 3 and, after whole-scene, bond and removal entries, marks the
// bond-angle table stale; the caller rebuilds the lists, neighbour pairs, molecules and
// cell index. A removal entry holds no state of the document but what the removal took:
// its undo puts that back (EntityRemoval.h), its restore removes it again.
class UndoHistory {
public:
    explicit UndoHistory(Structure* owner) : owner(owner) {}
    UndoHistory(const UndoHistory&) = delete;
    UndoHistory& operator=(const UndoHistory&) = delete;

    // Serialises one kind of snapshot and appends it after `position`, dropping the
    // entries Redo could have reached and the oldest beyond maxEntries or the byte budget
    // (what undo needs of those stays in the anchor). Surface grids are shared with the
    // document, not copied.
    // `advance` moves onto the new entry; `storeAsBase` also keeps a whole-scene push as
    // baseSnapshot and a camera push as cameraSnapshot. False (nothing recorded) while
    // suspended, or when the snapshot alone would not fit the budget (logged).
    // Locks: takes historyMutex, then registryMutex shared; the caller holds neither.
    bool push(std::uint16_t kind, double timestamp, bool advance, bool storeAsBase);

    // Applies entry `index` and makes it current; false for an index out of range, an
    // empty payload or a suspended history. Redo is restore(position + 1).
    // Locks: takes historyMutex, then registryMutex exclusive, then the update mutex.
    bool restore(std::uint64_t index);

    // Goes back to the entry before `position`, all under one hold of historyMutex, when a
    // whole-scene entry lies at or before it. When the current entry holds only a part of the
    // document, only that part is read back, from the nearest earlier entry that holds any of
    // it: an entry of the same kind, or one holding it among more (a whole-scene entry, say).
    // When that entry lacks some of it, it replays from the nearest whole-scene entry up to the
    // one before.
    bool undo();
    // restore(position + 1) when there is such an entry and the history is not suspended.
    bool redo();

    // The record of a removal just made (EntityRemoval.h), taken by the next push of a
    // Removal entry as its payload; any other push drops it. Locks: takes historyMutex.
    void stageRemoval(std::vector<std::uint8_t> record);

    // Applies baseSnapshot, then cameraSnapshot when one was stored; entries untouched.
    bool reset();

    // Applies one payload: registryMutex exclusive around the readers, then the pending
    // level raised after it has been released. The caller holds no registry or update lock.
    void apply(SnapshotReader& reader, std::uint16_t kind);

    bool canUndo() const;
    bool canRedo() const;
    // The current position and the number of entries, read together.
    std::uint32_t currentPosition() const;
    std::size_t entryCount() const;
    // The file was written with the document as it is now: the current entry holds what
    // the file holds, every other entry and the base record differ from it, so returning
    // to one of them marks the document modified again.
    void markSaved();
    // The number of pushes so far: a save compares it before and after writing to tell
    // whether the document was edited meanwhile.
    std::int32_t pushesSoFar() const;
    // suspendCount read under suspendMutex.
    bool isSuspended();

    // The whole-scene payload of the owner; `parts`, when given, receives where each of its
    // parts starts (HistorySnapshot::parts, sized already). Locks: the caller holds registryMutex.
    void writeScene(std::vector<std::uint8_t>& out, std::vector<std::uint64_t>* parts = nullptr) const;
    // The payload of any kind (empty for kinds without a writer); `parts`, when given, receives
    // where it holds each whole-scene part. Locks: as writeScene.
    void writeSnapshot(std::uint16_t kind, std::vector<std::uint8_t>& out,
                       std::vector<std::uint64_t>* parts = nullptr) const;

    // The readers of the kinds that replace more than a pool. Locks: the caller holds
    // registryMutex exclusive.
    void readScene(SnapshotReader& reader);
    void readSceneSettingsSnapshot(SnapshotReader& reader);
    void readUnitCellSnapshot(SnapshotReader& reader);
    void readBondSnapshot(SnapshotReader& reader);

    Structure* owner;
    mutable std::mutex historyMutex;
    std::mutex suspendMutex;
    std::list<HistorySnapshot> entries;
    // Set once the oldest entries went and the first one left is no whole scene: the last
    // whole-scene entry that went, then the entries that went after it, but of a kind that
    // replaces its whole the last one only, in their order. Undo replays it in front of the
    // entries, so that every entry left stays reachable.
    std::vector<HistorySnapshot> anchor;
    HistorySnapshot baseSnapshot;
    HistorySnapshot cameraSnapshot;
    std::uint32_t position = 0;
    std::uint32_t maxEntries = 100;
    // Bytes the entries, the anchor and both records may hold together (storedBytes());
    // 0 takes undoByteBudget().
    std::uint64_t maxBytes = 0;
    // Pushes and restores are refused while it is above 0; nothing raises it yet.
    std::int32_t suspendCount = 0;
    std::int32_t pushCount = 0;
    // The kind of what the last successful undo, redo or reset read back: WholeScene when a
    // whole-scene entry was applied on the way, else the one partial kind it read. The
    // caller rebuilds only what that kind can have made stale.
    std::uint16_t lastAppliedKind = kSnapshotKindNone;
    // Whether that brought the cached lists and the cell atom index up to date itself (the
    // undo of a removal over current lists): nothing of theirs is left to rebuild.
    bool lastAppliedFollowed = false;
    // What stageRemoval gave, until a push takes or drops it.
    std::vector<std::uint8_t> stagedRemoval;

    // Bytes held by the entries, the anchor and both records: their payloads, and each
    // grid they share once.
    std::uint64_t storedBytes() const;

private:
    // Drops the oldest entry, keeping in the anchor what undo needs of it.
    void dropOldestEntry();
    void setModified(std::uint8_t modified);
    // restore with historyMutex held.
    bool restoreLocked(std::uint64_t index);
    bool canUndoLocked() const;
    // The part of the document that the entry after `target` holds, brought back to its state
    // at `target`; false, with nothing applied, when no entry can give it alone.
    bool undoPartLocked(std::uint32_t target);
    // Brings back what the Removal entry at target + 1 removed; false, with nothing applied,
    // when that entry is of another kind or empty.
    bool undoRemovalLocked(std::uint32_t target);
    // Reads from `entry` the part of the document that an entry of `kind` holds; false, with
    // nothing applied, when the entry does not hold all of it as parts.
    bool applyPartOf(const HistorySnapshot& entry, std::uint16_t kind);
    // The pending list update that reading a payload of `kind` asks for. Locks: takes the
    // update mutex; the caller holds no registry lock.
    void raiseListLevelAfter(std::uint16_t kind);
};

// The "Undo/MaxBytes" setting, or a quarter of physical memory (at least 256 MiB) when it
// is unset or 0.
std::uint64_t undoByteBudget();
std::uint64_t defaultUndoByteBudget();

void writeSceneSettings(const Scene::SceneContext& context, std::vector<std::uint8_t>& out);
void writeUnitCellContext(const Scene::UnitCellContext& cell, std::vector<std::uint8_t>& out);
void writeOsdDrawing(const Scene::CameraOSDDrawingComponent& drawing, std::vector<std::uint8_t>& out);
