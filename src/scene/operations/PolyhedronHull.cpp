/*
 * Turns a cloud of points into a convex polyhedron, stored on an entity as vertices, faces and an
 * edge list. The points are shifted so that their mean is the origin, a first hull triangle is
 * found, and then either one outline is drawn for a flat set or triangles are wrapped around the
 * solid and coplanar neighbours merged into polygons. Normals are turned outwards by comparing
 * them with the origin, so the shift must come first. The steps exchange data through one scratch
 * object per thread, and the merging step reads vertex and group bits that the grouping step left
 * there.
 */
#include "scene/operations/PolyhedronHull.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneMath.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"

using Scene::cross;
using Scene::dot;
using Scene::Vec3f;

namespace {

using EdgeKey = std::pair<std::uint16_t, std::uint16_t>;

// Corners index the mean-centred points and run counter-clockwise about the normal, which points
// away from the origin. Code that negates a normal must also swap two corners to keep this true.
struct HullTriangle {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t c = 0;
    Vec3f normal{};
};

struct FlatPoint {
    float x, y;
    std::uint16_t index;
};

// Working lists reused from hull to hull on each thread: a hull of a few vertices is
// otherwise mostly allocation.
struct HullScratch {
    // The input points relative to their mean, in input order, so an index into this list is also
    // an index into the record's vertices.
    std::vector<Vec3f> q;
    std::vector<HullTriangle> triangles;
    std::vector<std::uint64_t> triangleKeys;                    // sorted corners, packed
    std::vector<std::pair<EdgeKey, std::uint16_t>> open;       // by key, largest first
    std::vector<std::size_t> members;                           // the groups, one after another
    std::vector<std::size_t> groupStart;                        // with one past the last
    std::vector<std::size_t> groupOf;
    std::vector<char> taken;
    std::vector<EdgeKey> outline;
    std::vector<std::uint16_t> vertexSet;
    std::vector<FlatPoint> flat;
    std::vector<FlatPoint> chain;
    std::vector<Vec3f> turnNormal;  // per point, from the open edge being wrapped
    std::vector<float> turnCosine;
    std::vector<float> turnLength2;
    std::vector<std::uint64_t> trianglesAt;  // by vertex, as bits, when at most 64 triangles
    std::vector<std::uint64_t> groupBits;
};

// Callers on one thread share this object and hold references into it while calling each other.
// That works because convexOutline touches only flat and chain, so the vertexSet and outline that
// assembleFaces is using survive the call.
HullScratch& hullScratch() {
    thread_local HullScratch scratch;
    return scratch;
}

Vec3f sub(const Vec3f& x, const Vec3f& y) { return {x[0] - y[0], x[1] - y[1], x[2] - y[2]}; }
Vec3f neg(const Vec3f& x) { return {-x[0], -x[1], -x[2]}; }
float norm2(const Vec3f& x) { return dot(x, x); }
float norm(const Vec3f& x) { return std::sqrt(norm2(x)); }

// Vectors too short to normalise stay as they are, so that callers can still detect them.
Vec3f unit(const Vec3f& v) {
    const float l2 = norm2(v);
    // The limit is on the squared length, so vectors shorter than 1e-4 are returned unchanged.
    if (l2 < 1e-8f) return v;
    const float l = std::sqrt(l2);
    return {v[0] / l, v[1] / l, v[2] / l};
}

EdgeKey edgeKey(std::uint16_t x, std::uint16_t y) { return x < y ? EdgeKey{x, y} : EdgeKey{y, x}; }

// The strict comparison keeps the lowest index among equally distant points.
std::size_t farthestFromOrigin(const std::vector<Vec3f>& q) {
    std::size_t best = 0;
    float bestValue = -1.0f;
    for (std::size_t i = 0; i < q.size(); ++i) {
        const float v = norm2(q[i]);
        if (v > bestValue) {
            bestValue = v;
            best = i;
        }
    }
    return best;
}

// The convex outline of `members` seen along `normal`, counter-clockwise about it, ending with
// the member farthest from their mean. Points inside the outline or on one of its sides are left
// out: walking by the angle towards the centre put face-centre points into the polygon and took
// diagonals of irregular outlines.
std::vector<std::uint16_t> convexOutline(const std::vector<Vec3f>& q, const std::vector<std::uint16_t>& members,
                                         const Vec3f& normal) {
    Vec3f mean{};
    for (std::uint16_t v : members)
        for (int i = 0; i < 3; ++i) mean[i] += q[v][i];
    for (float& x : mean) x /= static_cast<float>(members.size());

    Vec3f e1{};
    float extent = 0.0f;
    for (std::uint16_t v : members) {
        const Vec3f d = sub(q[v], mean);
        // Removes the part of d along the normal, which is correct only for a normal of unit
        // length. The longest remainder becomes the x axis of the plane.
        const Vec3f inPlane = sub(d, {normal[0] * dot(d, normal), normal[1] * dot(d, normal), normal[2] * dot(d, normal)});
        if (norm(inPlane) > extent) {
            extent = norm(inPlane);
            e1 = inPlane;
        }
    }
    // Nothing spreads across the plane, so there is no axis to build and no outline.
    if (extent <= 0.0f) return {};
    e1 = unit(e1);
    // With this order of factors e1, e2 and normal are right-handed, so counter-clockwise in the
    // flat coordinates is counter-clockwise about the normal.
    const Vec3f e2 = cross(normal, e1);

    using Flat = FlatPoint;
    HullScratch& scratch = hullScratch();
    std::vector<Flat>& flat = scratch.flat;
    flat.clear();
    for (std::uint16_t v : members) {
        const Vec3f d = sub(q[v], mean);
        flat.push_back({dot(d, e1), dot(d, e2), v});
    }
    // The chain below needs the points from left to right. Ties fall through to y and then to the
    // index, which makes the result independent of the order of members.
    std::sort(flat.begin(), flat.end(), [](const Flat& a, const Flat& b) {
        return a.x < b.x || (a.x == b.x && (a.y < b.y || (a.y == b.y && a.index < b.index)));
    });
    // Turns smaller than this (relative to the outline's size) count as straight.
    const float straight = 1e-6f * extent * extent;
    const auto turn = [](const Flat& o, const Flat& a, const Flat& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Flat>& chain = scratch.chain;
    chain.clear();
    // Monotone chain: the first pass walks left to right and collects the lower side, the second
    // walks the reversed list and collects the upper side.
    for (int pass = 0; pass < 2; ++pass) {
        // Points below this position belong to the earlier pass, and the popping loop must not
        // remove them.
        const std::size_t floor = chain.size();
        for (const Flat& f : flat) {
            while (chain.size() >= floor + 2 && turn(chain[chain.size() - 2], chain.back(), f) <= straight) chain.pop_back();
            chain.push_back(f);
        }
        // The last point of a pass is the first of the other one, so it is dropped here to avoid
        // storing it twice.
        chain.pop_back();
        std::reverse(flat.begin(), flat.end());
    }
    std::vector<std::uint16_t> outline;
    outline.reserve(chain.size());
    for (const Flat& f : chain)
        if (std::find(outline.begin(), outline.end(), f.index) == outline.end()) outline.push_back(f.index);
    if (outline.size() < 3) return outline;

    std::size_t start = 0;
    float bestDistance = -1.0f;
    for (std::size_t i = 0; i < outline.size(); ++i) {
        const float dist = norm(sub(q[outline[i]], mean));
        if (dist > bestDistance || (dist == bestDistance && outline[i] < outline[start])) {
            bestDistance = dist;
            start = i;
        }
    }
    // Moves the start point to the end: with outline 4, 7, 2, 9 and 7 farthest from the mean, the
    // result is 2, 9, 4, 7.
    std::rotate(outline.begin(), outline.begin() + static_cast<std::ptrdiff_t>(start + 1), outline.end());
    return outline;
}

struct Seed {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t c = 0;
    Vec3f normal{};
};

// Finds one triangle on the hull with its normal facing away from the origin. Returns false when
// the points nearly coincide or lie nearly on one line, and the seed is then left untouched.
bool findSeed(const std::vector<Vec3f>& q, Seed& seed) {
    const std::size_t n = q.size();
    // The point farthest from the mean is certain to be a corner of the hull, which makes it a
    // sound place to start.
    const std::size_t i0 = farthestFromOrigin(q);
    const float r0 = norm(q[i0]);
    if (r0 < 1e-4f) return false;

    std::size_t i1 = n;
    float bestAngle = -1.0f;
    for (std::size_t j = 0; j < n; ++j) {
        if (j == i0) continue;
        const Vec3f d = sub(q[j], q[i0]);
        const float dl = norm(d);
        if (dl < 1e-4f) continue;
        // Measures how far the direction to j leans away from the direction to the mean. The
        // widest angle gives an edge along the hull's surface. The clamp keeps rounding from
        // pushing acos outside its domain.
        const float c = std::clamp(dot(neg(q[i0]), d) / (r0 * dl), -1.0f, 1.0f);
        const float angle = std::acos(c);
        // A later point must beat the best by more than 1e-4 radians, so near ties stay with the
        // lower index.
        if (angle > bestAngle + 1e-4f) {
            bestAngle = angle;
            i1 = j;
        }
    }
    if (i1 == n) return false;

    const Vec3f u = sub(q[i1], q[i0]);
    const float ul = norm(u);
    std::size_t k = n;
    Vec3f normal{};
    // The third corner must leave no other point above the plane through it and the first edge.
    // The loop does not stop at a match, so the last qualifying index wins.
    for (std::size_t cand = 0; cand < n; ++cand) {
        if (cand == i0 || cand == i1) continue;
        const Vec3f w = sub(q[cand], q[i0]);
        const Vec3f nn = cross(u, w);
        // The candidate lies almost on the line of the first edge and spans no plane with it.
        if (norm2(nn) < 1e-8f) continue;
        bool above = false;
        for (std::size_t m = 0; m < n && !above; ++m) {
            if (m == cand || m == i0 || m == i1) continue;
            above = dot(nn, sub(q[m], q[i0])) > 1e-4f;
        }
        if (above) continue;
        const float cosine = dot(u, w) / (ul * norm(w));
        if (cosine >= 1.0f) continue;
        k = cand;
        normal = unit(nn);
    }
    if (k == n) return false;

    // The normal's dot product with the first corner is -d, so a positive d means that the normal
    // faces the origin and has to be flipped.
    const float d = -dot(normal, q[i0]);
    bool flip = false;
    if (std::fabs(d) >= 1e-8f) {
        flip = d > 0.0f;
    } else {
        // The plane passes through the origin, as it does for a flat set, so there is no outward
        // side. An axis-aligned normal is then made to point along the positive axis: (0, 0, -1)
        // becomes (0, 0, 1). Other normals keep the direction they were found with.
        int small = 0;
        for (float v : normal) small += std::fabs(v) < 1e-8f ? 1 : 0;
        flip = small == 2 && normal[0] + normal[1] + normal[2] < 0.0f;
    }
    seed.a = static_cast<std::uint16_t>(i0);
    if (flip) {
        seed.b = static_cast<std::uint16_t>(k);
        seed.c = static_cast<std::uint16_t>(i1);
        seed.normal = neg(normal);
    } else {
        seed.b = static_cast<std::uint16_t>(i1);
        seed.c = static_cast<std::uint16_t>(k);
        seed.normal = normal;
    }
    return true;
}

bool isPlanar(const std::vector<Vec3f>& q, const Seed& seed) {
    const Vec3f ab = sub(q[seed.b], q[seed.a]);
    for (std::size_t m = 0; m < q.size(); ++m) {
        if (m == seed.a || m == seed.b || m == seed.c) continue;
        const Vec3f nm = unit(cross(ab, sub(q[m], q[seed.a])));
        // The cosine may differ from 1 by 0.0038053, which is a tilt of about 5 degrees. Writing
        // the test as a negated "less than" makes a NaN count as not planar.
        if (!(std::fabs(dot(nm, seed.normal) - 1.0f) < 0.0038053f)) return false;
    }
    return true;
}

void buildPlanar(Scene::PolyhedronHullComponent& record, const std::vector<Vec3f>& q, const Seed& seed) {
    record.planar = 1;
    std::vector<std::uint16_t> all(q.size());
    for (std::size_t i = 0; i < q.size(); ++i) all[i] = static_cast<std::uint16_t>(i);
    std::vector<std::uint16_t> outline = convexOutline(q, all, seed.normal);
    if (outline.size() < 3) return;
    // The outline starts with the farthest point here and is written in walk order.
    std::rotate(outline.begin(), outline.end() - 1, outline.end());
    // Edges are stored as consecutive index pairs that close the loop: outline 3, 0, 2 gives 3, 0,
    // 0, 2, 2, 3. This must run before the outline is moved into the face.
    for (std::size_t i = 0; i < outline.size(); ++i) {
        record.edges.push_back(outline[i]);
        record.edges.push_back(outline[(i + 1) % outline.size()]);
    }
    record.faces.push_back(Scene::PolyhedronFace{std::move(outline), seed.normal});
}

// Sorting the corners gives a triangle the same key whatever its winding: (9, 2, 5) and (2, 5, 9)
// both pack 2, 5 and 9 into 16 bits each.
std::uint64_t cornerKey(std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    return (std::uint64_t{a} << 32) | (std::uint64_t{b} << 16) | c;
}

// An edge seen a second time is closed; the open list stays sorted so that the smallest
// key is taken next.
void toggleOpenEdge(std::vector<std::pair<EdgeKey, std::uint16_t>>& open, std::uint16_t x, std::uint16_t y,
                    std::uint16_t third) {
    const EdgeKey key = edgeKey(x, y);
    // The list is in descending order, so the search stops at the first key not larger than this
    // one. That is either the same edge or the place where the new one belongs.
    const auto at = std::find_if(open.begin(), open.end(), [&](const auto& e) { return !(key < e.first); });
    if (at != open.end() && at->first == key)
        open.erase(at);
    else
        open.insert(at, {key, third});
}

// Gift wrapping from the seed triangle; returns false when the pass limit stopped it.
bool giftWrapHull(const std::vector<Vec3f>& q, const Seed& seed, std::vector<HullTriangle>& triangles) {
    HullScratch& scratch = hullScratch();
    std::vector<std::uint64_t>& keys = scratch.triangleKeys;
    keys.clear();
    triangles.push_back(HullTriangle{seed.a, seed.b, seed.c, seed.normal});
    keys.push_back(cornerKey(seed.a, seed.b, seed.c));
    std::vector<std::pair<EdgeKey, std::uint16_t>>& open = scratch.open;
    open.clear();
    toggleOpenEdge(open, seed.a, seed.b, seed.c);
    toggleOpenEdge(open, seed.b, seed.c, seed.a);
    toggleOpenEdge(open, seed.a, seed.c, seed.b);

    int passes = 0;
    // Each pass closes one edge. A tetrahedron seeded with 0, 1, 2 takes edges 0-1, 0-2 and 1-2 in
    // turn, adding a triangle to point 3 each time, while the open count goes 3, 4, 3, 0.
    while (!open.empty()) {
        // Passes that add no triangle count too. The triangles found so far stay in the list, and
        // the caller still builds faces from them.
        if (passes == 1000) return false;
        ++passes;
        const std::uint16_t lo = open.back().first.first;
        const std::uint16_t hi = open.back().first.second;
        const std::uint16_t c = open.back().second;
        open.pop_back();

        const Vec3f u = sub(q[hi], q[lo]);
        // The normal of the known triangle, taken about the same edge direction as the candidates'
        // normals below. The angle between the two is then the angle at the edge: pi (cosine -1)
        // for a flat continuation, pi/2 for a cube's next side. The widest angle is the hull's
        // next face.
        const Vec3f nOld = unit(cross(u, sub(q[c], q[lo])));
        // Every point's turn first, with no branch between points so that they overlap in the
        // pipeline; the cosine of a normal too short to normalise is never read.
        std::vector<Vec3f>& normals = scratch.turnNormal;
        std::vector<float>& cosines = scratch.turnCosine;
        std::vector<float>& lengths2 = scratch.turnLength2;
        normals.resize(q.size());
        cosines.resize(q.size());
        lengths2.resize(q.size());
        for (std::size_t m = 0; m < q.size(); ++m) {
            const Vec3f w = cross(u, sub(q[m], q[lo]));
            lengths2[m] = norm2(w);
            const float l = std::sqrt(lengths2[m]);
            normals[m] = {w[0] / l, w[1] / l, w[2] / l};
            cosines[m] = std::clamp(dot(nOld, normals[m]), -1.0f, 1.0f);
        }
        // Angles are compared as acos of the cosines, and acos falls at least as fast as its
        // argument rises, within a rounding far below 1e-4: a cosine above the best one's by
        // more than 1e-4 loses, and one not above it wins. Only the cosines in between need
        // their angles, which spares nearly every acos and gives the same choice.
        float best = -10.0f;
        float bestCosine = 2.0f;
        bool bestKnown = true;
        std::size_t chosen = q.size();
        for (std::size_t m = 0; m < q.size(); ++m) {
            if (m == c || m == lo || m == hi) continue;
            if (lengths2[m] < 1e-8f) continue;
            const float cosine = cosines[m];
            // The first usable point has nothing to be compared with and goes straight to the
            // angle test, where the starting value of -10 lets it win.
            if (chosen != q.size()) {
                if (cosine > bestCosine + 1.1e-4f) continue;
                if (cosine <= bestCosine) {
                    bestCosine = cosine;
                    // The stored angle now belongs to the previous best point. It is brought up to
                    // date only if a later cosine falls in the narrow band.
                    bestKnown = false;
                    chosen = m;
                    continue;
                }
                if (!bestKnown) best = std::acos(bestCosine);
            }
            const float angle = std::acos(cosine);
            // Within 1e-4 radians the later index wins, the opposite of the tie rule in findSeed.
            if (angle >= best - 1e-4f) {
                best = angle;
                bestCosine = cosine;
                chosen = m;
            }
            bestKnown = true;
        }
        // No point spans a plane with this edge. It has already been taken off the list, so it is
        // simply given up.
        if (chosen == q.size()) continue;
        const auto ch = static_cast<std::uint16_t>(chosen);

        const Vec3f& nn = normals[ch];
        // The origin is the mean of the points and lies inside the hull, so a normal with a
        // positive dot product with a corner faces outwards. Otherwise the normal is negated and
        // the winding reversed.
        HullTriangle t = dot(nn, q[lo]) > 0.0f ? HullTriangle{lo, hi, ch, nn} : HullTriangle{lo, ch, hi, neg(nn)};
        const std::uint64_t key = cornerKey(lo, hi, ch);
        // Adding a triangle twice would toggle its edges again and reopen closed ones.
        if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
        triangles.push_back(t);
        keys.push_back(key);
        // The edge lo-hi was taken off the list above, so only the two new edges are toggled, each
        // with the corner opposite to it.
        toggleOpenEdge(open, lo, ch, hi);
        toggleOpenEdge(open, hi, ch, lo);
    }
    return true;
}

bool sharesEdge(const HullTriangle& x, const HullTriangle& y) {
    int common = 0;
    for (std::uint16_t v : {x.a, x.b, x.c}) common += (v == y.a || v == y.b || v == y.c) ? 1 : 0;
    return common >= 2;
}

// Allows a tilt of about 0.8 degrees. The sign matters: triangles facing opposite ways have a
// cosine near -1 and do not match.
bool coplanar(const HullTriangle& x, const HullTriangle& y) { return std::fabs(dot(x.normal, y.normal) - 1.0f) < 1e-4f; }

// One bit per triangle in a 64-bit word. Shifting by 64 or more would be undefined, so larger
// hulls must use coplanarGroups.
constexpr std::size_t kFewTriangles = 64;

// coplanarGroups for at most 64 triangles, with the triangles at each vertex and in each group
// as bits: a group is the triangles reachable from its first across shared edges through ones
// coplanar with it, so the order they are visited in does not change it.
void coplanarGroupsOfFew(const std::vector<HullTriangle>& triangles, std::size_t vertexCount, HullScratch& scratch) {
    std::vector<std::uint64_t>& at = scratch.trianglesAt;
    at.assign(vertexCount, 0);
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        const std::uint64_t bit = std::uint64_t{1} << t;
        at[triangles[t].a] |= bit;
        at[triangles[t].b] |= bit;
        at[triangles[t].c] |= bit;
    }
    const auto neighbours = [&](std::size_t t) {
        const HullTriangle& x = triangles[t];
        // Triangles that have at least two corners in common with x, the same rule as sharesEdge.
        // The result includes x itself, which the caller masks out.
        return (at[x.a] & at[x.b]) | (at[x.a] & at[x.c]) | (at[x.b] & at[x.c]);
    };
    scratch.members.clear();
    scratch.groupStart.clear();
    scratch.groupBits.clear();
    std::uint64_t taken = 0;
    for (std::size_t key = 0; key < triangles.size(); ++key) {
        if (taken >> key & 1) continue;
        std::uint64_t group = std::uint64_t{1} << key;
        // Holds grouped and rejected triangles alike, so each triangle is compared with this key
        // at most once.
        std::uint64_t tested = group | taken;
        std::uint64_t frontier = group;
        while (frontier != 0) {
            const std::size_t grown = static_cast<std::size_t>(std::countr_zero(frontier));
            frontier &= frontier - 1;
            for (std::uint64_t next = neighbours(grown) & ~tested; next != 0; next &= next - 1) {
                const std::size_t t = static_cast<std::size_t>(std::countr_zero(next));
                tested |= std::uint64_t{1} << t;
                // The comparison is with the group's first triangle, not the neighbour just
                // reached, so a gently curved strip cannot drift into one face step by step.
                if (!coplanar(triangles[key], triangles[t])) continue;
                group |= std::uint64_t{1} << t;
                frontier |= std::uint64_t{1} << t;
            }
        }
        taken |= group;
        scratch.groupStart.push_back(scratch.members.size());
        scratch.groupBits.push_back(group);
        // Bits come out lowest first. The key is the lowest triangle not yet taken, so it is the
        // group's first member, and assembleFaces relies on that for the face normal.
        for (; group != 0; group &= group - 1) scratch.members.push_back(static_cast<std::size_t>(std::countr_zero(group)));
    }
    scratch.groupStart.push_back(scratch.members.size());
}

// A group grows only across shared edges: nearly parallel triangles on opposite ends of a flat
// side are not one face, and merging them made polygons that covered their neighbours.
// Fills the scratch's members and groupStart, each group's members ascending.
void coplanarGroups(const std::vector<HullTriangle>& triangles, HullScratch& scratch) {
    std::vector<std::size_t>& members = scratch.members;
    std::vector<std::size_t>& groupStart = scratch.groupStart;
    std::vector<char>& taken = scratch.taken;
    members.clear();
    groupStart.clear();
    taken.assign(triangles.size(), 0);
    for (std::size_t key = 0; key < triangles.size(); ++key) {
        if (taken[key]) continue;
        taken[key] = 1;
        const std::size_t start = members.size();
        groupStart.push_back(start);
        members.push_back(key);
        // The members list doubles as the work queue: triangles appended inside the loop are
        // visited later by the same loop.
        for (std::size_t grown = start; grown < members.size(); ++grown) {
            for (std::size_t t = 0; t < triangles.size(); ++t) {
                if (taken[t] || !sharesEdge(triangles[members[grown]], triangles[t])) continue;
                if (!coplanar(triangles[key], triangles[t])) continue;
                taken[t] = 1;
                members.push_back(t);
            }
        }
        // Puts the members in the order that the bit version produces. The key has the smallest
        // index and stays in front.
        std::sort(members.begin() + static_cast<std::ptrdiff_t>(start), members.end());
    }
    groupStart.push_back(members.size());
}

void assembleFaces(Scene::PolyhedronHullComponent& record, const std::vector<Vec3f>& q,
                   const std::vector<HullTriangle>& triangles) {
    record.faces.clear();
    record.faces.reserve(triangles.size());
    record.edges.clear();

    HullScratch& scratch = hullScratch();
    const bool few = triangles.size() <= kFewTriangles;
    if (few)
        coplanarGroupsOfFew(triangles, q.size(), scratch);
    else
        coplanarGroups(triangles, scratch);
    const std::vector<std::size_t>& allMembers = scratch.members;
    const std::vector<std::size_t>& groupStart = scratch.groupStart;
    const std::size_t groupCount = groupStart.size() - 1;
    std::vector<std::size_t>& groupOf = scratch.groupOf;
    // Small hulls answer usedOutside from the bits that coplanarGroupsOfFew left in the scratch,
    // so this table is filled only for larger ones.
    if (!few) {
        groupOf.assign(triangles.size(), 0);
        for (std::size_t g = 0; g < groupCount; ++g)
            for (std::size_t m = groupStart[g]; m < groupStart[g + 1]; ++m) groupOf[allMembers[m]] = g;
    }
    // Whether a triangle outside group g uses vertex v.
    const auto usedOutside = [&](std::uint16_t v, std::size_t g) {
        if (few) return (scratch.trianglesAt[v] & ~scratch.groupBits[g]) != 0;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const HullTriangle& x = triangles[t];
            if (groupOf[t] != g && (x.a == v || x.b == v || x.c == v)) return true;
        }
        return false;
    };

    // Every edge once, written in ascending order at the end.
    std::vector<EdgeKey>& outline = scratch.outline;
    outline.clear();
    const auto addTriangle = [&](const HullTriangle& t) {
        record.faces.push_back(Scene::PolyhedronFace{{t.a, t.b, t.c}, t.normal});
        outline.push_back(edgeKey(t.a, t.b));
        outline.push_back(edgeKey(t.a, t.c));
        outline.push_back(edgeKey(t.b, t.c));
    };
    std::vector<std::uint16_t>& vertexSet = scratch.vertexSet;
    for (std::size_t g = 0; g < groupCount; ++g) {
        const std::span<const std::size_t> members(allMembers.data() + groupStart[g], groupStart[g + 1] - groupStart[g]);
        const HullTriangle& keyTriangle = triangles[members.front()];
        if (members.size() == 1) {
            addTriangle(keyTriangle);
            continue;
        }
        vertexSet.clear();
        for (std::size_t t : members) {
            vertexSet.push_back(triangles[t].a);
            vertexSet.push_back(triangles[t].b);
            vertexSet.push_back(triangles[t].c);
        }
        std::sort(vertexSet.begin(), vertexSet.end());
        vertexSet.erase(std::unique(vertexSet.begin(), vertexSet.end()), vertexSet.end());
        // For a cube side split into four triangles around a centre point, vertexSet has five
        // entries and the polygon four. The centre is used by no other group, so the side becomes
        // one quad.
        std::vector<std::uint16_t> polygon = convexOutline(q, vertexSet, keyTriangle.normal);
        // A nearly flat patch that bends inwards at a corner other faces still use is no convex
        // polygon; its triangles stay separate faces so that the surface stays closed.
        bool bent = polygon.size() < 3;
        for (std::uint16_t v : vertexSet) {
            if (bent || std::find(polygon.begin(), polygon.end(), v) != polygon.end()) continue;
            // A corner missing from the polygon may be dropped only if no other group needs it.
            // Otherwise the neighbouring face would keep a vertex that this one skips, leaving a
            // gap between them.
            bent = usedOutside(v, g);
        }
        if (bent) {
            for (std::size_t t : members) addTriangle(triangles[t]);
            continue;
        }
        // Only the boundary is recorded, so diagonals inside the merged face disappear. A cube of
        // 12 triangles records 6 x 4 = 24 edges, which become 12 once duplicates are removed.
        for (std::size_t i = 0; i < polygon.size(); ++i) outline.push_back(edgeKey(polygon[i], polygon[(i + 1) % polygon.size()]));
        record.faces.push_back(Scene::PolyhedronFace{std::move(polygon), keyTriangle.normal});
    }

    std::sort(outline.begin(), outline.end());
    outline.erase(std::unique(outline.begin(), outline.end()), outline.end());
    record.edges.reserve(outline.size() * 2);
    for (const EdgeKey& e : outline) {
        record.edges.push_back(e.first);
        record.edges.push_back(e.second);
    }
}

}  // namespace

// Fills the record from points given in the same frame as centre. Pending means that nothing has
// failed yet, and the early returns replace it with the reason for stopping.
void buildConvexHull(Scene::PolyhedronHullComponent& record, const std::vector<Vec3f>& vertices, const Vec3f& centre) {
    record.status = static_cast<std::int32_t>(HullStatus::Pending);
    record.planar = 0;
    const std::size_t n = vertices.size();
    if (n < 4 || n > maxHullVertices) {
        record.status = static_cast<std::int32_t>(HullStatus::BadVertexCount);
        return;
    }
    record.vertices.clear();
    record.vertices.reserve(n);
    // The stored vertices are relative to centre, while the hull is computed on a second copy
    // relative to the mean, because centre need not lie inside the points.
    for (const Vec3f& v : vertices) record.vertices.push_back(sub(v, centre));

    Vec3f mean{};
    for (const Vec3f& v : record.vertices)
        for (int i = 0; i < 3; ++i) mean[i] += v[i];
    for (float& x : mean) x /= static_cast<float>(n);
    HullScratch& scratch = hullScratch();
    std::vector<Vec3f>& q = scratch.q;
    q.clear();
    for (const Vec3f& v : record.vertices) q.push_back(sub(v, mean));

    Seed seed;
    if (!findSeed(q, seed)) {
        record.status = static_cast<std::int32_t>(HullStatus::Degenerate);
        return;
    }
    if (isPlanar(q, seed)) {
        buildPlanar(record, q, seed);
    } else {
        std::vector<HullTriangle>& triangles = scratch.triangles;
        triangles.clear();
        // The limit is noted in the status but does not stop the build, so such a record still
        // carries the faces wrapped so far.
        if (!giftWrapHull(q, seed, triangles)) record.status = static_cast<std::int32_t>(HullStatus::IterationLimit);
        assembleFaces(record, q, triangles);
    }
    // Only an untouched status becomes Complete, which keeps IterationLimit visible.
    if (record.status == static_cast<std::int32_t>(HullStatus::Pending))
        record.status = static_cast<std::int32_t>(HullStatus::Complete);
}

// Does nothing on a null handle. Otherwise the entity's hull component is replaced even when the
// build fails, so readers have to check its status before using the faces.
void PolyhedronHandle::setPolyhedronHull(const std::vector<Vec3f>& vertices) {
    if (isNull()) return;
    const Vec3f centre = coordinateF();
    Scene::PolyhedronHullComponent record;
    buildConvexHull(record, vertices, centre);
    structure->registry.emplaceOrReplace<Scene::PolyhedronHullComponent>(toEntity(entity), std::move(record));
}
