#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ecs {

// Room for at least n elements. A list that must grow takes half its
// capacity again, so the next batch appended (the bonds after the atoms they join) finds
// room instead of moving every element once more; an empty one takes the extra half too,
// so that the first batch added after a load (a growth, a completion) moves nothing. Room
// never written costs address space, not memory: moving a large list costs more, since
// every page it moves to is fresh and faulted in on first touch.
template <class T, class Alloc>
void reserveAhead(std::vector<T, Alloc>& list, std::size_t n)
{
    if (n <= list.capacity()) {
        return;
    }
    list.reserve(std::max(n, list.capacity() + list.capacity() / 2) + (list.empty() ? n / 2 : 0));
}

} // namespace ecs
