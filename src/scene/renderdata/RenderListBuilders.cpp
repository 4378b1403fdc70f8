#include "scene/renderdata/RenderListBuilders.h"

#include "scene/Structure.h"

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
