/*
 * Reads text made of consecutive frames, each with an atom count, a comment line and one line per
 * atom, and builds one structure per frame. parseXyzText does all the text work without touching a
 * structure, so a malformed frame fails the whole read before anything is created. readWithOption
 * then creates the atoms, hangs an arrow on those with a usable gradient, and sets postLoadFlags
 * for what it supplied. Unrecognised text after a good frame and frames beyond the limit lead to
 * warnings, not errors.
 */
#include "io/readers/XyzReader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "io/readers/ReaderSupport.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/reference/ElementTables.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kCountError = "Error while parsing the number of atoms.";
constexpr std::string_view kAtomError = "Error while reading the atom coordinates.";

// Decides whether a line is a count at all, before its size matters: signs, blanks inside the line
// or trailing words make it something else, and so does an empty line.
bool allDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!isDigit(c)) {
            return false;
        }
    }
    return true;
}

// The text up to the next line feed, with one trailing CR dropped.
std::string_view nextRawLine(std::string_view& rest) {
    // Without a line feed the whole rest is the line and nothing remains. Blank lines are returned
    // as empty views and not skipped, which lets the atom loop reject them.
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return line;
}

// Drops the frames read so far, so that a failed parse never carries a partial result.
XyzParse failed(XyzParse parse, std::string_view message) {
    parse.ok = false;
    parse.error = std::string(message);
    parse.frames.clear();
    return parse;
}

}  // namespace

XyzParse parseXyzText(std::string_view text, std::size_t maxFrames) {
    XyzParse parse;
    // Empty text is a success without frames, whereas text holding only blank lines fails below
    // with the count error.
    if (text.empty()) {
        parse.ok = true;
        return parse;
    }
    std::string_view rest = text;
    while (true) {
        std::string_view countLine;
        bool found = false;
        while (!rest.empty()) {
            countLine = nextLineView(rest);
            if (!countLine.empty()) {
                found = true;
                break;
            }
        }
        if (!found) {
            if (parse.frames.empty()) {
                return failed(std::move(parse), kCountError);
            }
            break;
        }
        // Before the first frame this is an error; after one it ends the parse, and everything
        // from here on is ignored, even if more frames follow.
        if (!allDigits(countLine)) {
            if (parse.frames.empty()) {
                return failed(std::move(parse), kCountError);
            }
            parse.trailingData = true;
            break;
        }
        // Tested only once another count line has been seen, so blank lines or stray text after
        // exactly maxFrames frames do not count as truncation.
        if (parse.frames.size() >= maxFrames) {
            parse.truncated = true;
            break;
        }
        std::uint64_t count = 0;
        const auto converted = std::from_chars(countLine.data(), countLine.data() + countLine.size(), count);
        // The digits are known to be valid, so this catches overflow: 99999999999999999999 does
        // not fit 64 bits and fails the whole parse, even after good frames.
        if (converted.ec != std::errc() || converted.ptr != countLine.data() + countLine.size()) {
            return failed(std::move(parse), kCountError);
        }
        XyzFrame& frame = parse.frames.emplace_back();
        frame.comment = nextLineView(rest);
        // The count is only trusted as far as lines follow: nothing is reserved by it.
        for (std::uint64_t i = 0; i < count; ++i) {
            if (rest.empty()) {
                return failed(std::move(parse), kAtomError);
            }
            const std::string_view line = nextRawLine(rest);
            if (line.empty()) {
                return failed(std::move(parse), kAtomError);
            }
            const std::vector<std::string_view> fields = splitFieldsLimited(line, 10);
            if (fields.size() < 4) {
                return failed(std::move(parse), kAtomError);
            }
            XyzAtomRecord atom;
            for (std::size_t k = 0; k < 3; ++k) {
                if (!parseDouble(fields[k + 1], atom.position[k])) {
                    return failed(std::move(parse), kAtomError);
                }
            }
            atom.symbol = fields[0];
            atom.element = elementFromSymbol(fields[0]);
            // A first field that is no element symbol but starts with a letter is a label. It is
            // marked as one whatever element it yields, so its text survives as the atom's name.
            if (atom.element == 0 && isAsciiLetter(fields[0].front())) {
                atom.element = elementFromLabel(fields[0]);
                atom.labelled = true;
            }
            // Exactly eight fields mean symbol, three coordinates, one field that is not read, and
            // the gradient in the last three. With another number of fields only the atom is
            // taken.
            if (fields.size() == 8) {
                Scene::Vec3d g{};
                const bool readable =
                    parseDouble(fields[5], g[0]) && parseDouble(fields[6], g[1]) && parseDouble(fields[7], g[2]);
                const double length = readable ? std::sqrt(Scene::dot(g, g)) : 0.0;
                // An unreadable gradient, or one outside 1e-8 up to but not including 5, is left
                // out without an error, and the atom stays.
                if (readable && std::isfinite(length) && length < 5.0 && length >= 1e-8) {
                    atom.hasGradient = true;
                    atom.gradientLength = length;
                    // (0, 0.3, 0.4) has length 0.5 and becomes the unit vector (0, 0.6, 0.8).
                    // Below a length of 1e-4 the square is under 1e-8 and the vector is stored
                    // undivided.
                    atom.direction = length * length < 1e-8 ? g : Scene::Vec3d{g[0] / length, g[1] / length, g[2] / length};
                }
            }
            frame.atoms.push_back(atom);
        }
        // Text that ends with the last atom line is finished; otherwise the loop looks for another
        // count line, passing over blank ones.
        if (rest.empty()) {
            break;
        }
    }
    parse.ok = true;
    return parse;
}

void XyzReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                               const std::filesystem::path&, const void*) {
    clearMessages();
    std::string text;
    if (!readRemainingBytes(stream, text)) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    const XyzParse parse = parseXyzText(text, kMaxStructuresPerFile);
    if (!parse.ok) {
        fail(out, parse.error);
        return;
    }
    // Labels are kept as names; the driver would overwrite them, so then the reader
    // names every atom itself, the unlabelled ones as the driver does.
    const bool labelled = std::any_of(parse.frames.begin(), parse.frames.end(), [](const XyzFrame& frame) {
        return std::any_of(frame.atoms.begin(), frame.atoms.end(), [](const XyzAtomRecord& a) { return a.labelled; });
    });
    if (labelled) {
        postLoadFlags[PostLoad::AtomNames] = 1;
    }
    // Gathered here and handed to `out` only at the end, so running out of memory at a later frame
    // gives an error instead of a partial list.
    std::vector<std::shared_ptr<Structure>> result;
    for (const XyzFrame& frame : parse.frames) {
        std::shared_ptr<Structure> structure = createReaderStructure(structures);
        if (!structure) {
            fail(out, kOutOfMemoryMessage);
            return;
        }
        if (!frame.comment.empty()) {
            setStructureTitle(*structure, std::string(frame.comment));
            postLoadFlags[PostLoad::StructureName] = 1;
        }
        // Counts from 1 in each frame and includes labelled atoms, so the symbols C, Hx1, O give
        // the names C1, Hx1 and O3. If no frame has a label, the names stay empty here.
        std::size_t position = 0;
        for (const XyzAtomRecord& record : frame.atoms) {
            ++position;
            std::string name;
            if (record.labelled) {
                name = std::string(record.symbol);
            } else if (labelled) {
                name = fmt::format("{:s}{:d}", elementSymbol(record.element), position);
            }
            const AtomHandle atom = structure->atomManager.create(record.element, record.position, std::move(name));
            if (!record.hasGradient) {
                continue;
            }
            // The arrow starts at the atom; its length is stored apart, because the direction is
            // normally a unit vector.
            VectorHandle arrow = structure->vectorManager.create(record.position, record.direction);
            {
                // The direct registry writes need the exclusive lock; the block ends it before the
                // handle calls that follow.
                std::unique_lock lock(structure->registryMutex);
                const ecs::Entity e = toEntity(arrow.entity);
                structure->registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, 1);
                structure->registry.emplaceOrReplace<Scene::LengthComponent>(e,
                                                                             static_cast<float>(record.gradientLength));
            }
            // Keeps an entity from becoming its own child.
            if (arrow.entity != atom.entity) {
                EntityHandle(atom).addChild(arrow);
            }
            arrow.setName(fmt::format("Gradient {:s}{:d}", record.symbol, position));
            postLoadFlags[PostLoad::GradientVectors] = 1;
        }
        postLoadFlags[PostLoad::EllipsoidStyle] = frame.atoms.empty() ? 0 : 1;
        result.push_back(std::move(structure));
    }
    // At most one of these two warnings appears, as either condition ends the parse at once.
    if (parse.trailingData) {
        addWarning("Additional data at the end of the file have been ignored.");
    }
    if (parse.truncated) {
        addWarning(std::string(kTooManyStructuresWarning));
    }
    out = std::move(result);
}
