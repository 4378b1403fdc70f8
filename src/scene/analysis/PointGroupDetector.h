#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// Point groups of small typed point sets (an atom and its donors), as Schoenflies symbols.

enum class SymmetryElementKind : std::int32_t {
    Identity = 0,
    Inversion = 1,
    MirrorPlane = 2,
    ProperRotation = 3,
    ImproperRotation = 4,
};

// A proper rotation of order n and power k turns by k·360°/n; an improper one follows
// that turn with the reflection through the plane perpendicular to the axis.
struct SymmetryElement {
    std::array<double, 3> axis{};  // unit axis or mirror normal; zero for identity and inversion
    SymmetryElementKind kind = SymmetryElementKind::Identity;
    std::uint32_t order = 0;
    std::uint32_t power = 0;
};

struct PointGroupResult {
    std::uint32_t pointCount = 0;
    std::uint32_t typeCount = 0;
    std::int32_t operationCount = 0;  // -1 for a linear set
    std::int32_t maxRotationOrder = 0;
    std::int32_t identityCount = 0;
    std::int32_t hasInversion = 0;
    std::int32_t mirrorCount = 0;
    std::int32_t properRotationCount = 0;
    std::int32_t improperRotationCount = 0;
    std::vector<SymmetryElement> elements;  // sorted by kind, order, power
    std::uint8_t groupIndex = 0;            // see pointGroupSymbol
    std::uint8_t isLinear = 0;
    std::uint8_t isPlanar = 0;
};

struct PointGroupPoint {
    std::array<double, 3> position{};  // Å, any origin
    std::uint8_t type = 0;             // only points of one type map onto each other
};

// Brute-force search for the symmetry elements that map every point onto a point of its
// type within a distance tolerance, then a decision tree over 83 groups. Meant for a
// few tens of points; runs on the caller's thread and shares nothing.
class PointGroupDetector {
public:
    std::vector<PointGroupPoint> points;

    // False with no points, and for a set that is neither linear nor spans a plane.
    bool detect(PointGroupResult& result, double tolerance) const;
    // The one way an element enters the list: reduced, cleaned and merged with duplicates.
    void addElement(PointGroupResult& result, double tolerance, std::array<double, 3> axis, SymmetryElementKind kind,
                    std::uint32_t order, std::uint32_t power) const;
};

// "C1" for 0, 1 and every index above 84; 84 is "SO(3)".
std::string_view pointGroupSymbol(std::uint8_t index);
