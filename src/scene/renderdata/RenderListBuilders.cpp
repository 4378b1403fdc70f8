#include "scene/renderdata/RenderListBuilders.h"

#include <algorithm>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/renderdata/InstanceFlagPools.h"

RenderListBuilder renderListBuilder(RenderListKind kind) {
    switch (kind) {
        case RenderListKind::Atoms: return &buildAtomList;
        case RenderListKind::DisplacementEllipses: return &buildDisplacementEllipseList;
        case RenderListKind::Bonds: return &buildBondList;
        case RenderListKind::BoxEdges: return &buildBoxEdgeList;
        case RenderListKind::BoxCorners: return &buildBoxCornerList;
        case RenderListKind::Lines: return &buildLineList;
        case RenderListKind::PolyhedronEdges: return &buildPolyhedronEdgeList;
        case RenderListKind::PolyhedronVertices: return &buildPolyhedronVertexList;
        case RenderListKind::SurfaceGridEdges: return &buildSurfaceGridEdgeList;
        case RenderListKind::SurfaceGridCorners: return &buildSurfaceGridCornerList;
        case RenderListKind::VectorShafts: return &buildVectorShaftList;
        case RenderListKind::VectorHeads: return &buildVectorHeadList;
    }
    return nullptr;
}

bool buildRenderList(std::uint16_t listId, const std::weak_ptr<Structure>& reference,
                     std::span<const std::uint32_t> ids, std::vector<InstanceRecord>& out) {
    out.clear();
    if (!isCpuRenderList(listId)) return false;
    const std::shared_ptr<Structure> structure = reference.lock();
    if (structure == nullptr) return false;
    if (ids.empty()) return true;
    out.reserve(ids.size());
    renderListBuilder(renderListKind(listId))(*structure, ids, renderListSlot(listId) == 0, out);
    return true;
}

namespace {

// Where one entity's records lie in a list built before, or among the left-out records.
struct RecordRun {
    std::uint32_t entity = 0xFFFFFFFFu;  // no entity
    std::uint32_t begin = 0;
    std::uint32_t count : 30 = 0;
    std::uint32_t leftOut : 1 = 0;
    std::uint32_t listed : 1 = 0;  // the new list has the entity
};

// Each entity's run of `records` by its index, the builders having appended an entity's
// records together and in the order of the ids; false when the records do not hold them so.
bool addRuns(std::vector<RecordRun>& runs, std::span<const std::uint32_t> ids,
             const std::vector<InstanceRecord>& records, bool leftOut) {
    std::size_t at = 0;
    for (const std::uint32_t id : ids) {
        const std::size_t begin = at;
        while (at < records.size() && records[at].entityId == id) ++at;
        RecordRun& run = runs[id & ecs::kIndexMask];
        run = {id, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at - begin), leftOut ? 1u : 0u};
    }
    return at == records.size();
}

} // namespace

bool rebuildRenderListKeeping(std::uint16_t listId, const std::weak_ptr<Structure>& reference,
                              std::span<const std::uint32_t> ids, std::span<const std::uint32_t> previousIds,
                              const std::vector<InstanceRecord>& previous, std::vector<InstanceRecord>& out,
                              LeftOutRecords* leftOut, RecordSpan* changed) {
    if (!isCpuRenderList(listId) || &out == &previous) return false;
    if (leftOut != nullptr && (&out == &leftOut->records || &previous == &leftOut->records)) return false;
    const std::shared_ptr<Structure> structure = reference.lock();
    if (structure == nullptr) return false;
    if (std::equal(ids.begin(), ids.end(), previousIds.begin(), previousIds.end())) {
        // The same entities in the same order (a change that came and went nowhere in this
        // list): every record is kept in place with its entity's flags of now.
        out.clear();
        out.reserve(previous.size());
        std::shared_lock lock(structure->registryMutex);
        const InstanceFlagPools pools(structure->registry);
        std::size_t at = 0;
        RecordSpan rewritten;
        for (const std::uint32_t id : ids) {
            const std::uint16_t flags = pools.flags(toEntity(id));
            for (; at < previous.size() && previous[at].entityId == id; ++at) {
                out.push_back(previous[at]);
                if (flags != previous[at].flags) rewritten.includeRecord(at);
                out.back().flags = flags;
            }
        }
        if (at != previous.size()) return false;
        if (changed != nullptr) changed->include(rewritten);
        return true;
    }
    std::uint32_t largest = 0;
    bool anyRun = !previousIds.empty();
    for (const std::uint32_t id : previousIds) largest = std::max(largest, id & ecs::kIndexMask);
    if (leftOut != nullptr) {
        anyRun = anyRun || !leftOut->ids.empty();
        for (const std::uint32_t id : leftOut->ids) largest = std::max(largest, id & ecs::kIndexMask);
    }
    std::vector<RecordRun> runs(anyRun ? std::size_t{largest} + 1 : 0);
    // The list's own records go in last: they win over left-out ones of the same entity.
    if (leftOut != nullptr && !addRuns(runs, leftOut->ids, leftOut->records, true)) return false;
    if (!addRuns(runs, previousIds, previous, false)) return false;
    const auto runOf = [&](std::uint32_t id) -> RecordRun* {
        const std::size_t index = id & ecs::kIndexMask;
        return index < runs.size() && runs[index].entity == id ? &runs[index] : nullptr;
    };
    const auto firstOf = [&](const RecordRun& run) {
        return (run.leftOut != 0 ? leftOut->records.data() : previous.data()) + run.begin;
    };

    std::vector<std::uint32_t> fresh;
    for (const std::uint32_t id : ids)
        if (runOf(id) == nullptr) fresh.push_back(id);
    if (fresh.size() * 2 > ids.size()) return false;
    std::vector<InstanceRecord> built;
    if (!fresh.empty()) {
        built.reserve(fresh.size());
        renderListBuilder(renderListKind(listId))(*structure, fresh, renderListSlot(listId) == 0, built);
    }

    out.clear();
    out.reserve(previous.size() + built.size() + (leftOut != nullptr ? leftOut->records.size() : 0));
    std::shared_lock lock(structure->registryMutex);
    const InstanceFlagPools pools(structure->registry);
    std::size_t next = 0;
    bool takenBack = false;
    RecordSpan rewritten;
    for (const std::uint32_t id : ids) {
        if (RecordRun* run = runOf(id)) {
            const std::uint16_t flags = pools.flags(toEntity(id));
            const InstanceRecord* first = firstOf(*run);
            for (std::uint32_t k = 0; k < run->count; ++k) {
                // A record stays where it was, with its flags, or the upload writes it again.
                if (run->leftOut != 0 || run->begin + k != out.size() || first[k].flags != flags)
                    rewritten.includeRecord(out.size());
                out.push_back(first[k]);
                out.back().flags = flags;
            }
            run->listed = 1;
            takenBack = takenBack || run->leftOut != 0;
            continue;
        }
        const std::size_t from = out.size();
        while (next < built.size() && built[next].entityId == id) out.push_back(built[next++]);
        rewritten.include(from, out.size());
    }
    if (next != built.size()) return false;
    if (changed != nullptr) changed->include(rewritten);
    if (leftOut == nullptr) return true;

    // What this list took back leaves the left-out records, in place, and what it dropped
    // joins them at the end: neither is listed in them before.
    if (takenBack) {
        std::size_t keptIds = 0, keptRecords = 0;
        for (const std::uint32_t id : leftOut->ids) {
            // Gone when taken back, when the list had it too, or when the list held another
            // entity of its index (whose run took the place of this one's).
            const RecordRun* run = runOf(id);
            if (run == nullptr || run->listed != 0 || run->leftOut == 0) continue;
            // Runs only move towards the front, over runs already moved or dropped.
            const auto from = leftOut->records.begin() + run->begin;
            std::copy(from, from + run->count, leftOut->records.begin() + static_cast<std::ptrdiff_t>(keptRecords));
            leftOut->ids[keptIds++] = id;
            keptRecords += run->count;
        }
        leftOut->ids.resize(keptIds);
        leftOut->records.resize(keptRecords);
        if (keptIds == 0) leftOut->clear();
    }
    for (const std::uint32_t id : previousIds) {
        const RecordRun* run = runOf(id);
        if (run == nullptr || run->leftOut != 0 || run->listed != 0) continue;
        leftOut->ids.push_back(id);
        leftOut->records.insert(leftOut->records.end(), previous.begin() + run->begin,
                                previous.begin() + run->begin + run->count);
    }
    return true;
}

bool dropRenderListRecords(std::uint16_t listId, const std::weak_ptr<Structure>& reference,
                           std::span<const std::uint32_t> ids, std::span<const std::uint32_t> previousIds,
                           std::vector<InstanceRecord>& records, LeftOutRecords* leftOut, RecordSpan* changed) {
    // When most entities go, the other way copies few records, into the spare buffer the
    // caller keeps, and `records` stays as it is for the entities' return.
    if (!isCpuRenderList(listId) || ids.size() > previousIds.size() || 2 * ids.size() < previousIds.size()) return false;
    if (leftOut != nullptr && &records == &leftOut->records) return false;
    const std::shared_ptr<Structure> structure = reference.lock();
    if (structure == nullptr) return false;
    // Nothing is written before the whole list is known to be the earlier one thinned out.
    {
        std::size_t next = 0, at = 0;
        for (const std::uint32_t id : previousIds) {
            while (at < records.size() && records[at].entityId == id) ++at;
            if (next < ids.size() && ids[next] == id) ++next;
        }
        if (next != ids.size() || at != records.size()) return false;
    }
    std::shared_lock lock(structure->registryMutex);
    const InstanceFlagPools pools(structure->registry);
    std::size_t next = 0, at = 0, kept = 0;
    RecordSpan rewritten;
    for (const std::uint32_t id : previousIds) {
        const std::size_t begin = at;
        while (at < records.size() && records[at].entityId == id) ++at;
        if (next < ids.size() && ids[next] == id) {
            ++next;
            const std::uint16_t flags = pools.flags(toEntity(id));
            // The kept runs only move towards the front, over records already moved or left out.
            for (std::size_t k = begin; k < at; ++k) {
                if (kept != k || records[k].flags != flags) rewritten.includeRecord(kept);
                if (kept != k) records[kept] = records[k];
                records[kept++].flags = flags;
            }
        } else if (leftOut != nullptr) {
            leftOut->ids.push_back(id);
            leftOut->records.insert(leftOut->records.end(), records.begin() + static_cast<std::ptrdiff_t>(begin),
                                    records.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }
    records.resize(kept);
    if (changed != nullptr) changed->include(rewritten);
    return true;
}

bool addRenderListRecords(std::uint16_t listId, const std::weak_ptr<Structure>& reference,
                          std::span<const std::uint32_t> ids, std::span<const std::uint32_t> previousIds,
                          std::vector<InstanceRecord>& records, const LeftOutRecords* leftOut,
                          RecordSpan* changed) {
    if (!isCpuRenderList(listId) || ids.size() < previousIds.size()) return false;
    if (leftOut != nullptr && !leftOut->ids.empty()) return false;
    const std::shared_ptr<Structure> structure = reference.lock();
    if (structure == nullptr) return false;
    std::vector<std::uint32_t> fresh;
    {
        std::size_t next = 0, at = 0;
        for (const std::uint32_t id : ids) {
            if (next < previousIds.size() && previousIds[next] == id) {
                ++next;
                while (at < records.size() && records[at].entityId == id) ++at;
            } else {
                fresh.push_back(id);
            }
        }
        if (next != previousIds.size() || at != records.size()) return false;
    }
    if (fresh.size() * 2 > ids.size()) return false;
    std::vector<InstanceRecord> built;
    if (!fresh.empty()) {
        built.reserve(fresh.size());
        renderListBuilder(renderListKind(listId))(*structure, fresh, renderListSlot(listId) == 0, built);
        std::size_t at = 0;
        for (const std::uint32_t id : fresh)
            while (at < built.size() && built[at].entityId == id) ++at;
        if (at != built.size()) return false;
    }

    std::shared_lock lock(structure->registryMutex);
    const InstanceFlagPools pools(structure->registry);
    // From the back, each run lands at or behind where it was: nothing is read after it
    // was overwritten.
    std::size_t from = records.size(), fromBuilt = built.size();
    records.resize(records.size() + built.size());
    std::size_t to = records.size();
    std::size_t freshLeft = fresh.size();
    RecordSpan rewritten;
    for (std::size_t i = ids.size(); i-- > 0;) {
        const std::uint32_t id = ids[i];
        if (freshLeft > 0 && fresh[freshLeft - 1] == id) {
            --freshLeft;
            const std::size_t last = to;
            while (fromBuilt > 0 && built[fromBuilt - 1].entityId == id) records[--to] = built[--fromBuilt];
            rewritten.include(to, last);
            continue;
        }
        const std::uint16_t flags = pools.flags(toEntity(id));
        while (from > 0 && records[from - 1].entityId == id) {
            --to;
            --from;
            if (to != from || records[from].flags != flags) rewritten.includeRecord(to);
            records[to] = records[from];
            records[to].flags = flags;
        }
    }
    if (changed != nullptr) changed->include(rewritten);
    return true;
}
