#pragma once

#include <atomic>
#include <cstddef>
#include <span>
#include <cstdint>
#include <mutex>
#include <vector>

class Structure;

// The one place that changes the set of entities carrying Scene::SelectedComponent,
// under the structure's selection mode (0 off, 1 replace, 2 add, 3 subtract) and kind
// filter (0 any, 1 atoms, 2 bonds, 3 polyhedra; other values any). The filter limits
// only new selections. Every change raises the pending level to 1 when it is 0.
//
// Locks: each operation takes registryMutex itself (shared for tests, exclusive for the
// change) and updateMutex only after releasing it; callers hold neither. Write mode and
// kindFilter under modeMutex, then call applyKindFilter. Two threads must not change the
// selection of one structure at the same time.
class SelectionManager {
public:
    explicit SelectionManager(Structure* owner) : owner_(owner) {}

    bool isSelectable(std::uint32_t entity) const;
    bool isSelected(std::uint32_t entity) const;
    bool setSelected(std::uint32_t entity, bool selected);
    // setSelected of each entity in turn, under one hold of registryMutex and with one mark
    // naming what changed (its kinds only, beyond the few); how many entities changed.
    std::size_t setSelectedMany(std::span<const std::uint32_t> entities, bool selected);
    bool select(std::uint32_t entity, bool selected);
    bool selectList(const std::vector<std::uint32_t>& entities, bool selected);
    bool selectByElement(std::uint8_t element, bool selected);
    bool clearAll();
    bool applyKindFilter();
    bool clearAtoms();
    bool clearBonds();
    bool clearPolyhedra();

    std::mutex modeMutex;
    // Written under modeMutex, read without it by the select operations.
    std::atomic<std::uint8_t> mode{2};
    std::atomic<std::uint8_t> kindFilter{0};

private:
    void clearSelectionStorage();
    bool passesFilter(std::uint32_t entity) const;
    template <class Kind>
    bool clearKind();

    Structure* owner_;
};
