#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/formats/StructureReader.h"
#include "io/readers/VolumetricGrid.h"
#include "scene/SceneMath.h"
#include "scene/reference/UnitCell.h"

struct VaspAtomRecord {
    std::uint8_t element = 0;  // 0 for an unnamed species
    Scene::Vec3d fractional{};
};

// The kind of data a grid file holds, told by its file name.
struct VaspDataKind {
    std::uint8_t kind = 6;
    std::string_view title;
    bool scaledByVolume = true;
};

VaspDataKind vaspDataKind(std::string_view fileName);

struct VaspParse {
    bool ok = false;
    std::string error;
    std::vector<std::string> warnings;
    std::string title;
    Scene::UnitCellContext cell;  // in P 1, its text formatted
    std::vector<VaspAtomRecord> atoms;
    std::optional<VolumetricGrid> grid;  // closed periodically, titled and scaled by its kind
    std::optional<float> isoValue;       // when the kind's differs from the default 0.05
};

// POSCAR and CONTCAR texts, and CHGCAR-like texts whose grid follows the positions;
// `fileName` (the last component of the path) tells the kind of grid data.
VaspParse parseVaspText(std::string_view text, std::string_view fileName);

// VASP structure and grid files: one periodic structure in P 1, with a surface when the
// file carries a grid.
class VaspReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::Vasp); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x160D5F2Fu; }

private:
    std::int32_t atomCounter_ = 0;
};
