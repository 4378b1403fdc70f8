#pragma once

#include <cstdint>

#include "ecs/Registry.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/AtomMatrices.h"

class Structure;

// Multiple bonds lie 2.8 radii apart: a double bond at ±1.4 r from the axis.
inline constexpr float kMultipleBondSpacing = 2.8f;

// Whether a flat-ended cylinder of radius `radius` and length `length`, its end faces
// centred on two sphere centres, lies inside the union of the spheres of radii r1 and r2
// (NaN radii or length: false). The spheres
// count as slightly smaller than given, so float rounding in the ray casts cannot let a
// cylinder pixel win at the rim.
bool cylinderInsideSpheres(double radius, double length, double r1, double r2);

// Finds the bonds whose every drawn piece lies inside the opaque spheres of their two
// atoms: no view can show a pixel of them. An atom counts only while the atom list draws
// it as an opaque sphere (visible, not deleted, a non-zero radius, not style 6, alpha at
// least 1, a uniformly scaled model matrix, atoms switched on); anything else keeps the bond.
// Raw: the caller holds registryMutex shared for the object's whole life.
class EnclosedBondTest {
public:
    explicit EnclosedBondTest(const Structure& structure);

    bool enclosed(std::uint32_t bond) const;

private:
    // The drawn sphere of an atom, false unless it is drawn as an opaque sphere.
    bool opaqueSphere(std::uint32_t atom, Scene::Vec3d& centre, double& radius) const;

    float bondScale_;
    bool atomsShown_;
    bool multipleBonds_;
    const ecs::Storage<Scene::BondRecordComponent>* records_;
    const ecs::Storage<Scene::RadiusComponent>* bondRadii_;
    // The atoms' coordinates, along which the bond list draws each bond.
    ecs::SharedReader<Scene::CoordinateComponent> positions_;
    Scene::AtomMatrixReader models_;
    ecs::SharedReader<Scene::AtomRadiusComponent> atomRadii_;
    ecs::SharedReader<Scene::ColorComponent> colors_;
    ecs::SharedReader<Scene::UnionStyleComponent> styles_;
    const ecs::SparseSet* atoms_;
    const ecs::SparseSet* visible_;
    const ecs::SparseSet* deleted_;
};
