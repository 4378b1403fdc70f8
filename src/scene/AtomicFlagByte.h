#pragma once

#include <atomic>
#include <cstdint>

namespace Scene {

// A one-byte flag that one thread sets and another reads and clears (the renderer may
// record on its own thread). Every access is atomic; copies take the value, so records
// that hold the flag stay copyable. Exactly one byte, so record layouts keep their offsets.
class AtomicFlagByte {
public:
    constexpr AtomicFlagByte(std::uint8_t value = 0) noexcept : value_(value) {}
    AtomicFlagByte(const AtomicFlagByte& other) noexcept : value_(other.load()) {}
    AtomicFlagByte& operator=(const AtomicFlagByte& other) noexcept {
        store(other.load());
        return *this;
    }
    AtomicFlagByte& operator=(std::uint8_t value) noexcept {
        store(value);
        return *this;
    }
    operator std::uint8_t() const noexcept { return load(); }

    std::uint8_t load() const noexcept { return value_.load(std::memory_order_acquire); }
    void store(std::uint8_t value) noexcept { value_.store(value, std::memory_order_release); }
    std::uint8_t exchange(std::uint8_t value) noexcept { return value_.exchange(value, std::memory_order_acq_rel); }

private:
    std::atomic<std::uint8_t> value_;
};

static_assert(sizeof(AtomicFlagByte) == 1 && alignof(AtomicFlagByte) == 1);
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

}  // namespace Scene
