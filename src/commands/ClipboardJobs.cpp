/*
 * Moves the selection out to the system clipboard as text and brings it back in as entities. Copy
 * and cut share one path and part only once the text is on the clipboard, where cut goes on to the
 * deletion. Paste turns the event's switches into PasteOptions, and the status it gets back
 * decides both the snapshot and the message.
 */
#include "commands/ClipboardJobs.h"

#include "commands/EntityDeletion.h"
#include "io/native/Clipboard.h"
#include "scene/EntityListCache.h"
#include "scene/Structure.h"
#include "scene/undo/HistorySnapshot.h"

#include <mutex>
#include <string>

namespace {

constexpr auto kWholeScene = static_cast<std::uint16_t>(SnapshotKind::WholeScene);

std::string pasteMessage(PasteStatus status, bool special) {
    const std::string prefix = special ? "Paste (Special) Selection" : "Paste Selection";
    switch (status) {
        case PasteStatus::NoClipboard: return prefix + ": No Clipboard";
        case PasteStatus::Empty: return prefix + ": Clipboard is Empty";
        case PasteStatus::Invalid: return prefix + ": Invalid Format";
        case PasteStatus::Failed: return prefix + ": Unknown Error";
        // Success adds nothing, so the bare prefix is the message.
        case PasteStatus::Success: break;
    }
    return prefix;
}

} // namespace

std::uint16_t runCopySelectionJob(Structure& structure, bool cut, const JobFollowUps& then) {
    const EntityList selected = structure.entityLists.copy(&EntityListCache::selectedRenderables);
    if (selected.empty()) return kSnapshotKindNone;
    const std::string text = selectionToText(structure);
    // Both checks come before the deletion below, so a cut that cannot reach the clipboard loses
    // nothing.
    if (text.empty() || !setClipboardText(text)) return kSnapshotKindNone;
    if (!cut) {
        then.message("Copy Selection");
        return kSnapshotKindNone;
    }
    // The ids come from the list copied at the top, and the deletion raises its own follow-ups and
    // returns the snapshot kind.
    return deleteEntities(structure, selected, then, "Cut Selection");
}

void runPasteSelectionJob(Structure& structure, const PasteSelectionSpecialEvent& event, const JobFollowUps& then) {
    PasteOptions options;
    options.shift = event.shift;
    options.useShift = event.fixedShift != 0;
    options.pasteAtoms = event.includeAtoms != 0;
    options.pasteBonds = event.includeBonds != 0;
    options.pasteBoxes = event.includeBoxes != 0;
    options.pasteLabels = event.includeLabels != 0;
    options.pasteLines = event.includeLines != 0;
    options.pastePolyhedra = event.includePolyhedra != 0;
    options.pasteAxes = event.includeReferenceAxes != 0;
    options.pasteSurfaces = event.includeSurfaces != 0;
    options.pasteVectors = event.includeVectors != 0;
    const PasteStatus status = pasteSelectionFromClipboard(structure, options);
    if (status == PasteStatus::Success) then.snapshot(kWholeScene);
    then.message(pasteMessage(status, event.special != 0));
}

// Only the structure is taken from the head. The include switches are not set here and keep the
// defaults of the event type.
PasteSelectionSpecialEvent defaultPasteEvent(const StructureEvent& head) {
    PasteSelectionSpecialEvent event;
    event.structure = head.structure;
    event.shift = {0.0, 0.0, 0.0};
    event.fixedShift = 0;
    event.special = 0;
    return event;
}
