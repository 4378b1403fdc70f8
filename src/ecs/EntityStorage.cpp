/*
 * Keeps two tables that mirror each other: packed_ lists the ids, with inUse_ as the border
 * between live and released, and sparse_ leads from an index back to its place in that list.
 * Creating moves the border up by one, releasing moves it down and leaves the advanced id just
 * behind it. After a swap the moved ids' sparse_ entries must be rewritten, or valid and position
 * would look in the wrong place. Creation listeners run once the tables agree again, release
 * listeners before they change.
 */
#include "ecs/EntityStorage.h"

#include "ecs/Capacity.h"

#include <algorithm>
#include <utility>

namespace ecs {

namespace {
constexpr std::uint32_t nextVersion(std::uint32_t version) noexcept { return (version + 1) & kVersionMask; }
} // namespace

std::size_t EntityStorage::position(std::uint32_t index) const noexcept
{
    // kAbsent and kRetired are larger than the list can grow, so this one comparison covers them
    // too.
    if (index >= sparse_.size() || sparse_[index] >= packed_.size()) {
        return packed_.size();
    }
    return sparse_[index];
}

void EntityStorage::reserve(std::size_t n)
{
    reserveAhead(packed_, n);
    reserveAhead(sparse_, n);
}

// Puts an id whose index is not in the pool at the next live position; the released id that
// stood there moves to the end of the list.
void EntityStorage::placeLive(Entity e)
{
    const std::uint32_t index = toIndex(e);
    if (index == sparse_.size()) {
        sparse_.push_back(kAbsent); // the usual case: a new index at the end
    } else if (index > sparse_.size()) {
        sparse_.resize(std::size_t{index} + 1, kAbsent);
    }
    packed_.push_back(e);
    const std::size_t last = packed_.size() - 1;
    // With A and B live and C released, adding D gives A B C D; the swap makes it A B D C, and C's
    // entry becomes 3.
    if (inUse_ != last) {
        std::swap(packed_[inUse_], packed_[last]);
        sparse_[toIndex(packed_[last])] = static_cast<std::uint32_t>(last);
    }
    sparse_[index] = static_cast<std::uint32_t>(inUse_);
    ++inUse_;
}

Entity EntityStorage::create()
{
    if (inUse_ < packed_.size()) {
        // The release already advanced this id's version and recorded its position, so moving the
        // border is enough.
        const Entity e = packed_[inUse_++];
        notify(onCreate_, e);
        return e;
    }
    std::uint32_t index = nextIndex_;
    // Retired indices are not kAbsent, so the search passes over them as well as over those in the
    // pool.
    while (index < kNullIndex && index < sparse_.size() && sparse_[index] != kAbsent) {
        ++index;
    }
    if (index >= kNullIndex) {
        return null;
    }
    nextIndex_ = index + 1;
    const Entity e = makeEntity(index, 0);
    placeLive(e);
    notify(onCreate_, e);
    return e;
}

Entity EntityStorage::create(Entity hint)
{
    const std::uint32_t index = toIndex(hint);
    if (index == kNullIndex || toVersion(hint) == kRetiredVersion) {
        return create();
    }
    const std::size_t pos = position(index);
    if (pos == packed_.size()) {
        placeLive(hint); // unknown or retired index
    } else if (pos >= inUse_) {
        if (pos != inUse_) {
            std::swap(packed_[pos], packed_[inUse_]);
            sparse_[toIndex(packed_[pos])] = static_cast<std::uint32_t>(pos);
        }
        // The hint is written over the pooled id, whose version may differ: index 5 released at
        // version 2 waits as version 3, and a hint with version 2 brings back 2.
        packed_[inUse_] = hint;
        sparse_[index] = static_cast<std::uint32_t>(inUse_);
        ++inUse_;
    } else {
        return create();
    }
    notify(onCreate_, hint);
    return hint;
}

bool EntityStorage::release(Entity e)
{
    if (!valid(e)) {
        return false;
    }
    // Listeners run while the id is still valid; its position is read only afterwards, since they
    // may have moved it.
    notify(onRelease_, e);
    const std::uint32_t index = toIndex(e);
    const std::size_t pos = sparse_[index];
    const std::size_t lastLive = inUse_ - 1;
    if (pos != lastLive) {
        std::swap(packed_[pos], packed_[lastLive]);
        sparse_[toIndex(packed_[pos])] = static_cast<std::uint32_t>(pos);
    }
    --inUse_;
    const std::uint32_t version = nextVersion(toVersion(e));
    // Reached when an id of version 0xFE is released: 0xFE + 1 is the reserved 0xFF, so the index
    // leaves the list.
    if (version == kRetiredVersion) {
        // Close the gap so the released ids keep their LIFO order.
        packed_.erase(packed_.begin() + static_cast<std::ptrdiff_t>(inUse_));
        for (std::size_t i = inUse_; i < packed_.size(); ++i) {
            sparse_[toIndex(packed_[i])] = static_cast<std::uint32_t>(i);
        }
        sparse_[index] = kRetired;
    } else {
        packed_[inUse_] = makeEntity(index, version);
        sparse_[index] = static_cast<std::uint32_t>(inUse_);
    }
    return true;
}

bool EntityStorage::moveLive(Entity e, std::size_t pos) noexcept
{
    if (!valid(e) || pos >= inUse_) {
        return false;
    }
    const std::size_t from = sparse_[toIndex(e)];
    if (from != pos) {
        std::swap(packed_[from], packed_[pos]);
        sparse_[toIndex(packed_[from])] = static_cast<std::uint32_t>(from);
        sparse_[toIndex(packed_[pos])] = static_cast<std::uint32_t>(pos);
    }
    return true;
}

void EntityStorage::releaseAll()
{
    if (owner_ != nullptr && !onRelease_.empty()) {
        for (std::size_t i = 0; i < inUse_; ++i) {
            onRelease_.publish(*owner_, packed_[i]);
        }
    }
    bool anyRetired = false;
    // Ids change in place, so sparse_ stays right and needs a new pass only when retired ids are
    // taken out.
    for (std::size_t i = 0; i < inUse_; ++i) {
        const std::uint32_t version = nextVersion(toVersion(packed_[i]));
        packed_[i] = makeEntity(toIndex(packed_[i]), version);
        anyRetired = anyRetired || version == kRetiredVersion;
    }
    inUse_ = 0;
    if (anyRetired) {
        for (Entity e : packed_) {
            if (toVersion(e) == kRetiredVersion) {
                sparse_[toIndex(e)] = kRetired;
            }
        }
        std::erase_if(packed_, [](Entity e) { return toVersion(e) == kRetiredVersion; });
        for (std::size_t i = 0; i < packed_.size(); ++i) {
            sparse_[toIndex(packed_[i])] = static_cast<std::uint32_t>(i);
        }
    }
}

void EntityStorage::setInUse(std::size_t n) noexcept
{
    inUse_ = std::min(n, packed_.size());
}

} // namespace ecs
