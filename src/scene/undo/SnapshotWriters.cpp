#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/undo/SnapshotCodec.h"
#include "scene/undo/UndoHistory.h"

using namespace Scene;
using snapshot::appendBytes;
using snapshot::appendU32;

namespace snapshot {

GridShelf*& activeGridShelf() {
    thread_local GridShelf* shelf = nullptr;
    return shelf;
}

}  // namespace snapshot

namespace {

constexpr std::size_t kSceneBlockStart = offsetof(SceneContext, color);
constexpr std::size_t kSceneBlock = sizeof(SceneContext) - kSceneBlockStart;
constexpr std::size_t kSceneBlockUsed = offsetof(SceneContext, bondAngleListStale) + 1 - kSceneBlockStart;

void writeStringList(const std::vector<std::string>& list, snapshot::Payload& out) {
    appendU32(out, static_cast<std::uint32_t>(list.size()));
    for (const std::string& text : list) snapshot::appendString(out, text);
}

void writeCellValues(const UnitCellContext& cell, snapshot::Payload& out) {
    for (const std::array<double, 3>* values : {&cell.dimensions, &cell.angles, &cell.dimensionsESD, &cell.anglesESD}) {
        for (double value : *values) snapshot::appendRaw(out, value);
    }
}

// Room for the plain part of a whole-scene payload, so that it grows once.
std::size_t estimateSceneSize(const ecs::Registry& registry) {
    std::size_t bytes = 8 + registry.entities().size() * 4 + 4096;
    snapshot::forEachType(snapshot::WholeScenePools{}, [&]<class T>() {
        if (const ecs::Storage<T>* pool = registry.find<T>()) {
            const std::size_t valueBytes = snapshot::kIsTag<T> ? 0 : (std::is_trivially_copyable_v<T> ? sizeof(T) : 16);
            bytes += 4 + pool->size() * (4 + valueBytes);
            // Hulls run to hundreds of bytes each; tens of thousands of them outgrew the room.
            // A closed hull's faces list each edge twice, as many indices as its edge list
            // holds, so the faces themselves need no visit.
            if constexpr (std::is_same_v<T, PolyhedronHullComponent>)
                for (const PolyhedronHullComponent& hull : pool->values())
                    bytes += sizeof hull.offset + 12 + hull.vertices.size() * sizeof(Vec3f) +
                             hull.faces.size() * (4 + sizeof(Vec3f)) + 2 * hull.edges.size() * sizeof(std::uint16_t) +
                             sizeof hull.status + sizeof hull.planar;
        } else {
            bytes += 4;
        }
    });
    return bytes;
}

// The bytes of the pool records of a payload that holds a few pools, so that it is written
// into one block: growing it on the way moves what is written, and trimming the slack of a
// guess copies it all once more. Copies that read a value through their sites are written
// as holding it, so they are counted as the writer finds them.
template <class... Ts>
std::size_t poolRecordsSize(const ecs::Registry& registry) {
    std::size_t bytes = 0;
    const auto add = [&]<class T>() {
        const ecs::Storage<T>* pool = registry.find<T>();
        std::size_t slots = pool != nullptr ? pool->size() : 0;
        if constexpr (ecs::SharedWithSite<T>)
            if (registry.siteLinks().linked() != 0) {
                slots = 0;
                registry.forEachHolder<T>([&](ecs::Entity, const T&) { ++slots; });
            }
        const std::size_t valueBytes = snapshot::kIsTag<T> ? 0 : (std::is_trivially_copyable_v<T> ? sizeof(T) : 16);
        bytes += 4 + slots * (sizeof(ecs::Entity) + valueBytes);
    };
    (add.template operator()<Ts>(), ...);
    return bytes;
}

// The matrices of the atoms, laid out like a pool record: restyling an atom rebuilds its
// matrix, and the bonds' matrices stay out of it.
void writeAtomMatrices(const ecs::Registry& registry, snapshot::Payload& out) {
    const ecs::Storage<ModelMatrixComponent>* matrices = registry.find<ModelMatrixComponent>();
    const ecs::Storage<AtomComponent>* atoms = registry.find<AtomComponent>();
    const std::size_t countAt = out.size();
    appendU32(out, 0);
    if (matrices == nullptr || atoms == nullptr) return;
    std::uint32_t count = 0;
    const std::span<const ecs::Entity> ids = matrices->entities();
    const std::span<const ModelMatrixComponent> values = matrices->values();
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!atoms->contains(ids[i])) continue;
        snapshot::appendId(out, ids[i]);
        snapshot::appendRaw(out, values[i]);
        ++count;
    }
    std::memcpy(out.data() + countAt, &count, sizeof count);
}

// The bonds' styles, which live in their records: laid out as the records' pool, so that
// they read back alike from here and from a whole-scene entry, each record holding its
// style alone (its atoms, type and fragment count are no part of a style).
void writeBondStyles(const ecs::Registry& registry, snapshot::Payload& out) {
    const ecs::Storage<BondRecordComponent>* records = registry.find<BondRecordComponent>();
    if (records == nullptr) {
        appendU32(out, 0);
        return;
    }
    const std::span<const ecs::Entity> ids = records->entities();
    const std::span<const BondRecordComponent> values = records->values();
    appendU32(out, static_cast<std::uint32_t>(ids.size()));
    constexpr std::size_t kElement = sizeof(ecs::Entity) + sizeof(BondRecordComponent);
    const std::size_t at = out.size();
    out.resize(at + ids.size() * kElement);
    std::uint8_t* const first = out.data() + at;
    forEachChunk(ids.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            BondRecordComponent style{};
            style.style = values[i].style;
            std::memcpy(first + i * kElement, &ids[i], sizeof(ecs::Entity));
            std::memcpy(first + i * kElement + sizeof(ecs::Entity), &style, sizeof style);
        }
    });
}

void writeCameras(const ecs::Registry& registry, snapshot::Payload& out) {
    const ecs::Storage<CameraData>* cameras = registry.find<CameraData>();
    if (cameras == nullptr || cameras->empty()) {
        appendU32(out, 0);
    } else {
        const std::span<const CameraData> values = cameras->values();
        appendU32(out, static_cast<std::uint32_t>(cameras->size()));
        for (std::size_t i = cameras->size(); i-- > 0;) {
            snapshot::appendId(out, cameras->at(i));
            snapshot::writeValue(out, values[i]);
        }
    }
    const ecs::Storage<CameraOSDDrawingComponent>* drawings = registry.find<CameraOSDDrawingComponent>();
    if (drawings == nullptr || drawings->empty()) {
        appendU32(out, 0);
        return;
    }
    const std::size_t count = cameras != nullptr ? cameras->size() : 0;
    appendU32(out, static_cast<std::uint32_t>(count));
    for (std::size_t i = count; i-- > 0;) {
        const ecs::Entity e = cameras->at(i);
        if (const CameraOSDDrawingComponent* drawing = drawings->tryGet(e)) {
            snapshot::appendId(out, e);
            writeOsdDrawing(*drawing, out);
        } else {
            snapshot::appendId(out, ecs::null);
        }
    }
}

}  // namespace

void writeSceneSettings(const SceneContext& context, snapshot::Payload& out) {
    const std::uint32_t head[4] = {context.number, context.hoveredEntity, context.inspectedEntity,
                                   context.rotationCenter};
    appendBytes(out, head, sizeof head);
    snapshot::appendString(out, context.created);
    snapshot::appendString(out, context.name);
    snapshot::appendString(out, context.tag);
    snapshot::appendString(out, context.note);
    // The redraw flag is set and cleared atomically from other threads without the
    // registry lock (the renderer, the jobs), so it is read on its own.
    constexpr std::size_t redraw = offsetof(SceneContext, redrawRequested) - kSceneBlockStart;
    std::array<std::uint8_t, kSceneBlockUsed> block{};
    const auto* bytes = static_cast<const std::uint8_t*>(static_cast<const void*>(&context)) + kSceneBlockStart;
    std::memcpy(block.data(), bytes, redraw);
    block[redraw] = context.redrawRequested.load();
    std::memcpy(block.data() + redraw + 1, bytes + redraw + 1, kSceneBlockUsed - redraw - 1);
    appendBytes(out, block.data(), block.size());
    snapshot::appendZeros(out, kSceneBlock - kSceneBlockUsed);
}

void writeUnitCellContext(const UnitCellContext& cell, snapshot::Payload& out) {
    snapshot::appendRaw(out, cell.settingCode);
    snapshot::appendVector(out, cell.operators);
    snapshot::appendVector(out, cell.inverseOperators);
    snapshot::appendVector(out, cell.reducedOperators);
    snapshot::appendVector(out, cell.wyckoffRecords);
    writeStringList(cell.operatorTexts, out);
    writeStringList(cell.inverseOperatorTexts, out);
    writeStringList(cell.reducedOperatorTexts, out);
    writeCellValues(cell, out);
    snapshot::appendRaw(out, static_cast<const CellMatrices&>(cell));
    snapshot::appendRaw(out, static_cast<const CellVolume&>(cell));
    snapshot::appendRaw(out, static_cast<const CellReciprocal&>(cell));
}

void writeOsdDrawing(const CameraOSDDrawingComponent& drawing, snapshot::Payload& out) {
    snapshot::writeValue(out, drawing);
}

void UndoHistory::writeScene(snapshot::Payload& out, std::vector<std::uint64_t>* parts) const {
    const ecs::Registry& registry = owner->registry;
    out.reserve(out.size() + estimateSceneSize(registry));
    const std::span<const ecs::Entity> ids = registry.entities().packed();
    appendU32(out, static_cast<std::uint32_t>(ids.size()));
    appendU32(out, static_cast<std::uint32_t>(registry.entities().inUse()));
    appendBytes(out, ids.data(), ids.size() * sizeof(ecs::Entity));
    std::size_t part = 0;
    const auto partStarts = [&] {
        if (parts != nullptr && part < parts->size()) (*parts)[part] = out.size();
        ++part;
    };
    snapshot::forEachType(snapshot::WholeScenePools{}, [&]<class T>() {
        partStarts();
        writeComponentPool<T>(registry, out);
    });
    partStarts();
    writeSceneSettings(*owner->sceneContext(), out);
    partStarts();
    writeUnitCellContext(*owner->unitCellContext(), out);
    snapshot::appendRaw(out, registry.ctx().get<BondDeterminationSettings>());
    // Copies that read their values through the atoms they came from, which the pools above
    // wrote as if they held them: the restore links them again. Only when there are any, so
    // that a structure without copies writes what it always wrote.
    if (registry.siteLinks().linked() != 0) {
        appendU32(out, static_cast<std::uint32_t>(registry.siteLinks().linked()));
        registry.forEachLink([&](ecs::Entity copy, ecs::Entity site) {
            snapshot::appendId(out, copy);
            snapshot::appendId(out, site);
        });
    }
}

void UndoHistory::writeSnapshot(std::uint16_t kind, snapshot::Payload& out, std::vector<std::uint64_t>* parts) const {
    const ecs::Registry& registry = owner->registry;
    if (parts != nullptr) parts->assign(snapshot::kWholeScenePartCount, kSnapshotNoPart);
    // The record of a whole-scene part starts here.
    const auto at = [&](std::size_t part) {
        if (parts != nullptr) (*parts)[part] = out.size();
    };
    // A pool record laid out as in a whole-scene payload.
    const auto pool = [&]<class T>() {
        at(snapshot::kWholeScenePart<T>);
        writeComponentPool<T>(registry, out);
    };
    switch (static_cast<SnapshotKind>(kind)) {
        case SnapshotKind::WholeScene:
            writeScene(out, parts);
            break;
        case SnapshotKind::SceneSettings:
            at(snapshot::kSceneSettingsPart);
            writeSceneSettings(*owner->sceneContext(), out);
            break;
        case SnapshotKind::UnitCell:
            at(snapshot::kUnitCellPart);
            writeUnitCellContext(*owner->unitCellContext(), out);
            break;
        case SnapshotKind::Cameras:
            writeCameras(registry, out);
            break;
        case SnapshotKind::Selection:
            out.reserve(out.size() + poolRecordsSize<SelectableComponent, SelectedComponent>(registry));
            pool.operator()<SelectableComponent>();
            pool.operator()<SelectedComponent>();
            break;
        case SnapshotKind::Visibility:
            out.reserve(out.size() + poolRecordsSize<VisibleComponent>(registry));
            pool.operator()<VisibleComponent>();
            break;
        case SnapshotKind::Bonds:
            pool.operator()<VisibleComponent>();
            pool.operator()<EnableLightingComponent>();
            // Each bond's colour mode is its style, in its record.
            snapshot::forEachType(snapshot::BondDataPools{}, [&]<class T>() { writeComponentPool<T>(registry, out); });
            break;
        case SnapshotKind::Lighting:
            out.reserve(out.size() + poolRecordsSize<EnableLightingComponent>(registry));
            pool.operator()<EnableLightingComponent>();
            break;
        case SnapshotKind::AtomStyles: {
            // The holders of the shared pools are counted once, on every core, for the room
            // and for the records.
            const snapshot::HolderRuns colors = snapshot::countHolders<ColorComponent>(registry);
            const snapshot::HolderRuns styles = snapshot::countHolders<UnionStyleComponent>(registry);
            const snapshot::HolderRuns radii = snapshot::countHolders<AtomRadiusComponent>(registry);
            const ecs::Storage<ModelMatrixComponent>* matrices = registry.find<ModelMatrixComponent>();
            const ecs::Storage<BondRecordComponent>* bonds = registry.find<BondRecordComponent>();
            out.reserve(out.size() + snapshot::sharedPoolBytes<ColorComponent>(colors) +
                        snapshot::sharedPoolBytes<UnionStyleComponent>(styles) +
                        snapshot::sharedPoolBytes<AtomRadiusComponent>(radii) +
                        poolRecordsSize<EnableLightingComponent>(registry) + 4 +
                        (matrices != nullptr ? matrices->size() : 0) * (sizeof(ecs::Entity) + sizeof(ModelMatrixComponent)) +
                        4 + (bonds != nullptr ? bonds->size() : 0) * (sizeof(ecs::Entity) + sizeof(BondRecordComponent)));
            at(snapshot::kWholeScenePart<ColorComponent>);
            snapshot::writeSharedPool<ColorComponent>(registry, colors, out);
            at(snapshot::kWholeScenePart<UnionStyleComponent>);
            snapshot::writeSharedPool<UnionStyleComponent>(registry, styles, out);
            at(snapshot::kWholeScenePart<AtomRadiusComponent>);
            snapshot::writeSharedPool<AtomRadiusComponent>(registry, radii, out);
            pool.operator()<EnableLightingComponent>();
            // The atoms' matrices alone: read back over the present ones, like a whole record.
            at(snapshot::kWholeScenePart<ModelMatrixComponent>);
            writeAtomMatrices(registry, out);
            at(snapshot::kWholeScenePart<BondRecordComponent>);
            writeBondStyles(registry, out);
            break;
        }
        default:
            break;
    }
}
