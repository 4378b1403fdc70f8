#pragma once

#include "scene/renderdata/PolyhedronMesh.h"
#include "vulkan/GpuBuffer.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class Structure;
class VulkanContext;

// One polyhedron's blob on the GPU; the blob stays on the host while its upload is due.
struct PolyhedronEntry {
    explicit PolyhedronEntry(VulkanContext& context, std::uint32_t id) : entity(id), buffer(context) {}

    std::uint32_t entity;
    GeometryBuffer buffer;
    VkIndexType indexType = VK_INDEX_TYPE_UINT16;
    std::uint32_t indexOffset = kPolyhedronIndexOffset;
    std::uint32_t vertexOffset = 0;
    bool built = false;
    bool opaque = true;
    PolyhedronMesh mesh;
};

// A viewport's polyhedron meshes, kept in step with the document once a frame and
// sorted into the four lists the scene pass draws. A hidden polyhedron keeps its mesh.
//
// Locks: update holds mutex() for its whole run; the scene pass takes it while it
// records the draws. The caller of update holds none of the structure's locks.
class PolyhedronRenderData {
public:
    explicit PolyhedronRenderData(VulkanContext& context);
    ~PolyhedronRenderData();
    PolyhedronRenderData(const PolyhedronRenderData&) = delete;
    PolyhedronRenderData& operator=(const PolyhedronRenderData&) = delete;

    // True only when an entry was removed and every rebuilt entry was uploaded.
    bool update(Structure& structure);
    // Destroys every entry's buffer and drops the entries.
    void clear();

    void setDirty() { dirty_ = true; }
    bool dirty() const { return dirty_; }
    std::mutex& mutex() { return *mutex_; }
    const std::vector<std::uint32_t>& opaqueSmooth() const { return opaqueSmooth_; }
    const std::vector<std::uint32_t>& opaqueFlat() const { return opaqueFlat_; }
    const std::vector<std::uint32_t>& transparentSmooth() const { return transparentSmooth_; }
    const std::vector<std::uint32_t>& transparentFlat() const { return transparentFlat_; }
    // Null when the id has no entry.
    PolyhedronEntry* entry(std::uint32_t entity);
    std::size_t entryCount() const { return entries_.size(); }

private:
    std::vector<std::uint32_t> gather(Structure& structure) const;
    bool removeStale(const std::vector<std::uint32_t>& ids);
    bool build(Structure& structure);
    bool rebuild(Structure& structure, PolyhedronEntry& entry, bool flat);
    void list(const PolyhedronEntry& entry, bool flat);

    std::unique_ptr<std::mutex> mutex_;
    VulkanContext& context_;
    std::unordered_map<std::uint32_t, std::unique_ptr<PolyhedronEntry>> entries_;
    std::vector<std::uint32_t> opaqueSmooth_;
    std::vector<std::uint32_t> opaqueFlat_;
    std::vector<std::uint32_t> transparentSmooth_;
    std::vector<std::uint32_t> transparentFlat_;
    bool dirty_ = false;
};
