#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

// The most threads a per-atom step splits its work over; 0 (the default) means one per
// core, at most 16. Tests set 1 to compare a parallel result with the serial one.
std::atomic<unsigned>& chunkThreadLimit();
unsigned chunkThreads();

// How many chunks forEachChunk cuts `count` items into.
inline std::size_t chunkCount(std::size_t count, std::size_t minChunk) {
    const std::size_t most = std::max<std::size_t>(1, count / std::max<std::size_t>(minChunk, 1));
    return std::min<std::size_t>(chunkThreads(), most);
}

namespace chunk_detail {

// Runs run(context, c) for every chunk c in [0, chunks): chunk 0 on the calling thread,
// the others on the process's chunk workers (started once, at most chunkThreads() - 1)
// and on the calling thread as well whenever no worker is free. A caller that is itself a
// worker (a chunk body that splits its own work) waits only for chunks that other threads
// are running, never for a free worker. The exception of the lowest-numbered chunk that
// failed is rethrown once every chunk has finished.
void runChunks(std::size_t chunks, void (*run)(void*, std::size_t), void* context);

}  // namespace chunk_detail

// Runs body(begin, end, chunk) over [0, count) in chunkCount(count, minChunk) contiguous
// chunks, the first on the calling thread, the others on workers that live as long as the
// process (a step that is split often pays no thread start-up each time), or on the
// calling thread when no worker is free. A body that writes only the slots of its own
// range (or chunk) gives the same result on any number of threads. A body may itself call
// forEachChunk. An exception of a body reaches the caller after every chunk has finished.
template <class Body>
void forEachChunk(std::size_t count, std::size_t minChunk, Body&& body) {
    const std::size_t chunks = chunkCount(count, minChunk);
    if (chunks <= 1) {
        if (count > 0) body(std::size_t{0}, count, std::size_t{0});
        return;
    }
    struct Context {
        std::remove_reference_t<Body>* body;
        std::size_t count, step;
    } context{&body, count, (count + chunks - 1) / chunks};
    chunk_detail::runChunks(
        chunks,
        [](void* opaque, std::size_t c) {
            const Context& ctx = *static_cast<const Context*>(opaque);
            const std::size_t begin = std::min(ctx.count, c * ctx.step);
            (*ctx.body)(begin, std::min(ctx.count, begin + ctx.step), c);
        },
        &context);
}

// Runs body(begin, end, worker) over [0, count) in blocks of `block` items that the
// chunkCount(count, block) workers take in turn, each its next block as soon as it is done
// with the last: on a busy machine a worker that gets less time takes fewer blocks instead
// of the others waiting for its fixed share. `worker` (below that count) names the thread
// for scratch space of its own. A body that writes only the slots of its own range gives
// the same result on any number of threads. After a failure no further block is taken; the
// exception reaches the caller once every worker has stopped.
template <class Body>
void forEachBlock(std::size_t count, std::size_t block, Body&& body) {
    block = std::max<std::size_t>(block, 1);
    const std::size_t blocks = (count + block - 1) / block;
    std::atomic<std::size_t> next{0};
    forEachChunk(chunkCount(count, block), 1, [&](std::size_t, std::size_t, std::size_t worker) {
        for (std::size_t b = next.fetch_add(1, std::memory_order_relaxed); b < blocks;
             b = next.fetch_add(1, std::memory_order_relaxed)) {
            try {
                body(b * block, std::min(count, (b + 1) * block), worker);
            } catch (...) {
                next.store(blocks, std::memory_order_relaxed);
                throw;
            }
        }
    });
}

// Keeps the items for which keep(item) holds, in their order, asking keep on every core in
// chunks of at least `minChunk` items: keep must only read. The same result on any number
// of threads.
template <class T, class Keep>
void keepInOrder(std::vector<T>& items, std::size_t minChunk, Keep&& keep) {
    std::vector<std::uint8_t> kept(items.size(), 0);
    forEachChunk(items.size(), minChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) kept[i] = keep(items[i]) ? 1 : 0;
    });
    std::size_t out = 0;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (kept[i] != 0) items[out++] = items[i];
    items.resize(out);
}

// Room for `count` values of T that no thread has touched yet: a large vector's
// value-initialisation writes every page on the calling thread, one page fault after
// another, before the parallel step that fills it can start. Here each slot is
// constructed by whichever thread fills it (construct), so the pages are first touched
// spread over the workers. Every slot must be constructed before it is read; T must be
// trivially destructible, as nothing is destroyed.
template <class T>
class UntouchedArray {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

public:
    UntouchedArray() = default;
    explicit UntouchedArray(std::size_t count)
        : data_(count == 0 ? nullptr : static_cast<T*>(::operator new(count * sizeof(T)))),
          size_(count) {}
    UntouchedArray(UntouchedArray&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    UntouchedArray& operator=(UntouchedArray&& other) noexcept {
        if (this != &other) {
            release();
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    UntouchedArray(const UntouchedArray&) = delete;
    UntouchedArray& operator=(const UntouchedArray&) = delete;
    ~UntouchedArray() { release(); }

    template <class... Args>
    T& construct(std::size_t index, Args&&... args) {
        return *::new (static_cast<void*>(data_ + index)) T(std::forward<Args>(args)...);
    }
    T& operator[](std::size_t index) { return data_[index]; }
    const T& operator[](std::size_t index) const { return data_[index]; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() {
        if (data_ != nullptr) ::operator delete(data_);
        data_ = nullptr;
        size_ = 0;
    }
    T* data_ = nullptr;
    std::size_t size_ = 0;
};

// `count` slots, slot i constructed from fill(i) on every core: the pages of a large array
// are first touched spread over the workers rather than one after another on the caller.
template <class T, class Fill>
UntouchedArray<T> constructedOnEveryCore(std::size_t count, Fill&& fill) {
    UntouchedArray<T> out(count);
    forEachChunk(count, std::size_t{1} << 14, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) out.construct(i, fill(i));
    });
    return out;
}
