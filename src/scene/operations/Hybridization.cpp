#include "scene/operations/Hybridization.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/ShapeMeasure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

std::uint8_t hybridizationOf(const ecs::Registry& registry, std::uint32_t atom) {
    const auto* h = registry.tryGet<AtomHybridizationComponent>(toEntity(atom));
    return h != nullptr ? h->value : 0;
}

// The code an atom's element alone gives it; 0 where its neighbours decide.
std::uint8_t codeFromElement(const ecs::Registry& registry, std::uint32_t atom) {
    const auto* d = registry.tryGet<AtomDataComponent>(toEntity(atom));
    const std::uint8_t z = d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0;
    const std::uint8_t g = elementBondData[z].group;
    if (z == 0) return 10;
    if (z == 1 || g == 1) return 1;
    if (g == 2 && z > 19) return 1;
    if (g == 18 && z <= 18) return 10;
    if ((z >= 58 && z <= 71) || (z >= 90 && z <= 103)) return 10;
    return 0;
}

// The code of the best-fitting shape; 0 where the table writes nothing.
std::uint8_t codeForShape(std::string_view shape, bool light, bool transitionMetal, std::uint8_t group) {
    if (shape == "L-2") return (light || group < 15) ? 2 : 7;
    if (shape == "vT-2" || shape == "vT-3" || shape == "T-4") return 5;
    if (shape == "vTP-2" || shape == "TP-3") return 3;
    if (shape == "vOC-2" || shape == "fac-vOC-3") return transitionMetal ? 8 : 5;
    if (shape == "mer-vOC-3") return light ? 5 : (transitionMetal ? 8 : 7);
    if (shape == "SP-4") return light ? 5 : (transitionMetal ? 6 : 8);
    if (shape == "SS-4" || shape == "vTBPY-4" || shape == "TBPY-5" || shape == "JTBPY-5") return light ? 5 : 7;
    if (shape == "vOC-5" || shape == "SPY-5" || shape == "OC-6") return light ? 5 : 8;
    if (shape == "TPR-6") return transitionMetal ? 8 : 0;
    if (shape == "PBPY-7" || shape == "JPBPY-7") return light ? 5 : 9;
    return 10;
}

}  // namespace

void assignHybridizationBySerial(Structure& structure, std::int32_t serial, std::uint8_t code) {
    const EntityList lists[] = {structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms),
                                structure.entityLists.copy(&EntityListCache::unitCellAtoms),
                                structure.entityLists.copy(&EntityListCache::atoms)};
    std::unique_lock lock(structure.registryMutex);
    // Copies before the atoms they were made from: a copy that holds its code already does not
    // have to take its own values of everything else when its source gains one.
    for (auto list = std::rbegin(lists); list != std::rend(lists); ++list) {
        for (std::uint32_t atom : *list) {
            const ecs::Entity e = toEntity(atom);
            if (!structure.registry.valid(e)) continue;
            const auto* id = structure.registry.tryGet<AtomIDComponent>(e);
            if (id != nullptr && id->serial == serial)
                structure.registry.emplaceOrReplace<AtomHybridizationComponent>(e, code);
        }
    }
}

void assignHybridization(Structure& structure, std::uint32_t atom, std::uint8_t code) {
    std::int32_t serial = 0;
    {
        std::shared_lock lock(structure.registryMutex);
        if (!structure.registry.valid(toEntity(atom))) return;
        if (const auto* id = structure.registry.tryGet<AtomIDComponent>(toEntity(atom))) serial = id->serial;
    }
    if (serial != 0) {
        assignHybridizationBySerial(structure, serial, code);
        return;
    }
    std::unique_lock lock(structure.registryMutex);
    structure.registry.emplaceOrReplace<AtomHybridizationComponent>(toEntity(atom), code);
}

namespace {

// The atoms of every kind (asymmetric-unit, unit-cell, displayed) that share a site
// serial, built once per pass so that assigning a code does not walk every list again.
class SerialIndex {
public:
    explicit SerialIndex(Structure& structure) {
        const EntityList lists[] = {structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms),
                                    structure.entityLists.copy(&EntityListCache::unitCellAtoms),
                                    structure.entityLists.copy(&EntityListCache::atoms)};
        constexpr std::size_t kListCount = std::size(lists);
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        // Each list's serials looked up on every core (kNoId for an atom without an id), with
        // the members each chunk of it holds and the largest entity index met.
        constexpr std::int64_t kNoId = std::numeric_limits<std::int64_t>::min();
        std::array<UntouchedArray<std::int64_t>, kListCount> found;
        std::array<std::vector<std::size_t>, kListCount> firstOfChunk;  // counts, then offsets into members_
        std::size_t extent = 0;
        std::size_t total = 0;
        std::vector<std::size_t> runEnds;  // where each list's members end
        for (std::size_t l = 0; l < kListCount; ++l) {
            const EntityList& list = lists[l];
            found[l] = UntouchedArray<std::int64_t>(list.size());
            std::vector<std::size_t>& counts = firstOfChunk[l];
            counts.assign(chunkCount(list.size(), kSerialChunk), 0);
            std::vector<std::size_t> extentIn(counts.size(), 0);
            forEachChunk(list.size(), kSerialChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
                std::size_t count = 0;
                std::size_t most = 0;
                for (std::size_t i = begin; i < end; ++i) {
                    const ecs::Entity e = toEntity(list[i]);
                    std::int64_t serial = kNoId;
                    if (registry.valid(e)) {
                        if (const auto* id = registry.tryGet<AtomIDComponent>(e)) {
                            serial = id->serial;
                            most = std::max<std::size_t>(most, std::size_t{ecs::toIndex(e)} + 1);
                            if (id->serial != 0) ++count;
                        }
                    }
                    found[l].construct(i, serial);
                }
                counts[chunk] = count;
                extentIn[chunk] = most;
            });
            for (const std::size_t most : extentIn) extent = std::max(extent, most);
            for (std::size_t& count : counts) total += std::exchange(count, total);
            runEnds.push_back(total);
        }
        serialOf_ = constructedOnEveryCore<std::int32_t>(extent, [](std::size_t) { return 0; });
        for (std::size_t l = 0; l < kListCount; ++l)
            for (std::size_t i = 0; i < lists[l].size(); ++i)
                if (found[l][i] != kNoId) serialOf_[ecs::toIndex(toEntity(lists[l][i]))] = static_cast<std::int32_t>(found[l][i]);
        // The members with a serial, in list order: each chunk writes its own from its offset.
        members_ = UntouchedArray<Member>(total);
        for (std::size_t l = 0; l < kListCount; ++l) {
            const EntityList& list = lists[l];
            forEachChunk(list.size(), kSerialChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
                std::size_t at = firstOfChunk[l][chunk];
                for (std::size_t i = begin; i < end; ++i)
                    if (found[l][i] != kNoId && found[l][i] != 0)
                        members_.construct(at++, Member{static_cast<std::int32_t>(found[l][i]), list[i]});
            });
        }
        const auto bySerial = [](const Member& a, const Member& b) { return a.serial < b.serial; };
        Member* const all = members_.data();
        // Each list is usually in serial order already: then merging the lists is the
        // stable sort, in linear time.
        bool runsSorted = true;
        std::size_t begin = 0;
        for (const std::size_t end : runEnds) {
            runsSorted = runsSorted && std::is_sorted(all + begin, all + end, bySerial);
            begin = end;
        }
        if (!runsSorted) {
            std::stable_sort(all, all + total, bySerial);
        } else {
            for (std::size_t r = 1; r < runEnds.size(); ++r)
                std::inplace_merge(all, all + runEnds[r - 1], all + runEnds[r], bySerial);
        }
        indexRuns();
    }

    std::int32_t serialOf(std::uint32_t atom) const {
        const std::uint32_t index = ecs::toIndex(toEntity(atom));
        return index < serialOf_.size() ? serialOf_[index] : 0;
    }

    // The writes that give the atom's site (or the atom alone, without a serial) the code,
    // in the order they are made: drawn and unit-cell copies first, as
    // assignHybridizationBySerial makes them. Locks: the caller holds registryMutex shared.
    template <class Write>
    void forEachWrite(const ecs::Registry& registry, std::uint32_t atom, Write&& write) const {
        const std::int32_t serial = serialOf(atom);
        if (serial != 0) {
            const auto range = membersOf(serial);
            for (auto it = range.second; it != range.first;) {
                --it;
                if (registry.valid(toEntity(it->atom))) write(toEntity(it->atom));
            }
            return;
        }
        if (registry.valid(toEntity(atom))) write(toEntity(atom));
    }

    std::size_t indexExtent() const { return serialOf_.size(); }

private:
    struct Member {
        std::int32_t serial;
        std::uint32_t atom;
    };
    using MemberRange = std::pair<const Member*, const Member*>;
    static constexpr std::size_t kSerialChunk = 8192;

    // Serials counted from 1 with few gaps (as a reader numbers its sites) are indexed
    // directly: a million lookups then cost no binary search each.
    void indexRuns() {
        const std::size_t count = members_.size();
        if (count == 0 || members_[0].serial < 1) return;
        const std::size_t largest = static_cast<std::size_t>(members_[count - 1].serial);
        if (largest > 2 * count + 64) return;
        const Member* const all = members_.data();
        const auto below = [](const Member& m, std::size_t value) { return static_cast<std::size_t>(m.serial) < value; };
        // Each chunk of serials searches for its first and walks on from there.
        runStart_ = UntouchedArray<std::uint32_t>(largest + 2);
        forEachChunk(largest + 2, std::size_t{1} << 14, [&](std::size_t begin, std::size_t end, std::size_t) {
            const Member* at = std::lower_bound(all, all + count, begin, below);
            for (std::size_t serial = begin; serial < end; ++serial) {
                while (at != all + count && below(*at, serial)) ++at;
                runStart_.construct(serial, static_cast<std::uint32_t>(at - all));
            }
        });
    }
    MemberRange membersOf(std::int32_t serial) const {
        const Member* const all = members_.data();
        const Member* const end = all + members_.size();
        if (serial > 0 && static_cast<std::size_t>(serial) + 1 < runStart_.size())
            return {all + runStart_[static_cast<std::size_t>(serial)], all + runStart_[static_cast<std::size_t>(serial) + 1]};
        if (runStart_.size() != 0) return {end, end};  // beyond every serial held
        return std::equal_range(all, end, Member{serial, 0},
                                [](const Member& a, const Member& b) { return a.serial < b.serial; });
    }

    UntouchedArray<std::int32_t> serialOf_;   // by entity index
    UntouchedArray<Member> members_;          // by serial, in list order within one
    UntouchedArray<std::uint32_t> runStart_;  // by serial: the first member of it or a later one
};

// Codes gathered in the order one-by-one assignment would write them, then written in one
// go. Whether an atom has a code counts the writes gathered so far: a write changes only
// what its own entity resolves to, since the registry first hands the entity's readers the
// value they read before.
class PendingCodes {
public:
    explicit PendingCodes(const SerialIndex& sites) : sites_(sites) {}

    // Locks: the caller holds registryMutex shared (or exclusively).
    bool hasCode(const ecs::Registry& registry, std::uint32_t atom) const {
        const std::uint32_t index = ecs::toIndex(toEntity(atom));
        if (index < pendingCode_.size() && pendingCode_[index] != 0) return true;
        return hybridizationOf(registry, atom) != 0;
    }

    // Gathers the writes that give the atom's site (or the atom) the code. Locks: as hasCode.
    void add(const ecs::Registry& registry, std::uint32_t atom, std::uint8_t code) {
        sites_.forEachWrite(registry, atom, [&](ecs::Entity e) {
            const std::uint32_t index = ecs::toIndex(e);
            if (index >= pendingCode_.size()) pendingCode_.resize(std::max<std::size_t>(sites_.indexExtent(), index + std::size_t{1}), 0);
            pendingCode_[index] = code;
            entities_.push_back(e);
            codes_.push_back(code);
        });
    }

    // Gathers the writes of add(atoms[i], codeOf(i)) for every i whose code is not 0, in
    // order, finding them on every core: codeOf must only read. Locks: as hasCode.
    template <class CodeOf>
    void addEach(const ecs::Registry& registry, const EntityList& atoms, CodeOf&& codeOf) {
        constexpr std::size_t kChunk = 4096;
        std::vector<std::size_t> offsets(chunkCount(atoms.size(), kChunk) + 1, 0);
        UntouchedArray<std::uint8_t> code(atoms.size());
        forEachChunk(atoms.size(), kChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            std::size_t writes = 0;
            for (std::size_t i = begin; i < end; ++i) {
                code.construct(i, codeOf(i));
                if (code[i] != 0) sites_.forEachWrite(registry, atoms[i], [&](ecs::Entity) { ++writes; });
            }
            offsets[chunk + 1] = writes;
        });
        std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
        const std::size_t base = entities_.size();
        entities_.resize(base + offsets.back());
        codes_.resize(base + offsets.back());
        forEachChunk(atoms.size(), kChunk, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            std::size_t at = base + offsets[chunk];
            for (std::size_t i = begin; i < end; ++i) {
                if (code[i] == 0) continue;
                sites_.forEachWrite(registry, atoms[i], [&](ecs::Entity e) {
                    entities_[at] = e;
                    codes_[at] = code[i];
                    ++at;
                });
            }
        });
        // The marks hasCode reads, as gathering the writes one after another leaves them.
        std::size_t extent = sites_.indexExtent();
        for (std::size_t k = base; k < entities_.size(); ++k) extent = std::max<std::size_t>(extent, std::size_t{ecs::toIndex(entities_[k])} + 1);
        if (pendingCode_.size() < extent) pendingCode_.resize(extent, 0);
        for (std::size_t k = base; k < entities_.size(); ++k) pendingCode_[ecs::toIndex(entities_[k])] = codes_[k];
    }

    // Writes every gathered code, in order, and forgets them. When each entity is written
    // once, holds no code yet and every copy reading through it holds its own (or gets it
    // earlier in the batch), each write is a plain append and the storage takes them all at
    // once; otherwise they go one by one. Locks: the caller holds registryMutex exclusively.
    void write(ecs::Registry& registry) {
        if (entities_.empty()) return;
        if (appendsOnly(registry)) {
            registry.storage<AtomHybridizationComponent>().appendBatch(
                std::span<const ecs::Entity>(entities_), [&](std::size_t i) { return AtomHybridizationComponent{codes_[i]}; });
        } else {
            for (std::size_t i = 0; i < entities_.size(); ++i)
                registry.emplaceOrReplace<AtomHybridizationComponent>(entities_[i], codes_[i]);
        }
        for (const ecs::Entity e : entities_) pendingCode_[ecs::toIndex(e)] = 0;
        entities_.clear();
        codes_.clear();
    }

private:
    // Locks: the caller holds registryMutex (the checks read it on every core).
    bool appendsOnly(const ecs::Registry& registry) {
        const auto* storage = registry.find<AtomHybridizationComponent>();
        const std::size_t count = entities_.size();
        firstWrite_.resize(pendingCode_.size(), kNever);
        bool once = true;
        std::size_t marked = 0;
        for (; marked < count && once; ++marked) {
            std::uint32_t& at = firstWrite_[ecs::toIndex(entities_[marked])];
            once = at == kNever;
            if (once) at = static_cast<std::uint32_t>(marked);
        }
        std::vector<char> appendsIn(chunkCount(count, 4096), once ? 1 : 0);
        if (once) {
            forEachChunk(count, 4096, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
                bool appends = true;
                for (std::size_t k = begin; k < end && appends; ++k) {
                    const ecs::Entity e = entities_[k];
                    appends = storage == nullptr || storage->heldId(ecs::toIndex(e)) == ecs::null;
                    registry.forEachReader(e, [&](ecs::Entity reader) {
                        const std::uint32_t r = ecs::toIndex(reader);
                        const bool earlier = r < firstWrite_.size() && firstWrite_[r] < k;
                        appends = appends && (earlier || (storage != nullptr && storage->contains(reader)));
                    });
                }
                appendsIn[chunk] = appends ? 1 : 0;
            });
        }
        const bool appends = once && std::find(appendsIn.begin(), appendsIn.end(), 0) == appendsIn.end();
        for (std::size_t k = 0; k < marked; ++k) firstWrite_[ecs::toIndex(entities_[k])] = kNever;
        return appends;
    }

    static constexpr std::uint32_t kNever = 0xFFFFFFFFu;
    const SerialIndex& sites_;
    std::vector<std::uint8_t> pendingCode_;  // by entity index; 0 where nothing is gathered
    std::vector<ecs::Entity> entities_;
    std::vector<std::uint8_t> codes_;
    std::vector<std::uint32_t> firstWrite_;  // by entity index: its first place in the batch, or kNever
};

// Atoms measured per block a thread takes.
constexpr std::size_t kAtomsPerBlock = 256;

struct Neighbourhood {
    bool periodic = false;
    std::array<double, 9> orthogonalisation{};
    BondsOfAtoms bonds;  // of the measured atoms, by position; none when periodic
};

// The room one thread's measurements reuse from atom to atom.
struct alignas(64) Scratch {
    std::vector<NeighbourPair> pairs;
    std::vector<ShapeMeasure::Point> points;
    std::vector<std::uint8_t> elements;
    ShapeMeasure measure;
    ShapeMeasure held;  // the shape whose later matchings are put off
    std::vector<double> orbitLeast;  // OrbitLimits' room
    std::vector<std::uint8_t> codes;
    std::vector<char> sameToEnd;
};

// The distances of a centred point set from its mean: the central point's, its ligands'
// in ascending order, and the sum of their squares.
struct RadialProfile {
    double centre = 0.0;
    std::array<double, 12> ligands{};
    std::size_t count = 0;
    double sumSquares = 0.0;
};

RadialProfile radialProfileOf(const std::vector<ShapeMeasure::Point>& points) {
    RadialProfile profile;
    if (points.empty() || points.size() > profile.ligands.size() + 1) return profile;
    const auto length = [](const ShapeMeasure::Point& p) { return std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]); };
    profile.centre = length(points[0]);
    profile.count = points.size() - 1;
    for (std::size_t i = 1; i < points.size(); ++i) profile.ligands[i - 1] = length(points[i]);
    std::sort(profile.ligands.begin(), profile.ligands.begin() + static_cast<std::ptrdiff_t>(profile.count));
    for (const ShapeMeasure::Point& p : points) profile.sumSquares += p[0] * p[0] + p[1] * p[1] + p[2] * p[2];
    return profile;
}

// The profile of each reference shape, centred as a measure centres it, worked out once.
const RadialProfile& referenceProfile(std::uint8_t shapeId) {
    static const std::vector<RadialProfile> table = [] {
        std::vector<RadialProfile> profiles(std::size_t{kShapeCount} + 1);
        ShapeMeasure measure;
        for (std::size_t id = 0; id < profiles.size(); ++id) {
            measure.setReferenceShape(static_cast<std::uint8_t>(id));
            profiles[id] = radialProfileOf(measure.reference);
        }
        return profiles;
    }();
    return table[shapeId <= kShapeCount ? shapeId : 0];
}

// True when no matching of the environment to the shape can measure `ceiling` or less, so
// that its search could change nothing. Σ q·(R p) of any rotation and matching is at most
// Σ |p| |q| over the pairs, and at most the sum of the sorted lengths paired in order; that
// gives a lower limit of every measure, taken with the room for rounding a search's own
// limit takes.
bool noMatchingReaches(const RadialProfile& observed, std::uint8_t shapeId, double ceiling) {
    if (ceiling >= 100.0) return false;
    const RadialProfile& reference = referenceProfile(shapeId);
    if (reference.count != observed.count || observed.count == 0) return false;
    const double norm = std::sqrt(reference.sumSquares * observed.sumSquares);
    if (!(norm > 0.0)) return false;
    double most = reference.centre * observed.centre;
    for (std::size_t i = 0; i < observed.count; ++i) most += reference.ligands[i] * observed.ligands[i];
    most = most * (1.0 + 1e-6) + 1e-9 * norm;
    const double c = std::clamp(most / norm, 0.0, 1.0);
    return 100.0 - (10.0 * c) * (10.0 * c) > ceiling;
}

// Lower limits of the measures of one shape's matchings, one worked out per orbit of the
// shape's rotations for the first matching met in it. A limit worked out below one ceiling
// is a limit still when the ceiling falls; one that lies over its ceiling lies over every
// lower one.
class OrbitLimits {
public:
    OrbitLimits(const ShapeMeasure& measure, std::uint8_t shapeId, std::vector<double>& room)
        : measure_(measure), orbits_(matchingOrbits(shapeId)), limits_(room) {
        limits_.assign(orbits_.count, -1.0);  // -1 where not worked out yet
    }
    double operator()(const ShapeMeasure::Matching& matching, double ceiling) {
        if (orbits_.orbitOf.empty()) return measure_.lowerLimit(matching, ceiling);
        double& limit = limits_[orbits_.orbitOf[matching.rank]];
        if (limit < 0.0) limit = measure_.orbitLowerLimit(matching, ceiling);
        return limit;
    }

private:
    const ShapeMeasure& measure_;
    const MatchingOrbits& orbits_;
    std::vector<double>& limits_;
};

// The reference shapes of each ligand count, listed once.
const std::vector<std::uint8_t>& shapesFor(std::size_t neighbours) {
    static const std::array<std::vector<std::uint8_t>, 8> table = [] {
        std::array<std::vector<std::uint8_t>, 8> shapes;
        for (std::size_t n = 0; n < shapes.size(); ++n) shapes[n] = shapesForVertexCount(n);
        return shapes;
    }();
    return table[neighbours];
}

// The code one atom's neighbours give it, 0 where the table gives none; `position` is the
// atom's place in the measured list. Locks: the caller
// holds registryMutex shared; takes the neighbour-pair cache's mutex briefly.
std::uint8_t codeFromNeighbours(Structure& structure, std::uint32_t atom, std::size_t position, const Neighbourhood& around,
                                Scratch& scratch) {
    const ecs::Registry& registry = structure.registry;
    std::vector<ShapeMeasure::Point>& points = scratch.points;
    std::vector<std::uint8_t>& elements = scratch.elements;
    points.clear();
    elements.clear();
    float lastDistance = 0.0f;
    const auto* own = registry.tryGet<CoordinateComponent>(toEntity(atom));
    points.push_back(own != nullptr ? own->value : Vec3d{});
    const bool transitionMetal = AtomHandle(&structure, atom).isTransitionMetal();
    const auto* ownData = registry.tryGet<AtomDataComponent>(toEntity(atom));
    const std::uint8_t z = ownData != nullptr ? static_cast<std::uint8_t>(ownData->atomicNumber & 0x7F) : 0;
    elements.push_back(z);
    if (around.periodic) {
        const auto& m = around.orthogonalisation;
        structure.neighbourPairCache.bondedPairsOf(atom, scratch.pairs);
        for (const NeighbourPair& p : scratch.pairs) {
            if (isWeakOrNoBond(p.type)) continue;
            const std::uint32_t other = p.firstAtom == atom ? p.secondAtom : p.firstAtom;
            const auto* f = registry.tryGet<FractionalCoordinateComponent>(toEntity(other));
            const Vec3d fp = f != nullptr ? f->value : Vec3d{};
            const Vec3d g3{fp[0] + p.shift[0], fp[1] + p.shift[1], fp[2] + p.shift[2]};
            points.push_back({m[0] * g3[0] + m[3] * g3[1] + m[6] * g3[2], m[1] * g3[0] + m[4] * g3[1] + m[7] * g3[2],
                              m[2] * g3[0] + m[5] * g3[1] + m[8] * g3[2]});
            const auto* d = registry.tryGet<AtomDataComponent>(toEntity(other));
            elements.push_back(d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0);
            lastDistance = p.distance;
        }
    } else {
        for (const std::uint32_t bond : around.bonds[position]) {
            const auto* c = registry.tryGet<BondRecordComponent>(toEntity(bond));
            if (c == nullptr || isWeakOrNoBond(c->type)) continue;
            const std::uint32_t other = c->first == atom ? c->second : c->first;
            const auto* oc = registry.tryGet<CoordinateComponent>(toEntity(other));
            points.push_back(oc != nullptr ? oc->value : Vec3d{});
            const auto* d = registry.tryGet<AtomDataComponent>(toEntity(other));
            elements.push_back(d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0);
            const std::optional<BondAxis> axis = bondAxisOf(registry, bond);
            lastDistance = axis ? axis->length : 0.0f;
        }
    }

    const std::size_t neighbours = points.size() - 1;
    const std::uint8_t g = elementBondData[z].group;
    const bool light = z <= 10 || z > 118;
    if (neighbours == 0 || neighbours > 7) return 10;
    if (neighbours == 1) {
        const float d = std::fabs(lastDistance);
        if (g == 17) return 5;
        if ((g == 15 || g == 16) && d > 0.0f) {
            const float r0 = bondValenceR0(z, elements[1]);
            if (r0 <= 0.0f) return 5;
            const float s = std::exp(2.7027028f * (r0 - d));
            if (g == 15) return s <= 1.35f ? 5 : (s <= 2.2f ? 3 : 2);
            return s <= 1.35f ? 5 : 3;
        }
        return 10;
    }
    // One measure object takes each reference shape in turn: a search reads only the
    // points and the shape, so this is the search a fresh copy per shape would make.
    ShapeMeasure& prepared = scratch.measure;
    prepared.setPoints(points);
    const RadialProfile profile = radialProfileOf(prepared.observed);
    const std::vector<std::uint8_t>& shapes = shapesFor(neighbours);
    // When every candidate shape gives this atom the same code (all four-coordinate shapes
    // of a light atom do), the best fit only decides whether some fit is close enough, and
    // the first close matching settles that.
    const auto codeOf = [&](std::uint8_t id) { return codeForShape(shapeLabel(id), light, transitionMetal, g); };
    const bool oneCode = !shapes.empty() && std::all_of(shapes.begin(), shapes.end(), [&](std::uint8_t id) {
        return codeOf(id) == codeOf(shapes.front());
    });
    if (oneCode) {
        const std::uint8_t code = codeOf(shapes.front());
        if (code == 10) return 10;
        // The first matching of each shape first: for a regular environment that of its
        // own shape is already close.
        for (const std::uint8_t id : shapes) {
            prepared.setReferenceShape(id);
            if (prepared.anyMatchingWithin(5.0, 1)) return code;
        }
        // A shape none of whose matchings can come within 5 is not searched through, nor a
        // matching whose orbit's limit lies above 5.
        for (const std::uint8_t id : shapes) {
            if (noMatchingReaches(profile, id, 5.0)) continue;
            prepared.setReferenceShape(id);
            OrbitLimits limitOf(prepared, id, scratch.orbitLeast);
            for (ShapeMeasure::Matching matching = prepared.firstMatching(); matching.valid;
                 ShapeMeasure::nextMatching(matching)) {
                if (limitOf(matching, 5.0) > 5.0) continue;
                double m = 100.0;
                if (!prepared.fitMeasure(matching, m)) break;
                if (m <= 5.0) return code;
            }
        }
        return 10;
    }
    // Every matching of every shape in turn, the best kept as a search of each shape's own
    // best would keep it (a later fit replaces it only when strictly lower). The answer is
    // the code of the best shape when that fit is close enough, and none otherwise: so only
    // fits within 5 are kept, and a matching whose fit provably lies above 5 or above the
    // best so far is not fitted at all, as it could not change the answer. Once the best so
    // far is close enough and every shape still to come gives its code, no later fit can
    // change the answer either, and the search stops there.
    std::vector<std::uint8_t>& codes = scratch.codes;
    std::vector<char>& sameToEnd = scratch.sameToEnd;  // shapes k and later all give codes[k]
    codes.resize(shapes.size());
    sameToEnd.resize(shapes.size());
    for (std::size_t k = shapes.size(); k-- > 0;) {
        codes[k] = codeOf(shapes[k]);
        sameToEnd[k] = k + 1 == shapes.size() || (sameToEnd[k + 1] != 0 && codes[k + 1] == codes[k]);
    }
    double best = 5.0;  // the best fit kept so far, or the limit while there is none
    std::uint8_t bestShape = 0;
    std::uint8_t bestCode = 10;
    // The matchings of the best shape after its kept fit are put off: they can only lower
    // that shape's own best, which leaves the answer as it is. The best matters again only
    // when a fit of a later shape is to be compared with it, so they are measured, in their
    // order, before any such fit. A later matching that the best before them already rules
    // out is ruled out by the lower best they would leave as well.
    ShapeMeasure& held = scratch.held;
    ShapeMeasure::Matching heldNext;  // the first put off; not valid while none are
    const auto measureHeld = [&] {
        for (; heldNext.valid; ShapeMeasure::nextMatching(heldNext)) {
            if (held.lowerLimit(heldNext, best) > best) continue;
            double m = 100.0;
            if (!held.fitMeasure(heldNext, m)) break;
            best = std::min(best, m);
        }
        heldNext.valid = false;
    };
    for (std::size_t k = 0; k < shapes.size(); ++k) {
        if (bestShape != 0 && sameToEnd[k] != 0 && codes[k] == bestCode) return bestCode;
        if (noMatchingReaches(profile, shapes[k], best)) continue;  // no fit of it could be kept
        prepared.setReferenceShape(shapes[k]);
        OrbitLimits limitOf(prepared, shapes[k], scratch.orbitLeast);
        for (ShapeMeasure::Matching matching = prepared.firstMatching(); matching.valid;
             ShapeMeasure::nextMatching(matching)) {
            if (limitOf(matching, best) > best) continue;
            if (heldNext.valid) {
                measureHeld();
                if (limitOf(matching, best) > best) continue;
            }
            double m = 100.0;
            if (!prepared.fitMeasure(matching, m)) break;
            if (m < best || (bestShape == 0 && m <= best)) {
                best = m;
                bestShape = shapes[k];
                bestCode = codes[k];
                if (sameToEnd[k] != 0) return bestCode;
                held = prepared;
                heldNext = matching;
                ShapeMeasure::nextMatching(heldNext);
                break;
            }
        }
    }
    return bestCode;
}

}  // namespace

bool DetermineHybridization::execute(Structure& structure) {
    const SerialIndex sites(structure);
    const bool periodic = hasValidUnitCell(structure);
    EntityList set = structure.entityLists.copy(periodic ? &EntityListCache::unitCellAtoms : &EntityListCache::atoms);
    if (resetAll == 1) {
        std::unique_lock lock(structure.registryMutex);
        if (auto* storage = structure.registry.find<AtomHybridizationComponent>())
            for (AtomHybridizationComponent& h : storage->values()) h.value = 0;
    }
    Neighbourhood around;
    around.periodic = periodic;
    PendingCodes pending(sites);
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        keepInOrder(set, 4096, [&](std::uint32_t atom) { return hybridizationOf(registry, atom) == 0; });
        // The codes the element alone gives, in list order.
        pending.addEach(registry, set, [&](std::size_t i) { return codeFromElement(registry, set[i]); });
    }
    {
        std::unique_lock lock(structure.registryMutex);
        pending.write(structure.registry);
    }
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        keepInOrder(set, 4096, [&](std::uint32_t atom) {
            return registry.valid(toEntity(atom)) && hybridizationOf(registry, atom) == 0;
        });
        around.orthogonalisation = structure.unitCellContext()->orthogonalisation;
    }
    if (!periodic) around.bonds = structure.bondManager.bondsOfAtoms(set);

    // The first atom of each site is measured up front on every core; a later atom of the
    // same site only when the first gave no code, as the one-by-one pass did.
    std::vector<char> measured(set.size(), 0);
    {
        std::vector<std::int32_t> serials(set.size());
        std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
        std::int32_t highest = 0;
        for (std::size_t i = 0; i < set.size(); ++i) {
            serials[i] = sites.serialOf(set[i]);
            if (serials[i] == 0) continue;
            lowest = std::min(lowest, serials[i]);
            highest = std::max(highest, serials[i]);
        }
        if (lowest >= 1 && static_cast<std::size_t>(highest) <= 2 * set.size() + 64) {
            // Serials counted from 1 with few gaps: the first atom met of each is marked.
            std::vector<char> met(static_cast<std::size_t>(highest) + 1, 0);
            for (std::size_t i = 0; i < set.size(); ++i) {
                if (serials[i] == 0) {
                    measured[i] = 1;
                } else if (met[static_cast<std::size_t>(serials[i])] == 0) {
                    met[static_cast<std::size_t>(serials[i])] = 1;
                    measured[i] = 1;
                }
            }
        } else {
            // (serial, position) sorted: the first of each run is the site's first atom.
            std::vector<std::pair<std::int32_t, std::uint32_t>> bySerial;
            bySerial.reserve(set.size());
            for (std::size_t i = 0; i < set.size(); ++i) {
                if (serials[i] == 0) measured[i] = 1;
                else bySerial.emplace_back(serials[i], static_cast<std::uint32_t>(i));
            }
            std::sort(bySerial.begin(), bySerial.end());
            for (std::size_t k = 0; k < bySerial.size(); ++k)
                if (k == 0 || bySerial[k].first != bySerial[k - 1].first) measured[bySerial[k].second] = 1;
        }
    }
    std::vector<std::uint8_t> codes(set.size(), 0);
    std::vector<Scratch> scratch(chunkCount(set.size(), kAtomsPerBlock));
    forEachBlock(set.size(), kAtomsPerBlock, [&](std::size_t begin, std::size_t end, std::size_t worker) {
        std::shared_lock lock(structure.registryMutex);
        for (std::size_t i = begin; i < end; ++i)
            if (measured[i] != 0) codes[i] = codeFromNeighbours(structure, set[i], i, around, scratch[worker]);
    });

    // The codes go to their sites in list order; an atom whose site gained one already is
    // passed over, and one left unmeasured (its site's first atom gave none) is measured
    // when the pass reaches it. When every atom is the first of its site, no code gathered
    // reaches another atom of the list: all are gathered at once.
    std::size_t i = 0;
    if (std::all_of(measured.begin(), measured.end(), [](char m) { return m != 0; })) {
        {
            std::shared_lock lock(structure.registryMutex);
            const ecs::Registry& registry = structure.registry;
            pending.addEach(registry, set, [&](std::size_t k) -> std::uint8_t {
                const std::uint32_t atom = set[k];
                return registry.valid(toEntity(atom)) && hybridizationOf(registry, atom) == 0 ? codes[k] : 0;
            });
        }
        std::unique_lock lock(structure.registryMutex);
        pending.write(structure.registry);
        i = set.size();
    }
    while (i < set.size()) {
        {
            std::shared_lock lock(structure.registryMutex);
            for (; i < set.size(); ++i) {
                const std::uint32_t atom = set[i];
                if (!structure.registry.valid(toEntity(atom)) || pending.hasCode(structure.registry, atom)) continue;
                if (measured[i] == 0) break;
                if (codes[i] != 0) pending.add(structure.registry, atom, codes[i]);
            }
        }
        {
            std::unique_lock lock(structure.registryMutex);
            pending.write(structure.registry);
        }
        if (i < set.size()) {
            std::shared_lock lock(structure.registryMutex);
            codes[i] = codeFromNeighbours(structure, set[i], i, around, scratch.front());
            measured[i] = 1;
        }
    }
    return true;
}
