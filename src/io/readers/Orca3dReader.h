#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "io/formats/StructureReader.h"
#include "io/readers/VolumetricGrid.h"

struct Orca3dParse {
    bool ok = false;
    std::string error;  // empty on failure: the input was empty
    VolumetricGrid grid;
};

// An ORCA 3D text: title, counts (nz, ny, nx), origin, steps, then one value per line in
// storage order. No unit conversion.
Orca3dParse parseOrca3dText(std::string_view text);

// ORCA 3D volumetric files: one surface, no atoms.
class Orca3dReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::Orca3d); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0xD3A58AC7u; }
};
