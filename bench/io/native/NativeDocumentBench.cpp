/*
 * Times saving, loading and bare decoding of generated documents in UBJSON, JSON and PNG form.
 * filledFile makes atoms and bonds, encode turns them into bytes, and the benchmark functions each
 * time a different stretch: BM_Save the encoding, BM_Load the reading into an OpenStructures,
 * BM_Decode the step from bytes to a JSON value, which is run for UBJSON and JSON. The input is
 * built before the timed loop, and report turns byte size and atom count into throughput and
 * counters afterwards.
 */
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "appcore/StructureList.h"
#include "io/native/JsonGuard.h"
#include "io/native/NativeDocument.h"
#include "io/native/PngContainer.h"
#include "scene/Structure.h"

#include <QImage>

namespace {

// A molecule-like file: atoms on a grid with a bond to the previous atom of each row.
std::unique_ptr<OpenStructures> filledFile(std::size_t atoms) {
    auto file = std::make_unique<OpenStructures>();
    std::shared_ptr<Structure> s = file->create(kNoDefaultView | kNoDefaultLights).lock();
    // A placeholder that never reaches a bond: atom 0 starts a row, so the test below skips it,
    // and previous is a real entity from then on.
    std::uint32_t previous = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < atoms; ++i) {
        const std::uint8_t z = static_cast<std::uint8_t>(1 + i % 90);
        // The index is split into column, row and layer by integer division: atom 12345 has column
        // 45, row 23 and layer 1, so it lies at (67.5, 34.5, 1.5).
        AtomHandle a = s->atomManager.create(z, {1.5 * double(i % 100), 1.5 * double(i / 100 % 100), 1.5 * double(i / 10000)},
                                             "Atom");
        // The first atom of each row of 100 gets no bond, so rows stay separate chains: 1000 atoms
        // give 10 rows and 990 bonds.
        if (i % 100 != 0) s->bondManager.create(previous, a.entity, 1, BondCreateMode::Plain);
        previous = a.entity;
    }
    return file;
}

enum class Container { Ubjson, Json, Png };

std::vector<std::uint8_t> encode(OpenStructures& file, Container c) {
    std::vector<std::uint8_t> bytes;
    if (c == Container::Png) {
        QImage image(256, 256, QImage::Format_RGB32);
        // QImage leaves the pixels of a new image uninitialised, so the fill is what makes the PNG
        // input the same on every run.
        image.fill(0x336699);
        encodePngDocument(file, image, bytes);
    } else {
        encodeNativeDocument(file, c == Container::Ubjson ? NativeEncoding::Ubjson : NativeEncoding::Json, bytes);
    }
    return bytes;
}

void report(benchmark::State& state, std::size_t bytes, std::size_t atoms) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}

void BM_Save(benchmark::State& state, Container c) {
    const std::size_t atoms = static_cast<std::size_t>(state.range(0));
    auto file = filledFile(atoms);
    std::size_t size = 0;
    for (auto _ : state) {
        // For PNG the timed part includes making and filling the image, since encode does both on
        // every call.
        std::vector<std::uint8_t> bytes = encode(*file, c);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    report(state, size, atoms);
}

void BM_Load(benchmark::State& state, Container c) {
    const std::size_t atoms = static_cast<std::size_t>(state.range(0));
    // The temporary file lives until the end of this statement, long enough for encode to read it;
    // only the bytes are kept.
    const std::vector<std::uint8_t> bytes = encode(*filledFile(atoms), c);
    for (auto _ : state) {
        // A new target for each run, so that loaded structures do not pile up from one run to the
        // next.
        OpenStructures target;
        NativeReadResult result = c == Container::Png
                                      ? readPngDocument(bytes, target, true)
                                      : readNativeDocument(bytes, c == Container::Ubjson ? NativeEncoding::Ubjson
                                                                                         : NativeEncoding::Json,
                                                           target, true);
        if (!result.ok) state.SkipWithError(result.error.c_str());
        benchmark::DoNotOptimize(result.structures.data());
    }
    report(state, bytes.size(), atoms);
}

// The decode alone: the record lists in pieces on every core (Arg 1: the default piece
// size) against the whole document on one thread (Arg 1: 0).
void BM_Decode(benchmark::State& state, Container c) {
    const std::size_t atoms = static_cast<std::size_t>(state.range(0));
    // The second argument is a switch and not a size: 0 is passed on as 0, anything else selects
    // kRecordPieceBytes.
    const std::size_t pieceBytes = state.range(1) == 0 ? 0 : kRecordPieceBytes;
    const std::vector<std::uint8_t> bytes = encode(*filledFile(atoms), c);
    for (auto _ : state) {
        nlohmann::json out;
        bool nonFinite = false;
        if (!decodeDocumentGuarded(bytes, c == Container::Ubjson, pieceBytes, out, nonFinite))
            state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(out);
    }
    report(state, bytes.size(), atoms);
}

}  // namespace

// Both decode variants get the same 300000 atoms, so their times can be compared directly.
BENCHMARK_CAPTURE(BM_Decode, vxr, Container::Ubjson)->Args({300000, 0})->Args({300000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jvxr, Container::Json)->Args({300000, 0})->Args({300000, 1})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, vxr, Container::Ubjson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, jvxr, Container::Json)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Save, png, Container::Png)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, vxr, Container::Ubjson)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, jvxr, Container::Json)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, png, Container::Png)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
