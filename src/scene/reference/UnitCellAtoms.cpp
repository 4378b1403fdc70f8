/*
 * Turns the displayed atoms of a crystal structure into asymmetric-unit atoms, expands those
 * through the cell's symmetry operators into unit-cell atoms, and ties the displayed atoms back to
 * them. Positions are first settled by finalizeAsymmetricUnit or normalizeAsymmetricUnit,
 * generateUnitCellAtoms then builds the unit-cell set and matches displayed atoms against it
 * through UnitCellSites, and propagateSymmetryDeletions later spreads a deletion over a whole
 * site. The three atom sets are tied by AtomIDComponent: `serial` names the asymmetric-unit site,
 * and `id` is the atom's own number, which a matched displayed atom takes from its unit-cell atom.
 * The larger steps lock registryMutex for themselves, so none is called while it is held. Costly
 * per-atom work runs in chunks that fill separate slots, and the results are then stored in atom
 * order.
 */
#include "scene/reference/UnitCellAtoms.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "scene/EntityHandle.h"
#include "scene/EntityListCache.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/SceneMath.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/operations/Hybridization.h"
#include "scene/reference/UnitCell.h"

using namespace Scene;

namespace {

// Computes R f + t with the rotation stored row by row. The result is not wrapped: with rotation
// diag(-1, -1, 1) and translation (0, 0, 0.5), (0.1, 0.2, 0.3) gives (-0.1, -0.2, 0.8), and
// callers bring it back into the cell with wrapFractional.
Vec3d applyOperator(const SymmetryOperation& op, const Vec3d& f) {
    Vec3d r{};
    for (int i = 0; i < 3; ++i)
        r[i] = op.rotation[3 * i] * f[0] + op.rotation[3 * i + 1] * f[1] + op.rotation[3 * i + 2] * f[2] +
               op.translation[i];
    return r;
}

Vec3d toCartesian(const UnitCellContext& cell, const Vec3d& f) {
    const std::array<double, 3> c = cell.fractionalToCartesian({f[0], f[1], f[2]});
    return {c[0], c[1], c[2]};
}

Vec3d toFractional(const UnitCellContext& cell, const Vec3d& p) {
    const auto& m = cell.fractionalisation;  // column by column
    Vec3d f{};
    for (int i = 0; i < 3; ++i) f[i] = m[i] * p[0] + m[3 + i] * p[1] + m[6 + i] * p[2];
    return f;
}

double squared(const Vec3d& a, const Vec3d& b) {
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// The squared distance between two positions in cell units, each difference taken to
// its nearest lattice vector, so that 0.9999999 and 0 are neighbours.
double squaredPeriodic(const Vec3d& a, const Vec3d& b) {
    double s = 0.0;
    for (int i = 0; i < 3; ++i) {
        double d = a[i] - b[i];
        // Rounding leaves each difference between -0.5 and 0.5: 0.9995 - 0.0001 = 0.9994 becomes
        // -0.0006. The result is in cell units, not in length units, so the tolerances compared
        // with it do not depend on the cell's size.
        d -= std::round(d);
        s += d * d;
    }
    return s;
}

// An atom without the component counts as fully occupied, so it matches a site whose stored
// occupancy is 1.
float occupancyOf(const ecs::Registry& r, ecs::Entity e) {
    const auto* o = r.tryGet<OccupancyComponent>(e);
    return o != nullptr ? o->value : 1.0f;
}

// 0 stands for an atom without data; two such atoms compare as the same type in the coincidence
// tests.
std::uint8_t typeOf(const ecs::Registry& r, ecs::Entity e) {
    const auto* d = r.tryGet<AtomDataComponent>(e);
    return d != nullptr ? d->atomicNumber : 0;
}

// The site id is kept in `serial`. 0 means that the atom belongs to no site, which
// propagateSymmetryDeletions relies on.
std::uint32_t idAUOf(const ecs::Registry& r, ecs::Entity e) {
    const auto* id = r.tryGet<AtomIDComponent>(e);
    return id != nullptr ? static_cast<std::uint32_t>(id->serial) : 0;
}

// Writes both ids together, so a caller that changes only one must read the other back and pass it
// in. The second value lands in `serial`, where idAUOf looks for it.
void setIds(ecs::Registry& r, ecs::Entity e, std::uint32_t id, std::uint32_t idAU) {
    r.assign<AtomIDComponent>(e, AtomIDComponent{static_cast<std::int32_t>(id), static_cast<std::int32_t>(idAU)});
}

void setSymOp(ecs::Registry& r, ecs::Entity e, std::uint8_t symOp) {
    r.update<AtomDataComponent>(e, [&](AtomDataComponent& d) { d.symmetryOperation = symOp; });
}

// Places an atom at a fractional position inside the cell (cell tuple 0).
void place(Structure& s, std::uint32_t atom, const Vec3d& f) {
    // The callers hold registryMutex exclusively, and the structure must have a unit cell, since
    // its context is dereferenced unchecked. Fraction, cell tuple and position are written
    // together because each is meaningful only with the others; the model matrix is refreshed
    // last, once the new position is stored.
    ecs::Registry& r = s.registry;
    const ecs::Entity e = toEntity(atom);
    r.assign<FractionalCoordinateComponent>(e, FractionalCoordinateComponent{f});
    r.assign<CellTupleComponent>(e, CellTupleComponent{});
    r.assign<CoordinateComponent>(e, CoordinateComponent{toCartesian(*s.unitCellContext(), f)});
    AtomHandle(&s, atom).updateAtomModelMatrix();
}

// Coincidence tests on a grid of cubes no smaller than the distance that counts as
// coincident, so that a position is compared only with those in its own and the 26
// surrounding cubes.
class PointGrid {
public:
    PointGrid(double cellSize, bool periodic) : size_(cellSize), periodic_(periodic) {
        // Number of cubes along one cell edge, read only in periodic mode, where cube indices wrap
        // at it. A cube size of 1e-3 gives 1000, so the cubes next to 999 are 998 and 0.
        cells_ = static_cast<std::int64_t>(std::floor(1.0 / cellSize));
    }

    void insert(const Vec3d& p, std::uint32_t value) {
        // The table stays at most half full, counting occupied slots rather than values. slotOf
        // depends on this: its probe ends only at a matching key or at an empty slot.
        if (2 * (used_ + 1) > keys_.size()) grow();
        link(key(index(p)), value);
    }

    // insert(point(k), k) for k = 0 .. count - 1 in turn, with the same cubes and chains:
    // the table is sized once and the cube of each point worked out on every core, so that
    // the loop that links them can fetch the slots it will probe ahead of time.
    template <class Point>
    void insertEach(std::size_t count, Point&& point) {
        if (count == 0) return;
        // Sizes the table as if each point opened a new cube, so link never needs to grow it in
        // the loop below. With an empty table and 600 points, 1200 exceeds 1024 and the capacity
        // becomes 2048. Doubling keeps it a power of two, as the slot mask requires.
        std::size_t capacity = keys_.empty() ? 1024 : keys_.size();
        while (2 * (used_ + count) > capacity) capacity *= 2;
        if (capacity > keys_.size()) grow(capacity);
        values_.reserve(values_.size() + count);
        next_.reserve(next_.size() + count);
        std::vector<std::uint64_t> keys(count);
        forEachChunk(count, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            // `point` is called from several threads at once, so it must only read.
            for (std::size_t k = begin; k < end; ++k) keys[k] = key(index(point(k)));
        });
        constexpr std::size_t kAhead = 16;
        for (std::size_t k = 0; k < count; ++k) {
            if (k + kAhead < count) {
                // Valid only because the table already has its final size: homeSlot depends on the
                // capacity. The prefetch is a hint and does not affect the result.
                const std::size_t home = homeSlot(keys[k + kAhead]);
                __builtin_prefetch(&keys_[home]);
                __builtin_prefetch(&heads_[home]);
            }
            link(keys[k], static_cast<std::uint32_t>(k));
        }
    }

    // Visits the values of the 27 cubes around `p` (in no particular order).
    template <class F>
    void forNear(const Vec3d& p, F&& f) const {
        // With no table there is no slot to probe: the mask would be size - 1 of an empty vector.
        if (keys_.empty()) return;
        const std::array<std::int64_t, 3> c = index(p);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    // The wrap in key() makes the neighbours cross the cell faces in periodic
                    // mode. Keys are hashes, so a chain can also hold values of an unrelated cube;
                    // the visitor has to check the distance itself.
                    const std::size_t slot = slotOf(key({c[0] + dx, c[1] + dy, c[2] + dz}));
                    for (std::uint32_t i = heads_[slot]; i != kNone; i = next_[i]) f(values_[i]);
                }
    }

    // Visits the values of the cubes that hold a point of the box from `low` to `high`.
    template <class F>
    void forBox(const Vec3d& low, const Vec3d& high, F&& f) const {
        if (keys_.empty()) return;
        // Both corners are included, and `low` must not exceed `high` on an axis or nothing is
        // visited. As in forNear, a hash collision can add values from elsewhere, so the visitor
        // tests the real distance.
        const std::array<std::int64_t, 3> a = index(low), b = index(high);
        for (std::int64_t x = a[0]; x <= b[0]; ++x)
            for (std::int64_t y = a[1]; y <= b[1]; ++y)
                for (std::int64_t z = a[2]; z <= b[2]; ++z) {
                    const std::size_t slot = slotOf(key({x, y, z}));
                    for (std::uint32_t i = heads_[slot]; i != kNone; i = next_[i]) f(values_[i]);
                }
    }

private:
    std::array<std::int64_t, 3> index(const Vec3d& p) const {
        std::array<std::int64_t, 3> c{};
        for (int i = 0; i < 3; ++i) {
            // Non-finite coordinates go to cube 0 and huge ones are clamped, because converting a
            // double outside the range of int64 is undefined behaviour.
            const double x = std::isfinite(p[i]) ? std::clamp(p[i] / size_, -1e15, 1e15) : 0.0;
            // floor rather than truncation, so that cubes have equal width on both sides of zero:
            // with size 1e-3, -0.0004 falls in cube -1 and 0.0004 in cube 0. Truncation would put
            // both in cube 0.
            c[i] = static_cast<std::int64_t>(std::floor(x));
        }
        return c;
    }
    std::uint64_t key(std::array<std::int64_t, 3> c) const {
        if (periodic_)
            for (auto& x : c) x = ((x % cells_) + cells_) % cells_;
        std::uint64_t h = 1469598103934665603ull;
        for (std::int64_t x : c) h = (h ^ static_cast<std::uint64_t>(x)) * 1099511628211ull;
        return h;
    }

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // Where the probe for key `k` starts.
    std::size_t homeSlot(std::uint64_t k) const {
        // Mixes the high bits down before masking. The mask works as a remainder only for a
        // power-of-two capacity, which the starting size of 1024 and the doublings keep.
        return static_cast<std::size_t>((k ^ (k >> 29)) * 0x9E3779B97F4A7C15ull >> 17) & (keys_.size() - 1);
    }
    std::size_t slotOf(std::uint64_t k) const {
        const std::size_t mask = keys_.size() - 1;
        // Linear probing that stops at the slot holding `k` or at the first empty one. Emptiness
        // is judged by heads_, not by keys_, so a key equal to 0 is an ordinary key. On a lookup
        // the empty slot's head is kNone and the caller's chain walk ends at once.
        std::size_t slot = homeSlot(k);
        while (heads_[slot] != kNone && keys_[slot] != k) slot = (slot + 1) & mask;
        return slot;
    }

    // Adds `value` to the chain of the cube with key `k`; the table has room.
    void link(std::uint64_t k, std::uint32_t value) {
        const std::size_t slot = slotOf(k);
        if (heads_[slot] == kNone) {
            keys_[slot] = k;
            ++used_;
        }
        // The new value goes to the front of its chain: next_ takes the old head (kNone for a new
        // cube) and the head becomes the value's index. values_ and next_ must therefore grow in
        // step, and a chain is walked from newest to oldest.
        values_.push_back(value);
        next_.push_back(heads_[slot]);
        heads_[slot] = static_cast<std::uint32_t>(values_.size() - 1);
    }

    void grow() { grow(keys_.empty() ? 1024 : 2 * keys_.size()); }
    void grow(std::size_t capacity) {
        std::vector<std::uint64_t> oldKeys = std::move(keys_);
        std::vector<std::uint32_t> oldHeads = std::move(heads_);
        // Only the slots are rebuilt. Chains refer to values_ and next_ by index, so moving a head
        // moves its whole chain, and used_ stays the same because no key is added. Both arrays
        // need their new size before slotOf is called, as it takes the mask from them.
        keys_.assign(capacity, 0);
        heads_.assign(capacity, kNone);
        for (std::size_t i = 0; i < oldKeys.size(); ++i) {
            if (oldHeads[i] == kNone) continue;
            const std::size_t slot = slotOf(oldKeys[i]);
            keys_[slot] = oldKeys[i];
            heads_[slot] = oldHeads[i];
        }
    }

    double size_;
    bool periodic_;
    std::int64_t cells_ = 1;
    // Open addressing over cube keys; each slot heads a chain of values through next_.
    std::vector<std::uint64_t> keys_;
    std::vector<std::uint32_t> heads_;
    std::vector<std::uint32_t> next_;
    std::vector<std::uint32_t> values_;
    std::size_t used_ = 0;
};

// Marks every unit-cell atom deleted and destroys them at once.
void deleteUnitCellAtoms(Structure& s) {
    // The list is copied so that marking and purging do not work through the cached list itself.
    const EntityList atoms = s.entityLists.copy(&EntityListCache::unitCellAtoms);
    {
        // The queue mutex covers only the marking and is released before purge() runs. Callers do
        // not hold registryMutex here.
        std::lock_guard queueLock(s.deletionQueue.mutex);
        s.deletionQueue.markDeleted(atoms);
    }
    if (s.deletionQueue.purge()) ApplyPendingUpdate{}.execute(s);
}

// Builds the record from its parts, with the label made of multiplicity and letter: 4 and 'c' give
// "4c". Without either of the two no label is written. Texts longer than their arrays are cut, so
// a full array has no terminator and readers must bound its length, as the strnlen calls do.
WyckoffPositionComponent wyckoffValue(std::uint8_t multiplicity, char letter, const char* site, std::size_t siteLength) {
    WyckoffPositionComponent w;
    w.multiplicity = multiplicity;
    w.letter = letter;
    std::memcpy(w.siteSymmetry.data(), site, std::min(siteLength, w.siteSymmetry.size()));
    if (multiplicity != 0 && letter != 0) {
        const std::string label = std::to_string(multiplicity) + letter;
        std::memcpy(w.label.data(), label.data(), std::min(label.size(), w.label.size()));
    }
    return w;
}

void storeWyckoff(ecs::Registry& r, ecs::Entity e, const WyckoffPositionComponent& w) {
    // A copy that reads this very record through the atom it came from keeps reading it.
    if (const auto* held = r.tryGet<WyckoffPositionComponent>(e); held != nullptr && std::memcmp(held, &w, sizeof w) == 0)
        return;
    r.emplaceOrReplace<WyckoffPositionComponent>(e, w);
}

void writeWyckoff(ecs::Registry& r, ecs::Entity e, std::uint8_t multiplicity, char letter, const char* site,
                  std::size_t siteLength) {
    storeWyckoff(r, e, wyckoffValue(multiplicity, letter, site, siteLength));
}

}  // namespace

namespace {

// The multiples of 1/12 and 1/8 strictly between 0 and 1; whole numbers are tested separately.
// Neighbouring entries lie at least 1/24 apart, so no value is within 5e-4 of two of them and the
// order does not matter to the searches.
constexpr double kSpecial[] = {1.0 / 12, 1.0 / 8,  1.0 / 6, 1.0 / 4, 1.0 / 3,  3.0 / 8,  5.0 / 12, 1.0 / 2,
                               7.0 / 12, 5.0 / 8, 2.0 / 3, 3.0 / 4, 5.0 / 6, 7.0 / 8, 11.0 / 12};

// The special fraction nearest `value` (an integer or an integer plus a fraction above),
// as the integer part and the fraction in [0, 1), and how far it lies from the value.
struct NearestSpecial {
    double whole = 0.0;
    double fraction = 0.0;
    double distance = std::numeric_limits<double>::infinity();
};

NearestSpecial nearestSpecial(double value) {
    NearestSpecial best;
    // NaN, infinities and huge values keep the default infinite distance. Both snapping functions
    // then fail their tolerance test and return the value as given.
    if (!std::isfinite(value) || std::fabs(value) > 1e9) return best;
    // Splitting with floor keeps the fraction in [0, 1) for negative values too: -0.25 becomes -1
    // and 0.75, which matches 3/4 exactly.
    const double whole = std::floor(value);
    const double within = value - whole;
    const auto consider = [&](double w, double f, double d) {
        if (d < best.distance) best = {w, f, d};
    };
    consider(whole, 0.0, within);
    // The next whole number competes as well, so 2.9999 is read as 3 + 0 at a distance of 1e-4 and
    // not as 2 plus a fraction.
    consider(whole + 1.0, 0.0, 1.0 - within);
    for (double s : kSpecial) consider(whole, s, std::fabs(within - s));
    return best;
}

// `value` with `decimals` digits after the point, rounded as printf rounds it; -0.000 is
// written 0.000.
std::string fixedText(double value, int decimals) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    // An empty text on failure compares equal to another failed one, so the caller limits the
    // range beforehand: magnitudes near 1e9 with 17 decimals fit the buffer easily.
    if (error != std::errc()) return {};
    std::string out(text, end);
    if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
    return out;
}

}  // namespace

double snapWrittenCoordinate(double value, int decimals) {
    const NearestSpecial near = nearestSpecial(value);
    // Written as a negated comparison so that a NaN distance would also leave the value alone.
    if (!(near.distance < 5e-4)) return value;
    const double special = near.whole + near.fraction;
    decimals = std::clamp(decimals, 0, 17);
    // Within 1e-9 the difference is taken as rounding noise and the digits are not compared. This
    // also spares the two text conversions.
    if (near.distance > 1e-9 && fixedText(special, decimals) != fixedText(value, decimals)) return value;
    return special;
}

int writtenDecimals(double value) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    if (error != std::errc()) return 17;
    const std::string_view written(text, static_cast<std::size_t>(end - text));
    const std::size_t e = written.find('e');
    // Texts without an exponent, such as "inf" or "nan", count as the full 17 digits.
    if (e == std::string_view::npos || e + 1 >= written.size()) return 17;
    const std::size_t point = written.find('.');
    const int mantissaDecimals = point == std::string_view::npos || point > e ? 0 : static_cast<int>(e - point - 1);
    int exponent = 0;
    // from_chars accepts a minus sign but no plus, so a plus is skipped by hand.
    std::from_chars(written.data() + e + (written[e + 1] == '+' ? 2 : 1), written.data() + written.size(), exponent);
    return std::clamp(mantissaDecimals - exponent, 0, 17);
}

// The strict form of snapping: it repairs what arithmetic does to a special fraction (1 + 1/6 - 1
// is not exactly 1/6) and leaves values that differ by more than 1e-9 alone, however few digits
// they have.
double snapRoundingNoise(double value) {
    const NearestSpecial near = nearestSpecial(value);
    return near.distance <= 1e-9 ? near.whole + near.fraction : value;
}

// Snaps by distance alone, without looking at the digits, so 0.3331 does become 1/3 here, unlike
// in snapWrittenCoordinate. Only the range around 0 to 1 is recognised: a value near 1 goes to 0,
// while 1.3333 stays as it is.
Vec3d snapFractionalCoordinate(const Vec3d& f) {
    Vec3d r = f;
    for (double& c : r) {
        if (std::fabs(c) < 5e-4 || std::fabs(c - 1.0) < 5e-4) {
            c = 0.0;
            continue;
        }
        for (double s : kSpecial)
            if (std::fabs(c - s) < 5e-4) {
                c = s;
                break;
            }
    }
    return r;
}

// Tests whether M (f - t) + t equals f up to whole cells, with M read column by column, that is,
// whether the record's position passes through f. With M = diag(0, 0, 1) and t = 0, (0, 0, 0.3)
// passes with a sum of 0, and (0.1, 0, 0.3) fails with 0.01. The limit of 1e-8 on the squared sum
// allows 1e-4 in cell units.
bool isInvariantUnder(const Vec3d& f, const WyckoffRecord& record) {
    const auto& m = record.coordinates;
    const auto& t = record.translation;
    double sum = 0.0;
    for (int i = 0; i < 3; ++i) {
        double d = t[i] - f[i];
        for (int j = 0; j < 3; ++j) d += m[3 * j + i] * (f[j] - t[j]);
        d -= std::round(d);
        sum += d * d;
    }
    return sum <= 1e-8;
}

// Wraps and snaps each asymmetric-unit atom into the cell, remembers the whole cells it was moved
// by, drops the unit-cell atoms made from the old places and assigns Wyckoff positions anew.
// Returns false only without a valid cell; an empty asymmetric unit counts as done.
bool normalizeAsymmetricUnit(Structure& s, CoordinateSnapping snapping) {
    if (!hasValidUnitCell(s)) return false;
    // Places are stored through the storages below, past their edit counts.
    s.cellAtomIndex.markStale();
    // Asymmetric-unit atoms created just before are in the lists only after an update.
    ApplyPendingUpdate{}.execute(s);
    const EntityList au = s.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    if (au.empty()) return true;
    {
        std::unique_lock lock(s.registryMutex);
        ecs::Registry& r = s.registry;
        const UnitCellContext& cell = *s.unitCellContext();
        // A cell of 1 x 1 x 1 is taken as a placeholder: the stored fractions are used directly as
        // positions, and nothing is wrapped, snapped or given a Wyckoff position.
        const bool placeholder = cell.dimensions[0] == 1.0 && cell.dimensions[1] == 1.0 && cell.dimensions[2] == 1.0;
        // The snapped places are worked out on every core (the written digits of each
        // coordinate are costly to find), then stored in order.
        std::vector<Vec3d> snappedPlaces(placeholder ? 0 : au.size());
        if (!placeholder)
            forEachChunk(au.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t a = begin; a < end; ++a) {
                    const auto* fc = r.tryGet<FractionalCoordinateComponent>(toEntity(au[a]));
                    if (fc == nullptr) continue;
                    const Vec3d p = fc->value;
                    // A special fraction goes in exactly; wrapping 1 + 1/6 would leave a rounding trace.
                    for (int k = 0; k < 3; ++k) {
                        const double snapped = snapping == CoordinateSnapping::WrittenDigits
                                                   ? snapWrittenCoordinate(p[k], writtenDecimals(p[k]))
                                                   : snapRoundingNoise(p[k]);
                        // Wraps twice on purpose. 1.1667 is first snapped to 1 + 1/6, the inner
                        // wrap leaves 1/6 with a rounding trace, and the noise snap makes it
                        // exact. That same snap can lift 0.9999999999 to 1, which the outer wrap
                        // takes back to 0.
                        snappedPlaces[a][k] = wrapFractional(snapRoundingNoise(wrapFractional(snapped)));
                    }
                }
            });
        // Where storing the place changes no storage's layout (an atom that holds its own
        // fraction, cell and position, read by no copy, keeps no matrix and is not drawn,
        // with no listener to tell), it is stored on every core; the other atoms after, in
        // order. The cell shift an atom gains is added in that pass too.
        std::vector<std::uint8_t> stored(au.size(), 0);
        auto* fractions = r.find<FractionalCoordinateComponent>();
        auto* tuples = r.find<CellTupleComponent>();
        auto* positions = r.find<CoordinateComponent>();
        const auto* shifts = r.find<CellShiftComponent>();
        const auto* matrices = r.find<ModelMatrixComponent>();
        const auto* drawn = r.find<AtomComponent>();
        // A storage with update or construct listeners is left to the ordered pass below, because
        // the parallel loop writes values directly and would notify nobody.
        const auto quiet = [](ecs::SparseSet* storage) {
            return storage != nullptr && storage->onUpdate().empty() && storage->onConstruct().empty();
        };
        if (!placeholder && quiet(fractions) && quiet(tuples) && quiet(positions)) {
            const UnitCellContext& placing = *s.unitCellContext();
            forEachChunk(au.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t a = begin; a < end; ++a) {
                    const ecs::Entity e = toEntity(au[a]);
                    auto* f = fractions->tryGet(e);
                    auto* tuple = tuples->tryGet(e);
                    auto* position = positions->tryGet(e);
                    // Each condition names something a plain write would miss: a component that
                    // would have to be added, a copy that reads this atom, a matrix to refresh or
                    // an atom that is drawn. Such atoms keep stored[a] at 0 and are handled by
                    // place().
                    if (f == nullptr || tuple == nullptr || position == nullptr || r.hasReaders(e) ||
                        (matrices != nullptr && matrices->contains(e)) || (drawn != nullptr && drawn->contains(e)))
                        continue;
                    const Vec3d p = f->value;
                    const Vec3d& q = snappedPlaces[a];
                    // The whole cells removed by wrapping, worked out before the fraction is
                    // overwritten. p = 1.1667 and q = 1/6 differ by 1.00003, which rounds to 1; p
                    // = -0.25 and q = 0.75 give -1. Rounding absorbs the small change made by
                    // snapping.
                    const std::array<std::int32_t, 3> shift{static_cast<std::int32_t>(std::llround(p[0] - q[0])),
                                                            static_cast<std::int32_t>(std::llround(p[1] - q[1])),
                                                            static_cast<std::int32_t>(std::llround(p[2] - q[2]))};
                    const bool gainsShift = (shifts == nullptr || !shifts->contains(e)) &&
                                            (shift[0] != 0 || shift[1] != 0 || shift[2] != 0);
                    if (gainsShift) continue;
                    *f = FractionalCoordinateComponent{q};
                    *tuple = CellTupleComponent{};
                    *position = CoordinateComponent{toCartesian(placing, q)};
                    stored[a] = 1;
                }
            });
        }
        for (std::size_t a = 0; a < au.size(); ++a) {
            if (stored[a] != 0) continue;
            const std::uint32_t atom = au[a];
            const ecs::Entity e = toEntity(atom);
            const auto* fc = r.tryGet<FractionalCoordinateComponent>(e);
            if (fc == nullptr) continue;
            // A copy, since place() overwrites the component and the old value is still needed for
            // the shift.
            const Vec3d p = fc->value;
            if (placeholder) {
                r.emplaceOrReplace<CoordinateComponent>(e, p);
                AtomHandle(&s, atom).updateAtomModelMatrix();
                continue;
            }
            const Vec3d q = snappedPlaces[a];
            place(s, atom, q);
            // A shift already present is kept. After one pass the fraction is wrapped, so a later
            // pass would find no shift, and replacing the record would lose the atom's first
            // offset.
            if (r.tryGet<CellShiftComponent>(e) == nullptr) {
                const std::array<std::int32_t, 3> shift{static_cast<std::int32_t>(std::llround(p[0] - q[0])),
                                                        static_cast<std::int32_t>(std::llround(p[1] - q[1])),
                                                        static_cast<std::int32_t>(std::llround(p[2] - q[2]))};
                if (shift[0] != 0 || shift[1] != 0 || shift[2] != 0) r.emplace<CellShiftComponent>(e, shift);
            }
        }
        if (placeholder) return true;
    }
    // The unit-cell atoms were made from the former places and are no longer valid. This runs
    // after the block above has released registryMutex, because assignWyckoffPositions takes it
    // again.
    if (!s.entityLists.copy(&EntityListCache::unitCellAtoms).empty()) deleteUnitCellAtoms(s);
    assignWyckoffPositions(s);
    return true;
}

// Gives each asymmetric-unit atom the first record whose position passes through it. The order of
// the records decides: one with an identity matrix matches any position, so it hides whatever
// follows it. An atom that matches none keeps what it had. Returns false when there is no valid
// cell or no record.
bool assignWyckoffPositions(Structure& s) {
    if (!hasValidUnitCell(s)) return false;
    const UnitCellContext& cell = *s.unitCellContext();
    if (cell.wyckoffRecords.empty()) return false;
    ApplyPendingUpdate{}.execute(s);
    const EntityList au = s.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    std::unique_lock lock(s.registryMutex);
    ecs::Registry& r = s.registry;
    const std::vector<WyckoffRecord>& records = cell.wyckoffRecords;
    // The first record that leaves each atom in place is found on every core; the values,
    // one per record, are then stored in atom order.
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> recordOf(au.size(), kNone);
    const ecs::Registry& reading = r;
    forEachChunk(au.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t a = begin; a < end; ++a) {
            const auto* fc = reading.tryGet<FractionalCoordinateComponent>(toEntity(au[a]));
            if (fc == nullptr) continue;
            for (std::size_t k = 0; k < records.size(); ++k)
                if (isInvariantUnder(fc->value, records[k])) {
                    recordOf[a] = static_cast<std::uint32_t>(k);
                    break;
                }
        }
    });
    std::vector<WyckoffPositionComponent> values;
    values.reserve(records.size());
    for (const WyckoffRecord& record : records)
        values.push_back(wyckoffValue(record.multiplicity, record.letter, record.siteSymmetry.data(),
                                      strnlen(record.siteSymmetry.data(), record.siteSymmetry.size())));
    // Atoms that hold no record yet, read none through a site and give none to copies (as
    // after a read) take theirs in one batch, in atom order as one by one.
    std::vector<ecs::Entity> targets;
    std::vector<std::uint32_t> targetRecords;
    const ecs::Storage<WyckoffPositionComponent>* held = r.find<WyckoffPositionComponent>();
    // One atom that fails the condition ends the scan and rejects the batch for all. The partly
    // filled target lists are then ignored and the loop at the end stores the values one by one.
    bool batch = true;
    for (std::size_t a = 0; a < au.size() && batch; ++a) {
        if (recordOf[a] == kNone) continue;
        const ecs::Entity e = toEntity(au[a]);
        batch = (held == nullptr || !held->contains(e)) && r.siteOf(e) == ecs::null && !r.hasReaders(e);
        targets.push_back(e);
        targetRecords.push_back(recordOf[a]);
    }
    if (batch) {
        r.storage<WyckoffPositionComponent>().appendBatch(
            targets, [&](std::size_t k) { return values[targetRecords[k]]; });
        return true;
    }
    for (std::size_t a = 0; a < au.size(); ++a)
        if (recordOf[a] != kNone) storeWyckoff(r, toEntity(au[a]), values[recordOf[a]]);
    return true;
}

// Reduces the displayed atoms to one representative per set of symmetry-equivalent atoms. An atom
// becomes a new site unless one of its images falls on a known site of the same type and
// occupancy: under inversion, an atom at (0.9, 0.9, 0.9) has an image at (0.1, 0.1, 0.1) and is
// dropped if a site is there. The first atom in list order represents its set.
bool finalizeAsymmetricUnit(Structure& s) {
    if (!hasValidUnitCell(s)) return false;
    ApplyPendingUpdate{}.execute(s);
    const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
    if (atoms.empty()) return true;
    const UnitCellContext& cell = *s.unitCellContext();
    const std::vector<SymmetryOperation> operators = cell.operators;

    struct Site {
        Vec3d f;  // wrapped
        std::uint8_t type;
        float occupancy;
    };
    std::vector<Site> sites;
    // Coincidence within 1e-3 cell units, across the cell faces too.
    PointGrid grid(1e-3, true);
    std::uint32_t nextId = 1;
    std::size_t first = 0;

    auto addSite = [&](const Vec3d& f, std::uint8_t type, float occupancy) {
        // The grid stores the index the site is about to get, so the insertion must come before
        // the push_back.
        grid.insert(f, static_cast<std::uint32_t>(sites.size()));
        sites.push_back({f, type, occupancy});
    };
    auto copyAsSite = [&](std::uint32_t source, const Vec3d& f) {
        // Runs without registryMutex, which is taken only afterwards for the writes. The copy is
        // its own site, hence the same number for both ids and operator 0. A failed copy uses up
        // no id, though its site stays in the grid.
        const AtomHandle h = s.atomManager.createCopy(source, AtomKind::AsymmetricUnit);
        if (h.isNull()) return;
        std::unique_lock lock(s.registryMutex);
        const ecs::Entity e = toEntity(h.entity);
        setIds(s.registry, e, nextId, nextId);
        setSymOp(s.registry, e, 0);
        place(s, h.entity, f);
        ++nextId;
    };

    const EntityList existing = s.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    if (existing.empty()) {
        Vec3d f{};
        {
            std::shared_lock lock(s.registryMutex);
            const ecs::Entity e = toEntity(atoms[0]);
            const auto* fc = s.registry.tryGet<FractionalCoordinateComponent>(e);
            const auto* pc = s.registry.tryGet<CoordinateComponent>(e);
            // An atom without a fraction gets one from its Cartesian position. Only this first
            // atom has that fallback; the loop below treats a missing fraction as the origin.
            f = wrapFractional(fc != nullptr ? fc->value : toFractional(cell, pc != nullptr ? pc->value : Vec3d{}));
            addSite(f, typeOf(s.registry, e), occupancyOf(s.registry, e));
        }
        copyAsSite(atoms[0], f);
        // Atom 0 has just been entered as a site; testing it again would only find itself.
        first = 1;
    } else {
        std::shared_lock lock(s.registryMutex);
        std::uint32_t largest = 0;
        for (std::uint32_t atom : existing) {
            const ecs::Entity e = toEntity(atom);
            // A deleted site neither blocks its position nor counts towards the largest id, so a
            // displayed atom at that place can become a new site.
            if (s.registry.contains<DeletedComponent>(e)) continue;
            const auto* id = s.registry.tryGet<AtomIDComponent>(e);
            if (id != nullptr) largest = std::max(largest, static_cast<std::uint32_t>(id->id));
            const auto* fc = s.registry.tryGet<FractionalCoordinateComponent>(e);
            addSite(wrapFractional(fc != nullptr ? fc->value : Vec3d{}), typeOf(s.registry, e),
                    occupancyOf(s.registry, e));
        }
        // New sites continue above the ids in use, so existing links by site id stay unambiguous.
        nextId = largest + 1;
    }

    std::vector<Vec3d> images(operators.size());
    for (std::size_t a = first; a < atoms.size(); ++a) {
        Vec3d f{};
        std::uint8_t type = 0;
        float occupancy = 1.0f;
        {
            std::shared_lock lock(s.registryMutex);
            const ecs::Entity e = toEntity(atoms[a]);
            const auto* fc = s.registry.tryGet<FractionalCoordinateComponent>(e);
            f = wrapFractional(fc != nullptr ? fc->value : Vec3d{});
            type = typeOf(s.registry, e);
            occupancy = occupancyOf(s.registry, e);
        }
        bool duplicate = false;
        for (std::size_t k = 0; k < operators.size() && !duplicate; ++k) {
            images[k] = wrapFractional(applyOperator(operators[k], f));
            grid.forNear(images[k], [&](std::uint32_t i) {
                const Site& site = sites[i];
                // Type and occupancy must match as well, so atoms that share a place with
                // different elements or occupancies remain separate sites. The periodic distance
                // finds coincidences through the cell faces, in line with the wrapping cubes of
                // the grid.
                if (site.type == type && std::fabs(site.occupancy - occupancy) < 1e-8f &&
                    squaredPeriodic(images[k], site.f) < 9.999999974752427e-07)
                    duplicate = true;
            });
        }
        if (duplicate) continue;
        addSite(f, type, occupancy);
        copyAsSite(atoms[a], f);
    }

    normalizeAsymmetricUnit(s);
    ApplyPendingUpdate{}.execute(s);
    // normalizeAsymmetricUnit returns before these two steps for a 1 x 1 x 1 cell, so they are
    // carried out here to cover that case too.
    if (!s.entityLists.copy(&EntityListCache::unitCellAtoms).empty()) deleteUnitCellAtoms(s);
    assignWyckoffPositions(s);
    return true;
}

// Rebuilds the unit-cell atoms from the asymmetric unit: one identity copy of each atom, then a
// copy for every further operator whose image does not coincide with another image of the same
// atom, and finally ids from 1 in list order. Operator 0 is never applied, so it must be the
// identity.
bool makeUnitCellAtoms(Structure& s) {
    if (!hasValidUnitCell(s)) return false;
    ApplyPendingUpdate{}.execute(s);
    if (!s.entityLists.copy(&EntityListCache::unitCellAtoms).empty()) deleteUnitCellAtoms(s);
    const EntityList au = s.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    if (au.empty()) return true;
    const std::vector<SymmetryOperation> operators = s.unitCellContext()->operators;
    const std::size_t n = operators.size();

    struct Source {
        Vec3d f;
        std::uint32_t idAU;
        std::optional<CellShiftComponent> shift;
    };
    const ecs::Registry& registry = s.registry;
    // Takes the values by copy, because they are used after new atoms have been created in the
    // same registry.
    auto readSource = [&](std::uint32_t atom) {
        const ecs::Entity e = toEntity(atom);
        Source src;
        const auto* fc = registry.tryGet<FractionalCoordinateComponent>(e);
        src.f = fc != nullptr ? fc->value : Vec3d{};
        src.idAU = idAUOf(registry, e);
        if (const auto* shift = registry.tryGet<CellShiftComponent>(e)) src.shift = *shift;
        return src;
    };

    // Read on every core under this thread's lock, each atom into its own slot.
    UntouchedArray<Source> sources(au.size());
    {
        std::shared_lock lock(s.registryMutex);
        forEachChunk(au.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
            // Each index is constructed exactly once here, before any read; the array itself
            // leaves its slots uninitialised.
            for (std::size_t a = begin; a < end; ++a) sources.construct(a, readSource(au[a]));
        });
    }

    // Identity copies keep everything as copied.
    {
        const std::vector<std::uint32_t> copies = s.atomManager.createCopies(au, AtomKind::UnitCell);
        std::unique_lock lock(s.registryMutex);
        // A copy reads its source's ids through the site: only a copy whose ids or cell shift
        // would change is written, those found on every core and written in order.
        std::vector<std::uint8_t> changes(au.size(), 0);
        forEachChunk(au.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t a = begin; a < end; ++a) {
                // copies[a] belongs to au[a], with a null entry where no copy was made. Leaving
                // changes[a] at 0 makes the ordered loop skip it.
                if (isNullEntity(copies[a])) continue;
                const auto* id = s.registry.tryGet<AtomIDComponent>(toEntity(copies[a]));
                changes[a] = sources[a].shift || id == nullptr || static_cast<std::uint32_t>(id->serial) != sources[a].idAU;
            }
        });
        for (std::size_t a = 0; a < au.size(); ++a) {
            if (changes[a] == 0) continue;
            const Source& src = sources[a];
            const ecs::Entity e = toEntity(copies[a]);
            auto* id = s.registry.tryGet<AtomIDComponent>(e);
            setIds(s.registry, e, id != nullptr ? static_cast<std::uint32_t>(id->id) : 0, src.idAU);
            if (src.shift) s.registry.emplaceOrReplace<CellShiftComponent>(e, *src.shift);
        }
    }

    if (n >= 2) {
        // The kept images of every atom first, in blocks of atoms that the cores take in
        // turn and join in atom order, then their copies made in one batch.
        struct Image {
            std::uint32_t source;  // into au
            std::uint8_t operation;
            Vec3d f;
        };
        constexpr std::size_t kAtomsPerBlock = 1024;
        // Rounds up, so 2500 atoms give 3 blocks. Each block writes only its own vector, which
        // needs no lock, and joining them by index makes the order independent of the threads.
        std::vector<std::vector<Image>> keptByBlock((au.size() + kAtomsPerBlock - 1) / kAtomsPerBlock);
        forEachBlock(au.size(), kAtomsPerBlock, [&](std::size_t begin, std::size_t end, std::size_t) {
            std::vector<Vec3d> images(n);
            std::vector<std::uint32_t> order(n);
            std::vector<char> keep(n);
            std::vector<double> xs(n);
            std::vector<Image>& kept = keptByBlock[begin / kAtomsPerBlock];
            for (std::size_t a = begin; a < end; ++a) {
                const Source& src = sources[a];
                images[0] = src.f;
                for (std::size_t k = 1; k < n; ++k) {
                    Vec3d g = wrapFractional(applyOperator(operators[k], src.f));
                    // Coordinates within 1e-4 of a cell face go to 0, so an image near 1 is
                    // kept (at 0) instead of lost.
                    for (double& c : g)
                        if (std::fabs(c) < 1e-4 || std::fabs(c - 1.0) < 1e-4) c = 0.0;
                    images[k] = g;
                }
                // Of images closer than 1e-3 (across the faces too) only the one of the
                // highest operator survives, none when the atom itself is among them.
                for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
                std::sort(order.begin(), order.end(),
                          [&](std::uint32_t x, std::uint32_t y) { return images[x][0] < images[y][0]; });
                std::fill(keep.begin(), keep.end(), 1);
                // The identity copy has been made above, so image 0 is never emitted. It still
                // takes part in the comparison and suppresses other images that fall on the atom.
                keep[0] = 0;
                auto coincide = [&](std::uint32_t m, std::uint32_t j) {
                    return squaredPeriodic(images[m], images[j]) < 1e-6;
                };
                // The sorted x values are kept in a plain array so that the binary search runs
                // over contiguous doubles; position i in xs belongs to image order[i].
                for (std::size_t k = 0; k < n; ++k) xs[k] = images[order[k]][0];
                for (std::uint32_t m = 1; m < n; ++m) {
                    const double x = images[m][0];
                    bool dropped = false;
                    // Candidates by x within 1e-3, and across the face at 0/1.
                    auto scan = [&](double from, double to) {
                        for (auto it = std::lower_bound(xs.begin(), xs.end(), from); it != xs.end() && *it < to && !dropped;
                             ++it) {
                            const std::uint32_t j = order[static_cast<std::size_t>(it - xs.begin())];
                            // Image m gives way to image 0 or to a later operator, never to an
                            // earlier one. With four operators where image 1 equals image 0 and
                            // image 2 equals image 3, 1 falls to 0, 2 falls to 3, and 3 stays, so
                            // the atom has two places in the cell.
                            if (j == m || (j != 0 && j < m)) continue;
                            dropped = coincide(m, j);
                        }
                    };
                    scan(x - 1e-3, x + 1e-3);
                    // Sorting by x separates neighbours across a face: an image at x = 0.0004 also
                    // needs the range from 0.9994 up. The mirror case for x near 1 follows.
                    if (x < 1e-3) scan(x + 1.0 - 1e-3, x + 1.0 + 1e-3);
                    if (x > 1.0 - 1e-3) scan(x - 1.0 - 1e-3, x - 1.0 + 1e-3);
                    if (dropped) keep[m] = 0;
                }
                for (std::size_t m = 1; m < n; ++m)
                    if (keep[m]) kept.push_back({static_cast<std::uint32_t>(a), static_cast<std::uint8_t>(m), images[m]});
            }
        });
        std::vector<Image> kept;
        std::size_t total = 0;
        for (const std::vector<Image>& block : keptByBlock) total += block.size();
        kept.reserve(total);
        for (std::vector<Image>& block : keptByBlock) {
            kept.insert(kept.end(), block.begin(), block.end());
            // Swapping with an empty vector releases the block's memory at once, so the joined
            // list and all the blocks are not held together to the end.
            std::vector<Image>().swap(block);
        }
        std::vector<std::uint32_t> keptSources(kept.size());
        for (std::size_t q = 0; q < kept.size(); ++q) keptSources[q] = au[kept[q].source];
        const std::vector<std::uint32_t> copies = s.atomManager.createCopies(keptSources, AtomKind::UnitCell);
        std::unique_lock lock(s.registryMutex);
        ecs::Registry& r = s.registry;
        for (std::size_t q = 0; q < kept.size(); ++q) {
            if (isNullEntity(copies[q])) continue;
            const Source& src = sources[kept[q].source];
            const std::size_t m = kept[q].operation;
            {
                const ecs::Entity e = toEntity(copies[q]);
                auto* id = r.tryGet<AtomIDComponent>(e);
                // Keeps the copy's current id for now; the renumbering at the end gives the final
                // one. The site id comes from the source, which ties each image to its
                // asymmetric-unit atom.
                setIds(r, e, id != nullptr ? static_cast<std::uint32_t>(id->id) : 0, src.idAU);
                setSymOp(r, e, static_cast<std::uint8_t>(m));
                place(s, copies[q], kept[q].f);
                if (src.shift) r.emplaceOrReplace<CellShiftComponent>(e, *src.shift);
                if (const auto* d = r.tryGet<AtomDisplacementComponent>(e)) {
                    const auto& u = d->tensor;
                    // The frame is decomposed only for equal diagonal values.
                    const auto unrotated = [&] {
                        const auto axes = crystalEllipsoid(*d).rotation;
                        return std::fabs(axes[0] - 1.0) < 1e-8 && std::fabs(axes[4] - 1.0) < 1e-8 &&
                               std::fabs(axes[8] - 1.0) < 1e-8;
                    };
                    // Equal diagonal values alone do not make the tensor isotropic, since
                    // off-diagonal terms may remain; the ellipsoid's axes must also be unrotated.
                    // Only then is the rotation skipped.
                    const bool isotropic = std::fabs(u[0] - u[1]) < 1e-8 && std::fabs(u[1] - u[2]) < 1e-8 &&
                                           unrotated();
                    if (!isotropic) {
                        // The tensor is stored as 11, 22, 33, 12, 13, 23 and is spread here into
                        // the full symmetric matrix.
                        const double U[3][3] = {{u[0], u[3], u[4]}, {u[3], u[1], u[5]}, {u[4], u[5], u[2]}};
                        const auto& R = operators[m].rotation;
                        double t[3][3] = {}, v[3][3] = {};
                        // Forms R U R^T in two steps, t = R U and then v = t R^T, where R[3 * j +
                        // k] reads the transpose. For an operator that swaps x and y, values 0.01
                        // and 0.02 for 11 and 22 come out as 0.02 and 0.01.
                        for (int i = 0; i < 3; ++i)
                            for (int j = 0; j < 3; ++j)
                                for (int k = 0; k < 3; ++k) t[i][j] += R[3 * i + k] * U[k][j];
                        for (int i = 0; i < 3; ++i)
                            for (int j = 0; j < 3; ++j)
                                for (int k = 0; k < 3; ++k) v[i][j] += t[i][k] * R[3 * j + k];
                        AtomHandle(&s, copies[q])
                            .setAnisotropicDisplacement(v[0][0], v[1][1], v[2][2], v[0][1], v[0][2], v[1][2]);
                    }
                }
            }
        }
    }

    // The sources are not read again.
    sources = UntouchedArray<Source>();
    // The block above has released registryMutex by now. The update comes before the copy so that
    // the list contains the atoms just created.
    ApplyPendingUpdate{}.execute(s);
    const EntityList uc = s.entityLists.copy(&EntityListCache::unitCellAtoms);
    std::unique_lock lock(s.registryMutex);
    // Most atoms hold or read their number already: those that change are found on every
    // core and written in order.
    std::vector<std::uint8_t> renumbered(uc.size(), 0);
    forEachChunk(uc.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t k = begin; k < end; ++k) {
            const auto* id = s.registry.tryGet<AtomIDComponent>(toEntity(uc[k]));
            renumbered[k] = id == nullptr || id->id != static_cast<std::int32_t>(k + 1);
        }
    });
    for (std::size_t k = 0; k < uc.size(); ++k) {
        if (renumbered[k] == 0) continue;
        const ecs::Entity e = toEntity(uc[k]);
        // Numbers run from 1 without gaps, and 0 stays free to mean no id. The site id is read
        // back and passed on, because setIds replaces both.
        setIds(s.registry, e, static_cast<std::uint32_t>(k + 1), idAUOf(s.registry, e));
    }
    return true;
}

struct UnitCellSites::Grid {
    struct Target {
        Vec3d f;
        std::uint8_t type;
        float occupancy;
    };
    std::vector<Target> targets;
    // Cubes ten times the matching distance: the box of the positions within reach of a
    // point lies mostly in one of them, so a lookup visits one to two cubes, not 27.
    PointGrid grid{1e-3, false};
};

UnitCellSites::UnitCellSites(const ecs::Registry& r, EntityList unitCellAtoms)
    : atoms_(std::move(unitCellAtoms)), grid_(std::make_unique<Grid>()) {
    std::vector<Grid::Target>& targets = grid_->targets;
    // Sized before the parallel loop, so that each chunk assigns to slots that exist. The index in
    // `targets`, the index in atoms_ and the value stored in the grid are the same number. The
    // values are a snapshot: later changes to the unit-cell atoms are not seen.
    targets.resize(atoms_.size());
    forEachChunk(atoms_.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t k = begin; k < end; ++k) {
            const ecs::Entity e = toEntity(atoms_[k]);
            const auto* fc = r.tryGet<FractionalCoordinateComponent>(e);
            targets[k] = {fc != nullptr ? fc->value : Vec3d{}, typeOf(r, e), occupancyOf(r, e)};
        }
    });
    grid_->grid.insertEach(targets.size(), [&targets](std::size_t k) -> const Vec3d& { return targets[k].f; });
}

// Defined here because destroying the unique_ptr needs the complete Grid type.
UnitCellSites::~UnitCellSites() = default;

// Finds the unit-cell atom of the same type and occupancy closer than 1e-4 in cell units, and of
// several the one with the lowest index, whatever order the grid visits them in. The test is not
// periodic: 0.99999 does not match an atom at 0, so the caller must pass a position reduced to the
// cell.
std::uint32_t UnitCellSites::find(const Vec3d& f, std::uint8_t type, float occupancy) const {
    // A match lies within 1e-4 along each axis; the box is a little wider for rounding.
    constexpr double kReach = 1.001e-4;
    std::uint32_t best = std::numeric_limits<std::uint32_t>::max();
    // With cubes of 1e-3, x = 0.01234 reaches from 0.01224 to 0.01244 and stays in cube 12, while
    // 0.01295 reaches into cube 13 as well.
    grid_->grid.forBox({f[0] - kReach, f[1] - kReach, f[2] - kReach}, {f[0] + kReach, f[1] + kReach, f[2] + kReach},
                       [&](std::uint32_t k) {
                           const Grid::Target& t = grid_->targets[k];
                           if (k < best && t.type == type && std::fabs(t.occupancy - occupancy) < 1e-8f &&
                               squared(f, t.f) < 1e-8)
                               best = k;
                       });
    return best == std::numeric_limits<std::uint32_t>::max() ? kNullEntity : atoms_[best];
}

std::uint32_t UnitCellSites::find(const ecs::Registry& r, ecs::Entity atom) const {
    const auto* fc = r.tryGet<FractionalCoordinateComponent>(atom);
    if (fc == nullptr) return kNullEntity;
    const auto* tuple = r.tryGet<CellTupleComponent>(atom);
    Vec3d f = fc->value;
    if (tuple != nullptr)
        for (int i = 0; i < 3; ++i) f[i] -= static_cast<double>(tuple->value[i]);
    return find(f, typeOf(r, atom), occupancyOf(r, atom));
}

// Matches each displayed atom to its unit-cell atom and copies the latter's ids, operator and
// Wyckoff record to it, then rebuilds the derived data. Atoms without a match keep their own
// values. The unit-cell atoms have to be up to date beforehand, as generateUnitCellAtoms ensures.
bool linkToUnitCellAtoms(Structure& s) {
    if (!hasValidUnitCell(s)) return false;
    ApplyPendingUpdate{}.execute(s);
    const EntityList uc = s.entityLists.copy(&EntityListCache::unitCellAtoms);
    // Only an empty asymmetric unit leaves none: nothing to link or derive.
    if (uc.empty()) return true;
    const EntityList atoms = s.entityLists.copy(&EntityListCache::atoms);
    // A first load has no displayed atoms yet.
    if (!atoms.empty()) {
        std::unique_lock lock(s.registryMutex);
        ecs::Registry& r = s.registry;
        // Built under the exclusive lock and used only within it, so the snapshot and the registry
        // agree during the search.
        const UnitCellSites sites(r, uc);
        std::vector<std::pair<ecs::Entity, ecs::Entity>> unlinked;
        // Each atom's unit-cell atom is found on every core, from values that the writes
        // below, each to its own displayed atom, leave as they are.
        std::vector<std::uint32_t> found(atoms.size());
        forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) found[i] = sites.find(r, toEntity(atoms[i]));
        });
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            if (isNullEntity(found[i])) continue;
            const ecs::Entity e = toEntity(atoms[i]);
            const ecs::Entity target = toEntity(found[i]);
            // Only noted here; relinking waits until the loop has written the ids, operators and
            // records, and values that then equal the site's can be dropped.
            if (r.siteOf(e) == ecs::null) unlinked.push_back({e, target});
            const auto* id = r.tryGet<AtomIDComponent>(target);
            setIds(r, e, id != nullptr ? static_cast<std::uint32_t>(id->id) : 0, idAUOf(r, target));
            const auto* data = r.tryGet<AtomDataComponent>(target);
            setSymOp(r, e, data != nullptr ? data->symmetryOperation : 0);
            const auto* w = r.tryGet<WyckoffPositionComponent>(target);
            // A unit-cell atom without a record, or with multiplicity 0, yields multiplicity 1 on
            // the displayed atom.
            const std::uint8_t multiplicity = w != nullptr && w->multiplicity != 0 ? w->multiplicity : 1;
            const char letter = w != nullptr ? w->letter : 0;
            const char* site = w != nullptr ? w->siteSymmetry.data() : "";
            writeWyckoff(r, e, multiplicity, letter, site, w != nullptr ? strnlen(site, w->siteSymmetry.size()) : 0);
        }
        // Displayed atoms that a reader made with every value of their own (a native
        // document's) read through their unit-cell atom again, as the drawn copies of a
        // first load do; only the values that differ from it stay theirs.
        if (!unlinked.empty()) {
            for (const auto& [atom, site] : unlinked) r.relinkSite(atom, site);
            r.dropValuesSameAsSites();
        }
    }
    // A relinked copy reads its cell and atom id through its site: no storage counts that.
    s.cellAtomIndex.markStale();
    ApplyPendingUpdate{}.execute(s);
    // Follows the update, with registryMutex released. The pair cache has to be rebuilt before
    // removeRedundantAttachedHydrogens, which counts bonded hydrogens through it.
    s.neighbourPairCache.rebuild();
    s.moleculeTable.rebuild();
    DetermineHybridization{}.execute(s);
    removeRedundantAttachedHydrogens(s);
    RebuildCellIndex{}.execute(s);
    return true;
}

// Linking is skipped when the unit-cell atoms could not be made.
bool generateUnitCellAtoms(Structure& s) { return makeUnitCellAtoms(s) && linkToUnitCellAtoms(s); }

// Clears the attached-hydrogen count of a site when at least that many hydrogens are bonded to it
// as real atoms. With a count of 2, two bonded hydrogens clear it, while one leaves it whole; it
// is not reduced by one. Returns false only without a valid cell.
bool removeRedundantAttachedHydrogens(Structure& s) {
    if (!hasValidUnitCell(s)) return false;
    {
        std::shared_lock lock(s.registryMutex);
        const auto* storage = s.registry.find<AttachedHydrogenComponent>();
        // Without any such count there is nothing to compare, so the lists are not copied.
        if (storage == nullptr || storage->empty()) return true;
    }
    const EntityList unitCell = s.entityLists.copy(&EntityListCache::unitCellAtoms);
    const EntityList asymmetricUnit = s.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
    const EntityList displayed = s.entityLists.copy(&EntityListCache::atoms);
    ecs::Registry& registry = s.registry;
    auto attached = [&](std::uint32_t id) -> std::uint8_t {
        const auto* c = registry.tryGet<AttachedHydrogenComponent>(toEntity(id));
        return c != nullptr ? c->value : 0;
    };
    auto idAU = [&](std::uint32_t id) {
        const auto* c = registry.tryGet<AtomIDComponent>(toEntity(id));
        return c != nullptr ? c->serial : -1;
    };
    auto isHydrogen = [&](std::uint32_t id) {
        const auto* c = registry.tryGet<AtomDataComponent>(toEntity(id));
        // Compares only the low seven bits of the stored number, so a value with the top bit set
        // is still recognised.
        return c != nullptr && (c->atomicNumber & 0x7F) == 1;
    };
    auto removeFrom = [&](std::uint32_t id) {
        if (registry.valid(toEntity(id)) && registry.contains<AttachedHydrogenComponent>(toEntity(id)))
            AtomHandle(&s, id).removeAttachedHydrogens();
    };
    for (const std::uint32_t atom : unitCell) {
        const std::uint8_t h = attached(atom);
        if (h == 0) continue;
        std::uint8_t present = 0;
        for (const NeighbourPair& pair : s.neighbourPairCache.bondedPairsOf(atom)) {
            if (pair.type != 0 && pair.type != 1 && pair.type != 10) continue;
            const std::uint32_t other = pair.firstAtom == atom ? pair.secondAtom : pair.firstAtom;
            // Stops at 255 so that the 8-bit counter cannot wrap to 0.
            if (isHydrogen(other) && present < 255) ++present;
        }
        if (present < h) continue;
        // The hydrogens are in the file as atoms: the site's implicit count would count them twice.
        const std::int32_t site = idAU(atom);
        for (const std::uint32_t a : asymmetricUnit) {
            if (idAU(a) == site && attached(a) > 0) {
                removeFrom(a);
                break;
            }
        }
        // Clearing the whole site at once also means that its remaining unit-cell atoms read 0
        // when the outer loop reaches them, and are skipped.
        for (const std::uint32_t a : unitCell)
            if (idAU(a) == site) removeFrom(a);
        for (const std::uint32_t a : displayed)
            if (idAU(a) == site) removeFrom(a);
    }
    return true;
}

// Returns the lowest x, y, z followed by the highest. Invalid entities and atoms without a
// position are left out, and if none remains the result is six zeros.
std::array<float, 6> atomBoundingBox(const std::vector<std::uint32_t>& atoms, const Structure& s) {
    if (atoms.empty()) return {};
    // Each chunk keeps its own extremes; the least and greatest of them do not depend on
    // how the atoms were split.
    struct Extent {
        double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::infinity()};
        double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
        bool any = false;
    };
    // One slot per chunk, made with the same chunk size as the loop below; with another size the
    // chunk number could run past the end.
    std::vector<Extent> parts(chunkCount(atoms.size(), 16384));
    {
        std::shared_lock lock(s.registryMutex);
        forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t chunk) {
            Extent& x = parts[chunk];
            for (std::size_t n = begin; n < end; ++n) {
                const ecs::Entity e = toEntity(atoms[n]);
                if (!s.registry.valid(e)) continue;
                const auto* p = s.registry.tryGet<CoordinateComponent>(e);
                if (p == nullptr) continue;
                x.any = true;
                for (int i = 0; i < 3; ++i) {
                    x.lo[i] = std::min(x.lo[i], p->value[i]);
                    x.hi[i] = std::max(x.hi[i], p->value[i]);
                }
            }
        });
    }
    Extent all;
    for (const Extent& x : parts) {
        all.any = all.any || x.any;
        for (int i = 0; i < 3; ++i) {
            all.lo[i] = std::min(all.lo[i], x.lo[i]);
            all.hi[i] = std::max(all.hi[i], x.hi[i]);
        }
    }
    // Without this test the untouched infinities would be returned as the box.
    if (!all.any) return {};
    return {static_cast<float>(all.lo[0]), static_cast<float>(all.lo[1]), static_cast<float>(all.lo[2]),
            static_cast<float>(all.hi[0]), static_cast<float>(all.hi[1]), static_cast<float>(all.hi[2])};
}

namespace {

// Whether any asymmetric-unit or unit-cell atom carries the deletion mark. The marked
// entities are few (the queue is purged every frame), so they are walked, not the atoms.
// Locks: the caller holds registryMutex.
bool anySiteAtomMarked(const ecs::Registry& r) {
    const auto* marked = r.find<DeletedComponent>();
    if (marked == nullptr || marked->empty()) return false;
    const auto* au = r.find<AsymmetricUnitCellAtomComponent>();
    const auto* uc = r.find<UnitCellAtomComponent>();
    for (ecs::Entity e : *marked)
        if ((au != nullptr && au->contains(e)) || (uc != nullptr && uc->contains(e))) return true;
    return false;
}

}  // namespace

// Extends a deletion from one atom to its whole site: the asymmetric-unit, unit-cell and displayed
// atoms, their bonds and their children. It then closes the gaps in the ids. It only marks;
// nothing is destroyed here. Survivors are renumbered while marked atoms keep their old ids, so
// those must be purged before the next call: with site 2 marked, site 3 becomes 2, and a second
// pass would take it for doomed.
bool propagateSymmetryDeletions(Structure& s) {
    if (!hasValidUnitCell(s)) return false;
    std::lock_guard queueLock(s.deletionQueue.mutex);
    // Every frame asks, and nearly every frame nothing is marked: a shared look first, so
    // that the frame neither waits for the render-list readers nor walks the atoms.
    {
        std::shared_lock look(s.registryMutex);
        // Returning here is the common case. The shared lock ends with this block because it
        // cannot be turned into an exclusive one, and the marks are therefore checked again below.
        if (!anySiteAtomMarked(s.registry)) return false;
    }
    std::unique_lock lock(s.registryMutex);
    ecs::Registry& r = s.registry;
    const auto* deletedStorage = r.find<DeletedComponent>();
    if (deletedStorage == nullptr) return false;

    auto view = [&](auto kind) {
        using Kind = decltype(kind);
        // Copies the entities of one kind, in reverse storage order, so that the loops below do
        // not iterate over live storage while components change. The argument only selects the
        // type.
        std::vector<ecs::Entity> out;
        if (const auto* storage = r.find<Kind>())
            for (auto it = storage->entities().rbegin(); it != storage->entities().rend(); ++it) out.push_back(*it);
        return out;
    };
    const std::vector<ecs::Entity> auAtoms = view(AsymmetricUnitCellAtomComponent{});
    const std::vector<ecs::Entity> ucAtoms = view(UnitCellAtomComponent{});
    const std::vector<ecs::Entity> atoms = view(AtomComponent{});
    auto deleted = [&](ecs::Entity e) { return r.contains<DeletedComponent>(e); };
    auto mark = [&](ecs::Entity e) { r.emplace<DeletedComponent>(e); };

    // Ids come from documents as well: the sets hold only the ids met, so an id beyond
    // the number of atoms indexes nothing out of range. 0 links no site.
    std::unordered_set<std::uint32_t> doomedSites;
    for (const auto* list : {&auAtoms, &ucAtoms})
        for (ecs::Entity e : *list)
            if (deleted(e) && idAUOf(r, e) != 0) doomedSites.insert(idAUOf(r, e));
    bool anyMarked = false;
    for (const auto* list : {&auAtoms, &ucAtoms})
        for (ecs::Entity e : *list) anyMarked = anyMarked || deleted(e);
    if (!anyMarked) return false;

    for (const auto* list : {&ucAtoms, &auAtoms, &atoms})
        for (ecs::Entity e : *list)
            if (!deleted(e) && doomedSites.count(idAUOf(r, e)) != 0) mark(e);

    std::vector<std::uint32_t> doomedCells;
    for (ecs::Entity e : ucAtoms)
        if (deleted(e)) {
            const auto* id = r.tryGet<AtomIDComponent>(e);
            // Collected after the marking above, so it includes the unit-cell atoms that were
            // condemned through their site.
            if (id != nullptr && id->id != 0) doomedCells.push_back(static_cast<std::uint32_t>(id->id));
        }
    std::vector<std::uint32_t> doomedSiteList(doomedSites.begin(), doomedSites.end());
    // renumber uses binary searches, so both lists have to be sorted; the unit-cell ids also lose
    // duplicates, which would be subtracted twice. The site ids come from a set and are unique
    // already.
    std::sort(doomedSiteList.begin(), doomedSiteList.end());
    std::sort(doomedCells.begin(), doomedCells.end());
    doomedCells.erase(std::unique(doomedCells.begin(), doomedCells.end()), doomedCells.end());
    // k minus the doomed ids up to k; 0 for a doomed id and for 0.
    auto renumber = [](const std::vector<std::uint32_t>& doomed, std::uint32_t k) -> std::uint32_t {
        if (k == 0 || std::binary_search(doomed.begin(), doomed.end(), k)) return 0;
        // With ids 2 and 5 doomed, 3 becomes 2 and 6 becomes 4, so numbers without gaps stay
        // without gaps.
        return k - static_cast<std::uint32_t>(std::upper_bound(doomed.begin(), doomed.end(), k) - doomed.begin());
    };

    for (ecs::Entity e : auAtoms) {
        if (deleted(e)) continue;
        const std::uint32_t site = renumber(doomedSiteList, idAUOf(r, e));
        // An asymmetric-unit atom is its own site, so both ids get the same new number.
        setIds(r, e, site, site);
    }
    for (const auto* list : {&ucAtoms, &atoms})
        for (ecs::Entity e : *list) {
            if (deleted(e)) continue;
            r.update<AtomIDComponent>(e, [&](AtomIDComponent& id) {
                const std::uint32_t site = renumber(doomedSiteList, static_cast<std::uint32_t>(id.serial));
                id.serial = static_cast<std::int32_t>(site);
                // `id` counts unit-cell atoms in both lists and is therefore reduced by the doomed
                // unit-cell ids, not the doomed sites. An atom without a site keeps its `id`.
                if (site != 0) id.id = static_cast<std::int32_t>(renumber(doomedCells, static_cast<std::uint32_t>(id.id)));
            });
        }

    for (ecs::Entity e : view(BondComponent{})) {
        if (deleted(e)) continue;
        const auto* c = r.tryGet<BondRecordComponent>(e);
        if (c == nullptr) continue;
        const ecs::Entity a = toEntity(c->first), b = toEntity(c->second);
        // One deleted end is enough to remove a bond. Validity is checked first, because an end
        // may refer to an entity that no longer exists.
        if ((r.valid(a) && deleted(a)) || (r.valid(b) && deleted(b))) mark(e);
    }

    // Gathered after the atoms and bonds have been marked, so their children are covered too.
    std::vector<ecs::Entity> withChildren;
    if (const auto* storage = r.find<ChildrenComponent>())
        for (auto it = storage->entities().rbegin(); it != storage->entities().rend(); ++it)
            if (deleted(*it)) withChildren.push_back(*it);
    for (ecs::Entity parent : withChildren) {
        // The child list is copied so that the loop does not depend on the component while marks
        // are written.
        const std::vector<std::uint32_t> children(r.get<ChildrenComponent>(parent).children.begin(),
                                                  r.get<ChildrenComponent>(parent).children.end());
        for (std::uint32_t child : children) {
            const ecs::Entity c = toEntity(child);
            if (!r.valid(c)) continue;
            if (deleted(c)) r.replace<DeletedComponent>(c);
            else mark(c);
        }
    }
    return true;
}
