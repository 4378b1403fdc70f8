#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

// What the enclosure test found for the bonds whose two atoms were visible and not deleted,
// kept by one list's gathers from one to the next. The answer reads, beside the atoms'
// visibility and deletion, only values that no change of entities' visibility, selection or
// lighting alters: the bond's ends, type and radius, its atoms' kind, coordinates, model
// matrices, radii, alpha and style, and the scene's bond and atom scales and its switches of
// atoms and multiple bonds. No other entity's values go in, and each answer is held under the
// bond's id with its version, so entities that only left or came back with their values (a
// removal and its Undo) leave every answer true as well. The owner therefore lets a gather
// read it only when nothing else changed since the gather before (GatherMemo::stands,
// leavesEnclosures); any other gather forgets it first. A change of the scene values it was
// filled with forgets it too.
class EnclosureMemo {
public:
    void clear();

private:
    friend class EnclosedBondTest;
    static constexpr std::uint32_t kNoBond = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t bond = kNoBond;
        std::uint8_t enclosed = 0;
    };
    // The scene values the answers were found with.
    struct SceneValues {
        float bondScale = 0.0f;
        float atomScale = 0.0f;
        bool atomsShown = false;
        bool multipleBonds = false;
        bool operator==(const SceneValues&) const = default;
    };
    const Structure* structure_ = nullptr;
    SceneValues scene_;
    // One slot per entity index, holding the bond it answers for.
    std::vector<Slot> slots_;
};

// Finds the bonds whose every drawn piece lies inside the opaque spheres of their two
// atoms: no view can show a pixel of them. An atom counts only while the atom list draws
// it as an opaque sphere (visible, not deleted, a non-zero radius, not style 6, alpha at
// least 1, a uniformly scaled model matrix, atoms switched on); anything else keeps the bond.
// Raw: the caller holds registryMutex shared for the object's whole life.
class EnclosedBondTest {
public:
    explicit EnclosedBondTest(const Structure& structure);

    // Answers from `memo` where it knows them and writes in it what it finds, for the bonds
    // of `bonds` (each once), the only ones it may be asked about while several threads ask;
    // `stands`: nothing but visibility, selection and lighting changed since the memo was
    // last written, or entities only left or came back (else it is forgotten first). Sizes the memo here, on one thread.
    void useMemo(EnclosureMemo& memo, bool stands, std::span<const std::uint32_t> bonds);

    bool enclosed(std::uint32_t bond) const;

private:
    // Whether both atoms of the bond are visible atoms, neither of them deleted: the part of
    // the answer that the memo does not hold.
    bool bothVisible(const Scene::BondRecordComponent& atoms) const;
    // The answer for a bond whose atoms are both visible.
    bool enclosedWhenVisible(std::uint32_t bond, const Scene::BondRecordComponent& atoms) const;
    // The drawn sphere of an atom, false unless it is drawn as an opaque sphere.
    bool opaqueSphere(std::uint32_t atom, Scene::Vec3d& centre, double& radius) const;

    float bondScale_;
    float atomScale_;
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
    const Structure* structure_;
    // Written by several threads at once, each only the slots of its own bonds.
    EnclosureMemo* memo_ = nullptr;
};
