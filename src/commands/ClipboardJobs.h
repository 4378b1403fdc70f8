#pragma once

#include "commands/JobFrame.h"
#include "commands/events/DocumentEvents.h"

#include <cstdint>

class Structure;

// The selection through the system clipboard. Copy and cut do nothing at all when nothing
// is selected, the selection writes no text or there is no clipboard; cut deletes only
// after the text is on the clipboard, as every delete does (EntityDeletion.h). Returns the
// kind of the entry cut raised, else kSnapshotKindNone. Locks: none held.
std::uint16_t runCopySelectionJob(Structure& structure, bool cut, const JobFollowUps& then);
// The clipboard text replaces the selection with the pasted entities; every refusal has
// its message ("Paste Selection: …", or "Paste (Special) Selection: …" from the popup).
// A WholeScene snapshot on success only.
void runPasteSelectionJob(Structure& structure, const PasteSelectionSpecialEvent& event, const JobFollowUps& then);
// The plain paste: no fixed shift, every kind, the plain messages.
PasteSelectionSpecialEvent defaultPasteEvent(const StructureEvent& head);
