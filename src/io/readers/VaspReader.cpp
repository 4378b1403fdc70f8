/*
 * Reads a VASP structure text, and the volumetric grid that may follow its atoms, into a
 * Structure. parseVaspText works on plain data in file order: scale and lattice, cell, species and
 * counts, positions, then the grid. Errors up to the last atom fail the read; after that a
 * missing, short or oversized grid costs only the surface, while a value that is no number still
 * fails it. A left-handed lattice is read with a3 reversed, and positions and grid planes must
 * follow that choice. readWithOption then moves the cell, atoms and surface into the structure, in
 * that order.
 */
#include "io/readers/VaspReader.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include <fmt/format.h>

#include "io/readers/ReaderSupport.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/reference/ElementTables.h"
#include "scene/text/NumberParsing.h"
#include "scene/text/TextHelpers.h"

namespace {

constexpr std::string_view kValueError = "Error while parsing the volumetric data.";
constexpr std::string_view kTooFewPerAxis =
    "Volumetric data has too few data points (min: 2 points per direction). Volumetric data will be ignored.";
constexpr std::string_view kTooFew = kTooFewGridValuesWarning;
constexpr std::string_view kTooMany = "Volumetric data has too many data points. Volumetric data will be ignored.";
constexpr double kCubicBohr = 0.14818471117057214;
constexpr std::size_t kMinPositionLineBytes = 6;  // "0 0 0" and its line feed
constexpr float kDefaultIsoValue = 0.05f;

using Lattice = std::array<Scene::Vec3d, 3>;  // a1, a2, a3

// The signed volume a1 · (a2 × a3): negative for a left-handed lattice, which parseVaspText tests,
// with the cell volume as its magnitude.
double determinant(const Lattice& l) {
    return l[0][0] * (l[1][1] * l[2][2] - l[1][2] * l[2][1]) - l[1][0] * (l[0][1] * l[2][2] - l[0][2] * l[2][1]) +
           l[2][0] * (l[0][1] * l[1][2] - l[0][2] * l[1][1]);
}

double length(const Scene::Vec3d& v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// In degrees. Rounding can push the cosine of parallel vectors slightly past 1, where acos gives
// NaN, hence the clamp.
double angleBetween(const Scene::Vec3d& a, const Scene::Vec3d& b) {
    const double cosine = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / (length(a) * length(b));
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * 180.0 / 3.14159265358979323846;
}

// L⁻¹·p for the lattice with columns a1, a2, a3, from its cofactors.
Scene::Vec3d solveFractional(const Lattice& l, const Scene::Vec3d& p) {
    // Cramer's rule: each fraction is p dotted with the cross product of the other two vectors,
    // over the signed volume. The lattice must have a volume; parseVaspText refuses nearly flat
    // cells before it calls this.
    const double det = determinant(l);
    const Scene::Vec3d c0 = {l[1][1] * l[2][2] - l[1][2] * l[2][1], l[1][2] * l[2][0] - l[1][0] * l[2][2],
                             l[1][0] * l[2][1] - l[1][1] * l[2][0]};  // a2 × a3
    const Scene::Vec3d c1 = {l[2][1] * l[0][2] - l[2][2] * l[0][1], l[2][2] * l[0][0] - l[2][0] * l[0][2],
                             l[2][0] * l[0][1] - l[2][1] * l[0][0]};  // a3 × a1
    const Scene::Vec3d c2 = {l[0][1] * l[1][2] - l[0][2] * l[1][1], l[0][2] * l[1][0] - l[0][0] * l[1][2],
                             l[0][0] * l[1][1] - l[0][1] * l[1][0]};  // a1 × a2
    const auto dot = [](const Scene::Vec3d& a, const Scene::Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    return {dot(c0, p) / det, dot(c1, p) / det, dot(c2, p) / det};
}

VaspParse failed(std::string message) {
    VaspParse parse;
    parse.error = std::move(message);
    return parse;
}

// The grid line: exactly three integers, each starting with 1-9, apart by white space.
bool parseGridLine(std::string_view line, std::array<std::uint64_t, 3>& counts) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < 3; ++k) {
        pos = skipWhitespace(line, pos);
        if (pos == line.size() || line[pos] < '1' || line[pos] > '9') return false;
        const std::size_t start = pos;
        while (pos < line.size() && isDigit(line[pos])) ++pos;
        // A number must end at white space or the end of the line, so "48.0 48 48" is no grid
        // line. parseVaspText takes false as a text without a grid and gives no warning.
        if (pos < line.size() && !isWhitespace(line[pos])) return false;
        if (!parseUnsignedStrict(line.substr(start, pos - start), counts[k])) return false;
    }
    return skipWhitespace(line, pos) == line.size();
}

// A lattice read with a3 reversed (it was left-handed) has its atoms at −z: the grid's
// planes follow them, plane iz going to (NGZ − iz) mod NGZ.
void reverseAlongZ(Scene::GridValues& values, std::uint64_t ngx, std::uint64_t ngy, std::uint64_t ngz) {
    const std::uint64_t sy = ngz + 1;
    const std::uint64_t sx = (ngy + 1) * sy;
    for (std::uint64_t ix = 0; ix < ngx; ++ix) {
        for (std::uint64_t iy = 0; iy < ngy; ++iy) {
            double* line = values.data() + ix * sx + iy * sy;
            // Plane 0 maps to itself and stays out of the range. With NGZ = 4 the planes 0 1 2 3
            // become 0 3 2 1; the closing plane 4 is left for closePeriodically.
            std::reverse(line + 1, line + ngz);
        }
    }
}

// Every point equals the point with its indices reduced modulo the file's counts.
// Each face copies only points already written, since the closing faces start unwritten.
void closePeriodically(Scene::GridValues& values, std::uint64_t ngx, std::uint64_t ngy, std::uint64_t ngz) {
    const std::uint64_t sy = ngz + 1;
    const std::uint64_t sx = (ngy + 1) * sy;
    // Closes x over the points the file gave; the y pass then runs up to ix = ngx, and the z pass
    // over both closed axes. The far corner (ngx, ngy, ngz) thus gets the value of (0, 0, 0) by
    // way of (ngx, 0, 0) and (ngx, ngy, 0).
    for (std::uint64_t iy = 0; iy < ngy; ++iy) {
        for (std::uint64_t iz = 0; iz < ngz; ++iz) values[ngx * sx + iy * sy + iz] = values[iy * sy + iz];
    }
    for (std::uint64_t ix = 0; ix <= ngx; ++ix) {
        for (std::uint64_t iz = 0; iz < ngz; ++iz) values[ix * sx + ngy * sy + iz] = values[ix * sx + iz];
    }
    for (std::uint64_t ix = 0; ix <= ngx; ++ix) {
        for (std::uint64_t iy = 0; iy <= ngy; ++iy) values[ix * sx + iy * sy + ngz] = values[ix * sx + iy * sy];
    }
}

}  // namespace

// Finds a name anywhere in the file name, in any letter case, so "run2_locpot.vasp" is a
// potential. The first match in list order wins, and a file name that matches none counts as a
// charge density.
VaspDataKind vaspDataKind(std::string_view fileName) {
    static constexpr std::array<VaspDataKind, 6> kKinds{{
        {0, "Electron Localization Function (ELF)", false},
        {1, "Local Electrostatic Potential [eV]", false},
        {2, "Partial Charge Density [e/Bohr³]", true},
        {3, "Core Electron Density [e/Bohr³]", true},
        {4, "Atomic Proto-Valence Density [e/Bohr³]", true},
        {5, "All-Electron Valence Density [e/Bohr³]", true},
    }};
    // Parallel to kKinds: the index found here picks the entry there, so both lists must keep the
    // same order.
    static constexpr std::array<std::string_view, 6> kNames{"ELFCAR", "LOCPOT", "PARCHG", "AECCAR0", "AECCAR1", "AECCAR2"};
    const std::string upper = toUpperCopy(fileName);
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (upper.find(kNames[i]) != std::string::npos) return kKinds[i];
    }
    return {6, "Charge Density [e/Bohr³]", true};
}

VaspParse parseVaspText(std::string_view text, std::string_view fileName) {
    VaspParse parse;
    LineCursor cursor(text);
    std::string_view raw;
    // False only at the end of the text. A blank line comes back as an empty view, since the
    // header goes by line order and its title may be blank.
    const auto nextLine = [&cursor, &raw](std::string_view& line) {
        if (!cursor.next(raw)) return false;
        line = trimmedView(raw);
        return true;
    };
    std::string_view line;
    if (!nextLine(line)) return failed("File is empty.");
    parse.title = std::string(line);

    if (!nextLine(line)) return failed("Missing scale factor.");
    FieldList<kHeaderFieldCount> fields = splitFields<kHeaderFieldCount>(line);
    double scale = 0.0;
    if (fields.empty() || !parseGridNumber(fields[0], scale)) return failed("Invalid scale factor.");

    Lattice lattice{};
    for (Scene::Vec3d& vector : lattice) {
        if (!nextLine(line)) return failed("Missing lattice vector.");
        fields = splitFields<kHeaderFieldCount>(line);
        if (fields.size() < 3) return failed("Invalid lattice vector format.");
        for (std::size_t k = 0; k < 3; ++k) {
            if (!parseGridNumber(fields[k], vector[k])) return failed("Invalid lattice vector component.");
        }
    }
    double factor = 1.0;
    if (scale > 0.0) {
        factor = scale;
    } else if (scale < 0.0) {
        // A negative scale gives the wanted cell volume. With -64 and a lattice of 2 × 2 × 2, the
        // volume is 8 and the factor cbrt(64 / 8) = 2, so the edges become 4. A flat lattice keeps
        // factor 1 and is left to the cell check below.
        const double volume = std::fabs(determinant(lattice));
        factor = volume > 1e-9 ? std::cbrt(-scale / volume) : 1.0;
    }
    for (Scene::Vec3d& vector : lattice) {
        for (double& component : vector) component *= factor;
    }
    // Lengths and angles can't tell a left-handed lattice from its mirror image, so a3 is flipped
    // before they are computed. The flag is kept to flip direct z coordinates and the grid planes
    // later.
    const bool reversed = determinant(lattice) < 0.0;
    if (reversed) {
        for (double& component : lattice[2]) component = -component;
    }

    parse.cell.setParameters(length(lattice[0]), length(lattice[1]), length(lattice[2]),
                             angleBetween(lattice[1], lattice[2]), angleBetween(lattice[0], lattice[2]),
                             angleBetween(lattice[0], lattice[1]));
    const double cellVolume = parse.cell.volume;
    // The later divisions by the volume, in solveFractional and in the density scaling, rely on
    // this check.
    if (!std::isfinite(cellVolume) || cellVolume < 1e-8) return failed("Invalid cell parameters found.");
    parse.cell.formatCellParameters();
    parse.cell.setSpaceGroup(100);

    if (!nextLine(line)) return failed("Missing species/counts line.");
    std::vector<std::uint8_t> species;
    fields = splitFields<kHeaderFieldCount>(line);
    // A line that starts with a digit already holds the counts and names no species; the atoms
    // then get element 0.
    if (line.empty() || !isDigit(line.front())) {
        const FieldList<kHeaderFieldCount> names = fields;
        if (!nextLine(line)) return failed("Missing counts line.");
        fields = splitFields<kHeaderFieldCount>(line);
        if (fields.size() != names.size()) return failed("Ion counts mismatch species count.");
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::uint8_t element = elementFromSymbol(names[i]);
            if (element < 1 || element > 118) return failed(fmt::format("Unknown species: {}", names[i]));
            species.push_back(element);
        }
    } else {
        species.assign(fields.size(), 0);
    }
    std::vector<std::uint64_t> counts;
    std::uint64_t atomCount = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::int32_t count = 0;
        if (!parseIntStrict(fields[i], count) || count < 0) return failed("Invalid ion count.");
        atomCount += static_cast<std::uint64_t>(count);
        // Running totals, not single counts: "2 1 4" is kept as 2, 3, 7, each the index just past
        // that species' last atom.
        counts.push_back(atomCount);
    }

    if (!nextLine(line)) return failed("Invalid coordinate mode: ");
    std::string mode = toUpperCopy(line);
    if (startsWith(mode, "SELECT")) {
        if (!nextLine(line)) return failed("Missing coordinate mode line after selective dynamics.");
        mode = toUpperCopy(line);
    }
    if (mode.empty() || (mode.front() != 'D' && mode.front() != 'C')) {
        return failed(fmt::format("Invalid coordinate mode: {}", mode));
    }
    const bool cartesian = mode.front() == 'C';

    // Each position takes a line, so a count beyond the lines left is a missing position.
    if (atomCount > (text.size() - cursor.position()) / kMinPositionLineBytes + 1) return failed("Missing atom position.");
    parse.atoms.reserve(static_cast<std::size_t>(atomCount));
    // Only moves forward as k grows. Species with a count of 0 are stepped over, and the last
    // total equals atomCount, so the index stays inside `counts`.
    std::size_t speciesIndex = 0;
    for (std::uint64_t k = 0; k < atomCount; ++k) {
        if (!nextLine(line)) return failed("Missing atom position.");
        fields = splitFields<kHeaderFieldCount>(line);
        if (fields.size() < 3) return failed("Invalid atom position format.");
        Scene::Vec3d p{};
        for (std::size_t c = 0; c < 3; ++c) {
            if (!parseGridNumber(fields[c], p[c])) return failed("Invalid atom position components.");
        }
        while (k >= counts[speciesIndex]) ++speciesIndex;
        VaspAtomRecord atom;
        atom.element = species[speciesIndex];
        if (cartesian) {
            // The scale applies to Cartesian positions as it did to the lattice vectors. Solving
            // against the flipped a3 already gives z its new sign, so only direct positions need
            // the explicit minus.
            atom.fractional = solveFractional(lattice, {factor * p[0], factor * p[1], factor * p[2]});
        } else {
            atom.fractional = {p[0], p[1], reversed ? -p[2] : p[2]};
        }
        parse.atoms.push_back(atom);
    }
    // The structure is complete here: the returns below keep it and at most add a warning, except
    // those through failed().
    parse.ok = true;

    bool found = false;
    while (nextLine(line)) {
        if (!line.empty()) {
            found = true;
            break;
        }
    }
    std::array<std::uint64_t, 3> ng{};
    // Other text after the atoms, such as a velocity line "0.1 0.0 0.2", ends the read with the
    // structure alone.
    if (!found || !parseGridLine(line, ng)) return parse;
    if (ng[0] < 2 || ng[1] < 2 || ng[2] < 2) {
        parse.warnings.emplace_back(kTooFewPerAxis);
        return parse;
    }
    // `points` counts the closing plane on each axis too: a 2 × 2 × 2 file holds 8 values and
    // fills 27 points. A 0 from cappedGridPointCount is taken as too many.
    const std::uint64_t fileValues = cappedGridPointCount(ng[0], ng[1], ng[2]);
    const std::uint64_t points = cappedGridPointCount(ng[0] + 1, ng[1] + 1, ng[2] + 1);
    if (fileValues == 0 || points == 0) {
        parse.warnings.emplace_back(kTooMany);
        return parse;
    }
    // Reads values into the writer (or only checks them) until the grid is full, the input
    // ends or a line of words begins, as the augmentation block of a CHGCAR does. False at
    // a field that is no number.
    std::uint64_t stored = 0;
    const auto readValues = [&](ZyxGridWriter* writer) {
        while (stored < fileValues && nextLine(line)) {
            const FieldList<kValueFieldCount> valueFields = splitFields<kValueFieldCount>(line);
            for (std::size_t k = 0; k < valueFields.size() && stored < fileValues; ++k) {
                double value = 0.0;
                if (!parseGridNumber(valueFields[k], value)) {
                    if (k == 0 && isAsciiLetter(valueFields[k].front())) return true;
                    return false;
                }
                if (writer != nullptr) writer->push(value);
                ++stored;
            }
        }
        return true;
    };
    // A header promising more than the rest could hold is a grid short of values too; its
    // values are still checked, so that a bad number fails the read at any size.
    if (fileValues > maxTextValues(text.size() - cursor.position())) {
        if (!readValues(nullptr)) return failed(std::string(kValueError));
        parse.warnings.emplace_back(kTooFew);
        return parse;
    }
    VolumetricGrid grid;
    if (!allocateGridValues(grid.values, points)) return failed(std::string(kOutOfMemoryMessage));
    // File position ix + NGX·(iy + NGY·iz) goes to (ix·(NGY + 1) + iy)·(NGZ + 1) + iz.
    ZyxGridWriter writer(grid.values.data(), ng[0], ng[1], ng[2], (ng[1] + 1) * (ng[2] + 1), ng[2] + 1);
    if (!writer.ready()) return failed(std::string(kOutOfMemoryMessage));
    if (!readValues(&writer)) return failed(std::string(kValueError));
    if (stored < fileValues) {
        parse.warnings.emplace_back(kTooFew);
        return parse;
    }
    // The order matters: flush before the array is read, reverse while only the file's own planes
    // are filled, and close last so that the closing planes copy the reversed data.
    writer.flush();
    if (reversed) reverseAlongZ(grid.values, ng[0], ng[1], ng[2]);
    closePeriodically(grid.values, ng[0], ng[1], ng[2]);

    const VaspDataKind kind = vaspDataKind(fileName);
    if (kind.scaledByVolume) {
        // The file stores density times cell volume, so dividing by the volume in Bohr³ gives
        // e/Bohr³. In a cell of 100 Å³ a value of 1000 becomes about 1.48.
        const double scaling = kCubicBohr / cellVolume;
        for (double& value : grid.values) value *= scaling;
    }
    grid.title = std::string(kind.title);
    for (std::size_t axis = 0; axis < 3; ++axis) {
        for (std::size_t r = 0; r < 3; ++r) {
            // The cell edge spans ng intervals, so the divisor is ng although ng + 1 points are
            // kept: an edge of 6 Å with 60 intervals has steps of 0.1 Å.
            grid.steps[axis][r] = parse.cell.orthogonalisation[3 * axis + r] / static_cast<double>(ng[axis]);
        }
    }
    grid.size = {static_cast<std::uint32_t>(ng[0] + 1), static_cast<std::uint32_t>(ng[1] + 1),
                 static_cast<std::uint32_t>(ng[2] + 1)};
    const auto [lo, hi] = std::minmax_element(grid.values.begin(), grid.values.end());
    double iso = 0.05;
    switch (kind.kind) {
    case 0: iso = 0.8; break;
    case 1: iso = *lo + 0.75 * (*hi - *lo); break;
    case 2: iso = 0.1 * *hi; break;
    case 3: iso = 0.25; break;
    default: break;
    }
    const float isoMagnitude = static_cast<float>(std::fabs(iso));
    // Stays unset for the usual 0.05, so addGridSurface receives a value only when it differs.
    if (isoMagnitude != kDefaultIsoValue) parse.isoValue = isoMagnitude;
    parse.grid = std::move(grid);
    return parse;
}

void VaspReader::readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                                const std::filesystem::path& path, const void*) {
    clearMessages();
    atomCounter_ = 0;
    // `text` may point into `storage`, which therefore has to outlive the parse.
    std::string storage;
    std::string_view text;
    if (!remainingText(stream, storage, text)) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    const std::u8string fileName = path.filename().u8string();
    VaspParse parse = parseVaspText(text, std::string_view(reinterpret_cast<const char*>(fileName.data()), fileName.size()));
    if (!parse.ok) {
        fail(out, parse.error);
        return;
    }
    std::shared_ptr<Structure> structure = createGridStructure(structures, 0);
    if (!structure) {
        fail(out, kOutOfMemoryMessage);
        return;
    }
    setStructureTitle(*structure, std::move(parse.title));
    postLoadFlags[PostLoad::StructureName] = 1;
    {
        // The cell goes in before the atoms, because the loop below converts their fractions with
        // the structure's own cell.
        std::unique_lock lock(structure->registryMutex);
        *structure->unitCellContext() = std::move(parse.cell);
    }
    postLoadFlags[PostLoad::CellRead] = 1;
    postLoadFlags[PostLoad::SpaceGroupRead] = 1;
    for (const VaspAtomRecord& record : parse.atoms) {
        AtomHandle atom = structure->atomManager.create(record.element, {}, {});
        ++atomCounter_;
        std::unique_lock lock(structure->registryMutex);
        atom.setAtomSerial(atomCounter_);
        atom.setFractionalCoordinate(record.fractional);
        atom.setCoordinate(structure->unitCellContext()->fractionalToCartesian(record.fractional));
        atom.updateAtomModelMatrix();
    }
    postLoadFlags[PostLoad::EllipsoidStyle] = 1;
    if (parse.grid) {
        addGridSurface(*this, *structure, std::move(*parse.grid), parse.isoValue);
        postLoadFlags[PostLoad::GridComplete] = 1;
    }
    ApplyPendingUpdate{}.execute(*structure);
    for (std::string& warning : parse.warnings) addWarning(std::move(warning));
    out = std::vector<std::shared_ptr<Structure>>{std::move(structure)};
}
