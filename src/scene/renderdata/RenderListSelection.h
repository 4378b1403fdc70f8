#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "scene/SceneChange.h"
#include "scene/renderdata/InstanceRecord.h"

class Structure;

// Which of a view's CPU render lists and per-view caches read what a change touched, so
// that a view restarts and rebuilds only those. Each list and cache reads every aspect of
// its own kind and of the scene-wide values (ChangedKind::Other), and a few read some
// aspects of the atoms: the bonds their colours, radii, styles, places and visibility;
// lines, polyhedra and vectors their places; the polyhedron and surface caches and the
// labels more of them. Nothing reads the atoms' lighting or selection but the atom lists.

// The CPU lists (slots 0 and 1 of each kind) that read the change, in walk order: kind
// by kind, slot 0 before slot 1. Empty for an empty change.
std::vector<std::uint16_t> renderListsReached(const SceneChange& change);

// The per-view caches whose contents follow the document.
namespace ViewCache {
enum : std::uint8_t {
    Lights = 1u << 0,
    Polyhedra = 1u << 1,
    Surfaces = 1u << 2,
    Labels = 1u << 3,
};
} // namespace ViewCache

// The ViewCache bits of the caches that read the change; 0 for an empty change.
std::uint8_t viewCachesReached(const SceneChange& change);

// Whether the change alters nothing in a list but the flags (visible, selected, lighting)
// of the records of the entities it names: only selection and lighting changed, of named
// entities. Such a change neither adds nor drops a record, nor moves one between lists.
bool changesOnlyNamedFlags(const SceneChange& change);

// How a finished list that a change reaches follows it.
enum class ListFollowUp : std::uint8_t {
    // Only selection and lighting changed: the flags of the named entities' records, or of
    // every record when the change did not name its entities, are rewritten in place.
    RewriteFlags,
    // Only the entities' own flags and visibility changed, or entities were made or
    // destroyed: entities come into the list or leave it and no other record changes, so
    // the list is gathered again and only the entities new to it are built (see
    // rebuildRenderListKeeping).
    KeepRecords,
    // Anything else, scene-wide values among them: gathered and built whole.
    Rebuild,
};
ListFollowUp listFollowUpOf(const SceneChange& change);

// Whether a change altered nothing but entities' visibility, selection and lighting, and no
// scene-wide value: what a list's gather memo (GatherMemo) needs to stand across it.
bool leavesDrawnValues(const SceneChange& change);

// Whether a change left every bond's enclosure by its atoms as it was: it altered nothing but
// visibility, selection and lighting, or beside those entities only left or came back with
// their values (SceneChange::onlyLeftOrCameBack). A survivor's answer reads only its own and
// its two atoms' values, and an entity that comes back brings the values it left with: what a
// gather's enclosure memo (EnclosureMemo) needs to stand across it.
bool leavesEnclosures(const SceneChange& change);

// Rewrites in place the flags of the records of `entities` to what a build would give
// them now; true when a record changed, and `changed`, when given, widened to the records
// rewritten. Locks: takes registryMutex shared.
bool rewriteRecordFlags(Structure& structure, std::span<const std::uint32_t> entities,
                        std::vector<InstanceRecord>& records, RecordSpan* changed = nullptr);
// The same for every record.
bool rewriteAllRecordFlags(Structure& structure, std::vector<InstanceRecord>& records,
                           RecordSpan* changed = nullptr);
