/*
 * Derives summary figures from lists of entity ids: counts and masses per element, the formula
 * text, the mean position and the inertia tensor. Tallies go into fixed arrays indexed by element
 * number, which then become rows and, for the formula or on request, are put into Hill order. The
 * centroid functions lock the registry themselves, while the other functions that read it expect
 * the caller to hold the lock.
 */
#include "scene/Composition.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <shared_mutex>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"
#include "scene/reference/ElementTables.h"

using namespace Scene;

namespace {

// One slot per element number 0 to 118 (oganesson included) and one overflow slot
// for larger numbers, which is never reported.
constexpr std::size_t kReportedSlots = 119;
constexpr std::size_t kOverflowSlot = kReportedSlots;

// Element 118 keeps slot 118, while 119 and 200 both land in slot 119, so no stored number can
// index past the tally arrays.
std::size_t slotOf(std::uint8_t element) { return element < kReportedSlots ? element : kOverflowSlot; }

std::uint8_t elementOf(const ecs::Registry& registry, ecs::Entity e) {
    const auto* data = registry.tryGet<AtomDataComponent>(e);
    return data != nullptr ? data->atomicNumber : 0;
}

// Needs at most one row per element, since the second pass takes the first row for the sole carbon
// row. H, C and Br become C, Br, H in the first pass and C, H, Br in the second.
template <class Row>
void hillSort(std::vector<Row>& rows) {
    auto bySymbol = [](const Row& a, const Row& b) {
        if ((a.element == 6) != (b.element == 6)) return a.element == 6;
        return elementSymbol(a.element) < elementSymbol(b.element);
    };
    std::stable_sort(rows.begin(), rows.end(), bySymbol);
    if (rows.size() > 1 && rows.front().element == 6) {
        std::stable_sort(rows.begin() + 1, rows.end(), [&](const Row& a, const Row& b) {
            if ((a.element == 1) != (b.element == 1)) return a.element == 1;
            return bySymbol(a, b);
        });
    }
}

// Where an entity lies (a bond at the middle of its atoms); the origin when it has no place.
Vec3d placeOf(const ecs::Registry& registry, std::uint32_t id) {
    return entityCoordinate(registry, id).value_or(Vec3d{});
}

Vec3d rawCentroid(const std::vector<std::uint32_t>& entities, const ecs::Registry& registry) {
    Vec3d sum{};
    if (entities.empty()) return sum;
    for (std::uint32_t id : entities) sum = sum + placeOf(registry, id);
    return sum * (1.0 / static_cast<double>(entities.size()));
}

}  // namespace

// The span points into the registry's context value, so it is good only until that site's list
// changes. An atom without a serial gives an empty span too.
std::span<const SiteOccupantsContext::Occupant> leftOutSiteOccupants(const Structure& structure, std::uint32_t atom) {
    const ecs::Registry& registry = structure.registry;
    const auto* occupants = registry.ctx().find<SiteOccupantsContext>();
    if (occupants == nullptr || occupants->bySite.empty()) return {};
    const auto* id = registry.tryGet<AtomIDComponent>(toEntity(atom));
    if (id == nullptr) return {};
    const auto found = occupants->bySite.find(id->serial);
    if (found == occupants->bySite.end()) return {};
    return found->second;
}

std::vector<ElementCount> elementCountTable(const std::vector<std::uint32_t>& atoms, const Structure& structure,
                                            bool includeElementZero) {
    std::array<std::uint64_t, kReportedSlots + 1> counts{};
    const ecs::Registry& registry = structure.registry;
    for (std::uint32_t id : atoms) {
        const ecs::Entity e = toEntity(id);
        ++counts[slotOf(elementOf(registry, e))];
        // A carbon with three attached hydrogens adds 1 to slot 6 and 3 to slot 1.
        if (const auto* h = registry.tryGet<AttachedHydrogenComponent>(e)) counts[1] += h->value;
    }
    std::vector<ElementCount> rows;
    // Slot 0 also holds atoms without element data, so starting at 1 leaves those out; the bound
    // stops short of the overflow slot.
    for (std::size_t z = includeElementZero ? 0 : 1; z < kReportedSlots; ++z) {
        if (counts[z] != 0) rows.push_back({static_cast<std::uint8_t>(z), counts[z]});
    }
    return rows;
}

std::string chemicalFormulaText(const std::vector<ElementCount>& counts, std::string_view separator) {
    std::vector<ElementCount> rows = counts;
    hillSort(rows);
    std::string text;
    for (const ElementCount& row : rows) {
        if (!text.empty()) text.append(separator);
        const std::string_view symbol = elementSymbol(row.element);
        if (row.count <= 1) text += fmt::format("{:s}", symbol);
        else text += fmt::format("{:s}{:d}", symbol, row.count);
    }
    return text;
}

std::vector<ElementStatistic> elementStatistics(const std::vector<std::uint32_t>& atoms, const Structure& structure,
                                                bool hillOrder, bool includeElementZero) {
    std::array<std::uint64_t, kReportedSlots + 1> counts{};
    std::array<double, kReportedSlots + 1> masses{};
    const ecs::Registry& registry = structure.registry;
    Structure& mutableStructure = const_cast<Structure&>(structure);
    for (std::uint32_t id : atoms) {
        const ecs::Entity e = toEntity(id);
        const std::size_t slot = slotOf(elementOf(registry, e));
        ++counts[slot];
        masses[slot] += AtomHandle(&mutableStructure, id).massTimesOccupancy();
        const auto* h = registry.tryGet<AttachedHydrogenComponent>(e);
        if (h != nullptr && h->value > 0) {
            const auto* occupancy = registry.tryGet<OccupancyComponent>(e);
            const double share = h->value * (occupancy != nullptr ? occupancy->value : 1.0) * 1.00794;
            counts[1] += h->value;
            // Subtracting here and adding to hydrogen keeps the total mass: three hydrogens at
            // occupancy 0.5 move 3 × 0.5 × 1.00794 = 1.51191. This rests on massTimesOccupancy
            // having counted them in.
            masses[slot] -= share;
            masses[1] += share;
        }
    }
    std::vector<ElementStatistic> rows;
    for (std::size_t z = includeElementZero ? 0 : 1; z < kReportedSlots; ++z) {
        // Tests the mass and not the count, so an element with atoms but no mass gets no row here,
        // though elementCountTable lists it.
        if (masses[z] > 0.0) rows.push_back({static_cast<std::uint8_t>(z), counts[z], masses[z]});
    }
    if (hillOrder) hillSort(rows);
    return rows;
}

Vec3d centroidOfEntities(const std::vector<std::uint32_t>& entities, const Structure& structure) {
    Vec3d sum{};
    if (entities.empty()) return sum;
    for (std::uint32_t id : entities) {
        // Locked anew for each entity, so writers can get in between two of them and the mean is
        // no snapshot of one moment.
        std::shared_lock lock(structure.registryMutex);
        sum = sum + placeOf(structure.registry, id);
    }
    return sum * (1.0 / static_cast<double>(entities.size()));
}

Vec3f centroidOfEntitiesF(const std::vector<std::uint32_t>& entities, const Structure& structure) {
    return toFloat(centroidOfEntities(entities, structure));
}

Vec3f centroidOfEntitiesF(const std::vector<std::uint32_t>& entities, const std::shared_ptr<Structure>& structure) {
    if (!structure) return {0.0f, 0.0f, 0.0f};
    return centroidOfEntitiesF(entities, *structure);
}

std::array<double, 16> inertiaTensor(const std::vector<std::uint32_t>& atoms, const Structure& structure,
                                     bool unitWeights) {
    const ecs::Registry& registry = structure.registry;
    Structure& mutableStructure = const_cast<Structure&>(structure);
    Vec3d centre{};
    if (unitWeights) {
        // The caller holds the registry lock: the locking centroid would take it again.
        centre = rawCentroid(atoms, registry);
    } else {
        double total = 0.0;
        for (std::uint32_t id : atoms) {
            const double w = AtomHandle(&mutableStructure, id).massTimesOccupancyDouble();
            centre = centre + placeOf(registry, id) * w;
            total += w;
        }
        // With almost no total weight the sum is left undivided, which avoids a division by zero;
        // when all weights are zero the centre is the origin.
        centre = centre * (std::fabs(total) < 1e-8 ? 1.0 : 1.0 / total);
    }
    double xx = 0, yy = 0, zz = 0, xy = 0, xz = 0, yz = 0;
    for (std::uint32_t id : atoms) {
        const double w =
            unitWeights ? 1.0 : static_cast<double>(AtomHandle(&mutableStructure, id).massTimesOccupancy());
        const Vec3d d = placeOf(registry, id) - centre;
        xx += w * (d[1] * d[1] + d[2] * d[2]);
        yy += w * (d[0] * d[0] + d[2] * d[2]);
        zz += w * (d[0] * d[0] + d[1] * d[1]);
        // Products of inertia carry a minus sign, so these are subtracted. Two unit weights at x =
        // -1 and x = 1 give xx = 0, yy = zz = 2 and zeros off the diagonal.
        xy -= w * d[0] * d[1];
        xz -= w * d[0] * d[2];
        yz -= w * d[1] * d[2];
    }
    for (double* v : {&xx, &yy, &zz, &xy, &xz, &yz}) {
        if (std::fabs(*v) < 1e-4) *v = 0.0;
    }
    // The tensor is symmetric, so xy, xz and yz each appear twice; the centre goes in as computed,
    // without the cut-off to 0.
    return {xx, xy, xz, 0.0, xy, yy, yz, 0.0, xz, yz, zz, 0.0, centre[0], centre[1], centre[2], 1.0};
}
