#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "scene/analysis/ShapeCatalogue.h"

// The continuous shape measure of one coordination environment against one ideal
// reference polyhedron: 0 for a perfect match whatever the position, orientation and
// size, 100 for no resemblance. A plain value: set the points, set a reference shape,
// compute once. One thread per object.
struct ShapeMeasure {
    using Point = std::array<double, 3>;
    using Matrix = std::array<double, 9>;  // row-major; a rotated point is R·p

    double measure = 100.0;
    double rmsd = 0.0;
    std::vector<Point> observed;   // centred; index 0 is the central atom
    std::vector<Point> reference;  // centred on its own mean; index 0 the central point
    std::vector<Point> fitted;     // the best ideal shape in observed coordinates
    Point centroid{};

    // The central atom first, then its ligands.
    void setPoints(std::span<const Point> points);
    void setReferenceShape(std::uint8_t shapeId);
    // Tries all (n − 1)! matchings of ligands to vertices, 2 to 13 points; 100 for other
    // sizes, storing nothing else.
    double computeExhaustive();
    // Calls visit(measure) for each matching of that search, in its order, until visit
    // returns true (then true) or a fit fails. A matching whose measure provably lies over
    // `ceiling` (read again for each matching) is not fitted: visit gets a lower limit of its
    // measure that lies over the ceiling too, which suits a visit that only asks whether a
    // measure lies below a ceiling it may lower as it goes.
    bool visitMeasures(const std::function<bool(double)>& visit, const double& ceiling) const;
    // Whether some matching of that search measures at most `limit`, each measured as the
    // search measures it (so the answer is computeExhaustive() <= limit), scanning only
    // until one does. With `most`, only the search's first `most` matchings are looked at.
    bool anyMatchingWithin(double limit, std::size_t most = static_cast<std::size_t>(-1)) const;
    // One matching of the search, to take them one at a time in the search's order.
    struct Matching {
        std::array<std::uint8_t, 12> order{};  // entry i − 1 names the reference point of observed point i
        std::uint8_t size = 0;
        bool valid = false;  // false past the last matching (or for sizes the search skips)
        double norm = 0.0;   // |P| |Q|
        std::uint32_t rank = 0;  // its place in the search's order, from 0
    };
    Matching firstMatching() const;
    // The next matching in the search's order; false past the last.
    static bool nextMatching(Matching& matching);
    // A lower limit of the matching's measure, worked out without fitting it: some value over
    // `ceiling` when the bound of visitMeasures rules the matching out, else one at most the
    // ceiling (0 where there is no bound).
    double lowerLimit(const Matching& matching, double ceiling) const;
    // A lower limit, as lowerLimit gives it, of the measure of every matching in the same
    // orbit of the reference's rotations as this one (see matchingOrbits).
    double orbitLowerLimit(const Matching& matching, double ceiling) const;
    // The matching's measure as the search measures it; false when the fit fails.
    bool fitMeasure(const Matching& matching, double& m) const;
    // A seeded local search for larger environments; its result may lie above the
    // exhaustive minimum.
    double computeOptimised();
    // The measure of one fixed matching (entry i − 1 names the reference point of observed
    // point i), given 1 / (|P| |Q|); 100 for mismatched sizes.
    double measureForAssignment(std::span<const std::uint8_t> assignment, double inverseNorm) const;
    // √(Σ |x·R·p_π(i) − y·q_i|² / n) over all n pairs, the central pair included.
    double normalizedRmsd(std::span<const std::uint8_t> assignment, const Matrix& rotation, double x, double y) const;
    void storeResult(std::span<const std::uint8_t> assignment, const Matrix& rotation, double m, double sumQ,
                     double sumP);

    // Visits (assignment, rotation, measure) of each matching in the search's order until
    // a visit returns true (then true) or a fit fails.
    template <class Visit>
    bool scanMatchings(Visit&& visit) const;

    // The proper rotation maximising s = Σ q_i·(R·p_π(i)); false when the decomposition fails.
    bool fitRotation(std::span<const std::uint8_t> assignment, Matrix& rotation, double& s) const;
};

// Environments up to this many points (CN 7) take the exhaustive search, larger ones the
// seeded search: the seeded search can stop short of the optimum on pyramids.
inline constexpr std::size_t kMaxExhaustiveShapePoints = 8;

// The matchings of a reference shape of up to seven ligands grouped by its proper rotations:
// two matchings share an orbit when a rotation that carries the shape onto itself turns one
// into the other (to within the rounding of the catalogue's coordinates), so that their
// cross matrices differ by that rotation and a small rest, and their fits and bounds agree
// to within that rest. Entry k is the orbit of the search's k-th matching;
// empty for larger shapes. Worked out once per shape, on first use, safely from any thread.
struct MatchingOrbits {
    std::vector<std::uint16_t> orbitOf;
    std::size_t count = 0;
};
const MatchingOrbits& matchingOrbits(std::uint8_t shapeId);

// One result row: a computed measure and the shape it was computed against.
struct CShMResult : ShapeMeasure {
    std::uint8_t shape = 0;
};

// Rows for every reference shape of the environment's coordination number, best first;
// empty outside CN 2 to 12. The central atom's position comes first.
std::vector<CShMResult> computeShapeMeasures(std::span<const ShapeMeasure::Point> points);

// Linear assignment with the least total cost on an m × m row-major matrix, which it
// consumes. Fills row → column and column → row; false (outputs untouched) unless the
// size is a square of m ≥ 2 and every cost is finite.
bool solveAssignment(std::vector<double>& cost, std::vector<std::int32_t>& rowToColumn,
                     std::vector<std::int32_t>& columnToRow);
// The inertia tensor about the mean (unit weights, entries below 1e-6 set to 0) in the
// upper-left block, the mean in the fourth row.
std::array<double, 16> pointSetInertia(std::span<const ShapeMeasure::Point> points);
// The rotation R with R·a = b for unit vectors a and b.
ShapeMeasure::Matrix rotationBetween(const ShapeMeasure::Point& a, const ShapeMeasure::Point& b);
