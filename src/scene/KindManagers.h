#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scene/EntityHandle.h"

class Structure;

namespace ecs {
class Registry;
}

// The one road by which entities are born. Locks: create takes registryMutex exclusive,
// releases it, then raises the pending level under updateMutex; isAlive takes
// registryMutex shared (isAliveRaw takes none, for callers that hold it).
class EntityPool {
public:
    explicit EntityPool(Structure* owner) : owner_(owner) {}
    std::uint32_t create();
    bool isAlive(std::uint32_t entity) const;
    bool isAliveRaw(std::uint32_t entity) const;

private:
    Structure* owner_;
};

enum class AtomKind : std::uint8_t { Atom = 0, AsymmetricUnit = 1, UnitCell = 2 };

// Every creator below follows one protocol: EntityPool::create, then one exclusive hold
// of registryMutex for all components and the name counter. Callers hold no registry
// lock. The kind tests take registryMutex shared twice (liveness, then the tag).
class AtomManager {
public:
    explicit AtomManager(Structure* owner) : owner_(owner) {}
    AtomHandle create(std::uint8_t atomicNumber, const Scene::Vec3d& position, std::string name,
                      AtomKind kind = AtomKind::Atom);
    // A handle on the null entity when the source is not an alive atom of any kind.
    AtomHandle createCopy(std::uint32_t source, AtomKind kind);
    // createCopy of each source in order, under one hold of registryMutex with every
    // storage grown once; the null id for a source that is not an alive atom.
    std::vector<std::uint32_t> createCopies(const std::vector<std::uint32_t>& sources, AtomKind kind);
    // The same with the matrix slots of the drawn copies made but their matrices left
    // unset: for a caller that gives the copies values of their own and then updates every
    // copy's matrix itself (AtomHandle::updateAtomModelMatrix).
    std::vector<std::uint32_t> createCopiesWithoutMatrices(const std::vector<std::uint32_t>& sources, AtomKind kind);
    // create(atomicNumbers[i], positions[i], names[i], kind) for each i in order, under one
    // hold of registryMutex with every storage grown once; the new ids in that order. The
    // three spans are of equal length.
    std::vector<std::uint32_t> createMany(std::span<const std::uint8_t> atomicNumbers,
                                          std::span<const Scene::Vec3d> positions,
                                          std::span<const std::string_view> names, AtomKind kind);
    bool isAtom(std::uint32_t entity) const;
    bool isAsymmetricUnitAtom(std::uint32_t entity) const;
    bool isUnitCellAtom(std::uint32_t entity) const;
    bool isAnyAtom(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;  // numbers the atom ids

private:
    std::vector<std::uint32_t> createCopies(const std::vector<std::uint32_t>& sources, AtomKind kind, bool matrices);
    Structure* owner_;
};

class AxesManager {
public:
    explicit AxesManager(Structure* owner) : owner_(owner) {}
    AxesHandle create();
    bool isAxes(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

enum class BondCreateMode : std::uint8_t { Plain = 0, RefuseDuplicate = 1, Restore = 2 };

struct BondRequest {
    std::uint32_t atomA = 0;
    std::uint32_t atomB = 0;
    std::uint8_t type = 1;
};

// The bonds of each atom of a list, as bondsOfAtom gives them, found in one pass over
// the bonds: a job that walks many atoms does not scan every bond per atom.
class BondsOfAtoms {
public:
    // The bonds of the atom at this position of the list; empty for a non-atom.
    std::span<const std::uint32_t> operator[](std::size_t position) const;
    std::size_t size() const { return groupOf_.size(); }

private:
    friend class BondManager;
    std::vector<std::uint32_t> groupOf_;  // by list position: the atom's slot, or none
    std::vector<std::uint32_t> offsets_;  // by slot, with one past the last
    std::vector<std::uint32_t> bonds_;
};

class BondManager {
public:
    explicit BondManager(Structure* owner) : owner_(owner) {}
    // The null handle for null, equal or dead atoms, and in mode 1 for a bonded pair.
    BondHandle create(std::uint32_t atomA, std::uint32_t atomB, std::uint8_t type, BondCreateMode mode);
    // create(atomA, atomB, type, Plain) for each request in order, under one exclusive hold
    // of registryMutex; the number of bonds made. Entity lists that were current get the
    // bonds added in place (then *listed is true); otherwise a full rebuild is left pending.
    std::size_t createPlain(const std::vector<BondRequest>& requests, bool* listed = nullptr);
    bool isBond(std::uint32_t entity) const;
    // Bonds whose connectivity names the atom, from the storage's last slot to its
    // first; empty for a null id or a non-atom. Locks: registryMutex shared.
    std::vector<std::uint32_t> bondsOfAtom(std::uint32_t atom) const;
    // bondsOfAtom for each atom of the list, by position; an atom listed twice has its
    // bonds at both. Locks: registryMutex shared.
    BondsOfAtoms bondsOfAtoms(std::span<const std::uint32_t> atoms) const;
    // The same on a registry whose registryMutex the caller holds (shared or exclusive).
    static BondsOfAtoms bondsOfAtoms(const ecs::Registry& registry, std::span<const std::uint32_t> atoms);
    // Room for `count` more bonds in the entity pool and every bond storage, so that a
    // bulk creation does not grow them step by step. Locks: registryMutex exclusive.
    void reserve(std::size_t count);
    // Destroys the listed entities as marking them deleted and purging the deletion queue
    // would, with the same storage layouts and free ids. When they are bonds that nothing
    // else refers to and nothing else waits in the queue, each storage sheds them in one
    // pass on its own core; otherwise they go through the queue. Leaves the cached lists
    // to the next rebuild. The number of ids listed (0 for none). Locks: the caller holds
    // none; takes the deletion queue's mutex, then registryMutex exclusive, then
    // updateMutex after both are released.
    std::size_t destroy(const std::vector<std::uint32_t>& bonds);

private:
    Structure* owner_;
};

class BoxManager {
public:
    explicit BoxManager(Structure* owner) : owner_(owner) {}
    // A box with a given name leaves the counter alone.
    BoxHandle create(std::string_view name = {});
    bool isBox(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

// Finds and sets the active view.
class CameraManager {
public:
    explicit CameraManager(Structure* owner) : owner_(owner) {}
    // The first view in iteration order that is active; kNullEntity when none is.
    // Locks: registryMutex shared.
    std::uint32_t activeCamera() const;
    // Makes the given entity the only active view when it is a view; any other entity
    // leaves no view active. Locks: registryMutex exclusive, twice.
    void setActiveCamera(std::uint32_t entity);

private:
    Structure* owner_;
};

class ViewManager {
public:
    explicit ViewManager(Structure* owner) : owner_(owner) {}
    // Becomes the active camera when the structure has none.
    CameraHandle create();
    // Copies the camera state (not the mutex) and the pen (not the drawing); never active.
    CameraHandle createCopy(std::uint32_t source);
    bool isView(std::uint32_t entity) const;
    // Locks: the caller holds registryMutex exclusive.
    void addViewComponents(std::uint32_t entity);
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

class LabelManager {
public:
    explicit LabelManager(Structure* owner) : owner_(owner) {}
    LabelHandle create(std::int32_t style = 0);
    bool isLabel(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

class LightManager {
public:
    explicit LightManager(Structure* owner) : owner_(owner) {}
    LightHandle create();
    bool isLight(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

class LineManager {
public:
    explicit LineManager(Structure* owner) : owner_(owner) {}
    LineHandle create(const Scene::Vec3d& start, const Scene::Vec3d& end, const Scene::Color& color, float width);
    bool isLine(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

class PolyhedronManager {
public:
    explicit PolyhedronManager(Structure* owner) : owner_(owner) {}
    PolyhedronHandle create();
    bool isPolyhedron(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

class SurfaceManager {
public:
    explicit SurfaceManager(Structure* owner) : owner_(owner) {}
    SurfaceHandle create();
    bool isSurface(std::uint32_t entity) const;
    bool hasSurfaces() const;
    // Copies the surface into `target` (which may be this structure) and returns the new
    // id, or kNullEntity when the id is not a surface here. Locks: none held by the caller;
    // the source is read under its shared lock, which is released before the target's
    // exclusive lock is taken.
    std::uint32_t copyTo(std::uint32_t entity, Structure& target);
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};

class VectorManager {
public:
    explicit VectorManager(Structure* owner) : owner_(owner) {}
    VectorHandle create(const Scene::Vec3d& start, const Scene::Vec3d& direction);
    bool isVector(std::uint32_t entity) const;
    std::uint32_t nameCounter = 0;

private:
    Structure* owner_;
};
