#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "ecs/Registry.h"
#include "scene/ParallelChunks.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/undo/SnapshotReader.h"

// The element encodings shared by the snapshot writers and readers. Plain values are
// copied as their bytes; every such record is free of padding (or has its padding written
// as zeros), so that equal documents give equal payloads.
namespace snapshot {

using Payload = std::vector<std::uint8_t>;

inline void appendBytes(Payload& out, const void* bytes, std::size_t n) {
    if (n == 0) return;
    const std::size_t old = out.size();
    out.resize(old + n);
    std::memcpy(out.data() + old, bytes, n);
}

inline void appendZeros(Payload& out, std::size_t n) { out.resize(out.size() + n, 0); }

template <class T>
void appendRaw(Payload& out, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    appendBytes(out, &value, sizeof(T));
}

inline void appendU32(Payload& out, std::uint32_t value) { appendRaw(out, value); }
inline void appendU64(Payload& out, std::uint64_t value) { appendRaw(out, value); }
inline void appendId(Payload& out, ecs::Entity e) { appendRaw(out, ecs::toIntegral(e)); }

inline void appendString(Payload& out, std::string_view text) {
    appendU32(out, static_cast<std::uint32_t>(text.size()));
    appendBytes(out, text.data(), text.size());
}

template <class T>
void appendVector(Payload& out, const std::vector<T>& list) {
    static_assert(std::is_trivially_copyable_v<T>);
    appendU32(out, static_cast<std::uint32_t>(list.size()));
    appendBytes(out, list.data(), list.size() * sizeof(T));
}

template <class... T>
struct TypeList {};

template <class... T, class F>
void forEachType(TypeList<T...>, F&& f) {
    (f.template operator()<T>(), ...);
}

// The pools of a whole-scene payload, in payload order.
using WholeScenePools = TypeList<
    Scene::RenderableComponent, Scene::VisibleComponent, Scene::EnableLightingComponent,
    Scene::FlatShadingComponent, Scene::SelectableComponent, Scene::SelectedComponent, Scene::ActiveComponent,
    Scene::DeletedComponent, Scene::AtomComponent, Scene::AxesComponent, Scene::BondComponent,
    Scene::LabelComponent, Scene::LightComponent, Scene::LineComponent, Scene::MoleculeComponent,
    Scene::CameraComponent, Scene::BoxComponent, Scene::AsymmetricUnitCellAtomComponent,
    Scene::UnitCellAtomComponent, Scene::SurfaceComponent, Scene::PolyhedronComponent, Scene::VectorComponent,
    Scene::ParentComponent, Scene::ChildrenComponent, Scene::TagComponent, Scene::CellShiftComponent,
    Scene::CellTupleComponent, Scene::NoteComponent, Scene::CoordinateComponent,
    Scene::FractionalCoordinateComponent, Scene::ColorComponent, Scene::DirectionComponent,
    Scene::HeadLengthScaleComponent, Scene::HeadWidthScaleComponent, Scene::LengthComponent,
    Scene::LengthScaleComponent, Scene::LineColorComponent, Scene::LineWidthComponent,
    Scene::ModelMatrixComponent, Scene::OpacityComponent, Scene::OriginComponent, Scene::RepeatComponent,
    Scene::RotationMatrixComponent, Scene::UnionStyleComponent, Scene::WidthComponent, Scene::AtomIDComponent,
    Scene::AtomDataComponent, Scene::AtomRadiusComponent, Scene::AtomProbabilityComponent,
    Scene::AtomDisplacementComponent, Scene::OxidationStateComponent, Scene::NuclearChargeComponent,
    Scene::ElectronicChargeComponent, Scene::TotalChargeComponent, Scene::MassComponent,
    Scene::OccupancyComponent, Scene::WyckoffPositionComponent, Scene::AxesColorComponent,
    Scene::AxesRotationsComponent, Scene::AxesStyleComponent, Scene::AxesTypeComponent,
    Scene::BondColorComponent, Scene::BondRecordComponent, Scene::NormalizedDirectionComponent,
    Scene::RadiusComponent, Scene::BoxLengthComponent, Scene::CameraData,
    Scene::CameraOSDDrawingComponent, Scene::LabelDataComponent, Scene::OSDRotationComponent,
    Scene::LightDataComponent, Scene::LineDataComponent, Scene::PolyhedronHullComponent,
    Scene::PolyhedronVerticesComponent, Scene::IsoValueComponent, Scene::SpatialShiftComponent,
    Scene::SurfaceGridSizeComponent, Scene::SurfaceGridVectorsComponent, Scene::SurfaceColorComponent,
    Scene::SurfaceMinMaxValueComponent, Scene::SurfaceVolumetricDataComponent,
    // Values the document saves that the first layout left out; an undo must not drop them.
    Scene::AtomHybridizationComponent, Scene::AttachedHydrogenComponent, Scene::BondOrderComponent,
    Scene::BondIDComponent, Scene::BondPlaneComponent>;

template <class... T>
constexpr std::size_t countTypes(TypeList<T...>) {
    return sizeof...(T);
}
inline constexpr std::size_t kWholeScenePoolCount = countTypes(WholeScenePools{});

// The place of T among the pools of a whole-scene payload.
template <class T, class... U>
constexpr std::size_t indexOfType(TypeList<U...>) {
    std::size_t index = 0;
    bool found = false;
    ((found = found || std::is_same_v<T, U>, index += found ? 0 : 1), ...);
    return index;
}
template <class T>
inline constexpr std::size_t kWholeScenePart = indexOfType<T>(WholeScenePools{});
// The parts after the pools.
inline constexpr std::size_t kSceneSettingsPart = kWholeScenePoolCount;
inline constexpr std::size_t kUnitCellPart = kWholeScenePoolCount + 1;
inline constexpr std::size_t kWholeScenePartCount = kWholeScenePoolCount + 2;

// The six bond data pools of a bond payload, in payload order.
using BondDataPools = TypeList<Scene::BondRecordComponent, Scene::DirectionComponent,
                               Scene::NormalizedDirectionComponent,
                               Scene::BondColorComponent, Scene::LengthComponent, Scene::RadiusComponent>;

template <class T>
inline constexpr bool kIsTag = std::is_empty_v<T>;

// Values written as their plain bytes (the others have an encoding of their own below).
template <class T>
inline constexpr bool kRawValue = std::is_trivially_copyable_v<T> && !kIsTag<T> &&
                                  !std::is_same_v<T, Scene::LineDataComponent>;

// The value an element starts from before its bytes are read; it stands when they are
// missing. Where it differs from the component's own initialiser it is given here.
template <class T>
T readerDefault() {
    return T{};
}
template <>
inline Scene::LineWidthComponent readerDefault() {
    return {0.04f};
}
template <>
inline Scene::WidthComponent readerDefault() {
    return {1.0f};
}
template <>
inline Scene::RepeatComponent readerDefault() {
    Scene::RepeatComponent r;
    r.reserved = {0, 1};
    return r;
}
template <>
inline Scene::BondRecordComponent readerDefault() {
    Scene::BondRecordComponent r;
    r.type = 1;
    return r;
}
template <>
inline Scene::RadiusComponent readerDefault() {
    return {0.07f};
}
template <>
inline Scene::IsoValueComponent readerDefault() {
    return {0.05f};
}
template <>
inline Scene::LineDataComponent readerDefault() {
    Scene::LineDataComponent d;
    d.length = 1.0;
    d.fragments = 1;
    return d;
}

// ---- element values: writers

template <class T>
void writeValue(Payload& out, const T& value) {
    appendRaw(out, value);
}

inline void writeValue(Payload& out, const Scene::TagComponent& value) { appendString(out, value.value); }
inline void writeValue(Payload& out, const Scene::NoteComponent& value) { appendString(out, value.value); }

// Sorted, so that equal sets give equal bytes whatever their hash order.
inline void writeValue(Payload& out, const Scene::ChildrenComponent& value) {
    std::vector<std::uint32_t> ids(value.children.begin(), value.children.end());
    std::sort(ids.begin(), ids.end());
    appendVector(out, ids);
}

// The seven bytes after the last member are padding: written as zeros.
inline void writeValue(Payload& out, const Scene::LineDataComponent& value) {
    appendRaw(out, value.start);
    appendRaw(out, value.end);
    appendRaw(out, value.direction);
    appendRaw(out, value.length);
    appendRaw(out, value.fragments);
    appendZeros(out, sizeof(Scene::LineDataComponent) - offsetof(Scene::LineDataComponent, fragments) - 1);
}

inline constexpr std::size_t kCameraHead = offsetof(Scene::CameraData, cameraMutex);
inline constexpr std::size_t kCameraTailStart = offsetof(Scene::CameraData, inverseView);
inline constexpr std::size_t kCameraTail = sizeof(Scene::CameraData) - kCameraTailStart;
// The bytes of each camera image that belong to no member.
inline constexpr std::size_t kCameraHeadUsed = offsetof(Scene::CameraData, fixAspect) + 1;
inline constexpr std::size_t kCameraTailUsed = offsetof(Scene::CameraData, rotationSpeed) + sizeof(float) - kCameraTailStart;

inline void writeValue(Payload& out, const Scene::CameraData& value) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(static_cast<const void*>(&value));
    appendBytes(out, bytes, kCameraHeadUsed);
    appendZeros(out, kCameraHead - kCameraHeadUsed);
    appendBytes(out, bytes + kCameraTailStart, kCameraTailUsed);
    appendZeros(out, kCameraTail - kCameraTailUsed);
}

inline void writeValue(Payload& out, const Scene::CameraOSDDrawingComponent& value) {
    appendVector(out, value.points);
    appendRaw(out, value.lineWidth);
    appendRaw(out, value.lineColor);
}

inline void writeValue(Payload& out, const Scene::LabelDataComponent& value) {
    appendString(out, value.text);
    appendString(out, value.font);
    appendRaw(out, value.pivot);
    appendRaw(out, value.sceneFontSize);
    appendRaw(out, value.pixelFontSize);
    appendRaw(out, value.kerning);
    appendRaw(out, value.lineSpacing);
}

// The bytes writeValue gives a hull.
inline std::size_t hullBytes(const Scene::PolyhedronHullComponent& hull) {
    std::size_t bytes = sizeof hull.offset + 4 + hull.vertices.size() * sizeof(Scene::Vec3f) + 4 + 4 +
                        hull.edges.size() * sizeof(std::uint16_t) + sizeof hull.status + sizeof hull.planar;
    for (const Scene::PolyhedronFace& face : hull.faces)
        bytes += 4 + face.indices.size() * sizeof(std::uint16_t) + sizeof face.normal;
    return bytes;
}

// One resize per hull rather than one per field: scenes hold tens of thousands of hulls.
inline void writeValue(Payload& out, const Scene::PolyhedronHullComponent& value) {
    const std::size_t at = out.size();
    out.resize(at + hullBytes(value));
    std::uint8_t* cursor = out.data() + at;
    const auto put = [&cursor](const void* bytes, std::size_t n) {
        if (n != 0) std::memcpy(cursor, bytes, n);
        cursor += n;
    };
    const auto putCount = [&put](std::size_t n) {
        const auto count = static_cast<std::uint32_t>(n);
        put(&count, sizeof count);
    };
    put(&value.offset, sizeof value.offset);
    putCount(value.vertices.size());
    put(value.vertices.data(), value.vertices.size() * sizeof(Scene::Vec3f));
    putCount(value.faces.size());
    for (const Scene::PolyhedronFace& face : value.faces) {
        putCount(face.indices.size());
        put(face.indices.data(), face.indices.size() * sizeof(std::uint16_t));
        put(&face.normal, sizeof face.normal);
    }
    putCount(value.edges.size());
    put(value.edges.data(), value.edges.size() * sizeof(std::uint16_t));
    put(&value.status, sizeof value.status);
    put(&value.planar, sizeof value.planar);
}

inline void writeValue(Payload& out, const Scene::PolyhedronVerticesComponent& value) {
    appendVector(out, value.vertices);
}

// Where the undo history keeps the surface grids of one payload. While a shelf is active
// on the writing thread, a grid goes into the payload as its place in the shelf, and the
// shelf holds a share of the document's grid: nothing is copied. Without one (payloads
// compared or read back on their own) the values are written out in full.
struct GridShelf {
    std::vector<std::shared_ptr<const Scene::GridValues>> grids;

    // The grid's place, the same for a grid named twice.
    std::uint32_t place(std::shared_ptr<const Scene::GridValues> grid) {
        const auto kept = std::find(grids.begin(), grids.end(), grid);
        if (kept != grids.end()) return static_cast<std::uint32_t>(kept - grids.begin());
        grids.push_back(std::move(grid));
        return static_cast<std::uint32_t>(grids.size() - 1);
    }
};

GridShelf*& activeGridShelf();

// Makes `shelf` the active one on this thread for its lifetime.
class GridShelfScope {
public:
    explicit GridShelfScope(GridShelf& shelf) : previous_(activeGridShelf()) { activeGridShelf() = &shelf; }
    ~GridShelfScope() { activeGridShelf() = previous_; }
    GridShelfScope(const GridShelfScope&) = delete;
    GridShelfScope& operator=(const GridShelfScope&) = delete;

private:
    GridShelf* previous_;
};

// Stands in the place of a value count: the grid is on the shelf, its place follows.
inline constexpr std::uint64_t kShelvedGrid = ~std::uint64_t{0};

inline void writeValue(Payload& out, const Scene::SurfaceVolumetricDataComponent& value) {
    if (GridShelf* shelf = activeGridShelf(); shelf != nullptr && !value.values.empty()) {
        appendU64(out, kShelvedGrid);
        appendU32(out, shelf->place(value.values.share()));
        return;
    }
    appendU64(out, value.values.size());
    appendBytes(out, value.values.data(), value.values.size() * sizeof(double));
}

// ---- element values: readers

template <class T>
void readValue(SnapshotReader& reader, T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    reader.readBlock(&value, sizeof(T));
}

inline void readValue(SnapshotReader& reader, Scene::TagComponent& value) { reader.readText(value.value, false); }
inline void readValue(SnapshotReader& reader, Scene::NoteComponent& value) { reader.readText(value.value, false); }
inline void readValue(SnapshotReader& reader, Scene::CameraData& value) { reader.readCameraData(value); }

void readValue(SnapshotReader& reader, Scene::ChildrenComponent& value);
void readValue(SnapshotReader& reader, Scene::CameraOSDDrawingComponent& value);
void readValue(SnapshotReader& reader, Scene::LabelDataComponent& value);
void readValue(SnapshotReader& reader, Scene::PolyhedronHullComponent& value);
void readValue(SnapshotReader& reader, Scene::PolyhedronVerticesComponent& value);
void readValue(SnapshotReader& reader, Scene::SurfaceVolumetricDataComponent& value);

// The holders of a shared type (ecs::Registry::forEachHolder), counted in runs of the slots
// of its storage on every core, so that its pool record can be sized at once and written run
// by run, each run where the ones before it end.
struct HolderRuns {
    std::vector<std::size_t> bounds;  // run r covers the slots [bounds[r], bounds[r + 1])
    std::vector<std::uint32_t> before;  // the holders of the runs before run r; the last, all
    [[nodiscard]] std::size_t runs() const { return bounds.empty() ? 0 : bounds.size() - 1; }
    [[nodiscard]] std::uint32_t total() const { return before.empty() ? 0 : before.back(); }
};

inline constexpr std::size_t kHolderRunSlots = 16384;

template <class T>
HolderRuns countHolders(const ecs::Registry& registry) {
    static_assert(ecs::SharedWithSite<T>);
    HolderRuns runs;
    const ecs::Storage<T>* pool = registry.find<T>();
    const std::size_t n = pool != nullptr ? pool->size() : 0;
    // Without copies every holder is a slot of the storage.
    const std::size_t count = registry.siteLinks().linked() == 0 ? 1 : std::max<std::size_t>(1, (n + kHolderRunSlots - 1) / kHolderRunSlots);
    runs.bounds.resize(count + 1);
    for (std::size_t r = 0; r < count; ++r) runs.bounds[r] = std::min(n, r * kHolderRunSlots);
    runs.bounds[count] = n;
    runs.before.assign(count + 1, 0);
    if (registry.siteLinks().linked() == 0) {
        runs.before[1] = static_cast<std::uint32_t>(n);
        return runs;
    }
    forEachBlock(count, 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t r = begin; r < end; ++r) {
            std::uint32_t holders = 0;
            registry.forEachHolderIn<T>(runs.bounds[r], runs.bounds[r + 1], [&](ecs::Entity, const T&) { ++holders; });
            runs.before[r + 1] = holders;
        }
    });
    for (std::size_t r = 0; r < count; ++r) runs.before[r + 1] += runs.before[r];
    return runs;
}

// The pool record of a shared type of plain values, as writeComponentPool gives it, written
// by runs on every core from the runs counted while the registry has not changed since.
template <class T>
void writeSharedPool(const ecs::Registry& registry, const HolderRuns& runs, Payload& out) {
    static_assert(ecs::SharedWithSite<T> && kRawValue<T>);
    constexpr std::size_t kElement = sizeof(ecs::Entity) + sizeof(T);
    const std::uint32_t total = runs.total();
    const std::size_t at = out.size();
    out.resize(at + sizeof total + std::size_t{total} * kElement);
    std::memcpy(out.data() + at, &total, sizeof total);
    std::uint8_t* const first = out.data() + at + sizeof total;
    forEachBlock(runs.runs(), 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t r = begin; r < end; ++r) {
            std::uint8_t* cursor = first + std::size_t{runs.before[r]} * kElement;
            std::uint8_t* const stop = first + std::size_t{runs.before[r + 1]} * kElement;
            registry.forEachHolderIn<T>(runs.bounds[r], runs.bounds[r + 1], [&](ecs::Entity e, const T& value) {
                if (cursor == stop) return;  // counted before: never more now
                std::memcpy(cursor, &e, sizeof(ecs::Entity));
                std::memcpy(cursor + sizeof(ecs::Entity), &value, sizeof(T));
                cursor += kElement;
            });
        }
    });
}

// The bytes of that record.
template <class T>
std::size_t sharedPoolBytes(const HolderRuns& runs) {
    return sizeof(std::uint32_t) + std::size_t{runs.total()} * (sizeof(ecs::Entity) + sizeof(T));
}

}  // namespace snapshot

// The pool record of one component type: its slot count, then each slot's id and value
// (tags write the ids alone), first slot to last. A missing pool writes a count of 0.
template <class T>
void writeComponentPool(const ecs::Registry& registry, snapshot::Payload& out) {
    const ecs::Storage<T>* pool = registry.find<T>();
    if (pool == nullptr) {
        snapshot::appendU32(out, 0);
        return;
    }
    if constexpr (ecs::SharedWithSite<T> && snapshot::kRawValue<T>) {
        snapshot::writeSharedPool<T>(registry, snapshot::countHolders<T>(registry), out);
        return;
    } else if constexpr (ecs::SharedWithSite<T>) {
        // Copies that read the value through their sites are written as if they held it; the
        // count goes in front once the one walk has found them.
        const std::size_t countAt = out.size();
        snapshot::appendU32(out, 0);
        std::uint32_t count = 0;
        registry.forEachHolder<T>([&](ecs::Entity e, const T& value) {
            ++count;
            if constexpr (snapshot::kRawValue<T>) {
                snapshot::appendRaw(out, e);
                snapshot::appendRaw(out, value);
            } else {
                snapshot::appendId(out, e);
                snapshot::writeValue(out, value);
            }
        });
        std::memcpy(out.data() + countAt, &count, sizeof count);
        return;
    }
    const std::span<const ecs::Entity> ids = pool->entities();
    snapshot::appendU32(out, static_cast<std::uint32_t>(ids.size()));
    if constexpr (snapshot::kIsTag<T>) {
        snapshot::appendBytes(out, ids.data(), ids.size() * sizeof(ecs::Entity));
    } else {
        const std::span<const T> values = pool->values();
        if constexpr (snapshot::kRawValue<T>) {
            // One resize per pool: plain elements are the bulk of every whole-scene payload.
            constexpr std::size_t kElement = sizeof(ecs::Entity) + sizeof(T);
            const std::size_t at = out.size();
            out.resize(at + ids.size() * kElement);
            std::uint8_t* cursor = out.data() + at;
            for (std::size_t i = 0; i < ids.size(); ++i, cursor += kElement) {
                std::memcpy(cursor, &ids[i], sizeof(ecs::Entity));
                std::memcpy(cursor + sizeof(ecs::Entity), &values[i], sizeof(T));
            }
        } else {
            for (std::size_t i = 0; i < ids.size(); ++i) {
                snapshot::appendId(out, ids[i]);
                snapshot::writeValue(out, values[i]);
            }
        }
    }
}
