#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "io/formats/FormatTable.h"
#include "io/readers/DiamondRecords.h"
#include "scene/SceneMath.h"

class Structure;

// What the scene steps of one build share; lives for one call of the builder.
struct DiamondBuild {
    Structure& structure;
    DiamondRecords& records;
    PostLoadFlags& flags;
    bool document = false;
    std::vector<Diamond::AtomStyleRecord> styles;
    Scene::Color defaultColor{1.0f, 1.0f, 1.0f, 1.0f};
    bool axesWanted = false;
    std::int32_t edgeColor = -1;
    std::vector<std::array<double, 3>> centrings{{0.0, 0.0, 0.0}};

    bool validStyle(std::uint64_t index) const { return index < styles.size(); }
    // A file colour 0x00BBGGRR; -1 is the picture's default colour.
    Scene::Color color(std::int32_t value, float alpha) const;
};

namespace Scene {
struct AtomDisplacement;
}

// False for a sphere: equal principal values along the unrotated axes.
bool isAnisotropicDisplacement(const Scene::AtomDisplacement& displacement);

// The most boxes the cell-corner range may ask for; more are refused with a warning.
inline constexpr std::uint64_t kMaxDiamondCellBoxes = 1000;

// Label texts generated from a label record's content and format codes.
std::string diamondSplitName(std::string_view name, std::int16_t format);
std::string diamondChargeText(std::string_view symbol, std::int16_t format, std::int8_t state, float stored);

// The picture steps; each runs only when its records are present and not yet built.
void buildDiamondPolyhedra(DiamondBuild& build);
void buildDiamondLabels(DiamondBuild& build);
void buildDiamondLinesAndPlanes(DiamondBuild& build);
// False when more boxes were asked for than kMaxDiamondCellBoxes.
bool buildDiamondCellBoxes(DiamondBuild& build);
void buildDiamondCamera(DiamondBuild& build);
