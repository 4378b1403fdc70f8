#pragma once

class EventBus;
class Structure;
class StructureList;

// The frame's structure steps, in the order the renderer runs them around its views'
// updates. syncStructureFrame: apply the pending update, spread symmetry-linked
// deletions, purge what was marked deleted (applying the update again and rebuilding the
// cell index when anything went), rebuild a stale bond-angle table.
// clearFrameUpdateRequests: drop the update requests of the listed labels, surfaces,
// polyhedra and reference axes, once the views have read them. Locks: none held by the caller.
void syncStructureFrame(Structure& structure);
void clearFrameUpdateRequests(Structure& structure);
// Each structure of the list that is still open, in list order.
void forEachOpenStructure(StructureList& structures, void (*task)(Structure&));

// The document's share of a frame with no views to update in between: deliver the
// queued events, then per structure syncStructureFrame and clearFrameUpdateRequests.
// GUI thread; no structure lock held by the caller.
void runDocumentFrameTasks(EventBus* bus, StructureList& structures);
