/*
 * Checks the SHELX reader at two levels: full loads, which show what reaches the finished
 * structure, and direct parses of short texts, which expose the parse state and its error list.
 * Besides plain reading, the tests cover values that depend on earlier lines, such as free
 * variables, riding hydrogens and element indices. They also cover how lattice type and symmetry
 * operations together select a space group setting, and which difference peaks become atoms.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "io/formats/SymmetryOperationParser.h"
#include "io/readers/ShelxReader.h"
#include "IoTestSupport.h"

using namespace iotest;

namespace {

// Indexes the asymmetric unit by atom name. The map sorts its keys, so iteration is alphabetical
// and not in file order, and of two sites with the same name only the later would remain.
std::map<std::string, std::uint32_t> sitesByName(Structure& structure) {
    std::map<std::string, std::uint32_t> out;
    for (std::uint32_t id : listOf(structure, &EntityListCache::asymmetricUnitAtoms)) {
        out[EntityHandle(&structure, id).name()] = id;
    }
    return out;
}

// Counters start fresh on each call. The state belongs to the caller, who reads atoms and errors
// from it even when the parse returns false.
bool parse(const std::string& text, ShelxParseState& state, ShelxReaderOptions options = {}) {
    ShelxCounters counters;
    return parseShelxText(text, options, counters, state);
}

// The second field of an atom line is a 1-based index into SFAC, so with this header 1 is carbon,
// 2 is oxygen and 3 is an error.
const std::string kHeader = "CELL 0.71 10 10 10 90 90 90\nSFAC C O\n";

}  // namespace

TEST(ShelxReaderTest, RefinementResultOpensWithCellSymmetryAndAtoms) {
    const Loaded loaded = load(fixture("shelx/molecule.res"));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    EXPECT_EQ(loaded.result.formatId, 8);
    auto structure = loaded.structure();
    EXPECT_EQ(title(*structure), "mol in P2(1)/c");
    EXPECT_EQ(structure->sceneContext()->note, "A made-up refinement result for the reader tests\nsecond remark line");
    const Scene::UnitCellContext& cell = *structure->unitCellContext();
    EXPECT_EQ(cell.settingCode, 1400);
    // The standard uncertainties come from the file too; index 1 is the b axis here and β on the
    // next line.
    EXPECT_NEAR(cell.dimensionsESD[1], 0.003, 1e-12);
    EXPECT_NEAR(cell.anglesESD[1], 0.02, 1e-12);
    // TWIN, SUMP and the FRAG … FEND block are no atoms; neither is the peak after END.
    const auto sites = sitesByName(*structure);
    std::vector<std::string> names;
    for (const auto& [name, id] : sites) {
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"C1", "C2A", "C2B", "H1", "N1", "O1"}));
    // The general position of P2(1)/c has multiplicity 4, so six sites give 24 atoms.
    EXPECT_EQ(listOf(*structure, &EntityListCache::unitCellAtoms).size(), 24u);
    std::shared_lock lock(structure->registryMutex);
    // The two parts of the disordered C2 share one free variable's worth of occupancy: 0.62 + 0.38
    // = 1. A fully occupied site such as O1 carries no occupancy component at all, so code reading
    // it must expect null.
    EXPECT_NEAR(component<Scene::OccupancyComponent>(*structure, sites.at("C2A"))->value, 0.62f, 1e-6);
    EXPECT_NEAR(component<Scene::OccupancyComponent>(*structure, sites.at("C2B"))->value, 0.38f, 1e-6);
    EXPECT_EQ(component<Scene::OccupancyComponent>(*structure, sites.at("O1")), nullptr);
    // O1 was written over two lines; its U12 is the last field of the file's order.
    const auto* o1 = component<Scene::AtomDisplacementComponent>(*structure, sites.at("O1"));
    ASSERT_NE(o1, nullptr);
    EXPECT_NEAR(o1->tensor[2], 0.029, 1e-12);
    EXPECT_NEAR(o1->tensor[3], 0.002, 1e-12);
    EXPECT_NEAR(o1->tensor[5], -0.001, 1e-12);
    // H1 rides on C1: 1.2 × (U11 + U22 + U33 + 2 U13 cos β) / 3.
    const double ueq = (0.026 + 0.028 + 0.027 + 2 * 0.001 * std::cos(90 * M_PI / 180) +
                        2 * 0.004 * std::cos(104.25 * M_PI / 180)) / 3;
    const auto* h1 = component<Scene::AtomDisplacementComponent>(*structure, sites.at("H1"));
    ASSERT_NE(h1, nullptr);
    // With β = 104.25° the cross term is 2 * 0.004 * -0.246, about -0.00197. That makes Ueq about
    // 0.02634 and the value for H1 about 0.0316.
    EXPECT_NEAR(h1->tensor[0], 1.2 * ueq, 1e-9);
    EXPECT_EQ(component<Scene::AtomDataComponent>(*structure, sites.at("H1"))->atomicNumber, 1);
    EXPECT_EQ(component<Scene::AtomIDComponent>(*structure, sites.at("O1"))->serial, 1);
    EXPECT_EQ(loaded.result.postLoadFlags[5], 1);
    EXPECT_EQ(loaded.result.postLoadFlags[29], 1);
}

TEST(ShelxReaderTest, LatticeTypeAndSymmetryGiveTheSetting) {
    const SymmetryOperation p21c = parseSymmetryOperation("-X, 1/2+Y, 1/2-Z");
    struct Case {
        // As in the LATT instruction, the size gives the centring and a positive sign adds an
        // inversion centre. With no operations, -1 is therefore P 1 (100) and 1 is P -1 (200).
        std::int8_t latt;
        std::vector<SymmetryOperation> symm;
        std::int16_t code;
    };
    // A code of 0 means no setting matched. Rhombohedral centring (3) without a threefold axis
    // matches none, and neither does the short list of F operations in the last row. Writing out
    // the identity changes nothing, and P2(1)/c needs just one operation because the centre
    // supplies the rest.
    const Case cases[] = {
        {-1, {}, 100},
        {1, {}, 200},
        {3, {}, 0},
        {-3, {}, 0},
        {7, {}, 203},
        {1, {p21c}, 1400},
        {-1, {parseSymmetryOperation("X,Y,Z")}, 100},
        {4, {parseSymmetryOperation("-X,-Y,Z"), parseSymmetryOperation("-X,Y,-Z"), parseSymmetryOperation("Z,X,Y"),
             parseSymmetryOperation("Y,X,-Z")},
         0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shelxSettingCode(c.latt, c.symm), c.code) << int(c.latt);
    }
    // F m -3 m from its generators is the full group once completed, not a subset.
    std::vector<SymmetryOperation> generators;
    for (const char* text : {"-X,-Y,Z", "-X,Y,-Z", "X,-Y,-Z", "Z,X,Y", "Y,Z,X", "-Z,-X,Y", "-Y,Z,-X", "Z,-X,-Y",
                             "-Y,-Z,X", "-Z,X,-Y", "Y,-Z,-X", "Y,X,-Z", "-Y,-X,-Z", "Y,-X,Z", "-Y,X,Z", "X,Z,-Y",
                             "-X,Z,Y", "-X,-Z,-Y", "X,-Z,Y", "Z,Y,-X", "Z,-Y,X", "-Z,Y,X", "-Z,-Y,-X"}) {
        generators.push_back(parseSymmetryOperation(text));
    }
    // The 23 operations and the implied identity make 24. The inversion centre doubles them and
    // the F centring multiplies by four: 24 * 2 * 4 = 192, the full general position of F m -3 m.
    EXPECT_EQ(shelxSettingCode(4, generators), 22500);
}

TEST(ShelxReaderTest, FreeVariablesAndRidingHydrogens) {
    ShelxParseState state;
    ASSERT_TRUE(parse(kHeader + "FVAR 1.0 0.6\nC1 1 0.1 0.2 0.3 21 0.02\nC2 1 0.1 0.2 0.4 -21 0.02\n"
                                "C3 1 0.1 0.2 0.5 11.0\nC4 1 0.1 0.2 0.6 10.5\nC5 1 0.1 0.2 0.7 31\n"
                                "H1 1 0.1 0.2 0.8 11 -1.2\n"
                                "C6 1 0 0 0 11 0.05 0.05 0.05 0 0 0\nH2 1 0 0 0.1 11 -1.2\n",
                      state));
    ASSERT_EQ(state.atoms.size(), 8u);
    // Occupancy 21 means 1 times free variable 2, which FVAR sets to 0.6.
    EXPECT_NEAR(state.atoms[0].sof, 0.6, 1e-12);
    // The negative form, -21, uses one minus the variable: 1 - 0.6 = 0.4.
    EXPECT_NEAR(state.atoms[1].sof, 0.4, 1e-12);
    // A leading 10 marks a fixed value and is taken off: 11.0 gives 1.0, and 10.5 below gives 0.5.
    EXPECT_EQ(state.atoms[2].sof, 1.0);
    EXPECT_NEAR(state.atoms[3].sof, 0.5, 1e-12);
    // FVAR lists only two variables, so the reference to a third cannot be resolved and the number
    // stays as written.
    EXPECT_EQ(state.atoms[4].sof, 31.0);
    EXPECT_EQ(state.atoms[5].displacement, ShelxAtomRecord::Displacement::None);  // before any Uani
    // H2 follows the anisotropic C6, whose three equal diagonal terms in a cubic cell give Ueq =
    // 0.05, so 1.2 * 0.05 = 0.06.
    EXPECT_NEAR(state.atoms[7].uiso, 0.06, 1e-12);
}

TEST(ShelxReaderTest, InstructionErrors) {
    struct Case {
        std::string text;
        std::vector<std::string> errors;
    };
    // A faulty line ends the parse with its single message. The last three rows have no faulty
    // line, so they reach the checks at the end of the text, which add the general message after
    // the specific one. In the final row each angle is possible alone, but 60 + 60 is less than
    // 170, so no cell can be built.
    const Case cases[] = {
        {"CELL 0.71 1 1 1 90 90 90\nCELL 0.71 1 1 1 90 90 90\n", {"Cell parameters already defined."}},
        {"CELL 0.71 1 1 1 90 90\n", {"Error while parsing the CELL parameters."}},
        {"CELL 0.71 0 1 1 90 90 90\n", {"Error while parsing the CELL parameters."}},
        {"ZERR 4 0.1 0.1 0.1 0 0 0\nZERR 4 0.1 0.1 0.1 0 0 0\n", {"ZERR parameters already defined."}},
        {"ZERR 4 0.1 -0.1 0.1 0 0 0\n", {"Error while parsing the ZERR parameters."}},
        {"LATT 0\n", {"Error while parsing the LATT parameter."}},
        {"LATT 8\n", {"Error while parsing the LATT parameter."}},
        {"LATT 1 2\n", {"Error while parsing the LATT parameter."}},
        {"LATT one\n", {"Error while parsing the LATT parameter."}},
        {"LATT 1\nLATT 1\n", {"LATT parameter already defined."}},
        {"SFAC C\nSFAC O\n", {"SFAC parameter already defined."}},
        {"SFAC C 2.31 20.84\n", {"Error while parsing the SFAC parameter."}},
        {"SYMM X, Y\n", {"Error while parsing the SYMM parameter."}},
        {"FVAR 1.0 x\n", {"Invalid FVAR command found."}},
        {"CELL 0.71 1 1 1 90 90 90\nC1 1 0 0 0\n", {"Error while parsing atom instructions: SFAC command not found."}},
        {"SFAC C\nC1 1 0 0 0\n", {"Error while parsing atom instructions: CELL data has not been read."}},
        {kHeader + "C1 3 0 0 0\n", {"Error while parsing atom instructions."}},
        {kHeader + "C1 1 0 0 0 1 0.1 0.2 0.3 0.4 0.5 x\n", {"Error while parsing atom instructions."}},
        {"LATT 3\nCELL 0.71 1 1 1 90 90 90\n",
         {"Error in determining the space group.", "Crystallographic data missing in file."}},
        {"SFAC C\nLATT 1\n", {"Unit cell data not found.", "Crystallographic data missing in file."}},
        {"CELL 0.71 10 10 10 60 60 170\n", {"Invalid cell parameters found.", "Crystallographic data missing in file."}},
    };
    for (const Case& c : cases) {
        // A new state for each row: it remembers which instructions were seen, and reuse would
        // raise "already defined" errors.
        ShelxParseState state;
        EXPECT_FALSE(parse(c.text, state)) << c.text;
        EXPECT_EQ(state.errors, c.errors) << c.text;
    }
    // Not errors: unknown instructions, a keyword without its argument, text after END.
    ShelxParseState fine;
    // The header has already set the cell, so a second CELL with values would fail; without an
    // argument the keyword is skipped.
    EXPECT_TRUE(parse(kHeader + "CELL\nWHAT 1 2 3\nC1 1 0.1 0.2 0.3\nEND\nnonsense 1 2 3\n", fine));
    EXPECT_EQ(fine.atoms.size(), 1u);
}

TEST(ShelxReaderTest, AnglesThatPassTheCellLineButNotTheCellTest) {
    TempFolder folder;
    const Loaded loaded = load(folder.write("flat.res", "CELL 0.71 10 10 10 90 90 200\nSFAC C\nC1 1 0 0 0\n"));
    EXPECT_EQ(loaded.result.status, LoadStatus::InvalidFormat);
    // The load reports parser errors as one text, a heading followed by one dash line per message.
    EXPECT_EQ(loaded.result.errorText, "Error:\n- Crystallographic data missing in file.\n");
}

TEST(ShelxReaderTest, PeaksAreSkippedByDefaultAndReadOnRequest) {
    // For a Q atom the last field is the peak height. The Q must be upper case, which is why q2 is
    // no peak.
    const std::string text = kHeader + "C1 1 0.1 0.2 0.3\nQ1 1 0.5 0.5 0.5 11 0.05 0.85\nq2 1 0.2 0.2 0.2\nEND\n"
                                       "Q3 1 0.3 0.3 0.3 11 0.05 0.40\nQ4 1 0.4 0.4 0.4 11 0.05 0.10\n";
    ShelxParseState defaults;
    ASSERT_TRUE(parse(text, defaults));
    ASSERT_EQ(defaults.atoms.size(), 2u);  // C1, and q2 which is an ordinary atom
    EXPECT_EQ(defaults.atoms[1].label, "q2");

    ShelxReaderOptions options;
    options.readPastEnd = 1;
    options.maxPeaks = 10;
    options.minPeakHeight = 0.2f;
    ShelxParseState peaks;
    ASSERT_TRUE(parse(text, peaks, options));
    // In file order these are C1, Q1, q2 and Q3. Q1 (0.85) and Q3 (0.40) pass the 0.2 limit, and
    // q2 needs no height because the limit applies only to peaks.
    ASSERT_EQ(peaks.atoms.size(), 4u);
    EXPECT_TRUE(peaks.atoms[1].peak);
    EXPECT_EQ(peaks.atoms[1].note, "0.85 e/A³");
    EXPECT_EQ(peaks.atoms[3].label, "Q3");  // Q4 is below the height limit
}
