/*
 * Builds a small scene for the undo tests, turns it into snapshot bytes, alters it and checks it.
 * A test typically gets its scene from makeFixture(), dumps it with write(), changes it with
 * scramble(), feeds the bytes back through apply() and compares a second dump. expectConsistent()
 * then looks at the entity pool and component storages themselves, where equal dumps might not
 * show damage. The helpers share the Structure owned by the Fixture. write(), scramble() and
 * expectConsistent() lock registryMutex themselves, so a caller must not already hold it.
 */
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "../SceneTestSupport.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/EntityStyle.h"
#include "scene/undo/UndoHistory.h"

namespace undotest {

using Bytes = std::vector<std::uint8_t>;

// Serializes straight into a fresh buffer without pushing an entry, so a test can dump the scene
// between undos and leave the history's position alone. A shared lock is enough because the
// registry is only read. A kind that has no writer gives an empty result.
inline Bytes write(Structure& s, SnapshotKind kind) {
    Bytes out;
    std::shared_lock lock(s.registryMutex);
    s.undoHistory.writeSnapshot(static_cast<std::uint16_t>(kind), out);
    return out;
}

// Applies (a prefix of) a payload; returns the reader's ok flag.
inline bool apply(Structure& s, SnapshotKind kind, const Bytes& payload, std::size_t length = SIZE_MAX) {
    // The clamp makes the SIZE_MAX default mean the whole payload and keeps a larger length from
    // reading past its end: with 200 bytes, length 50 gives the reader 50 and length 500 gives it
    // 200.
    SnapshotReader reader({payload.data(), std::min(length, payload.size())});
    s.undoHistory.apply(reader, static_cast<std::uint16_t>(kind));
    return reader.ok;
}

// The ids mean something only in the Structure that s owns. bonds[0] joins atoms[0] and atoms[1],
// bonds[1] joins atoms[0] and atoms[2]. destroyed holds the id of an entity that is already dead
// when makeFixture() returns.
struct Fixture {
    std::unique_ptr<Structure> s;
    std::uint32_t atoms[3]{};
    std::uint32_t bonds[2]{};
    std::uint32_t label = 0, polyhedron = 0, surface = 0, cameraA = 0, cameraB = 0, destroyed = 0;
};

// Three atoms, two bonds, a label with a 5-byte text, a polyhedron with a hull, a surface
// with grid data, a parent/children link, two views (the first with a pen drawing), and
// one entity destroyed before anything is written.
inline Fixture makeFixture() {
    Fixture f;
    f.s = std::make_unique<Structure>(&scenetest::elementCallbacks(), kNoDefaultView);
    // The Structure lives on the heap, so this reference and the pointers given to the handles
    // stay good when f is returned.
    Structure& s = *f.s;
    f.cameraA = s.viewManager.create().entity;
    f.cameraB = s.viewManager.create().entity;
    f.destroyed = s.atomManager.create(1, {9, 9, 9}, "gone").entity;
    f.atoms[0] = s.atomManager.create(6, {0, 0, 0}, "C1").entity;
    f.atoms[1] = s.atomManager.create(8, {1.2, 0, 0}, "O1").entity;
    f.atoms[2] = s.atomManager.create(1, {-0.5, 0.9, 0}, "H1").entity;
    f.bonds[0] = s.bondManager.create(f.atoms[0], f.atoms[1], 2, BondCreateMode::Plain).entity;
    f.bonds[1] = s.bondManager.create(f.atoms[0], f.atoms[2], 1, BondCreateMode::Plain).entity;
    f.label = s.labelManager.create().entity;
    f.polyhedron = s.polyhedronManager.create().entity;
    f.surface = s.surfaceManager.create().entity;
    EntityHandle(&s, f.polyhedron).addChild(f.atoms[0]);
    EntityHandle(&s, f.polyhedron).addChild(f.atoms[1]);
    EntityHandle(&s, f.atoms[1]).setSelected(true);
    // The manager and handle calls above run without the lock; the direct registry writes from
    // here on need it exclusively.
    std::unique_lock lock(s.registryMutex);
    ecs::Registry& r = s.registry;
    using namespace Scene;
    r.emplaceOrReplace<LabelDataComponent>(toEntity(f.label)).text = "hello";
    PolyhedronHullComponent hull;
    hull.offset = {0.5f, 0.25f, 0.125f};
    hull.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    hull.faces = {PolyhedronFace{{0, 1, 2}, {0, 0, -1}}, PolyhedronFace{{0, 1, 3}, {0, -1, 0}}};
    // Read in twos, the numbers are the vertex pairs 0-1, 1-2 and 2-0, the outline of the first
    // face.
    hull.edges = {0, 1, 1, 2, 2, 0};
    hull.status = 1;
    hull.planar = 0;
    r.emplaceOrReplace<PolyhedronHullComponent>(toEntity(f.polyhedron), hull);
    r.emplaceOrReplace<PolyhedronVerticesComponent>(toEntity(f.polyhedron),
                                                    PolyhedronVerticesComponent{{f.atoms[0], f.atoms[1]}});
    r.emplaceOrReplace<SurfaceGridSizeComponent>(toEntity(f.surface), SurfaceGridSizeComponent{{2, 2, 1}});
    // Four values, one for each point of the 2 x 2 x 1 grid set just above.
    r.emplaceOrReplace<SurfaceVolumetricDataComponent>(toEntity(f.surface),
                                                       SurfaceVolumetricDataComponent{{0.5, -0.25, 1.0, 2.0}});
    r.emplaceOrReplace<CameraOSDDrawingComponent>(
        toEntity(f.cameraA), CameraOSDDrawingComponent{{{0.1f, 0.2f, 2.0f, 0xFF00FF00u}, {0.3f, 0.4f, 3.0f, 7u}}, 5.0f, 9u});
    r.get<CameraData>(toEntity(f.cameraA)).position = {1, 2, 3};
    r.get<CameraData>(toEntity(f.cameraB)).position = {4, 5, 6};
    setEntityStyle(r, toEntity(f.bonds[0]), 1);
    // Both bonds hold their own colours and radius, as bonds that were once edited do.
    for (const std::uint32_t bond : f.bonds) {
        r.emplaceOrReplace<BondColorComponent>(toEntity(bond));
        r.emplaceOrReplace<RadiusComponent>(toEntity(bond), 0.07f);
    }
    r.emplaceOrReplace<NoteComponent>(toEntity(f.atoms[2]), NoteComponent{"a note"});
    // With the drawing on the first view only, scramble() can move it to the second, so a restore
    // has to add the component to one view and remove it from the other.
    r.remove<CameraOSDDrawingComponent>(toEntity(f.cameraB));
    // Destroyed only after every other entity exists, so none of them takes over its index and the
    // pool keeps a free slot among the live ones.
    r.destroy(toEntity(f.destroyed));
    s.sceneContext()->note = "scene note";
    s.sceneContext()->modified = 1;
    s.unitCellContext()->setParameters(5, 6, 7, 90, 100, 90);
    s.unitCellContext()->formatCellParameters();
    s.bondDeterminationSettings()->maxDist = 3.25f;
    return f;
}

// Changes every part a snapshot of any kind carries, without adding indices to the pool
// and without moving atoms. With `structural`, an entity is destroyed and its index
// reused (only whole-scene snapshots bring entities back).
inline void scramble(Fixture& f, bool structural = true) {
    Structure& s = *f.s;
    EntityHandle(&s, f.atoms[1]).setSelected(false);
    EntityHandle(&s, f.atoms[0]).setSelected(true);
    EntityHandle(&s, f.atoms[2]).setVisible(false);
    {
        // The block releases the lock before the manager call at the end, which runs without it as
        // in makeFixture().
        std::unique_lock lock(s.registryMutex);
        ecs::Registry& r = s.registry;
        using namespace Scene;
        // From here on f.label is a dead id; use it again only after a whole-scene snapshot has
        // been applied.
        if (structural) r.destroy(toEntity(f.label));
        r.remove<EnableLightingComponent>(toEntity(f.atoms[0]));
        r.get<BondColorComponent>(toEntity(f.bonds[1])).first = {0, 0, 1, 1};
        r.get<RadiusComponent>(toEntity(f.bonds[1])).value = 0.5f;
        r.get<BondRecordComponent>(toEntity(f.bonds[1])).type = 3;
        r.get<BondRecordComponent>(toEntity(f.bonds[1])).fragments = 4;
        // This coordinate belongs to a bond, so the atoms stay where they are.
        r.assign<CoordinateComponent>(toEntity(f.bonds[0]), CoordinateComponent{{42, 42, 42}});
        setEntityStyle(r, toEntity(f.bonds[0]), 0);
        r.get<CameraData>(toEntity(f.cameraA)).position = {7, 7, 7};
        r.remove<CameraOSDDrawingComponent>(toEntity(f.cameraA));
        r.emplace<CameraOSDDrawingComponent>(toEntity(f.cameraB));
        // Only the faces go; the hull keeps its vertices and edges, so a restore has to refill
        // part of a component that is still present.
        r.get<PolyhedronHullComponent>(toEntity(f.polyhedron)).faces.clear();
        r.get<ChildrenComponent>(toEntity(f.polyhedron)).children.insert(f.atoms[2]);
        r.emplaceOrReplace<UpdateRequestComponent>(toEntity(f.atoms[0]), UpdateRequestComponent{1});
        r.emplaceOrReplace<AtomHybridizationComponent>(toEntity(f.atoms[1]), AtomHybridizationComponent{3});
        s.sceneContext()->note = "changed";
        s.sceneContext()->tag = "other";
        s.sceneContext()->atomScale = 3.0f;
        s.sceneContext()->modified = 0;
        *s.unitCellContext() = Scene::UnitCellContext(2100, 3, 3, 3, 90, 90, 90);
        s.bondDeterminationSettings()->maxDist = 9.0f;
    }
    // Reuses the label's index with a new version.
    if (structural) s.boxManager.create();
}

// Every element belongs to a live id, the pool is well formed, and fresh ids are new.
inline void expectConsistent(Structure& s) {
    // Exclusive although this is a check, because it creates and destroys entities below. A failed
    // ASSERT returns from this function only, so the calling test carries on after it.
    std::unique_lock lock(s.registryMutex);
    ecs::Registry& r = s.registry;
    const ecs::EntityStorage& pool = r.entities();
    ASSERT_LE(pool.inUse(), pool.size());
    for (const ecs::SparseSet* storage : r.storages()) {
        for (ecs::Entity e : storage->entities()) {
            ASSERT_TRUE(r.valid(e)) << storage->typeName() << " holds a dead id " << ecs::toIntegral(e);
        }
    }
    std::vector<bool> seen;
    for (ecs::Entity e : pool.packed()) {
        const std::uint32_t index = ecs::toIndex(e);
        if (index >= seen.size()) seen.resize(index + 1, false);
        ASSERT_FALSE(seen[index]) << "index " << index << " twice in the pool";
        seen[index] = true;
    }
    std::vector<bool> live(seen.size(), false);
    // Indexing without a resize relies on each live id also being in packed(), which sized the
    // vector.
    for (ecs::Entity e : pool.live()) live[ecs::toIndex(e)] = true;
    std::vector<ecs::Entity> created;
    // A thousand ids are far more than the fixture's few free indices, so both recycled and
    // brand-new ones get tried. Marking each index as live also catches one handed out twice. If
    // the vector has 12 slots, a fresh index 12 grows it to 13 and passes, while a fresh index 3
    // passes only if no live entity holds it.
    for (int i = 0; i < 1000; ++i) {
        const ecs::Entity e = r.create();
        const std::uint32_t index = ecs::toIndex(e);
        if (index >= live.size()) live.resize(index + 1, false);
        ASSERT_FALSE(live[index]) << "a fresh id on the live index " << index;
        live[index] = true;
        created.push_back(e);
    }
    // Removes the trial entities so that the scene has its former live entities again.
    r.destroy(std::span<const ecs::Entity>{created});
}

}  // namespace undotest
