#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/formats/StructureReader.h"
#include "io/readers/VolumetricGrid.h"
#include "scene/SceneMath.h"

struct CubeAtomRecord {
    std::uint8_t element = 0;
    float charge = 0.0f;
    Scene::Vec3d position{};  // Å
};

struct CubeParse {
    bool ok = false;
    std::string error;  // empty on failure: the file ended before its values
    VolumetricGrid grid;
    std::vector<CubeAtomRecord> atoms;
    std::uint64_t valuesRead = 0;  // of the kept orbital
    std::uint32_t orbitals = 1;    // values per grid point; the first is kept
    std::vector<std::int32_t> orbitalNumbers;  // as the orbital list gives them; may be fewer
    bool gridKept = false;  // false: the file lacks values and only its atoms are used
    std::vector<std::string> warnings;
    bool charged = false;
};

// A Gaussian cube text: comments, origin and axes in Bohr, atoms, then the values with
// axis 2 fastest. Lengths come out in Å.
CubeParse parseCubeText(std::string_view text);

// Gaussian cube files: one molecule and one surface.
class CubeReader final : public StructureReader {
public:
    std::uint16_t formatId() const override { return toU16(FormatId::GaussianCube); }
    bool isBinary() const override { return false; }

protected:
    void readWithOption(ReadResult& out, std::istream& stream, OpenStructures& structures,
                        const std::filesystem::path& path, const void* option) override;
    std::uint32_t optionKey() const override { return 0x1A3E70CAu; }
};
