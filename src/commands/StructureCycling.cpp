/*
 * Modular index stepping; adding count before subtracting keeps the unsigned value from wrapping
 * below zero.
 */
#include "commands/StructureCycling.h"

std::size_t cycleTarget(std::size_t count, std::size_t current, bool reverse) {
    if (count == 0) return 0;
    const std::size_t from = current < count ? current : count - 1;
    return reverse ? (from + count - 1) % count : (from + 1) % count;
}
