#pragma once

#include "ecs/Entity.h"
#include "ecs/Signal.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace ecs {

class Registry;

// The registry's pool of entity ids. One packed list holds the live ids first and the
// released ids after them (most recently released first), so reuse is LIFO and the whole
// pool can be written out and brought back exactly (undo snapshots).
//
// Each release advances the id's version. An index whose version would reach the all-ones
// value is retired instead: it leaves the pool and is never handed out again, so an id that
// was once destroyed never becomes valid again by wrap-around (at a cost of one index per
// 255 lives of it).
class EntityStorage {
public:
    [[nodiscard]] bool valid(Entity e) const noexcept
    {
        const std::uint32_t index = toIndex(e);
        if (index >= sparse_.size()) {
            return false;
        }
        const std::uint32_t pos = sparse_[index];
        return pos < inUse_ && packed_[pos] == e;
    }

    // A live id: the most recently released one with its advanced version, else the next
    // unused index with version 0. ecs::null only when all 2^24-1 indices are used up.
    Entity create();

    // Brings back exactly `hint` (index and version) at the next live position, whether its
    // index is unknown, released or retired. A hint that is already live, or null, or has the
    // all-ones version, gives a fresh id as create() does.
    Entity create(Entity hint);

    // Releases a live id: advances its version and moves it to the front of the released ids.
    // Does nothing for an id that is not valid.
    bool release(Entity e);

    // Exchanges the live positions of a live id and the live id at `pos`; false, with
    // nothing changed, when either is not live. For putting an id brought back where its
    // release took it from.
    bool moveLive(Entity e, std::size_t pos) noexcept;

    // Releases every live id (in place, so the released list keeps the old packed order).
    void releaseAll();

    // The whole pool, live ids first (the first inUse()), then the released ones.
    [[nodiscard]] std::span<const Entity> packed() const noexcept { return packed_; }
    [[nodiscard]] std::span<const Entity> live() const noexcept { return {packed_.data(), inUse_}; }
    [[nodiscard]] std::span<const Entity> released() const noexcept
    {
        return {packed_.data() + inUse_, packed_.size() - inUse_};
    }
    [[nodiscard]] std::size_t size() const noexcept { return packed_.size(); }
    [[nodiscard]] std::size_t inUse() const noexcept { return inUse_; }

    // Declares the first n packed ids live and the rest released, without changing any
    // version (a restored pool's count); n is clamped to the pool size.
    void setInUse(std::size_t n) noexcept;

    // Where create() starts looking for an unused index; indices already in the pool or
    // retired are skipped, so no value can make it hand out a duplicate.
    void setNextIndex(std::uint32_t index) noexcept { nextIndex_ = index; }
    [[nodiscard]] std::uint32_t nextIndex() const noexcept { return nextIndex_; }

    // Position of an id's index in packed(), or size() when the index is not in the pool.
    [[nodiscard]] std::size_t position(std::uint32_t index) const noexcept;

    [[nodiscard]] bool retired(std::uint32_t index) const noexcept
    {
        return index < sparse_.size() && sparse_[index] == kRetired;
    }

    void reserve(std::size_t n);

    // Signals of entity creation (create, create with hint) and release.
    [[nodiscard]] Sink<Registry&, Entity> onCreate() noexcept { return Sink<Registry&, Entity>{onCreate_}; }
    [[nodiscard]] Sink<Registry&, Entity> onRelease() noexcept { return Sink<Registry&, Entity>{onRelease_}; }
    void setOwner(Registry* owner) noexcept { owner_ = owner; }

private:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
    static constexpr std::uint32_t kRetired = 0xFFFFFFFEu;

    void placeLive(Entity e);
    void notify(const Signal<Registry&, Entity>& signal, Entity e) const
    {
        if (owner_ != nullptr && !signal.empty()) {
            signal.publish(*owner_, e);
        }
    }

    std::vector<Entity> packed_;
    std::vector<std::uint32_t> sparse_; // index -> packed position, kAbsent or kRetired
    std::size_t inUse_ = 0;
    std::uint32_t nextIndex_ = 0;
    Signal<Registry&, Entity> onCreate_;
    Signal<Registry&, Entity> onRelease_;
    Registry* owner_ = nullptr;
};

} // namespace ecs
