/*
 * Builds the Voronoi cell of one point with Voro++, working in coordinates relative to the centre
 * and shifting the vertices back at the end. Neighbours are first converted and measured, since
 * the farthest one sets the size of the starting box. After the cuts, vertices still close to that
 * box show that the neighbours do not enclose the point.
 */
#include "scene/operations/VoronoiCell.h"

#include <cmath>
#include <limits>

#include <voro++.hh>

void computeVoronoiCell(VoronoiCellResult& result, const std::vector<Scene::Vec3f>& neighbourPositions,
                        const Scene::Vec3f& centre) {
    const std::size_t n = neighbourPositions.size();
    // Fewer than four planes cannot enclose a volume. Only the status is written on this path.
    if (n < 4 || n > 65535) {
        result.status = static_cast<std::int32_t>(VoronoiCellStatus::Failed);
        return;
    }
    result.centre = centre;
    result.neighbours.clear();
    result.neighbours.reserve(n);
    float maxDistance = std::numeric_limits<float>::min();
    for (const Scene::Vec3f& p : neighbourPositions) {
        const Scene::Vec3f v{p[0] - centre[0], p[1] - centre[1], p[2] - centre[2]};
        result.neighbours.push_back(v);
        maxDistance = std::max(maxDistance, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
    }
    result.maxDistance = maxDistance;
    if (maxDistance < 1.0f) {
        result.status = static_cast<std::int32_t>(VoronoiCellStatus::Failed);
        return;
    }

    // Debian's Voro++ offers only the default constructor (its default length scale).
    const double box = 10.0 * static_cast<double>(maxDistance);
    voro::voronoicell_neighbor cell;
    cell.init(-box, box, -box, box, -box, box);
    int id = 0;
    for (const Scene::Vec3f& v : result.neighbours) {
        const double x = v[0], y = v[1], z = v[2];
        // Takes the neighbour's squared distance and cuts half way: a neighbour at (3, 0, 0)
        // passes 9 and removes everything beyond x = 1.5. The id is the neighbour's input index.
        cell.nplane(x, y, z, x * x + y * y + z * z, id++);
    }
    std::vector<double> relative;
    cell.vertices(relative);
    // A vertex on a box face is at least box from the centre; the one percent leaves room for
    // rounding. A farthest neighbour at 5 Å gives 50 and a threshold of 49.5.
    const float open = static_cast<float>(0.99 * box);
    bool unbounded = false;
    result.vertices.clear();
    result.vertices.reserve(relative.size() / 3);
    for (std::size_t i = 0; i + 2 < relative.size(); i += 3) {
        const float x = static_cast<float>(relative[i]), y = static_cast<float>(relative[i + 1]),
                    z = static_cast<float>(relative[i + 2]);
        if (std::sqrt(x * x + y * y + z * z) > open) unbounded = true;
        result.vertices.push_back({static_cast<float>(centre[0] + relative[i]), static_cast<float>(centre[1] + relative[i + 1]),
                                   static_cast<float>(centre[2] + relative[i + 2])});
    }
    // For an unbounded cell this includes the space out to the starting box, so it depends on the
    // box size.
    result.volume = static_cast<float>(cell.volume());
    result.status = static_cast<std::int32_t>(unbounded ? VoronoiCellStatus::Unbounded : VoronoiCellStatus::Closed);
}
