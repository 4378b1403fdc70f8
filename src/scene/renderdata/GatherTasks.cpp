#include "scene/renderdata/GatherTasks.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>

#include "ecs/EntityIdSet.h"
#include "environment/RendererOptions.h"
#include "scene/EntityHandle.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondValues.h"
#include "scene/renderdata/EnclosedBonds.h"
#include "scene/renderdata/RenderListKind.h"

namespace {

using Scene::Color;

constexpr std::int32_t kEllipsoidWithLines = 2;
constexpr std::int32_t kHiddenAtomStyle = 6;

// Kinds 0 to 5 call a colour opaque from alpha 1 up; kinds 6 to 11 only at 1 itself, so
// that an alpha above 1 blends there.
bool atLeastOne(float alpha) { return alpha >= 1.0f; }
bool nearOne(float alpha) { return std::fabs(static_cast<double>(alpha) - 1.0) < 1e-8; }

const EntityList EntityListCache::* sourceList(RenderListKind kind) {
    switch (kind) {
        case RenderListKind::Atoms:
        case RenderListKind::DisplacementEllipses: return &EntityListCache::visibleAtoms;
        case RenderListKind::Bonds: return &EntityListCache::visibleBonds;
        case RenderListKind::BoxEdges:
        case RenderListKind::BoxCorners: return &EntityListCache::visibleBoxes;
        case RenderListKind::Lines: return &EntityListCache::visibleLines;
        case RenderListKind::PolyhedronEdges:
        case RenderListKind::PolyhedronVertices: return &EntityListCache::visiblePolyhedra;
        case RenderListKind::SurfaceGridEdges:
        case RenderListKind::SurfaceGridCorners: return &EntityListCache::visibleSurfaces;
        case RenderListKind::VectorShafts:
        case RenderListKind::VectorHeads: return &EntityListCache::visibleVectors;
    }
    return nullptr;
}

// The component's own value, or the component's default for an entity without one.
template <class T>
auto ownValue(const ecs::Storage<T>* pool, std::uint32_t id) {
    const T* c = pool != nullptr ? pool->tryGet(toEntity(id)) : nullptr;
    return c != nullptr ? c->value : T{}.value;
}
template <class T>
auto ownValue(const ecs::SharedReader<T>& pool, std::uint32_t id) {
    const T* c = pool.tryGet(toEntity(id));
    return c != nullptr ? c->value : T{}.value;
}

// Whether one id stays in the list; `opaque` is the list's side, `blending` the option.
class GatherRule {
public:
    GatherRule(Structure& structure, RenderListKind kind, bool opaque, bool blending, bool solidAtoms)
        : s_(structure), r_(structure.registry), kind_(kind), opaque_(opaque), blending_(blending),
          solidAtoms_(solidAtoms), enclosed_(structure),
          showHydrogen_((structure.sceneContext()->visibility & Scene::ShowHydrogen) != 0),
          colors_(r_), styles_(r_), atomData_(r_), bondColors_(r_.find<Scene::BondColorComponent>()) {}

    // The bond list's enclosure answers kept from the gather before, for the bonds of `ids`.
    void useMemo(const GatherMemo& memo, std::span<const std::uint32_t> ids) {
        if (memo.enclosure != nullptr && kind_ == RenderListKind::Bonds && solidAtoms_)
            enclosed_.useMemo(*memo.enclosure, memo.stands, ids);
    }

    // Whether keeps() reads the registry only through raw lookups (no handle that takes a
    // lock), so that it may be asked from other threads while this one holds the shared lock.
    bool readsRaw() const {
        return kind_ == RenderListKind::Atoms || kind_ == RenderListKind::DisplacementEllipses ||
               kind_ == RenderListKind::Bonds;
    }

    bool keeps(std::uint32_t id) const {
        switch (kind_) {
            case RenderListKind::Atoms:
                return keepsAtom(id) && ownValue(styles_, id) != kHiddenAtomStyle;
            case RenderListKind::DisplacementEllipses:
                return ownValue(styles_, id) == kEllipsoidWithLines && keepsAtom(id);
            case RenderListKind::Bonds: return keepsBond(id);
            case RenderListKind::BoxEdges:
            case RenderListKind::BoxCorners: return side(atLeastOne(BoxHandle(&s_, id).color()[3]));
            case RenderListKind::Lines: return side(atLeastOne(ownValue(colors_, id)[3]));
            case RenderListKind::PolyhedronEdges:
            case RenderListKind::PolyhedronVertices: return side(nearOne(PolyhedronHandle(&s_, id).lineColor()[3]));
            case RenderListKind::SurfaceGridEdges:
            case RenderListKind::SurfaceGridCorners: return side(nearOne(SurfaceHandle(&s_, id).lineColor()[3]));
            case RenderListKind::VectorShafts: return side(nearOne(VectorHandle(&s_, id).vectorColor()[3]));
            case RenderListKind::VectorHeads: {
                const VectorHandle vector(&s_, id);
                if (!side(nearOne(vector.vectorColor()[3]))) return false;
                const std::int32_t style = vector.vectorStyle();
                return style != 0 && style != 5;
            }
        }
        return false;
    }

private:
    // Without blending everything is opaque (the transparent task never gets here).
    bool side(bool isOpaque) const { return !blending_ || isOpaque == opaque_; }

    bool keepsAtom(std::uint32_t id) const {
        return side(atLeastOne(ownValue(colors_, id)[3])) && (showHydrogen_ || !isHydrogen(id));
    }

    bool keepsBond(std::uint32_t id) const {
        const auto* atoms = r_.tryGet<Scene::BondRecordComponent>(toEntity(id));
        if (atoms == nullptr) return false;
        // The half colours are the costly read: only asked for when the sides differ.
        if (blending_ && bondOpaque(id, *atoms) != opaque_) return false;
        if (!showHydrogen_ && (isHydrogen(atoms->first) || isHydrogen(atoms->second))) return false;
        // Inside two opaque atoms a bond never shows, however it is coloured.
        return !solidAtoms_ || !enclosed_.enclosed(id);
    }

    // What BondHandle::isBondOpaque answers, from raw reads: both halves opaque.
    bool bondOpaque(std::uint32_t id, const Scene::BondRecordComponent& atoms) const {
        const Scene::BondColorComponent own = Scene::bondColorsIn(bondColors_, toEntity(id));
        return halfColor(atoms.first, atoms.style, own.first)[3] >= 1.0f &&
               halfColor(atoms.second, atoms.style, own.second)[3] >= 1.0f;
    }
    Color halfColor(std::uint32_t atom, std::int32_t style, const Color& own) const {
        if (style != 0) return own;
        const bool alive = !isNullEntity(atom) && r_.valid(toEntity(atom));
        return Scene::bondHalfColor(style, own, alive, alive ? colors_.tryGet(toEntity(atom)) : nullptr);
    }

    bool isHydrogen(std::uint32_t atom) const {
        const auto* data = atomData_.tryGet(toEntity(atom));
        return data != nullptr && data->atomicNumber == 1;
    }

    Structure& s_;
    const ecs::Registry& r_;
    RenderListKind kind_;
    bool opaque_;
    bool blending_;
    bool solidAtoms_;
    EnclosedBondTest enclosed_;
    bool showHydrogen_;
    ecs::SharedReader<Scene::ColorComponent> colors_;
    ecs::SharedReader<Scene::UnionStyleComponent> styles_;
    ecs::SharedReader<Scene::AtomDataComponent> atomData_;
    const ecs::Storage<Scene::BondColorComponent>* bondColors_;
};

// The ids of the list's source that keep(id) keeps, where keep = makeKeep(structure, kind,
// rule) is asked under the registry's shared lock; nothing for lists not gathered here, for
// transparent lists when nothing may blend, and for a structure that is gone.
template <typename MakeKeep>
std::vector<std::uint32_t> gatherWith(std::uint16_t listId, const std::weak_ptr<Structure>& reference,
                                      const RendererOptions& options, GatherMemo memo, MakeKeep&& makeKeep) {
    // Whatever this gather reads, a memo of values that may have changed goes.
    if (memo.enclosure != nullptr && !memo.stands) memo.enclosure->clear();
    if (!isCpuRenderList(listId)) return {};
    const bool opaque = renderListSlot(listId) == 0;
    // Transparent lists answer at once when nothing may blend, without touching the structure.
    if (!opaque && !options.hasOption(RendererOption::Transparency)) return {};
    const std::shared_ptr<Structure> structure = reference.lock();
    if (structure == nullptr) return {};
    const bool blending = opaque ? options.hasOption(RendererOption::Transparency) : true;
    const RenderListKind kind = renderListKind(listId);

    std::vector<std::uint32_t> ids = structure->entityLists.copy(sourceList(kind));

    std::shared_lock lock(structure->registryMutex);
    // Wireframe outlines every instance, so an enclosed bond would show through its atoms.
    const bool solidAtoms = !options.hasOption(RendererOption::Wireframe);
    GatherRule rule(*structure, kind, opaque, blending, solidAtoms);
    rule.useMemo(memo, ids);
    const auto keep = makeKeep(*structure, kind, rule);
    // Atoms and bonds of a large structure are asked on every core in fixed chunks, each
    // answer in its own slot, and kept in list order: the same list on any number of threads.
    constexpr std::size_t kChunk = 16384;
    if (rule.readsRaw() && chunkCount(ids.size(), kChunk) > 1) {
        keepInOrder(ids, kChunk, keep);
        return ids;
    }
    ids.erase(std::remove_if(ids.begin(), ids.end(), [&](std::uint32_t id) { return !keep(id); }), ids.end());
    return ids;
}

}  // namespace

std::vector<std::uint32_t> gatherRenderList(std::uint16_t listId, std::weak_ptr<Structure> reference,
                                            const RendererOptions& options, GatherMemo memo) {
    return gatherWith(listId, reference, options, memo, [](const Structure&, RenderListKind, const GatherRule& rule) {
        return [&rule](std::uint32_t id) { return rule.keeps(id); };
    });
}

std::vector<std::uint32_t> gatherRenderListAfter(std::uint16_t listId, std::weak_ptr<Structure> reference,
                                                 const RendererOptions& options,
                                                 std::span<const std::uint32_t> previousIds,
                                                 std::span<const std::uint32_t> named, GatherMemo memo) {
    const ecs::EntityIdSet before(previousIds), changed(named);
    return gatherWith(listId, reference, options, memo,
                      [&](const Structure& structure, RenderListKind kind, const GatherRule& rule) {
                          const ecs::Storage<Scene::BondRecordComponent>* ends =
                              kind == RenderListKind::Bonds
                                  ? structure.registry.find<Scene::BondRecordComponent>()
                                  : nullptr;
                          const auto affected = [&before, &changed, ends](std::uint32_t id) {
                              if (changed.contains(id)) return true;
                              const auto* bond = ends != nullptr ? ends->tryGet(toEntity(id)) : nullptr;
                              return bond != nullptr && (changed.contains(bond->first) || changed.contains(bond->second));
                          };
                          return [&rule, &before, affected](std::uint32_t id) {
                              return affected(id) ? rule.keeps(id) : before.contains(id);
                          };
                      });
}
