#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/BondGeometry.h"
#include "scene/entities/BondValues.h"
#include "scene/entities/EntityStyle.h"
#include "scene/entities/ManagerSupport.h"

using namespace Scene;

namespace {
using detail::kStorageTaskBatch;

// About what a pass over the storage moves, to start the costliest passes first.
std::size_t bytesOf(const ecs::SparseSet& storage) { return storage.size() * (storage.valueSize() + sizeof(ecs::Entity)); }
}  // namespace

void BondManager::reserve(std::size_t count) {
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    registry.entities().reserve(registry.entities().size() + count);
    const auto more = [&]<class T>() {
        if (auto* storage = registry.find<T>()) storage->reserve(storage->size() + count);
    };
    more.template operator()<BondComponent>();
    more.template operator()<RenderableComponent>();
    more.template operator()<VisibleComponent>();
    more.template operator()<SelectableComponent>();
    more.template operator()<EnableLightingComponent>();
    more.template operator()<BondRecordComponent>();
}

BondHandle BondManager::create(std::uint32_t atomA, std::uint32_t atomB, std::uint8_t type, BondCreateMode mode) {
    if (isNullEntity(atomA) || isNullEntity(atomB) || atomA == atomB) return BondHandle(owner_, kNullEntity);
    if (!owner_->entityPool.isAlive(atomA) || !owner_->entityPool.isAlive(atomB)) return BondHandle(owner_, kNullEntity);
    const std::uint32_t first = std::min(atomA, atomB);
    const std::uint32_t second = std::max(atomA, atomB);
    if (mode == BondCreateMode::RefuseDuplicate) {
        std::shared_lock lock(owner_->registryMutex);
        const auto& pool = *owner_->registry.find<BondRecordComponent>();
        const auto values = pool.values();
        for (std::size_t i = values.size(); i-- > 0;) {
            if (values[i].first == first && values[i].second == second) return BondHandle(owner_, kNullEntity);
        }
    }

    BondDesignStyle design;
    if (mode != BondCreateMode::Restore) {
        std::uint8_t firstElement = 0;
        std::uint8_t secondElement = 0;
        {
            std::shared_lock lock(owner_->registryMutex);
            if (const auto* d = owner_->registry.tryGet<AtomDataComponent>(toEntity(first))) firstElement = d->atomicNumber;
            if (const auto* d = owner_->registry.tryGet<AtomDataComponent>(toEntity(second)))
                secondElement = d->atomicNumber;
        }
        const StructureCallbacks* callbacks = owner_->callbacks;
        if (callbacks != nullptr && callbacks->bondDesign != nullptr)
            design = callbacks->bondDesign(type, firstElement, secondElement);
    }

    const std::uint32_t id = owner_->entityPool.create();
    const ecs::Entity e = toEntity(id);
    std::unique_lock lock(owner_->registryMutex);
    ecs::Registry& registry = owner_->registry;
    // The atoms were alive when tested, but a purge may have run since: a bond must
    // never name a destroyed atom.
    if (!registry.valid(toEntity(first)) || !registry.valid(toEntity(second))) {
        registry.destroy(e);
        return BondHandle(owner_, kNullEntity);
    }
    registry.emplace<BondComponent>(e);
    registry.emplace<RenderableComponent>(e);
    registry.emplace<VisibleComponent>(e);
    registry.emplace<SelectableComponent>(e);
    if (design.lighting == 1) registry.emplace<EnableLightingComponent>(e);
    registry.emplace<BondRecordComponent>(e, first, second, type, design.fragments, designBondStyle(design.bondStyle));
    keepBondColors(registry, e, design.colors[0], design.colors[1]);
    keepBondRadius(registry, e, design.radius);
    BondHandle handle(owner_, id);
    if (mode != BondCreateMode::Restore) owner_->bondAngleTable.rebuildFlag = 1;
    return handle;
}

std::size_t BondManager::createPlain(const std::vector<BondRequest>& requests, bool* listed) {
    if (listed != nullptr) *listed = false;
    struct Prepared {
        std::uint32_t first, second;
        std::uint8_t type, firstElement, secondElement, valid;
    };
    std::vector<Prepared> prepared(requests.size());
    {
        std::shared_lock lock(owner_->registryMutex);
        const ecs::Registry& registry = owner_->registry;
        forEachChunk(requests.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t i = begin; i < end; ++i) {
                const BondRequest& r = requests[i];
                Prepared& p = prepared[i];
                p.valid = 0;
                if (isNullEntity(r.atomA) || isNullEntity(r.atomB) || r.atomA == r.atomB) continue;
                if (!registry.valid(toEntity(r.atomA)) || !registry.valid(toEntity(r.atomB))) continue;
                p = {std::min(r.atomA, r.atomB), std::max(r.atomA, r.atomB), r.type, 0, 0, 1};
                if (const auto* d = registry.tryGet<AtomDataComponent>(toEntity(p.first))) p.firstElement = d->atomicNumber;
                if (const auto* d = registry.tryGet<AtomDataComponent>(toEntity(p.second))) p.secondElement = d->atomicNumber;
            }
        });
    }
    std::erase_if(prepared, [](const Prepared& p) { return p.valid == 0; });
    // A design depends on the type and the two elements only: one call per combination
    // present, each bond keeping the index of its design.
    std::vector<BondDesignStyle> styles(1);
    std::vector<std::uint32_t> styleOf(prepared.size(), 0);
    const StructureCallbacks* callbacks = owner_->callbacks;
    if (callbacks != nullptr && callbacks->bondDesign != nullptr) {
        constexpr std::uint32_t kUnknown = 0xFFFFFFFFu;
        std::array<std::vector<std::uint32_t>, 256> known;
        for (std::size_t i = 0; i < prepared.size(); ++i) {
            const Prepared& p = prepared[i];
            std::vector<std::uint32_t>& ofType = known[p.type];
            if (ofType.empty()) ofType.assign(256 * 256, kUnknown);
            std::uint32_t& style = ofType[p.firstElement * 256u + p.secondElement];
            if (style == kUnknown) {
                style = static_cast<std::uint32_t>(styles.size());
                styles.push_back(callbacks->bondDesign(p.type, p.firstElement, p.secondElement));
            }
            styleOf[i] = style;
        }
    }

    std::size_t made = 0;
    // Held throughout, so that no rebuild between making them and listing them lists them twice.
    std::unique_lock listLock(owner_->entityLists.updateMutex);
    const bool listsCurrent = owner_->entityLists.pendingUpdateLevel == 0;
    {
        std::unique_lock lock(owner_->registryMutex);
        ecs::Registry& registry = owner_->registry;
        // A purge may have run since the test above: a bond must never name a destroyed atom.
        std::vector<std::uint32_t> kept;
        kept.reserve(prepared.size());
        for (std::size_t i = 0; i < prepared.size(); ++i)
            if (registry.valid(toEntity(prepared[i].first)) && registry.valid(toEntity(prepared[i].second)))
                kept.push_back(static_cast<std::uint32_t>(i));
        made = kept.size();
        if (made == 0) return 0;
        std::vector<ecs::Entity> bonds(made);
        std::vector<ecs::Entity> lit;
        // Only the bonds whose design differs from the defaults hold their colours or radius.
        std::vector<ecs::Entity> coloured, sized;
        std::vector<std::uint32_t> colouredDesign, sizedDesign;
        registry.entities().reserve(registry.entities().size() + made);
        for (std::size_t k = 0; k < made; ++k) {
            bonds[k] = registry.create();
            const std::uint32_t design = styleOf[kept[k]];
            const BondDesignStyle& style = styles[design];
            if (style.lighting == 1) lit.push_back(bonds[k]);
            if (!isDefaultBondColors(style.colors[0], style.colors[1])) {
                coloured.push_back(bonds[k]);
                colouredDesign.push_back(design);
            }
            if (!isDefaultBondRadius(style.radius)) {
                sized.push_back(bonds[k]);
                sizedDesign.push_back(design);
            }
        }
        const auto p = [&](std::size_t k) -> const Prepared& { return prepared[kept[k]]; };
        const auto d = [&](std::size_t k) -> const BondDesignStyle& { return styles[styleOf[kept[k]]]; };
        // Column by column: each storage is created here; then, with no listener to call, the
        // columns are grown and filled on every core at once, each by one task, so that the
        // fresh pages of the grown storages are touched on every core too.
        std::vector<detail::StorageColumn> columns;
        bool listened = false;
        const auto column = [&]<class T>(const std::vector<ecs::Entity>& batch, auto value) {
            ecs::Storage<T>& storage = registry.storage<T>();
            if (batch.empty()) return;
            listened = listened || !storage.onConstruct().empty();
            columns.push_back({batch.size() * (sizeof(T) + sizeof(ecs::Entity)), [&storage, &batch, value] {
                                   storage.reserve(storage.size() + batch.size());
                                   storage.reserveSlots(batch);
                                   storage.appendBatch(batch, value);
                               }});
        };
        const auto tag = [&]<class T>(const std::vector<ecs::Entity>& batch) {
            column.template operator()<T>(batch, [](std::size_t) { return 0; });
        };
        tag.template operator()<BondComponent>(bonds);
        tag.template operator()<RenderableComponent>(bonds);
        tag.template operator()<VisibleComponent>(bonds);
        tag.template operator()<SelectableComponent>(bonds);
        tag.template operator()<EnableLightingComponent>(lit);
        column.template operator()<BondRecordComponent>(bonds, [&](std::size_t k) {
            return BondRecordComponent{p(k).first, p(k).second, p(k).type, d(k).fragments, designBondStyle(d(k).bondStyle)};
        });
        column.template operator()<BondColorComponent>(coloured, [&](std::size_t k) {
            const BondDesignStyle& style = styles[colouredDesign[k]];
            return BondColorComponent{style.colors[0], style.colors[1]};
        });
        column.template operator()<RadiusComponent>(
            sized, [&](std::size_t k) { return RadiusComponent{styles[sizedDesign[k]].radius}; });
        detail::fillColumns(columns, listened, made);
        owner_->sceneContext()->modified = 1;
        owner_->bondAngleTable.rebuildFlag = 1;
        if (listsCurrent) {
            std::vector<std::uint32_t> ids(made);
            for (std::size_t k = 0; k < made; ++k) ids[k] = toId(bonds[k]);
            owner_->entityLists.appendNewBonds(ids);
            if (listed != nullptr) *listed = true;
        }
    }
    listLock.unlock();
    if (!listsCurrent) owner_->entityLists.markStructureChanged();
    return made;
}

namespace {

// Whether destroying `ids` (sorted, distinct, valid) leaves nothing for the deletion queue
// to spread or detach: each is a bond without children, no other bond names one of them as
// an end, and no parent or child link of a survivor points at one.
bool destroysCleanly(const ecs::Registry& registry, const std::vector<ecs::Entity>& ids) {
    std::vector<std::uint8_t> listed;
    const auto mark = [&](ecs::Entity e) {
        const std::uint32_t index = ecs::toIndex(e);
        if (index >= listed.size()) listed.resize(std::max<std::size_t>(index + 1, 2 * listed.size()), 0);
        listed[index] = 1;
    };
    // Compared by full id: a stale id of a listed index is not listed.
    const auto isListed = [&](std::uint32_t id) {
        if (isNullEntity(id)) return false;
        const ecs::Entity e = toEntity(id);
        const std::uint32_t index = ecs::toIndex(e);
        return index < listed.size() && listed[index] != 0 && registry.valid(e);
    };
    const auto* bonds = registry.find<BondComponent>();
    const auto* children = registry.find<ChildrenComponent>();
    if (bonds == nullptr) return false;
    for (const ecs::Entity e : ids) {
        if (!bonds->contains(e) || (children != nullptr && children->contains(e))) return false;
        mark(e);
    }
    if (const auto* ends = registry.find<BondRecordComponent>()) {
        const auto values = ends->values();
        const auto entities = ends->entities();
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (isListed(toId(entities[i]))) continue;
            if (isListed(values[i].first) || isListed(values[i].second)) return false;
        }
    }
    if (const auto* parents = registry.find<ParentComponent>())
        for (const ParentComponent& p : parents->values())
            if (isListed(p.parent)) return false;
    if (children != nullptr)
        for (const ChildrenComponent& c : children->values())
            for (const std::uint32_t child : c.children)
                if (isListed(child)) return false;
    return true;
}

}  // namespace

std::size_t BondManager::destroy(const std::vector<std::uint32_t>& bonds) {
    if (bonds.empty()) return 0;
    Structure& s = *owner_;
    bool destroyed = false;
    {
        std::lock_guard queueLock(s.deletionQueue.mutex);
        std::unique_lock lock(s.registryMutex);
        ecs::Registry& registry = s.registry;
        // The queue tags and destroys in ascending id order; the same order here gives
        // every storage the same layout and the entity pool the same free list.
        std::vector<ecs::Entity> ids;
        ids.reserve(bonds.size());
        for (const std::uint32_t id : bonds)
            if (!isNullEntity(id) && registry.valid(toEntity(id))) ids.push_back(toEntity(id));
        const auto before = [](ecs::Entity a, ecs::Entity b) { return toId(a) < toId(b); };
        // The cached list is usually in order already, one way or the other.
        if (std::is_sorted(ids.rbegin(), ids.rend(), before)) std::reverse(ids.begin(), ids.end());
        if (!std::is_sorted(ids.begin(), ids.end(), before)) std::sort(ids.begin(), ids.end(), before);
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        const auto* pending = registry.find<DeletedComponent>();
        const auto storages = registry.storages();
        const bool listened = std::any_of(storages.begin(), storages.end(),
                                          [](ecs::SparseSet* storage) { return !storage->onDestroy().empty(); });
        if (!ids.empty() && (pending == nullptr || pending->empty()) && !listened && destroysCleanly(registry, ids)) {
            // Each storage is emptied of the batch by one task, in batch order, so the
            // layout does not depend on the thread count. The largest are taken first, so
            // that no large one starts last and keeps every other thread waiting.
            std::vector<ecs::SparseSet*> bySize(storages.begin(), storages.end());
            std::stable_sort(bySize.begin(), bySize.end(),
                             [](const ecs::SparseSet* a, const ecs::SparseSet* b) { return bytesOf(*a) > bytesOf(*b); });
            std::atomic<std::size_t> next{0};
            forEachChunk(ids.size() >= kStorageTaskBatch ? bySize.size() : 1, 1, [&](std::size_t, std::size_t, std::size_t) {
                for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < bySize.size();) {
                    ecs::SparseSet& storage = *bySize[k];
                    if (storage.empty()) continue;
                    // A storage that holds none of the batch is left alone, and one that
                    // holds nothing else ends empty whatever the order: only a mixed one
                    // needs the removals one by one.
                    const std::size_t held = static_cast<std::size_t>(std::count_if(
                        ids.begin(), ids.end(), [&](ecs::Entity e) { return storage.contains(e); }));
                    if (held == 0) continue;
                    if (held == storage.size()) {
                        storage.clear();
                        continue;
                    }
                    for (const ecs::Entity e : ids) storage.remove(e);
                }
            });
            for (const ecs::Entity e : ids) registry.entities().release(e);
            s.sceneContext()->modified = 1;
            destroyed = true;
        } else if (!ids.empty()) {
            lock.unlock();
            s.deletionQueue.markDeleted(bonds);
        }
    }
    if (destroyed) {
        s.entityLists.markStructureChanged();
        s.bondAngleTable.rebuildFlag = 1;
    } else {
        s.deletionQueue.purge();
    }
    return bonds.size();
}

bool BondManager::isBond(std::uint32_t entity) const { return detail::isKind<BondComponent>(*owner_, entity); }

std::vector<std::uint32_t> BondManager::bondsOfAtom(std::uint32_t atom) const {
    std::vector<std::uint32_t> result;
    if (!owner_->atomManager.isAtom(atom)) return result;
    std::shared_lock lock(owner_->registryMutex);
    const auto& pool = *owner_->registry.find<BondRecordComponent>();
    const auto values = pool.values();
    const auto entities = pool.entities();
    for (std::size_t i = values.size(); i-- > 0;) {
        if (values[i].first == atom || values[i].second == atom) result.push_back(toId(entities[i]));
    }
    return result;
}

namespace {
constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;
}  // namespace

std::span<const std::uint32_t> BondsOfAtoms::operator[](std::size_t position) const {
    const std::uint32_t slot = groupOf_[position];
    if (slot == kNoSlot) return {};
    return {bonds_.data() + offsets_[slot], bonds_.data() + offsets_[slot + 1]};
}

BondsOfAtoms BondManager::bondsOfAtoms(std::span<const std::uint32_t> atoms) const {
    std::shared_lock lock(owner_->registryMutex);
    return bondsOfAtoms(owner_->registry, atoms);
}

BondsOfAtoms BondManager::bondsOfAtoms(const ecs::Registry& registry, std::span<const std::uint32_t> atoms) {
    BondsOfAtoms out;
    out.groupOf_.assign(atoms.size(), kNoSlot);
    // One slot per distinct live atom, found from the end of a bond through its entity index.
    std::vector<std::uint32_t> slotAtom;
    std::vector<std::uint32_t> slotOfIndex;
    for (std::size_t p = 0; p < atoms.size(); ++p) {
        const std::uint32_t atom = atoms[p];
        if (isNullEntity(atom) || !registry.valid(toEntity(atom)) || !registry.containsAny<AtomComponent>(toEntity(atom)))
            continue;
        const std::uint32_t index = ecs::toIndex(toEntity(atom));
        if (index >= slotOfIndex.size()) slotOfIndex.resize(std::max<std::size_t>(index + 1, 2 * slotOfIndex.size()), kNoSlot);
        std::uint32_t& slot = slotOfIndex[index];
        if (slot == kNoSlot) {
            slot = static_cast<std::uint32_t>(slotAtom.size());
            slotAtom.push_back(atom);
        }
        out.groupOf_[p] = slot;
    }
    out.offsets_.assign(slotAtom.size() + 1, 0);
    const auto* pool = registry.find<BondRecordComponent>();
    if (pool == nullptr || slotAtom.empty()) return out;
    const auto values = pool->values();
    const auto entities = pool->entities();
    // The slot an end of a bond names, compared by full id as bondsOfAtom does.
    const auto slotOf = [&](std::uint32_t end) {
        const std::uint32_t index = ecs::toIndex(toEntity(end));
        if (index >= slotOfIndex.size()) return kNoSlot;
        const std::uint32_t slot = slotOfIndex[index];
        return slot != kNoSlot && slotAtom[slot] == end ? slot : kNoSlot;
    };
    // Counted first, then filled from the last storage slot to the first, as bondsOfAtom walks.
    const auto forEachEnd = [&](auto&& f) {
        for (std::size_t i = values.size(); i-- > 0;) {
            if (const std::uint32_t slot = slotOf(values[i].first); slot != kNoSlot) f(slot, i);
            if (values[i].second == values[i].first) continue;
            if (const std::uint32_t slot = slotOf(values[i].second); slot != kNoSlot) f(slot, i);
        }
    };
    forEachEnd([&](std::uint32_t slot, std::size_t) { ++out.offsets_[slot + 1]; });
    for (std::size_t s = 1; s < out.offsets_.size(); ++s) out.offsets_[s] += out.offsets_[s - 1];
    out.bonds_.resize(out.offsets_.back());
    std::vector<std::uint32_t> next(out.offsets_.begin(), out.offsets_.end() - 1);
    forEachEnd([&](std::uint32_t slot, std::size_t i) { out.bonds_[next[slot]++] = toId(entities[i]); });
    return out;
}
