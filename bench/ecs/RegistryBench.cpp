/*
 * Times the entity registry's operations, from creating and attaching components to walking,
 * sorting, destroying and growing, for 1000 to 1,000,000 entities. Each benchmark takes n from its
 * argument, prepares a registry, runs the timed loop and ends in perEntity, which turns the
 * measured time into a cost per entity. Where an iteration uses up its registry, a new one is
 * built and freed with the timer paused, so that only the operation itself is measured. A static
 * object also prints a few type sizes at program start.
 */
#include "ecs/Registry.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace {

struct Position {
    double x = 0, y = 0, z = 0;
};
struct Velocity {
    double x = 0, y = 0, z = 0;
};
// Carries no data: having the component is the whole information.
struct Deleted {};
struct Matrix {
    std::array<float, 16> value{};
};

void perEntity(benchmark::State& state, std::size_t n)
{
    // The rate is n times the iterations divided by the time, and kInvert turns it over: one
    // iteration of 12.3 µs over 1000 entities gives 12.3 ns.
    state.counters["entities"] = static_cast<double>(n);
    // Seconds per entity, shown with an SI prefix ("12.3n" is 12.3 ns).
    state.counters["per_entity"] = benchmark::Counter(static_cast<double>(n),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void fill(ecs::Registry& r, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const ecs::Entity e = r.create();
        // x rises with the order of creation, which BM_Sort relies on for its starting order.
        r.emplace<Position>(e, static_cast<double>(i), 0.0, 0.0);
        r.emplace<Velocity>(e, 1.0, 2.0, 3.0);
    }
}

void BM_Create(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        // Construction and destruction lie inside the timed region, so the figure includes
        // first-time growth and teardown.
        ecs::Registry r;
        for (std::size_t i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(r.create());
        }
    }
    perEntity(state, n);
}

// Creation that reuses released ids, as after a purge.
void BM_CreateReusing(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ecs::Registry r;
    // Gives the first clear() n entities to release; later iterations release what the previous
    // one created.
    for (std::size_t i = 0; i < n; ++i) {
        r.create();
    }
    for (auto _ : state) {
        state.PauseTiming();
        r.clear();
        state.ResumeTiming();
        for (std::size_t i = 0; i < n; ++i) {
            benchmark::DoNotOptimize(r.create());
        }
    }
    perEntity(state, n);
}

void BM_EmplaceTwo(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        // Held by pointer so that reset() can free it while the timer is paused. A plain local
        // would be destroyed at the end of the loop body, after ResumeTiming.
        auto r = std::make_unique<ecs::Registry>();
        std::vector<ecs::Entity> ids(n);
        for (auto& e : ids) {
            e = r->create();
        }
        state.ResumeTiming();
        for (ecs::Entity e : ids) {
            r->emplace<Position>(e, 1.0, 2.0, 3.0);
            r->emplace<Velocity>(e, 1.0, 2.0, 3.0);
        }
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    perEntity(state, n);
}

void BM_ViewWalkTwo(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ecs::Registry r;
    fill(r, n);
    for (auto _ : state) {
        r.view<Position, Velocity>().each([](ecs::Entity, Position& p, const Velocity& v) {
            p.x += v.x;
            p.y += v.y;
            p.z += v.z;
        });
        // Makes the compiler treat the written positions as observed, so the additions can't be
        // dropped.
        benchmark::ClobberMemory();
    }
    perEntity(state, n);
}

// The document model's usual view: two types, one excluded, every tenth entity deleted.
void BM_ViewWalkTwoExcluding(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ecs::Registry r;
    r.storage<Deleted>();
    fill(r, n);
    // The handles are rebuilt from the index instead of being kept from create(), which holds only
    // while a new registry numbers its entities 0, 1, 2 and so on. With n = 1000 this tags 0, 10,
    // ..., 990, so the walk should count 900.
    for (std::size_t i = 0; i < n; i += 10) {
        r.emplace<Deleted>(ecs::makeEntity(static_cast<std::uint32_t>(i), 0));
    }
    for (auto _ : state) {
        std::size_t count = 0;
        for (ecs::Entity e : r.view<Position, Velocity>(ecs::exclude<Deleted>)) {
            benchmark::DoNotOptimize(e);
            ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    perEntity(state, n);
}

void BM_Destroy(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto r = std::make_unique<ecs::Registry>();
        fill(*r, n);
        // A copy, because destroying entities changes the live set that the loop would otherwise
        // be walking.
        std::vector<ecs::Entity> ids(r->entities().live().begin(), r->entities().live().end());
        state.ResumeTiming();
        for (ecs::Entity e : ids) {
            r->destroy(e);
        }
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    perEntity(state, n);
}

// The purge: every entity with a tag, in one batch.
void BM_DestroyBatchTagged(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto r = std::make_unique<ecs::Registry>();
        fill(*r, n);
        for (ecs::Entity e : r->entities().live()) {
            r->emplace<Deleted>(e);
        }
        state.ResumeTiming();
        // The range handed to destroy belongs to the tag storage, which the same call empties, so
        // the batch form has to cope with a source that shrinks under it.
        const auto& tagged = r->storage<Deleted>();
        r->destroy(tagged.begin(), tagged.end());
        state.PauseTiming();
        r.reset();
        state.ResumeTiming();
    }
    perEntity(state, n);
}

void BM_Sort(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    ecs::Registry r;
    fill(r, n);
    bool ascending = false;
    for (auto _ : state) {
        // The direction flips each time, so from the second iteration on the order must be
        // reversed. With a fixed direction those passes would sort data already in order.
        ascending = !ascending;
        r.sort<Position>([ascending](const Position& a, const Position& b) { return ascending ? a.x < b.x : a.x > b.x; });
    }
    perEntity(state, n);
}

// Minor page faults of the process so far (0 where the system does not count them).
long minorFaults()
{
#if defined(__linux__)
    rusage usage{};
    // The count is cumulative for the process, so callers subtract two readings.
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
#else
    return 0;
#endif
}

std::vector<ecs::Entity> createMany(ecs::Registry& r, std::size_t n)
{
    std::vector<ecs::Entity> ids(n);
    for (auto& e : ids) {
        e = r.create();
    }
    return ids;
}

template <class T>
void appendTo(ecs::Registry& r, const std::vector<ecs::Entity>& ids)
{
    // T needs a member `value` whose first element takes a float, as Matrix has; Position and
    // Velocity go through the overload without a callback.
    r.storage<T>().appendBatch(std::span<const ecs::Entity>{ids}, [](std::size_t i) {
        T value{};
        value.value[0] = static_cast<float>(i);
        return value;
    });
}

// What a growth job does to the atom storages: each of n elements takes a batch of n/16
// more and moves once into a larger block; the page faults of that move are counted (a
// block the heap hands back from an earlier iteration costs none).
void BM_GrowStoragesByBatch(benchmark::State& state)
{
    const auto n = static_cast<std::size_t>(state.range(0));
    long faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto r = std::make_unique<ecs::Registry>();
        const std::vector<ecs::Entity> first = createMany(*r, n);
        // Both sets of entities exist before timing starts, so only the appends are measured. The
        // division truncates: n = 1000 gives a batch of 62.
        const std::vector<ecs::Entity> batch = createMany(*r, n / 16);
        appendTo<Matrix>(*r, first);
        r->storage<Position>().appendBatch(std::span<const ecs::Entity>{first});
        r->storage<Velocity>().appendBatch(std::span<const ecs::Entity>{first});
        // Read while the timer is paused, after the untimed appends, so neither their faults nor
        // the system call are counted.
        const long faultsBefore = minorFaults();
        state.ResumeTiming();
        appendTo<Matrix>(*r, batch);
        r->storage<Position>().appendBatch(std::span<const ecs::Entity>{batch});
        r->storage<Velocity>().appendBatch(std::span<const ecs::Entity>{batch});
        state.PauseTiming();
        faults += minorFaults() - faultsBefore;
        r.reset();
        state.ResumeTiming();
    }
    // The sum over all iterations is divided by their number. The per-entity time below is spread
    // over the n elements already stored, not over the n/16 added.
    state.counters["faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    perEntity(state, n);
}

// Gives the sizes 1000, 10000, 100000 and 1000000.
#define VX_ECS_SIZES RangeMultiplier(10)->Range(1000, 1000000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Create)->VX_ECS_SIZES;
BENCHMARK(BM_CreateReusing)->VX_ECS_SIZES;
BENCHMARK(BM_EmplaceTwo)->VX_ECS_SIZES;
BENCHMARK(BM_ViewWalkTwo)->VX_ECS_SIZES;
BENCHMARK(BM_ViewWalkTwoExcluding)->VX_ECS_SIZES;
BENCHMARK(BM_Destroy)->VX_ECS_SIZES;
BENCHMARK(BM_DestroyBatchTagged)->VX_ECS_SIZES;
BENCHMARK(BM_Sort)->VX_ECS_SIZES;
BENCHMARK(BM_GrowStoragesByBatch)->VX_ECS_SIZES;

// The constructor of the static object prints before main runs, so the sizes appear whichever
// benchmarks are selected.
struct PrintSizes {
    PrintSizes()
    {
        std::printf("sizeof(ecs::Entity) = %zu, sizeof(ecs::Storage<Position>) = %zu, sparse page = %u ids\n",
            sizeof(ecs::Entity), sizeof(ecs::Storage<Position>), ecs::SparseSet::kPageSize);
    }
} printSizes;

} // namespace
