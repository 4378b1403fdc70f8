#include "scene/renderdata/EnclosedBonds.h"

#include <algorithm>
#include <cmath>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/Tags.h"
#include "scene/entities/BondGeometry.h"
#include "scene/entities/BondValues.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

using Scene::Vec3d;

constexpr std::int32_t kHiddenAtomStyle = 6;
// How much smaller than drawn a sphere counts: far above the float rounding of the ray
// casts at any coordinate a structure reaches, far below a bond that visibly sticks out.
constexpr double kRelativeMargin = 1e-3;
constexpr double kAbsoluteMargin = 1e-4;  // Å

double distance(const Vec3d& a, const Vec3d& b) {
    const Vec3d d = a - b;
    return std::sqrt(Scene::dot(d, d));
}

}  // namespace

bool cylinderInsideSpheres(double radius, double length, double r1, double r2) {
    const double s1 = r1 * (1.0 - kRelativeMargin) - kAbsoluteMargin;
    const double s2 = r2 * (1.0 - kRelativeMargin) - kAbsoluteMargin;
    const double r = std::fabs(radius);
    if (!(length >= 0.0)) return false;
    // Sphere i holds the cylinder up to sqrt(s_i² − r²) along the axis from its centre,
    // and none of it when it is no wider than the cylinder.
    const double a1 = s1 > r ? std::sqrt(s1 * s1 - r * r) : 0.0;
    const double a2 = s2 > r ? std::sqrt(s2 * s2 - r * r) : 0.0;
    return a1 + a2 >= length && a1 + a2 > 0.0;
}

void EnclosureMemo::clear() {
    structure_ = nullptr;
    scene_ = {};
    slots_.clear();
}

EnclosedBondTest::EnclosedBondTest(const Structure& structure)
    : bondScale_(structure.sceneContext()->bondScale),
      atomScale_(structure.sceneContext()->atomScale),
      atomsShown_((structure.sceneContext()->visibility & Scene::ShowAtoms) != 0),
      multipleBonds_((structure.sceneContext()->visibility & Scene::ShowMultipleBonds) != 0),
      records_(structure.registry.find<Scene::BondRecordComponent>()),
      bondRadii_(structure.registry.find<Scene::RadiusComponent>()),
      positions_(structure.registry),
      models_(structure),
      atomRadii_(structure.registry),
      colors_(structure.registry),
      styles_(structure.registry),
      atoms_(structure.registry.find<Scene::AtomComponent>()),
      visible_(structure.registry.find<Scene::VisibleComponent>()),
      deleted_(structure.registry.find<Scene::DeletedComponent>()),
      structure_(&structure) {}

void EnclosedBondTest::useMemo(EnclosureMemo& memo, bool stands, std::span<const std::uint32_t> bonds) {
    const EnclosureMemo::SceneValues scene{bondScale_, atomScale_, atomsShown_, multipleBonds_};
    if (!stands || memo.structure_ != structure_ || !(memo.scene_ == scene)) {
        memo.clear();
        memo.structure_ = structure_;
        memo.scene_ = scene;
    }
    std::uint32_t largest = 0;
    for (const std::uint32_t bond : bonds) largest = std::max(largest, bond & ecs::kIndexMask);
    if (!bonds.empty() && memo.slots_.size() <= largest) memo.slots_.resize(std::size_t{largest} + 1);
    memo_ = &memo;
}

bool EnclosedBondTest::opaqueSphere(std::uint32_t atom, Vec3d& centre, double& radius) const {
    const ecs::Entity e = toEntity(atom);
    if (atoms_ == nullptr || !atoms_->contains(e) || visible_ == nullptr || !visible_->contains(e)) return false;
    if (deleted_ != nullptr && deleted_->contains(e)) return false;
    const auto* size = atomRadii_.tryGet(e);
    const auto* color = colors_.tryGet(e);
    if (size == nullptr || color == nullptr) return false;
    if (std::fabs(static_cast<float>(size->value)) < 1e-8f || !(color->value[3] >= 1.0f)) return false;
    const auto* style = styles_.tryGet(e);
    if (style != nullptr && style->value == kHiddenAtomStyle) return false;
    // The atom list draws the model matrix as it is: only a uniform scale is a sphere.
    const std::optional<Scene::Mat4f> model = models_(e);
    if (!model) return false;
    const Scene::Mat4f& m = *model;
    const float s = m[0];
    if (!(s > 0.0f) || m[5] != s || m[10] != s) return false;
    for (const int k : {1, 2, 3, 4, 6, 7, 8, 9, 11})
        if (m[k] != 0.0f) return false;
    centre = {m[12], m[13], m[14]};
    radius = s;
    return true;
}

bool EnclosedBondTest::bothVisible(const Scene::BondRecordComponent& atoms) const {
    if (atoms_ == nullptr || visible_ == nullptr) return false;
    const ecs::Entity a = toEntity(atoms.first), b = toEntity(atoms.second);
    if (deleted_ != nullptr && (deleted_->contains(a) || deleted_->contains(b))) return false;
    return atoms_->contains(a) && visible_->contains(a) && atoms_->contains(b) && visible_->contains(b);
}

bool EnclosedBondTest::enclosed(std::uint32_t bond) const {
    // With atoms switched off the bonds are drawn alone.
    if (!atomsShown_ || records_ == nullptr || !positions_) return false;
    const auto* atoms = records_->tryGet(toEntity(bond));
    if (atoms == nullptr || !bothVisible(*atoms)) return false;
    EnclosureMemo::Slot* slot = nullptr;
    if (memo_ != nullptr) {
        const std::size_t index = bond & ecs::kIndexMask;
        if (index < memo_->slots_.size()) {
            slot = &memo_->slots_[index];
            if (slot->bond == bond) return slot->enclosed != 0;
        }
    }
    const bool inside = enclosedWhenVisible(bond, *atoms);
    if (slot != nullptr) *slot = {bond, static_cast<std::uint8_t>(inside ? 1 : 0)};
    return inside;
}

bool EnclosedBondTest::enclosedWhenVisible(std::uint32_t bond, const Scene::BondRecordComponent& atoms) const {
    const ecs::Entity e = toEntity(bond);
    const float radius = Scene::bondRadiusIn(bondRadii_, e);
    const auto* p1 = positions_.tryGet(toEntity(atoms.first));
    const auto* p2 = positions_.tryGet(toEntity(atoms.second));
    if (p1 == nullptr || p2 == nullptr) return false;
    const Scene::BondAxis drawn = Scene::bondAxis(p1->value, p2->value);
    Vec3d c1, c2;
    double r1 = 0.0, r2 = 0.0;
    if (!opaqueSphere(atoms.first, c1, r1) || !opaqueSphere(atoms.second, c2, r2)) return false;

    // Both roads draw the scaled radius (the single record's matrix is derived from it),
    // widened by the farthest side offset of a multiple bond.
    double r = std::fabs(static_cast<double>(bondScale_) * radius);
    const int lines = multipleBonds_ ? (atoms.type == 2 ? 2 : atoms.type == 3 ? 3 : 1) : 1;
    r *= 1.0 + 0.5 * (lines - 1) * kMultipleBondSpacing;

    // The pieces run from position − direction/2 to position + direction/2, the single
    // record along its model matrix, the first atom's end first; an end off its atom's
    // centre shrinks that sphere by the gap.
    const Vec3d start = drawn.middle - drawn.direction * 0.5;
    const Vec3d end = drawn.middle + drawn.direction * 0.5;
    const Scene::Mat4f m = Scene::bondFrame(drawn.unit, drawn.length, drawn.middle, 1.0f).model;
    const Vec3d middle{m[12], m[13], m[14]};
    const Vec3d axis{m[8], m[9], m[10]};
    const double gap1 = std::fmax(distance(start, c1), distance(middle - axis * 0.5, c1));
    const double gap2 = std::fmax(distance(end, c2), distance(middle + axis * 0.5, c2));
    const double length = std::fmax(std::sqrt(Scene::dot(drawn.direction, drawn.direction)),
                                    std::sqrt(Scene::dot(axis, axis)));
    return cylinderInsideSpheres(r, length, r1 - gap1, r2 - gap2);
}
