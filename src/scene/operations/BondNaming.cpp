#include "scene/operations/BondNaming.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/operations/BondClassification.h"
#include "scene/reference/ElementTables.h"

using namespace Scene;

namespace {

std::string_view symbolOfBondType(std::uint8_t type) {
    return (type == 10 || type == 13 || type == 14) ? std::string_view("\u00B7\u00B7\u00B7") : std::string_view("\u2013");
}

std::string_view elementText(std::uint8_t z) {
    z &= 0x7F;
    return (z == 0 || z > 118) ? std::string_view("Q") : elementSymbol(z);
}

enum class BondNameResult { NotABond, Kept, Named };

// The storages a name is read from, looked up once for a run of bonds.
struct NameSources {
    const ecs::Registry& registry;
    const ecs::Storage<BondComponent>* bonds;
    const ecs::Storage<TagComponent>* tags;
    const ecs::Storage<BondRecordComponent>* records;
    ecs::SharedReader<AtomDataComponent> data;
    ecs::SharedReader<TagComponent> atomNames;  // a copy reads its name through its site

    explicit NameSources(const ecs::Registry& r)
        : registry(r), bonds(r.find<BondComponent>()), tags(r.find<TagComponent>()),
          records(r.find<BondRecordComponent>()), data(r), atomNames(r) {}

    template <class T>
    static const T* in(const ecs::Storage<T>* storage, ecs::Entity e) {
        return storage != nullptr ? storage->tryGet(e) : nullptr;
    }
};

// The name of the bond, read with the registry lock held (shared is enough).
BondNameResult bondName(const NameSources& from, std::uint32_t bond, bool overwrite, std::string& name) {
    if (isNullEntity(bond)) return BondNameResult::NotABond;
    const ecs::Entity e = toEntity(bond);
    if (!from.registry.valid(e) || from.bonds == nullptr || !from.bonds->contains(e)) return BondNameResult::NotABond;
    if (!overwrite && from.tags != nullptr && from.tags->contains(e)) return BondNameResult::Kept;
    const auto* connectivity = NameSources::in(from.records, e);
    if (connectivity == nullptr) return BondNameResult::NotABond;
    const std::uint8_t type = connectivity->type;
    std::uint32_t first = connectivity->first;
    std::uint32_t second = connectivity->second;
    const bool firstValid = from.registry.valid(toEntity(first));
    const bool secondValid = from.registry.valid(toEntity(second));
    auto elementOf = [&](std::uint32_t atom, bool valid) -> std::uint8_t {
        const auto* d = valid ? from.data.tryGet(toEntity(atom)) : nullptr;
        return d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0;
    };
    std::uint8_t z1 = elementOf(first, firstValid);
    std::uint8_t z2 = elementOf(second, secondValid);
    bool swap = false;
    if (z1 == 1 || z2 == 1)
        swap = (z1 == 1 && z2 != 1);
    else
        swap = elementElectronegativity[z2] < elementElectronegativity[z1];
    bool leftValid = firstValid, rightValid = secondValid;
    if (swap) {
        std::swap(first, second);
        std::swap(z1, z2);
        std::swap(leftValid, rightValid);
    }
    auto textOf = [&](std::uint32_t atom, std::uint8_t z, bool valid) -> std::string_view {
        const auto* tag = valid ? from.atomNames.tryGet(toEntity(atom)) : nullptr;
        if (tag != nullptr && !tag->value.empty()) return tag->value;
        return elementText(z);
    };
    const std::string_view left = textOf(first, z1, leftValid);
    const std::string_view symbol = symbolOfBondType(type);
    const std::string_view right = textOf(second, z2, rightValid);
    name.clear();
    name.reserve(left.size() + symbol.size() + right.size());
    name.append(left).append(symbol).append(right);
    return BondNameResult::Named;
}

}  // namespace

bool NameBond::execute(Structure& structure) {
    std::string name;
    {
        std::shared_lock lock(structure.registryMutex);
        const BondNameResult result = bondName(NameSources(structure.registry), bond, overwrite, name);
        if (result != BondNameResult::Named) return result == BondNameResult::Kept;
    }
    EntityHandle(&structure, bond).setName(std::move(name));
    return true;
}

// The names only read the registry, so they are made on every core and then stored in
// list order under one write lock.
bool NameBonds::execute(Structure& structure) {
    const EntityList bonds = structure.entityLists.copy(&EntityListCache::bonds);
    // Blocks of bonds, so that only one block's names are held at a time.
    constexpr std::size_t kBlock = std::size_t{1} << 18;
    std::vector<std::string> names(std::min(bonds.size(), kBlock));
    std::vector<BondNameResult> results(names.size(), BondNameResult::NotABond);
    bool all = true;
    {
        // The names grow their storage once rather than block by block.
        std::unique_lock lock(structure.registryMutex);
        if (auto* tags = structure.registry.find<TagComponent>()) tags->reserve(tags->size() + bonds.size());
    }
    for (std::size_t first = 0; first < bonds.size(); first += kBlock) {
        const std::size_t count = std::min(kBlock, bonds.size() - first);
        // Chunks large enough that a few threads suffice: a name costs far less than a
        // thread start on a busy machine.
        forEachChunk(count, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            std::shared_lock lock(structure.registryMutex);
            const NameSources from(structure.registry);
            for (std::size_t i = begin; i < end; ++i)
                results[i] = bondName(from, bonds[first + i], overwrite != 0, names[i]);
        });
        std::unique_lock lock(structure.registryMutex);
        ecs::Storage<TagComponent>* tags = structure.registry.find<TagComponent>();
        // Without listeners to tell or a bond listed twice, the unnamed bonds get their
        // names in one append, in the order one emplace per bond would give them.
        bool oneByOne = tags == nullptr || !tags->onConstruct().empty() || !tags->onUpdate().empty() ||
                        !tags->onDestroy().empty();
        std::vector<std::uint8_t> seen;
        for (std::size_t i = 0; i < count && !oneByOne; ++i) {
            if (results[i] != BondNameResult::Named) continue;
            const std::uint32_t index = ecs::toIndex(toEntity(bonds[first + i]));
            if (index >= seen.size()) seen.resize(std::max<std::size_t>(index + 1, 2 * seen.size()), 0);
            oneByOne = seen[index] != 0;
            seen[index] = 1;
        }
        std::vector<ecs::Entity> unnamed;
        std::vector<std::size_t> nameOf;
        for (std::size_t i = 0; i < count; ++i) {
            const ecs::Entity e = toEntity(bonds[first + i]);
            if (results[i] == BondNameResult::NotABond) {
                all = false;
                continue;
            }
            if (results[i] != BondNameResult::Named || !structure.registry.valid(e)) continue;
            if (oneByOne || tags->contains(e)) {
                structure.registry.emplaceOrReplace<TagComponent>(e, std::move(names[i]));
            } else {
                unnamed.push_back(e);
                nameOf.push_back(i);
            }
        }
        if (!unnamed.empty())
            tags->appendBatch(unnamed, [&](std::size_t k) { return TagComponent{std::move(names[nameOf[k]])}; });
    }
    return all;
}
