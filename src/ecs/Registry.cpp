/*
 * Ties the id pool, the component storages and the site links together, above all when entities
 * go. A copy may read values that its site holds, so destroy works in a fixed order: readers
 * receive their own values, links are cut, storages drop their elements, and the id is released
 * last, still valid until then. sharedTypes_ supplies a set of functions per shared type, which
 * lets this untyped code copy and compare typed values.
 */
#include "ecs/Registry.h"

namespace ecs {

Registry::Registry()
{
    entities_.setOwner(this);
}

Registry::~Registry()
{
    // Contexts may refer to entities and components: they go first, then the storages in
    // reverse order of creation.
    context_.clear();
    // Popped one by one because a vector does not promise the order in which its destructor
    // destroys the elements.
    while (!owned_.empty()) {
        owned_.pop_back();
    }
}

void Registry::adopt(std::unique_ptr<SparseSet> storage, std::size_t index)
{
    // Two types whose names hash alike would make the lookup by stable id ambiguous.
    assert(find(storage->typeId()) == nullptr && "two component types with one type id");
    storage->setOwner(this);
    if (index >= byIndex_.size()) {
        byIndex_.resize(index + 1, nullptr);
    }
    byIndex_[index] = storage.get();
    ordered_.push_back(storage.get());
    owned_.push_back(std::move(storage));
}

SparseSet* Registry::find(std::uint32_t id) noexcept
{
    for (SparseSet* s : ordered_) {
        if (s->typeId() == id) {
            return s;
        }
    }
    return nullptr;
}

const SparseSet* Registry::find(std::uint32_t id) const noexcept
{
    for (const SparseSet* s : ordered_) {
        if (s->typeId() == id) {
            return s;
        }
    }
    return nullptr;
}

void Registry::detachSite(Entity e)
{
    const Entity site = siteOf(e);
    if (site == null) {
        return;
    }
    for (const SharedType& type : sharedTypes_) {
        type.take(*this, e, site);
    }
    sites_.unlink(e);
}

// Only direct readers take values. If B reads through A and C through B, the values B receives
// serve C as well, so C's link can stay.
void Registry::releaseReaders(Entity site, const std::vector<std::uint8_t>* skip)
{
    for (Entity r = sites_.firstReader(toIndex(site)); r != null; r = sites_.nextReader(toIndex(r))) {
        const std::uint32_t ri = toIndex(r);
        // A reader that goes in the same batch needs no values of its own.
        if (skip == nullptr || ri >= skip->size() || (*skip)[ri] == 0) {
            for (const SharedType& type : sharedTypes_) {
                type.take(*this, r, site);
            }
        }
    }
}

void Registry::dropLinks(Entity e)
{
    const std::uint32_t index = toIndex(e);
    for (Entity r = sites_.firstReader(index); r != null;) {
        const Entity next = sites_.nextReader(toIndex(r));
        sites_.dropSite(toIndex(r));
        r = next;
    }
    sites_.dropReaders(index);
    sites_.unlink(e);
}

bool Registry::relinkSite(Entity copy, Entity site)
{
    if (!valid(copy) || !valid(site) || copy == site || siteOf(copy) != null) {
        return false;
    }
    // If the copy were among the site's own sites, the link would close a loop, and resolveIn
    // would circle forever looking for a value that nobody in it holds.
    for (Entity s = site; s != null; s = siteOf(s)) {
        if (s == copy) {
            return false;
        }
    }
    for (const SharedType& type : sharedTypes_) {
        if (type.misses(*this, copy, site)) {
            return false;
        }
    }
    sites_.link(copy, site);
    return true;
}

void Registry::dropValuesSameAsSites()
{
    if (sites_.linked() == 0) {
        return;
    }
    for (const SharedType& type : sharedTypes_) {
        // Each type compares all its values before removing any. If B is linked to A and C to B,
        // and all three hold equal values, B and C both drop theirs and read A's.
        type.dropSame(*this);
    }
}

void Registry::dropValuesSameAsSitesOf(std::size_t type)
{
    if (sites_.linked() != 0 && type < sharedTypes_.size()) {
        sharedTypes_[type].dropSame(*this);
    }
}

bool Registry::destroy(Entity e)
{
    if (!valid(e)) {
        return false;
    }
    if (sites_.linked() != 0) {
        releaseReaders(e, nullptr);
        dropLinks(e);
    }
    // By position: a listener may create a storage meanwhile.
    for (std::size_t i = ordered_.size(); i-- > 0;) {
        ordered_[i]->remove(e);
    }
    entities_.release(e);
    return true;
}

void Registry::destroy(std::span<const Entity> batch)
{
    std::vector<Entity> ids;
    ids.reserve(batch.size());
    for (Entity e : batch) {
        if (valid(e)) {
            ids.push_back(e);
        }
    }
    if (sites_.linked() != 0) {
        std::vector<std::uint8_t> going(sites_.extent(), 0);
        for (Entity e : ids) {
            if (toIndex(e) < going.size()) {
                going[toIndex(e)] = 1;
            }
        }
        // Every survivor takes its values while the chains it reads through still stand.
        for (Entity e : ids) {
            // With B linked to A, C to B, and A and B in the batch, B is skipped and C takes what
            // it reads through B, even a value only A holds. Cutting links in this same loop could
            // break that path first.
            if (sites_.firstReader(toIndex(e)) != null) {
                releaseReaders(e, &going);
            }
        }
        for (Entity e : ids) {
            dropLinks(e);
        }
    }
    for (std::size_t i = ordered_.size(); i-- > 0;) {
        SparseSet& s = *ordered_[i];
        if (s.empty()) {
            continue;
        }
        for (Entity e : ids) {
            s.remove(e);
        }
    }
    for (Entity e : ids) {
        entities_.release(e); // a duplicate in the batch is no longer valid: skipped
    }
}

bool Registry::release(Entity e)
{
    if (!valid(e) || !orphan(e)) {
        return false;
    }
    if (sites_.linked() != 0) {
        // An orphan holds nothing itself but may still pass its site's values on to its readers,
        // which need them before the links go.
        releaseReaders(e, nullptr);
        dropLinks(e);
    }
    return entities_.release(e);
}

// Counts own elements only: a linked copy that merely reads values through its site is an orphan.
bool Registry::orphan(Entity e) const noexcept
{
    for (const SparseSet* s : ordered_) {
        if (s->contains(e)) {
            return false;
        }
    }
    return true;
}

void Registry::clearAll()
{
    // Links go first and no values are handed over, since the readers are emptied and released as
    // well.
    sites_.clear();
    for (std::size_t i = ordered_.size(); i-- > 0;) {
        ordered_[i]->clear();
    }
    entities_.releaseAll();
}

} // namespace ecs
