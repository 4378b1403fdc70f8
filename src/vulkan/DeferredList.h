#pragma once

#include <memory>
#include <mutex>
#include <vector>

// Members added now become visible to lookups only after the owner's next update
// has moved them from the pending list to the end of the live list.
template <typename T> class DeferredList {
public:
    DeferredList() = default;
    virtual ~DeferredList() {
        while (!pending.empty()) pending.pop_back();
        while (!live.empty()) live.pop_back();
    }
    DeferredList(const DeferredList&) = delete;
    DeferredList& operator=(const DeferredList&) = delete;

    // Takes ownership; a null object gives an empty reference and changes nothing.
    std::weak_ptr<T> add(std::unique_ptr<T> object) {
        if (!object) return {};
        std::shared_ptr<T> shared(std::move(object));
        std::lock_guard lock(pendingMutex);
        pending.push_back(shared);
        return shared;
    }

    // Under pendingMutex: pending to the end of live (the caller holds what guards live).
    void mergePending() {
        std::lock_guard lock(pendingMutex);
        live.insert(live.end(), pending.begin(), pending.end());
        pending.clear();
    }

    std::vector<std::shared_ptr<T>> live;
    std::recursive_mutex liveMutex;
    std::recursive_mutex pendingMutex;
    std::vector<std::shared_ptr<T>> pending;
};
