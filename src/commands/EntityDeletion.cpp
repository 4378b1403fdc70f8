#include "commands/EntityDeletion.h"

#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/Tags.h"
#include "scene/reference/UnitCellAtoms.h"
#include "scene/undo/HistorySnapshot.h"

#include <mutex>
#include <shared_mutex>
#include <utility>

std::uint16_t deleteEntities(Structure& structure, const std::vector<std::uint32_t>& entities,
                             const JobFollowUps& then, const std::string& message, bool othersChanged) {
    // Entities marked before, by an edit that recorded no entry of its own, belong to no
    // entry that could bring them back: the whole scene is recorded then.
    bool markedBefore = false;
    {
        std::shared_lock lock(structure.registryMutex);
        const auto* deleted = structure.registry.find<Scene::DeletedComponent>();
        markedBefore = deleted != nullptr && !deleted->empty();
    }
    bool survivorsChanged = false;
    {
        std::lock_guard lock(structure.deletionQueue.mutex);
        structure.deletionQueue.markDeleted(entities, &survivorsChanged);
    }
    // A site atom takes its site's atoms with it and renumbers the rest, which the frame
    // would do before its purge; the renumbered survivors need the whole scene.
    if (propagateSymmetryDeletions(structure)) survivorsChanged = true;

    std::uint16_t kind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
    std::vector<std::uint8_t> record;
    bool followed = false;
    if (!markedBefore && !survivorsChanged && !othersChanged && structure.deletionQueue.purgeRecorded(record, &followed)) {
        structure.undoHistory.stageRemoval(std::move(record));
        kind = static_cast<std::uint16_t>(SnapshotKind::Removal);
        // What the frame does after a purge, done here since the frame finds nothing to purge
        // (the lists and the index followed the removal when they were current).
        if (!followed) {
            ApplyPendingUpdate{}.execute(structure);
            RebuildCellIndex{}.execute(structure);
        }
    }
    then.snapshot(kind);
    if (!message.empty()) then.message(message);
    // A removal made here said what went, and the views follow that.
    if (kind == static_cast<std::uint16_t>(SnapshotKind::Removal)) then.refreshFollowingDocument();
    return kind;
}
