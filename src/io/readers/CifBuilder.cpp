#include <algorithm>
#include <cmath>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include <fmt/format.h>

#include "io/readers/CifReader.h"
#include "io/readers/ReaderSupport.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/UnitCell.h"

namespace {

struct Site {
    std::uint32_t entity = 0;
    std::int32_t serial = 0;
    std::uint8_t element = 0;
    Scene::Vec3d fractional{};
    Scene::Vec3f cartesian{};
};

// Integer grid cells for point lookups within a small radius; the keys wrap for
// fractional coordinates so that points near 0 and 1 meet.
struct GridKey {
    std::int64_t x, y, z;
    bool operator==(const GridKey&) const = default;
};

struct GridKeyHash {
    std::size_t operator()(const GridKey& k) const {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

using Grid = std::unordered_multimap<GridKey, std::size_t, GridKeyHash>;

constexpr double kFractionalCell = 1e-3;  // the duplicate test allows 1e-3 per component
constexpr std::int64_t kFractionalCells = 1000;

std::int64_t wrapCell(double value) {
    const double reduced = value - std::floor(value);
    std::int64_t cell = static_cast<std::int64_t>(std::floor(reduced / kFractionalCell));
    return ((cell % kFractionalCells) + kFractionalCells) % kFractionalCells;
}

bool finite(const Scene::Vec3d& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Marks every site that some operation maps an earlier unmarked site of the same element
// onto (within 1e-3 in each fractional coordinate, modulo lattice translations). Each
// site's images go into a grid, so the test costs one lookup per site, not one per pair.
std::vector<bool> symmetryDuplicates(const std::vector<Site>& sites, const std::vector<SymmetryOperation>& operations) {
    std::vector<bool> marked(sites.size(), false);
    Grid grid;
    std::vector<Scene::Vec3d> images;
    std::vector<std::size_t> owners;  // the site of each image
    for (std::size_t j = 0; j < sites.size(); ++j) {
        const Scene::Vec3d& f = sites[j].fractional;
        if (!finite(f)) {
            continue;
        }
        if (j > 0) {
            const std::int64_t cx = wrapCell(f[0]);
            const std::int64_t cy = wrapCell(f[1]);
            const std::int64_t cz = wrapCell(f[2]);
            bool found = false;
            for (std::int64_t dx = -1; dx <= 1 && !found; ++dx) {
                for (std::int64_t dy = -1; dy <= 1 && !found; ++dy) {
                    for (std::int64_t dz = -1; dz <= 1 && !found; ++dz) {
                        const GridKey key{(cx + dx + kFractionalCells) % kFractionalCells,
                                          (cy + dy + kFractionalCells) % kFractionalCells,
                                          (cz + dz + kFractionalCells) % kFractionalCells};
                        const auto [first, last] = grid.equal_range(key);
                        for (auto it = first; it != last && !found; ++it) {
                            const std::size_t i = owners[it->second];
                            if (sites[i].element != sites[j].element) {
                                continue;
                            }
                            const Scene::Vec3d& image = images[it->second];
                            double squared = 0.0;
                            for (std::size_t k = 0; k < 3; ++k) {
                                double d = f[k] - image[k];
                                d -= std::round(d);
                                squared += d * d;
                            }
                            found = squared < 1e-6;
                        }
                    }
                }
            }
            if (found) {
                marked[j] = true;
                continue;
            }
        }
        for (const SymmetryOperation& op : operations) {
            Scene::Vec3d image{};
            for (std::size_t r = 0; r < 3; ++r) {
                image[r] = op.rotation[3 * r] * f[0] + op.rotation[3 * r + 1] * f[1] + op.rotation[3 * r + 2] * f[2] +
                           op.translation[r];
            }
            const std::size_t index = images.size();
            images.push_back(image);
            owners.push_back(j);
            grid.emplace(GridKey{wrapCell(image[0]), wrapCell(image[1]), wrapCell(image[2])}, index);
        }
    }
    return marked;
}

// Marks every site that shares its position (within 1e-3 Å) with an earlier site.
std::vector<bool> mixedSites(const std::vector<Site>& sites) {
    constexpr float kCell = 1e-3f;
    std::vector<bool> marked(sites.size(), false);
    Grid grid;
    const auto keyOf = [&](const Scene::Vec3f& p, int dx, int dy, int dz) {
        return GridKey{static_cast<std::int64_t>(std::floor(p[0] / kCell)) + dx,
                       static_cast<std::int64_t>(std::floor(p[1] / kCell)) + dy,
                       static_cast<std::int64_t>(std::floor(p[2] / kCell)) + dz};
    };
    for (std::size_t j = 0; j < sites.size(); ++j) {
        const Scene::Vec3f& p = sites[j].cartesian;
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]) || std::fabs(p[0]) > 1e12f ||
            std::fabs(p[1]) > 1e12f || std::fabs(p[2]) > 1e12f) {
            continue;
        }
        for (int dx = -1; dx <= 1 && !marked[j]; ++dx) {
            for (int dy = -1; dy <= 1 && !marked[j]; ++dy) {
                for (int dz = -1; dz <= 1 && !marked[j]; ++dz) {
                    const auto [first, last] = grid.equal_range(keyOf(p, dx, dy, dz));
                    for (auto it = first; it != last; ++it) {
                        const Scene::Vec3f& q = sites[it->second].cartesian;
                        const float d0 = p[0] - q[0];
                        const float d1 = p[1] - q[1];
                        const float d2 = p[2] - q[2];
                        if (d0 * d0 + d1 * d1 + d2 * d2 < 1e-6f) {
                            marked[j] = true;
                            break;
                        }
                    }
                }
            }
        }
        grid.emplace(keyOf(p, 0, 0, 0), j);
    }
    return marked;
}

void deleteMarked(Structure& structure, const std::vector<Site>& sites, const std::vector<bool>& marked) {
    std::vector<std::uint32_t> doomed;
    for (std::size_t i = 0; i < sites.size(); ++i) {
        if (marked[i]) {
            doomed.push_back(sites[i].entity);
        }
    }
    {
        std::lock_guard queueLock(structure.deletionQueue.mutex);
        structure.deletionQueue.markDeleted(doomed);
    }
    structure.deletionQueue.purge();
    ApplyPendingUpdate{}.execute(structure);
}

std::vector<Site> collectSites(Structure& structure) {
    const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    std::vector<Site> sites;
    sites.reserve(atoms.size());
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    for (std::uint32_t id : atoms) {
        const ecs::Entity e = toEntity(id);
        Site site;
        site.entity = id;
        if (const auto* atomId = registry.tryGet<Scene::AtomIDComponent>(e)) {
            site.serial = atomId->serial;
        }
        if (const auto* data = registry.tryGet<Scene::AtomDataComponent>(e)) {
            site.element = data->atomicNumber;
        }
        if (const auto* f = registry.tryGet<Scene::FractionalCoordinateComponent>(e)) {
            site.fractional = f->value;
        }
        if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e)) {
            site.cartesian = {static_cast<float>(c->value[0]), static_cast<float>(c->value[1]),
                              static_cast<float>(c->value[2])};
        }
        sites.push_back(site);
    }
    return sites;
}

// The name under a lock the caller holds.
std::string_view rawName(const ecs::Registry& registry, std::uint32_t id) {
    const auto* tag = registry.tryGet<Scene::TagComponent>(toEntity(id));
    return tag != nullptr ? std::string_view(tag->value) : std::string_view();
}

void sortBySerial(std::vector<Site>& sites) {
    std::stable_sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.serial < b.serial; });
}

}  // namespace

bool CifReader::buildCifBlock(CifBlock& block, Structure& structure) {
    const auto emptyMaps = [this]() {
        oxidationNumbers.clear();
        siteTypeSymbols.clear();
        anisotropicParameters.clear();
    };
    if (block.sitesRead != 1) {
        emptyMaps();
        return true;
    }
    const std::string title = structureTitle(structure);
    postLoadFlags[1] = 1;
    postLoadFlags[5] = 1;
    if (block.spaceGroupFixed == 0) {
        if (block.spaceGroupMin != block.spaceGroupMax) {
            addWarning(fmt::format("Space group of structure '{:s}' could not be determined.", title));
            emptyMaps();
            return false;
        }
        block.settingCode = static_cast<std::uint16_t>(block.spaceGroupMin * 100);
        block.spaceGroupFixed = 1;
    }
    postLoadFlags[7] = 1;
    postLoadFlags[9] = 1;

    if (block.atomTypesRead == 1 && !siteTypeSymbols.empty()) {
        ApplyPendingUpdate{}.execute(structure);
        const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        std::unique_lock lock(structure.registryMutex);
        for (std::uint32_t id : atoms) {
            const auto type = siteTypeSymbols.find(std::string(rawName(structure.registry, id)));
            if (type == siteTypeSymbols.end()) {
                continue;
            }
            if (const auto number = oxidationNumbers.find(type->second); number != oxidationNumbers.end()) {
                structure.registry.emplaceOrReplace<Scene::OxidationStateComponent>(toEntity(id), number->second);
            }
        }
    }

    Scene::UnitCellContext cell(static_cast<std::int16_t>(block.settingCode), block.a, block.b, block.c, block.alpha,
                                block.beta, block.gamma);
    cell.dimensionsESD = {std::max(block.uncertainties[0], 0.0), std::max(block.uncertainties[1], 0.0),
                          std::max(block.uncertainties[2], 0.0)};
    cell.anglesESD = {std::max(block.uncertainties[3], 0.0), std::max(block.uncertainties[4], 0.0),
                      std::max(block.uncertainties[5], 0.0)};
    cell.formatCellParameters();
    cell.computeReciprocal();
    const double volume = cell.volume;
    {
        std::unique_lock lock(structure.registryMutex);
        *structure.unitCellContext() = std::move(cell);
    }
    if (!std::isfinite(static_cast<float>(volume)) || volume < 0.0 || std::fabs(volume) < 1e-8) {
        addWarning(fmt::format("Invalid cell parameters found for structure '{:s}'.", title));
        emptyMaps();
        return false;
    }
    if (!hasValidUnitCell(structure)) {
        addWarning(fmt::format("The structure '{:s}' is not periodic.", title));
        emptyMaps();
        return false;
    }

    ApplyPendingUpdate{}.execute(structure);
    {
        const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        std::unique_lock lock(structure.registryMutex);
        const Scene::UnitCellContext& installed = *structure.unitCellContext();
        for (std::uint32_t id : atoms) {
            AtomHandle atom(&structure, id);
            if (block.anisotropicRead == 1 && !anisotropicParameters.empty()) {
                const auto found = anisotropicParameters.find(std::string(rawName(structure.registry, id)));
                if (found != anisotropicParameters.end()) {
                    const std::array<double, 12>& u = found->second;
                    atom.setAnisotropicDisplacement(u[0], u[1], u[2], u[3], u[4], u[5]);
                    atom.setAtomStyle(2);
                }
            }
            atom.setCoordinate(installed.fractionalToCartesian(atom.fractionalCoordinate()));
            atom.updateAtomModelMatrix();
        }
    }

    std::vector<Site> sites = collectSites(structure);
    sortBySerial(sites);
    const std::vector<SymmetryOperation> operations = structure.unitCellContext()->operators;
    const std::vector<bool> duplicates = symmetryDuplicates(sites, operations);
    bool deleted = std::find(duplicates.begin(), duplicates.end(), true) != duplicates.end();
    if (deleted) {
        deleteMarked(structure, sites, duplicates);
    }
    std::vector<Site> remaining = collectSites(structure);
    const std::vector<bool> mixed = mixedSites(remaining);
    if (std::find(mixed.begin(), mixed.end(), true) != mixed.end()) {
        deleteMarked(structure, remaining, mixed);
        addWarning("This structure contains 'mixed-sites' which aren't supported yet.");
        deleted = true;
    }
    if (deleted) {
        std::vector<Site> renumbered = collectSites(structure);
        sortBySerial(renumbered);
        std::unique_lock lock(structure.registryMutex);
        std::int32_t number = 0;
        for (const Site& site : renumbered) {
            ++number;
            structure.registry.emplaceOrReplace<Scene::AtomIDComponent>(toEntity(site.entity), number, number);
        }
    }
    emptyMaps();

    const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    std::shared_lock lock(structure.registryMutex);
    for (std::uint32_t id : atoms) {
        const auto* occupancy = structure.registry.tryGet<Scene::OccupancyComponent>(toEntity(id));
        const double value = occupancy != nullptr ? occupancy->value : 1.0;
        if (value < 0.0 || value > 1.0) {
            addWarning(
                fmt::format("SOF of atom site '{:s}' is invalid ({:.3f}).", rawName(structure.registry, id), value));
        }
    }
    // The ellipsoid style of the sites joins here once the structure operations provide it.
    for (std::uint32_t id : atoms) {
        AtomHandle atom(&structure, id);
        if (!structure.registry.contains<Scene::AtomDisplacementComponent>(toEntity(id))) {
            continue;
        }
        const auto& tensor = atom.atomDisplacement().crystal.tensor;
        const double ueq = (tensor[0] + tensor[1] + tensor[2]) / 3.0;
        if (ueq > 0.5) {
            addWarning(fmt::format("UEq of atom site '{:s}' is very large ({:.2f} Å²).", rawName(structure.registry, id),
                                   ueq));
        }
    }
    return true;
}
