#pragma once

#include <cstddef>

namespace Platform {

// Asks the system to back the whole pages of a large, not yet written block with huge
// pages, so that its first writes fault once every 2 MiB instead of every 4 KiB. Only a
// hint: where the system has none, or refuses, nothing changes.
void adviseHugePages(void* data, std::size_t bytes);

// Gives the system back the whole pages of a block whose bytes are not read again, while
// the block stays allocated (its owner frees it as usual): what those pages hold afterwards
// is unspecified (zeros where the system drops them). Only a hint: where the system has
// no such call, nothing changes.
void discardPages(void* data, std::size_t bytes);

// Room for up to `bytes` bytes whose pages the system gives only as they are first written,
// and takes back whole when the room is freed (releasePages with the same size): for output
// whose size is known only once written, sized for the most it can take, and that should
// not stay in a heap once freed. Null when the system refuses.
void* reservePages(std::size_t bytes);
void releasePages(void* block, std::size_t bytes);

// Sets the allocator up for a program that builds and drops arrays of many megabytes, once,
// before the first of them: blocks up to 32 MiB come from its heaps rather than from maps
// of their own, and the free room at the top of a heap is kept up to the amount that
// releaseFreeMemory's callers give back themselves. A step's freed working memory is then
// reused by the next step as it lies, already in memory, instead of being handed back to the
// system and faulted in again page by page. Only a hint: where the allocator has no such
// settings, nothing changes.
void configureAllocator();

// The bytes the allocator holds free for reuse, resident or not; 0 where it cannot tell.
std::size_t freeMemoryHeld();

// Gives the whole free pages that the allocator keeps for reuse back to the system, so that
// the working memory of a finished step (freed, but still resident) does not add to what
// the next step needs; only when the allocator holds at least `least` bytes free, since a
// little is reused by the next step sooner than the system could take it and fault it in
// again (where the allocator cannot tell, it is asked every time). True when the allocator
// was asked to. Only a hint: where the allocator cannot, nothing changes.
bool releaseFreeMemory(std::size_t least = 0);

} // namespace Platform
