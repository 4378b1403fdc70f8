#include "scene/ParallelChunks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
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

namespace chunk_detail {
namespace {

// One forEachChunk call: its chunks are handed out one at a time, under the pool's lock,
// to the caller and to whichever workers are free.
struct Job {
    void (*run)(void*, std::size_t);
    void* context;
    std::size_t chunks;
    std::size_t next = 1;      // the next chunk nobody has taken; 0 is the caller's
    std::size_t unfinished;    // chunks taken or not that have not returned yet
    std::size_t failedChunk;   // the lowest chunk that threw, `chunks` if none did
    std::exception_ptr failure;
    std::condition_variable finished;
};

// Workers started as the splits ask for them and kept until the process ends. A step
// that is split hundreds of times in a load starts its threads once rather than each time;
// a worker with nothing to do sleeps on the condition variable.
class ChunkPool {
public:
    static ChunkPool& instance() {
        static ChunkPool pool;
        return pool;
    }

    void run(std::size_t chunks, void (*run)(void*, std::size_t), void* context) {
        Job job{run, context, chunks, 1, chunks, chunks, nullptr, {}};
        std::size_t wake = 0;
        {
            std::unique_lock lock(mutex_);
            // Never more workers than the split's threads less the caller: the thread limit
            // holds for every step, however many workers earlier steps started.
            startWorkers(chunks - 1, lock);
            queue_.push_back(&job);
            wake = std::min(chunks - 1, idle_);
        }
        for (std::size_t i = 0; i < wake; ++i) wakeup_.notify_one();
        runChunk(job, 0);
        // The chunks no worker has taken yet run here: a caller that is itself a worker
        // never waits for a free worker, so a body that splits its own work cannot
        // deadlock, whatever the nesting.
        std::unique_lock lock(mutex_);
        while (job.next < job.chunks) {
            const std::size_t c = take(job);
            lock.unlock();
            runChunk(job, c);
            lock.lock();
        }
        job.finished.wait(lock, [&job] { return job.unfinished == 0; });
        if (job.failure) std::rethrow_exception(job.failure);
    }

private:
    ChunkPool() = default;

    // Joins the workers at exit; each is idle by then, as every split waits for its chunks.
    ~ChunkPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wakeup_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    // Takes the next chunk of `job`; the lock is held. The job leaves the queue with its
    // last chunk, so no worker sees it after that.
    std::size_t take(Job& job) {
        const std::size_t c = job.next++;
        if (job.next == job.chunks) queue_.erase(std::find(queue_.begin(), queue_.end(), &job));
        return c;
    }

    // Runs one chunk without the lock; its exception is kept if it is the lowest chunk's
    // so far, as a serial run would have thrown that one first.
    void runChunk(Job& job, std::size_t c) {
        std::exception_ptr failure;
        try {
            job.run(job.context, c);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(mutex_);
        if (failure && c < job.failedChunk) {
            job.failedChunk = c;
            job.failure = std::move(failure);
        }
        // The caller may return (and the job go) as soon as the count reaches 0 and the
        // lock is released; the notification is made while the lock is still held.
        if (--job.unfinished == 0) job.finished.notify_all();
    }

    // Starts workers until there are `wanted`, or as many as the system gives.
    void startWorkers(std::size_t wanted, std::unique_lock<std::mutex>&) {
        while (workers_.size() < wanted) {
            try {
                workers_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                return;  // no thread to be had: the chunks run on the threads there are
            } catch (const std::bad_alloc&) {
                return;
            }
            ++idle_;
        }
    }

    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wakeup_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            Job& job = *queue_.front();
            const std::size_t c = take(job);
            --idle_;
            lock.unlock();
            runChunk(job, c);
            lock.lock();
            ++idle_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wakeup_;
    std::deque<Job*> queue_;
    std::vector<std::thread> workers_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

}  // namespace

void runChunks(std::size_t chunks, void (*run)(void*, std::size_t), void* context) {
    ChunkPool::instance().run(chunks, run, context);
}

}  // namespace chunk_detail
