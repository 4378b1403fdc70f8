/*
 * Checks the Wyckoff lists returned by wyckoffPositionTable against known examples, against the
 * operators in SpaceGroupSettingTable, and against an external table if that file can be opened. A
 * list is a flat run of records in blocks, one block per letter and as long as its multiplicity,
 * from the general position down to 'a'. The tests walk it by jumping from block to block, so
 * multiplicity has to be right before anything else is. Coordinates are column-major while
 * operator rotations are row-major, which explains the two index patterns in the loops.
 */
#include <cmath>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scene/reference/SpaceGroupTable.h"

namespace {

// A label such as "192l" uses all four characters and leaves no room for a terminator, so the
// length is bounded instead of relying on a zero byte.
std::string labelOf(const WyckoffRecord& r) { return std::string(r.label.data(), strnlen(r.label.data(), 4)); }
std::string siteOf(const WyckoffRecord& r) {
    return std::string(r.siteSymmetry.data(), strnlen(r.siteSymmetry.data(), r.siteSymmetry.size()));
}

// The triplet as text with fractions, "x,-y+1/2,z" style, for readable comparisons.
std::string tripletText(const WyckoffRecord& r) {
    std::string out;
    // Row i is one output coordinate and column j the factor of x, y or z. Factors 1, -1 and a
    // shift of 0.5 give "x-y+1/2", and a row with no terms at all becomes "0".
    for (int i = 0; i < 3; ++i) {
        std::string row;
        for (int j = 0; j < 3; ++j) {
            const double c = r.coordinates[3 * j + i];
            if (std::fabs(c) < 1e-9) continue;
            if (c < 0) row += "-";
            else if (!row.empty()) row += "+";
            // A factor of 1 is left implicit; others are printed as whole numbers, so -2 on x
            // gives "-2x".
            if (std::fabs(std::fabs(c) - 1.0) > 1e-9) row += std::to_string(static_cast<int>(std::lround(std::fabs(c))));
            row += "xyz"[j];
        }
        const double t = r.translation[i];
        if (std::fabs(t) > 1e-9) {
            int best = 1;
            // Takes the smallest denominator up to 24 that makes the shift whole, which yields the
            // fraction in lowest terms: 0.75 fails for 1, 2 and 3 and stops at 4, giving "3/4".
            for (int q = 1; q <= 24; ++q)
                if (std::fabs(t * q - std::round(t * q)) < 1e-6) {
                    best = q;
                    break;
                }
            const long p = std::lround(t * best);
            const std::string f = best == 1 ? std::to_string(p) : std::to_string(p) + "/" + std::to_string(best);
            row += (row.empty() ? "" : "+") + f;
        }
        out += (i ? "," : "") + (row.empty() ? std::string("0") : row);
    }
    return out;
}

// Used on differences of translations, so that positions one or more whole cells apart count as
// equal.
bool nearInteger(double v) { return std::fabs(v - std::round(v)) < 1e-6; }

TEST(WyckoffTableTest, ListsOfTheExamples) {
    auto texts = [](std::int16_t code) {
        std::vector<std::string> t;
        for (const WyckoffRecord& r : wyckoffPositionTable(code)) t.push_back(labelOf(r) + " " + tripletText(r));
        return t;
    };
    EXPECT_EQ(texts(100), (std::vector<std::string>{"1a x,y,z"}));
    EXPECT_EQ(siteOf(wyckoffPositionTable(100)[0]), "1");
    // Centring copies are records of their own: "x+1/2,y+1/2,z" stands beside "x,y,z", and the
    // shifted copy of "0,y,0" is the second 2a record.
    EXPECT_EQ(texts(500), (std::vector<std::string>{"4c x,y,z", "4c x+1/2,y+1/2,z", "4c -x,y,-z", "4c -x+1/2,y+1/2,-z",
                                                    "2b 0,y,1/2", "2b 1/2,y+1/2,1/2", "2a 0,y,0", "2a 1/2,y+1/2,0"}));
    EXPECT_EQ(texts(1400), (std::vector<std::string>{"4e x,y,z", "4e -x,y+1/2,-z+1/2", "4e -x,-y,-z",
                                                     "4e x,-y+1/2,z+1/2", "2d 1/2,0,1/2", "2d 1/2,1/2,0",
                                                     "2c 0,0,1/2", "2c 0,1/2,0", "2b 1/2,0,0", "2b 1/2,1/2,1/2",
                                                     "2a 0,0,0", "2a 0,1/2,1/2"}));
    // Here x, y and z are permuted, not negated, and the special position uses one parameter in
    // all three rows.
    EXPECT_EQ(texts(14601), (std::vector<std::string>{"3b x,y,z", "3b z,x,y", "3b y,z,x", "1a x,x,x"}));

    const auto fm3m = wyckoffPositionTable(22500);
    ASSERT_EQ(fm3m.size(), 624u);
    EXPECT_EQ(std::string(fm3m.front().label.data(), 4), "192l");
    EXPECT_EQ(siteOf(fm3m.back()), "m-3m");

    const auto pmmm = wyckoffPositionTable(4700);
    ASSERT_FALSE(pmmm.empty());
    // A setting with 27 positions runs out of lower-case letters, so the one after 'z' is 'A'.
    EXPECT_EQ(labelOf(pmmm.front()), "8A");
    EXPECT_EQ(pmmm.front().letter, 'A');

    // A code without a list yields an empty result and no error, and callers test for that with
    // empty().
    for (std::int16_t code : {0, 104, 403, 23001, 15401}) EXPECT_TRUE(wyckoffPositionTable(code).empty()) << code;
    EXPECT_FALSE(wyckoffPositionTable(15100).empty());
}

// Every position of every listed setting: its label, exactly `multiplicity` records,
// each one an image of the first under the setting's operators.
TEST(WyckoffTableTest, EveryListIsConsistentWithItsOperators) {
    std::size_t listed = 0, longest = 0;
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        const auto records = wyckoffPositionTable(row.code);
        if (records.empty()) continue;
        SCOPED_TRACE(row.code);
        ++listed;
        longest = std::max(longest, records.size());
        // Zero means that no block has been seen yet, so the first letter is not compared with a
        // predecessor.
        char previousLetter = 0;
        for (std::size_t begin = 0; begin < records.size();) {
            const WyckoffRecord& first = records[begin];
            ASSERT_EQ(labelOf(first), std::to_string(first.multiplicity) + first.letter);
            // Also guarantees progress, since the outer loop advances by this number.
            ASSERT_GE(first.multiplicity, 1);
            ASSERT_FALSE(siteOf(first).empty());
            ASSERT_LE(siteOf(first).size(), 6u);
            if (previousLetter != 0) {
                // Letters must descend one at a time, as in e, d, c, b, a, with 'z' following 'A'.
                const char expected = previousLetter == 'A' ? 'z' : static_cast<char>(previousLetter - 1);
                ASSERT_EQ(first.letter, expected);
            }
            previousLetter = first.letter;
            // Has to come before the inner loop, which indexes records up to this bound.
            ASSERT_LE(begin + first.multiplicity, records.size());
            for (std::size_t k = begin; k < begin + first.multiplicity; ++k) {
                const WyckoffRecord& r = records[k];
                ASSERT_EQ(r.letter, first.letter);
                ASSERT_EQ(r.multiplicity, first.multiplicity);
                bool onOrbit = false;
                // Looks for one operator that turns the block's first record into this one. In
                // setting 1400, -x,y+1/2,-z+1/2 takes 0,0,0 to 0,1/2,1/2, the second 2a record.
                for (int g = 0; g < row.operatorCount && !onOrbit; ++g) {
                    const SymmetryOperation& op = row.operators[g];
                    bool same = true;
                    for (int i = 0; i < 3 && same; ++i) {
                        for (int j = 0; j < 3; ++j) {
                            double s = 0.0;
                            // Element (i, j) of the rotation times the coordinate matrix. It must
                            // match the record's own element directly, so the image has to use the
                            // same parameters with the same signs and not just describe the same
                            // set of points.
                            for (int c = 0; c < 3; ++c) s += op.rotation[3 * i + c] * first.coordinates[3 * j + c];
                            same = same && std::fabs(s - r.coordinates[3 * j + i]) < 1e-9;
                        }
                        double t = op.translation[i];
                        // The first record's shift is rotated too, then the operator's translation
                        // is added; the sum is compared modulo whole cells.
                        for (int c = 0; c < 3; ++c) t += op.rotation[3 * i + c] * first.translation[c];
                        same = same && nearInteger(t - r.translation[i]);
                    }
                    onOrbit = same;
                }
                ASSERT_TRUE(onOrbit) << labelOf(r) << " " << tripletText(r);
            }
            begin += first.multiplicity;
        }
        // Together with the single steps checked above, ending on 'a' shows that no letter was
        // left out.
        ASSERT_EQ(previousLetter, 'a');
        // The general position: one record per operator.
        ASSERT_EQ(records.front().multiplicity, row.operatorCount);
    }
    EXPECT_EQ(listed, 527u);
    EXPECT_EQ(longest, 624u);
}

// Cross-check against an independent public table of Wyckoff positions, when present.
// Its entries list the triplets without the centring copies. Every listed setting must
// have an entry with the same positions (multiplicity and triplets). In the standard
// settings letters and site symbols must agree too; in the others that table keeps the
// letters and the site-symbol orientation of the standard setting, so the letters may
// be permuted and a site symbol may differ in the order of its directions only.
// Three origin-choice-1 settings keep the toolbox's letters: no origin shift from their
// origin-choice-2 lists gives the other table's letters, which swap one pair each
// (P 42/n m c a/b, I 41/a m d c/d, P n -3 m i/j).
TEST(WyckoffTableTest, AgreesWithTheIndependentTable) {
    // These codes end in 00 but are compared by the looser rule for non-standard settings, where
    // letters are not checked.
    const std::vector<std::int16_t> knownLetterSwaps{13700, 14100, 22400};
    std::ifstream in("/work/shared/data/spglib/Wyckoff.csv");
    // Without the file the test is reported as skipped, so a green run does not by itself mean
    // that the comparison took place.
    if (!in) GTEST_SKIP() << "reference table not present";

    struct Position {
        int multiplicity = 0;
        char letter = 0;
        std::string site;
        std::vector<std::string> triplets;
    };
    std::vector<std::vector<Position>> entries;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        // A line without a leading "::" opens a new entry, and the "::" lines after it describe
        // its positions. Those found before the first entry are ignored.
        if (line.rfind("::", 0) != 0) {
            entries.emplace_back();
            continue;
        }
        if (entries.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, ':')) fields.push_back(f);
        // A filled third field starts a new position. When it is empty, the line only carries more
        // triplets for the position read last.
        if (fields.size() > 4 && !fields[2].empty()) {
            Position p;
            p.multiplicity = std::stoi(fields[2]);
            // The file writes "@" for the letter after 'z', which the lists under test call 'A'.
            p.letter = fields[3] == "@" ? 'A' : fields[3][0];
            p.site = fields[4];
            entries.back().push_back(p);
        }
        if (entries.back().empty()) continue;
        // Collects each parenthesised group and drops the brackets, so "(x,y,z)" is stored as
        // "x,y,z", the spelling tripletText produces.
        for (std::size_t open = line.find('('); open != std::string::npos; open = line.find('(', open + 1)) {
            const std::size_t close = line.find(')', open);
            if (close == std::string::npos) break;
            entries.back().back().triplets.push_back(line.substr(open + 1, close - open - 1));
        }
    }
    // Guards against a file that opens but is cut short or has another layout.
    ASSERT_GT(entries.size(), 500u);

    // An entry's first triplet at generic parameter values gives one point of its
    // position; the position of ours that holds that point is the one to compare.
    auto evaluate = [](const std::string& text, std::array<double, 3>& point) {
        // Unrelated values, so that a point does not land on a more special position by accident,
        // as x = y or x = 1/4 would make it do.
        const std::array<double, 3> parameters{0.1311, 0.2417, 0.3523};
        std::stringstream ss(text);
        std::string part;
        for (int i = 0; i < 3; ++i) {
            // Fewer than three comma-separated parts make the triplet unreadable, and the caller
            // reports it as a difference.
            if (!std::getline(ss, part, ',')) return false;
            double value = 0.0;
            std::size_t k = 0;
            while (k < part.size()) {
                double sign = 1.0;
                // Consumes the sign so that the scan for the next one starts behind it. For
                // "-y+1/2" the terms are -0.2417 and +0.5, giving 0.2583.
                if (part[k] == '+' || part[k] == '-') sign = part[k++] == '-' ? -1.0 : 1.0;
                std::size_t e = k;
                while (e < part.size() && part[e] != '+' && part[e] != '-') ++e;
                std::string term = part.substr(k, e - k);
                k = e;
                double factor = 1.0;
                const char last = term.empty() ? 0 : term.back();
                if (last == 'x' || last == 'y' || last == 'z') {
                    // A bare letter keeps the factor 1, since there are no digits to convert; "2x"
                    // passes "2".
                    if (term.size() > 1) factor = std::stod(term.substr(0, term.size() - 1));
                    value += sign * factor * parameters[last - 'x'];
                } else if (!term.empty()) {
                    const std::size_t slash = term.find('/');
                    value += sign * (slash == std::string::npos
                                         ? std::stod(term)
                                         : std::stod(term.substr(0, slash)) / std::stod(term.substr(slash + 1)));
                }
            }
            point[i] = value;
        }
        return true;
    };
    auto liesOn = [](const WyckoffRecord& r, const std::array<double, 3>& f) {
        double sum = 0.0;
        for (int i = 0; i < 3; ++i) {
            double d = r.translation[i] - f[i];
            // Puts the point's own coordinates in as parameters and measures how far the result is
            // from the point. For "0,y,1/2" the point (0, 0.3, 0.5) leaves 0, while (0.1, 0.3,
            // 0.5) leaves -0.1 in x. This needs a representative that reproduces its own points,
            // which a permuted triplet like "z,x,y" does not, so the caller passes the first
            // record of a block.
            for (int j = 0; j < 3; ++j) d += r.coordinates[3 * j + i] * (f[j] - r.translation[j]);
            // Removes whole cells, so a point in a neighbouring cell still counts as lying on the
            // position.
            d -= std::round(d);
            sum += d * d;
        }
        return sum <= 1e-8;
    };
    // Reduces a site symbol to its characters regardless of direction: "m2m" and "2mm" both become
    // "2mm".
    auto sorted = [](std::string t) {
        std::sort(t.begin(), t.end());
        return t;
    };

    std::size_t matched = 0;
    std::vector<std::string> mismatches;
    for (const SpaceGroupSetting& row : SpaceGroupSettingTable::rows()) {
        const auto records = wyckoffPositionTable(row.code);
        if (records.empty()) continue;
        std::vector<std::size_t> starts;
        // Gives the index of each block's first record, ordered from the general position to 'a'.
        for (std::size_t i = 0; i < records.size(); i += records[i].multiplicity) starts.push_back(i);
        std::vector<std::string> general;
        // Relies on the general position coming first with one record per operator, as the
        // previous test asserts.
        for (int i = 0; i < row.operatorCount; ++i) general.push_back(tripletText(records[i]));

        // The most special position of ours whose representative some operator maps the
        // point onto (a special point lies on the general position too).
        auto positionOf = [&](const std::array<double, 3>& point) -> const WyckoffRecord* {
            // Runs backwards to reach 'a' first. The general position accepts any point, so
            // starting there would hide every special one.
            for (auto it = starts.rbegin(); it != starts.rend(); ++it) {
                const std::size_t s = *it;
                // The other table may list a different member of the same set first, so each image
                // of the point is tried against our representative.
                for (int g = 0; g < row.operatorCount; ++g) {
                    const SymmetryOperation& op = row.operators[g];
                    std::array<double, 3> image{};
                    for (int i = 0; i < 3; ++i) {
                        image[i] = op.translation[i];
                        for (int j = 0; j < 3; ++j) image[i] += op.rotation[3 * i + j] * point[j];
                    }
                    if (liesOn(records[s], image)) return &records[s];
                }
            }
            return nullptr;
        };

        // Codes ending in 00 are the standard settings: 22500 qualifies, 14601 does not.
        const bool standard =
            row.code % 100 == 0 &&
            std::find(knownLetterSwaps.begin(), knownLetterSwaps.end(), row.code) == knownLetterSwaps.end();
        // Survives only if no entry passes the general-position test; each candidate that fails
        // later overwrites it, so the report shows the last one tried.
        std::string firstDifference = "no entry with the same general position";
        bool found = false;
        for (const auto& entry : entries) {
            // The size test comes first for a reason: starts is never empty here, so an entry
            // without positions is dropped before front() is called on it.
            if (entry.size() != starts.size() || entry.front().multiplicity != row.operatorCount) continue;
            bool sameGeneral = true;
            // Containment is checked in one direction only, because our list also holds the
            // centring copies that the entry omits.
            for (const std::string& t : entry.front().triplets)
                sameGeneral = sameGeneral && std::find(general.begin(), general.end(), t) != general.end();
            if (!sameGeneral) continue;
            std::string difference;
            for (const Position& p : entry) {
                std::array<double, 3> point{};
                if (p.triplets.empty() || !evaluate(p.triplets.front(), point)) {
                    difference = std::string("unreadable position ") + p.letter;
                    break;
                }
                const WyckoffRecord* o = positionOf(point);
                // The null test must lead this chain, as the later branches dereference the
                // record. The remaining checks run from multiplicity to letter to site symbol, and
                // the first that fails is reported.
                if (!o) difference = std::string("no position holds ") + p.letter + " " + p.triplets.front();
                else if (o->multiplicity != p.multiplicity) difference = std::string("multiplicity of ") + p.letter;
                else if (standard && o->letter != p.letter)
                    difference = std::string("letter ") + o->letter + " vs " + p.letter;
                else if (standard ? siteOf(*o) != p.site : sorted(siteOf(*o)) != sorted(p.site))
                    difference = std::string("site of ") + o->letter + ": " + siteOf(*o) + " vs " + p.site;
                if (!difference.empty()) break;
            }
            // One fully agreeing entry is enough, and the search ends there.
            if (difference.empty()) {
                found = true;
                break;
            }
            firstDifference = difference;
        }
        if (found) ++matched;
        else mismatches.push_back(std::to_string(row.code) + " " + std::string(row.hall) + ": " + firstDifference);
    }
    std::string report;
    for (const std::string& m : mismatches) report += m + "\n";
    // The same count as the number of non-empty lists in the previous test, so not one setting may
    // lack a matching entry.
    EXPECT_EQ(matched, 527u) << report;
}

}  // namespace
