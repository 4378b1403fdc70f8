#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/formats/StructureReader.h"
#include "io/readers/ReaderSupport.h"
#include "scene/SceneMath.h"
#include "scene/components/SurfaceComponents.h"

namespace PostLoad {
// What a grid file gave, for the callers; no load step waits for these.
inline constexpr std::size_t AtomCharges = 14;   // an atom carried a charge
inline constexpr std::size_t GridComplete = 19;  // every value of the grid was read
}  // namespace PostLoad

class OpenStructures;
class Structure;

// Every surface stores the value of grid point (ix, iy, iz) at (ix·ny + iy)·nz + iz: axis 2
// runs fastest. A file's loop order, slowest index first, with x, y, z for axes 0, 1, 2.
enum class GridFileOrder : std::uint8_t {
    XYZ = 0,  // the storage order; also any value not listed
    XZY = 1,
    ZYX = 2,
    ZXY = 3,
    YXZ = 4,
    YZX = 5,
};

// The storage index of the value at position n (from 0) of a file in `order`, for the
// sizes nx, ny, nz. Unsigned 64-bit arithmetic; no size may be 0.
std::uint64_t gridStorageIndex(const std::array<std::int32_t, 3>& dims, GridFileOrder order, std::uint64_t n);

// Views of at most N blank- or tab-separated fields of one line.
template <std::size_t N>
struct FieldList {
    std::array<std::string_view, N> fields{};
    std::size_t count = 0;

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    std::string_view operator[](std::size_t i) const { return fields[i]; }
};

// Fields are maximal runs of bytes other than blank and tab (CR and FF belong to a field);
// what follows the N-th field is ignored.
template <std::size_t N>
FieldList<N> splitFields(std::string_view line) {
    FieldList<N> list;
    std::size_t pos = 0;
    const std::size_t size = line.size();
    while (list.count < N) {
        while (pos < size && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos == size) break;
        const std::size_t start = pos;
        while (pos < size && line[pos] != ' ' && line[pos] != '\t') ++pos;
        list.fields[list.count++] = line.substr(start, pos - start);
    }
    return list;
}

inline constexpr std::size_t kHeaderFieldCount = 10;
inline constexpr std::size_t kValueFieldCount = 32;

// A file names any grid size it likes; beyond this many points (2 GiB of values) a grid is
// refused before anything is allocated.
inline constexpr std::uint64_t kMaxGridPoints = 1ull << 28;

// The most values a text of `bytes` bytes can hold: each takes a character and, but the
// last, a separator. A header promising more is refused before the vector is sized.
constexpr std::uint64_t maxTextValues(std::uint64_t bytes) { return (bytes + 1) / 2; }

struct VolumetricGrid;

// Every grid reader treats a grid that lacks values alike, whatever its size and whatever
// text follows the values: the grid is not used. Readers that also give atoms (cube, VASP)
// keep them and say so with this warning; the others fail with their missing-data message.
// A header promising more values than the rest of the file could hold at all is such a grid
// too, refused before anything is allocated.
inline constexpr std::string_view kTooFewGridValuesWarning =
    "Volumetric data has too few data points. Volumetric data will be ignored.";

// Whether a grid's origin and steps are finite numbers: a header may hold ranges whose
// difference overflows, or infinities a reader's own number rule lets through.
bool finiteGridGeometry(const VolumetricGrid& grid);

// The 64-bit point count of three sizes, or 0 when a size is 0 or the count exceeds
// kMaxGridPoints.
std::uint64_t cappedGridPointCount(std::uint64_t nx, std::uint64_t ny, std::uint64_t nz);

// The number rule of every real value in a grid file: the whole field converts (strtod
// style) to a finite value; "." is 0; an empty field fails.
bool parseGridNumber(std::string_view field, double& value);

// Stores values that arrive x fastest and z slowest (GridFileOrder::ZYX) at x·strideX +
// y·strideY + z. A few planes of constant z are gathered first and then written out
// together, so that each write fills whole cache lines instead of touching one value a
// page.
class ZyxGridWriter {
public:
    ZyxGridWriter() = default;
    ZyxGridWriter(double* values, std::uint64_t nx, std::uint64_t ny, std::uint64_t nz, std::uint64_t strideX,
                  std::uint64_t strideY);
    // False when memory for the gathered planes runs out.
    bool ready();
    void push(double value) {
        slab_[filled_++] = value;
        if (filled_ == slab_.size()) flush();
    }
    // Writes the planes gathered so far; a plane cut short leaves its missing points as they were.
    void flush();

private:
    static constexpr std::uint64_t kPlanes = 16;
    double* values_ = nullptr;
    std::uint64_t nx_ = 0, ny_ = 0, nz_ = 0, strideX_ = 0, strideY_ = 0;
    std::uint64_t z0_ = 0;
    std::size_t filled_ = 0;
    Scene::GridValues slab_;
};

// Widens nx·ny·nz little-endian floats that arrive x fastest and z slowest (GridFileOrder::ZYX)
// into `values` at (x·ny + y)·nz + z. Tiles small enough for the first-level cache turn each
// read of a few source lines into whole written cache lines; slabs of x run in parallel.
void storeZyxFloats(const char* source, double* values, std::uint64_t nx, std::uint64_t ny, std::uint64_t nz);

// One grid as a reader parsed it, ready to become a surface.
struct VolumetricGrid {
    std::array<std::uint32_t, 3> size{};
    std::array<Scene::Vec3d, 3> steps{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    Scene::Vec3d origin{};
    Scene::GridValues values;  // size[0]·size[1]·size[2], storage order
    std::string title;           // empty: the surface gets no title
};

// `count` values in one allocation, not yet written: the reader must set every one.
// False (and an empty vector) when memory runs out.
bool allocateGridValues(Scene::GridValues& values, std::uint64_t count);

// The bytes the stream still holds: a view into the loader's buffer when the stream reads
// one, else a copy in `storage`. False when memory runs out.
bool remainingText(std::istream& stream, std::string& storage, std::string_view& text);

// A new structure for the list (not added to it), titled "Structure {:d}"; flags 7 leave
// out the default camera and light sources. Null when memory runs out.
std::shared_ptr<Structure> createGridStructure(OpenStructures& structures, std::uint32_t flags);

// Creates one surface holding the grid, its values moved in without a copy, with model
// matrix and value range refreshed, and the iso value the reader chose (else the default).
// When no surface would show at that iso value, because the grid's values all lie closer
// to 0, the surface takes one within them and the reader says so in a warning. Returns the
// surface's id. Locks: takes the registry lock exclusively; the caller holds none.
std::uint32_t addGridSurface(StructureReader& reader, Structure& structure, VolumetricGrid&& grid,
                             std::optional<float> isoValue = std::nullopt);

// The share of a grid's largest absolute value that a surface takes when its iso value
// shows nothing of the grid.
inline constexpr double kVisibleIsoShare = 0.1;

// The end of a read that gives one surface and no atoms: a structure without camera and
// light sources (the loader adds them) holding the grid, and the complete-grid flag.
void finishGridRead(StructureReader& reader, ReadResult& out, OpenStructures& structures, VolumetricGrid&& grid);

// The whole read of a file that holds one grid and no atoms: the bytes the stream holds,
// parsed by `parse` (a result with ok, error and grid), then finishGridRead. Failures give
// the parser's message, or the out-of-memory one.
template <class Parse>
void readGridFile(StructureReader& reader, ReadResult& out, std::istream& stream, OpenStructures& structures,
                  Parse (*parse)(std::string_view)) {
    std::string storage;
    std::string_view bytes;
    if (!remainingText(stream, storage, bytes)) {
        reader.fail(out, kOutOfMemoryMessage);
        return;
    }
    Parse parsed = parse(bytes);
    if (!parsed.ok) {
        reader.fail(out, parsed.error);
        return;
    }
    finishGridRead(reader, out, structures, std::move(parsed.grid));
}
