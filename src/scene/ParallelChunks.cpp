#include "scene/ParallelChunks.h"

#include <thread>

std::atomic<unsigned>& chunkThreadLimit() {
    static std::atomic<unsigned> limit{0};
    return limit;
}

unsigned chunkThreads() {
    const unsigned limit = chunkThreadLimit().load(std::memory_order_relaxed);
    if (limit != 0) return limit;
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware == 0 ? 1u : std::min(hardware, 16u);
}
