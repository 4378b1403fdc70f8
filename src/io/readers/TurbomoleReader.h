/*
 * Declares the parser of Turbomole coordinate texts, its plain result and the reader that turns
 * that result into a structure.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/formats/StructureReader.h"
#include "scene/SceneMath.h"

struct TurbomoleAtomRecord {
    std::uint8_t element = 0;
    Scene::Vec3d position{};  // Å
};

// `error` is filled only when `ok` is false, and `atoms` is then empty; `ok` with no atoms is
// possible.
struct TurbomoleParse {
    bool ok = false;
    std::string error;
    std::vector<TurbomoleAtomRecord> atoms;
};

// 2 Bohr become about 1.0584 Å.
inline constexpr double kBohrToAngstrom = 0.529177210544;

// The "$coord" group of a Turbomole text, converted from Bohr.
TurbomoleParse parseTurbomoleText(std::string_view text);

class TurbomoleReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::TurbomoleCoord); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x652bfe1bu; }
};
