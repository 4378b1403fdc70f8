#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace ecs {

// Room for at least n elements. A list that already holds some and must grow takes half its
// capacity again, so the next batch appended (the bonds after the atoms they join) finds
// room instead of moving every element once more; an empty one takes exactly n.
template <class T, class Alloc>
void reserveAhead(std::vector<T, Alloc>& list, std::size_t n)
{
    if (n <= list.capacity()) {
        return;
    }
    list.reserve(list.empty() ? n : std::max(n, list.capacity() + list.capacity() / 2));
}

} // namespace ecs
