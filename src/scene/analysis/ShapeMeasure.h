#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The continuous shape measure of one coordination environment against one ideal
// reference polyhedron: 0 for a perfect match whatever the position, orientation and
// size, 100 for no resemblance. A plain value: set the points, set a reference shape,
// compute once.
struct ShapeMeasure {
    using Point = std::array<double, 3>;

    double measure = 100.0;
    double rmsd = 0.0;
    std::vector<Point> observed;   // centred; index 0 is the central atom
    std::vector<Point> reference;  // centred on its own mean; index 0 the central point
    std::vector<Point> fitted;     // the best ideal shape in observed coordinates
    Point centroid{};

    // The central atom first, then its ligands.
    void setPoints(std::span<const Point> points);
    void setReferenceShape(std::uint8_t shapeId);
    // Tries every matching of ligands to reference vertices. Accepts 2 to 8 points:
    // (n − 1)! rotation fits, at most 5040, which finds the true minimum where a seeded
    // local search can stop short (pyramids). Returns 100 for other sizes.
    double computeExhaustive();
    // The measure of one fixed matching (entry i − 1 names the reference point of observed
    // point i), given 1 / (|P| |Q|); 100 for mismatched sizes.
    double measureForAssignment(std::span<const std::uint8_t> assignment, double inverseNorm) const;
    void storeResult(std::span<const std::uint8_t> assignment, const std::array<double, 9>& rotation, double m,
                     double sumQ, double sumP);
};

inline constexpr std::size_t kMaxExhaustiveShapePoints = 8;

// Ids of the reference shapes for a coordination number; empty outside 2 to 7, the
// numbers this catalogue holds.
std::span<const std::uint8_t> shapesForVertexCount(std::size_t count);
// The ideal vertex set of a shape, the central point (0, 0, 0) first; the central point
// alone for an id the catalogue does not hold.
std::vector<ShapeMeasure::Point> idealShapeVertices(std::uint8_t shapeId);
std::string_view shapeLabel(std::uint8_t shapeId);
