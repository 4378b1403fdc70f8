#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

// The formats the program opens. In requests, None means "choose automatically".
enum class FormatId : std::uint16_t {
    None = 0,
    NativeBinary = 1,
    NativeJson = 2,
    PngWithDocument = 3,
    Xyz = 4,
    TurbomoleCoord = 5,
    Cosmos = 6,
    Cif = 7,
    Shelx = 8,
    PowderCell = 9,
    GaussianCube = 10,
    PltBinary = 11,
    PltText = 12,
    Orca3d = 13,
    Diamond2 = 14,
    DiamondDocument = 15,
    Vasp = 16,
};

constexpr std::uint16_t toU16(FormatId id) { return static_cast<std::uint16_t>(id); }

// One byte per post-load step, raised by the reader for what its file has settled.
using PostLoadFlags = std::array<std::uint8_t, 32>;

// The indices of PostLoadFlags.
namespace PostLoad {
// A clear flag leaves its step to the load driver.
inline constexpr std::size_t EllipsoidStyle = 0;               // ellipsoid style for a tagged asymmetric unit
inline constexpr std::size_t AtomNames = 1;                    // default atom names
inline constexpr std::size_t Bonds = 2;                        // bond determination
inline constexpr std::size_t BondNames = 3;                    // default bond names
inline constexpr std::size_t UnitCellEntities = 4;             // box, labels, vectors and reference axes
inline constexpr std::size_t AsymmetricUnitNormalization = 6;  // normalising a tagged asymmetric unit
inline constexpr std::size_t UnitCellAtoms = 8;                // unit-cell atoms from the asymmetric unit
inline constexpr std::size_t Background = 21;                  // the import's default background
inline constexpr std::size_t CameraReset = 22;                 // fitting the camera to the structure
inline constexpr std::size_t ReferenceAxes = 24;               // naming the first axes "Reference Axes"
inline constexpr std::size_t InitialStructure = 28;            // the initial crystal view
inline constexpr std::size_t StructureName = 29;               // naming the structure after the file
// A set flag lets steps run: a tagged asymmetric unit its normalisation and the ellipsoid
// style; a cell together with a space group the periodic block.
inline constexpr std::size_t AsymmetricUnitTagged = 5;
inline constexpr std::size_t CellRead = 7;
inline constexpr std::size_t SpaceGroupRead = 9;
// The reader snapped its coordinates by the digits of their text, which the trailing
// zeros the numbers lost can no longer tell: the normalisation only mends rounding.
inline constexpr std::size_t CoordinatesSnapped = 12;
// What the file gave, for the callers; no step waits for these.
inline constexpr std::size_t IsotropicAtoms = 11;
inline constexpr std::size_t GradientVectors = 20;
inline constexpr std::size_t Remarks = 30;
} // namespace PostLoad

constexpr PostLoadFlags postLoadFlagsOf(std::initializer_list<int> set) {
    PostLoadFlags flags{};
    for (int index : set) {
        flags[static_cast<std::size_t>(index)] = 1;
    }
    return flags;
}

struct FormatDescriptor {
    std::uint16_t formatId = 0;
    std::uint8_t kind = 1;      // 1 data file, 2 image
    std::uint8_t encoding = 1;  // 1 text, 2 binary
    std::string_view shortName;
    std::string_view name;
    std::string_view description;
    std::string_view defaultExtension;  // without the dot; empty: never matched by extension
    std::string_view mimeType;
    std::string_view dialogFilter;
    // The flags the format typically settles; descriptive only: the load path takes the
    // flags of the reader that read the file.
    PostLoadFlags postLoadFlags{};
};

extern const std::array<FormatDescriptor, 13> kStructureFormats;
extern const std::array<FormatDescriptor, 5> kVolumetricFormats;
