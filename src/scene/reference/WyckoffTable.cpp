/*
 * Expands the one stored triplet per Wyckoff position into all equivalent triplets of a
 * space-group setting. The table function finds the setting's run of rows, applies the reduced
 * operators to each representative and keeps an image only if it is new modulo the lattice
 * translations. Each kept image is then repeated at the remaining centring translations, and every
 * triplet is converted to the record layout. The rows of one setting must stand together in the
 * table, because the walk ends at the first row with another code.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <string>

#include "scene/SceneMath.h"
#include "scene/reference/SpaceGroupTable.h"

namespace {

// One Wyckoff position with a representative triplet; the other triplets are its
// images under the setting's operators, so they follow the operators' order.
struct PositionData {
    std::int16_t code;
    char letter;
    std::uint8_t multiplicity;
    const char* siteSymmetry;
    std::array<double, 12> representative;  // matrix row by row, then translation
};

constexpr PositionData kPositions[] = {
#include "scene/reference/WyckoffPositions.inc"
};

// Lets translations that differ by a whole cell compare equal: 0 and 0.9999999 are the same place
// after wrapping, though their difference is almost -1.
bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-6; }

struct Triplet {
    std::array<double, 9> m;  // row by row
    std::array<double, 3> t;
};

// Matrices must agree element by element, so x,0,0 and -x,0,0 stay distinct. Translations need to
// agree only up to one of the lattice vectors plus whole cells. An empty lattice matches nothing.
bool sameTriplet(const Triplet& a, const Triplet& b, const std::vector<std::array<double, 3>>& lattice) {
    for (int i = 0; i < 9; ++i)
        if (std::fabs(a.m[i] - b.m[i]) > 1e-6) return false;
    for (const auto& l : lattice) {
        if (nearInteger(a.t[0] - b.t[0] - l[0]) && nearInteger(a.t[1] - b.t[1] - l[1]) &&
            nearInteger(a.t[2] - b.t[2] - l[2]))
            return true;
    }
    return false;
}

WyckoffRecord record(const Triplet& t, const PositionData& p) {
    WyckoffRecord r;
    // Transposes: the triplet is stored row by row, the record column by column, so m[1] (row 0,
    // column 1) lands in coordinates[3].
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.coordinates[3 * j + i] = t.m[3 * i + j];
    r.translation = t.t;
    r.multiplicity = p.multiplicity;
    r.letter = p.letter;
    const std::string label = std::to_string(p.multiplicity) + p.letter;
    // The label, such as "4a", is cut to the array size; an array filled completely has no
    // terminating zero.
    std::memcpy(r.label.data(), label.data(), std::min(label.size(), r.label.size()));
    const std::size_t n = std::min(std::strlen(p.siteSymmetry), r.siteSymmetry.size());
    std::memcpy(r.siteSymmetry.data(), p.siteSymmetry, n);
    return r;
}

}  // namespace

std::vector<WyckoffRecord> wyckoffPositionTable(std::int16_t code) {
    std::vector<WyckoffRecord> records;
    const auto first = std::find_if(std::begin(kPositions), std::end(kPositions),
                                    [code](const PositionData& p) { return p.code == code; });
    if (first == std::end(kPositions)) return records;
    const SpaceGroupSetting& row = findSpaceGroupSetting(code);
    // The lookup returns a reference and so cannot report a miss by null; comparing the code
    // rejects a row of another setting.
    if (row.code != code) return records;

    const SymmetryOperation identity{};
    std::vector<std::array<double, 3>> lattice;
    // Operators with the identity rotation are pure translations. A body-centred setting gives
    // 0,0,0 and 1/2,1/2,1/2, hence two records per image.
    for (int i = 0; i < row.operatorCount; ++i)
        if (row.operators[i].rotation == identity.rotation) lattice.push_back(row.operators[i].translation);

    for (auto p = first; p != std::end(kPositions) && p->code == code; ++p) {
        Triplet rep;
        std::copy_n(p->representative.begin(), 9, rep.m.begin());
        std::copy_n(p->representative.begin() + 9, 3, rep.t.begin());

        std::vector<Triplet> images;
        // Composes operator and triplet: the matrix becomes W·R, the translation W·t + w. For
        // 0,0,z a twofold axis along z gives the same triplet, which is dropped, while an
        // inversion gives 0,0,-z, which is kept.
        for (int k = 0; k < row.reducedOperatorCount; ++k) {
            const SymmetryOperation& g = row.reducedOperators[k];
            Triplet image;
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j) {
                    double s = 0.0;
                    for (int c = 0; c < 3; ++c) s += g.rotation[3 * i + c] * rep.m[3 * c + j];
                    image.m[3 * i + j] = s;
                }
                double s = g.translation[i];
                for (int c = 0; c < 3; ++c) s += g.rotation[3 * i + c] * rep.t[c];
                image.t[i] = Scene::wrapFractional(s);
            }
            if (std::none_of(images.begin(), images.end(),
                             [&](const Triplet& known) { return sameTriplet(known, image, lattice); }))
                images.push_back(image);
        }
        for (const Triplet& image : images) {
            records.push_back(record(image, *p));
            // Starts at 1 because entry 0 is taken as the zero translation, which the unshifted
            // record already covers.
            for (std::size_t l = 1; l < lattice.size(); ++l) {
                Triplet shifted = image;
                for (int i = 0; i < 3; ++i) shifted.t[i] = Scene::wrapFractional(image.t[i] + lattice[l][i]);
                records.push_back(record(shifted, *p));
            }
        }
    }
    return records;
}
