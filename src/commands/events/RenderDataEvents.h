#pragma once

#include "commands/StructureEvent.h"

struct UpdateAllStructuresEvent {};

struct RefreshAllViewportsRenderDataEvent {};
struct RefreshViewportsRenderGroupAEvent {};
struct RefreshViewportsRenderGroupBEvent {};
struct RefreshViewportsRenderGroupCEvent {};
struct RefreshViewportsRenderGroupDEvent {};

// Restart the render-data jobs of the viewport that shows the structure. With
// `followsDocument` the document has already recorded what changed: its view restarts the
// lists that read it at the next frame, and the event itself restarts nothing more.
struct RefreshRenderDataEvent : StructureEvent {
    bool followsDocument = false;
};
struct RefreshRenderGroupAEvent : StructureEvent {};
struct RefreshRenderGroupBEvent : StructureEvent {};
struct RefreshRenderGroupCEvent : StructureEvent {};
struct RefreshRenderGroupDEvent : StructureEvent {};

struct RefreshCurrentRenderDataEvent {};
struct RefreshCurrentRenderGroupAEvent {};
struct RefreshCurrentRenderGroupBEvent {};
struct RefreshCurrentRenderGroupCEvent {};
struct RefreshCurrentRenderGroupDEvent {};

struct ProbeCurrentStructureEventA {};
struct ProbeCurrentStructureEventB {};

// Types whose listeners do nothing; nothing raises them.
struct EmptyListenerEventA {};
struct EmptyListenerEventB {};
struct EmptyListenerEventC {};
struct EmptyListenerEventD {};
struct EmptyListenerEventE {};
struct EmptyListenerEventF {};
