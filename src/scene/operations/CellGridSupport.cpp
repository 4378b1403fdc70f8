#include "scene/operations/CellGridSupport.h"

#include <algorithm>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <unordered_set>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"

std::vector<std::uint32_t> filterUnitCellAtoms(Structure& structure, std::int32_t mode) {
    EntityList cellAtoms, selected;
    {
        std::lock_guard lock(structure.entityLists.updateMutex);
        cellAtoms = structure.entityLists.unitCellAtoms;
        if (mode == 1 || mode == 2) selected = structure.entityLists.selectedAtoms;
    }
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    std::unordered_set<std::int32_t> ids;
    for (std::uint32_t e : selected)
        if (const auto* id = registry.tryGet<Scene::AtomIDComponent>(toEntity(e)); id != nullptr && id->serial != 0)
            ids.insert(id->id);
    std::vector<std::uint32_t> out;
    for (std::uint32_t e : cellAtoms) {
        const auto* data = registry.tryGet<Scene::AtomDataComponent>(toEntity(e));
        if (data == nullptr || (data->atomicNumber & 0x7F) == 0) continue;
        if (mode == 1 || mode == 2) {
            const auto* id = registry.tryGet<Scene::AtomIDComponent>(toEntity(e));
            const bool chosen = id != nullptr && ids.count(id->id) != 0;
            if (chosen != (mode == 1)) continue;
        }
        out.push_back(e);
    }
    return out;
}

void runPlaneTasks(std::size_t planes, unsigned tasks, const std::function<void(std::size_t, std::size_t)>& work) {
    tasks = static_cast<unsigned>(std::clamp<std::size_t>(tasks, 1, std::max<std::size_t>(planes, 1)));
    if (tasks == 1) {
        work(0, planes);
        return;
    }
    std::vector<std::future<void>> futures;
    std::size_t first = 0;
    for (unsigned t = 0; t < tasks; ++t) {
        const std::size_t end = first + planes / tasks + (t < planes % tasks ? 1 : 0);
        try {
            futures.push_back(std::async(std::launch::async, work, first, end));
        } catch (const std::system_error&) {
            futures.push_back(std::async(std::launch::deferred, work, first, end));
        }
        first = end;
    }
    for (auto& f : futures) f.wait();
}

unsigned cellGridThreadLimit() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }
