/*
 * Groundwork for operations that work on a grid over the unit cell: it picks the atoms that count,
 * splits the planes over threads and measures the cell. The functions share no state of their own;
 * only the atom filter touches the structure, and it works on copies of the entity lists.
 */
#include "scene/operations/CellGridSupport.h"

#include <algorithm>
#include <cmath>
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
        // This scope ends before the registry lock is taken, so the two mutexes are never held
        // together.
        std::lock_guard lock(structure.entityLists.updateMutex);
        cellAtoms = structure.entityLists.unitCellAtoms;
        if (mode == 1 || mode == 2) selected = structure.entityLists.selectedAtoms;
    }
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    std::unordered_set<std::int32_t> ids;
    // Matching goes by id rather than by entity, so a selected atom picks every unit-cell atom
    // with the same id. Serial 0 does not count.
    for (std::uint32_t e : selected)
        if (const auto* id = registry.tryGet<Scene::AtomIDComponent>(toEntity(e)); id != nullptr && id->serial != 0)
            ids.insert(id->id);
    std::vector<std::uint32_t> out;
    for (std::uint32_t e : cellAtoms) {
        const auto* data = registry.tryGet<Scene::AtomDataComponent>(toEntity(e));
        // Only the low seven bits are tested: 0x86 gives 6 and passes, 0x80 gives 0 and is
        // skipped.
        if (data == nullptr || (data->atomicNumber & 0x7F) == 0) continue;
        if (mode == 1 || mode == 2) {
            const auto* id = registry.tryGet<Scene::AtomIDComponent>(toEntity(e));
            const bool chosen = id != nullptr && ids.count(id->id) != 0;
            // Mode 1 drops the atoms not chosen, mode 2 the chosen ones. An atom without an id
            // component is never chosen, so mode 2 keeps it.
            if (chosen != (mode == 1)) continue;
        }
        out.push_back(e);
    }
    return out;
}

void runPlaneTasks(std::size_t planes, unsigned tasks, const std::function<void(std::size_t, std::size_t)>& work) {
    // Zero planes still give one task, so work(0, 0) is called once on the calling thread.
    tasks = static_cast<unsigned>(std::clamp<std::size_t>(tasks, 1, std::max<std::size_t>(planes, 1)));
    if (tasks == 1) {
        work(0, planes);
        return;
    }
    std::vector<std::future<void>> futures;
    std::size_t first = 0;
    for (unsigned t = 0; t < tasks; ++t) {
        // Ten planes in four tasks give [0, 3), [3, 6), [6, 8) and [8, 10).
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

// hardware_concurrency() may return 0 when the count is unknown; the lower bound turns that into
// 1.
unsigned cellGridThreadLimit() { return std::clamp(std::thread::hardware_concurrency(), 1u, 16u); }

std::array<double, 3> cellHeights(const std::array<double, 9>& m) {
    const auto column = [&](int j) { return std::array<double, 3>{m[3 * j], m[3 * j + 1], m[3 * j + 2]}; };
    const auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
        return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    };
    const auto length = [](const std::array<double, 3>& u) { return std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]); };
    const std::array<double, 3> a = column(0), b = column(1), c = column(2);
    const std::array<double, 3> bc = cross(b, c), ca = cross(c, a), ab = cross(a, b);
    // The absolute value keeps the heights positive for a left-handed set of axes. A right-angled
    // 2 x 3 x 4 cell has volume 24 and faces 12, 8 and 6, which gives back 2, 3 and 4.
    const double volume = std::abs(a[0] * bc[0] + a[1] * bc[1] + a[2] * bc[2]);
    return {volume / length(bc), volume / length(ca), volume / length(ab)};
}
