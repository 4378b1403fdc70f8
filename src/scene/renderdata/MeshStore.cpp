/*
 * Packs meshes into one vertex buffer and one index buffer per set and remembers where each mesh's
 * indices lie. add shifts a mesh's indices by the vertices already in the set and records the
 * range under the mesh id; find looks that range up again.
 */
#include "scene/renderdata/MeshStore.h"

MeshStore::MeshStore() {
    for (auto& map : maps_) map.max_load_factor(1.0f);
    // clear also writes each set's flag, which add copies into the ranges.
    clear();
}

void MeshStore::clear() {
    for (std::uint32_t i = 0; i < kMeshSetCount; ++i) {
        sets_[i].flag = kMeshSetFlags[i];
        sets_[i].vertexBytes.clear();
        sets_[i].indices.clear();
        maps_[i].clear();
    }
}

bool MeshStore::add(std::uint32_t setFlag, std::span<const std::uint8_t> vertexBytes,
                    std::span<const std::uint16_t> indices, std::uint32_t meshId) {
    const std::uint32_t index = meshSetIndex(setFlag);
    auto& map = maps_[index];
    if (map.contains(meshId)) return false;
    MeshSet& set = sets_[index];
    // The stride of the set the mesh lands in, so a multi-bit flag cannot misalign it.
    const std::uint32_t baseVertex = static_cast<std::uint32_t>(set.vertexBytes.size() / kMeshSetStrides[index]);
    // Taken before the append, so firstIndex is where the new indices begin. Both values keep 16
    // bits, so a set must stay below 65536 indices.
    const MeshRange range{set.flag, static_cast<std::uint32_t>(set.indices.size() & 0xFFFFu),
                          static_cast<std::uint32_t>(indices.size() & 0xFFFFu), 0};

    // Grown to exactly the new size: the meshes are added once and never again.
    if (set.vertexBytes.capacity() < set.vertexBytes.size() + vertexBytes.size()) {
        set.vertexBytes.reserve(set.vertexBytes.size() + vertexBytes.size());
    }
    set.vertexBytes.insert(set.vertexBytes.end(), vertexBytes.begin(), vertexBytes.end());
    if (set.indices.capacity() < set.indices.size() + indices.size()) {
        set.indices.reserve(set.indices.size() + indices.size());
    }
    // With 24 vertices already in the set, index 3 is stored as 27.
    for (const std::uint16_t i : indices) set.indices.push_back(static_cast<std::uint16_t>(i + baseVertex));

    map.emplace(meshId, range);
    if (setFlag == MeshSetPackedCylinder && meshId >= 8 && meshId <= 11) {
        // A capped cylinder of n segments has 12n - 12 indices.
        const std::uint32_t segments = ((range.indexCount + 12u) / 12u) & 0xFFu;
        // Id 11 goes to the lowest byte and id 8 to the highest; the byte is cleared before it is
        // written.
        const std::uint32_t shift = 8u * (11u - meshId);
        cylinderSegmentCounts = (cylinderSegmentCounts & ~(0xFFu << shift)) | (segments << shift);
    }
    return true;
}

MeshRange MeshStore::find(std::uint32_t setMask, std::uint32_t meshId) const {
    if (setMask == 0) {
        for (const auto& map : maps_) {
            if (const auto it = map.find(meshId); it != map.end()) return it->second;
        }
        return {};
    }
    const auto& map = maps_[meshSetIndex(setMask)];
    const auto it = map.find(meshId);
    return it != map.end() ? it->second : MeshRange{};
}
