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

// Where one entity's records lie in a list built before.
struct RecordRun {
    std::uint32_t entity = 0xFFFFFFFFu;  // no entity
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
};

} // namespace

bool rebuildRenderListKeeping(std::uint16_t listId, const std::weak_ptr<Structure>& reference,
                              std::span<const std::uint32_t> ids, std::span<const std::uint32_t> previousIds,
                              const std::vector<InstanceRecord>& previous, std::vector<InstanceRecord>& out) {
    if (!isCpuRenderList(listId) || &out == &previous) return false;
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
        for (const std::uint32_t id : ids) {
            const std::uint16_t flags = pools.flags(toEntity(id));
            for (; at < previous.size() && previous[at].entityId == id; ++at) {
                out.push_back(previous[at]);
                out.back().flags = flags;
            }
        }
        return at == previous.size();
    }
    // Each earlier entity's run of records, found by its index: the builders append an
    // entity's records together and in the order of the ids.
    std::uint32_t largest = 0;
    for (const std::uint32_t id : previousIds) largest = std::max(largest, id & ecs::kIndexMask);
    std::vector<RecordRun> runs(previousIds.empty() ? 0 : std::size_t{largest} + 1);
    std::size_t at = 0;
    for (const std::uint32_t id : previousIds) {
        const std::size_t begin = at;
        while (at < previous.size() && previous[at].entityId == id) ++at;
        runs[id & ecs::kIndexMask] = {id, static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at - begin)};
    }
    if (at != previous.size()) return false;
    const auto runOf = [&](std::uint32_t id) -> const RecordRun* {
        const std::size_t index = id & ecs::kIndexMask;
        return index < runs.size() && runs[index].entity == id ? &runs[index] : nullptr;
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
    out.reserve(previous.size() + built.size());
    std::shared_lock lock(structure->registryMutex);
    const InstanceFlagPools pools(structure->registry);
    std::size_t next = 0;
    for (const std::uint32_t id : ids) {
        if (const RecordRun* run = runOf(id)) {
            const std::uint16_t flags = pools.flags(toEntity(id));
            for (std::uint32_t k = 0; k < run->count; ++k) {
                out.push_back(previous[run->begin + k]);
                out.back().flags = flags;
            }
            continue;
        }
        while (next < built.size() && built[next].entityId == id) out.push_back(built[next++]);
    }
    return next == built.size();
}
