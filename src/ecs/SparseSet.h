#pragma once

#include "ecs/Capacity.h"
#include "ecs/Entity.h"
#include "ecs/Signal.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace ecs {

class Registry;

using EntitySignal = Signal<Registry&, Entity>;
using EntitySink = Sink<Registry&, Entity>;

// The type-erased part of a component storage: the packed list of entities and the paged
// sparse lookup from index to packed position. Each sparse slot holds the packed position in
// its low 24 bits and the entity's version in its high 8, so `contains` is one load.
class SparseSet {
public:
    // Small pages: every storage a structure uses takes at least one, and a file may hold
    // hundreds of small structures with some thirty storages each (16 KiB pages made a
    // three-atom structure cost half a megabyte).
    static constexpr std::uint32_t kPageBits = 8;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;

    SparseSet(std::uint32_t id, std::string_view name, bool holdsValues, std::size_t valueSize) noexcept
        : typeId_(id), typeName_(name), holdsValues_(holdsValues), valueSize_(valueSize)
    {
    }
    virtual ~SparseSet() = default;
    SparseSet(const SparseSet&) = delete;
    SparseSet& operator=(const SparseSet&) = delete;

    // Stable id of the component type (typeId<T>), its name, and whether it stores values
    // (tags do not).
    [[nodiscard]] std::uint32_t typeId() const noexcept { return typeId_; }
    [[nodiscard]] std::string_view typeName() const noexcept { return typeName_; }
    [[nodiscard]] bool holdsValues() const noexcept { return holdsValues_; }
    [[nodiscard]] std::size_t valueSize() const noexcept { return valueSize_; }

    [[nodiscard]] std::size_t size() const noexcept { return packed_.size(); }
    [[nodiscard]] bool empty() const noexcept { return packed_.empty(); }

    // Version-checked: false for a stale id whose index is present with another version.
    [[nodiscard]] bool contains(Entity e) const noexcept
    {
        const std::uint32_t slot = sparseSlot(toIndex(e));
        return slot != kAbsent && (slot >> kIndexBits) == toVersion(e);
    }

    // The id this storage holds for the entity's index (any version), or null.
    [[nodiscard]] Entity heldId(std::uint32_t index) const noexcept
    {
        const std::uint32_t slot = sparseSlot(index);
        return slot == kAbsent ? null : packed_[slot & kIndexMask];
    }

    // Packed position of a contained entity; size() when absent.
    [[nodiscard]] std::size_t position(Entity e) const noexcept
    {
        const std::uint32_t slot = sparseSlot(toIndex(e));
        return (slot != kAbsent && (slot >> kIndexBits) == toVersion(e)) ? (slot & kIndexMask) : packed_.size();
    }

    // Slot order, first to last. The "iteration order" (range-for, views) is the reverse.
    [[nodiscard]] std::span<const Entity> entities() const noexcept { return packed_; }
    [[nodiscard]] Entity at(std::size_t pos) const noexcept { return packed_[pos]; }

    // The dense values in slot order, valueSize() bytes apart; null for tags.
    [[nodiscard]] virtual const void* rawValues() const noexcept = 0;
    [[nodiscard]] virtual void* rawValues() noexcept = 0;

    // Removes the entity's element when present. The destroy signal fires first, so its
    // listeners can still read the value; they must not remove that element themselves.
    bool remove(Entity e)
    {
        if (!contains(e)) {
            return false;
        }
        notify(onDestroy_, e);
        eraseAt(position(e));
        return true;
    }

    // Removes every element, last slot first (fires the destroy signal for each).
    virtual void clear() = 0;

    // Adds a default element for the entity (for loaders that work by type id); returns
    // false when the type cannot be default-constructed. Fires the construct signal.
    virtual bool emplaceDefault(Entity e) = 0;

    // Room for n elements, ahead of need as reserveAhead gives it.
    void reserve(std::size_t n) { reserveAhead(packed_, n); reserveValues(n); }
    // Gives back the room beyond the elements held (after many were added one by one, or
    // dropped).
    void shrinkToFit()
    {
        packed_.shrink_to_fit();
        shrinkValues();
    }

    // Creates the lookup pages that these entities' indices need, so that adding them later
    // allocates nothing.
    void reserveSlots(std::span<const Entity> entities)
    {
        for (Entity e : entities) {
            (void)sparseRef(toIndex(e));
        }
    }

    [[nodiscard]] EntitySink onConstruct() noexcept { return EntitySink{onConstruct_}; }
    [[nodiscard]] EntitySink onUpdate() noexcept { return EntitySink{onUpdate_}; }
    [[nodiscard]] EntitySink onDestroy() noexcept { return EntitySink{onDestroy_}; }

    // Counts the elements added, assigned, patched and removed through the storage's own
    // calls (a clear counts too), for a reader to tell that nothing changed since it last
    // looked; a value edited through a pointer or values() is not counted.
    [[nodiscard]] std::uint64_t edits() const noexcept { return edits_; }

    // The registry whose listeners receive this storage's signals.
    void setOwner(Registry* owner) noexcept { owner_ = owner; }
    [[nodiscard]] Registry* owner() const noexcept { return owner_; }

protected:
    [[nodiscard]] std::uint32_t sparseSlot(std::uint32_t index) const noexcept
    {
        const std::size_t page = index >> kPageBits;
        if (page >= pages_.size() || !pages_[page]) {
            return kAbsent;
        }
        return pages_[page][index & (kPageSize - 1)];
    }

    std::uint32_t& sparseRef(std::uint32_t index)
    {
        const std::size_t page = index >> kPageBits;
        if (page >= pages_.size()) {
            pages_.resize(page + 1);
        }
        if (!pages_[page]) {
            pages_[page] = std::make_unique<std::uint32_t[]>(kPageSize);
            std::fill_n(pages_[page].get(), kPageSize, kAbsent);
        }
        return pages_[page][index & (kPageSize - 1)];
    }

    void setSlot(Entity e, std::size_t pos)
    {
        sparseRef(toIndex(e)) = static_cast<std::uint32_t>(pos) | (toVersion(e) << kIndexBits);
    }

    // Forgets the lookup of an entity whose element the caller takes out of the packed list.
    void clearSlot(Entity e) noexcept
    {
        pages_[toIndex(e) >> kPageBits][toIndex(e) & (kPageSize - 1)] = kAbsent;
    }

    // Appends an entity; the caller has checked it is absent and appends its value.
    void pushEntity(Entity e)
    {
        ++edits_;
        setSlot(e, packed_.size());
        packed_.push_back(e);
    }

    // Swap-and-pop of the entity list; the derived class moves its values the same way.
    void eraseAt(std::size_t pos)
    {
        ++edits_;
        const Entity gone = packed_[pos];
        const std::size_t last = packed_.size() - 1;
        if (pos != last) {
            const Entity moved = packed_[last];
            packed_[pos] = moved;
            setSlot(moved, pos);
        }
        packed_.pop_back();
        pages_[toIndex(gone) >> kPageBits][toIndex(gone) & (kPageSize - 1)] = kAbsent;
        eraseValueAt(pos, last);
    }

    void clearEntities() noexcept
    {
        ++edits_;
        for (Entity e : packed_) {
            pages_[toIndex(e) >> kPageBits][toIndex(e) & (kPageSize - 1)] = kAbsent;
        }
        packed_.clear();
    }

    // Swaps two slots' entities (the derived class swaps the values).
    void swapEntities(std::size_t a, std::size_t b) noexcept
    {
        std::swap(packed_[a], packed_[b]);
        setSlot(packed_[a], a);
        setSlot(packed_[b], b);
    }

    void notify(const EntitySignal& signal, Entity e) const
    {
        if (owner_ != nullptr && !signal.empty()) {
            signal.publish(*owner_, e);
        }
    }

    virtual void eraseValueAt(std::size_t pos, std::size_t last) = 0;
    virtual void reserveValues(std::size_t n) = 0;
    virtual void shrinkValues() = 0;

    std::vector<Entity> packed_;
    std::uint64_t edits_ = 0;
    EntitySignal onConstruct_;
    EntitySignal onUpdate_;
    EntitySignal onDestroy_;

private:
    std::vector<std::unique_ptr<std::uint32_t[]>> pages_;
    Registry* owner_ = nullptr;
    std::uint32_t typeId_;
    std::string_view typeName_;
    bool holdsValues_;
    std::size_t valueSize_;
};

} // namespace ecs
