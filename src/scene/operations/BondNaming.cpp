#include "scene/operations/BondNaming.h"

#include <mutex>
#include <shared_mutex>
#include <string>

#include <fmt/format.h>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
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

}  // namespace

bool NameBond::execute(Structure& structure) {
    if (!structure.bondManager.isBond(bond)) return false;
    std::string name;
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(bond);
        if (!registry.valid(e)) return false;
        if (!overwrite && registry.contains<TagComponent>(e)) return true;
        const auto* connectivity = registry.tryGet<BondConnectivityComponent>(e);
        if (connectivity == nullptr) return false;
        const auto* typeComponent = registry.tryGet<BondTypeComponent>(e);
        const std::uint8_t type = typeComponent != nullptr ? typeComponent->type : 0;
        std::uint32_t first = connectivity->first;
        std::uint32_t second = connectivity->second;
        auto elementOf = [&](std::uint32_t atom) -> std::uint8_t {
            const auto* d = registry.valid(toEntity(atom)) ? registry.tryGet<AtomDataComponent>(toEntity(atom)) : nullptr;
            return d != nullptr ? static_cast<std::uint8_t>(d->atomicNumber & 0x7F) : 0;
        };
        std::uint8_t z1 = elementOf(first);
        std::uint8_t z2 = elementOf(second);
        bool swap = false;
        if (z1 == 1 || z2 == 1)
            swap = (z1 == 1 && z2 != 1);
        else
            swap = elementElectronegativity[z2] < elementElectronegativity[z1];
        if (swap) {
            std::swap(first, second);
            std::swap(z1, z2);
        }
        auto textOf = [&](std::uint32_t atom, std::uint8_t z) -> std::string_view {
            const auto* tag = registry.valid(toEntity(atom)) ? registry.tryGet<TagComponent>(toEntity(atom)) : nullptr;
            if (tag != nullptr && !tag->value.empty()) return tag->value;
            return elementText(z);
        };
        name = fmt::format("{:s}{:s}{:s}", textOf(first, z1), symbolOfBondType(type), textOf(second, z2));
    }
    EntityHandle(&structure, bond).setName(std::move(name));
    return true;
}

bool NameBonds::execute(Structure& structure) {
    const EntityList bonds = structure.entityLists.copy(&EntityListCache::bonds);
    bool all = true;
    for (std::uint32_t b : bonds) {
        NameBond op;
        op.overwrite = overwrite != 0;
        op.bond = b;
        all = op.execute(structure) && all;
    }
    return all;
}
