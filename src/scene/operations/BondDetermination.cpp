#include "scene/operations/BondDetermination.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

struct Candidate {
    std::uint32_t firstAtom = 0;
    std::uint32_t secondAtom = 0;
    float distance = 0.0f;
    std::uint8_t firstElement = 0;
    std::uint8_t secondElement = 0;
    std::uint8_t type = 255;
    std::uint32_t firstIndex = 0;  // into the working arrays
    std::uint32_t secondIndex = 0;
};

using Position = std::array<float, 4>;

std::uint64_t pairKey(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (std::uint64_t{a} << 32) | b;
}

unsigned taskLimit() {
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1u : std::min(hardware, 16u);
}

// Atoms binned into cubes at least as wide as the search cut-off, so that every partner
// lies in the 27 cubes around an atom. The cube edge grows when the atoms are spread so
// thinly that the grid would outgrow the atom count.
struct CellGrid {
    std::array<float, 3> origin{};
    float inverseEdge = 1.0f;
    std::array<std::int64_t, 3> dims{1, 1, 1};
    std::vector<std::uint32_t> start;  // per cube, into `order`; one extra at the end
    std::vector<std::uint32_t> order;  // atom indices grouped by cube

    std::array<std::int64_t, 3> cubeOf(const Position& p) const {
        std::array<std::int64_t, 3> c{};
        for (int a = 0; a < 3; ++a) {
            const auto v = static_cast<std::int64_t>((p[a] - origin[a]) * inverseEdge);
            c[a] = std::clamp<std::int64_t>(v, 0, dims[a] - 1);
        }
        return c;
    }
    std::size_t indexOf(const std::array<std::int64_t, 3>& c) const {
        return static_cast<std::size_t>((c[2] * dims[1] + c[1]) * dims[0] + c[0]);
    }

    void build(const std::vector<Position>& positions, const std::vector<std::uint8_t>& elements, float cutoff) {
        std::array<float, 3> lo{INFINITY, INFINITY, INFINITY};
        std::array<float, 3> hi{-INFINITY, -INFINITY, -INFINITY};
        std::size_t counted = 0;
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if ((elements[i] & 0x7F) == 0) continue;
            ++counted;
            for (int a = 0; a < 3; ++a) {
                lo[a] = std::min(lo[a], positions[i][a]);
                hi[a] = std::max(hi[a], positions[i][a]);
            }
        }
        if (counted == 0) return;
        double edge = std::max(static_cast<double>(cutoff), 1e-3);
        const double limit = 8.0 * static_cast<double>(counted) + 4096.0;
        for (;;) {
            double product = 1.0;
            for (int a = 0; a < 3; ++a) {
                const double extent = std::isfinite(hi[a] - lo[a]) ? static_cast<double>(hi[a] - lo[a]) : 0.0;
                dims[a] = static_cast<std::int64_t>(std::min(extent / edge, 1e6)) + 1;
                product *= static_cast<double>(dims[a]);
            }
            if (product <= limit) break;
            edge *= std::cbrt(product / limit) * 1.01;
        }
        origin = lo;
        inverseEdge = static_cast<float>(1.0 / edge);
        const std::size_t cubes = static_cast<std::size_t>(dims[0] * dims[1] * dims[2]);
        start.assign(cubes + 1, 0);
        std::vector<std::uint32_t> cubeOfAtom(positions.size(), 0);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if ((elements[i] & 0x7F) == 0) continue;
            cubeOfAtom[i] = static_cast<std::uint32_t>(indexOf(cubeOf(positions[i])));
            ++start[cubeOfAtom[i] + 1];
        }
        for (std::size_t c = 0; c < cubes; ++c) start[c + 1] += start[c];
        order.assign(counted, 0);
        std::vector<std::uint32_t> fill(start.begin(), start.end() - 1);
        for (std::size_t i = 0; i < positions.size(); ++i) {
            if ((elements[i] & 0x7F) == 0) continue;
            order[fill[cubeOfAtom[i]]++] = static_cast<std::uint32_t>(i);
        }
    }
};

struct SearchInput {
    const std::vector<std::uint32_t>* atoms;
    const std::vector<std::uint8_t>* elements;
    const std::vector<Position>* positions;
    const CellGrid* grid;
    const BondDeterminationSettings* settings;
    DeterminationWindow window;
    std::atomic<std::size_t>* found;  // candidates of all tasks so far
    std::atomic<bool>* rowCapped;     // a row stopped at kMaxBondsPerAtom partners
};

// False once all tasks together found more than kMaxBondsPerDetermination candidates.
bool searchRows(const SearchInput& in, std::size_t begin, std::size_t end, std::vector<Candidate>& out) {
    const auto& elements = *in.elements;
    const auto& positions = *in.positions;
    const auto& atoms = *in.atoms;
    const CellGrid& grid = *in.grid;
    for (std::size_t j = begin; j < end; ++j) {
        if ((elements[j] & 0x7F) == 0) continue;
        const Position& pj = positions[j];
        const auto cube = grid.cubeOf(pj);
        const std::size_t rowStart = out.size();
        for (std::int64_t dz = -1; dz <= 1; ++dz) {
            const std::int64_t z = cube[2] + dz;
            if (z < 0 || z >= grid.dims[2]) continue;
            for (std::int64_t dy = -1; dy <= 1; ++dy) {
                const std::int64_t y = cube[1] + dy;
                if (y < 0 || y >= grid.dims[1]) continue;
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    const std::int64_t x = cube[0] + dx;
                    if (x < 0 || x >= grid.dims[0]) continue;
                    const std::size_t c = grid.indexOf({x, y, z});
                    for (std::uint32_t slot = grid.start[c]; slot < grid.start[c + 1]; ++slot) {
                        const std::uint32_t i = grid.order[slot];
                        if (i >= j) continue;
                        const Position& pi = positions[i];
                        const float ex = pj[0] - pi[0];
                        const float ey = pj[1] - pi[1];
                        const float ez = pj[2] - pi[2];
                        const float d2 = ex * ex + ey * ey + ez * ez;
                        if (!in.window.contains(d2)) continue;
                        const float d = std::sqrt(d2);
                        const std::uint8_t type =
                            classifyBondPairForDetermination(elements[j], elements[i], d, *in.settings);
                        if (type == 255) continue;
                        if (atoms[i] == atoms[j]) continue;
                        Candidate cand;
                        cand.distance = d;
                        cand.type = type;
                        if (atoms[i] < atoms[j]) {
                            cand.firstAtom = atoms[i];
                            cand.secondAtom = atoms[j];
                            cand.firstElement = elements[i] & 0x7F;
                            cand.secondElement = elements[j] & 0x7F;
                            cand.firstIndex = i;
                            cand.secondIndex = static_cast<std::uint32_t>(j);
                        } else {
                            cand.firstAtom = atoms[j];
                            cand.secondAtom = atoms[i];
                            cand.firstElement = elements[j] & 0x7F;
                            cand.secondElement = elements[i] & 0x7F;
                            cand.firstIndex = static_cast<std::uint32_t>(j);
                            cand.secondIndex = i;
                        }
                        out.push_back(cand);
                        if (out.size() - rowStart >= kMaxBondsPerAtom) {
                            in.rowCapped->store(true, std::memory_order_relaxed);
                            goto nextRow;
                        }
                    }
                }
            }
        }
    nextRow:
        if (in.found->fetch_add(out.size() - rowStart, std::memory_order_relaxed) + (out.size() - rowStart) >
            kMaxBondsPerDetermination)
            return false;
    }
    return true;
}

// Of an atom with more than kMaxBondsPerAtom candidates only the shortest are kept,
// shortest pairs first; the rest of the list keeps its order.
bool capBondsPerAtom(std::vector<Candidate>& candidates) {
    std::unordered_map<std::uint32_t, std::size_t> degree;
    bool over = false;
    for (const Candidate& c : candidates) {
        over = ++degree[c.firstAtom] > kMaxBondsPerAtom || over;
        over = ++degree[c.secondAtom] > kMaxBondsPerAtom || over;
    }
    if (!over) return false;
    std::vector<std::size_t> byDistance(candidates.size());
    for (std::size_t i = 0; i < byDistance.size(); ++i) byDistance[i] = i;
    std::stable_sort(byDistance.begin(), byDistance.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].distance < candidates[b].distance;
    });
    degree.clear();
    std::vector<bool> keep(candidates.size(), false);
    for (std::size_t i : byDistance) {
        std::size_t& first = degree[candidates[i].firstAtom];
        std::size_t& second = degree[candidates[i].secondAtom];
        if (first >= kMaxBondsPerAtom || second >= kMaxBondsPerAtom) continue;
        ++first;
        ++second;
        keep[i] = true;
    }
    std::size_t out = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (keep[i]) candidates[out++] = candidates[i];
    candidates.resize(out);
    return true;
}

std::vector<Candidate> findCandidates(const std::vector<std::uint32_t>& atoms, const std::vector<std::uint8_t>& elements,
                                      const std::vector<Position>& positions,
                                      const BondDeterminationSettings& settings, BondDeterminationReport& report) {
    const std::size_t n = atoms.size();
    std::atomic<std::size_t> found{0};
    std::atomic<bool> rowCapped{false};
    std::atomic<bool> overLimit{false};
    SearchInput input{&atoms, &elements, &positions, nullptr, &settings, DeterminationWindow(settings), &found, &rowCapped};
    CellGrid grid;
    grid.build(positions, elements, input.window.cap);
    input.grid = &grid;
    if (grid.order.empty()) return {};

    // Equal row ranges taken from the back of a shared list, so an idle task picks up
    // what a slow one leaves.
    constexpr std::size_t rowsPerRange = 2048;
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    for (std::size_t begin = 0; begin < n; begin += rowsPerRange) ranges.emplace_back(begin, std::min(n, begin + rowsPerRange));
    const std::size_t tasks = std::min<std::size_t>(taskLimit(), ranges.size());
    std::mutex rangeMutex;
    std::vector<std::vector<Candidate>> results(tasks);
    const std::size_t reserve = std::min<std::size_t>(2097152, 8 * n / tasks + 64);
    std::vector<std::future<void>> futures;
    futures.reserve(tasks);
    for (std::size_t t = 0; t < tasks; ++t) {
        if (results[t].capacity() < reserve) results[t].reserve(reserve);
        futures.push_back(std::async(std::launch::async, [&, t] {
            for (;;) {
                std::pair<std::size_t, std::size_t> range;
                {
                    std::lock_guard lock(rangeMutex);
                    if (ranges.empty() || overLimit.load(std::memory_order_relaxed)) return;
                    range = ranges.back();
                    ranges.pop_back();
                }
                if (!searchRows(input, range.first, range.second, results[t])) {
                    overLimit.store(true, std::memory_order_relaxed);
                    return;
                }
            }
        }));
    }
    for (auto& f : futures) f.get();
    if (overLimit.load()) {
        report.totalLimitReached = true;
        return {};
    }

    std::size_t total = 0;
    for (const auto& r : results) total += r.size();
    std::vector<Candidate> all;
    all.reserve(total);
    for (auto& r : results) {
        all.insert(all.end(), r.begin(), r.end());
        std::vector<Candidate>().swap(r);
    }
    std::sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        return a.firstAtom != b.firstAtom ? a.firstAtom < b.firstAtom : a.secondAtom < b.secondAtom;
    });
    all.erase(std::unique(all.begin(), all.end(),
                          [](const Candidate& a, const Candidate& b) {
                              return a.firstAtom == b.firstAtom && a.secondAtom == b.secondAtom;
                          }),
              all.end());
    if (capBondsPerAtom(all) || rowCapped.load()) report.perAtomLimitReached = true;
    return all;
}

float angleBetween(const Position& centre, const Position& a, const Position& b, float da, float db) {
    float dot = 0.0f;
    for (int k = 0; k < 3; ++k) dot += (a[k] - centre[k]) * (b[k] - centre[k]);
    return std::acos(std::clamp(dot / (da * db), -1.0f, 1.0f));
}

// A metal keeps only the ligands that no more electronegative, nearer ligand of another
// element hides within 45 degrees of the same direction.
void shieldMetals(const std::vector<Candidate>& candidates, const std::vector<Position>& positions,
                  std::unordered_set<std::uint64_t>& rejected) {
    struct Ligand {
        std::uint32_t atom;
        std::uint32_t index;
        float distance;
        std::uint8_t element;
    };
    std::unordered_map<std::uint32_t, std::pair<std::uint32_t, std::vector<Ligand>>> metals;
    for (const Candidate& c : candidates) {
        const bool firstMetal = elementBondData[c.firstElement].isMetal != 0;
        const bool secondMetal = elementBondData[c.secondElement].isMetal != 0;
        if (firstMetal == secondMetal) continue;
        if (firstMetal) {
            auto& entry = metals[c.firstAtom];
            entry.first = c.firstIndex;
            entry.second.push_back({c.secondAtom, c.secondIndex, c.distance, c.secondElement});
        } else {
            auto& entry = metals[c.secondAtom];
            entry.first = c.secondIndex;
            entry.second.push_back({c.firstAtom, c.firstIndex, c.distance, c.firstElement});
        }
    }
    for (auto& [metal, entry] : metals) {
        auto& ligands = entry.second;
        if (ligands.size() < 2) continue;
        std::sort(ligands.begin(), ligands.end(), [](const Ligand& a, const Ligand& b) {
            return elementElectronegativity[a.element] > elementElectronegativity[b.element];
        });
        const Position& pm = positions[entry.first];
        for (std::size_t w = 1; w < ligands.size(); ++w) {
            for (std::size_t k = 0; k < w; ++k) {
                if (ligands[w].element == ligands[k].element) continue;
                if (!(ligands[w].distance >= 1.05f * ligands[k].distance)) continue;
                const float angle = angleBetween(pm, positions[ligands[w].index], positions[ligands[k].index],
                                                 ligands[w].distance, ligands[k].distance);
                if (angle <= 0.7853982f) rejected.insert(pairKey(metal, ligands[w].atom));
            }
        }
    }
}

// Keeps hydrogen bonds to strong acceptors whose donor-hydrogen-acceptor angle is wide
// enough; of one hydrogen's bonds, only those within 15 degrees of the first kept one.
void filterHydrogenBonds(const std::vector<Candidate>& candidates, const std::vector<Position>& positions,
                         float angleLimitDegrees, std::unordered_set<std::uint64_t>& rejected) {
    struct Donor {
        std::array<float, 3> unit{};
        float distance = 0.0f;
        std::uint32_t donor = 0;
        float bestCosine = 2.0f;
    };
    std::unordered_map<std::uint32_t, Donor> donors;
    for (const Candidate& c : candidates) {
        if (isWeakOrNoBond(c.type)) continue;
        if (c.firstElement != 1 && c.secondElement != 1) continue;
        const bool firstIsH = c.firstElement == 1;
        const std::uint32_t hydrogen = firstIsH ? c.firstAtom : c.secondAtom;
        const std::uint32_t hIndex = firstIsH ? c.firstIndex : c.secondIndex;
        const std::uint32_t dIndex = firstIsH ? c.secondIndex : c.firstIndex;
        auto it = donors.find(hydrogen);
        if (it != donors.end() && c.distance > it->second.distance) continue;
        Donor d;
        for (int k = 0; k < 3; ++k) d.unit[k] = (positions[hIndex][k] - positions[dIndex][k]) / c.distance;
        d.distance = c.distance;
        d.donor = firstIsH ? c.secondAtom : c.firstAtom;
        donors[hydrogen] = d;
    }

    std::vector<const Candidate*> kept;
    for (const Candidate& c : candidates) {
        if (c.type != 10) continue;
        const std::uint8_t acceptor = c.firstElement == 1 ? c.secondElement : c.firstElement;
        const std::uint8_t group = elementBondData[acceptor].group;
        if (group >= 15 && group <= 17 && elementElectronegativity[acceptor] > 3.04f)
            kept.push_back(&c);
        else
            rejected.insert(pairKey(c.firstAtom, c.secondAtom));
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Candidate* a, const Candidate* b) { return a->distance < b->distance; });

    const float cosLimit = std::cos((180.0f - angleLimitDegrees) * 3.14159265f / 180.0f);
    for (const Candidate* c : kept) {
        const bool firstIsH = c->firstElement == 1;
        const std::uint32_t hydrogen = firstIsH ? c->firstAtom : c->secondAtom;
        const std::uint32_t hIndex = firstIsH ? c->firstIndex : c->secondIndex;
        const std::uint32_t aIndex = firstIsH ? c->secondIndex : c->firstIndex;
        auto it = donors.find(hydrogen);
        if (it == donors.end()) {
            rejected.insert(pairKey(c->firstAtom, c->secondAtom));
            continue;
        }
        Donor& donor = it->second;
        float cosine = 0.0f;
        for (int k = 0; k < 3; ++k) cosine += (positions[aIndex][k] - positions[hIndex][k]) / c->distance * donor.unit[k];
        cosine = std::clamp(cosine, -1.0f, 1.0f);
        bool keep = false;
        if (cosine < cosLimit) {
            keep = false;
        } else if (donor.bestCosine == 2.0f) {
            donor.bestCosine = cosine;
            keep = true;
        } else {
            keep = std::fabs(std::acos(cosine) - std::acos(donor.bestCosine)) < 0.2617994f;
        }
        if (!keep) rejected.insert(pairKey(c->firstAtom, c->secondAtom));
    }
}

std::size_t deleteAllBonds(Structure& structure) {
    const EntityList bonds = structure.entityLists.copy(&EntityListCache::bonds);
    if (bonds.empty()) return 0;
    {
        std::lock_guard lock(structure.deletionQueue.mutex);
        structure.deletionQueue.markDeleted(bonds);
    }
    if (structure.deletionQueue.purge()) ApplyPendingUpdate{}.execute(structure);
    return bonds.size();
}

}  // namespace

bool determineBonds(Structure& structure, const std::vector<std::uint32_t>& atoms,
                    const BondDeterminationSettings& settings, int replaceExisting, int updateMoleculeDefinitions,
                    BondDeterminationReport* report) {
    BondDeterminationReport local;
    if (replaceExisting == 1) local.deletedBonds = deleteAllBonds(structure);

    std::vector<Candidate> candidates;
    if (atoms.size() >= 2) {
        std::vector<std::uint8_t> elements(atoms.size(), 0);
        std::vector<Position> positions(atoms.size(), Position{});
        {
            std::shared_lock lock(structure.registryMutex);
            const ecs::Registry& registry = structure.registry;
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                const ecs::Entity e = toEntity(atoms[i]);
                if (!registry.valid(e)) continue;
                const auto* data = registry.tryGet<AtomDataComponent>(e);
                const auto* coordinate = registry.tryGet<CoordinateComponent>(e);
                if (data == nullptr || coordinate == nullptr) continue;
                elements[i] = data->atomicNumber & 0x7F;
                positions[i] = {static_cast<float>(coordinate->value[0]), static_cast<float>(coordinate->value[1]),
                                static_cast<float>(coordinate->value[2]), 0.0f};
            }
        }
        candidates = findCandidates(atoms, elements, positions, settings, local);

        if (!candidates.empty()) {
            std::unordered_set<std::uint64_t> existing;
            {
                const EntityList bonds = structure.entityLists.copy(&EntityListCache::bonds);
                existing.reserve(bonds.size());
                std::shared_lock lock(structure.registryMutex);
                for (std::uint32_t bond : bonds) {
                    if (const auto* c = structure.registry.tryGet<BondConnectivityComponent>(toEntity(bond)))
                        existing.insert(pairKey(c->first, c->second));
                }
            }
            if (!existing.empty()) {
                std::erase_if(candidates,
                              [&](const Candidate& c) { return existing.count(pairKey(c.firstAtom, c.secondAtom)) != 0; });
            }
        }

        if (!candidates.empty()) {
            std::unordered_set<std::uint64_t> rejected;
            shieldMetals(candidates, positions, rejected);
            filterHydrogenBonds(candidates, positions, structure.bondDeterminationSettings()->thrHBondAngle, rejected);
            if (!rejected.empty()) {
                std::erase_if(candidates,
                              [&](const Candidate& c) { return rejected.count(pairKey(c.firstAtom, c.secondAtom)) != 0; });
            }
        }

        structure.bondManager.reserve(candidates.size());
        std::vector<BondRequest> requests;
        requests.reserve(candidates.size());
        for (const Candidate& c : candidates) requests.push_back({c.firstAtom, c.secondAtom, c.type});
        local.createdBonds += structure.bondManager.createPlain(requests);
    }

    if (updateMoleculeDefinitions == 1) {
        structure.neighbourPairCache.build(settings);
        structure.moleculeTable.rebuild();
    }
    if (!candidates.empty()) {
        structure.bondAngleTable.rebuildFlag = 1;
        updateStructure(structure);
    }
    if (report != nullptr) *report = local;
    return !candidates.empty();
}

bool determineStructureBonds(Structure& structure, const BondDeterminationSettings& settings, int replaceExisting,
                             int updateMoleculeDefinitions, BondDeterminationReport* report) {
    const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
    return determineBonds(structure, atoms, settings, replaceExisting, updateMoleculeDefinitions, report);
}
