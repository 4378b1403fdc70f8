/*
 * Times DiamondReader on a generated DSF2 file held in memory. The generator appends the file
 * field by field as blocks of tag, payload size and payload. Each size is written ahead of its
 * payload and computed by hand, so a change to a record's layout must also change the size formula
 * in its block head. The finished bytes are cached per site count and read again in every
 * iteration.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "appcore/StructureList.h"
#include "io/readers/DiamondReader.h"
#include "scene/Structure.h"

namespace {

// Appends the value's raw bytes in the machine's own byte order. The argument's type sets the
// width, so callers cast: a std::size_t would write eight bytes where the format has four.
template <class T>
void put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

// The size counts the payload only, without these eight bytes: one integer and twelve floats make
// 52.
void putBlockHead(std::string& out, std::uint32_t tag, std::size_t size) {
    put(out, tag);
    put(out, static_cast<std::uint32_t>(size));
}

// A DSF2 file in P 1 with `count` oxygen sites on a grid, each drawn once, and a bond
// from every site to the next.
std::string generatedStructureFile(std::size_t count) {
    // 10000 sites give 22 points per axis and an edge of 55.
    const auto perAxis = static_cast<std::size_t>(std::ceil(std::cbrt(static_cast<double>(count))));
    const float edge = static_cast<float>(perAxis) * 2.5f;
    // The explicit length keeps the trailing zero bytes, which a plain C string would lose.
    std::string out("DSF2\x1a\0\0\0", 8);
    put(out, 0x3C810F8Au);
    putBlockHead(out, 256, 52);
    put(out, 0u);
    for (float v : {edge, edge, edge, 90.0f, 90.0f, 90.0f, 0.f, 0.f, 0.f, 0.f, 0.f, 0.f}) put(out, v);
    putBlockHead(out, 272, 4);
    put(out, 100u);
    putBlockHead(out, 276, 52);
    put(out, 1u);
    // Three rows of four: the identity with a zero fourth column.
    for (float v : {1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 0.f}) put(out, v);
    // Two integers, then 66 bytes per site: 660008 for 10000 sites.
    putBlockHead(out, 288, 8 + 66 * count);
    put(out, 0u);
    put(out, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        std::string record(66, '\0');
        record[0] = 8;
        // The modulo limits the number to six digits, so the longest label, O999999, fills the
        // eight bytes with its terminator and stops short of the field at offset 10.
        std::snprintf(record.data() + 2, 8, "O%zu", i % 1000000);
        const float step = 1.0f / static_cast<float>(perAxis);
        const float xyz[3] = {(static_cast<float>(i % perAxis) + 0.5f) * step,
                              (static_cast<float>((i / perAxis) % perAxis) + 0.5f) * step,
                              (static_cast<float>(i / (perAxis * perAxis)) + 0.5f) * step};
        const float none = -999.0f, full = 1.0f;
        const std::int32_t noType = -1;
        // The fields sit at unaligned offsets, so they are copied bytewise; the last one ends
        // exactly at byte 66.
        std::memcpy(record.data() + 10, &none, 4);
        std::memcpy(record.data() + 14, xyz, 12);
        std::memcpy(record.data() + 38, &full, 4);
        std::memcpy(record.data() + 62, &noType, 4);
        out += record;
    }
    putBlockHead(out, 306, 8 + 20 * count);
    put(out, 0u);
    put(out, static_cast<std::uint32_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        put(out, static_cast<std::int32_t>(i));
        put(out, 0u);  // no shift, operation 0
        put(out, 0xFFFFFFFFu);
        put(out, 0xFFFFFFFFu);
        put(out, 0u);
    }
    // One bond fewer than sites. The count must be at least 1, because the subtraction is
    // unsigned.
    putBlockHead(out, 307, 8 + 32 * (count - 1));
    put(out, 0u);
    put(out, static_cast<std::uint32_t>(count - 1));
    for (std::size_t i = 0; i + 1 < count; ++i) {
        std::string record(32, '\0');
        const std::int32_t ends[2] = {static_cast<std::int32_t>(i), static_cast<std::int32_t>(i + 1)};
        const std::int32_t noStyle = -1;
        std::memcpy(record.data(), ends, 8);
        std::memcpy(record.data() + 20, &noStyle, 4);
        out += record;
    }
    // Closes the file with what has the form of a block head of tag 0 and size 0.
    put(out, 0u);
    put(out, 0u);
    return out;
}

const std::string& fileOf(std::size_t count) {
    static std::map<std::size_t, std::string> cache;
    auto found = cache.find(count);
    if (found == cache.end()) found = cache.emplace(count, generatedStructureFile(count)).first;
    return found->second;
}

// Parse plus scene build of the whole file, as the loader's reader call runs it.
void BM_DiamondParseAndBuild(benchmark::State& state) {
    const std::string& bytes = fileOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        OpenStructures structures;
        DiamondReader reader(2);
        // The stream copies the whole text, and that copy is part of the measured time.
        std::istringstream stream(bytes);
        ReadResult result;
        reader.read(result, stream, structures, "generated.dsf", {});
        // The file holds one structure, so any other number counts as a failed read.
        if (!result || result->size() != 1) state.SkipWithError("the generated file did not read");
        benchmark::DoNotOptimize(result);
    }
    state.counters["sites"] = static_cast<double>(state.range(0));
    state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes.size()) * 1e-6,
                                                benchmark::Counter::kIsIterationInvariantRate);
}

// Real time makes the rate follow the elapsed time, including waits for work on other threads.
BENCHMARK(BM_DiamondParseAndBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
