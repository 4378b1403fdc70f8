#pragma once

class EventBus;
class StructureList;

// The document's share of every frame, run after the frame was presented: deliver the
// queued events, then bring each open structure up to date — apply its pending update,
// spread symmetry-linked deletions, purge what was marked deleted (applying the update
// again and rebuilding the cell index when anything went), rebuild a stale bond-angle
// table — and clear the update requests of its labels, surfaces and polyhedra.
// GUI thread; no structure lock held by the caller.
void runDocumentFrameTasks(EventBus* bus, StructureList& structures);
