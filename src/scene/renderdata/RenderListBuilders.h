#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/RenderListKind.h"

class Structure;

// One builder per render-list kind: appends the records of the given entities, in their
// order, each entity's records contiguous. `opaque` is the list's side; only the box
// builders test it again (a box is drawn only on the side its colour belongs to).
// Ids that no longer name an entity of the kind yield nothing.
//
// Locks: the caller holds no registry lock. Each builder holds registryMutex shared once
// for all its reads; the bond builder then stores the plane normals it derived under
// registryMutex exclusive, after the shared hold ended.
using RenderListBuilder = void (*)(Structure& structure, std::span<const std::uint32_t> ids, bool opaque,
                                   std::vector<InstanceRecord>& out);

void buildAtomList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildDisplacementEllipseList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildBondList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildBoxEdgeList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildBoxCornerList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildLineList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildPolyhedronEdgeList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildPolyhedronVertexList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildSurfaceGridEdgeList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildSurfaceGridCornerList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildVectorShaftList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);
void buildVectorHeadList(Structure&, std::span<const std::uint32_t>, bool, std::vector<InstanceRecord>&);

RenderListBuilder renderListBuilder(RenderListKind kind);

// The whole build of one list: clears `out` (its capacity stays, so rebuilding an
// unchanged document allocates nothing), reserves a record per id and runs the kind's
// builder. False, with `out` empty, when the structure is gone or the id is not slot 0
// or 1 of a kind; true otherwise, also when nothing was appended.
// Locks: as the builders.
bool buildRenderList(std::uint16_t listId, const std::weak_ptr<Structure>& structure,
                     std::span<const std::uint32_t> ids, std::vector<InstanceRecord>& out);

// The build of one list after a change of nothing but the entities' own flags and
// visibility, which brings entities into the list or takes them out and alters no other
// record: the records of an entity that `previousIds` listed too are copied from
// `previous` (the records built for `previousIds`) with their flags read again, and only
// the entities new to the list are built. `out` (not `previous`) then holds what
// buildRenderList would give for `ids`. False when more than half of `ids` would be built
// (a whole build then costs little more; `out` is left as it was), or when `previous` does
// not hold `previousIds`' records in that order; the caller then builds the list whole.
// Locks: as the builders, then registryMutex shared for the copied records' flags.
//
// With `leftOut`, the records of entities that earlier builds dropped are taken back from
// there as well, and it is brought along: what this build drops goes in, what it takes back
// comes out. It may serve only while every change since its records were made altered
// nothing but visibility, selection and lighting (leavesDrawnValues); the caller empties it
// otherwise, and when this returns false.
struct LeftOutRecords {
    // Each entity once, none of them in the list; `records` holds their records as a build
    // gives them, each entity's run in the order of `ids`.
    std::vector<std::uint32_t> ids;
    std::vector<InstanceRecord> records;

    // Gives their memory back too: the records of a million hidden atoms are not small.
    void clear() {
        std::vector<std::uint32_t>().swap(ids);
        std::vector<InstanceRecord>().swap(records);
    }
};
bool rebuildRenderListKeeping(std::uint16_t listId, const std::weak_ptr<Structure>& structure,
                              std::span<const std::uint32_t> ids, std::span<const std::uint32_t> previousIds,
                              const std::vector<InstanceRecord>& previous, std::vector<InstanceRecord>& out,
                              LeftOutRecords* leftOut = nullptr, RecordSpan* changed = nullptr);

// Each of the three, when it returns true and `changed` is given, widens `changed` to the
// records of the list that differ from those it held before (`previous`, or `records` as
// they came): what an upload of the list has to write again.
//
// The same as rebuildRenderListKeeping after a change that only took entities out of the
// list (a deletion, say), done in place: when `ids` are `previousIds` without some of them,
// in the same order, the records of the others move up in `records` (which holds
// previousIds' records) with their flags read again, and those of the entities left out are
// appended to `leftOut` when it is given. `records` then holds what buildRenderList gives
// for `ids`, and `leftOut` what rebuildRenderListKeeping would leave in it. False, with both
// as they were, when an entity came, when fewer than half of previousIds stay, or when
// `records` does not hold previousIds' records in that order. Locks: registryMutex shared
// for the flags.
bool dropRenderListRecords(std::uint16_t listId, const std::weak_ptr<Structure>& structure,
                           std::span<const std::uint32_t> ids, std::span<const std::uint32_t> previousIds,
                           std::vector<InstanceRecord>& records, LeftOutRecords* leftOut = nullptr,
                           RecordSpan* changed = nullptr);

// Its counterpart after a change that only brought entities into the list (the Undo of a
// deletion), done in place: when `ids` are `previousIds` with others among them, in the same
// order, the records of those built alone are merged into `records` (which holds
// previousIds' records) from the back, the others' flags read again; `records` then holds
// what buildRenderList gives for `ids`. False, with `records` as it was, when an entity went,
// when more than half of `ids` would be built, when `records` does not hold previousIds'
// records in that order, or when `leftOut` holds records (which the new entities might
// take back). Locks: as the builders, then registryMutex shared for the flags.
bool addRenderListRecords(std::uint16_t listId, const std::weak_ptr<Structure>& structure,
                          std::span<const std::uint32_t> ids, std::span<const std::uint32_t> previousIds,
                          std::vector<InstanceRecord>& records, const LeftOutRecords* leftOut = nullptr,
                          RecordSpan* changed = nullptr);

// sqrt of the 3-degree-of-freedom chi-square quantile of the probability clamped to
// [0.01, 0.999]: the factor from axis lengths to the drawn ellipsoid.
float ellipsoidScale(float probability);
