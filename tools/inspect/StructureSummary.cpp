#include "StructureSummary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <shared_mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "scene/Composition.h"
#include "scene/ParallelChunks.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/SpaceGroupTable.h"

namespace {

const char* statusName(LoadStatus status) {
    switch (status) {
    case LoadStatus::Ok:
        return "Ok";
    case LoadStatus::NotFound:
        return "NotFound";
    case LoadStatus::OpenFailed:
        return "OpenFailed";
    case LoadStatus::EmptyFile:
        return "EmptyFile";
    case LoadStatus::IsDirectory:
        return "IsDirectory";
    case LoadStatus::NotRegularFile:
        return "NotRegularFile";
    case LoadStatus::InvalidFormat:
        return "InvalidFormat";
    case LoadStatus::UnknownFormat:
        return "UnknownFormat";
    case LoadStatus::PermissionDenied:
        return "PermissionDenied";
    }
    return "Unknown";
}

double rounded(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// Hill order: C first, then H, then the others alphabetically; without carbon all
// alphabetically. Counts are occupancy-weighted and printed with up to three decimals.
std::string formula(const std::map<std::uint8_t, double>& counts) {
    std::vector<std::pair<std::string, double>> entries;
    const bool carbon = counts.count(6) != 0;
    for (const auto& [element, count] : counts) {
        entries.emplace_back(std::string(elementSymbol(element)), count);
    }
    std::sort(entries.begin(), entries.end(), [carbon](const auto& a, const auto& b) {
        const auto rank = [carbon](const std::string& s) { return carbon ? (s == "C" ? 0 : s == "H" ? 1 : 2) : 2; };
        return rank(a.first) != rank(b.first) ? rank(a.first) < rank(b.first) : a.first < b.first;
    });
    std::string text;
    for (const auto& [symbol, count] : entries) {
        if (!text.empty()) {
            text += ' ';
        }
        std::string number = fmt::format("{:.3f}", count);
        while (!number.empty() && number.back() == '0') {
            number.pop_back();
        }
        if (!number.empty() && number.back() == '.') {
            number.pop_back();
        }
        text += symbol;
        if (number != "1") {
            text += number;
        }
    }
    return text;
}

// Each view as the camera handle reports it; takes the registry lock per read.
nlohmann::json summariseViews(Structure& structure) {
    const EntityList cameras = structure.entityLists.copy(&EntityListCache::cameras);
    const std::uint32_t active = structure.cameraManager.activeCamera();
    const auto list = [](const auto& values) {
        nlohmann::json out = nlohmann::json::array();
        for (const float value : values) out.push_back(rounded(value, 4) + 0.0); // no "-0.0"
        return out;
    };
    nlohmann::json views = nlohmann::json::array();
    for (const std::uint32_t id : cameras) {
        if (!structure.viewManager.isView(id)) continue;
        CameraHandle camera(&structure, id);
        // A read leaves the derived angles as stored; the program updates before it shows.
        camera.partialUpdate();
        nlohmann::json view;
        view["name"] = camera.name();
        view["active"] = id == active;
        view["position"] = list(camera.position());
        view["lookAt"] = list(camera.lookAt());
        view["quaternion"] = list(camera.rotationQuaternion());
        view["euler"] = list(std::array<float, 3>{camera.angle(0), camera.angle(1), camera.angle(2)});
        views.push_back(std::move(view));
    }
    return views;
}

// FNV-1a over the bytes of the values, so that two reads of one grid compare in one field.
std::string valueChecksum(const Scene::GridValues& values) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const double value : values) {
        std::uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int k = 0; k < 8; ++k) {
            hash ^= (bits >> (8 * k)) & 0xFF;
            hash *= 0x100000001b3ull;
        }
    }
    return fmt::format("{:016x}", hash);
}

// Each surface's grid: size, step vectors, origin, value range and checksum. The caller
// holds the registry lock shared.
nlohmann::json summariseSurfaces(Structure& structure, const EntityList& surfaces) {
    const ecs::Registry& registry = structure.registry;
    const auto vector = [](const Scene::Vec3d& v) {
        return nlohmann::json{rounded(v[0], 8) + 0.0, rounded(v[1], 8) + 0.0, rounded(v[2], 8) + 0.0};
    };
    nlohmann::json out = nlohmann::json::array();
    for (const std::uint32_t id : surfaces) {
        const ecs::Entity e = toEntity(id);
        const auto* size = registry.tryGet<Scene::SurfaceGridSizeComponent>(e);
        const auto* steps = registry.tryGet<Scene::SurfaceGridVectorsComponent>(e);
        const auto* origin = registry.tryGet<Scene::OriginComponent>(e);
        const auto* range = registry.tryGet<Scene::SurfaceMinMaxValueComponent>(e);
        const auto* data = registry.tryGet<Scene::SurfaceVolumetricDataComponent>(e);
        const auto* note = registry.tryGet<Scene::NoteComponent>(e);
        const auto* tag = registry.tryGet<Scene::TagComponent>(e);
        if (size == nullptr || steps == nullptr || origin == nullptr || range == nullptr || data == nullptr) continue;
        nlohmann::json surface;
        surface["name"] = tag != nullptr ? tag->value : std::string();
        surface["title"] = note != nullptr ? note->value : std::string();
        surface["gridSize"] = size->value;
        surface["vectors"] = {vector(steps->value[0]), vector(steps->value[1]), vector(steps->value[2])};
        surface["origin"] = vector(origin->value);
        surface["min"] = range->min;
        surface["max"] = range->max;
        surface["values"] = data->values.size();
        surface["checksum"] = valueChecksum(data->values);
        out.push_back(std::move(surface));
    }
    return out;
}

// The text the tree dump of this object would give, with the same options throughout.
std::string dumped(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One asymmetric-unit atom as the report lists it. The caller holds the registry lock
// shared.
nlohmann::json siteSummary(const ecs::Registry& registry, std::uint32_t id) {
    const ecs::Entity e = toEntity(id);
    const auto* tag = registry.tryGet<Scene::TagComponent>(e);
    const auto* data = registry.tryGet<Scene::AtomDataComponent>(e);
    const auto* fractional = registry.tryGet<Scene::FractionalCoordinateComponent>(e);
    const auto* occupancy = registry.tryGet<Scene::OccupancyComponent>(e);
    nlohmann::json site;
    site["label"] = tag != nullptr ? tag->value : std::string();
    site["element"] = std::string(elementSymbol(data != nullptr ? data->atomicNumber : 0));
    if (fractional != nullptr) {
        site["xyz"] = {rounded(fractional->value[0], 6), rounded(fractional->value[1], 6),
                       rounded(fractional->value[2], 6)};
    }
    site["occupancy"] = rounded(occupancy != nullptr ? occupancy->value : 1.0, 6);
    return site;
}

// Appends the JSON array of the asymmetric-unit atoms as text. A million sites as one tree
// took seconds to build, print and free; each chunk writes its sites' text instead, and
// the chunks are joined in list order. The caller holds the registry lock shared for the
// whole call, which covers the chunks' reads on the other threads.
void appendSites(const ecs::Registry& registry, const EntityList& asymmetric, std::string& out) {
    std::vector<std::string> parts(chunkCount(asymmetric.size(), 4096));
    forEachChunk(asymmetric.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
        std::string& text = parts[chunk];
        for (std::size_t i = begin; i < end; ++i) {
            if (i != 0) text += ',';
            text += dumped(siteSummary(registry, asymmetric[i]));
        }
    });
    std::size_t size = out.size() + 2;
    for (const std::string& part : parts) size += part.size();
    out.reserve(size);
    out += '[';
    for (std::string& part : parts) {
        out += part;
        std::string().swap(part);
    }
    out += ']';
}

// Appends the structure's report as the text of its JSON object; `brief` leaves out the
// asymmetric-unit atoms, whose key sorts before every other one.
void appendStructure(Structure& structure, std::uint16_t formatId, bool brief, std::string& text) {
    ApplyPendingUpdate{}.execute(structure);
    const EntityList asymmetric = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    const EntityList unitCell = structure.entityLists.copy(&EntityListCache::unitCellAtoms);
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
    const EntityList bonds = structure.entityLists.copy(&EntityListCache::bonds);
    const EntityList surfaces = structure.entityLists.copy(&EntityListCache::surfaces);
    const std::size_t polyhedra = structure.entityLists.copy(&EntityListCache::polyhedra).size();
    const bool periodic = hasValidUnitCell(structure);
    nlohmann::json views = summariseViews(structure);

    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    const Scene::UnitCellContext& cell = *structure.unitCellContext();
    nlohmann::json out;
    out["name"] = structure.sceneContext()->tag;
    out["formatId"] = formatId;
    constexpr double toDegrees = 180.0 / 3.14159265358979323846;
    out["cell"] = {rounded(cell.dimensions[0], 6),           rounded(cell.dimensions[1], 6),
                   rounded(cell.dimensions[2], 6),           rounded(cell.angles[0] * toDegrees, 6),
                   rounded(cell.angles[1] * toDegrees, 6),   rounded(cell.angles[2] * toDegrees, 6)};
    out["settingCode"] = cell.settingCode;
    out["hermannMauguin"] = std::string(findSpaceGroupSetting(cell.settingCode).hermannMauguin);
    out["asymmetricUnitAtoms"] = asymmetric.size();
    out["unitCellAtoms"] = unitCell.size();
    out["atoms"] = atoms.size();
    out["bonds"] = bonds.size();
    out["polyhedra"] = polyhedra;

    std::map<std::uint8_t, double> counts;
    for (std::uint32_t id : periodic ? unitCell : atoms) {
        const auto* data = registry.tryGet<Scene::AtomDataComponent>(toEntity(id));
        const auto* occupancy = registry.tryGet<Scene::OccupancyComponent>(toEntity(id));
        if (data != nullptr) {
            counts[static_cast<std::uint8_t>(data->atomicNumber & 0x7F)] += occupancy != nullptr ? occupancy->value : 1.0;
        }
        // A mixed site counts every occupant, also those no atom stands for.
        for (const Scene::SiteOccupantsContext::Occupant& other : leftOutSiteOccupants(structure, id)) {
            counts[static_cast<std::uint8_t>(other.element & 0x7F)] += other.occupancy;
        }
    }
    out["formula"] = formula(counts);
    out["surfaces"] = summariseSurfaces(structure, surfaces);

    out["views"] = std::move(views);
    const std::string head = dumped(out);
    if (brief) {
        text += head;
        return;
    }
    text += "{\"asymmetricUnit\":";
    appendSites(registry, asymmetric, text);
    text += ',';
    text.append(head, 1);
}

}  // namespace

std::string summariseLoad(const std::string& path, const LoadResult& result, std::uint64_t activeStructure,
                          bool brief) {
    // The keys in the order the tree dump sorts them: "structures" falls between "status"
    // and "warnings".
    nlohmann::json before;
    before["activeStructure"] = activeStructure;
    before["errors"] = result.errorText;
    before["file"] = path;
    before["formatId"] = result.formatId;
    before["status"] = statusName(result.status);
    nlohmann::json after;
    after["warnings"] = result.warningText;
    std::string out = dumped(before);
    out.back() = ',';
    out += "\"structures\":[";
    bool first = true;
    for (const std::weak_ptr<Structure>& weak : result.structures) {
        if (const std::shared_ptr<Structure> structure = weak.lock()) {
            if (!first) out += ',';
            first = false;
            appendStructure(*structure, result.formatId, brief, out);
        }
    }
    out += "],";
    out.append(dumped(after), 1);
    return out;
}
