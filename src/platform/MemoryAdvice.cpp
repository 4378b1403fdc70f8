/*
 * Wraps the Linux page calls and the glibc heap settings, with plain fallbacks elsewhere. The two
 * advice functions work on an existing block, while reservePages and releasePages form a pair that
 * must agree on how the block was obtained.
 */
#include "platform/MemoryAdvice.h"

#include <cstdint>
#include <cstdlib>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Platform {

void adviseHugePages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (data == nullptr || pageSize <= 0) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
    // The start is rounded up and the end down, so just pages wholly inside the block are touched.
    // With 4096-byte pages, 0x3000 bytes at 0x1010 give 0x2000 to 0x4000, two pages.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

void discardPages(void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_DONTNEED)
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (data == nullptr || pageSize <= 0) return;
    const std::uintptr_t page = static_cast<std::uintptr_t>(pageSize);
    // Rounding inwards is essential here: dropping a partly covered page would also wipe the
    // neighbouring data on it. A block that covers no whole page ends with end <= begin and is
    // left alone.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) & ~(page - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#else
    (void)data;
    (void)bytes;
#endif
}

void* reservePages(std::size_t bytes) {
    if (bytes == 0) return nullptr;
#if defined(__linux__)
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    // mmap reports failure with MAP_FAILED, which is not null, so it is translated for callers
    // that test for null.
    return block == MAP_FAILED ? nullptr : block;
#else
    return std::malloc(bytes);
#endif
}

void releasePages(void* block, std::size_t bytes) {
    if (block == nullptr) return;
#if defined(__linux__)
    munmap(block, bytes);
#else
    (void)bytes;
    std::free(block);
#endif
}

void configureAllocator() {
#if defined(__GLIBC__)
    // Fixed values also stop the allocator from moving its map threshold by itself.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
}

std::size_t freeMemoryHeld() {
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
    return mallinfo2().fordblks;
#else
    return 0;
#endif
}

bool releaseFreeMemory(std::size_t least) {
#if defined(__GLIBC__)
#if __GLIBC_PREREQ(2, 33)
    // With least at 0 the heap is not queried and the trim goes ahead.
    if (least > 0 && freeMemoryHeld() < least) return false;
#endif
    malloc_trim(0);
    return true;
#else
    (void)least;
    return false;
#endif
}

} // namespace Platform
