/*
 * Sorts interatomic distances up to 5 Å into one histogram per unordered element pair, then
 * derives each pair's minimum, maximum and mean from the filled bins. The old statistics are
 * erased first, distances are gathered into a local map, and the sorted entries are published at
 * the end. No lock spans the whole run, so readers find no statistics in between. Labels and bond
 * limits are set when a pair is first met.
 */
#include "scene/operations/BondStatistics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/BondClassification.h"
#include "scene/reference/ElementTables.h"

using namespace Scene;

// The minimum and maximum start inverted, so the first filled bin replaces both; an entry that
// never counts a distance keeps these extremes.
void initBondTypeDistances(BondTypeDistances& entry) {
    entry.histogramStart = 0.0f;
    entry.histogramEnd = 5.0f;
    entry.binWidth = 0.01f;
    entry.binCentres.resize(500);
    // Centres lie half a bin above the lower edge: bin 0 is at 0.005 and bin 499 at 4.995.
    for (std::size_t i = 0; i < 500; ++i)
        entry.binCentres[i] = entry.histogramStart + (static_cast<float>(i) + 0.5f) * entry.binWidth;
    entry.counts.assign(500, 0.0f);
    entry.totalCount = 0;
    entry.minDistance = FLT_MAX;
    entry.maxDistance = -FLT_MAX;
    entry.meanDistance = 0.0f;
}

std::string bondTypeLabel(std::uint8_t e, std::uint8_t f) {
    const std::uint8_t a = e & 0x7F, b = f & 0x7F;
    std::uint8_t first = a, second = b;
    // Hydrogen is settled before electronegativity: (1, 8) is swapped to put O first, while (8, 1)
    // stays. Equal electronegativities keep the argument order.
    if (a == 1 || b == 1) {
        if (a == 1 && b != 1) std::swap(first, second);
    } else if (elementElectronegativity[b] < elementElectronegativity[a]) {
        std::swap(first, second);
    }
    return fmt::format("{:s}{:s}{:s}", elementSymbol(first), "\u00B7\u00B7\u00B7", elementSymbol(second));
}

bool computeBondStatistics(Structure& structure) {
    float thrCov = 0.3f;
    {
        std::unique_lock lock(structure.registryMutex);
        structure.registry.ctx().erase<Scene::BondStatistics>();
        thrCov = structure.registry.ctx().get<BondDeterminationSettings>().thrCov;
    }
    std::unordered_map<std::uint16_t, BondTypeDistances> entries;
    entries.reserve(128);
    auto entryOf = [&](std::uint8_t e, std::uint8_t f) -> BondTypeDistances& {
        // The smaller number takes the high byte, so (8, 6) and (6, 8) both give 0x0608 and share
        // one entry.
        const std::uint16_t key = static_cast<std::uint16_t>((std::min(e, f) << 8) | std::max(e, f));
        auto [it, inserted] = entries.try_emplace(key);
        if (inserted) {
            BondTypeDistances& d = it->second;
            initBondTypeDistances(d);
            d.label = bondTypeLabel(e, f);
            const float r1 = elementBondData[e & 0x7F].covalentRadius, r2 = elementBondData[f & 0x7F].covalentRadius;
            // With radii 0.76 and 0.66 and thrCov 0.3, the limits are 1.136 and 1.72.
            d.bondMinDistance = 0.8f * (r1 + r2);
            d.bondMaxDistance = thrCov + r1 + r2;
            d.element1 = e;
            d.element2 = f;
        }
        return it->second;
    };
    auto add = [&](std::uint8_t e, std::uint8_t f, float d) {
        BondTypeDistances& entry = entryOf(e, f);
        if (d < entry.histogramStart || d > entry.histogramEnd) return;
        const auto bin = static_cast<std::int64_t>((d - entry.histogramStart) / entry.binWidth);
        // A distance of exactly 5 passes the range test but lands in bin 500, so it is dropped
        // here.
        if (bin < 0 || bin >= 500) return;
        entry.counts[static_cast<std::size_t>(bin)] += 1.0f;
        ++entry.totalCount;
    };

    if (hasValidUnitCell(structure)) {
        // Fetched before registryMutex is taken, so the cache is not called with that lock held.
        const std::vector<NeighbourPair> pairs = structure.neighbourPairCache.allPairs();
        std::shared_lock lock(structure.registryMutex);
        auto elementOf = [&](std::uint32_t atom) -> std::uint8_t {
            const auto* d = structure.registry.tryGet<AtomDataComponent>(toEntity(atom));
            return d != nullptr ? d->atomicNumber : 0;
        };
        for (const NeighbourPair& p : pairs) {
            // Skipped before add, which would otherwise create an entry even for a distance it
            // does not count.
            if (p.distance > 5.0f) continue;
            add(elementOf(p.firstAtom), elementOf(p.secondAtom), p.distance);
        }
    } else {
        std::vector<std::uint8_t> elements;
        std::vector<std::array<float, 3>> points;
        {
            // Held only while positions and elements are copied out; the quadratic pair loop below
            // runs without it.
            std::shared_lock lock(structure.registryMutex);
            // Position and element may be read through the atom's site: a view walks only
            // the held values.
            const ecs::SharedReader<CoordinateComponent> positions(structure.registry);
            const ecs::SharedReader<AtomDataComponent> data(structure.registry);
            for (ecs::Entity e : structure.registry.view<AtomComponent>()) {
                const auto* position = positions.tryGet(e);
                const auto* element = data.tryGet(e);
                // Skipping an atom that lacks either value keeps points and elements
                // index-aligned.
                if (position == nullptr || element == nullptr) continue;
                const auto& c = position->value;
                points.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
                elements.push_back(element->atomicNumber);
            }
        }
        for (std::size_t i = 0; i < points.size(); ++i) {
            // Starting at i + 1 visits each pair once and never pairs an atom with itself.
            for (std::size_t j = i + 1; j < points.size(); ++j) {
                const float dx = points[i][0] - points[j][0], dy = points[i][1] - points[j][1],
                            dz = points[i][2] - points[j][2];
                add(elements[i], elements[j], std::sqrt(dx * dx + dy * dy + dz * dz));
            }
        }
    }

    std::vector<BondTypeDistances> result;
    result.reserve(entries.size());
    for (auto& [key, entry] : entries) {
        double weighted = 0.0;
        for (std::size_t i = 0; i < 500; ++i) {
            if (entry.counts[i] <= 0.0f) continue;
            // The extremes are bin centres, not measured distances: 1.543 falls in bin 154 and is
            // reported as 1.545.
            entry.minDistance = std::min(entry.minDistance, entry.binCentres[i]);
            entry.maxDistance = std::max(entry.maxDistance, entry.binCentres[i]);
            weighted += static_cast<double>(entry.binCentres[i]) * entry.counts[i];
        }
        entry.meanDistance = entry.totalCount != 0 ? static_cast<float>(weighted / static_cast<double>(entry.totalCount)) : 0.0f;
        result.push_back(std::move(entry));
    }
    // The hash map's iteration order is unspecified, so sorting makes the order follow the labels.
    std::sort(result.begin(), result.end(),
              [](const BondTypeDistances& a, const BondTypeDistances& b) { return a.label < b.label; });
    std::unique_lock lock(structure.registryMutex);
    // The check and the insertion share one exclusive hold, so no other thread can add a context
    // between them; a result that loses is discarded and the call still returns true.
    if (structure.registry.ctx().find<Scene::BondStatistics>() == nullptr)
        structure.registry.ctx().insertOrAssign<Scene::BondStatistics>(Scene::BondStatistics{std::move(result)});
    return true;
}
