#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/formats/StructureReader.h"
#include "scene/SceneMath.h"

struct PowderCellAtomRecord {
    std::string_view label;  // the four-character label column, blanks included
    std::uint8_t element = 0;
    std::int8_t charge = 0;
    Scene::Vec3d fractional{};
    float occupancy = 1.0f;
    float uiso = 0.0f;
};

struct PowderCellParse {
    bool ok = false;
    std::string error;  // empty for a text without CELL or RGNR (no PowderCell file)
    std::vector<std::string> warnings;
    double a = 1.0, b = 1.0, c = 1.0, alpha = 90.0, beta = 90.0, gamma = 90.0;
    std::int16_t settingCode = 0;
    std::vector<PowderCellAtomRecord> atoms;
    std::string trailingText;  // every line after RGNR
};

PowderCellParse parsePowderCellText(std::string_view text);

// The setting code of a space-group number and a PowderCell setting number: 1 is the
// standard setting; 2 is origin choice 2, or the rhombohedral axes of an R group. Other
// settings give 0.
std::int16_t powderCellSettingCode(unsigned group, unsigned setting);

// PowderCell cell files (.cel).
class PowderCellReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::PowderCell); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x7516ad86u; }

private:
    std::int32_t atomSerialCounter_ = 0;
};
