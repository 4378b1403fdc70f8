#pragma once

#include "ecs/Entity.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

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
    [[nodiscard]] Entity siteOf(std::uint32_t index) const noexcept
    {
        return index < links_.size() ? links_[index].site : null;
    }
    [[nodiscard]] Entity firstReader(std::uint32_t index) const noexcept
    {
        return index < links_.size() ? links_[index].first : null;
    }
    [[nodiscard]] Entity nextReader(std::uint32_t index) const noexcept
    {
        return index < links_.size() ? links_[index].next : null;
    }
    [[nodiscard]] std::size_t linked() const noexcept { return linked_; }
    [[nodiscard]] std::size_t extent() const noexcept { return links_.size(); }

    // The reader must not be linked yet.
    void link(Entity reader, Entity site)
    {
        const std::uint32_t r = toIndex(reader);
        const std::uint32_t s = toIndex(site);
        grow(std::max(r, s));
        links_[r].site = site;
        links_[r].next = links_[s].first;
        links_[s].first = reader;
        ++linked_;
    }

    // Makes room for entity indices up to `index` at once: a batch of links then grows the
    // table once instead of copying it into each larger one.
    void reserveIndex(std::uint32_t index) { grow(index); }

    // Takes the reader out of its site's chain.
    void unlink(Entity reader)
    {
        const std::uint32_t r = toIndex(reader);
        if (r >= links_.size() || links_[r].site == null) {
            return;
        }
        Entity* at = &links_[toIndex(links_[r].site)].first;
        while (*at != null && *at != reader) {
            at = &links_[toIndex(*at)].next;
        }
        if (*at == reader) {
            *at = links_[r].next;
        }
        links_[r].site = null;
        links_[r].next = null;
        --linked_;
    }

    // Forgets the readers of a site without visiting them: for a caller that unlinks them
    // all itself.
    void dropReaders(std::uint32_t index) noexcept
    {
        if (index < links_.size()) {
            links_[index].first = null;
        }
    }
    // Forgets a reader's link without touching its site's chain: for readers of a site whose
    // chain was dropped.
    void dropSite(std::uint32_t index) noexcept
    {
        if (index < links_.size() && links_[index].site != null) {
            links_[index].site = null;
            links_[index].next = null;
            --linked_;
        }
    }

    void clear() noexcept
    {
        links_.clear();
        links_.shrink_to_fit();
        linked_ = 0;
    }

private:
    struct Link {
        Entity site = null;
        Entity first = null;
        Entity next = null;
    };

    void grow(std::uint32_t index)
    {
        if (index >= links_.size()) {
            if (index >= links_.capacity()) {
                links_.reserve(std::max<std::size_t>(index + 1, links_.capacity() * 3 / 2));
            }
            links_.resize(index + 1);
        }
    }

    std::vector<Link> links_;
    std::size_t linked_ = 0;
};

} // namespace ecs
