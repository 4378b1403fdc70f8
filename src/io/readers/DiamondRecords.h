#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "scene/reference/SymmetryOperation.h"

// The fixed-size records of Diamond files, decoded field by field from their
// little-endian layouts; bytes no part of the program reads are not kept.
namespace Diamond {

inline constexpr std::size_t kAtomSiteSize = 66;
inline constexpr std::size_t kAnisotropicSize = 52;
inline constexpr std::size_t kAtomTypeSize = 96;
inline constexpr std::size_t kSiteSize = 20;
inline constexpr std::size_t kBondSize = 32;
inline constexpr std::size_t kPolyhedronSize = 92;
inline constexpr std::size_t kFaceSize = 44;
inline constexpr std::size_t kStructureStyleSize = 62;
inline constexpr std::size_t kDocumentStyleSize = 80;
inline constexpr std::size_t kBondStyleSize = 50;
inline constexpr std::size_t kLabelSize = 72;
inline constexpr std::size_t kTextSize = 84;
inline constexpr std::size_t kLineHeadSize = 74;
inline constexpr std::size_t kLineSize = 110;
inline constexpr std::size_t kStructureDisplaySize = 550;
inline constexpr std::size_t kDocumentDisplaySize = 527;
inline constexpr std::size_t kPictureSettingsSize = 54;

struct AtomSiteRecord {
    std::uint8_t atomicNumber = 0;
    std::string label;  // raw bytes, at most 8, cut at the first zero
    float oxidationState = -999.0f;  // -999: none
    std::array<float, 3> position{};
    float occupancy = 1.0f;
    std::uint8_t displacementKind = 0;  // 1 aniso U, 2 aniso B, 4 iso U, 5 iso B
    float isotropicDisplacement = 0.0f;
    std::int32_t atomTypeIndex = -1;
};

struct AnisotropicRecord {
    std::int32_t atomIndex = 0;
    std::array<float, 6> u{};  // u11 u22 u33 u12 u13 u23
};

struct AtomNoteRecord {
    std::int32_t atomIndex = 0;
    std::string text;
};

struct AtomTypeRecord {
    std::int32_t styleIndex = -1;
};

struct SiteRecord {
    std::int32_t atomIndex = 0;
    std::array<std::int8_t, 3> cellShift{};
    std::uint8_t symmetry = 0;  // bits 0-5 operation, bits 6-7 centring translation
    std::uint32_t styleIndex = 0;
    std::uint32_t labelIndex = 0;
    std::int16_t kind = 0;  // 128 axes marker, 129 cell corner
};

struct BondRecord {
    std::int32_t siteA = 0;
    std::int32_t siteB = 0;
    std::int32_t styleIndex = -1;
    std::uint32_t labelIndex = 0;
    std::int16_t kind = 0;  // 129 cell edge
    std::int16_t subKind = 0;
};

struct AtomStyleRecord {
    float radius = 0.0f;
    float spaceFillingRadius = 0.0f;
    std::int32_t color = -1;
    std::uint8_t displayMode = 1;  // 0 hidden
    float opacity = 1.0f;
    std::int16_t model = 0;  // documents: 1 small ball, 2 ball, 3 space filling, 4 ellipsoid
};

struct BondStyleRecord {
    float radius = 0.0f;
    std::int32_t color = -1;
    std::uint8_t displayMode = 2;
    std::uint8_t bondType = 0;
    float opacity = 1.0f;
};

struct PolyhedronRecord {
    std::int32_t centralSite = -1;
    std::uint16_t vertexCount = 0;
    std::uint16_t faceCount = 0;
    std::uint16_t facesVisible = 1;
    float edgeWidth = 0.0f;
    std::int32_t edgeColor = -1;
    std::int32_t faceColor = -1;
    float faceOpacity = 1.0f;
};

struct PolyhedronFaceRecord {
    std::array<std::uint32_t, 8> siteIndices{};
};

struct LabelRecord {
    std::int16_t content = 0;
    std::int16_t format = 0;
    std::array<float, 3> offset{};
    float fontSize = 0.0f;
    std::int32_t color = -1;
    std::string fontName;  // raw bytes
    std::int16_t alignment = 0;
};

struct TextRecord {
    float x = 0.0f;
    float y = 0.0f;
    float fontSize = 0.0f;
    std::int32_t color = -1;
    std::string fontName;  // raw bytes
};

// Lines use points 0 and 1, planes all four.
struct LineRecord {
    std::int32_t color = -1;
    float opacity = 1.0f;
    std::uint8_t visible = 1;
    std::array<std::array<float, 3>, 4> points{};
};

// The fields of both display-settings layouts that the scene builders read.
struct DisplaySettings {
    std::array<std::array<float, 3>, 3> viewRotation{};
    std::array<float, 3> viewCentre{};
    float viewScale = 0.0f;
    float viewDistance = 0.0f;
    float viewShiftX = 0.0f;
    float viewShiftY = 0.0f;
    float radiusScale = 1.0f;
    float ellipsoidProbability = 50.0f;  // percent; structure files only
    float textAreaHalfSize = 14.0f;
    float ligandRadiusScale = 1.0f;
    std::int32_t backgroundColor = -1;
    std::int16_t atomModel = 0;  // 3: space-filling radii
    std::uint8_t orthographic = 0;
    std::uint8_t whiteBackground = 0;  // documents: from the picture settings
    std::uint8_t showAxes = 0;         // structure files only
};

// The document's picture settings: u32 768, u32 picture number, 46 bytes.
struct PictureSettings {
    std::uint32_t pictureNumber = 0;
    std::uint8_t whiteBackground = 0;
    std::uint8_t fitView = 0;
};

}  // namespace Diamond

// One Diamond structure or picture, from the file's blocks to the finished structure:
// the parsers fill the records, the scene builders add their entity lists, maps and
// done bytes. Copyable, so that each picture starts from its structure's records.
struct DiamondRecords {
    std::array<double, 6> cell{1.0, 1.0, 1.0, 90.0, 90.0, 90.0};
    std::array<double, 6> cellUncertainties{};
    std::vector<SymmetryOperation> symmetryOperations;
    std::vector<std::array<std::uint32_t, 3>> operationMap;  // file op, centring, cell op
    std::vector<std::uint32_t> operationIndexMap;
    std::uint16_t spaceGroupCode = 0;
    std::uint16_t spaceGroupMin = 1;
    std::uint16_t spaceGroupMax = 230;
    std::uint16_t settingCode = 0;
    std::uint8_t hasSettingCode = 0;

    std::vector<Diamond::AtomSiteRecord> atomSites;
    std::vector<Diamond::AnisotropicRecord> anisotropicDisplacements;
    std::vector<Diamond::AtomNoteRecord> atomNotes;
    std::vector<std::uint32_t> atomEntities;
    std::vector<std::vector<std::array<float, 3>>> equivalentPositions;
    std::uint8_t hasAtomSites = 0, atomSitesDone = 0;
    std::vector<Diamond::AtomTypeRecord> atomTypes;
    std::uint8_t hasAtomTypes = 0;
    std::vector<Diamond::SiteRecord> sites;
    std::vector<std::uint32_t> siteEntities;
    std::uint8_t hasSites = 0, sitesDone = 0, cellBoxesDone = 0;
    std::vector<Diamond::BondRecord> bonds;
    std::vector<std::uint32_t> bondEntities;
    std::uint8_t hasBonds = 0, bondsDone = 0;
    std::vector<Diamond::PolyhedronRecord> polyhedra;
    std::vector<std::vector<Diamond::PolyhedronFaceRecord>> polyhedronFaces;
    std::uint8_t hasPolyhedra = 0, polyhedraDone = 0;
    std::vector<Diamond::LabelRecord> atomLabels;
    std::vector<std::string> atomLabelTexts;
    std::uint8_t hasAtomLabels = 0, atomLabelsDone = 0;
    std::vector<Diamond::LabelRecord> bondLabels;
    std::vector<std::string> bondLabelTexts;
    std::uint8_t hasBondLabels = 0, bondLabelsDone = 0;
    std::vector<Diamond::TextRecord> texts;
    std::vector<std::string> textStrings;
    std::uint8_t hasTexts = 0, textsDone = 0;
    std::vector<Diamond::AtomStyleRecord> subtype1Styles;
    std::vector<Diamond::AtomStyleRecord> atomStyles;
    std::uint8_t hasAtomStyles = 0;
    std::vector<Diamond::BondStyleRecord> bondStyles;
    std::uint8_t hasBondStyles = 0;
    std::size_t lineHeads = 0;  // the heads are only counted
    std::vector<Diamond::LineRecord> lines;
    std::vector<std::string> lineNames;
    std::vector<std::uint32_t> lineEntities;
    std::uint8_t hasLines = 0, linesDone = 0;
    std::size_t planeHeads = 0;
    std::vector<Diamond::LineRecord> planes;
    std::vector<std::string> planeNames;
    std::vector<std::uint32_t> planeEntities;
    std::uint8_t hasPlanes = 0, planesDone = 0;
    Diamond::DisplaySettings displaySettings;  // of whichever layout the file used
    Diamond::PictureSettings pictureSettings;
    std::uint8_t hasDisplaySettings = 0, hasPictureSettings = 0, cameraDone = 0;
    std::string title;
    std::uint8_t hasCell = 0;
    std::uint8_t hasSpaceGroup = 0, hasSymmetryOperations = 0, spaceGroupResolved = 0, operationMapDone = 0;
};

// Windows-1252 bytes as UTF-8; the five unassigned bytes keep their C1 code points.
std::string windows1252ToUtf8(std::string_view bytes);

// The setting code of a Diamond space-group code; false for a code the table lacks.
bool diamondSettingCode(std::uint16_t diamondCode, std::uint16_t& settingCode);
