#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <utility>
#include <vector>

#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"
#include "scene/entities/BondValues.h"
#include "scene/renderdata/EnclosedBonds.h"
#include "scene/renderdata/InstanceFlagPools.h"
#include "scene/renderdata/RenderListBuilders.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

using Scene::Vec3d;
using Scene::Vec3f;

bool isMultipleBondType(std::uint8_t type) { return type == 2 || type == 3 || type == 4 || type == 5 || type == 11; }
bool isPlanarHybridization(std::uint8_t code) { return code == 2 || code == 3 || code == 4; }

// Derives the plane of a multiple bond from the bonds around its two atoms, so that a
// double bond in a ring lies in the ring's plane. Raw: the caller holds registryMutex.
class BondPlane {
public:
    // firstBonds and secondBonds: the bonds of the bond's two atoms, as bondsOfAtom lists them.
    BondPlane(const ecs::Registry& registry, std::uint32_t bond, const Scene::BondRecordComponent& atoms,
              const Vec3d& u, const Vec3d& start, std::span<const std::uint32_t> firstBonds,
              std::span<const std::uint32_t> secondBonds)
        : r_(registry), bond_(bond), atoms_(atoms), u_(u), start_(start), firstBonds_(firstBonds),
          secondBonds_(secondBonds) {}

    Vec3f normal() {
        accumulate(firstBonds_);
        accumulate(secondBonds_);
        if (Scene::dot(acc_, acc_) < 1e-8) {
            const Vec3d a = std::fabs(u_[1]) > 0.99 ? Vec3d{1.0, 0.0, 0.0} : Vec3d{0.0, 1.0, 0.0};
            return Scene::toFloat(Scene::normalizedOrUnchanged(Scene::cross(u_, a)));
        }
        return Scene::toFloat(acc_ * (1.0 / std::sqrt(Scene::dot(acc_, acc_))));
    }

private:
    // The bond's far atom as the neighbour passes see it.
    std::uint32_t farAtom(const Scene::BondRecordComponent& q) const {
        return (q.first == atoms_.first || q.first == atoms_.second) ? q.second : q.first;
    }

    // The bonds of one atom, other than this one, in their listed order; three passes, each
    // only when the one before took nothing.
    void accumulate(std::span<const std::uint32_t> bonds) {
        for (int pass = 1; pass <= 3; ++pass) {
            bool took = false;
            for (const std::uint32_t q : bonds) {
                if (q == bond_) continue;
                const ecs::Entity e = toEntity(q);
                const auto* atoms = r_.tryGet<Scene::BondRecordComponent>(e);
                if (atoms == nullptr || !passTakes(pass, *atoms)) continue;
                add(e);
                took = true;
            }
            if (took) return;
        }
    }

    bool passTakes(int pass, const Scene::BondRecordComponent& atoms) const {
        if (pass == 1) return isMultipleBondType(atoms.type);
        if (pass == 2) {
            const auto* hybrid = r_.tryGet<Scene::AtomHybridizationComponent>(toEntity(farAtom(atoms)));
            return hybrid != nullptr && isPlanarHybridization(hybrid->value);
        }
        return true;
    }

    // A neighbour bond leans the plane towards its centre, the middle of its atoms.
    void add(ecs::Entity q) {
        const std::optional<Vec3d> position = Scene::entityCoordinate(r_, toId(q));
        if (!position) return;
        const Vec3d w = Scene::normalizedOrUnchanged(*position - start_);
        Vec3d c = Scene::cross(u_, w);
        if (Scene::dot(acc_, acc_) >= 1e-8 && Scene::dot(c, acc_) < 0.0) c = c * -1.0;
        acc_ = acc_ + c;
    }

    const ecs::Registry& r_;
    std::uint32_t bond_;
    Scene::BondRecordComponent atoms_;
    Vec3d u_;
    Vec3d start_;
    std::span<const std::uint32_t> firstBonds_;
    std::span<const std::uint32_t> secondBonds_;
    Vec3d acc_{};
};

// The bond's cylinder pieces: dashes, colour halves and parallel cylinders.
class BondPieces {
public:
    BondPieces(std::vector<InstanceRecord>& out, InstanceRecord base, const Scene::Mat4f& rotation, float radius)
        : out_(out), base_(base), rotation_(rotation), radius_(radius) {}

    void append(const Vec3f& centre, float axial) {
        InstanceRecord record = axisFrameRecord(rotation_, radius_, axial, centre);
        stampIdentity(record, base_);
        out_.push_back(record);
    }
    void setColor(std::uint32_t color) { base_.color = color; }

private:
    std::vector<InstanceRecord>& out_;
    InstanceRecord base_;
    const Scene::Mat4f& rotation_;
    float radius_;
};

struct StoredPlane {
    std::uint32_t bond;
    Vec3f normal;
};

// The storages one bond build reads, looked up once: at 10^6 bonds the per-call lookups
// and repeated sparse reads, not the arithmetic, set the pace.
struct BondPools {
    BondPools(const Scene::SceneContext& scene, const ecs::Registry& r)
        : scene(scene), radius(r.find<Scene::RadiusComponent>()), records(r.find<Scene::BondRecordComponent>()),
          colors(r.find<Scene::BondColorComponent>()), atomColor(r), position(r),
          flags(r) {}

    bool complete() const {
        return radius != nullptr && records != nullptr && colors != nullptr && position;
    }

    const Scene::SceneContext& scene;
    const ecs::Storage<Scene::RadiusComponent>* radius;
    const ecs::Storage<Scene::BondRecordComponent>* records;
    const ecs::Storage<Scene::BondColorComponent>* colors;
    ecs::SharedReader<Scene::ColorComponent> atomColor;
    // The atoms' coordinates, along which each bond is drawn.
    ecs::SharedReader<Scene::CoordinateComponent> position;
    InstanceFlagPools flags;
};

// The bonds around the atoms of every bond of a build that may need a derived plane, found
// in one pass over all bonds: a scan per atom makes the first build of many multiple bonds
// quadratic. Raw: the caller holds registryMutex.
class BondNeighbours {
public:
    BondNeighbours(const ecs::Registry& registry, std::span<const std::uint32_t> ids, const BondPools& pools) {
        if ((pools.scene.visibility & Scene::ShowMultipleBonds) == 0) return;
        const auto* planes = registry.find<Scene::BondPlaneComponent>();
        std::vector<std::uint32_t> atoms;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const ecs::Entity e = toEntity(ids[i]);
            const auto* ends = pools.records->tryGet(e);
            if (ends == nullptr || (ends->type != 2 && ends->type != 3)) continue;
            if (planes != nullptr && planes->contains(e)) continue;
            if (first_.empty()) first_.assign(ids.size(), kNone);
            first_[i] = static_cast<std::uint32_t>(atoms.size());
            atoms.push_back(ends->first);
            atoms.push_back(ends->second);
        }
        if (!atoms.empty()) around_ = BondManager::bondsOfAtoms(registry, atoms);
    }

    // The bonds of the first and second atom of the bond at this position of the build's
    // ids; empty for a bond not looked up.
    std::pair<std::span<const std::uint32_t>, std::span<const std::uint32_t>> of(std::size_t position) const {
        if (position >= first_.size() || first_[position] == kNone) return {};
        return {around_[first_[position]], around_[first_[position] + 1]};
    }

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    // By position in the ids: where the bond's first atom is in the looked-up atoms.
    std::vector<std::uint32_t> first_;
    BondsOfAtoms around_;
};

// The two half colours: the bond's own in a union style (any but 0), else its atoms'. An atom
// without a colour takes the handle's road, which knows the fallback.
void halfColors(Structure& structure, const BondPools& pools, std::uint32_t id, ecs::Entity e,
                const Scene::BondRecordComponent& atoms, Scene::Color& c1, Scene::Color& c2) {
    if (atoms.style != 0) {
        const Scene::BondColorComponent own = Scene::bondColorsIn(pools.colors, e);
        c1 = own.first;
        c2 = own.second;
        return;
    }
    const auto* first = pools.atomColor.tryGet(toEntity(atoms.first));
    const auto* second = pools.atomColor.tryGet(toEntity(atoms.second));
    const BondHandle bond(&structure, id);
    c1 = first != nullptr ? first->value : bond.bondFirstColor();
    c2 = second != nullptr ? second->value : bond.bondSecondColor();
}

// Appends the records of one bond; a derived plane normal goes to `planes` for the store.
void appendBond(Structure& structure, const BondPools& pools, const BondNeighbours& neighbours, std::size_t listed,
                std::uint32_t id, std::vector<InstanceRecord>& out, std::vector<StoredPlane>& planes) {
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity e = toEntity(id);
    const auto* atoms = pools.records->tryGet(e);
    if (atoms == nullptr) return;
    const Scene::SceneContext& scene = pools.scene;
    const float r = scene.bondScale * Scene::bondRadiusIn(pools.radius, e);
    if (std::fabs(r) < 1e-8f) return;

    Scene::Color c1, c2;
    halfColors(structure, pools, id, e, *atoms, c1, c2);
    InstanceRecord base;
    base.entityId = id;
    base.color = packColorRgba8(c1);
    base.flags = pools.flags.flags(e);

    const int f = atoms->fragments;
    int m = 1;
    if ((scene.visibility & Scene::ShowMultipleBonds) != 0) m = atoms->type == 2 ? 2 : atoms->type == 3 ? 3 : 1;
    const float k = m > 1 ? kMultipleBondSpacing : 0.0f;
    float delta = 0.0f;
    for (std::size_t i = 0; i < 4; ++i) delta += (c1[i] - c2[i]) * (c1[i] - c2[i]);
    const bool twoColoured = delta >= 1e-8f;

    const auto* p1 = pools.position.tryGet(toEntity(atoms->first));
    const auto* p2 = pools.position.tryGet(toEntity(atoms->second));
    if (p1 == nullptr || p2 == nullptr) return;
    const Scene::BondAxis axis = Scene::bondAxis(p1->value, p2->value);
    const Scene::BondFrame frame = Scene::bondFrame(axis.unit, axis.length, axis.middle, r);
    if (!twoColoured && f <= 1 && m == 1) {
        InstanceRecord record = copiedRecord(frame.model);
        stampIdentity(record, base);
        out.push_back(record);
        return;
    }
    if (f == 0) return;

    const int n = 2 * f - 1;
    const float sigma = axis.length / static_cast<float>(n);
    const Vec3d startD = axis.middle - axis.direction * 0.5;
    const Vec3f start = Scene::toFloat(startD);
    const Vec3f step = Scene::toFloat(axis.direction * (1.0 / n));
    Vec3f side{};
    if (m >= 2) {
        const Vec3d u = Scene::normalizedOrUnchanged(axis.direction);
        Vec3f normal;
        if (const auto* plane = registry.tryGet<Scene::BondPlaneComponent>(e)) {
            normal = plane->normal;
        } else {
            const auto [firstBonds, secondBonds] = neighbours.of(listed);
            normal = BondPlane(registry, id, *atoms, u, startD, firstBonds, secondBonds).normal();
            planes.push_back({id, normal});
        }
        side = Scene::cross(normal, Scene::toFloat(u));
    }

    BondPieces pieces(out, base, frame.rotation, r);
    const std::uint32_t first = base.color;
    const std::uint32_t second = packColorRgba8(c2);
    for (int i = 0; i < m; ++i) {
        const float offset = (static_cast<float>(i) - static_cast<float>(m - 1) * 0.5f) * k * r;
        const Vec3f origin = start + side * offset;
        if (i > 0) pieces.setColor(first);
        for (int j = 0; j < n; j += 2) {
            const float fj = static_cast<float>(j);
            if (twoColoured && j == f - 1) {
                // The middle piece of an odd count changes colour at the bond's midpoint.
                pieces.append(origin + step * (fj + 0.25f), sigma * 0.5f);
                pieces.setColor(second);
                pieces.append(origin + step * (fj + 0.75f), sigma * 0.5f);
            } else {
                if (twoColoured && j > f - 1) pieces.setColor(second);
                pieces.append(origin + step * (fj + 0.5f), sigma);
            }
        }
    }
}

}  // namespace

void buildBondList(Structure& structure, std::span<const std::uint32_t> ids, bool, std::vector<InstanceRecord>& out) {
    std::vector<StoredPlane> planes;
    {
        std::shared_lock lock(structure.registryMutex);
        const BondPools pools(*structure.sceneContext(), structure.registry);
        if (!pools.complete()) return;
        const BondNeighbours neighbours(structure.registry, ids, pools);
        for (std::size_t i = 0; i < ids.size(); ++i) appendBond(structure, pools, neighbours, i, ids[i], out, planes);
    }
    if (planes.empty()) return;
    // The one write of a build, after its reads: later builds reuse the derived planes.
    std::unique_lock lock(structure.registryMutex);
    for (const StoredPlane& plane : planes) {
        const ecs::Entity e = toEntity(plane.bond);
        if (!structure.registry.valid(e) || structure.registry.contains<Scene::BondPlaneComponent>(e)) continue;
        structure.registry.emplaceOrReplace<Scene::BondPlaneComponent>(e, plane.normal);
    }
}
