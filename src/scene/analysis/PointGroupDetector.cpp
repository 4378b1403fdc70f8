/*
 * Finds the symmetry operations of a typed point set and names its point group. detect moves the
 * points to their centroid, splits them by type and lets a Search propose axes and planes from
 * points, pairs and triples, tested mostly through isSymmetry. Accepted elements enter the shared
 * result through addElement, and later steps read that list: mirror pairs need the mirrors and the
 * improper search needs the proper axes, so the call order matters. classify then counts the
 * finished list and picks the index that pointGroupSymbol translates.
 */
#include "scene/analysis/PointGroupDetector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

using Vec = std::array<double, 3>;
using Groups = std::vector<std::vector<Vec>>;

constexpr double kPi = 3.14159265358979323846;

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
Vec sub(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec scaled(const Vec& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
double norm(const Vec& a) { return std::sqrt(dot(a, a)); }
Vec unitOrSame(const Vec& v) {
    const double l2 = dot(v, v);
    return l2 >= 1e-8 ? scaled(v, 1.0 / std::sqrt(l2)) : v;
}

// Rodrigues' rotation by `degrees` about `axis`; the identity for a null axis or angle.
struct Rotation {
    std::array<double, 9> m{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Rotation(Vec a, double degrees) {
        const double l2 = dot(a, a);
        if (l2 < 1e-8 || degrees < 1e-8) return;
        if (std::fabs(l2 - 1.0) >= 1e-8) a = scaled(a, 1.0 / std::sqrt(l2));
        const double t = degrees * kPi / 180.0;
        const double c = std::cos(t), s = std::sin(t), k = 1.0 - c;
        m = {c + k * a[0] * a[0],        k * a[0] * a[1] - s * a[2], k * a[0] * a[2] + s * a[1],
             k * a[1] * a[0] + s * a[2], c + k * a[1] * a[1],        k * a[1] * a[2] - s * a[0],
             k * a[2] * a[0] - s * a[1], k * a[2] * a[1] + s * a[0], c + k * a[2] * a[2]};
    }
    Vec operator()(const Vec& p) const {
        return {m[0] * p[0] + m[1] * p[1] + m[2] * p[2], m[3] * p[0] + m[4] * p[1] + m[5] * p[2],
                m[6] * p[0] + m[7] * p[1] + m[8] * p[2]};
    }
};

// Every point has an image of its own type within the tolerance; the matching need not
// be one to one. The smallest groups come first, so most failures stop early.
template <class Transform>
bool isSymmetry(const Groups& groups, double tolerance, const Transform& transform) {
    const double t2 = tolerance * tolerance;
    std::vector<Vec> images;
    for (const auto& group : groups) {
        images.clear();
        for (const Vec& q : group) images.push_back(transform(q));
        for (const Vec& p : group) {
            bool found = false;
            for (const Vec& image : images) {
                const Vec d = sub(p, image);
                if (dot(d, d) <= t2) {
                    found = true;
                    break;
                }
            }
            if (!found) return false;
        }
    }
    return true;
}

int nearestInteger(double x) { return static_cast<int>(std::round(x)); }

// Proposes elements and records those that hold. It keeps references to the groups and the result,
// so both must outlive it, and the points must be relative to the centroid because rotations act
// about the origin.
class Search {
public:
    Search(const PointGroupDetector& detector, PointGroupResult& result, const Groups& groups, double tolerance)
        : detector_(detector), result_(result), groups_(groups), tolerance_(tolerance) {}

    bool rotationHolds(const Vec& axis, double degrees) const {
        const Rotation r(axis, degrees);
        return isSymmetry(groups_, tolerance_, r);
    }

    void add(const Vec& axis, SymmetryElementKind kind, std::uint32_t order, std::uint32_t power) {
        detector_.addElement(result_, tolerance_, axis, kind, order, power);
    }

    // Tests the turns of orders 12 down to 2 about an axis, with every power of those that hold.
    void rotationsAbout(const Vec& axis) {
        // A sixfold axis passes at k = 6, 3 and 2, and its powers repeat those turns: order 6,
        // power 2 is reduced by addElement to order 3, power 1. Repeats are dropped there.
        for (int k = 12; k >= 2; --k) {
            if (!rotationHolds(axis, 360.0 / k)) continue;
            add(axis, SymmetryElementKind::ProperRotation, static_cast<std::uint32_t>(k), 1);
            for (int m = 2; m < k; ++m)
                if (rotationHolds(axis, m * 360.0 / k))
                    add(axis, SymmetryElementKind::ProperRotation, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(m));
        }
    }

    // The powers 2 … k − 1 of a turn by a measured angle.
    void powersOf(const Vec& axis, int k, double angle) {
        // The measured angle may miss 360/k by almost 0.1°, and the error grows with m, to about
        // 1.1° at k = 12, m = 11, so each power gets its own test.
        for (int m = 2; m < k; ++m)
            if (rotationHolds(axis, m * angle))
                add(axis, SymmetryElementKind::ProperRotation, static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(m));
    }

    // Each pair of one type suggests three planes through its midpoint: the one that swaps the
    // points, the one holding both points and the centroid, and the one perpendicular to these
    // two.
    void mirrorsFromPairs() {
        for (const auto& g : groups_)
            for (std::size_t i = 1; i < g.size(); ++i)
                for (std::size_t j = 0; j < i; ++j) {
                    const Vec mid = scaled(Vec{g[i][0] + g[j][0], g[i][1] + g[j][1], g[i][2] + g[j][2]}, 0.5);
                    Vec c1 = sub(g[j], mid);
                    Vec c2 = cross(g[i], g[j]);
                    tryMirror(c1, mid);
                    tryMirror(c2, mid);
                    // Must follow both calls above: tryMirror rescales c1 and c2 in place, and the
                    // length test on c3 depends on that scale.
                    Vec c3 = cross(c1, c2);
                    tryMirror(c3, mid);
                }
    }

    // Normalises the candidate in place where the rule does, so that the third candidate
    // is built from the same vectors.
    void tryMirror(Vec& c, const Vec& mid) {
        if (norm(c) <= tolerance_) return;
        c = unitOrSame(c);
        // With a unit normal this product is the plane's distance from the centroid. A symmetry
        // keeps the centroid in place, so a mirror has to pass through it.
        if (std::fabs(dot(c, mid)) >= tolerance_) return;
        const Vec n = c;
        auto reflect = [&](const Vec& p) { return sub(p, scaled(n, 2.0 * dot(n, sub(p, mid)))); };
        if (isSymmetry(groups_, tolerance_, reflect)) add(n, SymmetryElementKind::MirrorPlane, 0, 0);
    }

    // Two mirrors at an angle θ combine into a turn by 2θ about their common line, so normals 60°
    // apart give a threefold axis. The first power follows from the mirrors and is added without a
    // point test; higher powers are tested.
    void rotationsFromMirrorPairs() {
        std::vector<Vec> normals;
        for (const SymmetryElement& e : result_.elements)
            if (e.kind == SymmetryElementKind::MirrorPlane) normals.push_back(e.axis);
        for (std::size_t a = 1; a < normals.size(); ++a)
            for (std::size_t b = 0; b < a; ++b) {
                const Vec axis = unitOrSame(cross(normals[a], normals[b]));
                double theta = 180.0 * std::acos(std::clamp(dot(normals[a], normals[b]), -1.0, 1.0)) / kPi;
                theta = std::fmod(theta, 360.0);
                if (theta < 0.0) theta += 360.0;
                // A normal and its negative describe one plane, so 120° folds to 60°.
                if (theta > 90.0) theta = 180.0 - theta;
                const double alpha = 2.0 * theta;
                if (alpha <= 0.0) continue;
                const int k = nearestInteger(360.0 / alpha);
                if (k < 1 || k > 12 || std::fabs(360.0 / k - alpha) >= 0.1) continue;
                add(axis, SymmetryElementKind::ProperRotation, static_cast<std::uint32_t>(k), 1);
                if (k > 2) powersOf(axis, k, alpha);
            }
    }

    void rotationsThroughPoints() {
        for (const auto& g : groups_)
            for (const Vec& p : g)
                if (dot(p, p) >= 1e-8) rotationsAbout(scaled(p, 1.0 / norm(p)));
    }

    // A twofold axis that swaps two points passes through their midpoint. Opposite points have
    // theirs at the centroid, which gives no direction, so their axes must come from the other
    // searches.
    void twofoldThroughMidpoints() {
        for (const auto& g : groups_)
            for (std::size_t i = 1; i < g.size(); ++i)
                for (std::size_t j = 0; j < i; ++j) {
                    const Vec mid = scaled(Vec{g[i][0] + g[j][0], g[i][1] + g[j][1], g[i][2] + g[j][2]}, 0.5);
                    const double l = norm(mid);
                    if (l < tolerance_) continue;
                    const Vec axis = scaled(mid, 1.0 / l);
                    // Listed axes were cleaned by addElement, so the candidate is cleaned the same
                    // way before comparing. The lookup only saves a symmetry test; addElement
                    // would drop the duplicate too.
                    const Vec clean = cleanedAxis(axis, tolerance_);
                    bool listed = false;
                    for (const SymmetryElement& e : result_.elements)
                        if (e.kind == SymmetryElementKind::ProperRotation && e.order == 2 && e.power == 1 &&
                            std::fabs(std::fabs(dot(e.axis, clean)) - 1.0) < 1e-8)
                            listed = true;
                    if (!listed && rotationHolds(axis, 180.0)) add(axis, SymmetryElementKind::ProperRotation, 2, 1);
                }
    }

    // Takes three points of one type as consecutive corners of a regular polygon. The cross
    // product of the two edges gives the axis and the angle between them the turn: a square gives
    // 90° and order 4.
    void rotationsFromTriples() {
        for (const auto& g : groups_)
            for (std::size_t a = 0; a < g.size(); ++a)
                for (std::size_t b = a + 1; b < g.size(); ++b)
                    for (std::size_t c = b + 1; c < g.size(); ++c) {
                        const Vec bc = sub(g[b], g[c]), ab = sub(g[a], g[b]);
                        const double lbc = norm(bc), lab = norm(ab);
                        if (lbc / 2.0 < tolerance_ || lab / 2.0 < tolerance_) continue;
                        const Vec u = scaled(bc, 1.0 / lbc), v = scaled(ab, 1.0 / lab);
                        const Vec w = cross(u, v);
                        const double lw = norm(w);
                        if (lw < tolerance_) continue;
                        const Vec axis = scaled(w, 1.0 / lw);
                        const double theta = std::acos(std::clamp(dot(u, v), -1.0, 1.0)) * 180.0 / kPi;
                        if (theta < 30.0 || theta > 120.0) continue;
                        const int k = nearestInteger(360.0 / theta);
                        if (std::fabs(360.0 / k - theta) >= 0.1) continue;
                        if (!rotationHolds(axis, theta)) continue;
                        add(axis, SymmetryElementKind::ProperRotation, static_cast<std::uint32_t>(k), 1);
                        if (k > 2) powersOf(axis, k, theta);
                    }
    }

    // Turns the point, then reflects it through the plane perpendicular to the axis. The
    // reflection is correct only for a unit axis, which the axes from the result list are.
    bool improperHolds(const Vec& a, double degrees) const {
        const Rotation r(a, degrees);
        auto transform = [&](const Vec& p) {
            const Vec q = r(p);
            return sub(q, scaled(a, 2.0 * dot(q, a)));
        };
        return isSymmetry(groups_, tolerance_, transform);
    }

    // Tries only proper axes already listed, so the rotation searches must run first. The axes are
    // copied because add extends the list during the loop.
    void improperAxes() {
        std::vector<Vec> axes;
        for (const SymmetryElement& e : result_.elements)
            if (e.kind == SymmetryElementKind::ProperRotation) axes.push_back(e.axis);
        for (const Vec& a : axes)
            for (int s = 24; s >= 3; --s) {
                // The range reaches 24 because D12d pairs a C12 axis with S24. Orders 1 and 2
                // would be a mirror and the inversion, which have their own kinds.
                if (!improperHolds(a, 360.0 / s)) continue;
                const auto order = static_cast<std::uint32_t>(s);
                add(a, SymmetryElementKind::ImproperRotation, order, 1);
                // The cube of a symmetry is a symmetry and needs no test. For s = 12 it reduces to
                // order 4, power 1; for s = 6 it is the inversion, which addElement discards.
                if (s % 2 == 0) add(a, SymmetryElementKind::ImproperRotation, order, 3);
                // For odd s the operation reaches the identity only after 2s steps, so S3 yields
                // powers 1 and 5; power s is the mirror itself and is skipped. Even powers are
                // plain rotations and are left out.
                const int last = s % 2 == 1 ? 2 * s - 1 : s - 1;
                for (int m = 3; m <= last; m += 2) {
                    if (m == s) continue;
                    if (improperHolds(a, m * 360.0 / s))
                        add(a, SymmetryElementKind::ImproperRotation, order, static_cast<std::uint32_t>(m));
                }
            }
    }

    // Zeroes small components and rescales. Only axes along a negative coordinate direction are
    // flipped: (0.01, 0, −1) at tolerance 0.1 becomes (0, 0, 1). Others keep their sign, so
    // comparisons must ignore it.
    static Vec cleanedAxis(Vec a, double tolerance) {
        for (double& c : a)
            if (std::fabs(c) < tolerance) c = 0.0;
        a = unitOrSame(a);
        for (double c : a)
            if (std::fabs(c + 1.0) < tolerance) return scaled(a, -1.0);
        return a;
    }

private:
    const PointGroupDetector& detector_;
    PointGroupResult& result_;
    const Groups& groups_;
    double tolerance_;
};

// Adds to counters that must start at zero, so it needs a freshly reset result with its complete
// element list. Each index it sets is a position in the table of pointGroupSymbol.
void classify(PointGroupResult& r) {
    if (r.isLinear) {
        r.groupIndex = r.hasInversion ? 83 : 82;
        r.operationCount = r.maxRotationOrder = r.mirrorCount = r.properRotationCount = -1;
        r.improperRotationCount = r.hasInversion ? -1 : 0;
        return;
    }
    int u = 1, c2 = 0;
    for (const SymmetryElement& e : r.elements) {
        switch (e.kind) {
            case SymmetryElementKind::MirrorPlane: ++r.mirrorCount; break;
            case SymmetryElementKind::ProperRotation:
                ++r.properRotationCount;
                u = std::max(u, static_cast<int>(e.order));
                if (e.order == 2 && e.power == 1) ++c2;
                break;
            case SymmetryElementKind::ImproperRotation: ++r.improperRotationCount; break;
            default: break;
        }
    }
    r.maxRotationOrder = u;
    r.operationCount = r.identityCount + r.hasInversion + r.mirrorCount + r.properRotationCount + r.improperRotationCount;
    const bool mirror = r.mirrorCount > 0, inversion = r.hasInversion != 0, improper = r.improperRotationCount > 0;
    if (u >= 3) {
        int highest = 0;
        for (const SymmetryElement& e : r.elements)
            if (e.kind == SymmetryElementKind::ProperRotation && e.power == 1 && static_cast<int>(e.order) == u) ++highest;
        if (highest > 2) {
            if (u == 5) { r.groupIndex = inversion ? 81 : 80; return; }
            if (u == 4) { r.groupIndex = inversion ? 79 : 78; return; }
            if (u == 3) { r.groupIndex = inversion ? 77 : (mirror ? 76 : 75); return; }
        }
    }
    if (u == 1) {
        r.groupIndex = mirror ? 35 : (inversion ? 47 : 1);
        return;
    }
    const int n = u;
    // A dihedral group has n twofold axes across the main one, and for even n the main axis adds
    // another. C4 has only that single one and fails the test.
    if (c2 >= n) {
        if (mirror) {
            // Dnh contains the inversion for even n, Dnd for odd n. So D3h, without it, gives 51 +
            // 3 = 54 and D3d gives 62 + 3 = 65.
            const bool horizontal = (n % 2 == 0) == inversion;
            r.groupIndex = static_cast<std::uint8_t>(horizontal ? 51 + n : 62 + n);
        } else {
            r.groupIndex = static_cast<std::uint8_t>(11 + n);
        }
        return;
    }
    if (!mirror) {
        // These S groups have twice the order of their proper axis: n = 2 gives 48, which is S4.
        r.groupIndex = static_cast<std::uint8_t>(improper && n <= 6 ? 46 + n : n);
        return;
    }
    // The inversion is asked as well because C2h has no improper element in the list and would
    // otherwise be read as C2v.
    r.groupIndex = static_cast<std::uint8_t>(!improper && !inversion ? 22 + n : 34 + n);
}

// Two axes name one element when they are this close in angle. The distance tolerance
// says nothing about directions: read as a cosine it merges axes up to 26° apart at 0.1,
// while distinct axes of one order are at least 15° apart (the twofold axes of D12).
const double kSameAxisCosine = std::cos(5.0 * std::numbers::pi / 180.0);

}  // namespace

void PointGroupDetector::addElement(PointGroupResult& result, double tolerance, std::array<double, 3> axis,
                                    SymmetryElementKind kind, std::uint32_t order, std::uint32_t power) const {
    const std::uint32_t passedOrder = order;
    // Brings order and power to lowest terms so that one turn has one entry. This branch handles
    // powers that divide the order; the loop below handles the rest, such as order 6, power 4,
    // which becomes order 3, power 2.
    if (power >= 2 && order >= 2 && order % power == 0) {
        order /= power;
        power = 1;
    }
    if (kind == SymmetryElementKind::ProperRotation && order == 1) return;
    if (kind == SymmetryElementKind::ImproperRotation && order <= 2) return;
    if ((kind == SymmetryElementKind::ProperRotation || kind == SymmetryElementKind::ImproperRotation) && power >= 2 &&
        passedOrder >= 3) {
        for (std::uint32_t d = passedOrder - 1; d >= 2; --d)
            if (order % d == 0 && power % d == 0) {
                order /= d;
                power /= d;
                break;
            }
    }
    if (kind == SymmetryElementKind::Identity || kind == SymmetryElementKind::Inversion) axis = {0, 0, 0};
    else axis = Search::cleanedAxis(axis, tolerance);
    // The absolute value makes opposite axes equal. Identity and inversion have a zero axis, so
    // this test never merges them; detect adds each at most once.
    for (const SymmetryElement& e : result.elements)
        if (e.kind == kind && e.order == order && e.power == power &&
            std::fabs(dot(e.axis, axis)) > kSameAxisCosine)
            return;
    result.elements.push_back({axis, kind, order, power});
}

bool PointGroupDetector::detect(PointGroupResult& result, double tolerance) const {
    result = PointGroupResult{};
    result.pointCount = static_cast<std::uint32_t>(points.size());
    if (points.empty()) return false;
    addElement(result, tolerance, {0, 0, 0}, SymmetryElementKind::Identity, 0, 0);
    result.identityCount = 1;

    std::vector<PointGroupPoint> sorted = points;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const PointGroupPoint& a, const PointGroupPoint& b) { return a.type < b.type; });
    // All points weigh the same, whatever their type. Every symmetry of the set fixes this
    // centroid, so axes and planes are sought only through it.
    Vec centroid{};
    for (const auto& p : sorted)
        for (int k = 0; k < 3; ++k) centroid[k] += p.position[k];
    centroid = scaled(centroid, 1.0 / static_cast<double>(sorted.size()));
    std::vector<Vec> all;
    Groups groups;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const Vec p = sub(sorted[i].position, centroid);
        all.push_back(p);
        if (i == 0 || sorted[i].type != sorted[i - 1].type) groups.emplace_back();
        groups.back().push_back(p);
    }
    result.typeCount = static_cast<std::uint32_t>(groups.size());
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });

    Search search(*this, result, groups, tolerance);
    if (isSymmetry(groups, tolerance, [](const Vec& p) { return scaled(p, -1.0); })) {
        result.hasInversion = 1;
        addElement(result, tolerance, {0, 0, 0}, SymmetryElementKind::Inversion, 0, 0);
    }

    // Points beyond the tolerance must all lie in parallel or opposite directions from the
    // centroid. A single point counts as linear, since no pair contradicts it.
    bool linear = true;
    for (std::size_t i = 1; i < all.size() && linear; ++i) {
        const double li = norm(all[i]);
        if (li <= tolerance) continue;
        for (std::size_t j = 0; j < i; ++j) {
            const double lj = norm(all[j]);
            if (lj <= tolerance) continue;
            if (std::fabs(std::fabs(dot(all[i], all[j])) / (li * lj) - 1.0) >= 1e-8) {
                linear = false;
                break;
            }
        }
    }
    if (linear) {
        result.isLinear = 1;
    } else {
        Vec normal{};
        bool spans = false;
        for (std::size_t i = 1; i < all.size() && !spans; ++i)
            for (std::size_t j = 0; j < i; ++j) {
                const Vec c = cross(all[i], all[j]);
                if (norm(c) > tolerance) {
                    normal = scaled(c, 1.0 / norm(c));
                    spans = true;
                    break;
                }
            }
        // The group index is still 0 here, and the list holds at most the identity and the
        // inversion.
        if (!spans) return false;
        bool planar = true;
        // Starting at 1 is enough: components along the normal sum to zero about the centroid, so
        // the first follows from the others.
        for (std::size_t i = 1; i < all.size(); ++i)
            if (std::fabs(dot(normal, all[i])) >= 1e-8) planar = false;
        if (planar) {
            result.isPlanar = 1;
            addElement(result, tolerance, normal, SymmetryElementKind::MirrorPlane, 0, 0);
            search.rotationsAbout(normal);
        }
        search.mirrorsFromPairs();
        search.rotationsFromMirrorPairs();
        search.rotationsThroughPoints();
        search.twofoldThroughMidpoints();
        search.rotationsFromTriples();
        search.improperAxes();
    }
    std::stable_sort(result.elements.begin(), result.elements.end(), [](const SymmetryElement& a, const SymmetryElement& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        if (a.order != b.order) return a.order < b.order;
        return a.power < b.power;
    });
    classify(result);
    return true;
}

std::string_view pointGroupSymbol(std::uint8_t index) {
    // classify computes offsets into this table, so entries cannot be moved alone: D2 stands at 11
    // + 2 = 13, C2v at 22 + 2 = 24, D2d at 62 + 2 = 64.
    static constexpr std::array<std::string_view, 85> symbols = {
        "C1",   "C1",   "C2",   "C3",   "C4",   "C5",   "C6",   "C7",   "C8",   "C9",   "C10",  "C11",  "C12",
        "D2",   "D3",   "D4",   "D5",   "D6",   "D7",   "D8",   "D9",   "D10",  "D11",  "D12",  "C2v",  "C3v",
        "C4v",  "C5v",  "C6v",  "C7v",  "C8v",  "C9v",  "C10v", "C11v", "C12v", "Cs",   "C2h",  "C3h",  "C4h",
        "C5h",  "C6h",  "C7h",  "C8h",  "C9h",  "C10h", "C11h", "C12h", "Ci",   "S4",   "S6",   "S8",   "S10",
        "S12",  "D2h",  "D3h",  "D4h",  "D5h",  "D6h",  "D7h",  "D8h",  "D9h",  "D10h", "D11h", "D12h", "D2d",
        "D3d",  "D4d",  "D5d",  "D6d",  "D7d",  "D8d",  "D9d",  "D10d", "D11d", "D12d", "T",    "Td",   "Th",
        "O",    "Oh",   "I",    "Ih",   "C∞v",  "D∞h",  "SO(3)"};
    return index < symbols.size() ? symbols[index] : std::string_view("C1");
}
