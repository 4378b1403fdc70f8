#include "scene/operations/PolyhedronHull.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>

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

struct HullTriangle {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t c = 0;
    Vec3f normal{};
};

Vec3f sub(const Vec3f& x, const Vec3f& y) { return {x[0] - y[0], x[1] - y[1], x[2] - y[2]}; }
Vec3f neg(const Vec3f& x) { return {-x[0], -x[1], -x[2]}; }
float norm2(const Vec3f& x) { return dot(x, x); }
float norm(const Vec3f& x) { return std::sqrt(norm2(x)); }

// Vectors too short to normalise stay as they are, so that callers can still detect them.
Vec3f unit(const Vec3f& v) {
    const float l2 = norm2(v);
    if (l2 < 1e-8f) return v;
    const float l = std::sqrt(l2);
    return {v[0] / l, v[1] / l, v[2] / l};
}

EdgeKey edgeKey(std::uint16_t x, std::uint16_t y) { return x < y ? EdgeKey{x, y} : EdgeKey{y, x}; }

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

// The turn angle used to walk a convex outline: how far the step from `cur` to `next`
// leans away from the direction back to the centre. Not clamped on purpose: a rounding
// overshoot gives NaN, which never wins the comparison.
float walkAngle(const std::vector<Vec3f>& q, std::size_t cur, std::size_t next) {
    return std::acos(dot(unit(sub(q[next], q[cur])), neg(unit(q[cur]))));
}

struct Seed {
    std::uint16_t a = 0;
    std::uint16_t b = 0;
    std::uint16_t c = 0;
    Vec3f normal{};
};

bool findSeed(const std::vector<Vec3f>& q, Seed& seed) {
    const std::size_t n = q.size();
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
        const float c = std::clamp(dot(neg(q[i0]), d) / (r0 * dl), -1.0f, 1.0f);
        const float angle = std::acos(c);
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
    for (std::size_t cand = 0; cand < n; ++cand) {
        if (cand == i0 || cand == i1) continue;
        const Vec3f w = sub(q[cand], q[i0]);
        const Vec3f nn = cross(u, w);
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

    const float d = -dot(normal, q[i0]);
    bool flip = false;
    if (std::fabs(d) >= 1e-8f) {
        flip = d > 0.0f;
    } else {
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
        if (!(std::fabs(dot(nm, seed.normal) - 1.0f) < 0.0038053f)) return false;
    }
    return true;
}

void buildPlanar(Scene::PolyhedronHullComponent& record, const std::vector<Vec3f>& q, const Seed& seed) {
    record.planar = 1;
    const std::size_t start = farthestFromOrigin(q);
    std::vector<std::uint16_t> polygon{static_cast<std::uint16_t>(start)};
    std::size_t cur = start;
    std::size_t prev = start;
    for (int step = 0; step < 100; ++step) {
        std::size_t next = q.size();
        float best = std::numeric_limits<float>::lowest();
        for (std::size_t m = 0; m < q.size(); ++m) {
            if (m == cur || m == prev) continue;
            const float angle = walkAngle(q, cur, m);
            if (angle > best) {
                best = angle;
                next = m;
            }
        }
        if (next == q.size()) break;
        record.edges.push_back(static_cast<std::uint16_t>(cur));
        record.edges.push_back(static_cast<std::uint16_t>(next));
        if (next != start) polygon.push_back(static_cast<std::uint16_t>(next));
        prev = cur;
        cur = next;
        if (next == start) break;
    }
    record.faces.push_back(Scene::PolyhedronFace{std::move(polygon), seed.normal});
}

bool sameTriangle(const HullTriangle& t, std::uint16_t a, std::uint16_t b, std::uint16_t c) {
    std::array<std::uint16_t, 3> x{t.a, t.b, t.c};
    std::array<std::uint16_t, 3> y{a, b, c};
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

void toggleOpenEdge(std::map<EdgeKey, std::uint16_t>& open, std::uint16_t x, std::uint16_t y, std::uint16_t third) {
    const EdgeKey key = edgeKey(x, y);
    const auto found = open.find(key);
    if (found != open.end())
        open.erase(found);
    else
        open.emplace(key, third);
}

// Gift wrapping from the seed triangle; returns false when the pass limit stopped it.
bool giftWrapHull(const std::vector<Vec3f>& q, const Seed& seed, std::vector<HullTriangle>& triangles) {
    triangles.push_back(HullTriangle{seed.a, seed.b, seed.c, seed.normal});
    std::map<EdgeKey, std::uint16_t> open;
    open.emplace(edgeKey(seed.a, seed.b), seed.c);
    open.emplace(edgeKey(seed.b, seed.c), seed.a);
    open.emplace(edgeKey(seed.a, seed.c), seed.b);

    int passes = 0;
    while (!open.empty()) {
        if (passes == 1000) return false;
        ++passes;
        const auto first = open.begin();
        const std::uint16_t lo = first->first.first;
        const std::uint16_t hi = first->first.second;
        const std::uint16_t c = first->second;
        open.erase(first);

        const Vec3f u = sub(q[hi], q[lo]);
        const Vec3f nOld = unit(cross(u, sub(q[c], q[lo])));
        float best = -10.0f;
        std::size_t chosen = q.size();
        for (std::size_t m = 0; m < q.size(); ++m) {
            if (m == c || m == lo || m == hi) continue;
            const Vec3f nm = unit(cross(u, sub(q[m], q[lo])));
            if (norm2(nm) < 1e-8f) continue;
            const float angle = std::acos(std::clamp(dot(nOld, nm), -1.0f, 1.0f));
            if (angle >= best - 1e-4f) {
                best = angle;
                chosen = m;
            }
        }
        if (chosen == q.size()) continue;
        const auto ch = static_cast<std::uint16_t>(chosen);

        const Vec3f nn = unit(cross(u, sub(q[ch], q[lo])));
        HullTriangle t = dot(nn, q[lo]) > 0.0f ? HullTriangle{lo, hi, ch, nn} : HullTriangle{lo, ch, hi, neg(nn)};
        const bool known = std::any_of(triangles.begin(), triangles.end(),
                                       [&](const HullTriangle& x) { return sameTriangle(x, lo, hi, ch); });
        if (known) continue;
        triangles.push_back(t);
        toggleOpenEdge(open, lo, ch, hi);
        toggleOpenEdge(open, hi, ch, lo);
    }
    return true;
}

void assembleFaces(Scene::PolyhedronHullComponent& record, const std::vector<Vec3f>& q,
                   const std::vector<HullTriangle>& triangles) {
    record.faces.clear();
    record.edges.clear();

    std::map<std::size_t, std::vector<std::size_t>> groups;
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        bool joined = false;
        for (auto& [key, members] : groups) {
            if (std::fabs(dot(triangles[key].normal, triangles[t].normal) - 1.0f) < 1e-4f) {
                members.push_back(t);
                joined = true;
                break;
            }
        }
        if (!joined) groups[t].push_back(t);
    }

    std::set<EdgeKey> outline;
    for (const auto& [key, members] : groups) {
        const HullTriangle& keyTriangle = triangles[key];
        if (members.size() == 1) {
            record.faces.push_back(Scene::PolyhedronFace{{keyTriangle.a, keyTriangle.b, keyTriangle.c}, keyTriangle.normal});
            outline.insert(edgeKey(keyTriangle.a, keyTriangle.b));
            outline.insert(edgeKey(keyTriangle.a, keyTriangle.c));
            outline.insert(edgeKey(keyTriangle.b, keyTriangle.c));
            continue;
        }
        std::set<std::uint16_t> vertexSet;
        for (std::size_t t : members) {
            vertexSet.insert(triangles[t].a);
            vertexSet.insert(triangles[t].b);
            vertexSet.insert(triangles[t].c);
        }
        std::vector<std::uint16_t> remaining(vertexSet.begin(), vertexSet.end());
        Vec3f mean{};
        for (std::uint16_t v : remaining)
            for (int i = 0; i < 3; ++i) mean[i] += q[v][i];
        for (float& x : mean) x /= static_cast<float>(remaining.size());

        std::uint16_t start = remaining.front();
        float bestDistance = 0.0f;
        for (std::uint16_t v : remaining) {
            const float dist = norm(sub(q[v], mean));
            if (dist > bestDistance) {
                bestDistance = dist;
                start = v;
            }
        }
        remaining.erase(std::find(remaining.begin(), remaining.end(), start));

        std::vector<std::uint16_t> polygon;
        std::uint16_t cur = start;
        for (int step = 0; step < 30; ++step) {
            std::uint16_t next = start;
            if (!remaining.empty()) {
                std::size_t bestIndex = 0;
                float best = std::numeric_limits<float>::lowest();
                for (std::size_t r = 0; r < remaining.size(); ++r) {
                    const float angle = walkAngle(q, cur, remaining[r]);
                    if (angle > best) {
                        best = angle;
                        bestIndex = r;
                    }
                }
                next = remaining[bestIndex];
                remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(bestIndex));
            }
            outline.insert(edgeKey(cur, next));
            polygon.push_back(next);
            cur = next;
            if (next == start) break;
        }
        if (polygon.size() >= 3) record.faces.push_back(Scene::PolyhedronFace{std::move(polygon), keyTriangle.normal});
    }

    for (const EdgeKey& e : outline) {
        record.edges.push_back(e.first);
        record.edges.push_back(e.second);
    }
}

}  // namespace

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
    for (const Vec3f& v : vertices) record.vertices.push_back(sub(v, centre));

    Vec3f mean{};
    for (const Vec3f& v : record.vertices)
        for (int i = 0; i < 3; ++i) mean[i] += v[i];
    for (float& x : mean) x /= static_cast<float>(n);
    std::vector<Vec3f> q;
    q.reserve(n);
    for (const Vec3f& v : record.vertices) q.push_back(sub(v, mean));

    Seed seed;
    if (!findSeed(q, seed)) {
        record.status = static_cast<std::int32_t>(HullStatus::Degenerate);
        return;
    }
    if (isPlanar(q, seed)) {
        buildPlanar(record, q, seed);
    } else {
        std::vector<HullTriangle> triangles;
        if (!giftWrapHull(q, seed, triangles)) record.status = static_cast<std::int32_t>(HullStatus::IterationLimit);
        assembleFaces(record, q, triangles);
    }
    if (record.status == static_cast<std::int32_t>(HullStatus::Pending))
        record.status = static_cast<std::int32_t>(HullStatus::Complete);
}

void PolyhedronHandle::setPolyhedronHull(const std::vector<Vec3f>& vertices) {
    if (isNull()) return;
    const Vec3f centre = coordinateF();
    Scene::PolyhedronHullComponent record;
    buildConvexHull(record, vertices, centre);
    structure->registry.emplaceOrReplace<Scene::PolyhedronHullComponent>(toEntity(entity), std::move(record));
}
