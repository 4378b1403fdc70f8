#include "commands/UndoJobs.h"

#include "commands/EventBus.h"
#include "commands/Events.h"
#include "commands/JobFrame.h"
#include "commands/MainWindowServices.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/undo/HistorySnapshot.h"

#include <array>
#include <atomic>
#include <mutex>
#include <string>

namespace {

void showMessage(const UndoJobContext& context, std::string message) {
    if (context.mainWindow)
        context.mainWindow->eventBus().trigger(ShowViewportMessageEvent{{context.head.structure}, std::move(message), 1.5});
}

} // namespace

namespace {

// Kinds that leave atoms, bonds and the cell as they were: the caches built from those stand.
bool keepsAtomsAndBonds(std::uint16_t kind) {
    switch (static_cast<SnapshotKind>(kind)) {
    case SnapshotKind::Cameras:
    case SnapshotKind::Selection:
    case SnapshotKind::Visibility:
    case SnapshotKind::Lighting:
    case SnapshotKind::AtomStyles: return true;
    default: return false;
    }
}

// Whether the molecules still match the scene after the pairs' rebuild. A delete that
// recorded its removal rebuilds neither cache, and its Undo gives back the scene as it was
// before: when the pairs then come out of the same input as their last build, they are
// kept, and the molecules, which every caller rebuilds right after the pairs, were built
// from them. Any other entry may have changed what the molecules read beside the pairs.
bool moleculesStand(Structure& structure, const std::array<std::uint64_t, 2>& pairsBefore) {
    if (structure.undoHistory.lastAppliedKind != static_cast<std::uint16_t>(SnapshotKind::Removal)) return false;
    constexpr std::array<std::uint64_t, 2> none{};
    return pairsBefore != none && structure.neighbourPairCache.inputDigest() == pairsBefore;
}

} // namespace

void rebuildAfterSnapshot(Structure& structure, const UndoJobContext& context) {
    // Applying a snapshot raised the pending level as far as its content asks: the cached
    // lists go first, the caches below are built from them.
    ApplyPendingUpdate{}.execute(structure);
    if (!keepsAtomsAndBonds(structure.undoHistory.lastAppliedKind)) {
        const std::array<std::uint64_t, 2> pairsBefore = structure.neighbourPairCache.inputDigest();
        structure.neighbourPairCache.rebuild();
        if (!moleculesStand(structure, pairsBefore)) structure.moleculeTable.rebuild();
        // The undo of a removal over current lists brought the index along with them.
        if (!structure.undoHistory.lastAppliedFollowed) RebuildCellIndex{}.execute(structure);
    }
    if (context.markViewStale) context.markViewStale(structure);
    requestRedraw(structure);
}

bool recordsAnEdit(const PushUndoSnapshotEvent& event) {
    return event.advance != 0 && event.storeAsBase == 0 &&
           event.kind != static_cast<std::uint16_t>(SnapshotKind::Selection);
}

bool runPushUndoSnapshotJob(Structure& structure, const PushUndoSnapshotEvent& event, double timestamp) {
    if (recordsAnEdit(event)) {
        std::unique_lock lock(structure.registryMutex);
        structure.sceneContext()->modified = 1;
    }
    return structure.undoHistory.push(event.kind, timestamp, event.advance != 0, event.storeAsBase != 0);
}

bool runUndoJob(Structure& structure, const UndoJobContext& context) {
    if (!structure.undoHistory.undo()) return false;
    showMessage(context, "Undo Action");
    rebuildAfterSnapshot(structure, context);
    return true;
}

bool runRedoJob(Structure& structure, const UndoJobContext& context) {
    if (!structure.undoHistory.redo()) return false;
    showMessage(context, "Redo Action");
    rebuildAfterSnapshot(structure, context);
    return true;
}

bool runResetStructureJob(Structure& structure, const UndoJobContext& context) {
    if (!structure.undoHistory.reset()) {
        showMessage(context, "Reset Structure Failed");
        return false;
    }
    rebuildAfterSnapshot(structure, context);
    showMessage(context, "Reset Structure");
    if (context.mainWindow)
        context.mainWindow->eventBus().trigger(PushUndoSnapshotEvent{
            {context.head.structure}, 1, static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0});
    return true;
}

bool runRestoreUndoSnapshotJob(Structure& structure, std::uint64_t index) {
    const bool restored = structure.undoHistory.restore(index);
    requestRedraw(structure);
    return restored;
}
