/*
 * Decides what a scene change costs a view. A change's kinds and aspects are matched against
 * per-list and per-cache rows, giving the list ids and cache bits that have to follow it. Separate
 * mask tests on the same change then choose how a reached list follows, and which memos may stand.
 * When flags alone changed, the two rewriting functions at the end patch finished records in place
 * under a shared registry hold.
 */
#include "scene/renderdata/RenderListSelection.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/renderdata/InstanceFlagPools.h"
#include "scene/renderdata/RenderListKind.h"

namespace {

// One row of what a list or cache reads: these aspects of these kinds.
struct Reads {
    std::uint16_t kinds;
    std::uint8_t aspects;
};

constexpr std::uint8_t kAll = ChangedAspect::All;
// What an atom is drawn with and where, not its own flags.
constexpr std::uint8_t kAtomLook = ChangedAspect::Appearance | ChangedAspect::Geometry | ChangedAspect::Membership |
                                   ChangedAspect::Visibility;
// Leaves Visibility out, so hiding an atom does not reach the lists that use this mask, while
// moving or deleting one does.
constexpr std::uint8_t kAtomPlace = ChangedAspect::Geometry | ChangedAspect::Membership;

// One matching row is enough. Kinds and aspects stay paired within a row: merging the two bond
// rows would let an atom's selection reach the bond lists.
bool reads(std::initializer_list<Reads> rows, const SceneChange& change) {
    for (const Reads& row : rows)
        if (change.reaches(row.kinds, row.aspects)) return true;
    return false;
}

bool listReads(RenderListKind kind, const SceneChange& change) {
    using K = RenderListKind;
    // Joined to the own-kind row of each list, so a scene-wide change reaches all of them.
    constexpr std::uint16_t other = ChangedKind::Other;
    switch (kind) {
        case K::Atoms:
        case K::DisplacementEllipses: return reads({{ChangedKind::Atoms | other, kAll}}, change);
        case K::Bonds: return reads({{ChangedKind::Bonds | other, kAll}, {ChangedKind::Atoms, kAtomLook}}, change);
        case K::BoxEdges:
        case K::BoxCorners: return reads({{ChangedKind::Boxes | other, kAll}}, change);
        case K::Lines: return reads({{ChangedKind::Lines | other, kAll}, {ChangedKind::Atoms, kAtomPlace}}, change);
        case K::PolyhedronEdges:
        case K::PolyhedronVertices:
            return reads({{ChangedKind::Polyhedra | other, kAll}, {ChangedKind::Atoms, kAtomPlace}}, change);
        case K::SurfaceGridEdges:
        case K::SurfaceGridCorners: return reads({{ChangedKind::Surfaces | other, kAll}}, change);
        case K::VectorShafts:
        case K::VectorHeads:
            return reads({{ChangedKind::Vectors | other, kAll}, {ChangedKind::Atoms, kAtomPlace}}, change);
    }
    // Reached only by a value outside the enumerators; answering true costs a needless rebuild
    // instead of leaving a stale list.
    return true;
}

} // namespace

std::vector<std::uint16_t> renderListsReached(const SceneChange& change) {
    std::vector<std::uint16_t> ids;
    if (change.empty()) return ids;
    for (std::uint16_t k = 0; k < kRenderListKindCount; ++k) {
        const auto kind = static_cast<RenderListKind>(k);
        if (!listReads(kind, change)) continue;
        // The rows know nothing of opacity, so both slots are reported together: bonds (kind 2)
        // give ids 16 and 17.
        ids.push_back(renderListId(kind, 0));
        ids.push_back(renderListId(kind, 1));
    }
    return ids;
}

std::uint8_t viewCachesReached(const SceneChange& change) {
    if (change.empty()) return 0;
    constexpr std::uint16_t other = ChangedKind::Other;
    // Labels follow the selection of atoms and bonds as well, but not their lighting.
    constexpr std::uint8_t notLighting = kAll & ~ChangedAspect::Lighting;
    // The tests are independent because one change can reach several caches: new atom colours set
    // Polyhedra, Surfaces and Labels, 2 | 4 | 8 = 14.
    std::uint8_t caches = 0;
    if (reads({{ChangedKind::Lights | other, kAll}}, change)) caches |= ViewCache::Lights;
    if (reads({{ChangedKind::Polyhedra | other, kAll}, {ChangedKind::Atoms, kAtomLook}}, change))
        caches |= ViewCache::Polyhedra;
    if (reads({{ChangedKind::Surfaces | other, kAll}, {ChangedKind::Atoms, kAtomLook}}, change))
        caches |= ViewCache::Surfaces;
    if (reads({{ChangedKind::Labels | other, kAll}, {ChangedKind::Atoms | ChangedKind::Bonds, notLighting}}, change))
        caches |= ViewCache::Labels;
    return caches;
}

bool changesOnlyNamedFlags(const SceneChange& change) {
    constexpr std::uint8_t flagAspects = ChangedAspect::Selection | ChangedAspect::Lighting;
    // The emptiness test is needed because a change without aspect bits would pass the mask.
    return !change.empty() && change.entitiesNamed && (change.aspects & ~flagAspects) == 0;
}

ListFollowUp listFollowUpOf(const SceneChange& change) {
    constexpr std::uint8_t flagAspects = ChangedAspect::Selection | ChangedAspect::Lighting;
    if (change.empty()) return ListFollowUp::Rebuild;
    // Has to come before the wider mask below, which a change of flags alone would pass too.
    // Atoms' Selection with Visibility fails here and becomes KeepRecords; with Appearance added
    // it fails both masks and is a Rebuild.
    if ((change.aspects & ~flagAspects) == 0) return ListFollowUp::RewriteFlags;
    // A scene-wide visibility (hydrogen atoms, multiple bonds) changes what records hold.
    constexpr std::uint8_t comeAndGo = flagAspects | ChangedAspect::Visibility | ChangedAspect::Membership;
    if ((change.aspects & ~comeAndGo) == 0 && (change.kinds & ChangedKind::Other) == 0)
        return ListFollowUp::KeepRecords;
    return ListFollowUp::Rebuild;
}

bool leavesDrawnValues(const SceneChange& change) {
    constexpr std::uint8_t flags = ChangedAspect::Selection | ChangedAspect::Visibility | ChangedAspect::Lighting;
    return (change.aspects & ~flags) == 0 && (change.kinds & ChangedKind::Other) == 0;
}

bool leavesEnclosures(const SceneChange& change) {
    if (leavesDrawnValues(change)) return true;
    // Membership is tolerated here only together with onlyLeftOrCameBack, since a newly made
    // entity could bring values that no earlier answer was worked out from.
    constexpr std::uint8_t comeAndGo =
        ChangedAspect::Selection | ChangedAspect::Visibility | ChangedAspect::Lighting | ChangedAspect::Membership;
    return (change.aspects & ~comeAndGo) == 0 && (change.kinds & ChangedKind::Other) == 0 && change.onlyLeftOrCameBack;
}

bool rewriteAllRecordFlags(Structure& structure, std::vector<InstanceRecord>& records, RecordSpan* changed) {
    RecordSpan rewritten;
    // Held before the pools are set up from the registry and until the last flag is read. It does
    // not guard `records`, which the caller must keep others from using meanwhile.
    std::shared_lock lock(structure.registryMutex);
    const InstanceFlagPools pools(structure.registry);
    for (std::size_t i = 0; i < records.size(); ++i) {
        InstanceRecord& record = records[i];
        const std::uint16_t flags = pools.flags(toEntity(record.entityId));
        // Equal flags are skipped so that the span, and the upload that follows it, covers no more
        // than it must.
        if (flags == record.flags) continue;
        record.flags = flags;
        rewritten.includeRecord(i);
    }
    if (changed != nullptr) changed->include(rewritten);
    return !rewritten.empty();
}

bool rewriteRecordFlags(Structure& structure, std::span<const std::uint32_t> entities,
                        std::vector<InstanceRecord>& records, RecordSpan* changed) {
    // A sorted copy lets each record be looked up by binary search, whatever order or duplicates
    // the caller passes. It is made before the lock to keep the hold short.
    std::vector<std::uint32_t> sorted(entities.begin(), entities.end());
    std::sort(sorted.begin(), sorted.end());
    RecordSpan rewritten;
    std::shared_lock lock(structure.registryMutex);
    // Walks the records, not the entities, because one entity may own several. With no entities
    // nothing matches and the result is false.
    for (std::size_t i = 0; i < records.size(); ++i) {
        InstanceRecord& record = records[i];
        if (!std::binary_search(sorted.begin(), sorted.end(), record.entityId)) continue;
        const std::uint16_t flags = instanceFlags(structure, record.entityId);
        if (flags == record.flags) continue;
        record.flags = flags;
        rewritten.includeRecord(i);
    }
    if (changed != nullptr) changed->include(rewritten);
    return !rewritten.empty();
}
