#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "ecs/Registry.h"
#include "scene/BondDeterminationSettings.h"
#include "scene/CellAtomIndex.h"
#include "scene/DeletionQueue.h"
#include "scene/EntityListCache.h"
#include "scene/KindManagers.h"
#include "scene/SceneContext.h"
#include "scene/SelectionManager.h"
#include "scene/StructureCallbacks.h"
#include "scene/StructureCaches.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/UndoHistory.h"

// Constructor flags.
inline constexpr std::uint32_t kNoDefaultView = 1u << 0;
inline constexpr std::uint32_t kNoDefaultLights = 1u << 1;

// One open document: one registry of Scene components behind registryMutex, its five
// context values, and the per-document services embedded beside it. A structure never
// moves after construction (the embedded blocks keep its address).
//
// Lock order, outermost first; a thread holding one lock takes only locks further down:
//   1. the open-structure list's locks (creationMutex while createStructure builds);
//   2. selection.modeMutex, deletionQueue.mutex, the undo history's mutexes;
//   3. entityLists.updateMutex;
//   4. registryMutex (shared to read, exclusive to create, destroy or change);
//   5. leaf locks: a camera's own mutex, cellAtomIndex.mutex, the metadata lock, the
//      caches' mutexes.
// registryMutex is not recursive: code that holds it uses raw accessors only, and a
// writer that must raise the pending level releases it before taking updateMutex.
class Structure {
public:
    Structure(const StructureCallbacks* callbacks, std::uint32_t flags);
    virtual ~Structure();
    Structure(const Structure&) = delete;
    Structure& operator=(const Structure&) = delete;

    // The context values always exist; no lock is taken.
    Scene::SceneContext* sceneContext() { return &registry.ctx().get<Scene::SceneContext>(); }
    const Scene::SceneContext* sceneContext() const { return &registry.ctx().get<Scene::SceneContext>(); }
    Scene::UnitCellContext* unitCellContext() { return &registry.ctx().get<Scene::UnitCellContext>(); }
    const Scene::UnitCellContext* unitCellContext() const { return &registry.ctx().get<Scene::UnitCellContext>(); }
    Scene::MetadataContext* metadataContext() { return &registry.ctx().get<Scene::MetadataContext>(); }
    Scene::SceneRotationComponent* sceneRotation() { return &registry.ctx().get<Scene::SceneRotationComponent>(); }
    Scene::BondDeterminationSettings* bondDeterminationSettings() {
        return &registry.ctx().get<Scene::BondDeterminationSettings>();
    }
    std::uint32_t rotationCenterEntity() const { return sceneContext()->rotationCenter; }

    // Adds the two default lights unless the structure has a light. Locks: none held.
    void createDefaultLights();
    // One point of the on-screen pen (image fractions; (-1, -1) ends a stroke) with the
    // active view's pen width and colour; nothing without a live active view.
    // Locks: takes registryMutex exclusively.
    void appendPenPoint(float x, float y);

    mutable std::shared_mutex registryMutex;
    const StructureCallbacks* callbacks;
    ecs::Registry registry;
    Structure* self;
    UndoHistory undoHistory;
    BondAngleTable bondAngleTable;
    NeighbourPairCache neighbourPairCache;
    MoleculeTable moleculeTable;
    CellAtomIndex cellAtomIndex;
    EntityPool entityPool;
    EntityListCache entityLists;
    AtomManager atomManager;
    AxesManager axesManager;
    BondManager bondManager;
    BoxManager boxManager;
    CameraManager cameraManager;
    ViewManager viewManager;
    LabelManager labelManager;
    LightManager lightManager;
    LineManager lineManager;
    PolyhedronManager polyhedronManager;
    SurfaceManager surfaceManager;
    VectorManager vectorManager;
    DeletionQueue deletionQueue;
    SelectionManager selection;
};

// A new numbered and named structure, or null when memory runs out (then no number is
// taken). Under the holder's creationMutex: numbers it from the holder's counter (0
// when unnumbered), names it `name` or "Structure {:d}", stamps its creation time and
// takes its background and bond thresholds from the callbacks.
std::shared_ptr<Structure> createStructure(StructureCallbacksHolder& holder, std::string_view name,
                                           std::uint32_t flags, bool unnumbered = false);

// The structure is periodic: a space group, positive edges, each angle inside (0°, 180°)
// and each of the four angle sums strictly inside (0°, 360°), so that the cell has a
// volume. No lock is taken.
bool hasValidUnitCell(const Structure& structure);
