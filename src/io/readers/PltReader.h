#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/formats/StructureReader.h"
#include "io/readers/VolumetricGrid.h"

struct PltParse {
    bool ok = false;
    std::string error;  // empty on failure: the input was empty
    VolumetricGrid grid;
};

// The PLT plot format lists counts and ranges z first and its values x fastest, z
// slowest; the grid is axis-aligned. Both forms give the same grid.
PltParse parseBinaryPlt(std::string_view bytes);
PltParse parsePltText(std::string_view text);

// Binary PLT files (little-endian): one surface, no atoms.
class BinaryPltReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::PltBinary); }
    bool isBinary() const override { return true; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x2985CA4Bu; }
};

// Text PLT files: one surface, no atoms.
class PltReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::PltText); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0xCAAC8CD3u; }
};
