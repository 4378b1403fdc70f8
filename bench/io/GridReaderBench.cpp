/*
 * Measures the speed and heap use of the cube, CHGCAR and binary PLT readers on generated grids,
 * beside baselines that do only the unavoidable work. Global new and delete are replaced to keep
 * process-wide counts of large allocations, live bytes and their peak. A reader benchmark first
 * fetches its cached input, then notes the counters, runs the loop and reports the differences.
 * That order matters, since generating the input allocates through the same counters.
 */
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "io/readers/CubeReader.h"
#include "io/readers/PltReader.h"
#include "io/readers/VaspReader.h"

// Allocations of 1 MiB and more, counted while a read runs: the value vector should be
// the only one. The live heap bytes and their high-water mark give a read's peak.
namespace {
// Atomic because any thread may allocate, and relaxed because they are plain tallies that order no
// other data. They are constant-initialized, so allocations made before main are counted
// correctly.
std::atomic<std::size_t> gLargeAllocations{0};
std::atomic<std::size_t> gLargeBytes{0};
std::atomic<std::size_t> gLiveBytes{0};
std::atomic<std::size_t> gPeakBytes{0};
// 1,048,576 bytes. The values of a 128³ grid take 16,777,216 bytes as doubles, well above it.
constexpr std::size_t kLarge = 1u << 20;

void releaseCounted(void* p) noexcept {
    // Subtracts the same measure that operator new added, so the two balance. It must be read
    // before the block is freed.
    if (p) gLiveBytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
    std::free(p);
}
}  // namespace

// The default array and nothrow forms of new end up here too. Large allocations are tallied by the
// size requested, live bytes by the usable size of the block, which can be larger.
void* operator new(std::size_t size) {
    if (size >= kLarge) {
        gLargeAllocations.fetch_add(1, std::memory_order_relaxed);
        gLargeBytes.fetch_add(size, std::memory_order_relaxed);
    }
    // malloc(0) may return null, which would look like a failure, while new must return a distinct
    // pointer even for zero bytes.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        // fetch_add returns the value before the addition, so the block's own size is added again
        // to get the new total.
        const std::size_t live = gLiveBytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) +
                                 malloc_usable_size(p);
        std::size_t peak = gPeakBytes.load(std::memory_order_relaxed);
        // A failed exchange reloads `peak`, so the loop ends once this total is stored or another
        // thread has recorded one at least as high.
        while (live > peak && !gPeakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
        }
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { releaseCounted(p); }
// The size passed in is ignored because the allocator reports the usable size itself.
void operator delete(void* p, std::size_t) noexcept { releaseCounted(p); }

namespace {

// A smooth field, printed as cube and CHGCAR writers print theirs: scientific notation,
// six values per line (cube) or ten (CHGCAR, five significant digits).
double field(std::size_t i, std::size_t j, std::size_t k) {
    // Runs from -0.4 to 0.599. For (1, 2, 3) the sum is 7 + 26 + 9 = 42, which gives -0.358.
    return 1e-3 * static_cast<double>((i * 7 + j * 13 + k * 3) % 1000) - 0.4;
}

std::string generatedCube(std::size_t n) {
    std::string text = " generated density\n comment\n    1    0.000000    0.000000    0.000000\n";
    char line[160];
    for (int axis = 0; axis < 3; ++axis) {
        std::snprintf(line, sizeof line, "%5zu    %.6f    %.6f    %.6f\n", n, axis == 0 ? 0.2 : 0.0, axis == 1 ? 0.2 : 0.0,
                      axis == 2 ? 0.2 : 0.0);
        text += line;
    }
    text += "    8    8.000000    1.000000    1.000000    1.000000\n";
    // Each value prints as 13 characters with its leading blank, plus a line break every sixth
    // value, so 14 per value is enough.
    text.reserve(text.size() + n * n * n * 14);
    std::size_t column = 0;
    // The last index runs fastest here, while the CHGCAR and PLT generators run the first index
    // fastest.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t k = 0; k < n; ++k) {
                std::snprintf(line, sizeof line, " %12.5E", field(i, j, k));
                text += line;
                // The column count carries on across grid rows, so a line may hold values of two
                // rows.
                if (++column % 6 == 0) text += '\n';
            }
    return text + "\n";
}

std::string generatedChgcar(std::size_t n) {
    std::string text = "generated\n1.0\n10.0 0.0 0.0\n0.0 10.0 0.0\n0.0 0.0 10.0\nNa\n1\nDirect\n0 0 0\n\n";
    char line[96];
    std::snprintf(line, sizeof line, "%5zu%5zu%5zu\n", n, n, n);
    text += line;
    text.reserve(text.size() + n * n * n * 12);
    std::size_t column = 0;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i) {
                std::snprintf(line, sizeof line, " %.4E", 100.0 * field(i, j, k));
                text += line;
                if (++column % 10 == 0) text += '\n';
            }
    return text + "\n";
}

std::string generatedBinaryPlt(std::size_t n) {
    // The header is five integers and six floats, 44 bytes, followed by one float per point:
    // 67,108,908 bytes for n = 256.
    std::string bytes(44 + 4 * n * n * n, '\0');
    const std::int32_t header[5] = {3, 200, static_cast<std::int32_t>(n), static_cast<std::int32_t>(n),
                                    static_cast<std::int32_t>(n)};
    const float ranges[6] = {0, 10, 0, 10, 0, 10};
    std::memcpy(bytes.data(), header, sizeof header);
    std::memcpy(bytes.data() + 20, ranges, sizeof ranges);
    char* out = bytes.data() + 44;
    for (std::size_t k = 0; k < n; ++k)
        for (std::size_t j = 0; j < n; ++j)
            for (std::size_t i = 0; i < n; ++i, out += 4) {
                const float v = static_cast<float>(field(i, j, k));
                std::memcpy(out, &v, 4);
            }
    return bytes;
}

// 'c' selects cube, 'v' CHGCAR and anything else binary PLT. A baseline and its reader get the
// very same bytes, and the references stay valid as entries are added.
const std::string& cached(char kind, std::size_t n) {
    static std::map<std::pair<char, std::size_t>, std::string> cache;
    auto found = cache.find({kind, n});
    if (found == cache.end()) {
        std::string made = kind == 'c' ? generatedCube(n) : kind == 'v' ? generatedChgcar(n) : generatedBinaryPlt(n);
        found = cache.emplace(std::make_pair(kind, n), std::move(made)).first;
    }
    return found->second;
}

// The heap a read holds at most above what was live before it, the file's bytes (already
// in memory, as the loader holds them) added: the target is file + 1.2 x value bytes.
class PeakWatch {
public:
    // Lowers the shared peak to the current live size, so construct it after the input exists and
    // right before the loop, and use one at a time.
    PeakWatch() : before_(gLiveBytes.load()) { gPeakBytes.store(before_); }
    void report(benchmark::State& state, std::size_t fileBytes, std::size_t values) const {
        // The difference can't be negative, because the peak starts at before_ and only rises from
        // there.
        const double peak = static_cast<double>(fileBytes) + static_cast<double>(gPeakBytes.load() - before_);
        // A 128³ grid has 2,097,152 values, so the target is the file plus about 20.1 MB. A ratio
        // of 1 or less meets it.
        const double target = static_cast<double>(fileBytes) + 1.2 * static_cast<double>(values * sizeof(double));
        state.counters["peakMB"] = peak / 1e6;
        state.counters["peak/target"] = peak / target;
    }

private:
    std::size_t before_;
};

void report(benchmark::State& state, std::size_t bytes, std::size_t values, std::size_t allocations,
            std::size_t allocatedBytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["values/s"] = benchmark::Counter(static_cast<double>(values) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["values"] = static_cast<double>(values);
    state.counters["fileMB"] = static_cast<double>(bytes) / 1e6;
    // Averaged per iteration, so 1 means one large allocation per read. The baselines pass zeros.
    state.counters["largeAllocs"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["largeMB"] = static_cast<double>(allocatedBytes) / 1e6 / static_cast<double>(state.iterations());
}

// The floor for a text grid: every blank-separated field through from_chars, nothing stored.
void bareFromChars(benchmark::State& state, char kind) {
    const std::string& text = cached(kind, static_cast<std::size_t>(state.range(0)));
    std::size_t values = 0;
    for (auto _ : state) {
        values = 0;
        double sum = 0.0;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            while (p < end && (*p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')) ++p;
            const char* start = p;
            while (p < end && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t') ++p;
            double v = 0.0;
            // Words in the header fail to parse and are passed over, as is the empty field after
            // the final line break, but header numbers do count: a 128³ cube gives 2,097,152 + 21
            // values.
            if (std::from_chars(start, p, v).ec == std::errc()) {
                sum += v;
                ++values;
            }
        }
        // Uses the sum, so the compiler can't remove the parsing.
        benchmark::DoNotOptimize(sum);
    }
    report(state, text.size(), values, 0, 0);
}

void BM_CubeFromCharsBaseline(benchmark::State& state) { bareFromChars(state, 'c'); }
void BM_ChgcarFromCharsBaseline(benchmark::State& state) { bareFromChars(state, 'v'); }

void BM_CubeRead(benchmark::State& state) {
    const std::string& text = cached('c', static_cast<std::size_t>(state.range(0)));
    std::size_t values = 0;
    const std::size_t allocationsBefore = gLargeAllocations.load(), bytesBefore = gLargeBytes.load();
    const PeakWatch watch;
    for (auto _ : state) {
        // Freed at the end of each iteration, so the peak reflects a single result and not several
        // held at once.
        const CubeParse parse = parseCubeText(text);
        if (!parse.ok) state.SkipWithError(parse.error.c_str());
        values = parse.grid.values.size();
        benchmark::DoNotOptimize(parse.grid.values.data());
    }
    watch.report(state, text.size(), values);
    report(state, text.size(), values, gLargeAllocations.load() - allocationsBefore, gLargeBytes.load() - bytesBefore);
}

void BM_ChgcarRead(benchmark::State& state) {
    const std::string& text = cached('v', static_cast<std::size_t>(state.range(0)));
    std::size_t values = 0;
    const std::size_t allocationsBefore = gLargeAllocations.load(), bytesBefore = gLargeBytes.load();
    const PeakWatch watch;
    for (auto _ : state) {
        const VaspParse parse = parseVaspText(text, "CHGCAR");
        if (!parse.ok || !parse.grid) state.SkipWithError("the CHGCAR did not read");
        // The grid is optional in the result, so it is tested before its size is read.
        values = parse.grid ? parse.grid->values.size() : 0;
    }
    watch.report(state, text.size(), values);
    report(state, text.size(), values, gLargeAllocations.load() - allocationsBefore, gLargeBytes.load() - bytesBefore);
}

// The floor for binary PLT: copying the value bytes once.
void BM_BinaryPltMemcpyBaseline(benchmark::State& state) {
    const std::string& bytes = cached('b', static_cast<std::size_t>(state.range(0)));
    // Undoes the size formula of the generator to get the number of floats. It is allocated once
    // outside the loop, so only the copy is timed.
    std::vector<float> target((bytes.size() - 44) / 4);
    for (auto _ : state) {
        std::memcpy(target.data(), bytes.data() + 44, target.size() * 4);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    report(state, bytes.size(), target.size(), 0, 0);
}

void BM_BinaryPltRead(benchmark::State& state) {
    const std::string& bytes = cached('b', static_cast<std::size_t>(state.range(0)));
    std::size_t values = 0;
    const std::size_t allocationsBefore = gLargeAllocations.load(), bytesBefore = gLargeBytes.load();
    const PeakWatch watch;
    for (auto _ : state) {
        // The reader takes the complete bytes with the header, whereas the baseline skips the
        // first 44.
        const PltParse parse = parseBinaryPlt(bytes);
        if (!parse.ok) state.SkipWithError(parse.error.c_str());
        values = parse.grid.values.size();
        benchmark::DoNotOptimize(parse.grid.values.data());
    }
    watch.report(state, bytes.size(), values);
    report(state, bytes.size(), values, gLargeAllocations.load() - allocationsBefore, gLargeBytes.load() - bytesBefore);
}

}  // namespace

// Each baseline is registered with the same sizes as the reader after it, so the two rates can be
// compared directly.
BENCHMARK(BM_CubeFromCharsBaseline)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CubeRead)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChgcarFromCharsBaseline)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChgcarRead)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryPltMemcpyBaseline)->Arg(256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryPltRead)->Arg(256)->Unit(benchmark::kMillisecond);
