#include "io/native/StructureJson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <memory>
#include <string_view>
#include <mutex>
#include <shared_mutex>

#include "io/formats/CoordinateRange.h"
#include "io/native/DocumentStream.h"
#include "io/native/JsonBlocks.h"
#include "platform/MemoryAdvice.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CameraData.h"
#include "scene/reference/UnitCellAtoms.h"

using namespace nativejson;

double roundForJson(double value, int decimals) {
    const double narrowed = static_cast<double>(static_cast<float>(value));
    if (!std::isfinite(narrowed)) return value;
    const double scale = std::pow(10.0, decimals);
    double x = narrowed * scale;
    x += x < 0.0 ? -0.49999999999999994 : 0.49999999999999994;
    return std::trunc(x) / scale;
}

namespace {

constexpr std::size_t kReleaseFreeListFrom = std::size_t{8} << 20;

// The cached lists of these kinds come newest first; in creation order a document read
// and written again comes out the same. No reader depends on the order.
EntityList inCreationOrder(EntityList list) {
    std::sort(list.begin(), list.end(), [](std::uint32_t a, std::uint32_t b) { return (a & 0xFFFFFFu) < (b & 0xFFFFFFu); });
    return list;
}

// Frees a record list of an object that is read only once, and gives the free pages the
// allocator keeps back to the system once they are many: the list's bytes lie in the heap
// among the entities made from them, so that without it the next entities would be made
// around free pages that stay in memory to the end of the load.
void release(json* consumable, const char* key) {
    if (consumable == nullptr || !consumable->is_object() || consumable->erase(key) == 0) return;
    Platform::releaseFreeMemory(kReleaseFreeListFrom);
}

bool readAll(const json& in, Structure& structure, json* consumable) {
    if (!readScene(in, structure) || !readMetadata(in, structure) || !readUnitCell(in, structure)) return false;
    constexpr std::array<double, 3> kNoOffset{};
    constexpr std::array<double, 2> kNoScreenOffset{};
    if (!readAxes(in, structure, kNoScreenOffset) || !readBoxes(in, structure, kNoOffset) || !readViews(in, structure) ||
        !readLights(in, structure) ||
        !readLabels(in, structure, kNoOffset, kNoScreenOffset) || !readLines(in, structure, kNoOffset) ||
        !readSurfaces(in, structure, kNoOffset))
        return false;
    std::vector<std::uint32_t> auAtomIds;
    std::vector<std::uint32_t> atomIds;
    if (!readAsymmetricUnitAtoms(in, structure, auAtomIds)) return false;
    release(consumable, "auAtoms");
    // The asymmetric unit is normalised (which also places its Wyckoff positions) and its
    // unit-cell atoms made before the displayed atoms are read, so that those are made as
    // copies of them and never hold the per-site values a second time. The stored
    // coordinates are the values the first load settled, not text: snapped by their
    // shortest digits, 0.1667 read from "0.166700" would come back as 1/6, so only
    // rounding noise is mended. Coordinates out of range fail the document before any
    // image of them is made.
    std::unique_ptr<UnitCellSites> sites;
    if (!auAtomIds.empty()) {
        if (!coordinatesWithinRange(structure)) return false;
        normalizeAsymmetricUnit(structure, CoordinateSnapping::RoundingOnly);
        makeUnitCellAtoms(structure);
        ApplyPendingUpdate{}.execute(structure);
        const EntityList unitCell = structure.entityLists.copy(&EntityListCache::unitCellAtoms);
        std::shared_lock lock(structure.registryMutex);
        sites = std::make_unique<UnitCellSites>(structure.registry, unitCell);
    }
    if (!readAtoms(in, structure, atomIds, nullptr, sites.get())) return false;
    sites.reset();
    release(consumable, "atoms");
    if (auAtomIds.empty() && !atomIds.empty()) finalizeAsymmetricUnit(structure);
    const bool bondsRead = readBonds(in, structure, atomIds);
    release(consumable, "bonds");
    if (!bondsRead || !readBondSettings(in, structure) ||
        !readPolyhedra(in, structure, atomIds, kNoOffset) || !readVectors(in, structure, atomIds, kNoOffset))
        return false;
    if (!coordinatesWithinRange(structure)) return false;
    // finalizeAsymmetricUnit has normalised an asymmetric unit derived from the displayed
    // atoms; its unit-cell atoms are made only now.
    if (!auAtomIds.empty()) linkToUnitCellAtoms(structure);
    else generateUnitCellAtoms(structure);
    return true;
}

}  // namespace

bool SelectionToJson::execute(Structure& structure) {
    if (out_ == nullptr) return false;
    try {
        std::uint8_t pending = 0;
        {
            std::lock_guard lock(structure.entityLists.updateMutex);
            pending = structure.entityLists.pendingUpdateLevel;
        }
        if (pending != 0) structure.entityLists.rebuildEntityLists();
        const EntityList atoms = structure.entityLists.copy(&EntityListCache::selectedAtoms);
        const EntityList bonds = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedBonds));
        const EntityList lines = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedLines));
        const EntityList labels = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedLabels));
        const EntityList axes = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedAxes));
        const EntityList vectors = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedVectors));
        const EntityList surfaces = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedSurfaces));
        const EntityList boxes = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedBoxes));
        const EntityList polyhedra = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedPolyhedra));
        json result = json::object();
        {
            std::shared_lock lock(structure.registryMutex);
            writeAtoms(result, structure, atoms, true);
            writeAxes(result, structure, axes);
            writeBonds(result, structure, atoms, bonds);
            writeLabels(result, structure, labels);
            writeLines(result, structure, lines);
            writePolyhedra(result, structure, polyhedra, atoms);
            writeSurfaces(result, structure, surfaces);
            writeBoxes(result, structure, boxes);
            writeVectors(result, structure, vectors, atoms);
        }
        if (result.empty()) return false;
        *out_ = std::move(result);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

bool structureHasContent(Structure& structure) {
    EntityListCache& lists = structure.entityLists;
    std::lock_guard lock(lists.updateMutex);
    return !(lists.atoms.empty() && lists.bonds.empty() && lists.boxes.empty() && lists.labels.empty() &&
             lists.lines.empty() && lists.polyhedra.empty() && lists.surfaces.empty() && lists.vectors.empty());
}

std::array<double, 3> normalisedOffset(std::array<double, 3> d) {
    const double squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (squared >= 1e-8) {
        const double length = std::sqrt(squared);
        for (double& v : d) v /= length;
    }
    return d;
}

// Right minus up of the active view, or (1, -1, 0) without one.
std::array<double, 3> viewOffset(Structure& structure) {
    std::array<double, 3> d{1.0, -1.0, 0.0};
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (!isNullEntity(view) && structure.entityPool.isAlive(view)) {
        std::shared_lock lock(structure.registryMutex);
        if (auto* camera = structure.registry.tryGet<Scene::CameraData>(toEntity(view))) {
            std::lock_guard cameraLock(camera->cameraMutex.get());
            const Scene::Mat4f& m = camera->rotationMatrix;  // column-major
            for (int c = 0; c < 3; ++c) d[c] = static_cast<double>(m[c * 4 + 0]) - static_cast<double>(m[c * 4 + 1]);
        }
    }
    return normalisedOffset(d);
}

// 32 pixels right and down in the active view, or (0.05, -0.05) of the viewport.
std::array<double, 2> screenOffset(Structure& structure) {
    std::array<double, 2> s{0.05, -0.05};
    if (!structureHasContent(structure)) return s;
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (isNullEntity(view) || !structure.entityPool.isAlive(view)) return s;
    std::shared_lock lock(structure.registryMutex);
    if (auto* camera = structure.registry.tryGet<Scene::CameraData>(toEntity(view))) {
        std::lock_guard cameraLock(camera->cameraMutex.get());
        const auto [w, h] = camera->viewportSize;
        if (w != 0 && h != 0) s = {32.0 / w, -32.0 / h};
    }
    return s;
}

}  // namespace

bool SelectionFromJson::execute(Structure& structure) {
    if (in_ == nullptr) return false;
    try {
        // Every pasted kind that is built here lives in Cartesian space, so one offset
        // moves the whole paste rigidly.
        if (useShift) offset = shift;
        else if (!structureHasContent(structure)) offset = {0.0, 0.0, 0.0};
        else offset = viewOffset(structure);
        const std::array<double, 2> screen = screenOffset(structure);
        if (pasteAxes && !readAxes(*in_, structure, screen)) return false;
        if (pasteBoxes && !readBoxes(*in_, structure, offset)) return false;
        if (pasteLabels && !readLabels(*in_, structure, offset, screen)) return false;
        if (pasteLines && !readLines(*in_, structure, offset)) return false;
        if (pasteSurfaces && !readSurfaces(*in_, structure, offset)) return false;
        std::vector<std::uint32_t> atomIds;
        if (pasteAtoms) {
            if (!readAtoms(*in_, structure, atomIds, offset.data())) return false;
            if (pasteBonds && !readBonds(*in_, structure, atomIds)) return false;
        }
        if (pastePolyhedra && !readPolyhedra(*in_, structure, atomIds, offset)) return false;
        if (pasteVectors && !readVectors(*in_, structure, atomIds, offset)) return false;
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

// The entity lists a structure object is written from, in document order.
struct StructureLists {
    EntityList atoms, auAtoms, lines, labels, axes, vectors, surfaces, views, lights, boxes, bonds, polyhedra;
    std::uint32_t activeView = 0;
};

StructureLists collectLists(Structure& structure) {
    std::uint8_t pending = 0;
    {
        std::lock_guard lock(structure.entityLists.updateMutex);
        pending = structure.entityLists.pendingUpdateLevel;
    }
    if (pending != 0) structure.entityLists.rebuildEntityLists();
    // The cached atom list is in storage order, which the post-load steps permute; a
    // document read and saved again must come out byte for byte the same.
    StructureLists l;
    l.atoms = inCreationOrder(structure.entityLists.copy(&EntityListCache::atoms));
    l.auAtoms = inCreationOrder(structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms));
    l.lines = inCreationOrder(structure.entityLists.copy(&EntityListCache::lines));
    l.labels = inCreationOrder(structure.entityLists.copy(&EntityListCache::labels));
    l.axes = inCreationOrder(structure.entityLists.copy(&EntityListCache::axes));
    l.vectors = inCreationOrder(structure.entityLists.copy(&EntityListCache::vectors));
    l.surfaces = inCreationOrder(structure.entityLists.copy(&EntityListCache::surfaces));
    l.views = inCreationOrder(structure.entityLists.copy(&EntityListCache::cameras));
    l.lights = inCreationOrder(structure.entityLists.copy(&EntityListCache::lights));
    l.activeView = structure.cameraManager.activeCamera();
    l.boxes = inCreationOrder(structure.entityLists.copy(&EntityListCache::boxes));
    l.bonds = inCreationOrder(structure.entityLists.copy(&EntityListCache::bonds));
    l.polyhedra = inCreationOrder(structure.entityLists.copy(&EntityListCache::polyhedra));
    return l;
}

// Every block but the three record lists, which may run to millions of records. The
// caller holds registryMutex shared.
void writeSmallBlocks(json& out, Structure& structure, const StructureLists& l) {
    writeScene(out, *structure.sceneContext());
    writeMetadata(out, structure);
    writeUnitCell(out, structure);
    writeAxes(out, structure, l.axes);
    writeBondSettings(out, structure);
    writeViews(out, structure, l.views, l.activeView);
    writeLights(out, structure, l.lights);
    writeLabels(out, structure, l.labels);
    writeLines(out, structure, l.lines);
    writePolyhedra(out, structure, l.polyhedra, l.atoms);
    writeSurfaces(out, structure, l.surfaces);
    writeBoxes(out, structure, l.boxes);
    writeVectors(out, structure, l.vectors, l.atoms);
}

}  // namespace

bool StructureToJson::execute(Structure& structure) {
    if (out_ == nullptr) return true;
    try {
        const StructureLists l = collectLists(structure);
        if (!out_->is_object()) *out_ = json::object();
        std::shared_lock lock(structure.registryMutex);
        // Without a valid cell the asymmetric unit cannot be written, and a document
        // without it would silently lose those atoms.
        if (!l.auAtoms.empty() && !hasValidUnitCell(structure)) return false;
        writeSmallBlocks(*out_, structure, l);
        writeAsymmetricUnitAtoms(*out_, structure, l.auAtoms);
        writeAtoms(*out_, structure, l.atoms);
        writeBonds(*out_, structure, l.atoms, l.bonds);
    } catch (...) {
        // Only memory exhaustion gets here; a partly written object must not be saved.
        return false;
    }
    return true;
}

namespace {

// A list's member is written once its first record exists: an empty list has none. The
// records are made and encoded a round at a time on every core, each chunk of a round into
// its own block, and the blocks go to the stream in list order; a round bounds what is
// held at once. The caller holds registryMutex shared throughout, which covers the reads
// on the other threads.
void streamRecords(DocumentStream& stream, std::string_view name, const RecordList& records) {
    constexpr std::size_t kRound = std::size_t{1} << 16;
    constexpr std::size_t kMinChunk = 512;
    bool open = false;
    std::vector<std::vector<std::uint8_t>> blocks;
    for (std::size_t start = 0; start < records.count; start += kRound) {
        const std::size_t count = std::min(kRound, records.count - start);
        blocks.assign(chunkCount(count, kMinChunk), {});
        forEachChunk(count, kMinChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            json record;
            for (std::size_t i = start + begin; i < start + end; ++i)
                if (records.make(i, record)) stream.encodeElement(record, blocks[chunk]);
        });
        for (const std::vector<std::uint8_t>& block : blocks) {
            if (block.empty()) continue;
            if (!open) {
                stream.key(name);
                stream.beginArray();
                open = true;
            }
            stream.elements(block);
        }
    }
    if (open) stream.endArray();
}

}  // namespace

bool streamStructureObject(Structure& structure, DocumentStream& stream) {
    try {
        const StructureLists l = collectLists(structure);
        json small = json::object();
        std::shared_lock lock(structure.registryMutex);
        if (!l.auAtoms.empty() && !hasValidUnitCell(structure)) return false;
        writeSmallBlocks(small, structure, l);
        struct Deferred {
            std::string_view name;
            std::function<RecordList()> records;
        };
        // In the library's key order, as the small blocks are.
        const Deferred deferred[] = {
            {"atoms", [&] { return atomRecords(structure, l.atoms, false); }},
            {"auAtoms", [&] { return asymmetricUnitRecords(structure, l.auAtoms); }},
            {"bonds", [&] { return bondRecords(structure, l.atoms, l.bonds); }},
        };
        const auto list = [&stream](std::string_view name, const std::function<RecordList()>& make) {
            streamRecords(stream, name, make());
        };
        std::size_t next = 0;
        stream.beginObject();
        for (const auto& [name, value] : small.items()) {
            while (next < std::size(deferred) && deferred[next].name < name) {
                list(deferred[next].name, deferred[next].records);
                ++next;
            }
            stream.member(name, value);
        }
        for (; next < std::size(deferred); ++next) list(deferred[next].name, deferred[next].records);
        stream.endObject();
    } catch (...) {
        return false;
    }
    return stream.ok();
}

bool StructureFromJson::execute(Structure& structure) {
    if (in_ == nullptr) return false;
    try {
        return readAll(*in_, structure, consumable_);
    } catch (...) {
        return false;
    }
}
