#pragma once

#include "commands/StructureEvent.h"

#include <array>
#include <cstdint>
#include <string>

// What one image export asks for. Background codes: 0 the structure's own, 1 black,
// 2 transparent, 3 white. A width or height of 0 takes the viewport's.
struct ImageWriteOptions {
    std::int32_t background = 0;
    std::int32_t hideReferenceAxes = 0;
    std::int32_t colorDepth16 = 0;
    std::int32_t embedChoice = 0; // 0 embed the document (PNG only), 1 do not
    std::int32_t crop = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t keepAspectRatio = 0;
    std::uint8_t hasFilePath = 0;
    std::uint8_t closeFileAfterWrite = 0;
    std::uint8_t notifyRenderWindow = 0;
};
static_assert(sizeof(ImageWriteOptions) == 32);

namespace Morvelt::Vulkan {

// One image-sequence export: output, frame size, camera motion and the state to
// restore when the run ends. Each structure keeps its last record.
struct RenderImageSequenceSettings {
    std::string outputFolder;
    std::string prefix = "Sequence_";
    std::int32_t startIndex = 0; // 0..99999
    std::int32_t format = 0;     // 0 PNG, 1 JPG, 2 BMP
    std::int32_t width = 1000;
    std::int32_t height = 1000;
    float aspect = 1.0f;
    std::int32_t background = 0;
    std::int32_t axes = 0; // 0 current setting, 1 hide the reference axes
    bool fixedAspect = true;
    std::int32_t animation = 0;    // 0..6
    std::int32_t rotationAxis = 1; // 0..8
    float startAngle = -15.0f;
    float endAngle = 15.0f;
    std::int32_t turns = 1;
    std::int32_t speedMode = 0; // 0 degrees per second, 1 total video length
    float degreesPerSecond = 20.0f;
    float totalSeconds = 6.0f;
    std::int32_t fps = 60;
    std::int32_t translateAxis = 5;
    float distance = 10.0f;
    std::int32_t frameCount = -1;
    std::int32_t frameIndex = -1;
    double startTime = 0.0;
    double lastFrameTime = 0.0;
    std::array<float, 16> startTransform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; // column by column
    std::array<float, 3> startPosition{};
    std::array<float, 3> startLookAt{};
    std::array<std::array<float, 4>, 2> savedBackgroundColors{{{0, 0, 0, 1}, {0, 0, 0, 1}}};
    std::int32_t savedBackgroundType = 0;
    bool savedAxesVisible = true;
};

} // namespace Morvelt::Vulkan

struct CopyImageToClipboardEvent : StructureEvent {
    std::int32_t background = 0;
    std::int32_t hideReferenceAxes = 0;
};
struct ShowExportImageDialogEvent : StructureEvent {
    std::string proposedFileName;
    ImageWriteOptions options;
};
struct WriteImageFileEvent : StructureEvent {
    std::string filePath;
    ImageWriteOptions options;
};
struct RenderImageSequenceEvent : StructureEvent {
    Morvelt::Vulkan::RenderImageSequenceSettings settings;
    std::uint8_t exportImages = 0;
};
struct ShowSaveRenderedImageDialogEvent {
    std::string proposedPath;
    std::uint8_t pngOnly = 0;
    // The layer sequence number of the window that asks, which the chosen path goes to.
    std::int32_t requester = 0;
};
struct ShowSelectOutputFolderDialogEvent {
    std::string outputFolder;
};

// 3-D models of what a structure's view draws.
enum class ModelFormat : std::uint8_t {
    Glb = 0,  // binary glTF
    Usda = 1, // USD text
};
struct ShowExportModelDialogEvent : StructureEvent {};
struct WriteModelFileEvent : StructureEvent {
    std::string filePath; // UTF-8; always binary glTF
};
struct CopyModelToClipboardEvent : StructureEvent {
    ModelFormat format = ModelFormat::Glb;
};
