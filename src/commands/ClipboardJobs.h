#pragma once

#include "commands/JobFrame.h"
#include "commands/events/DocumentEvents.h"

class Structure;

// The selection through the system clipboard. Copy and cut do nothing at all when nothing
// is selected, the selection writes no text or there is no clipboard; cut deletes only
// after the text is on the clipboard, and records a WholeScene snapshot. Locks: none held.
void runCopySelectionJob(Structure& structure, bool cut, const JobFollowUps& then);
// The clipboard text replaces the selection with the pasted entities; every refusal has
// its message ("Paste Selection: …", or "Paste (Special) Selection: …" from the popup).
// A WholeScene snapshot on success only.
void runPasteSelectionJob(Structure& structure, const PasteSelectionSpecialEvent& event, const JobFollowUps& then);
// The plain paste: no fixed shift, every kind, the plain messages.
PasteSelectionSpecialEvent defaultPasteEvent(const StructureEvent& head);
