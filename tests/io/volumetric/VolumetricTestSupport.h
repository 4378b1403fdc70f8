#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "io/IoTestSupport.h"
#include "scene/EntityHandle.h"
#include "scene/components/SurfaceComponents.h"

namespace gridtest {

// What a test reads back of the first surface of a structure.
struct SurfaceSnapshot {
    std::array<std::uint32_t, 3> size{};
    std::array<Scene::Vec3d, 3> steps{};
    Scene::Vec3d origin{};
    Scene::GridValues values;
    std::string note;
    bool hasNote = false;
    double min = 0.0, max = 0.0;
    std::optional<float> iso;  // only when the surface has its own
};

inline std::optional<SurfaceSnapshot> firstSurface(Structure& structure) {
    const std::vector<std::uint32_t> surfaces = iotest::listOf(structure, &EntityListCache::surfaces);
    if (surfaces.empty()) return std::nullopt;
    std::shared_lock lock(structure.registryMutex);
    const ecs::Entity e = toEntity(surfaces.front());
    const ecs::Registry& r = structure.registry;
    SurfaceSnapshot s;
    s.size = r.get<Scene::SurfaceGridSizeComponent>(e).value;
    s.steps = r.get<Scene::SurfaceGridVectorsComponent>(e).value;
    s.origin = r.get<Scene::OriginComponent>(e).value;
    s.values = r.get<Scene::SurfaceVolumetricDataComponent>(e).values;
    s.min = r.get<Scene::SurfaceMinMaxValueComponent>(e).min;
    s.max = r.get<Scene::SurfaceMinMaxValueComponent>(e).max;
    if (const auto* note = r.tryGet<Scene::NoteComponent>(e)) {
        s.hasNote = true;
        s.note = note->value;
    }
    if (const auto* iso = r.tryGet<Scene::IsoValueComponent>(e)) s.iso = iso->value;
    return s;
}

// A load through the driver as the open dialog (volumetric false) or the import
// (volumetric true) runs it.
inline iotest::Loaded loadGrid(const std::string& path, std::uint16_t formatId, bool volumetric) {
    iotest::Loaded loaded;
    FormatRegistry registry(false);
    loadStructureFile(loaded.result, registry, *loaded.list, path, {}, formatId, volumetric);
    return loaded;
}

// Little-endian binary PLT bytes: header counts z, y, x; ranges z, y, x; then the values.
inline std::string binaryPlt(std::int32_t rank, std::int32_t type, std::array<std::uint32_t, 3> zyxCounts,
                             std::array<float, 6> zyxRanges, const std::vector<float>& values) {
    std::string out;
    const auto put = [&out](const void* p) {
        unsigned char b[4];
        std::memcpy(b, p, 4);
        std::uint32_t v = 0;
        std::memcpy(&v, b, 4);
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
    };
    put(&rank);
    put(&type);
    for (const std::uint32_t c : zyxCounts) put(&c);
    for (const float f : zyxRanges) put(&f);
    for (const float f : values) put(&f);
    return out;
}

}  // namespace gridtest
