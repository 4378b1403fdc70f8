#pragma once

class EventBus;

// Connects the listeners of the document commands that change a structure's content
// (bonds, design rules, growth, filling, charges, polyhedra, removal, creation, styles).
// Each runs its job on the event's live structure; a closed structure skips the job, and
// only the remove-all and style listeners still raise their follow-ups for it.
void connectDocumentJobListeners(EventBus& bus);
