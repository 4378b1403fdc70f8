/*
 * Turns the text of a Gaussian cube file into one structure with its atoms and, when the values
 * suffice, one grid surface. The parser walks the text once with a single cursor, so header, axes,
 * atoms, orbital list and values must be read in exactly that order. It touches no scene objects:
 * everything goes into a CubeParse, which the reader then turns into atoms, a surface, flags and
 * warnings. A failed parse with an empty error means the text ended too early, while malformed
 * content carries one of the messages below. Too few values is no failure: the atoms are kept and
 * the grid is dropped.
 */
#include "io/readers/CubeReader.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "io/readers/ReaderSupport.h"
#include "io/readers/TurbomoleReader.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kOriginError = "Error while parsing the origin.";
constexpr std::string_view kGridError = "Error while parsing the grid dimensions.";
constexpr std::string_view kAtomError = "Error while parsing the atom data.";
constexpr std::string_view kValueError = "Error while parsing the volumetric data.";

// Lines of the orbital list hold at most this many numbers; a full line may go on on the next.
constexpr std::size_t kOrbitalsPerLine = 10;
// The orbital warning names this many of the orbitals left out and counts the rest.
constexpr std::size_t kNamedOrbitals = 8;

// The orbital list after the atoms: its first number counts the orbitals whose values
// alternate per point, the others number them, ten to a line. Anything unreadable counts as
// one orbital; a line that is not all integers ends the list.
void readOrbitalList(std::string_view line, LineCursor& cursor, CubeParse& parse) {
    FieldList<kHeaderFieldCount> fields = splitFields<kHeaderFieldCount>(line);
    std::int32_t count = 0;
    // A missing, unreadable or non-positive count leaves the default of one orbital, so the stride
    // used later is never zero.
    if (fields.empty() || !parseIntStrict(fields[0], count) || count < 1) return;
    parse.orbitals = static_cast<std::uint32_t>(count);
    std::size_t first = 1;
    while (true) {
        for (std::size_t k = first; k < fields.size(); ++k) {
            std::int32_t number = 0;
            // Numbers read before the unreadable one stay in the list, which may therefore be
            // shorter than the orbital count.
            if (!parseIntStrict(fields[k], number)) return;
            parse.orbitalNumbers.push_back(number);
        }
        // The count takes one of the ten places on the first line. With 12 orbitals that line
        // holds the count and nine numbers, and the next one the remaining three.
        if (parse.orbitalNumbers.size() >= parse.orbitals || fields.size() < kOrbitalsPerLine) return;
        // The next line may already be the first line of values. Its position is remembered so
        // that it can be handed back unread.
        const std::size_t resume = cursor.position();
        std::string_view next;
        if (!cursor.next(next)) return;
        fields = splitFields<kHeaderFieldCount>(next);
        std::int32_t number = 0;
        const bool integers = !fields.empty() && std::all_of(fields.fields.begin(), fields.fields.begin() + fields.size(),
                                                             [&](std::string_view f) { return parseIntStrict(f, number); });
        if (!integers) {
            cursor.setPosition(resume);
            return;
        }
        // Continuation lines carry no count, so their first field is an orbital number too.
        first = 0;
    }
}

// "The file holds 3 orbitals; orbital 5 was imported, orbitals 6 and 7 were left out."
std::string orbitalWarning(const CubeParse& parse) {
    const auto number = [&](std::size_t k) {
        // Orbitals without a number in the list are named by their 1-based place.
        return k < parse.orbitalNumbers.size() ? parse.orbitalNumbers[k] : static_cast<std::int32_t>(k + 1);
    };
    // The caller asks for this text only with two or more orbitals, so at least one is left out.
    const std::size_t others = parse.orbitals - 1;
    std::string list;
    const std::size_t named = std::min(others, kNamedOrbitals);
    for (std::size_t k = 1; k <= named; ++k) {
        // With 12 orbitals 11 are left out: eight are named with commas only, since k never
        // reaches 11, and "and 3 more" closes the list.
        const bool last = k == others;
        list += fmt::format("{:s}{:d}", k == 1 ? "" : last ? " and " : ", ", number(k));
    }
    if (others > named) list += fmt::format(" and {:d} more", others - named);
    return fmt::format("The file holds {:d} orbitals; orbital {:d} was imported, {:s} {:s} {:s} left out.",
                       parse.orbitals, number(0), others == 1 ? "orbital" : "orbitals", list,
                       others == 1 ? "was" : "were");
}

// Needs three fields from `first` on, which the callers ensure by asking for at least four. A
// failure may leave `out` partly written, so the callers drop the whole parse.
bool parseVector(const FieldList<kHeaderFieldCount>& fields, std::size_t first, Scene::Vec3d& out) {
    for (std::size_t k = 0; k < 3; ++k) {
        if (!parseGridNumber(fields[first + k], out[k])) return false;
        out[k] *= kBohrToAngstrom;
    }
    return true;
}

// Starts from a fresh result, so nothing parsed so far leaves together with an error.
CubeParse failed(std::string_view message) {
    CubeParse result;
    result.error = message;
    return result;
}

}  // namespace

CubeParse parseCubeText(std::string_view text) {
    CubeParse parse;
    LineCursor cursor(text);
    std::string_view line;
    if (!cursor.next(line)) return parse;
    parse.grid.title = std::string(trimmedView(line));
    // The first call skips the second comment line, the other one fetches the line with atom count
    // and origin.
    if (!cursor.next(line) || !cursor.next(line)) return parse;

    FieldList<kHeaderFieldCount> fields = splitFields<kHeaderFieldCount>(line);
    std::int32_t atomCount = 0;
    if (fields.size() < 4 || !parseIntStrict(fields[0], atomCount) || !parseVector(fields, 1, parse.grid.origin)) {
        return failed(kOriginError);
    }
    // A negative atom count announces an orbital list after the atoms; its magnitude is the number
    // of atoms.
    const bool orbitalLine = atomCount < 0;
    // Widening before the negation matters for -2147483648, whose magnitude does not fit in 32
    // bits.
    const std::uint64_t atoms = orbitalLine ? -static_cast<std::int64_t>(atomCount) : atomCount;

    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (!cursor.next(line)) {
            // Text that ends right after the origin counts as cut short and gets the empty error;
            // one that ends between axes is a grid error.
            if (axis == 0) return parse;
            return failed(kGridError);
        }
        fields = splitFields<kHeaderFieldCount>(line);
        std::int32_t count = 0;
        // An axis needs at least two points, so zero and negative counts are refused before the
        // cast to unsigned.
        if (fields.size() < 4 || !parseIntStrict(fields[0], count) || count < 2 ||
            !parseVector(fields, 1, parse.grid.steps[axis])) {
            return failed(kGridError);
        }
        parse.grid.size[axis] = static_cast<std::uint32_t>(count);
    }
    const std::uint64_t points = cappedGridPointCount(parse.grid.size[0], parse.grid.size[1], parse.grid.size[2]);
    // Every axis has at least two points here, so zero cannot mean an empty grid. It is refused
    // before any memory is requested.
    if (points == 0) return failed(kGridError);
    // An atom line takes at least 9 bytes and its line feed.
    if (atoms > (text.size() - cursor.position()) / 10 + 1) return failed(kAtomError);

    // The check above ties the count to the text left: with 1000 bytes remaining at most 101 atoms
    // pass, so a false count cannot cause a huge reservation.
    parse.atoms.reserve(static_cast<std::size_t>(atoms));
    for (std::uint64_t i = 0; i < atoms; ++i) {
        if (!cursor.next(line)) {
            if (i == 0) return CubeParse{};
            return failed(kAtomError);
        }
        fields = splitFields<kHeaderFieldCount>(line);
        CubeAtomRecord atom;
        std::int32_t z = 0;
        double charge = 0.0;
        if (fields.size() < 5 || !parseIntStrict(fields[0], z) || !parseGridNumber(fields[1], charge)) {
            return failed(kAtomError);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            if (!parseGridNumber(fields[2 + k], atom.position[k])) return failed(kAtomError);
            atom.position[k] *= kBohrToAngstrom;
        }
        // Out-of-range atomic numbers are clamped to 0 to 118 rather than refused; a plain cast
        // would wrap 257 to 1.
        atom.element = static_cast<std::uint8_t>(z < 0 ? 0 : z > 118 ? 118 : z);
        atom.charge = static_cast<float>(charge);
        parse.charged = parse.charged || charge != 0.0;
        parse.atoms.push_back(atom);
    }
    if (orbitalLine) {
        if (!cursor.next(line)) return CubeParse{};
        readOrbitalList(line, cursor, parse);
    }

    // A header with nothing behind it is treated as a file cut short, not as one with too few
    // values.
    if (cursor.atEnd()) return CubeParse{};
    parse.ok = true;
    // Values of every orbital alternate per point; a file that cannot hold them all keeps
    // its atoms only (points are below 2^28 and orbitals below 2^31: no wrap).
    const std::uint64_t stride = parse.orbitals;
    const bool fits = points * stride <= maxTextValues(text.size() - cursor.position());
    if (fits && !allocateGridValues(parse.grid.values, points)) return failed(kGridError);
    // The values are read for their numbers also when they cannot fill the grid.
    double* values = parse.grid.values.data();
    // No room means no store below, so `values` is never written through when no grid was
    // allocated.
    const std::uint64_t room = fits ? points : 0;
    std::uint64_t position = 0;  // over the values of every orbital
    std::uint64_t stored = 0;
    while (cursor.next(line)) {
        const FieldList<kValueFieldCount> valueFields = splitFields<kValueFieldCount>(line);
        for (std::size_t k = 0; k < valueFields.size(); ++k) {
            double value = 0.0;
            // One unreadable value rejects the whole file, atoms included, even when the grid
            // would not have been kept.
            if (!parseGridNumber(valueFields[k], value)) return failed(kValueError);
            // Counting runs across line ends, so values may be split over lines in any way. With
            // three orbitals, positions 0, 3 and 6 fill grid points 0, 1 and 2; surplus values are
            // only checked for being numbers.
            if (position % stride == 0 && stored < room) values[stored++] = value;
            ++position;
        }
    }
    parse.valuesRead = stored;
    if (stored < points) {
        // Swapping with an empty container releases the memory, which clearing might keep. `ok`
        // stays true, so the atoms are still imported.
        Scene::GridValues().swap(parse.grid.values);
        parse.warnings.emplace_back(kTooFewGridValuesWarning);
        return parse;
    }
    parse.gridKept = true;
    if (parse.orbitals > 1) parse.warnings.push_back(orbitalWarning(parse));
    return parse;
}

void CubeReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                const std::filesystem::path&, const void*) {
    clearMessages();
    std::string storage;
    std::string_view text;
    // `text` may view into `storage`, so `storage` has to live until parsing is done.
    if (!remainingText(stream, storage, text)) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    CubeParse parse = parseCubeText(text);
    if (!parse.ok) {
        // The error may be empty here, which stands for text that ended too early.
        fail(out, parse.error);
        return;
    }
    std::shared_ptr<Structure> structure = createGridStructure(structures, 0);
    if (!structure) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    for (const CubeAtomRecord& record : parse.atoms) {
        AtomHandle atom = structure->atomManager.create(record.element, record.position, {});
        // The column is the nucleus's charge (the valence charge with a pseudopotential),
        // not the atom's net charge; kept only where it is not the element's own.
        if (record.charge != 0.0f && record.charge != static_cast<float>(record.element)) {
            // The lock covers just this registry write and is released before the next atom is
            // created.
            std::unique_lock lock(structure->registryMutex);
            structure->registry.emplaceOrReplace<Scene::NuclearChargeComponent>(toEntity(atom.entity), record.charge);
        }
    }
    // The grid is moved out, so only the other members of `parse` may be used from here on.
    if (parse.gridKept) addGridSurface(*this, *structure, std::move(parse.grid));
    ApplyPendingUpdate{}.execute(*structure);
    postLoadFlags[PostLoad::Remarks] = 1;
    postLoadFlags[PostLoad::EllipsoidStyle] = 1;
    postLoadFlags[PostLoad::AtomCharges] = parse.charged ? 1 : 0;
    postLoadFlags[PostLoad::GridComplete] = parse.gridKept ? 1 : 0;
    for (std::string& warning : parse.warnings) addWarning(std::move(warning));
    // The result is set last, after the structure has its atoms, surface and pending update.
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}
