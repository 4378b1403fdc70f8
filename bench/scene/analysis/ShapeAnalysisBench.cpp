/*
 * Times three geometric analyses on small generated inputs: shape measures of distorted ideal
 * polyhedra, the VsaCalculator among random obstacles, and one Voronoi cell. Inputs are made
 * before the timed loops, from fixed seeds where they are random, and each run uses new calculator
 * or result objects, so nothing carries over between runs.
 */
#include <cmath>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "scene/analysis/ShapeMeasure.h"
#include "scene/analysis/VsaCalculator.h"
#include "scene/operations/VoronoiCell.h"

namespace {

using Point = ShapeMeasure::Point;

// An ideal shape with every point moved by up to 0.1 Å, as a measured environment is.
std::vector<Point> distorted(std::uint8_t id, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> jitter(-0.1, 0.1);
    std::vector<Point> out = idealShapeVertices(id);
    // The ideal coordinate is doubled first and the jitter added afterwards, separately for each
    // axis: 0.5 ends up between 0.9 and 1.1.
    for (Point& p : out)
        for (double& x : p) x = 2.0 * x + jitter(rng);
    return out;
}

void BM_ShapeMeasureExhaustiveSeven(benchmark::State& state) {
    // The points come from the same shape that serves as reference below, so what is measured is
    // the distortion alone.
    const auto points = distorted(25, 1);
    for (auto _ : state) {
        ShapeMeasure m;
        m.setPoints(points);
        m.setReferenceShape(25);
        benchmark::DoNotOptimize(m.computeExhaustive());
    }
    state.counters["points"] = static_cast<double>(points.size());
}
BENCHMARK(BM_ShapeMeasureExhaustiveSeven)->Unit(benchmark::kMillisecond);

// Seeded search per reference shape of CN 12, on a distorted icosahedron.
void BM_ShapeMeasureSeededTwelve(benchmark::State& state) {
    const auto points = distorted(84, 2);
    const auto ids = shapesForVertexCount(12);
    for (auto _ : state) {
        // One run goes through every reference shape, so its time grows with the number of ids;
        // the inverted rate below divides it back to the time for one shape.
        for (std::uint8_t id : ids) {
            ShapeMeasure m;
            m.setPoints(points);
            m.setReferenceShape(id);
            benchmark::DoNotOptimize(m.computeOptimised());
        }
    }
    state.counters["shapes"] = static_cast<double>(ids.size());
    state.counters["ms_per_shape"] = benchmark::Counter(static_cast<double>(ids.size()),
                                                        benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_ShapeMeasureSeededTwelve)->Unit(benchmark::kMillisecond);

// Grid 15 against a random cloud of obstacles around a partly open atom.
void BM_VsaGrid15(benchmark::State& state) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> coordinate(-12.0, 12.0);
    std::vector<VsaObstacle> obstacles;
    // Rejected points do not count, so the loop runs until the requested number has been accepted.
    while (obstacles.size() < static_cast<std::size_t>(state.range(0))) {
        const VsaObstacle o{coordinate(rng), coordinate(rng), coordinate(rng), 1.2};
        // Keeps the centre of each obstacle more than 3 from the origin, compared as squares: (2,
        // 2, 2) gives 12 and stays, (1, 2, 2) gives exactly 9 and is dropped.
        if (o.x * o.x + o.y * o.y + o.z * o.z > 9.0) obstacles.push_back(o);
    }
    double vsa = 0.0;
    for (auto _ : state) {
        VsaCalculator c;
        c.gridSize = 15;
        c.maxDistance = 5.0;
        vsa = c.compute(obstacles.data(), obstacles.size());
        benchmark::DoNotOptimize(vsa);
    }
    state.counters["obstacles"] = static_cast<double>(obstacles.size());
    state.counters["vsa"] = vsa;
}
BENCHMARK(BM_VsaGrid15)->Arg(1000)->Unit(benchmark::kMillisecond);

// One cell with the 14 neighbours of a body-centred cubic site.
void BM_VoronoiCellBcc(benchmark::State& state) {
    std::vector<Scene::Vec3f> neighbours;
    // The eight nearest neighbours, one for each combination of signs, at 1.43 along every axis
    // and so about 2.48 from the centre.
    for (float x : {-1.0f, 1.0f})
        for (float y : {-1.0f, 1.0f})
            for (float z : {-1.0f, 1.0f}) neighbours.push_back({1.43f * x, 1.43f * y, 1.43f * z});
    // The six next neighbours lie at 2.86 on the axes, twice 1.43, and bring the total to 14.
    for (int k = 0; k < 3; ++k)
        for (float s : {-2.86f, 2.86f}) {
            // Starts at zero so that only axis k is set: k = 1 gives (0, -2.86, 0) and (0, 2.86,
            // 0).
            Scene::Vec3f v{0, 0, 0};
            v[static_cast<std::size_t>(k)] = s;
            neighbours.push_back(v);
        }
    for (auto _ : state) {
        VoronoiCellResult r;
        computeVoronoiCell(r, neighbours, {0, 0, 0});
        benchmark::DoNotOptimize(r.volume);
    }
    state.counters["neighbours"] = static_cast<double>(neighbours.size());
}
BENCHMARK(BM_VoronoiCellBcc)->Unit(benchmark::kMicrosecond);

}  // namespace
