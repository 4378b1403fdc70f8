/*
 * Turns a CIF text into periodic structures, one data block at a time. The text is first split
 * into items in file order; a data-block item finishes the block before it and starts a new
 * structure, while loops and tags fill the current CifBlock, the structure's metadata and the
 * reader's per-block members. Space-group sources act in file order, so a later one meets what
 * earlier ones left in the block. A parse error drops the current block and ends the reading but
 * keeps the structures already built, whereas a call of fail() gives up the whole read.
 */
#include "io/readers/CifReader.h"

#include <mutex>
#include <variant>

#include <fmt/format.h>

#include "io/formats/MemoryStream.h"
#include "io/readers/CifDocument.h"
#include "io/readers/CifText.h"
#include "io/readers/ReaderSupport.h"
#include "scene/Structure.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

// Compares exactly; the document holds headers in upper case, so `name` must be given in upper
// case too.
bool hasHeader(const std::vector<std::string>& headers, std::string_view name) {
    for (const std::string& header : headers) {
        if (header == name) {
            return true;
        }
    }
    return false;
}

// Column order and extra columns do not matter, since the handlers get the header list along with
// the data lines.
bool hasAll(const std::vector<std::string>& headers, std::initializer_list<std::string_view> names) {
    for (std::string_view name : names) {
        if (!hasHeader(headers, name)) {
            return false;
        }
    }
    return true;
}

// Writes under the metadata's own mutex. A tag repeated within a block replaces its earlier value,
// so the last one in the file stays.
void setMetadataValue(Scene::MetadataContext& metadata, std::string key, std::string value) {
    std::unique_lock lock(*metadata.mutex);
    metadata.entries.insert_or_assign(std::move(key), std::move(value));
}

// The value a tag's metadata entry holds. Embedded files (SHELX instructions, reflection
// lists) are kept as the file holds them, since their columns and line ends are their
// content; descriptive text fields lose the line break that closes them and have their
// markup converted, as single-line values do.
std::string metadataValueOf(const CifTagLine& tag) {
    if (!tag.textField) {
        return convertCifMarkup(tag.value);
    }
    const std::string upper = toUpperCopy(tag.tag);
    // Compared in upper case because tags keep the file's spelling: "_shelx_hkl_file" and
    // "_SHELX_HKL_FILE" both keep their bytes unchanged.
    if (upper.starts_with("_SHELX_") && upper.ends_with("_FILE")) {
        return tag.value;
    }
    std::string_view text = tag.value;
    // The "\n" has to go before the "\r" can be seen at the end: "text\r\n" becomes "text\r", then
    // "text". One line break at most is removed, so blank lines before it stay.
    if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    if (text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    return convertCifMarkup(std::string(text));
}

// The first run of non-white characters from `offset`.
std::string_view firstWord(std::string_view text, std::size_t offset) {
    // For "_cell_length_a 10.234(5) x" and offset 15 the scan stops at the next blank and gives
    // "10.234(5)".
    std::size_t end = offset;
    while (end < text.size() && !isWhitespace(text[end])) {
        ++end;
    }
    // An offset at or past the end gives an empty view; substr would throw for one beyond the end.
    return offset < text.size() ? text.substr(offset, end - offset) : std::string_view{};
}

// mmCIF separates category and item with a dot, "_cell.length_a", where this format writes
// "_cell_length_a". The line must already be in upper case.
bool isMmcifTag(std::string_view upperLine) {
    return startsWith(upperLine, "_ENTRY.") || startsWith(upperLine, "_CELL.") || startsWith(upperLine, "_CITATION.");
}

// The title a data-block line gives: the name after "data_" when it holds no white space.
std::string_view blockName(std::string_view line) {
    // "data_" takes five characters, so a line no longer than that has no name. "data_quartz"
    // gives "quartz"; "data_my file" gives an empty view, and the caller then leaves the title
    // alone.
    if (line.size() <= 5) {
        return {};
    }
    const std::string_view name = line.substr(5);
    for (char c : name) {
        if (isWhitespace(c)) {
            return {};
        }
    }
    return name;
}

enum class TagOutcome { Continue, Stop, FailAll };

}  // namespace

void CifReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                               const std::filesystem::path&, const void*) {
    clearMessages();
    // These members live as long as the reader, so what an earlier read left in them, perhaps by
    // returning early, must not reach the first block of this one.
    oxidationNumbers.clear();
    siteTypeSymbols.clear();
    anisotropicParameters.clear();
    siteMultiplicities.clear();
    siteCounter = 0;
    // The parsed document points into the text: a file already in memory is read where it
    // lies, without a second copy of its bytes.
    std::string storage;
    // Views either the stream's own buffer or `storage`. Both outlive `document`, whose views
    // point into the same bytes.
    std::string_view text;
    if (const auto* memory = dynamic_cast<const MemoryStreamBuffer*>(stream.rdbuf())) {
        text = memory->remaining();
    } else if (readRemainingBytes(stream, storage)) {
        text = storage;
    } else {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    const CifDocument document = parseCifDocument(text);

    std::vector<std::shared_ptr<Structure>> built;
    std::shared_ptr<Structure> current;
    CifBlock block;
    bool sawBlock = false;

    // Builds the open block, if there is one, and leaves `current` empty either way. A failed
    // build costs only its own structure: the error is recorded and reading goes on with the next
    // block.
    const auto finishCurrent = [&]() {
        if (!current) {
            return;
        }
        // Taken before the build, which receives the block by non-const reference and may change
        // it.
        const bool withSites = block.sitesRead == 1;
        if (buildCifBlock(block, *current)) {
            // A block without sites never becomes a structure; it is dropped now rather
            // than at the end, so that many such blocks cost no memory.
            if (withSites) {
                built.push_back(std::move(current));
            }
        } else {
            addError(fmt::format("The structure '{:s}' could not be loaded.", structureTitle(*current)));
        }
        current.reset();
    };
    // Discards the open block so that the final finishCurrent() does not build it half read.
    // Callers format the message from *current first, which works because the argument is
    // evaluated before the reset.
    const auto stopWith = [&](std::string message) {
        addError(std::move(message));
        current.reset();
    };

    bool stopped = false;
    for (const CifItem& item : document.items) {
        if (stopped) {
            break;
        }
        if (const auto* dataBlock = std::get_if<CifDataBlockLine>(&item)) {
            sawBlock = true;
            finishCurrent();
            // Checked after the previous block is finished, so the limit counts structures that
            // were kept, not data blocks seen. `current` is empty here, so the finishCurrent()
            // after the loop has nothing to do.
            if (built.size() >= kMaxStructuresPerFile) {
                addWarning(std::string(kTooManyStructuresWarning));
                break;
            }
            current = createReaderStructure(structures);
            if (!current) {
                fail(out, kOutOfMemoryMessage);
                return;
            }
            const std::string_view name = blockName(dataBlock->line);
            if (!name.empty()) {
                setStructureTitle(*current, std::string(name));
                postLoadFlags[PostLoad::StructureName] = 1;
            }
            // Cell, space group and site data belong to one block; anything left over would leak
            // into the next structure.
            block = CifBlock{};
            siteCounter = 0;
            oxidationNumbers.clear();
            siteTypeSymbols.clear();
            anisotropicParameters.clear();
            siteMultiplicities.clear();
            continue;
        }
        // Tags and loops before the first data block also end here and are ignored.
        if (!current) {
            continue;  // after a stop nothing more is read
        }
        if (const auto* loop = std::get_if<CifLoop>(&item)) {
            const auto& headers = loop->headers;
            bool ok = true;
            // The first branch that fits handles the loop, and a loop that fits none is passed
            // over without a message. The symmetry operations come first, needing just one of
            // their two header names.
            if (hasHeader(headers, "_SYMMETRY_EQUIV_POS_AS_XYZ") ||
                hasHeader(headers, "_SPACE_GROUP_SYMOP_OPERATION_XYZ")) {
                const SymmetryLoopResult result = readSymmetryLoop(block, headers, loop->dataLines);
                ok = result != SymmetryLoopResult::Failed;
                if (result == SymmetryLoopResult::Corrected) {
                    addWarning(fmt::format("The symmetry operations of structure '{:s}' do not match the setting of "
                                           "its space group; the setting of the operations is used.",
                                           structureTitle(*current)));
                }
            } else if (hasAll(headers, {"_ATOM_SITE_LABEL", "_ATOM_SITE_FRACT_X", "_ATOM_SITE_FRACT_Y",
                                        "_ATOM_SITE_FRACT_Z"})) {
                ok = readAtomSites(block, *current, headers, loop->dataLines);
            } else if (hasAll(headers, {"_ATOM_TYPE_SYMBOL", "_ATOM_TYPE_OXIDATION_NUMBER"})) {
                ok = readAtomTypes(block, headers, loop->dataLines);
            } else if (hasAll(headers, {"_ATOM_SITE_ANISO_LABEL", "_ATOM_SITE_ANISO_U_11", "_ATOM_SITE_ANISO_U_22",
                                        "_ATOM_SITE_ANISO_U_33", "_ATOM_SITE_ANISO_U_12", "_ATOM_SITE_ANISO_U_13",
                                        "_ATOM_SITE_ANISO_U_23"})) {
                // The last argument tells U columns (false) from B columns (true), which differ by
                // the factor 8π².
                ok = readAnisotropicLoop(block, headers, loop->dataLines, false);
            } else if (hasAll(headers, {"_ATOM_SITE_ANISO_LABEL", "_ATOM_SITE_ANISO_B_11", "_ATOM_SITE_ANISO_B_22",
                                        "_ATOM_SITE_ANISO_B_33", "_ATOM_SITE_ANISO_B_12", "_ATOM_SITE_ANISO_B_13",
                                        "_ATOM_SITE_ANISO_B_23"})) {
                ok = readAnisotropicLoop(block, headers, loop->dataLines, true);
            }
            if (!ok) {
                stopWith(fmt::format("Error parsing loop_ command in structure '{:s}'. Parsing stopped.",
                                     structureTitle(*current)));
                stopped = true;
            }
            continue;
        }
        const CifTagLine& tag = std::get<CifTagLine>(item);
        const std::string upperLine = toUpperCopy(tag.line);
        // One such tag rejects the whole file, including blocks already built.
        if (isMmcifTag(upperLine)) {
            fail(out, "The mmCIF format is not supported.");
            return;
        }
        // "." and "?" are CIF's marks for "not applicable" and "unknown", so they make no metadata
        // entry.
        if (tag.hasValue && !tag.value.empty() && tag.value != "." && tag.value != "?") {
            setMetadataValue(*current->metadataContext(), std::string(tag.tag), metadataValueOf(tag));
        }
        // A value on later lines has reached the metadata above but takes no part in the cell or
        // space group.
        if (!tag.valueOnLine) {
            continue;
        }
        const std::string_view upperTag = std::string_view(upperLine).substr(0, tag.tag.size());
        static constexpr std::string_view kCellTags[6] = {"_CELL_LENGTH_A",    "_CELL_LENGTH_B",   "_CELL_LENGTH_C",
                                                          "_CELL_ANGLE_ALPHA", "_CELL_ANGLE_BETA", "_CELL_ANGLE_GAMMA"};
        bool handled = false;
        for (std::size_t k = 0; k < 6 && !handled; ++k) {
            if (upperTag != kCellTags[k]) {
                continue;
            }
            handled = true;
            // The value may be quoted: "'10.234(5)'" becomes "10.234(5)", a number with its
            // uncertainty in the last digit.
            std::string value(firstWord(tag.line, tag.valueOffset));
            std::erase(value, '\'');
            double parsed = 0.0;
            double uncertainty = 0.0;
            if (!parseValueWithUncertainty(value, parsed, uncertainty)) {
                stopWith(fmt::format("Error parsing cell parameters in structure '{:s}'. Parsing stopped.",
                                     structureTitle(*current)));
                stopped = true;
                break;
            }
            // Same order as kCellTags; the index k ties a tag to its target and to its
            // uncertainty.
            double* targets[6] = {&block.a, &block.b, &block.c, &block.alpha, &block.beta, &block.gamma};
            *targets[k] = parsed;
            if (uncertainty > 0.0) {
                block.uncertainties[k] = uncertainty;
            }
        }
        if (handled) {
            continue;
        }
        if (upperTag == "_SYMMETRY_CELL_SETTING" || upperTag == "_SPACE_GROUP_CRYSTAL_SYSTEM") {
            // Taken from the upper-case line because the system names are compared in upper case.
            if (!applyCrystalSystem(block, firstWord(upperLine, tag.valueOffset))) {
                // An unknown crystal system narrows nothing; the other sources still decide.
                addWarning("Error parsing cell setting. Parsing stopped.");
            }
        } else if (upperTag == "_SPACE_GROUP_IT_NUMBER" || upperTag == "_SYMMETRY_INT_TABLES_NUMBER") {
            // Only a malformed or too large number stops the reading; an ignored one leaves the
            // block to the other sources.
            if (applySpaceGroupNumber(block, tag.line.substr(tag.valueOffset)) == SpaceGroupNumberResult::Invalid) {
                stopWith(fmt::format("Error parsing space group in structure '{:s}'.", structureTitle(*current)));
                stopped = true;
            }
        } else if (upperTag == "_SPACE_GROUP_NAME_HALL" || upperTag == "_SYMMETRY_SPACE_GROUP_NAME_HALL") {
            // Symbols contain blanks, so the whole inline value is needed here rather than its
            // first word.
            applyHallSymbol(block, cifInlineValue(tag.line, tag.valueOffset));
        } else if (upperTag == "_SPACE_GROUP_NAME_H-M_ALT" || upperTag == "_SYMMETRY_SPACE_GROUP_NAME_H-M") {
            if (!parseHermannMauguinSymbol(block, cifInlineValue(tag.line, tag.valueOffset))) {
                addWarning("Error parsing Hermann-Mauguin symbol.");
            }
        }
    }

    if (!sawBlock) {
        fail(out, "No structure(s) found. Missing 'data_' keyword.");
        return;
    }
    // The last block has no data line after it to finish it.
    finishCurrent();
    std::vector<std::shared_ptr<Structure>> result;
    for (std::shared_ptr<Structure>& structure : built) {
        // Structures without a valid unit cell are left out here without a message of their own;
        // if none remains, the read fails as a whole.
        if (hasValidUnitCell(*structure)) {
            result.push_back(std::move(structure));
        }
    }
    if (result.empty()) {
        fail(out, "No structure(s) found.");
        return;
    }
    out = std::move(result);
}
