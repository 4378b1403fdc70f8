#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/formats/StructureReader.h"
#include "scene/SceneMath.h"

struct CosmosAtomRecord {
    std::string_view label;
    std::uint8_t element = 0;
    Scene::Vec3d fractional{};
    Scene::Vec3d cartesian{};  // through the cell read before the atom block
    std::array<std::uint32_t, 7> neighbours{};  // 1-based positions; 0 = none
};

struct CosmosCell {
    double a = 1.0, b = 1.0, c = 1.0, alpha = 90.0, beta = 90.0, gamma = 90.0;
};

struct CosmosParse {
    bool ok = false;
    std::string error;
    std::optional<std::string_view> name;
    std::optional<CosmosCell> cell;  // a usable cell (not the placeholder a = b = c = 1)
    std::optional<std::string_view> spaceGroup;
    std::int16_t settingCode = 0;  // of the space group, when one was read
    bool versionHeader = false;
    bool atomsRead = false;  // an atom block was read completely
    std::vector<CosmosAtomRecord> atoms;
};

// A COSMOS text; views point into `text`. A text with neither a version header nor an
// atom block is no COSMOS file.
CosmosParse parseCosmosText(std::string_view text);

// The setting code of a COSMOS space-group symbol and origin choice; 0 when unknown.
std::int16_t cosmosSettingCode(std::string_view symbol, int originChoice);

class CosmosReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::Cosmos); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x71cfb219u; }

private:
    std::uint32_t serialCounter_ = 0;
};
