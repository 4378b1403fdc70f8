#pragma once

class EventBus;
struct CopyImageToClipboardEvent;

// Display toggles, backgrounds, the alignment and view cycles, the view and selection
// clipboard, the structure clipboard and the view's image. Each runs its job on the
// event's live structure (or view); a closed structure skips the job, and the toggle, cut
// and paste listeners still raise their render-data refresh for it.
void connectViewJobListeners(EventBus& bus);

// The selection commands, modes and filters, and the four rubber-band listeners.
void connectSelectionJobListeners(EventBus& bus);

// Renders the event's view offscreen at the viewport's size and puts the image on the
// clipboard; no view or a refused render ends in one sticky error notification.
void copyImageToClipboard(CopyImageToClipboardEvent& event);
