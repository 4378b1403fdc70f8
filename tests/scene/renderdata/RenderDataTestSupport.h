/*
 * Gives the render data tests a bare structure, registry edits, a direct builder call and readers
 * for the fields of a record. The helpers that touch the registry take registryMutex themselves,
 * exclusively to write and shared to read, so a test must not hold that lock when it calls them.
 */
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/EntityStyle.h"
#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/BoxCorners.h"
#include "scene/renderdata/RenderListBuilders.h"
#include "scene/SceneTestSupport.h"

namespace renderdatatest {

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

// A shared_ptr, because buildRenderList takes the structure by weak reference and a test can let
// it expire.
inline std::shared_ptr<Structure> makeStructure() {
    return std::make_shared<Structure>(&scenetest::elementCallbacks(), kNoDefaultView | kNoDefaultLights);
}

// Sets or replaces a component under the exclusive lock, as an edit would.
template <class T, class... Args>
void put(Structure& s, std::uint32_t id, Args&&... args) {
    std::unique_lock lock(s.registryMutex);
    // Braces also initialise plain aggregates from their members in order, and they reject
    // narrowing arguments at compile time.
    s.registry.emplaceOrReplace<T>(toEntity(id), T{std::forward<Args>(args)...});
}

// Sets an entity's style under the exclusive lock: a bond's in its record.
inline void putStyle(Structure& s, std::uint32_t id, std::int32_t style) {
    std::unique_lock lock(s.registryMutex);
    Scene::setEntityStyle(s.registry, toEntity(id), style);
}

template <class T>
void drop(Structure& s, std::uint32_t id) {
    std::unique_lock lock(s.registryMutex);
    s.registry.remove<T>(toEntity(id));
}

// Returns a copy, so the value outlives the lock and changing it leaves the registry alone until
// it is put back.
template <class T>
T read(Structure& s, std::uint32_t id) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.get<T>(toEntity(id));
}

// Runs one builder the way a render-list job does (kind's own side given).
inline std::vector<InstanceRecord> build(RenderListBuilder builder, Structure& s, std::vector<std::uint32_t> ids,
                                         bool opaque = true) {
    std::vector<InstanceRecord> out;
    builder(s, ids, opaque, out);
    return out;
}

// Reads the record as 4-byte words: index 5 starts at byte 20. The index must stay below
// sizeof(InstanceRecord) / 4.
inline std::uint32_t word(const InstanceRecord& r, std::size_t index) {
    std::uint32_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(&r) + 4 * index, sizeof w);
    return w;
}

inline Scene::Vec3f xyz(const std::array<float, 4>& c) { return {c[0], c[1], c[2]}; }

// The tolerance is absolute and applies to each component separately, not to the distance between
// the points.
inline void expectNear(const Scene::Vec3f& actual, const Scene::Vec3f& expected, float tolerance = 1e-5f) {
    for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tolerance) << "component " << i;
}

// The length of a record's axial column.
inline float axialLength(const InstanceRecord& r) {
    return std::sqrt(r.column2[0] * r.column2[0] + r.column2[1] * r.column2[1] + r.column2[2] * r.column2[2]);
}

}  // namespace renderdatatest
