#pragma once

#include <array>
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

// One byte per post-load step; 1 means the file has settled that step (see the load
// driver for each index).
using PostLoadFlags = std::array<std::uint8_t, 32>;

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
