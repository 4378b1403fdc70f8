#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "scene/AtomicFlagByte.h"
#include "scene/SceneMath.h"

namespace Scene {

// Bits of SceneContext::visibility: a kind is shown while its bit is set.
enum VisibilityBit : std::uint32_t {
    ShowAtoms = 1u << 0,
    ShowAxes = 1u << 1,
    ShowBonds = 1u << 2,
    ShowBoxes = 1u << 3,
    ShowHydrogen = 1u << 4,
    ShowLabels = 1u << 5,
    ShowLines = 1u << 6,
    ShowPolyhedra = 1u << 7,
    ShowSurfaces = 1u << 8,
    ShowVectors = 1u << 9,
    ShowDrawing = 1u << 10,
    ShowMultipleBonds = 1u << 11,
};

// The document's titles, display defaults for entities without a component of their
// own, per-kind visibility, export and background settings and one-shot flags.
// The undo history stores this record as three images: the 16 leading bytes, the four
// texts, and the 312 bytes from `color` on (the reserved words keep those offsets).
struct SceneContext {
    std::uint32_t number = 0;
    std::uint32_t hoveredEntity = 0xFFFFFFFFu;    // the entity under the mouse in the viewport
    std::uint32_t inspectedEntity = 0xFFFFFFFFu;  // shown by the Inspector and the analysis windows
    std::uint32_t rotationCenter = 0xFFFFFFFFu;   // pivot entity of the camera rotation
    std::string created;
    std::string name;  // a second title text carried by documents and snapshots
    std::string tag;   // the structure's title
    std::string note;
    std::uint32_t color = 0;  // tab colour: RGB in the low bytes, 0xFF high byte while on
    std::array<std::uint32_t, 4> frameInfo{};
    float atomScale = 1.0f;
    float bondScale = 1.0f;
    float boxScale = 1.0f;
    float lineScale = 1.0f;
    float labelScale = 1.0f;
    float vectorScale = 1.0f;
    Color ellipsoidColorA{0.0f, 0.0f, 0.0f, 1.0f};
    Color ellipsoidColorB{0.6275f, 0.6275f, 0.6275f, 1.0f};
    float ellipsoidLineWidth = 0.02f;
    float ellipsoidProbability = 0.5f;
    float boxRadius = 0.04f;
    Color boxColor{0.2f, 0.2f, 0.2f, 1.0f};
    float polyhedronLineWidth = 0.04f;
    Color polyhedronLineColor{0.0f, 0.0f, 0.0f, 1.0f};
    float ssaoRadius = 2.0f;
    float ssaoIntensity = 1.0f;
    float ssaoExponent = 1.0f;
    float surfaceIsoValue = 0.05f;
    float surfaceOpacity = 1.0f;
    ColorRGB surfacePositiveColor{1.0f, 0.0f, 0.0f};
    ColorRGB surfaceNegativeColor{0.0f, 0.0f, 1.0f};
    float surfaceLineWidth = 0.0f;
    Color surfaceLineColor{0.0f, 0.0f, 0.0f, 1.0f};
    float vectorRadius = 0.07f;
    float vectorLengthScale = 1.0f;
    float vectorHeadWidth = 2.0f;
    float vectorHeadLength = 4.0f;
    Color vectorColor{0.0f, 0.0f, 1.0f, 1.0f};
    std::int32_t vectorStyle = 1;
    std::uint32_t visibility = 0xFFFFFFFFu;
    std::uint32_t reserved0 = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t imageAxes = 0;
    std::uint32_t imageBackgroundType = 0;
    std::uint32_t imageColorDepth = 0;
    std::uint32_t imageEmbed = 0;
    std::uint32_t imageAspect = 0;
    std::uint32_t imageCrop = 0;
    Color backgroundColorA{0.0f, 0.0f, 0.0f, 1.0f};
    Color backgroundColorB{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint8_t backgroundType = 0;    // BackgroundStyle
    std::uint8_t backgroundPreset = 0;  // index of the preset applied last
    std::uint8_t reserved1 = 0;
    std::uint8_t reserved2 = 0;
    std::uint8_t modified = 0;
    AtomicFlagByte redrawRequested{0};  // set by the GUI thread, read and cleared by the renderer
    std::uint8_t resetViewRequested = 0;
    std::uint8_t resetZoomRequested = 0;
    std::uint8_t powderPatternStale = 1;
    std::uint8_t bondValenceStale = 1;
    std::uint8_t shapeMeasureStale = 1;
    std::uint8_t bondAngleListStale = 0;
};

static_assert(offsetof(SceneContext, created) == 16);
static_assert(offsetof(SceneContext, modified) - offsetof(SceneContext, color) == 300);
static_assert(offsetof(SceneContext, redrawRequested) - offsetof(SceneContext, color) == 301);
static_assert(sizeof(SceneContext) - offsetof(SceneContext, color) == 312);

// The continuous rotation of the view.
struct SceneRotationComponent {
    Vec3f speed{0.0f, 0.0f, 0.0f};  // degrees per second per element
    std::array<std::uint8_t, 3> axisEnabled{1, 1, 1};
    std::uint8_t reference = 0;  // axes turned about: 0 the camera's, 1 Cartesian, 2 the cell's
    std::uint8_t paused = 0;     // holds the rotation while set
    // Steady seconds of the last step that turned the view; negative while nothing turns.
    double lastStepTime = -1.0;
};

// File metadata such as CIF data names and their texts, guarded by its own lock.
struct MetadataContext {
    std::unordered_map<std::string, std::string> entries;
    std::unique_ptr<std::shared_mutex> mutex = std::make_unique<std::shared_mutex>();

    MetadataContext() { entries.max_load_factor(1.0f); }
};

}  // namespace Scene
