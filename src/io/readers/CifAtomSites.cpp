/*
 * Turns the atom loops of a CIF block into scene atoms and lookup data: site rows become
 * asymmetric-unit atoms, type rows fill oxidationNumbers, and anisotropic rows fill
 * anisotropicParameters. Each loop reader finds its columns by upper-case header name, checks that
 * the values fill whole rows, and sets a flag on the block once it succeeds, so a second loop of
 * that kind is refused. Sites are parsed in parallel into SiteRow records, reported in file order
 * on one thread, created as one batch, and then given their components under registryMutex.
 * Oxidation numbers from the type loop reach atoms here if that loop was read first; otherwise the
 * sites' labels and type symbols are kept in siteTypeSymbols.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "io/readers/CifReader.h"
#include "io/readers/CifText.h"
#include "io/readers/ReaderSupport.h"
#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/reference/ElementTables.h"
#include "scene/reference/UnitCellAtoms.h"
#include "scene/text/CifLoopValues.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

// The largest size_t, so it also fails a plain "column < row.size()" test; the calc flag and
// multiplicity reads below rely on that test alone.
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

// Matches exactly, case included, so headers have to come in upper case like the names asked for.
// Of repeated headers the first wins.
std::size_t columnOf(const std::vector<std::string>& headers, std::string_view name) {
    for (std::size_t i = 0; i < headers.size(); ++i) {
        if (headers[i] == name) {
            return i;
        }
    }
    return kNoColumn;
}

// CIF writes "." for a value that does not apply and "?" for one that is not known; both count as
// no value here.
bool isUnknown(std::string_view token) { return token == "." || token == "?"; }

// Stops at two because element symbols have at most two letters: "Fe3+" gives 2, "O2-" gives 1,
// and "OW1" gives 2 although OW is no element.
std::size_t leadingLetters(std::string_view text) {
    std::size_t n = 0;
    while (n < text.size() && n < 2 && isAsciiLetter(text[n])) {
        ++n;
    }
    return n;
}

// One row of the site loop as read, before it is reported or becomes an atom.
struct SiteRow {
    // The threads that parse rows only record what happened; the file-order pass turns it into
    // messages. Skipped rows vanish silently, dummies are gathered into one warning, and either
    // bad outcome ends the loop with an error.
    enum class Outcome : std::uint8_t { Atom, Skipped, Dummy, BadCoordinate, BadOccupancy };
    Outcome outcome = Outcome::Atom;
    std::uint8_t axis = 0;  // of a bad coordinate
    // Element 0 means none was determined. Such a row still becomes an atom, with a warning.
    CifElement element{};
    // Kept apart from the number because 0 is a valid oxidation state.
    bool hasOxidation = false;
    std::int8_t oxidation = 0;
    bool hasIsotropic = false;
    std::uint8_t hydrogens = 0;
    Scene::Vec3d fractional{};
    // Stays 1.0 when the column is absent or its value unknown; an atom gets an occupancy
    // component only for another value.
    double occupancy = 1.0;
    // Already multiplied by the B-to-U factor where one applies, and above zero whenever
    // hasIsotropic is set.
    double isotropic = 0.0;
    std::uint16_t multiplicity = 0;  // 0: not given
};

// Placeholders some databases list among the sites: the calc flag "dum" (its coordinates
// mean nothing), or the coordinates -1, -1, -1 with an occupancy no site can have.
bool isDummyFlag(std::string_view calcFlag) { return toLowerCopy(calcFlag) == "dum"; }
// Both halves must hold: a site at -1, -1, -1 with occupancy 1.0 is kept. The exact comparison
// works because -1 has an exact double value.
bool isPlaceholderSite(const Scene::Vec3d& fractional, double occupancy) {
    return fractional[0] == -1.0 && fractional[1] == -1.0 && fractional[2] == -1.0 && (occupancy < 0.0 || occupancy > 1.0);
}

// The dummy-site warning names this many and counts the rest.
constexpr std::size_t kNamedDummySites = 8;

}  // namespace

// Tries readings from the strictest to the loosest and returns the first that names an element, so
// the order of the branches matters. The same function serves type symbols ("Fe3+") and, where a
// loop has no type column, site labels ("C12"). If nothing matches, the empty result comes back.
CifElement elementOfCifSymbol(std::string_view text) {
    if (const std::uint8_t z = elementFromSymbol(text); z != 0) {
        return {z, 0};
    }
    const std::size_t letters = leadingLetters(text);
    const std::string_view symbol = text.substr(0, letters);
    const std::string_view rest = text.substr(letters);
    // True for letters followed by 0, or by one digit from 1 to 9 and a sign: "Ca2+" leaves "2+"
    // and passes, while "C12" leaves "12" and waits for the digit branch below.
    const auto charged = [&]() -> bool {
        if (letters == 0 || rest.empty()) {
            return false;
        }
        if (rest[0] == '0') {
            return true;
        }
        return rest.size() >= 2 && rest[0] >= '1' && rest[0] <= '9' && (rest[1] == '+' || rest[1] == '-');
    };
    if (charged()) {
        // Letters that name no element fall through to the later readings instead of ending the
        // search.
        if (const std::uint8_t z = elementFromSymbol(symbol); z != 0) {
            return {z, 0};
        }
    }
    // The sign-first form of a charge, as in "O-2", whose rest is "-2".
    if (letters > 0 && rest.size() >= 2 && (rest[0] == '+' || rest[0] == '-') && isDigit(rest[1])) {
        if (const std::uint8_t z = elementFromSymbol(symbol); z != 0) {
            return {z, 0};
        }
    }
    // A sign with no digit after it, as in "Na+".
    if (letters > 0 && !rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        if (const std::uint8_t z = elementFromSymbol(symbol); z != 0) {
            return {z, 0};
        }
    }
    // Water has to be recognised before the looser readings. "OH2" would otherwise end as a bare
    // oxygen without its two hydrogens, and "Wat1" could come down to its first letter, W, which
    // is tungsten.
    if (text == "OH2" || startsWithNoCase(text, "wat")) {
        return {8, 2};
    }
    if (text == "OH") {
        return {8, 1};
    }
    // Numbered labels: "C12" splits into "C" and "12" and gives carbon.
    if (letters > 0 && !rest.empty() && isDigit(rest[0])) {
        if (const std::uint8_t z = elementFromSymbol(symbol); z != 0) {
            return {z, 0};
        }
    }
    // Whatever follows is ignored from here on. Two characters are tried before one, so "Cab"
    // gives Ca rather than C.
    if (text.size() >= 2) {
        if (const std::uint8_t z = elementFromSymbol(text.substr(0, 2)); z != 0) {
            return {z, 0};
        }
    }
    // Reached by labels such as "OW1", where OW names no element and the first letter gives
    // oxygen.
    if (!text.empty()) {
        if (const std::uint8_t z = elementFromSymbol(text.substr(0, 1)); z != 0) {
            return {z, 0};
        }
    }
    return {};
}

// Adds one atom for each usable row of the site loop. It locks registryMutex itself, so the caller
// must not hold it. On a bad coordinate or occupancy it returns false with block.sitesRead unset,
// but the atoms of the rows before the bad one stay in the structure.
bool CifReader::readAtomSites(CifBlock& block, Structure& structure, const std::vector<std::string>& headers,
                              const std::vector<std::string_view>& dataLines) {
    const std::string title = structureTitle(structure);
    if (block.sitesRead == 1) {
        addError(fmt::format("Atom site definitions in structure '{:s}' have been already read.", title));
        return false;
    }
    const std::size_t label = columnOf(headers, "_ATOM_SITE_LABEL");
    const std::size_t type = columnOf(headers, "_ATOM_SITE_TYPE_SYMBOL");
    const std::size_t xyz[3] = {columnOf(headers, "_ATOM_SITE_FRACT_X"), columnOf(headers, "_ATOM_SITE_FRACT_Y"),
                                columnOf(headers, "_ATOM_SITE_FRACT_Z")};
    const std::size_t occupancyColumn = columnOf(headers, "_ATOM_SITE_OCCUPANCY");
    // A type-loop name looked for among the site headers. When it is here, each row's own number
    // is used and the oxidationNumbers table is not consulted.
    const std::size_t oxidationColumn = columnOf(headers, "_ATOM_TYPE_OXIDATION_NUMBER");
    const std::size_t bColumn = columnOf(headers, "_ATOM_SITE_B_ISO_OR_EQUIV");
    const std::size_t uColumn = columnOf(headers, "_ATOM_SITE_U_ISO_OR_EQUIV");
    const std::size_t adpTypeA = columnOf(headers, "_ATOM_SITE_ADP_TYPE");
    const std::size_t adpTypeB = columnOf(headers, "_ATOM_SITE_THERMAL_DISPLACE_TYPE");
    const std::size_t hydrogenColumn = columnOf(headers, "_ATOM_SITE_ATTACHED_HYDROGENS");
    const std::size_t calcFlagColumn = columnOf(headers, "_ATOM_SITE_CALC_FLAG");
    const std::size_t multiplicityColumn = columnOf(headers, "_ATOM_SITE_SYMMETRY_MULTIPLICITY");
    std::size_t adpType = kNoColumn;
    // With both names present the later column wins. The case needs its own test because kNoColumn
    // is the largest value and would win a plain maximum.
    if (adpTypeA != kNoColumn && adpTypeB != kNoColumn) {
        adpType = adpTypeA > adpTypeB ? adpTypeA : adpTypeB;
    } else {
        adpType = adpTypeA != kNoColumn ? adpTypeA : adpTypeB;
    }
    // The type column is not required; without it the label supplies the element.
    if (label == kNoColumn || xyz[0] == kNoColumn || xyz[1] == kNoColumn || xyz[2] == kNoColumn) {
        addError(fmt::format("Atom loop in structure '{:s}' does not contain necessary data (_atom_site_label, "
                             "_atom_site_fract_x, _atom_site_fract_y, _atom_site_fract_z).",
                             title));
        return false;
    }
    // A B column is preferred when the loop has both B and U; its values are scaled to U, and U
    // values are taken as they are.
    const bool bPresent = bColumn != kNoColumn;
    const std::size_t isoColumn = bPresent ? bColumn : uColumn;
    const double defaultFactor = bPresent ? kBToUFactor : 1.0;
    const CifLoopValues values(dataLines);
    if (!values.fillsRows(headers.size())) {
        addError("Missing columns in loop for atom sites.");
        return false;
    }
    static constexpr const char* kAxisNames[3] = {"x", "y", "z"};
    const std::size_t columns = headers.size();
    const std::size_t rows = values.rowCount(columns);
    // Implies that the type column exists, so the lookup inside the loop may use row[type] without
    // testing again.
    const bool typesFromLoop = type != kNoColumn && block.atomTypesRead == 1 && oxidationColumn == kNoColumn;
    // Every row is read on its own, in blocks the cores take in turn; what a row reports and the atoms it
    // makes then follow in file order, so messages and atoms come as a row-by-row read
    // gives them.
    // Each row's record is made by the thread that reads the row.
    UntouchedArray<SiteRow> parsed(rows);
    forEachBlock(rows, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t r = begin; r < end; ++r) {
            const std::span<const std::string_view> row = values.row(r, columns);
            // Constructed before any early exit, because the file-order pass reads the outcome of
            // every row up to a failure. Each thread writes only the records of its own rows, so
            // no lock is needed.
            SiteRow& site = parsed.construct(r);
            const std::string_view siteLabel = row[label];
            // An unknown type drops the row even if its label names an element.
            if ((type != kNoColumn && isUnknown(row[type])) || isUnknown(siteLabel)) {
                site.outcome = SiteRow::Outcome::Skipped;
                continue;
            }
            // Tested before the coordinates are parsed: a dummy's coordinates may be unreadable,
            // and that would fail the whole loop.
            if (calcFlagColumn < row.size() && isDummyFlag(row[calcFlagColumn])) {
                site.outcome = SiteRow::Outcome::Dummy;
                continue;
            }
            site.element = elementOfCifSymbol(type != kNoColumn ? row[type] : siteLabel);
            for (std::size_t k = 0; k < 3; ++k) {
                double uncertainty = 0.0;
                if (!parseValueWithUncertainty(row[xyz[k]], site.fractional[k], uncertainty)) {
                    site.outcome = SiteRow::Outcome::BadCoordinate;
                    site.axis = static_cast<std::uint8_t>(k);
                    break;
                }
                // Only the digits as written tell 0.0833 (1/12) from a refined 0.0831.
                site.fractional[k] = snapWrittenCoordinate(site.fractional[k], writtenDecimalsOf(row[xyz[k]]));
            }
            // The break above leaves only the axis loop; this ends the row.
            if (site.outcome != SiteRow::Outcome::Atom) {
                continue;
            }
            if (occupancyColumn != kNoColumn && occupancyColumn < row.size() && !isUnknown(row[occupancyColumn])) {
                double uncertainty = 0.0;
                if (!parseValueWithUncertainty(row[occupancyColumn], site.occupancy, uncertainty)) {
                    site.outcome = SiteRow::Outcome::BadOccupancy;
                    continue;
                }
            }
            // Has to follow the occupancy, which is half of the test.
            if (isPlaceholderSite(site.fractional, site.occupancy)) {
                site.outcome = SiteRow::Outcome::Dummy;
                continue;
            }
            // An unreadable count, or one outside 1..192, leaves 0 for "not given" and does not
            // fail the row.
            if (multiplicityColumn < row.size()) {
                std::uint64_t count = 0;
                if (parseUnsignedStrict(row[multiplicityColumn], count) && count > 0 && count <= 192) {
                    site.multiplicity = static_cast<std::uint16_t>(count);
                }
            }
            if (oxidationColumn != kNoColumn && oxidationColumn < row.size()) {
                std::int32_t value = 0;
                if (parseIntStrict(row[oxidationColumn], value)) {
                    // Keeps the low eight bits: -2 becomes 0xFE and reads back as -2, while values
                    // outside -128..127 wrap.
                    site.oxidation = static_cast<std::int8_t>(static_cast<std::uint8_t>(value & 0xFF));
                    site.hasOxidation = true;
                }
            } else if (typesFromLoop) {
                // Found by the exact text of the type symbol, so "Fe3+" and "Fe" are separate
                // entries. A symbol without an entry leaves the atom with no oxidation state. The
                // table is only read here, which lets the threads share it.
                if (const auto found = oxidationNumbers.find(std::string(row[type])); found != oxidationNumbers.end()) {
                    site.oxidation = found->second;
                    site.hasOxidation = true;
                }
            }
            if (isoColumn != kNoColumn && isoColumn < row.size()) {
                bool use = true;
                double factor = defaultFactor;
                // A displacement type other than Uiso or Biso, such as Uani, turns the isotropic
                // value off, since the atom is not described by it.
                if (adpType != kNoColumn && adpType < row.size()) {
                    const std::string kind = toUpperCopy(row[adpType]);
                    if (kind == "UISO") {
                        // The column name decides for Uiso: values in a B column are still
                        // converted.
                        factor = bPresent ? kBToUFactor : 1.0;
                    } else if (kind == "BISO") {
                        // Biso converts even when the values stand in the U column.
                        factor = kBToUFactor;
                    } else {
                        use = false;
                    }
                }
                double value = 0.0;
                double uncertainty = 0.0;
                // A zero, negative or unreadable value means no isotropic displacement, not an
                // error.
                if (use && parseValueWithUncertainty(row[isoColumn], value, uncertainty) && value > 0.0) {
                    site.hasIsotropic = true;
                    site.isotropic = factor * value;
                }
            }
            // Starts from the hydrogens the symbol implies, 2 for "OH2". A readable column value
            // below 256 then replaces that count, even when it is 0.
            site.hydrogens = site.element.element == 0 ? std::uint8_t{0} : site.element.hydrogens;
            if (hydrogenColumn != kNoColumn && hydrogenColumn < row.size()) {
                std::uint64_t count = 0;
                if (parseUnsignedStrict(row[hydrogenColumn], count) && count < 256) {
                    site.hydrogens = static_cast<std::uint8_t>(count);
                }
            }
        }
    });

    std::vector<std::size_t> made;  // the rows that become atoms, in order
    made.reserve(rows);
    bool failed = false;
    std::string dummies;
    std::size_t dummyCount = 0;
    for (std::size_t r = 0; r < rows && !failed; ++r) {
        const SiteRow& site = parsed[r];
        if (site.outcome == SiteRow::Outcome::Skipped) {
            continue;
        }
        const std::span<const std::string_view> row = values.row(r, columns);
        const std::string_view siteLabel = row[label];
        // Handled before the element check: a row flagged "dum" still has element 0 and would draw
        // a warning about its type as well.
        if (site.outcome == SiteRow::Outcome::Dummy) {
            // Counts every dummy but names the first eight; with 11 of them the text ends in " and
            // 3 more".
            if (dummyCount++ < kNamedDummySites) {
                dummies += fmt::format("{:s}'{:s}'", dummies.empty() ? "" : ", ", siteLabel);
            }
            continue;
        }
        // Comes before the failure checks, so a row with both problems gives its warning first and
        // then its error.
        if (site.element.element == 0) {
            addWarning(fmt::format("Could not determine atom type of atom site '{:s}' in structure '{:s}'.",
                                   siteLabel, title));
        }
        if (site.outcome == SiteRow::Outcome::BadCoordinate) {
            addError(fmt::format("Could not parse fractional {:s}-coordinate of atom site '{:s}' in structure "
                                 "'{:s}'.",
                                 kAxisNames[site.axis], siteLabel, title));
            failed = true;
            break;
        }
        if (site.outcome == SiteRow::Outcome::BadOccupancy) {
            addError(fmt::format("Could not parse occupancy of atom site '{:s}' in structure '{:s}'.", siteLabel,
                                 title));
            failed = true;
            break;
        }
        made.push_back(r);
    }
    // The type loop has not been read and the rows carry no number of their own, so label and type
    // symbol are recorded for the rows that become atoms.
    if (oxidationColumn == kNoColumn && type != kNoColumn && block.atomTypesRead != 1) {
        siteTypeSymbols.addMany(made.size(), [&](std::size_t k) {
            const std::span<const std::string_view> row = values.row(made[k], columns);
            return std::pair<std::string_view, std::string_view>(row[label], row[type]);
        });
    }

    if (dummyCount > 0) {
        if (dummyCount > kNamedDummySites) {
            dummies += fmt::format(" and {:d} more", dummyCount - kNamedDummySites);
        }
        addWarning(fmt::format("The dummy sites of structure '{:s}' are left out: {:s}.", title, dummies));
    }
    // The atoms of the rows read before a failure are made as well, as a row-by-row read
    // leaves them.
    // Each slot is first written by the thread that fills it.
    UntouchedArray<std::uint8_t> elements(made.size());
    UntouchedArray<Scene::Vec3d> positions(made.size());
    UntouchedArray<std::string_view> names(made.size());
    forEachChunk(made.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t k = begin; k < end; ++k) {
            const std::size_t r = made[k];
            elements.construct(k, parsed[r].element.element);
            positions.construct(k, parsed[r].fractional);
            names.construct(k, values.row(r, columns)[label]);
        }
    });
    // Done before registryMutex is taken below. From here on atoms[k] belongs to row made[k], and
    // both passes depend on that pairing.
    const std::vector<std::uint32_t> atoms = structure.atomManager.createMany(
        std::span<const std::uint8_t>(elements.data(), elements.size()),
        std::span<const Scene::Vec3d>(positions.data(), positions.size()),
        std::span<const std::string_view>(names.data(), names.size()), AtomKind::AsymmetricUnit);
    {
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        // A site with nothing beyond its number and place, whose values are all its own and
        // read by no copy, is set up on every core: its storages keep their layout and no
        // listener waits to be told. The others follow one after another, in file order.
        // Numbers and places are stored through the storages below, past their edit counts.
        structure.cellAtomIndex.markStale();
        // Taken once before the parallel pass so that a number follows from k alone. siteCounter
        // is not reset here, so numbering goes on from any sites counted before.
        const std::size_t firstNumber = siteCounter;
        auto* numbers = registry.find<Scene::AtomIDComponent>();
        auto* fractions = registry.find<Scene::FractionalCoordinateComponent>();
        auto* tuples = registry.find<Scene::CellTupleComponent>();
        // A missing storage or one with listeners rules out the parallel pass, because writing
        // through the pointers would tell no listener. All atoms then take the one-by-one path.
        const auto quiet = [](ecs::SparseSet* storage) {
            return storage != nullptr && storage->onUpdate().empty() && storage->onConstruct().empty();
        };
        // Bytes rather than vector<bool>, whose packed bits could not be written by several
        // threads at once.
        std::vector<std::uint8_t> done(atoms.size(), 0);
        if (quiet(numbers) && quiet(fractions) && quiet(tuples)) {
            forEachChunk(atoms.size(), 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
                for (std::size_t k = begin; k < end; ++k) {
                    const SiteRow& site = parsed[made[k]];
                    const ecs::Entity e = toEntity(atoms[k]);
                    auto* number = numbers->tryGet(e);
                    auto* f = fractions->tryGet(e);
                    auto* tuple = tuples->tryGet(e);
                    // Anything that needs a further component, a setter or a reader's notice is
                    // left with done at 0 for the loop below.
                    if ((occupancyColumn != kNoColumn && site.occupancy != 1.0) || site.hasOxidation ||
                        site.hasIsotropic || site.hydrogens != 0 || number == nullptr || f == nullptr ||
                        tuple == nullptr || registry.hasReaders(e))
                        continue;
                    // The same number the one-by-one loop reaches: with 5 sites counted before, k
                    // = 0 gives 6.
                    const auto id = static_cast<std::int32_t>(firstNumber + k + 1);
                    *number = Scene::AtomIDComponent{id, id};
                    *f = Scene::FractionalCoordinateComponent{site.fractional};
                    *tuple = Scene::CellTupleComponent{Scene::latticeCellOf(site.fractional)};
                    done[k] = 1;
                }
            });
        }
        // Visits finished atoms too, so that siteCounter stays in step with the numbers given out
        // and multiplicities are stored on one thread, where the vector can grow.
        for (std::size_t k = 0; k < atoms.size(); ++k) {
            const SiteRow& site = parsed[made[k]];
            ++siteCounter;
            if (done[k] != 0) {
                if (site.multiplicity != 0) {
                    // Indexed by site number minus one. It grows only when a site gives a
                    // multiplicity, so it can be shorter than siteCounter, and the gaps hold 0.
                    // The maximum keeps it from shrinking.
                    siteMultiplicities.resize(std::max<std::size_t>(siteMultiplicities.size(), siteCounter), 0);
                    siteMultiplicities[siteCounter - 1] = site.multiplicity;
                }
                continue;
            }
            AtomHandle atom(&structure, atoms[k]);
            const ecs::Entity e = toEntity(atoms[k]);
            registry.emplaceOrReplace<Scene::AtomIDComponent>(e, static_cast<std::int32_t>(siteCounter),
                                                              static_cast<std::int32_t>(siteCounter));
            if (site.multiplicity != 0) {
                siteMultiplicities.resize(std::max<std::size_t>(siteMultiplicities.size(), siteCounter), 0);
                siteMultiplicities[siteCounter - 1] = site.multiplicity;
            }
            atom.setFractionalCoordinate(site.fractional);
            if (occupancyColumn != kNoColumn && site.occupancy != 1.0) {
                registry.emplaceOrReplace<Scene::OccupancyComponent>(e, static_cast<float>(site.occupancy));
            }
            if (site.hasOxidation) {
                registry.emplaceOrReplace<Scene::OxidationStateComponent>(e, site.oxidation);
            }
            if (site.hasIsotropic) {
                atom.setIsotropicDisplacement(site.isotropic);
                // Hydrogen, element 1, keeps the style it already has.
                if (site.element.element != 1) {
                    atom.setAtomStyle(1);
                }
            }
            if (site.hydrogens != 0) {
                atom.setAttachedHydrogens(site.hydrogens);
            }
        }
    }
    // Checked only after the atoms are set up, so those made before a failure are complete. The
    // block stays open to another site loop.
    if (failed) {
        return false;
    }
    postLoadFlags[PostLoad::CoordinatesSnapped] = 1;
    block.sitesRead = 1;
    return true;
}

// Fills oxidationNumbers, keyed by type symbol. It gives no message; false means that a type loop
// was already read or that the values do not fill whole rows.
bool CifReader::readAtomTypes(CifBlock& block, const std::vector<std::string>& headers,
                              const std::vector<std::string_view>& dataLines) {
    if (block.atomTypesRead == 1) {
        return false;
    }
    const std::size_t symbol = columnOf(headers, "_ATOM_TYPE_SYMBOL");
    const std::size_t number = columnOf(headers, "_ATOM_TYPE_OXIDATION_NUMBER");
    const CifLoopValues values(dataLines);
    if (!values.fillsRows(headers.size())) {
        return false;
    }
    for (std::size_t r = 0; r < values.rowCount(headers.size()); ++r) {
        const std::span<const std::string_view> row = values.row(r, headers.size());
        const std::string_view name = row[symbol];
        const std::string_view value = row[number];
        // A type without a usable number gets no entry, which differs from an entry of 0.
        if (name.empty() || isUnknown(name) || value.empty() || isUnknown(value)) {
            continue;
        }
        double parsed = 0.0;
        if (!parseDouble(value, parsed) || value == ".") {
            continue;
        }
        // Clamping first keeps the narrowing to int8 in range; the fraction is then cut towards
        // zero: 2.67 gives 2, -2.67 gives -2, and 12 gives 9.
        parsed = std::trunc(std::clamp(parsed, -9.0, 9.0));
        // A later row of the same symbol replaces the earlier one.
        oxidationNumbers.insert_or_assign(std::string(name), static_cast<std::int8_t>(parsed));
    }
    // Also what allows readAtomSites to look up numbers in the table.
    block.atomTypesRead = 1;
    return true;
}

// Reads the six displacement components of each label, from the B or the U columns as bValues
// says, and stores them as U. Results go to anisotropicParameters only after every row has been
// parsed, so a failed loop leaves the earlier contents alone.
bool CifReader::readAnisotropicLoop(CifBlock& block, const std::vector<std::string>& headers,
                                    const std::vector<std::string_view>& dataLines, bool bValues) {
    if (block.anisotropicRead == 1) {
        return false;
    }
    const double factor = bValues ? kBToUFactor : 1.0;
    const std::size_t label = columnOf(headers, "_ATOM_SITE_ANISO_LABEL");
    // This order, 11, 22, 33, 12, 13, 23, is the order in which the components are stored.
    static constexpr std::string_view kU[6] = {"_ATOM_SITE_ANISO_U_11", "_ATOM_SITE_ANISO_U_22", "_ATOM_SITE_ANISO_U_33",
                                               "_ATOM_SITE_ANISO_U_12", "_ATOM_SITE_ANISO_U_13", "_ATOM_SITE_ANISO_U_23"};
    static constexpr std::string_view kB[6] = {"_ATOM_SITE_ANISO_B_11", "_ATOM_SITE_ANISO_B_22", "_ATOM_SITE_ANISO_B_33",
                                               "_ATOM_SITE_ANISO_B_12", "_ATOM_SITE_ANISO_B_13", "_ATOM_SITE_ANISO_B_23"};
    std::size_t columns[6];
    for (std::size_t k = 0; k < 6; ++k) {
        columns[k] = columnOf(headers, bValues ? kB[k] : kU[k]);
    }
    const CifLoopValues loop(dataLines);
    if (!loop.fillsRows(headers.size())) {
        return false;
    }
    // The rows are parsed in blocks the cores take in turn. A later row of a label wins,
    // and an unreadable row fails the loop.
    const std::size_t rows = loop.rowCount(headers.size());
    // Slots 0 to 5 hold the components and 6 to 11 their uncertainties, so U_12 is at 3 and its
    // uncertainty at 9.
    UntouchedArray<std::array<double, 12>> values(rows);
    // Rows that are skipped never have their values constructed; this marks the ones that may be
    // read.
    std::vector<std::uint8_t> read(rows, 0);
    std::atomic<bool> unreadable{false};
    forEachBlock(rows, 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t r = begin; r < end; ++r) {
            const std::span<const std::string_view> row = loop.row(r, headers.size());
            const std::string_view name = row[label];
            // One unknown component drops the row quietly, whereas text that cannot be parsed
            // fails the whole loop.
            bool skip = name.empty() || isUnknown(name);
            for (std::size_t k = 0; k < 6 && !skip; ++k) {
                skip = isUnknown(row[columns[k]]);
            }
            if (skip) {
                continue;
            }
            std::array<double, 12>& out = values.construct(r);
            for (std::size_t k = 0; k < 6; ++k) {
                if (!parseValueWithUncertainty(row[columns[k]], out[k], out[k + 6])) {
                    // Relaxed order is enough, since the flag publishes no other data and is
                    // examined after the blocks are done.
                    unreadable.store(true, std::memory_order_relaxed);
                    break;
                }
            }
            // The conversion is a plain factor, so the uncertainties scale with their values.
            for (double& v : out) {
                v *= factor;
            }
            read[r] = 1;
        }
    });
    if (unreadable.load(std::memory_order_relaxed)) {
        return false;
    }
    // Skipped rows are refused here and get no name. The values array is moved over whole, gaps
    // included, so row r keeps its index in it.
    anisotropicParameters.rows.build(rows, [&](std::size_t r, std::string_view& name) {
        if (read[r] == 0) return false;
        name = loop.row(r, headers.size())[label];
        return true;
    });
    anisotropicParameters.values = std::move(values);
    block.anisotropicRead = 1;
    return true;
}
