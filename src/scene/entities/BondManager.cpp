#include <algorithm>
#include <array>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/Structure.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/ManagerSupport.h"

using namespace Scene;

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
    more.template operator()<CoordinateComponent>();
    more.template operator()<ModelMatrixComponent>();
    more.template operator()<RotationMatrixComponent>();
    more.template operator()<BondConnectivityComponent>();
    more.template operator()<DirectionComponent>();
    more.template operator()<NormalizedDirectionComponent>();
    more.template operator()<BondTypeComponent>();
    more.template operator()<BondColorComponent>();
    more.template operator()<UnionStyleComponent>();
    more.template operator()<LengthComponent>();
    more.template operator()<RadiusComponent>();
}

BondHandle BondManager::create(std::uint32_t atomA, std::uint32_t atomB, std::uint8_t type, BondCreateMode mode) {
    if (isNullEntity(atomA) || isNullEntity(atomB) || atomA == atomB) return BondHandle(owner_, kNullEntity);
    if (!owner_->entityPool.isAlive(atomA) || !owner_->entityPool.isAlive(atomB)) return BondHandle(owner_, kNullEntity);
    const std::uint32_t first = std::min(atomA, atomB);
    const std::uint32_t second = std::max(atomA, atomB);
    if (mode == BondCreateMode::RefuseDuplicate) {
        std::shared_lock lock(owner_->registryMutex);
        const auto& pool = *owner_->registry.find<BondConnectivityComponent>();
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
    registry.emplace<CoordinateComponent>(e);
    registry.emplace<ModelMatrixComponent>(e);
    registry.emplace<RotationMatrixComponent>(e);
    registry.emplace<BondConnectivityComponent>(e, first, second);
    registry.emplace<DirectionComponent>(e);
    registry.emplace<NormalizedDirectionComponent>(e);
    registry.emplace<BondTypeComponent>(e, type, design.fragments);
    registry.emplace<BondColorComponent>(e, design.colors[0], design.colors[1]);
    registry.emplace<UnionStyleComponent>(e, static_cast<std::int32_t>(design.bondStyle));
    registry.emplace<LengthComponent>(e, 1.0f);
    registry.emplace<RadiusComponent>(e, design.radius);
    BondHandle handle(owner_, id);
    if (mode != BondCreateMode::Restore) {
        owner_->bondAngleTable.rebuildFlag = 1;
        if (registry.contains<CoordinateComponent>(toEntity(first)) &&
            registry.contains<CoordinateComponent>(toEntity(second)))
            handle.updateBondModelMatrix();
    }
    return handle;
}

std::size_t BondManager::createPlain(const std::vector<BondRequest>& requests) {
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
        std::vector<ecs::Entity> bonds(made);
        std::vector<ecs::Entity> lit;
        registry.entities().reserve(registry.entities().size() + made);
        for (std::size_t k = 0; k < made; ++k) {
            bonds[k] = registry.create();
            if (styles[styleOf[kept[k]]].lighting == 1) lit.push_back(bonds[k]);
        }
        // Column by column: each storage grows once.
        const auto p = [&](std::size_t k) -> const Prepared& { return prepared[kept[k]]; };
        const auto d = [&](std::size_t k) -> const BondDesignStyle& { return styles[styleOf[kept[k]]]; };
        if (made != 0) {
            registry.storage<BondComponent>().appendBatch(bonds);
            registry.storage<RenderableComponent>().appendBatch(bonds);
            registry.storage<VisibleComponent>().appendBatch(bonds);
            registry.storage<SelectableComponent>().appendBatch(bonds);
            registry.storage<EnableLightingComponent>().appendBatch(lit);
            registry.storage<CoordinateComponent>().appendBatch(bonds);
            registry.storage<ModelMatrixComponent>().appendBatch(bonds);
            registry.storage<RotationMatrixComponent>().appendBatch(bonds);
            registry.storage<BondConnectivityComponent>().appendBatch(
                bonds, [&](std::size_t k) { return BondConnectivityComponent{p(k).first, p(k).second}; });
            registry.storage<DirectionComponent>().appendBatch(bonds);
            registry.storage<NormalizedDirectionComponent>().appendBatch(bonds);
            registry.storage<BondTypeComponent>().appendBatch(
                bonds, [&](std::size_t k) { return BondTypeComponent{p(k).type, d(k).fragments}; });
            registry.storage<BondColorComponent>().appendBatch(
                bonds, [&](std::size_t k) { return BondColorComponent{d(k).colors[0], d(k).colors[1]}; });
            registry.storage<UnionStyleComponent>().appendBatch(
                bonds, [&](std::size_t k) { return UnionStyleComponent{static_cast<std::int32_t>(d(k).bondStyle)}; });
            registry.storage<LengthComponent>().appendBatch(bonds, [](std::size_t) { return LengthComponent{1.0f}; });
            registry.storage<RadiusComponent>().appendBatch(
                bonds, [&](std::size_t k) { return RadiusComponent{d(k).radius}; });
        }
        // Each bond writes only its own components, and the storages no longer grow.
        const auto* coordinates = registry.find<CoordinateComponent>();
        forEachChunk(made, 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t k = begin; k < end; ++k)
                if (coordinates->contains(toEntity(p(k).first)) && coordinates->contains(toEntity(p(k).second)))
                    BondHandle(owner_, toId(bonds[k])).updateBondModelMatrix();
        });
        if (made != 0) {
            owner_->sceneContext()->modified = 1;
            owner_->bondAngleTable.rebuildFlag = 1;
        }
    }
    if (made != 0) owner_->entityLists.markStructureChanged();
    return made;
}

bool BondManager::isBond(std::uint32_t entity) const { return detail::isKind<BondComponent>(*owner_, entity); }

std::vector<std::uint32_t> BondManager::bondsOfAtom(std::uint32_t atom) const {
    std::vector<std::uint32_t> result;
    if (!owner_->atomManager.isAtom(atom)) return result;
    std::shared_lock lock(owner_->registryMutex);
    const auto& pool = *owner_->registry.find<BondConnectivityComponent>();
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
    BondsOfAtoms out;
    out.groupOf_.assign(atoms.size(), kNoSlot);
    std::shared_lock lock(owner_->registryMutex);
    const ecs::Registry& registry = owner_->registry;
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
    const auto* pool = registry.find<BondConnectivityComponent>();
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
