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

// Gives the whole free pages that the allocator keeps for reuse back to the system, so that
// the working memory of a finished step (freed, but still resident) does not add to what
// the next step needs. Only a hint: where the allocator cannot, nothing changes.
void releaseFreeMemory();

} // namespace Platform
