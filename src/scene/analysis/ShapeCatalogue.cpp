/*
 * Turns a shape id into its texts, its ideal point set or its place among the shapes of one
 * coordination number. The id is the only key: it is the row in the text table, the position
 * inside the run boundaries and the case label in the two vertex switches, so these must change
 * together. A vertex request passes the range check, then builds the points from rings, zigzags
 * and short lists, or falls through to a table of written-out coordinates; the central point is
 * put in front last. Nothing here is modified after construction, and the calls need no order.
 */
#include "scene/analysis/ShapeCatalogue.h"

#include <cmath>

namespace {

using Point = std::array<double, 3>;

// One row per id. The views point at string literals, so what the public lookups hand out stays
// valid for the whole run of the program.
struct ShapeTexts {
    // The number after the dash is needed to tell shapes apart: HP-6 is the hexagon, HP-7 the
    // heptagon and HP-11 the hendecagon.
    std::string_view label;
    std::string_view pointGroup;
    std::string_view name;
};

// The names' typos are fixed here only; the labels end up in stored polyhedron names and stay.
constexpr std::array<ShapeTexts, 89> kTexts = {{
    {"Custom", "Custom", "Custom"},
    {"L-2", "D∞h", "Linear"},
    {"vT-2", "C2v", "Divacant tetrahedron"},
    {"vOC-2", "C2v", "Tetravacant octahedron"},
    {"vTP-2", "C2v", "Vacant equilateral triangle"},
    {"TP-3", "D3h", "Trigonal planar"},
    {"vT-3", "C3v", "Pyramid / Vacant tetrahedron"},
    {"fac-vOC-3", "C3v", "fac-Trivacant octahedron"},
    {"mer-vOC-3", "C2v", "mer-Trivacant octahedron"},
    {"SP-4", "D4h", "Square"},
    {"T-4", "Td", "Tetrahedron"},
    {"SS-4", "C2v", "Seesaw / cis-divacant octahedron"},
    {"vTBPY-4", "C3v", "Axially vacant trigonal bipyramid"},
    {"PP-5", "D5h", "Pentagon"},
    {"vOC-5", "C4v", "Vacant octahedron / Johnson square pyramid (J1)"},
    {"TBPY-5", "D3h", "Trigonal bipyramid"},
    {"SPY-5", "C4v", "Square pyramid"},
    {"JTBPY-5", "D3h", "Johnson trigonal bipyramid (J12)"},
    {"HP-6", "D6h", "Hexagon"},
    {"PPY-6", "C5v", "Pentagonal pyramid"},
    {"OC-6", "Oh", "Octahedron"},
    {"TPR-6", "D3h", "Trigonal prism"},
    {"JPPY-6", "C5v", "Johnson pentagonal pyramid (J2)"},
    {"HP-7", "D7h", "Heptagon"},
    {"HPY-7", "C6v", "Hexagonal pyramid"},
    {"PBPY-7", "D5h", "Pentagonal bipyramid"},
    {"COC-7", "C3v", "Capped octahedron"},
    {"CTPR-7", "C2v", "Capped trigonal prism"},
    {"JPBPY-7", "D5h", "Johnson pentagonal bipyramid (J13)"},
    {"JETPY-7", "C3v", "Elongated triangular pyramid (J7)"},
    {"OP-8", "D8h", "Octagon"},
    {"HPY-8", "C7v", "Heptagonal pyramid"},
    {"HBPY-8", "D6h", "Hexagonal bipyramid"},
    {"CU-8", "Oh", "Cube"},
    {"SAPR-8", "D4d", "Square antiprism"},
    {"TDD-8", "D2d", "Triangular dodecahedron"},
    {"JGBF-8", "D2d", "Johnson gyrobifastigium (J26)"},
    {"JETBPY-8", "D3h", "Johnson elongated triangular bipyramid (J14)"},
    {"JBTP-8", "C2v", "Johnson Biaugmented trigonal prism (J50)"},
    {"BTPR-8", "C2v", "Biaugmented trigonal prism"},
    {"JSD-8", "D2d", "Snub disphenoid (J84)"},
    {"TT-8", "Td", "Triakis tetrahedron"},
    {"ETBPY-8", "D3h", "Elongated trigonal bipyramid"},
    {"EP-9", "D9h", "Enneagon"},
    {"OPY-9", "C8v", "Octagonal pyramid"},
    {"HBPY-9", "D7h", "Heptagonal bipyramid"},
    {"JTC-9", "C3v", "Johnson triangular cupola (J3)"},
    {"JCCU-9", "C4v", "Capped cube (J8)"},
    {"CCU-9", "C4v", "Spherical-relaxed capped cube"},
    {"JCSAPR-9", "C4v", "Capped square antiprism (J10)"},
    {"CSAPR-9", "C4v", "Spherical capped square antiprism"},
    {"JTCTPR-9", "D3h", "Tricapped trigonal prism (J51)"},
    {"TCTPR-9", "D3h", "Spherical tricapped trigonal prism"},
    {"JTDIC-9", "C3v", "Tridiminished icosahedron (J63)"},
    {"HH-9", "C2v", "Hula-hoop"},
    {"MFF-9", "Cs", "Muffin"},
    {"DP-10", "D10h", "Decagon"},
    {"EPY-10", "C9v", "Enneagonal pyramid"},
    {"OBPY-10", "D8h", "Octagonal bipyramid"},
    {"PPR-10", "D5h", "Pentagonal prism"},
    {"PAPR-10", "D5d", "Pentagonal antiprism"},
    {"JBCCU-10", "D4h", "Bicapped cube (J15)"},
    {"JBCSAPR-10", "D4d", "Bicapped square antiprism (J17)"},
    {"JMBIC-10", "C2v", "Metabidiminished icosahedron (J62)"},
    {"JATDI-10", "C3v", "Augmented tridiminished icosahedron (J64)"},
    {"JSPC-10", "C2v", "Sphenocorona (J86)"},
    {"SDD-10", "D2", "Staggered Dodecahedron"},
    {"TD-10", "C2v", "Tetradecahedron"},
    {"HD-10", "D4h", "Hexadecahedron"},
    {"HP-11", "D11h", "Hendecagon"},
    {"DPY-11", "C10v", "Decagonal pyramid"},
    {"EBPY-11", "D9h", "Enneagonal bipyramid"},
    {"JCPPR-11", "C5v", "Capped pentagonal prism (J9)"},
    {"JCPAPR-11", "C5v", "Capped pentagonal antiprism (J11)"},
    {"JAPPR-11", "C2v", "Augmented pentagonal prism (J52)"},
    {"JASPC-11", "Cs", "Augmented sphenocorona (J87)"},
    {"DP-12", "D12h", "Dodecagon"},
    {"HPY-12", "C11v", "Hendecagonal pyramid"},
    {"DBPY-12", "D10h", "Decagonal bipyramid"},
    {"HPR-12", "D6h", "Hexagonal prism"},
    {"HAPR-12", "D6d", "Hexagonal antiprism"},
    {"TT-12", "Td", "Truncated tetrahedron"},
    {"COC-12", "Oh", "Cuboctahedron"},
    {"ACOC-12", "D3h", "Anticuboctahedron (J27)"},
    {"IC-12", "Ih", "Icosahedron"},
    {"JSC-12", "C4v", "Johnson square cupola (J4)"},
    {"JEPBPY-12", "D5h", "Johnson elongated pentagonal bipyramid (J16)"},
    {"JBAPPR-12", "C2v", "Biaugmented pentagonal prism (J53)"},
    {"JSPMC-12", "C2v", "Sphenomegacorona (J88)"},
}};

// Radians per degree, so that ring phases can be written as 30, 36 or 45.
constexpr double kDegree = 3.14159265358979323846 / 180.0;

// k points (r cos(φ + 360°j/k), r sin(φ + 360°j/k), z), counter-clockwise from φ.
void ring(std::vector<Point>& out, int k, double r, double z, double phiDegrees) {
    for (int j = 0; j < k; ++j) {
        // The product starts with a double, so j / k never becomes an integer division. With k = 4
        // and a phase of 45 the points lie at 45°, 135°, 225° and 315°.
        const double a = phiDegrees * kDegree + 2.0 * 3.14159265358979323846 * j / k;
        out.push_back({r * std::cos(a), r * std::sin(a), z});
    }
}

// Each point of a ring doubled above and below the plane at ±h.
void ringPairs(std::vector<Point>& out, int k, double r, double h) {
    // The circle is worked out once, so both points of a pair share exactly the same x and y.
    std::vector<Point> base;
    ring(base, k, r, 0.0, 0.0);
    for (const Point& p : base) {
        // Partners end up next to each other (+h, then -h), unlike two ring calls, which list one
        // whole layer before the other. k = 5 gives 10 points.
        out.push_back({p[0], p[1], h});
        out.push_back({p[0], p[1], -h});
    }
}

// Points around the circle, alternately above and below at ±h.
void zigzag(std::vector<Point>& out, int points, double h) {
    // The count is the total over both layers and has to be even for the alternation to close:
    // with 8 points, j = 7 is below and its neighbour j = 0 above. The result is an antiprism,
    // here two squares turned 45° against each other.
    for (int j = 0; j < points; ++j) {
        const double a = 2.0 * 3.14159265358979323846 * j / points;
        out.push_back({std::cos(a), std::sin(a), j % 2 == 0 ? h : -h});
    }
}

// Coordinates for the ids that the switch in vertices() does not build itself. Scale and distance
// from the origin differ from row to row, which does no harm to the measure: it divides by the
// size of both point sets.
std::vector<Point> literal(std::uint8_t id) {
    switch (id) {
        case 35: return {{-0.59972727, 0, 0.80022725}, {0, -0.93640913, 0.35086361}, {0.59972731, 0, 0.80022725}, {0, 0.93640913, 0.35086361}, {-0.93640907, 0, -0.35086366}, {0, -0.59972725, -0.80022727}, {0.93640913, 0, -0.35086366}, {0, 0.59972725, -0.80022727}};
        case 36: return {{0.5, 0, 0.8660254}, {-0.5, 0, 0.8660254}, {0.5, 0.5, 0}, {0.5, -0.5, 0}, {-0.5, -0.5, 0}, {-0.5, 0.5, 0}, {0, 0.5, -0.8660254}, {0, -0.5, -0.8660254}};
        // The points of id 29 plus the mirror image of its cap at z = -1.72353663.
        case 37: return {{0.7558579, 0, 0.65459214}, {0.7558579, 0, -0.65459214}, {-0.37792895, 0.65459214, 0.65459214}, {-0.37792895, 0.65459214, -0.65459214}, {-0.37792895, -0.65459214, 0.65459214}, {-0.37792895, -0.65459214, -0.65459214}, {0, 0, 1.72353663}, {0, 0, -1.72353663}};
        // A triangular prism along y with two caps further out: the prism vertices are about
        // 1.5275 from the origin, the caps about 1.9916.
        case 38: return {{1, 0, 1.1547005}, {-1, 0, 1.1547005}, {1, 1, -0.5773503}, {-1, 1, -0.5773503}, {1, -1, -0.5773503}, {-1, -1, -0.5773503}, {0, 1.7247449, 0.9957819}, {0, -1.7247449, 0.9957819}};
        // The prism of id 38 scaled by 0.65445026, with the caps kept in their direction but drawn
        // in to the distance of the prism vertices, about 0.9997.
        case 39: return {{0.65445026, 0, 0.75569405}, {-0.65445026, 0, 0.75569405}, {0.65445026, 0.65445026, -0.37784705}, {-0.65445026, 0.65445026, -0.37784705}, {0.65445026, -0.65445026, -0.37784705}, {-0.65445026, -0.65445026, -0.37784705}, {0, 0.86575628, 0.49984464}, {0, -0.86575628, 0.49984464}};
        case 40: return {{-0.5, 0, -0.7839305}, {0.5, 0, -0.7839305}, {0.644584, 0, 0.2055615}, {-0.644584, 0, 0.2055615}, {0, -0.5, 0.7839295}, {0, 0.5, 0.7839295}, {0, -0.644584, -0.2055615}, {0, 0.644584, -0.2055615}};
        // Two tetrahedra: the last four points are the first four times -1.2175778, so they point
        // the opposite way and lie further out.
        case 41: return {{0, 0, 1}, {-0.9426415, 0, -0.3338069}, {0.4713207, -0.8163515, -0.3338069}, {0.4713207, 0.8163515, -0.3338069}, {0, 0, -1.2175778}, {1.1477393, 0, 0.4064359}, {-0.5738696, 0.9939714, 0.4064359}, {-0.5738696, -0.9939714, 0.4064359}};
        // The same six prism vertices as id 38, but the caps sit on the x axis, beyond the
        // triangular ends instead of the side faces.
        case 42: return {{1, 0, 1.1547005}, {-1, 0, 1.1547005}, {1, 1, -0.5773503}, {-1, 1, -0.5773503}, {1, -1, -0.5773503}, {-1, -1, -0.5773503}, {1.5275252, 0, 0}, {-1.5275252, 0, 0}};
        // The nine points lie at distance 1 from the origin, whereas id 47 keeps a true cube and
        // has its cap further out.
        case 48: return {{0.641833, 0.641833, 0.419643}, {0.641833, -0.641833, 0.419643}, {-0.641833, 0.641833, 0.419643}, {-0.641833, -0.641833, 0.419643}, {0.538682, 0.538682, -0.647799}, {0.538682, -0.538682, -0.647799}, {-0.538682, 0.538682, -0.647799}, {-0.538682, -0.538682, -0.647799}, {0, 0, 1}};
        case 51: return {{0.65445026, 0.65445026, 0.37784703}, {-0.65445026, 0.65445026, 0.37784703}, {0.65445026, -0.65445026, 0.37784703}, {-0.65445026, -0.65445026, 0.37784703}, {0, 0.65445026, -0.75569407}, {0, -0.65445026, -0.75569407}, {1.12875973, 0, -0.65168974}, {-1.12875973, 0, -0.65168974}, {0, 0, 1.30337947}};
        // Prism vertices and caps are equally far from the origin, at √3: 1.15470054² +
        // 1.29099445² = 3 and 1.73205081² = 3.
        case 52: return {{1.15470054, 0, 1.29099445}, {-0.57735027, 1, 1.29099445}, {-0.57735027, -1, 1.29099445}, {1.15470054, 0, -1.29099445}, {-0.57735027, 1, -1.29099445}, {-0.57735027, -1, -1.29099445}, {-1.73205081, 0, 0}, {0.8660254, 1.5, 0}, {0.8660254, -1.5, 0}};
        // The icosahedron of id 84 without three vertices that are not neighbours: the lower one
        // at 36° and the upper ones at 144° and 288°.
        case 53: return {{-0.30901699, 0.95105652, -0.5}, {-1, 0, -0.5}, {-0.30901699, -0.95105652, -0.5}, {0.80901699, -0.58778525, -0.5}, {1, 0, 0.5}, {0.30901699, 0.95105652, 0.5}, {-0.80901699, -0.58778525, 0.5}, {0, 0, -1.11803399}, {0, 0, 1.11803399}};
        case 55: return {{0, 0.8506, 0.136}, {0.809, 0.2628, 0.136}, {0.5, -0.6882, 0.136}, {-0.5, -0.6882, 0.136}, {-0.809, 0.2628, 0.136}, {-0.5, -0.2894, -0.64}, {0.5, -0.2894, -0.64}, {0, 0.5766, -0.64}, {0, 0, 0.861}};
        case 63: return {{-1.22799, -0.74101, -0.60884}, {-1.40532, 0.57168, 0.3553}, {-0.1115, 1.54941, 0.12237}, {0.17538, -0.57466, -1.43767}, {0.76199, -0.7361, 1.1425}, {-0.17539, 0.57472, 1.43759}, {0.11143, -1.5493, -0.1223}, {1.22801, 0.74116, 0.6088}, {-0.76206, 0.73626, -1.14251}, {0.86541, 0.84095, -0.98574}};
        case 64: return {{-0.00152057, -0.19674419, -0.98050984}, {-0.52257603, -0.80005367, -0.29476744}, {0.00545617, -0.78896243, 0.61450805}, {0.85280859, -0.17882826, 0.49070662}, {0.52257603, 0.80005367, 0.29476744}, {-0.00545617, 0.78896243, -0.61450805}, {-0.84848837, -0.18717352, 0.49504472}, {0.52888193, -0.79485689, -0.29744186}, {-0.52888193, 0.79485689, 0.29744186}, {-0.00391771, 1.65347943, -0.00742397}};
        case 65: return {{-1.72284, -0.14416, -0.99936}, {-1.72312, -0.13178, 1.0006}, {-0.8879, 1.37942, -0.00864}, {0.04934, 0.57646, -1.58244}, {-0.1106, -1.32762, -0.9918}, {-0.11088, -1.31522, 1.00816}, {0.0489, 0.59602, 1.5752}, {1.1051, 1.21242, -0.00736}, {1.67612, -0.42898, -0.99712}, {1.67586, -0.4166, 1.00284}};
        // Ids 66, 67 and 68 share their first eight points and differ only in the pair at z =
        // -0.866. Against the upper pair, which lies along x, it is turned by 60° here, by 90° in
        // id 67 and by 0° in id 68.
        case 66: return {{-0.5, 0.866, 0}, {0.5, 0.866, 0}, {-1, 0, 0}, {1, 0, 0}, {-0.5, -0.866, 0}, {0.5, -0.866, 0}, {-0.5, 0, 0.866}, {0.5, 0, 0.866}, {0.25, 0.433, -0.866}, {-0.25, -0.433, -0.866}};
        case 67: return {{-0.5, 0.866, 0}, {0.5, 0.866, 0}, {-1, 0, 0}, {1, 0, 0}, {-0.5, -0.866, 0}, {0.5, -0.866, 0}, {-0.5, 0, 0.866}, {0.5, 0, 0.866}, {0, 0.5, -0.866}, {0, -0.5, -0.866}};
        case 68: return {{-0.5, 0.866, 0}, {0.5, 0.866, 0}, {-1, 0, 0}, {1, 0, 0}, {-0.5, -0.866, 0}, {0.5, -0.866, 0}, {-0.5, 0, 0.866}, {0.5, 0, 0.866}, {-0.5, 0, -0.866}, {0.5, 0, -0.866}};
        // A pentagonal prism of edge 1 along z, with a cap 0.707 outside the side face at y =
        // -0.6882, which makes the cap's edges 1 as well.
        case 74: return {{0, -1.3952, 0}, {0, 0.8508, 0.5}, {0.809, 0.2628, 0.5}, {0.5, -0.6882, 0.5}, {-0.5, -0.6882, 0.5}, {-0.809, 0.2628, 0.5}, {0, 0.8508, -0.5}, {0.809, 0.2628, -0.5}, {0.5, -0.6882, -0.5}, {-0.5, -0.6882, -0.5}, {-0.809, 0.2628, -0.5}};
        case 75: return {{0, 0.5, 0.52235693}, {0, -0.5, 0.52235693}, {0.85272694, 0.5, 0}, {0.85272694, -0.5, 0}, {-0.85272694, 0.5, 0}, {-0.85272694, -0.5, 0}, {0, 0.78942763, -0.43484297}, {0, -0.78942763, -0.43484297}, {0.5, 0, -0.7909385}, {-0.5, 0, -0.7909385}, {0.7957256, 0, 0.97982902}};
        case 81: return {{0, 0.42625746, -0.90422862}, {0.42625746, 0.85251492, -0.30140954}, {-0.42625746, 0.85251492, -0.30140954}, {0, -0.42625746, -0.90422862}, {0.42625746, -0.85251492, -0.30140954}, {-0.42625746, -0.85251492, -0.30140954}, {0.85251492, 0.42625746, 0.30140954}, {0.85251492, -0.42625746, 0.30140954}, {0.42625746, 0, 0.90422862}, {-0.85251492, 0.42625746, 0.30140954}, {-0.85251492, -0.42625746, 0.30140954}, {-0.42625746, 0, 0.90422862}};
        case 82: return {{0.5, 0.5, -0.70710678}, {0.5, -0.5, -0.70710678}, {1, 0, 0}, {-0.5, 0.5, -0.70710678}, {0, 1, 0}, {-0.5, -0.5, -0.70710678}, {-1, 0, 0}, {0, -1, 0}, {0.5, 0.5, 0.70710678}, {0.5, -0.5, 0.70710678}, {-0.5, 0.5, 0.70710678}, {-0.5, -0.5, 0.70710678}};
        // The prism of id 74 with its axis along y instead of z, and a second cap at the same
        // distance, 1.3953, from the axis.
        case 87: return {{0.850651, 0.5, 0}, {0.262866, 0.5, 0.809017}, {-0.688191, 0.5, 0.5}, {-0.688191, 0.5, -0.5}, {0.262866, 0.5, -0.809017}, {0.850651, -0.5, 0}, {0.262866, -0.5, 0.809017}, {-0.688191, -0.5, 0.5}, {-0.688191, -0.5, -0.5}, {0.262866, -0.5, -0.809017}, {-1.395298, 0, 0}, {1.12882, 0, 0.820135}};
        case 88: return {{0, 1, 1.60799403}, {0, -1, 1.60799403}, {1.18926667, 1, 0}, {-1.18926667, -1, 0}, {1.18926667, -1, 0}, {-1.18926667, 1, 0}, {0, 2.94802301, 0.36420831}, {0, -2.94802301, 0.36420831}, {1, 0, -1.72167887}, {-1, 0, -1.72167887}, {0, 1.70948616, -1.44300872}, {0, -1.70948616, -1.44300872}};
        // Not reached for ids 1 to 88, each of which has a case here or in vertices(). A new id
        // left out of both switches would compile and yield the central point alone.
        default: return {};
    }
}

// The first id of each coordination number's run; the run ends where the next begins.
constexpr std::uint8_t kFirstId[14] = {0, 0, 1, 5, 9, 13, 18, 23, 30, 43, 56, 69, 76, 89};

int coordinationNumber(std::uint8_t id) {
    // Steps up while the id is at or past the start of the next run: id 34 passes 5, 9, 13, 18, 23
    // and 30, stops before 43 and gives 8. The bound of 12 ends the search for ids beyond the last
    // run, and id 0 gives 2.
    int n = 2;
    while (n < 12 && id >= kFirstId[n + 1]) ++n;
    return n;
}

// The vertices without the central point.
std::vector<Point> vertices(std::uint8_t id) {
    // 1/√2. With points at (±1, 0, -h) and (0, ±1, h) the six distances are all 2, a regular
    // tetrahedron.
    constexpr double h = 0.70710678;
    // Used only by the polygon, pyramid and bipyramid families, whose ring size follows from it.
    const int n = coordinationNumber(id);
    std::vector<Point> v;
    // Appends, as the ring helpers do, so the two can be mixed within a case; the comma operator
    // runs them from left to right. A vertex's place in the list is the index a matching refers
    // to, so reordering calls renumbers the vertices.
    auto add = [&v](std::initializer_list<Point> points) { v.insert(v.end(), points.begin(), points.end()); };
    switch (id) {
        case 1: add({{1, 0, 0}, {-1, 0, 0}}); break;
        // Two of the four corners of the tetrahedron in id 10; id 6 takes three of them.
        case 2: add({{1, 0, -h}, {-1, 0, -h}}); break;
        case 3: add({{1, 0, 0}, {0, 1, 0}}); break;
        case 4: add({{1, 0, 0}, {-0.5, 0.8660254, 0}}); break;
        case 5: ring(v, 3, 1, 0, 0); break;
        case 6: add({{0, 1, h}, {1, 0, -h}, {-1, 0, -h}}); break;
        // Three octahedron corners at right angles to each other; id 8 instead takes two opposite
        // corners and one between them.
        case 7: add({{0, 0, 1}, {0, 1, 0}, {1, 0, 0}}); break;
        case 8: add({{0, 0, 1}, {0, 1, 0}, {0, 0, -1}}); break;
        case 9: add({{0.5, 0.5, 0}, {0.5, -0.5, 0}, {-0.5, 0.5, 0}, {-0.5, -0.5, 0}}); break;
        case 10: add({{1, 0, -h}, {-1, 0, -h}, {0, 1, h}, {0, -1, h}}); break;
        case 11: add({{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}}); break;
        case 12: add({{0, 0, -1}}), ring(v, 3, 1, 0, 0); break;
        case 13: ring(v, 5, 1, 0, 0); break;
        case 14: add({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}); break;
        case 15: add({{0, 0, 1}, {0, 0, -1}}), ring(v, 3, 1, 0, 0); break;
        case 16: {
            // Chosen so that the base is as far from the centre as the apex: 0.96824584² + 0.25² =
            // 1.
            constexpr double q = 0.96824584;
            add({{0, 0, 1}, {q, 0, -0.25}, {-q, 0, -0.25}, {0, q, -0.25}, {0, -q, -0.25}});
            break;
        }
        // Apexes at √2 make the edges equal: the triangle's side is √3 and so is √(1 + 2). Id 15
        // puts them at 1 instead, equally far from the centre as the ring.
        case 17: add({{0, 0, 1.41421356}, {0, 0, -1.41421356}}), ring(v, 3, 1, 0, 0); break;
        case 18: ring(v, 6, 1, 0, 0); break;
        case 19: add({{0, 0, 1}}), ring(v, 5, 1, 0, 0); break;
        case 20: add({{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}); break;
        case 21: {
            // Half of √3, the side of a triangle of radius 1, so the prism is as high as its
            // triangle is wide and the side faces are squares.
            constexpr double t = 0.8660254;
            add({{1, 0, -t}, {1, 0, t}, {-0.5, t, -t}, {-0.5, t, t}, {-0.5, -t, -t}, {-0.5, -t, t}});
            break;
        }
        // This height gives equal edges: √(1 + 0.61803399²) = 1.17557, the side of a pentagon of
        // radius 1. Id 19 has its apex at 1 instead.
        case 22: add({{0, 0, 0.61803399}}), ring(v, 5, 1, 0, 0); break;
        case 23: ring(v, 7, 1, 0, 0); break;
        case 24: add({{0, 0, -1}}), ring(v, 6, 1, 0, 0); break;
        case 25: add({{0, 0, 1}, {0, 0, -1}}), ring(v, 5, 1, 0, 0); break;
        case 26:
            // One cap and two triangles turned 60° against each other, each point at distance 1.
            // Keep the digits: for shapes of up to seven ligands matchingOrbits accepts a rotation
            // only if it carries vertices onto each other to within 1e-7 of the largest distance.
            add({{0, 0, 1},
                 {0, -0.97767335, 0.21013047},
                 {0.84668994, 0.48883668, 0.21013047},
                 {-0.84668994, 0.48883668, 0.21013047},
                 {0.62844229, -0.36283132, -0.68805063},
                 {-0.62844229, -0.36283132, -0.68805063},
                 {0, 0.72566265, -0.68805063}});
            break;
        case 27: {
            // The four base points and the two lower ones are at distance 1 like the cap: 2 ·
            // 0.68689018² + 0.23741035² = 1.
            constexpr double c = 0.68689018;
            add({{0, 0, 1},
                 {c, c, 0.23741035},
                 {-c, c, 0.23741035},
                 {c, -c, 0.23741035},
                 {-c, -c, 0.23741035},
                 {0.61748904, 0, -0.78657949},
                 {-0.61748904, 0, -0.78657949}});
            break;
        }
        case 28: ring(v, 5, 1, 0, 0), add({{0, 0, 0.61803399}, {0, 0, -0.61803399}}); break;
        case 29:
            add({{0.7558579, 0, 0.65459214},
                 {0.7558579, 0, -0.65459214},
                 {-0.37792895, 0.65459214, 0.65459214},
                 {-0.37792895, 0.65459214, -0.65459214},
                 {-0.37792895, -0.65459214, 0.65459214},
                 {-0.37792895, -0.65459214, -0.65459214},
                 {0, 0, 1.72353663}});
            break;
        // Regular polygons, pyramids and bipyramids of coordination numbers 8 to 12.
        case 30: case 43: case 56: case 69: case 76: ring(v, n, 1, 0, 0); break;
        // One vertex is the apex, so the ring takes the rest: id 31 has n = 8 and a ring of 7.
        case 31: case 44: case 57: case 70: case 77: add({{0, 0, -1}}), ring(v, n - 1, 1, 0, 0); break;
        // Two apexes leave n - 2 for the ring: id 78 has n = 12 and a ring of 10.
        case 32: case 45: case 58: case 71: case 78: add({{0, 0, -1}}), ring(v, n - 2, 1, 0, 0), add({{0, 0, 1}}); break;
        // In the three prisms here the layer distance equals the polygon's side, which makes the
        // side faces squares: 2h = √2 for the cube, 1.17557 for the pentagon and 1 for the
        // hexagon.
        case 33: ring(v, 4, 1, -h, 0), ring(v, 4, 1, h, 0); break;
        case 59: ring(v, 5, 1, -0.58778525, 0), ring(v, 5, 1, 0.58778525, 0); break;
        case 79: ring(v, 6, 1, -0.5, 0), ring(v, 6, 1, 0.5, 0); break;
        // The antiprisms turn one layer by half the ring's step: 45°, 36° or 30°. The heights make
        // slanted and flat edges equal; for the squares 0.76537² + 1.18920712² = 2, and the side
        // is √2.
        case 34: ring(v, 4, 1, -0.59460356, 45), ring(v, 4, 1, 0.59460356, 0); break;
        case 60: ring(v, 5, 1, -0.5, 36), ring(v, 5, 1, 0.5, 0); break;
        case 80: ring(v, 6, 1, -0.42779984, 30), ring(v, 6, 1, 0.42779984, 0); break;
        // The antiprism of id 60 with two apexes. Each of the twelve points is √1.25 = 1.11803399
        // from the centre.
        case 84: ring(v, 5, 1, -0.5, 36), ring(v, 5, 1, 0.5, 0), add({{0, 0, -1.11803399}, {0, 0, 1.11803399}}); break;
        // The points of id 84 without its upper apex, listed in alternating order.
        case 73: zigzag(v, 10, 0.5), add({{0, 0, -1.11803399}}); break;
        // The cap height is the half height of the prism plus that of the pyramid in id 22:
        // 0.58778525 + 0.61803399.
        case 72: ringPairs(v, 5, 1, 0.58778525), add({{0, 0, 1.20581924}}); break;
        case 86: ringPairs(v, 5, 1, 0.58778525), add({{0, 0, 1.20581924}, {0, 0, -1.20581924}}); break;
        // The cap stands 1 beyond its square of radius 1, so its edges are √2 like the square's
        // sides.
        case 49: zigzag(v, 8, 0.59460356), add({{0, 0, -1.59460356}}); break;
        case 62: zigzag(v, 8, 0.59460356), add({{0, 0, 1.59460356}, {0, 0, -1.59460356}}); break;
        case 47: ringPairs(v, 4, 1, 0.70710678), add({{0, 0, 1.70710678}}); break;
        // The cube and cap of id 47 scaled by 0.81632653, with a second cap below.
        case 61: ringPairs(v, 4, 0.81632653, 0.57723003), add({{0, 0, 1.39355656}, {0, 0, -1.39355656}}); break;
        // The triangle has side 0.57735027 · √3 = 1, and the 30° turn sets each corner midway
        // between two hexagon corners, at distance 1 from both.
        case 46: ring(v, 6, 1, 0, 0), ring(v, 3, 0.57735027, -0.81649658, 30); break;
        case 50:
            // Each ring satisfies r² + z² = 1, so the cap and both squares are at the same
            // distance from the centre.
            add({{0, 0, 1}}), ring(v, 4, 0.93222657, 0.36187516, 0), ring(v, 4, 0.79280155, -0.60947986, 45);
            break;
        case 83:
            // Both triangles have the same phase, so one lies directly above the other; this is
            // what separates the shape from the cuboctahedron of id 82. The hexagon between them
            // is turned by 30°.
            ring(v, 3, 0.57735027, -0.81649658, 0), ring(v, 6, 1, 0, 30), ring(v, 3, 0.57735027, 0.81649658, 0);
            break;
        // The square's side, 0.5411961 · √2 = 0.76537, matches the octagon's, and the 22.5° turn
        // makes its sides parallel to octagon sides.
        case 85: ring(v, 8, 1, 0, 0), ring(v, 4, 0.5411961, -0.5411961, 22.5); break;
        case 54: ring(v, 6, 1, 0, 0), add({{0, 0, 1}, {0.5, 0, -0.8660254}, {-0.5, 0, -0.8660254}}); break;
        default: v = literal(id); break;
    }
    return v;
}

}  // namespace

// The comparison includes 88 because the table has 89 rows, counting row 0. An id past it gives a
// default view, whose data() is null, so use its size rather than reading it as a C string.
std::string_view shapeLabel(std::uint8_t shapeId) { return shapeId <= kShapeCount ? kTexts[shapeId].label : std::string_view(); }

std::string_view shapePointGroup(std::uint8_t shapeId) {
    return shapeId <= kShapeCount ? kTexts[shapeId].pointGroup : std::string_view();
}

std::string_view shapeName(std::uint8_t shapeId) { return shapeId <= kShapeCount ? kTexts[shapeId].name : std::string_view(); }

// The count leaves out the central point: computeShapeMeasures passes its number of points less
// one.
std::vector<std::uint8_t> shapesForVertexCount(std::size_t count) {
    std::vector<std::uint8_t> ids;
    // Also keeps both indices within the run table, since count + 1 is at most 13.
    if (count < 2 || count > 12) return ids;
    // The closing 89 serves as the end of the last run. Count 4 reads 9 and 13 and gives ids 9,
    // 10, 11 and 12.
    for (std::uint8_t id = kFirstId[count]; id < kFirstId[count + 1]; ++id) ids.push_back(id);
    return ids;
}

std::vector<std::array<double, 3>> idealShapeVertices(std::uint8_t shapeId) {
    // The centre has to stay at index 0: the fits pair it with the first observed point and
    // permute only the others.
    std::vector<Point> out{{0, 0, 0}};
    // The single point left here is too few for a matching, which needs at least two.
    if (shapeId == 0 || shapeId > kShapeCount) return out;
    const std::vector<Point> v = vertices(shapeId);
    // The result has one point more than the coordination number, 7 for the octahedron of id 20,
    // and the observed set must have the same size to be compared.
    out.insert(out.end(), v.begin(), v.end());
    return out;
}
