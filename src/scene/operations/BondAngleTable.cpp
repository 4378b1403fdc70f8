/*
 * Builds the table of bond angles: a row for two bonds that share exactly one atom, with the angle
 * at that atom and a readable label. The bond ends are copied first, so the search over bond pairs
 * needs no registry lock. The pairs are cut into ranges of similar size, which worker tasks take
 * from a shared list; each task finds, sorts and labels its own rows. The parts are then joined
 * and sorted once more.
 */
#include <algorithm>
#include <cmath>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureCaches.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/operations/BondClassification.h"

using namespace Scene;

namespace {

// The work grows with the square of the bond count: 20000 bonds already mean about 200 million
// pairs. Above that the table stays empty.
constexpr std::size_t kMaxAngleBonds = 20000;

std::string_view bondSymbol(std::uint8_t type) {
    return (type == 10 || type == 13 || type == 14) ? std::string_view("\u00B7\u00B7\u00B7") : std::string_view("\u2013");
}

bool rowLess(const BondAngleRow& a, const BondAngleRow& b) {
    if (a.atom1 != b.atom1) return a.atom1 < b.atom1;
    if (a.centre != b.centre) return a.centre < b.centre;
    return a.atom3 < b.atom3;
}

// Has to compare the same three fields as rowLess: std::unique drops only neighbours, and that
// sort is what brings equal rows together.
bool sameAtoms(const BondAngleRow& a, const BondAngleRow& b) {
    return a.atom1 == b.atom1 && a.centre == b.centre && a.atom3 == b.atom3;
}

}  // namespace

// The caller must not hold registryMutex exclusively: the tasks need it shared, and this method
// waits for them.
void BondAngleTable::rebuild() {
    std::lock_guard tableLock(mutex);
    rows.clear();
    // Cleared before the bonds are read, so a change flagged during the rebuild is not wiped out
    // at its end.
    rebuildFlag = 0;
    Structure& s = *owner_;
    const EntityList bonds = s.entityLists.copy(&EntityListCache::bonds);
    const std::size_t n = bonds.size();
    // Fewer than two bonds form no angle. Leaving here also keeps pairCount, and with it the
    // divisor chunk, from being 0.
    if (n < 2 || n > kMaxAngleBonds) return;
    rows.reserve(4 * n);

    // A bond without a record keeps two null ends. It matches a real bond in no place and another
    // such bond in all four, so it yields no row.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ends(n, {kNullEntity, kNullEntity});
    {
        std::shared_lock lock(s.registryMutex);
        for (std::size_t i = 0; i < n; ++i) {
            if (const auto* c = s.registry.tryGet<BondRecordComponent>(toEntity(bonds[i])))
                ends[i] = {c->first, c->second};
        }
    }

    const unsigned hardware = std::thread::hardware_concurrency();
    const std::uint64_t limit = hardware == 0 ? 1 : std::min(hardware, 16u);
    const std::uint64_t pairCount = std::uint64_t{n} * (n + 1) / 2;
    const std::uint64_t chunk = std::min<std::uint64_t>(std::max<std::uint64_t>(pairCount / limit, 5000), pairCount);
    const std::uint64_t chunks = pairCount / chunk;
    const std::uint64_t tasks = std::min(chunks, limit);
    const std::uint64_t perTask = pairCount / tasks;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
    std::uint32_t previous = 0;
    for (std::uint64_t k = 1; k <= chunks; ++k) {
        // Bonds 0 to x hold about x * x / 2 pairs, so equal shares of pairs need a square root.
        // For 200 bonds and a limit of 8 there are 20100 pairs in 4 chunks of 5025, and the ranges
        // end at 101, 143, 175 and 200.
        const float root = std::sqrt(2.0f * static_cast<float>(k * perTask) + 0.25f);
        const auto end = static_cast<std::uint32_t>(
            std::min<double>(static_cast<double>(n), std::ceil(root - 0.5f) + 1.0));
        ranges.emplace_back(previous, std::max(previous, end));
        previous = std::max(previous, end);
    }
    // Single precision may end the last range early; this stretches it to cover the remaining
    // bonds.
    if (previous < n) ranges.back().second = static_cast<std::uint32_t>(n);

    std::mutex rangeMutex;
    auto work = [&]() {
        std::vector<BondAngleRow> local;
        local.reserve(131072);
        for (;;) {
            std::pair<std::uint32_t, std::uint32_t> range;
            {
                std::lock_guard lock(rangeMutex);
                if (ranges.empty()) break;
                range = ranges.back();
                ranges.pop_back();
            }
            for (std::uint32_t i = std::max<std::uint32_t>(range.first, 1); i < std::min<std::size_t>(range.second, n); ++i) {
                const auto [a1, a2] = ends[i];
                for (std::uint32_t j = 0; j < i; ++j) {
                    const auto [b1, b2] = ends[j];
                    std::uint32_t shared = kNullEntity, outerI = kNullEntity, outerJ = kNullEntity;
                    const int matches = (a1 == b1) + (a1 == b2) + (a2 == b1) + (a2 == b2);
                    // No match means the bonds do not touch, and two mean both join the same
                    // atoms. Bonds 4-7 and 7-9 match once and give outer atoms 4 and 9 around
                    // centre 7.
                    if (matches != 1) continue;
                    if (a1 == b1 || a1 == b2) {
                        shared = a1;
                        outerI = a2;
                    } else {
                        shared = a2;
                        outerI = a1;
                    }
                    outerJ = (b1 == shared) ? b2 : b1;
                    BondAngleRow row;
                    row.atom1 = outerI;
                    row.centre = shared;
                    row.atom3 = outerJ;
                    row.bond1 = bonds[i];
                    row.bond2 = bonds[j];
                    local.push_back(std::move(row));
                }
            }
        }
        for (BondAngleRow& r : local) {
            // An angle reads the same from both ends, so the smaller id goes first and 9-7-4
            // becomes 4-7-9. The bonds swap too, which keeps bond1 between atom1 and the centre.
            if (r.atom3 < r.atom1) {
                std::swap(r.atom1, r.atom3);
                std::swap(r.bond1, r.bond2);
            }
        }
        std::sort(local.begin(), local.end(), rowLess);
        local.erase(std::unique(local.begin(), local.end(), sameAtoms), local.end());
        // Held until the task returns, because name() hands out views into the tag components that
        // the label is built from.
        std::shared_lock lock(s.registryMutex);
        const ecs::Registry& registry = s.registry;
        auto position = [&](std::uint32_t atom) {
            const auto* c = registry.tryGet<CoordinateComponent>(toEntity(atom));
            return c != nullptr ? c->value : Vec3d{};
        };
        auto name = [&](std::uint32_t entity) {
            const auto* t = registry.tryGet<TagComponent>(toEntity(entity));
            return t != nullptr ? std::string_view(t->value) : std::string_view();
        };
        auto symbol = [&](std::uint32_t bond) {
            const auto* t = registry.tryGet<BondRecordComponent>(toEntity(bond));
            return bondSymbol(t != nullptr ? t->type : 0);
        };
        for (BondAngleRow& r : local) {
            const Vec3d c = position(r.centre);
            const Vec3d a = position(r.atom1);
            const Vec3d b = position(r.atom3);
            double p[3] = {a[0] - c[0], a[1] - c[1], a[2] - c[2]};
            double q[3] = {b[0] - c[0], b[1] - c[1], b[2] - c[2]};
            for (double* v : {p, q}) {
                const double l2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                // Vectors shorter than 0.0001 are not divided, which avoids dividing by zero. An
                // outer atom exactly on the centre gives a cosine of 0 and so 90 degrees.
                if (l2 >= 1e-8) {
                    const double l = std::sqrt(l2);
                    for (int k = 0; k < 3; ++k) v[k] /= l;
                }
            }
            // Rounding can push the product of two unit vectors slightly past 1, where acos would
            // return NaN.
            const double cosine = std::clamp(p[0] * q[0] + p[1] * q[1] + p[2] * q[2], -1.0, 1.0);
            double angle = std::fmod(std::acos(cosine) * 180.0 / 3.14159265358979323846, 360.0);
            if (angle < 0.0) angle += 360.0;
            r.angle = angle;
            r.text = fmt::format("{:s}{:s}{:s}{:s}{:s}", name(r.atom1), symbol(r.bond1), name(r.centre), symbol(r.bond2),
                                 name(r.atom3));
        }
        return local;
    };

    // Declared after everything the tasks use by reference: a future from std::async waits in its
    // destructor, so even if get() throws, the tasks end before those locals do.
    std::vector<std::future<std::vector<BondAngleRow>>> futures;
    for (std::uint64_t t = 0; t < tasks; ++t) futures.push_back(std::async(std::launch::async, work));
    for (auto& f : futures) {
        std::vector<BondAngleRow> part = f.get();
        std::move(part.begin(), part.end(), std::back_inserter(rows));
    }
    // Each part is sorted only within itself, so the joined list needs its own sort.
    std::sort(rows.begin(), rows.end(), rowLess);
}
