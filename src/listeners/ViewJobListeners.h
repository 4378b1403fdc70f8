#pragma once

class EventBus;

// Display toggles, backgrounds, the alignment and view cycles, the view and selection
// clipboard and the structure clipboard. Each runs its job on the event's live structure
// (or view); a closed structure skips the job, and the toggle, cut and paste listeners
// still raise their render-data refresh for it.
void connectViewJobListeners(EventBus& bus);

// The selection commands, modes and filters, and the four rubber-band listeners.
void connectSelectionJobListeners(EventBus& bus);
