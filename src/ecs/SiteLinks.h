#pragma once

#include "ecs/Entity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace ecs {

// A component type that copies of an entity may read from the entity they were copied from
// (their site) instead of holding a value of their own declares
//
//   static constexpr bool kSharedWithSite = true;
//
// The registry resolves such a type through the site when the copy holds none itself.
template <class T>
concept SharedWithSite = requires { requires T::kSharedWithSite; };

// Which entity reads shared components from which: each linked entity knows its site, and
// each site the first of the entities linked to it, which chain through `next`. Indexed by
// entity index; the registry keeps it consistent with the live ids (a destroyed site first
// gives its readers their own values, a destroyed reader leaves its site's chain).
class SiteLinks {
public:
    SiteLinks() = default;
    SiteLinks(const SiteLinks&) = delete;
    SiteLinks& operator=(const SiteLinks&) = delete;
    SiteLinks(SiteLinks&& other) noexcept
        : links_(std::exchange(other.links_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), linked_(std::exchange(other.linked_, 0))
    {
    }
    SiteLinks& operator=(SiteLinks&& other) noexcept
    {
        if (this != &other) {
            std::free(links_);
            links_ = std::exchange(other.links_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
            linked_ = std::exchange(other.linked_, 0);
        }
        return *this;
    }
    ~SiteLinks() { std::free(links_); }

    [[nodiscard]] Entity siteOf(std::uint32_t index) const noexcept
    {
        return index < size_ ? unpack(links_[index].site) : null;
    }
    [[nodiscard]] Entity firstReader(std::uint32_t index) const noexcept
    {
        return index < size_ ? unpack(links_[index].first) : null;
    }
    [[nodiscard]] Entity nextReader(std::uint32_t index) const noexcept
    {
        return index < size_ ? unpack(links_[index].next) : null;
    }
    [[nodiscard]] std::size_t linked() const noexcept { return linked_; }
    [[nodiscard]] std::size_t extent() const noexcept { return size_; }

    // The reader must not be linked yet.
    void link(Entity reader, Entity site)
    {
        const std::uint32_t r = toIndex(reader);
        const std::uint32_t s = toIndex(site);
        grow(std::max(r, s));
        links_[r].site = pack(site);
        links_[r].next = links_[s].first;
        links_[s].first = pack(reader);
        ++linked_;
    }

    // Makes room for entity indices up to `index` at once: a batch of links then grows the
    // table once instead of copying it into each larger one.
    void reserveIndex(std::uint32_t index) { grow(index); }

    // Takes the reader out of its site's chain.
    void unlink(Entity reader)
    {
        const std::uint32_t r = toIndex(reader);
        if (r >= size_ || links_[r].site == kNone) {
            return;
        }
        std::uint32_t* at = &links_[toIndex(unpack(links_[r].site))].first;
        while (*at != kNone && *at != pack(reader)) {
            at = &links_[toIndex(unpack(*at))].next;
        }
        if (*at == pack(reader)) {
            *at = links_[r].next;
        }
        links_[r].site = kNone;
        links_[r].next = kNone;
        --linked_;
    }

    // Forgets the readers of a site without visiting them: for a caller that unlinks them
    // all itself.
    void dropReaders(std::uint32_t index) noexcept
    {
        if (index < size_) {
            links_[index].first = kNone;
        }
    }
    // Forgets a reader's link without touching its site's chain: for readers of a site whose
    // chain was dropped.
    void dropSite(std::uint32_t index) noexcept
    {
        if (index < size_ && links_[index].site != kNone) {
            links_[index].site = kNone;
            links_[index].next = kNone;
            --linked_;
        }
    }

    void clear() noexcept
    {
        std::free(links_);
        links_ = nullptr;
        size_ = 0;
        capacity_ = 0;
        linked_ = 0;
    }

private:
    // Ids are kept inverted, so that the null id is all zero bits: a grown table is fresh
    // zeroed memory, which the system hands out without its pages being written first, and
    // its entries cost nothing until an entity of theirs is linked.
    static constexpr std::uint32_t kNone = 0;
    static constexpr std::uint32_t pack(Entity e) noexcept { return ~toIntegral(e); }
    static constexpr Entity unpack(std::uint32_t stored) noexcept { return toEntity(~stored); }

    struct Link {
        std::uint32_t site;
        std::uint32_t first;
        std::uint32_t next;
    };

    void grow(std::uint32_t index)
    {
        if (index < size_) {
            return;
        }
        if (index >= capacity_) {
            const std::size_t capacity = std::max<std::size_t>(std::size_t{index} + 1, capacity_ * 3 / 2);
            auto* grown = static_cast<Link*>(std::calloc(capacity, sizeof(Link)));
            if (grown == nullptr) {
                throw std::bad_alloc();
            }
            if (size_ != 0) {
                std::memcpy(grown, links_, size_ * sizeof(Link));
            }
            std::free(links_);
            links_ = grown;
            capacity_ = capacity;
        }
        // Entries past the old size are still the zeros calloc gave: nothing is written
        // beyond the size.
        size_ = std::size_t{index} + 1;
    }

    Link* links_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::size_t linked_ = 0;
};

} // namespace ecs
