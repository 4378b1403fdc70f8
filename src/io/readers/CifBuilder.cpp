#include <algorithm>
#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "io/readers/CifReader.h"
#include "io/readers/ReaderSupport.h"
#include "scene/Composition.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/operations/UpdateOperations.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/OperatorGroup.h"
#include "scene/reference/SpaceGroupTable.h"
#include "scene/reference/UnitCell.h"

namespace {

struct Site {
    std::uint32_t entity = 0;
    std::int32_t serial = 0;
    std::uint8_t element = 0;
    float occupancy = 1.0f;
    Scene::Vec3d fractional{};
    Scene::Vec3f cartesian{};
};

// Makes a list's slots without writing them when it is sized, so that the thread that
// fills a slot first touches its page (collectSites fills the slots on every core); copies
// are made as usual.
template <class T>
struct FilledInPlace : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = FilledInPlace<U>;
    };
    FilledInPlace() = default;
    template <class U>
    FilledInPlace(const FilledInPlace<U>&) noexcept {}
    template <class U>
    void construct(U*) noexcept {}
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using SiteList = std::vector<Site, FilledInPlace<Site>>;

// Points by integer grid cell, for lookups within a small radius. Built once from every
// point: the cells are found and hashed on every core, counted into buckets and scattered
// into one flat array, so a large crystal costs no chained inserts on one thread. Each
// entry keeps a tag from its cell's hash, which leaves only the rare points of a colliding
// cell to the caller's distance test.
struct GridKey {
    std::int64_t x, y, z;
};

class CellGrid {
public:
    // cellOf(i, key) says whether point i of [0, count) takes part and sets its cell; it
    // runs on every core, once for each point.
    template <class CellOf>
    CellGrid(std::size_t count, CellOf&& cellOf) {
        if (count > kMostPoints) {
            throw std::length_error("too many points for one grid");
        }
        std::size_t buckets = 64;
        while (buckets < 2 * count) {
            buckets *= 2;
        }
        mask_ = buckets - 1;
        std::vector<Entry> slots(count, Entry{kUnused, 0});  // the bucket and tag of each point
        std::vector<std::atomic<std::uint32_t>> counts(buckets);
        forEachBlock(count, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                GridKey key{};
                if (cellOf(i, key)) {
                    slots[i] = slotOf(key);
                    counts[slots[i].point].fetch_add(1, std::memory_order_relaxed);
                }
            }
        });
        starts_.resize(buckets + 1);
        std::uint32_t total = 0;
        for (std::size_t b = 0; b < buckets; ++b) {
            starts_[b] = total;
            total += counts[b].load(std::memory_order_relaxed);
        }
        starts_[buckets] = total;
        for (std::size_t b = 0; b < buckets; ++b) {
            counts[b].store(starts_[b], std::memory_order_relaxed);
        }
        entries_.resize(total);
        forEachBlock(count, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                if (slots[i].point != kUnused) {
                    const std::uint32_t at = counts[slots[i].point].fetch_add(1, std::memory_order_relaxed);
                    entries_[at] = {static_cast<std::uint32_t>(i), slots[i].tag};
                }
            }
        });
        // The scatter leaves each bucket in the order the threads reached it; by point it
        // is the same on every run.
        forEachBlock(buckets, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t b = begin; b < end; ++b) {
                if (starts_[b + 1] - starts_[b] > 1) {
                    std::sort(entries_.begin() + starts_[b], entries_.begin() + starts_[b + 1],
                              [](const Entry& l, const Entry& r) { return l.point < r.point; });
                }
            }
        });
    }

    // Calls visit(point) for the points of the cell (and, rarely, of a cell whose hash
    // collides with it) in ascending order, until it returns true.
    template <class Visit>
    void visitCell(const GridKey& key, Visit&& visit) const {
        const Entry slot = slotOf(key);
        for (std::uint32_t e = starts_[slot.point]; e < starts_[slot.point + 1]; ++e) {
            if (entries_[e].tag == slot.tag && visit(static_cast<std::size_t>(entries_[e].point))) {
                return;
            }
        }
    }

private:
    // Buckets (twice the points) and entries are numbered in 32 bits.
    static constexpr std::size_t kMostPoints = std::size_t{1} << 30;
    static constexpr std::uint32_t kUnused = static_cast<std::uint32_t>(-1);

    // A point of the grid, or (in slotOf) a bucket, with the tag of its cell.
    struct Entry {
        std::uint32_t point;
        std::uint32_t tag;
    };

    static std::uint64_t hashOf(const GridKey& k) {
        std::uint64_t h = static_cast<std::uint64_t>(k.x) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(k.y) * 0xC2B2AE3D27D4EB4Full;
        h ^= static_cast<std::uint64_t>(k.z) * 0x165667B19E3779F9ull;
        h ^= h >> 29;
        h *= 0xBF58476D1CE4E5B9ull;
        return h ^ (h >> 32);
    }

    // The eight cells of a 2x2x2 block share the hash of the block and take neighbouring
    // buckets, so a lookup of the eight cells around a point reads a few cache lines, not
    // eight scattered ones.
    Entry slotOf(const GridKey& key) const {
        const std::uint64_t block = hashOf(GridKey{key.x >> 1, key.y >> 1, key.z >> 1});
        const std::uint64_t within = static_cast<std::uint64_t>(((key.x & 1) << 2) | ((key.y & 1) << 1) | (key.z & 1));
        return {static_cast<std::uint32_t>(((block << 3) | within) & mask_), static_cast<std::uint32_t>(block >> 32)};
    }

    std::size_t mask_ = 0;
    std::vector<std::uint32_t> starts_;  // bucket b holds entries_[starts_[b], starts_[b + 1])
    std::vector<Entry> entries_;
};

// A site written a little off a symmetry element (0.3330, 0.6670 beside a three-fold axis)
// goes onto it: to the mean of its images that lie within 1.5e-3 of it in every coordinate
// (modulo lattice vectors), which is where the operations that keep the element in place
// take it. Its images then coincide instead of crowding round the element.
Scene::Vec3d onNearbySymmetryElement(const Scene::Vec3d& f, const std::vector<SymmetryOperation>& operations) {
    constexpr double kNear = 1.5e-3;
    Scene::Vec3d sum{};
    std::size_t count = 0;
    for (const SymmetryOperation& op : operations) {
        Scene::Vec3d d;
        bool near = true;
        for (std::size_t r = 0; r < 3 && near; ++r) {
            d[r] = op.rotation[3 * r] * f[0] + op.rotation[3 * r + 1] * f[1] + op.rotation[3 * r + 2] * f[2] +
                   op.translation[r] - f[r];
            d[r] -= std::round(d[r]);
            near = std::fabs(d[r]) <= kNear;
        }
        if (!near) continue;
        for (std::size_t r = 0; r < 3; ++r) sum[r] += f[r] + d[r];
        ++count;
    }
    if (count < 2) return f;  // the identity alone
    return {sum[0] / static_cast<double>(count), sum[1] / static_cast<double>(count),
            sum[2] / static_cast<double>(count)};
}

// The mixed-site warning names this many left-out occupants and counts the rest.
constexpr std::size_t kNamedMixedSites = 8;

// Cells several times the tolerance wide, so that most points lie far enough inside their
// cell for a partner within the tolerance to be in the same cell; only a point within
// kReach of a face also looks in the neighbour beyond it. kReach is the tolerance and a
// quarter more for rounding. The fractional cell divides 1 exactly (a power of two).
constexpr double kReach = 1.25e-3;  // the duplicate test allows 1e-3 per component, mixed sites 1e-3 Å
constexpr std::int64_t kFractionalCells = 128;
constexpr double kFractionalCell = 1.0 / static_cast<double>(kFractionalCells);
constexpr double kCartesianCell = 8e-3;  // Å

// The cell of a coordinate and, when it lies within kReach of a face, the neighbour beyond
// that face: one or two cells.
struct CellSpan {
    std::array<std::int64_t, 2> cells;
    std::size_t count;
};

CellSpan cellSpan(double value, double cell) {
    const double scaled = value / cell;
    const double index = std::floor(scaled);
    const std::int64_t c = static_cast<std::int64_t>(index);
    const double within = scaled - index;
    const double reach = kReach / cell;
    if (within < reach) return {{c, c - 1}, 2};
    if (within > 1.0 - reach) return {{c, c + 1}, 2};
    return {{c, c}, 1};
}

std::int64_t cellOf(double value, double cell) { return static_cast<std::int64_t>(std::floor(value / cell)); }

std::int64_t wrap(std::int64_t cell) { return ((cell % kFractionalCells) + kFractionalCells) % kFractionalCells; }

bool finite(const Scene::Vec3d& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Visits the points of the cells; visit(point) returning true ends its cell, whose later
// points all have larger numbers.
template <class Visit>
void visitNear(const CellGrid& grid, const CellSpan (&spans)[3], bool wrapped, Visit&& visit) {
    for (std::size_t i = 0; i < spans[0].count; ++i) {
        const std::int64_t x = wrapped ? wrap(spans[0].cells[i]) : spans[0].cells[i];
        for (std::size_t j = 0; j < spans[1].count; ++j) {
            const std::int64_t y = wrapped ? wrap(spans[1].cells[j]) : spans[1].cells[j];
            for (std::size_t k = 0; k < spans[2].count; ++k) {
                const std::int64_t z = wrapped ? wrap(spans[2].cells[k]) : spans[2].cells[k];
                grid.visitCell(GridKey{x, y, z}, visit);
            }
        }
    }
}

// Marks every site that some operation maps an earlier unmarked site of the same element
// onto (within 1e-3 in each fractional coordinate, modulo lattice translations). Every
// site's images go into a grid; each site then finds its first earlier partner on every
// core, and one pass in site order marks the sites whose partner is unmarked. Only a site
// whose first partner was itself marked looks again, for an unmarked one: sites that share
// one position cost one partner each, however many there are.
std::vector<bool> symmetryDuplicates(const SiteList& sites, const std::vector<SymmetryOperation>& operations) {
    std::vector<bool> marked(sites.size(), false);
    if (operations.empty()) {
        return marked;
    }
    // Image i is that of site i / operations.size() under operation i % operations.size();
    // it is worked out again where it is needed rather than held.
    const std::size_t perSite = operations.size();
    const auto imageOf = [&](std::size_t i) {
        const Scene::Vec3d& f = sites[i / perSite].fractional;
        const SymmetryOperation& op = operations[i % perSite];
        Scene::Vec3d image;
        for (std::size_t r = 0; r < 3; ++r) {
            image[r] = op.rotation[3 * r] * f[0] + op.rotation[3 * r + 1] * f[1] + op.rotation[3 * r + 2] * f[2] +
                       op.translation[r];
        }
        return image;
    };
    const CellGrid grid(sites.size() * perSite, [&](std::size_t i, GridKey& key) {
        if (!finite(sites[i / perSite].fractional)) {
            return false;
        }
        const Scene::Vec3d image = imageOf(i);
        if (!finite(image)) {
            return false;
        }
        key = {wrap(cellOf(image[0] - std::floor(image[0]), kFractionalCell)),
               wrap(cellOf(image[1] - std::floor(image[1]), kFractionalCell)),
               wrap(cellOf(image[2] - std::floor(image[2]), kFractionalCell))};
        return true;
    });
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    // The first earlier site of the same element with an image on site j that `eligible`
    // lets through; kNone when there is none.
    const auto firstPartner = [&](std::size_t j, auto&& eligible) {
        const Scene::Vec3d& f = sites[j].fractional;
        if (!finite(f)) {
            return kNone;
        }
        const Scene::Vec3d reduced{f[0] - std::floor(f[0]), f[1] - std::floor(f[1]), f[2] - std::floor(f[2])};
        const CellSpan cells[3] = {cellSpan(reduced[0], kFractionalCell), cellSpan(reduced[1], kFractionalCell),
                                   cellSpan(reduced[2], kFractionalCell)};
        std::size_t first = kNone;
        visitNear(grid, cells, true, [&](std::size_t index) {
            const std::size_t owner = index / perSite;
            if (owner >= j || owner >= first) {
                return true;
            }
            if (sites[owner].element != sites[j].element || !eligible(owner)) {
                return false;
            }
            const Scene::Vec3d image = imageOf(index);
            double squared = 0.0;
            for (std::size_t k = 0; k < 3; ++k) {
                double d = f[k] - image[k];
                d -= std::round(d);
                squared += d * d;
            }
            if (squared < 1e-6) {
                first = owner;
                return true;
            }
            return false;
        });
        return first;
    };
    std::vector<std::size_t> partner(sites.size(), kNone);
    forEachBlock(sites.size(), 1024, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t j = begin; j < end; ++j) {
            partner[j] = firstPartner(j, [](std::size_t) { return true; });
        }
    });
    for (std::size_t j = 0; j < sites.size(); ++j) {
        if (partner[j] == kNone) {
            continue;
        }
        marked[j] = !marked[partner[j]] ||
                    firstPartner(j, [&](std::size_t owner) { return !marked[owner]; }) != kNone;
    }
    return marked;
}

// For every site the first earlier site that shares its position (within 1e-3 Å), or the
// site itself. All sites go into the grid first; each then looks for earlier ones, on every
// core.
std::vector<std::size_t> mixedSitePartners(const SiteList& sites) {
    // Beyond 1e12 Å the cell index would leave the integer range; such sites are compared
    // with nothing.
    const auto comparable = [](const Scene::Vec3f& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::fabs(p[0]) <= 1e12f &&
               std::fabs(p[1]) <= 1e12f && std::fabs(p[2]) <= 1e12f;
    };
    const CellGrid grid(sites.size(), [&](std::size_t j, GridKey& key) {
        const Scene::Vec3f& p = sites[j].cartesian;
        if (!comparable(p)) {
            return false;
        }
        key = {cellOf(p[0], kCartesianCell), cellOf(p[1], kCartesianCell), cellOf(p[2], kCartesianCell)};
        return true;
    });
    std::vector<std::size_t> partners(sites.size());
    forEachBlock(sites.size(), 1024, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t j = begin; j < end; ++j) {
            partners[j] = j;
            const Scene::Vec3f& p = sites[j].cartesian;
            if (!comparable(p)) {
                continue;
            }
            const CellSpan cells[3] = {cellSpan(p[0], kCartesianCell), cellSpan(p[1], kCartesianCell),
                                       cellSpan(p[2], kCartesianCell)};
            // Points come in ascending order: past the best so far, a cell has nothing better.
            visitNear(grid, cells, false, [&](std::size_t k) {
                if (k >= partners[j]) {
                    return true;
                }
                const Scene::Vec3f& q = sites[k].cartesian;
                const float d0 = p[0] - q[0];
                const float d1 = p[1] - q[1];
                const float d2 = p[2] - q[2];
                if (d0 * d0 + d1 * d1 + d2 * d2 < 1e-6f) {
                    partners[j] = k;
                    return true;
                }
                return false;
            });
        }
    });
    return partners;
}

// The occupants of one position: the first listed site and those that share it with it.
struct MixedSite {
    std::size_t kept = 0;
    std::vector<std::size_t> dropped;
};

// Groups the sites that share a position; each group keeps its occupant of largest
// occupancy (the first listed of equal ones) and drops the others. Only groups of two or
// more, in the order of their first site.
std::vector<MixedSite> mixedSites(const SiteList& sites) {
    const std::vector<std::size_t> partners = mixedSitePartners(sites);
    constexpr std::size_t kNoGroup = static_cast<std::size_t>(-1);
    std::vector<std::size_t> root(sites.size());
    std::vector<std::size_t> groupOfRoot;  // filled on the first shared position only
    std::vector<std::vector<std::size_t>> groups;
    for (std::size_t j = 0; j < sites.size(); ++j) {
        root[j] = partners[j] == j ? j : root[partners[j]];
        if (root[j] == j) {
            continue;
        }
        if (groupOfRoot.empty()) {
            groupOfRoot.assign(sites.size(), kNoGroup);
        }
        std::size_t& group = groupOfRoot[root[j]];
        if (group == kNoGroup) {
            group = groups.size();
            groups.push_back({root[j]});
        }
        groups[group].push_back(j);
    }
    std::vector<MixedSite> mixed;
    mixed.reserve(groups.size());
    for (const std::vector<std::size_t>& members : groups) {
        MixedSite site;
        site.kept = members.front();
        for (std::size_t m : members) {
            if (sites[m].occupancy > sites[site.kept].occupancy) {
                site.kept = m;
            }
        }
        for (std::size_t m : members) {
            if (m != site.kept) {
                site.dropped.push_back(m);
            }
        }
        mixed.push_back(std::move(site));
    }
    return mixed;
}

void deleteMarked(Structure& structure, const SiteList& sites, const std::vector<bool>& marked) {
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

SiteList collectSites(Structure& structure) {
    const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    SiteList sites(atoms.size());
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const ecs::Entity e = toEntity(atoms[i]);
            Site& site = *::new (static_cast<void*>(&sites[i])) Site{};
            site.entity = atoms[i];
            if (const auto* atomId = registry.tryGet<Scene::AtomIDComponent>(e)) {
                site.serial = atomId->serial;
            }
            if (const auto* data = registry.tryGet<Scene::AtomDataComponent>(e)) {
                site.element = data->atomicNumber;
            }
            if (const auto* f = registry.tryGet<Scene::FractionalCoordinateComponent>(e)) {
                site.fractional = f->value;
            }
            if (const auto* occupancy = registry.tryGet<Scene::OccupancyComponent>(e)) {
                site.occupancy = occupancy->value;
            }
            if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e)) {
                site.cartesian = {static_cast<float>(c->value[0]), static_cast<float>(c->value[1]),
                                  static_cast<float>(c->value[2])};
            }
        }
    });
    return sites;
}

// The name under a lock the caller holds.
std::string_view rawName(const ecs::Registry& registry, std::uint32_t id) {
    const auto* tag = registry.tryGet<Scene::TagComponent>(toEntity(id));
    return tag != nullptr ? std::string_view(tag->value) : std::string_view();
}

// The images within 1.5e-3 of a position in every coordinate count as the position itself,
// as onNearbySymmetryElement takes them.
bool sameSite(const Scene::Vec3d& a, const Scene::Vec3d& b) {
    for (std::size_t r = 0; r < 3; ++r) {
        const double d = a[r] - b[r];
        if (std::fabs(d - std::round(d)) > 1.5e-3) return false;
    }
    return true;
}

Scene::Vec3d applied(const SymmetryOperation& op, const Scene::Vec3d& f) {
    Scene::Vec3d image;
    for (std::size_t r = 0; r < 3; ++r) {
        image[r] = op.rotation[3 * r] * f[0] + op.rotation[3 * r + 1] * f[1] + op.rotation[3 * r + 2] * f[2] +
                   op.translation[r];
    }
    return image;
}

// The origin choice a setting of a group with two stands for: 2 puts a centre of symmetry
// at the origin.
int originChoiceOf(const SpaceGroupSetting& setting) { return !setting.hall.empty() && setting.hall[0] == '-' ? 2 : 1; }

// The setting of the same group and axes with the other origin; 0 when the group has one.
std::int16_t otherOrigin(std::int16_t code) {
    const SpaceGroupSetting& setting = findSpaceGroupSetting(code);
    if (setting.code == 0) return 0;
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        if (row.code / 100 == code / 100 && row.code != code && row.hermannMauguin == setting.hermannMauguin &&
            originChoiceOf(row) != originChoiceOf(setting)) {
            return row.code;
        }
    }
    return 0;
}

// How many of the sites with a multiplicity in the file have that many images under the
// setting (the first few hundred tell).
std::size_t multiplicitiesFitting(const SiteList& sites, const std::vector<std::uint16_t>& multiplicities,
                                  const SpaceGroupSetting& setting) {
    std::size_t fitting = 0;
    std::size_t looked = 0;
    for (const Site& site : sites) {
        const std::size_t index = static_cast<std::size_t>(site.serial) - 1;
        if (site.serial < 1 || index >= multiplicities.size() || multiplicities[index] == 0) continue;
        if (++looked > 256) break;
        std::size_t fixing = 0;
        for (std::size_t k = 0; k < setting.operatorCount; ++k) {
            if (sameSite(applied(setting.operators[k], site.fractional), site.fractional)) ++fixing;
        }
        if (fixing > 0 && setting.operatorCount / fixing == multiplicities[index]) ++fitting;
    }
    return fitting;
}

// The shortest distance between two atoms that the setting makes of the fully occupied
// sites, images of one site on one position counted once; infinity for files too large to
// look at this way.
double shortestFullContact(const SiteList& sites, const SpaceGroupSetting& setting, const CifBlock& block) {
    constexpr std::size_t kMostImages = 2048;
    std::vector<Scene::Vec3d> images;
    for (const Site& site : sites) {
        if (site.occupancy < 0.999f) continue;
        const std::size_t first = images.size();
        for (std::size_t k = 0; k < setting.operatorCount; ++k) {
            const Scene::Vec3d image = applied(setting.operators[k], site.fractional);
            bool known = false;
            for (std::size_t i = first; i < images.size() && !known; ++i) known = sameSite(images[i], image);
            if (!known) images.push_back(image);
            if (images.size() > kMostImages) return std::numeric_limits<double>::infinity();
        }
    }
    const Scene::UnitCellContext cell(setting.code, block.a, block.b, block.c, block.alpha, block.beta, block.gamma);
    double shortest = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < images.size(); ++i) {
        for (std::size_t j = i + 1; j < images.size(); ++j) {
            std::array<double, 3> d{};
            for (std::size_t r = 0; r < 3; ++r) d[r] = images[j][r] - images[i][r] - std::round(images[j][r] - images[i][r]);
            const std::array<double, 3> c = cell.fractionalToCartesian(d);
            shortest = std::min(shortest, std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]));
        }
    }
    return shortest;
}

bool inSerialOrder(const SiteList& sites) {
    return std::is_sorted(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.serial < b.serial; });
}

void sortBySerial(SiteList& sites) {
    // Sites come in file order, which is serial order.
    if (inSerialOrder(sites)) {
        return;
    }
    std::stable_sort(sites.begin(), sites.end(), [](const Site& a, const Site& b) { return a.serial < b.serial; });
}

}  // namespace

void CifReader::chooseOrigin(CifBlock& block, Structure& structure, const std::string& title) {
    const std::int16_t other = otherOrigin(static_cast<std::int16_t>(block.settingCode));
    if (other == 0) {
        return;
    }
    ApplyPendingUpdate{}.execute(structure);
    SiteList sites = collectSites(structure);
    sortBySerial(sites);
    const SpaceGroupSetting& named = findSpaceGroupSetting(static_cast<std::int16_t>(block.settingCode));
    const SpaceGroupSetting& alternative = findSpaceGroupSetting(other);
    const std::size_t namedFits = multiplicitiesFitting(sites, siteMultiplicities, named);
    const std::size_t alternativeFits = multiplicitiesFitting(sites, siteMultiplicities, alternative);
    std::string reason;
    const SpaceGroupSetting* chosen = &named;
    if (namedFits != alternativeFits) {
        chosen = alternativeFits > namedFits ? &alternative : &named;
        reason = "the one the site multiplicities of the file fit";
    } else {
        // Fully occupied sites closer than this cannot both be there.
        constexpr double kCollapsed = 0.5;
        const double namedShortest = shortestFullContact(sites, named, block);
        const double alternativeShortest = shortestFullContact(sites, alternative, block);
        if ((namedShortest < kCollapsed) != (alternativeShortest < kCollapsed)) {
            const bool useAlternative = namedShortest < kCollapsed;
            chosen = useAlternative ? &alternative : &named;
            reason = fmt::format("since with origin choice {:d} fully occupied sites would lie {:.3f} Å apart",
                                 originChoiceOf(useAlternative ? named : alternative),
                                 useAlternative ? namedShortest : alternativeShortest);
        } else {
            reason = "as nothing in the file tells the two apart";
        }
    }
    block.settingCode = static_cast<std::uint16_t>(chosen->code);
    addWarning(fmt::format("The space group of structure '{:s}' is named without its origin choice; origin choice "
                           "{:d} of {:s} is used, {:s}.",
                           title, originChoiceOf(*chosen), chosen->hermannMauguin, reason));
}

bool CifReader::buildCifBlock(CifBlock& block, Structure& structure) {
    // The tables are emptied with their room: a million sites' labels and tensors would
    // otherwise stay held through every step that follows the read.
    const auto emptyMaps = [this]() {
        decltype(oxidationNumbers)().swap(oxidationNumbers);
        siteTypeSymbols = SiteTypeSymbols{};
        anisotropicParameters.clear();
        decltype(siteMultiplicities)().swap(siteMultiplicities);
    };
    if (block.sitesRead != 1) {
        emptyMaps();
        return true;
    }
    const std::string title = structureTitle(structure);
    postLoadFlags[PostLoad::AtomNames] = 1;
    postLoadFlags[PostLoad::AsymmetricUnitTagged] = 1;
    // The file's own operations, when no tabulated setting holds them: they act on the atoms
    // and the group is named by the symbol when it is the same group, else by them.
    std::optional<ShiftedSetting> ownSetting;
    if (!block.ownOperators.empty()) {
        ownSetting = findShiftedSetting(block.ownOperators);
        const bool named = block.spaceGroupFixed == 1 || block.spaceGroupMin == block.spaceGroupMax;
        const std::uint16_t namedGroup = block.spaceGroupFixed == 1 ? block.settingCode / 100 : block.spaceGroupMin;
        if (ownSetting) {
            block.settingCode = static_cast<std::uint16_t>(ownSetting->code);
        } else if (named && namedGroup != 0) {
            block.settingCode = block.spaceGroupFixed == 1 ? block.settingCode
                                                           : static_cast<std::uint16_t>(namedGroup * 100);
        } else {
            addWarning(fmt::format("Space group of structure '{:s}' could not be determined.", title));
            emptyMaps();
            return false;
        }
        if (ownSetting && named && namedGroup != ownSetting->code / 100) {
            addWarning(fmt::format("The symmetry operations of structure '{:s}' do not belong to the space group its "
                                   "symbol names; they are used.",
                                   title));
        }
        addWarning(fmt::format("The symmetry operations of structure '{:s}' are a setting of {:s} that the tables do "
                               "not list; the atoms are expanded with these operations.",
                               title, findSpaceGroupSetting(static_cast<std::int16_t>(block.settingCode)).hermannMauguin));
        block.spaceGroupFixed = 1;
        block.settingFromOperations = 1;
    }
    if (block.spaceGroupFixed == 0) {
        if (block.spaceGroupMin != block.spaceGroupMax) {
            addWarning(fmt::format("Space group of structure '{:s}' could not be determined.", title));
            emptyMaps();
            return false;
        }
        block.settingCode = static_cast<std::uint16_t>(block.spaceGroupMin * 100);
        block.spaceGroupFixed = 1;
    }
    postLoadFlags[PostLoad::CellRead] = 1;
    postLoadFlags[PostLoad::SpaceGroupRead] = 1;
    if (block.settingFromOperations == 0) {
        const std::uint16_t byCell = rhombohedralSettingForCell(block.settingCode, block);
        if (byCell != block.settingCode && block.axesNamed == 1) {
            // "R 3 c {rhombohedral axes}" over a hexagonal cell: the cell leaves no doubt.
            addWarning(fmt::format("The space-group symbol of structure '{:s}' names {:s} axes, but the cell has {:s} "
                                   "axes; the axes of the cell are used.",
                                   title, byCell % 100 == 0 ? "rhombohedral" : "hexagonal",
                                   byCell % 100 == 0 ? "hexagonal" : "rhombohedral"));
        }
        block.settingCode = byCell;
    }

    if (block.originNamed == 0 && block.settingFromOperations == 0) {
        chooseOrigin(block, structure, title);
    }

    if (block.atomTypesRead == 1 && !siteTypeSymbols.empty()) {
        ApplyPendingUpdate{}.execute(structure);
        const std::vector<std::uint32_t> atoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        // The last site of a label names its type.
        std::unordered_map<std::string_view, std::string_view> typeOfLabel;
        typeOfLabel.reserve(siteTypeSymbols.size());
        for (std::size_t k = 0; k < siteTypeSymbols.size(); ++k) {
            const auto [label, symbol] = siteTypeSymbols[k];
            typeOfLabel.insert_or_assign(label, symbol);
        }
        std::unique_lock lock(structure.registryMutex);
        for (std::uint32_t id : atoms) {
            const auto type = typeOfLabel.find(rawName(structure.registry, id));
            if (type == typeOfLabel.end()) {
                continue;
            }
            if (const auto number = oxidationNumbers.find(std::string(type->second)); number != oxidationNumbers.end()) {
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
    if (!block.ownOperators.empty()) {
        cell.setOperators(static_cast<std::int16_t>(block.settingCode), normalizedOperatorList(block.ownOperators),
                          ownSetting ? shiftedWyckoffRecords(ownSetting->code, ownSetting->shift)
                                     : std::vector<WyckoffRecord>{});
    }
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
        const bool anisotropic = block.anisotropicRead == 1 && !anisotropicParameters.empty();
        // The displacements of a block of atoms are checked on every core (an eigen
        // decomposition each), then stored in order.
        constexpr std::size_t kBlock = 1 << 15;
        struct Listed {
            bool listed = false;  // named in the anisotropic loop: the style changes
            bool valid = false;   // a positive definite tensor: the displacement is set
            Scene::AtomDisplacementComponent value;
        };
        std::vector<Listed> displacements;
        const std::vector<SymmetryOperation>& operations = installed.operators;
        std::vector<Scene::Vec3d> fractional;
        ecs::Registry& registry = structure.registry;
        // Places are stored through the storages below, past their edit counts.
        structure.cellAtomIndex.markStale();
        auto* fractions = registry.find<Scene::FractionalCoordinateComponent>();
        auto* tuples = registry.find<Scene::CellTupleComponent>();
        auto* positions = registry.find<Scene::CoordinateComponent>();
        const auto* matrices = registry.find<Scene::ModelMatrixComponent>();
        const auto* drawn = registry.find<Scene::AtomComponent>();
        const auto listened = [](ecs::SparseSet* storage) {
            return storage == nullptr || !storage->onUpdate().empty() || !storage->onConstruct().empty();
        };
        const bool quiet = !listened(fractions) && !listened(tuples) && !listened(positions);
        // A listed atom that holds its own displacement (or gets none), style and radius,
        // with none of these storages listened to, takes them in place as well: the
        // ellipsoid style keeps the radius, and an atom without a matrix gets none.
        auto* held = registry.find<Scene::AtomDisplacementComponent>();
        auto* styles = registry.find<Scene::UnionStyleComponent>();
        auto* radii = registry.find<Scene::AtomRadiusComponent>();
        const bool quietStyles =
            quiet && !listened(styles) && !listened(radii) && (held == nullptr || !listened(held));
        for (std::size_t first = 0; first < atoms.size(); first += kBlock) {
            const std::size_t count = std::min(kBlock, atoms.size() - first);
            fractional.assign(count, Scene::Vec3d{});
            forEachChunk(count, 1024, [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t k = begin; k < end; ++k) {
                    const Scene::Vec3d f = AtomHandle(&structure, atoms[first + k]).fractionalCoordinate();
                    fractional[k] = operations.size() > 1 ? onNearbySymmetryElement(f, operations) : f;
                }
            });
            if (anisotropic) {
                displacements.assign(count, Listed{});
                forEachChunk(count, 1024, [&](std::size_t begin, std::size_t end, std::size_t) {
                    for (std::size_t k = begin; k < end; ++k) {
                        const std::array<double, 12>* found =
                            anisotropicParameters.find(rawName(structure.registry, atoms[first + k]));
                        if (found == nullptr) continue;
                        const std::array<double, 12>& u = *found;
                        Listed& d = displacements[k];
                        d.listed = true;
                        d.valid = Scene::displacementFromTensor({u[0], u[1], u[2], u[3], u[4], u[5]}, d.value);
                    }
                });
            }
            // Listed atoms that hold no displacement yet get theirs in one append, in the
            // order the steps below would add them one by one, when nothing listens and no
            // copy reads any of them.
            if (anisotropic && quietStyles) {
                std::vector<ecs::Entity> lacking;
                std::vector<std::uint32_t> lackingAt;
                bool batch = true;
                for (std::size_t k = 0; k < count && batch; ++k) {
                    if (!displacements[k].listed || !displacements[k].valid) continue;
                    const ecs::Entity e = toEntity(atoms[first + k]);
                    if (held != nullptr && held->contains(e)) continue;
                    batch = !registry.hasReaders(e);
                    lacking.push_back(e);
                    lackingAt.push_back(static_cast<std::uint32_t>(k));
                }
                if (batch && !lacking.empty()) {
                    held = &registry.storage<Scene::AtomDisplacementComponent>();
                    held->appendBatch(std::span<const ecs::Entity>(lacking),
                                      [&](std::size_t i) { return displacements[lackingAt[i]].value; });
                }
            }
            // An atom whose values are all its own, read by no copy and neither drawn nor
            // keeping a matrix takes its place (a listed one its displacement and style too,
            // as said above) on every core: the storages keep their layout, and no listener
            // waits to be told.
            std::vector<std::uint8_t> placed(count, 0);
            if (quiet) {
                forEachChunk(count, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
                    for (std::size_t k = begin; k < end; ++k) {
                        const ecs::Entity e = toEntity(atoms[first + k]);
                        auto* f = fractions->tryGet(e);
                        auto* tuple = tuples->tryGet(e);
                        auto* position = positions->tryGet(e);
                        if (f == nullptr || tuple == nullptr || position == nullptr || structure.registry.hasReaders(e) ||
                            (matrices != nullptr && matrices->contains(e)) || (drawn != nullptr && drawn->contains(e)))
                            continue;
                        if (anisotropic && displacements[k].listed) {
                            auto* style = quietStyles ? styles->tryGet(e) : nullptr;
                            auto* displacement =
                                quietStyles && held != nullptr && displacements[k].valid ? held->tryGet(e) : nullptr;
                            if (style == nullptr || !radii->contains(e) ||
                                (displacements[k].valid && displacement == nullptr))
                                continue;
                            if (displacement != nullptr) *displacement = displacements[k].value;
                            style->value = 2;
                        }
                        if (fractional[k] != f->value) {
                            *f = Scene::FractionalCoordinateComponent{fractional[k]};
                            *tuple = Scene::CellTupleComponent{Scene::latticeCellOf(fractional[k])};
                        }
                        *position = Scene::CoordinateComponent{installed.fractionalToCartesian(fractional[k])};
                        placed[k] = 1;
                    }
                });
            }
            for (std::size_t k = 0; k < count; ++k) {
                if (placed[k] != 0) continue;
                const std::uint32_t id = atoms[first + k];
                AtomHandle atom(&structure, id);
                if (anisotropic && displacements[k].listed) {
                    if (displacements[k].valid)
                        structure.registry.emplaceOrReplace<Scene::AtomDisplacementComponent>(
                            toEntity(id), displacements[k].value);
                    atom.setAtomStyle(2);
                }
                if (fractional[k] != atom.fractionalCoordinate()) atom.setFractionalCoordinate(fractional[k]);
                atom.setCoordinate(installed.fractionalToCartesian(fractional[k]));
                atom.updateAtomModelMatrix();
            }
        }
    }

    SiteList listed = collectSites(structure);
    // Sites usually come in serial order; only otherwise is a sorted copy made.
    SiteList sorted;
    if (!inSerialOrder(listed)) {
        sorted = listed;
        sortBySerial(sorted);
    }
    const SiteList& sites = sorted.empty() ? listed : sorted;
    const std::vector<SymmetryOperation> operations = structure.unitCellContext()->operators;
    const std::vector<bool> duplicates = symmetryDuplicates(sites, operations);
    bool deleted = std::find(duplicates.begin(), duplicates.end(), true) != duplicates.end();
    if (deleted) {
        deleteMarked(structure, sites, duplicates);
    }
    sorted = {};
    // Without deletions the sites are still those listed.
    SiteList remaining = deleted ? collectSites(structure) : std::move(listed);
    const std::vector<MixedSite> mixed = mixedSites(remaining);
    // The occupants left out, by the entity of the one kept; keyed by its id once renumbered.
    std::vector<std::pair<std::uint32_t, std::vector<Scene::SiteOccupantsContext::Occupant>>> leftOut;
    if (!mixed.empty()) {
        std::vector<bool> marked(remaining.size(), false);
        std::string names;
        std::size_t named = 0;
        std::size_t unnamed = 0;
        {
            std::shared_lock lock(structure.registryMutex);
            for (const MixedSite& site : mixed) {
                auto& occupants = leftOut.emplace_back(remaining[site.kept].entity,
                                                       std::vector<Scene::SiteOccupantsContext::Occupant>{}).second;
                for (std::size_t d : site.dropped) {
                    marked[d] = true;
                    occupants.push_back({remaining[d].element, remaining[d].occupancy});
                    if (named == kNamedMixedSites) {
                        ++unnamed;
                        continue;
                    }
                    names += fmt::format("{:s}'{:s}' ({:s}, {:.3f}) at '{:s}'", named == 0 ? "" : ", ",
                                         rawName(structure.registry, remaining[d].entity),
                                         elementSymbol(remaining[d].element), remaining[d].occupancy,
                                         rawName(structure.registry, remaining[site.kept].entity));
                    ++named;
                }
            }
        }
        if (unnamed > 0) {
            names += fmt::format(" and {:d} more", unnamed);
        }
        deleteMarked(structure, remaining, marked);
        addWarning("This structure contains 'mixed-sites' which aren't supported yet.");
        addWarning(fmt::format("Each mixed site of structure '{:s}' keeps its occupant of largest occupancy; left out: "
                               "{:s}.",
                               title, names));
        deleted = true;
    }
    if (deleted) {
        SiteList renumbered = collectSites(structure);
        sortBySerial(renumbered);
        std::unique_lock lock(structure.registryMutex);
        std::int32_t number = 0;
        for (const Site& site : renumbered) {
            ++number;
            structure.registry.emplaceOrReplace<Scene::AtomIDComponent>(toEntity(site.entity), number, number);
        }
        if (!leftOut.empty()) {
            Scene::SiteOccupantsContext occupants;
            for (auto& [entity, list] : leftOut) {
                const auto* id = structure.registry.tryGet<Scene::AtomIDComponent>(toEntity(entity));
                if (id != nullptr) {
                    occupants.bySite[id->serial] = std::move(list);
                }
            }
            structure.registry.ctx().insertOrAssign<Scene::SiteOccupantsContext>(std::move(occupants));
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
    lock.unlock();
    ApplyEllipsoidStyle ellipsoids;
    ellipsoids.limit = 0.5;
    ellipsoids.execute(structure);
    lock.lock();
    for (std::uint32_t id : atoms) {
        const auto* displacement = structure.registry.tryGet<Scene::AtomDisplacementComponent>(toEntity(id));
        if (displacement == nullptr) {
            continue;
        }
        const auto& tensor = displacement->tensor;
        const double ueq = (tensor[0] + tensor[1] + tensor[2]) / 3.0;
        if (ueq > 0.5) {
            addWarning(fmt::format("UEq of atom site '{:s}' is very large ({:.2f} Å²).", rawName(structure.registry, id),
                                   ueq));
        }
    }
    return true;
}
