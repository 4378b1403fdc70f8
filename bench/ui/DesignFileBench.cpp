#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/settings/DesignFiles.h"

namespace {

// An atom design file of `entries` entries, about 40 bytes each: the element symbols
// over and over, each with a colour and a radius, the later entries of a symbol winning.
std::vector<std::uint8_t> atomDesignFile(std::size_t entries) {
    static const char* const symbols[] = {"H", "C", "N", "O", "Si", "Ti", "Fe", "Cu", "Zn", "Xe"};
    std::string text = R"({"settings":{"type":"atomDesigns"},"atomDesigns":{)";
    for (std::size_t i = 0; i < entries; ++i) {
        if (i > 0) text += ',';
        text += "\"" + std::string(symbols[i % 10]) + "\":{\"color\":[" + std::to_string(i % 256) + ",128," +
                std::to_string((i / 7) % 256) + "],\"radius\":" + std::to_string(0.5 + (i % 100) * 0.01) + "}";
    }
    text += "}}";
    return {text.begin(), text.end()};
}

// The import of a design file of state.range(0) entries (40,000: about 1.6 MB).
void AtomDesignFileImport(benchmark::State& state) {
    const std::vector<std::uint8_t> content = atomDesignFile(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        AtomDesignTable table{};
        std::string problem = readAtomDesignFile(content, table);
        benchmark::DoNotOptimize(problem);
        benchmark::DoNotOptimize(table);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(content.size()));
    state.counters["bytes"] = static_cast<double>(content.size());
}
BENCHMARK(AtomDesignFileImport)->Arg(10000)->Arg(40000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace
