/*
 * Plain records that ask for a change to one view of a structure: moving, turning, zooming,
 * resetting, aligning, switching projection, copying and pasting. The requests inherit their view
 * from CameraEvent, so a raiser that sets no camera addresses the active one. In the paired pan,
 * zoom and turn requests the direction lies in the type, and the amount or angle only says how
 * far.
 */
#pragma once

#include "commands/StructureEvent.h"

#include <array>
#include <cstdint>

// Id of the structure's active camera: an entity id whose 24-bit index is all ones.
inline constexpr std::uint32_t kActiveCamera = 0x00FFFFFFu;

// The view to act on: an entity id, or one whose index is all ones for the active camera.
struct CameraEvent : StructureEvent {
    // Only the low 24 bits decide: 0xFFFFFFFF masked with 0x00FFFFFF gives 0x00FFFFFF, so the null
    // entity also stands for the active camera.
    std::uint32_t camera = kActiveCamera;
};

struct ActivateViewEvent : CameraEvent {
    std::uint8_t showMessage = 0;
};
struct CreateViewEvent : CameraEvent {};

struct PanViewLeftEvent : CameraEvent {
    float amount = 1.0f;
};
struct PanViewRightEvent : CameraEvent {
    float amount = 1.0f;
};
struct PanViewUpEvent : CameraEvent {
    float amount = 1.0f;
};
struct PanViewDownEvent : CameraEvent {
    float amount = 1.0f;
};
struct ZoomViewInEvent : CameraEvent {
    float amount = 1.0f;
};
struct ZoomViewOutEvent : CameraEvent {
    float amount = 1.0f;
};
struct PanViewEvent : CameraEvent {
    float dx = 0.0f;
    float dy = 0.0f;
    std::uint8_t flag = 1; // the mouse pan tool sends 1
};

struct RotateViewUpEvent : CameraEvent {
    float angle = 0.0f; // degrees
};
struct RotateViewDownEvent : CameraEvent {
    float angle = 0.0f;
};
struct RotateViewLeftEvent : CameraEvent {
    float angle = 0.0f;
};
struct RotateViewRightEvent : CameraEvent {
    float angle = 0.0f;
};
struct RollViewRightEvent : CameraEvent {
    float angle = 0.0f;
};
struct RollViewLeftEvent : CameraEvent {
    float angle = 0.0f;
};

struct ResetViewEvent : CameraEvent {
    std::uint8_t showMessage = 0;
    std::uint8_t keepClean = 0;
    std::uint8_t storeAsBase = 0;
};
struct ResetRotationEvent : CameraEvent {
    std::uint8_t showMessage = 0;
    std::uint8_t pushUndo = 0;
};
struct ResetZoomEvent : CameraEvent {
    std::uint8_t fitMode = 0;
    std::uint8_t showMessage = 0;
    // The fit a file asked for when it was opened: part of opening it, no edit.
    std::uint8_t opening = 0;
};
struct RotateViewEvent : CameraEvent {
    // The default of 0 is no turn at all, so a raiser has to set the angle even when the default z
    // axis suits it.
    float angle = 0.0f;
    std::array<float, 3> axis{0.0f, 0.0f, 1.0f};
};
struct RotateViewByVectorEvent : CameraEvent {
    float angle = 0.0f;
    std::array<float, 3> vector{0.0f, 0.0f, 1.0f};
};
struct SetViewDirectionEvent : CameraEvent {
    // Row r, column c sits at index 3 * r + c, so the second row starts at index 3; the default is
    // the identity.
    std::array<float, 9> rotation{1, 0, 0, 0, 1, 0, 0, 0, 1}; // three rows
};
struct LookAlongCrystalDirectionEvent : CameraEvent {
    float u = 0.0f;
    float v = 0.0f;
    float w = 1.0f;
};
struct LookAlongZEvent : CameraEvent {
    std::uint8_t reverse = 0;
};
struct LookAlongCellAxisBEvent : CameraEvent {
    std::uint8_t reverse = 0;
};
struct LookAlongCellAxisCEvent : CameraEvent {
    std::uint8_t reverse = 0;
};
struct CycleAlignmentEvent : CameraEvent {
    std::uint8_t reverse = 0;
};
struct CycleViewEvent : CameraEvent {};

struct SetProjectionEvent : CameraEvent {
    std::uint32_t orthographic = 0;
};
struct ToggleProjectionEvent : CameraEvent {};
struct SetOrthographicProjectionEvent : CameraEvent {};
struct SetPerspectiveProjectionEvent : CameraEvent {};

struct ModifyCameraDataEvent : CameraEvent {};
struct CenterViewOnCameraEntityEvent : CameraEvent {
    // Separate from the inherited camera, which names the view to act on. The default names no
    // entity, so the raiser has to fill it in.
    std::uint32_t entity = 0xFFFFFFFFu; // the null entity
};
struct ModifyCameraDataBEvent : CameraEvent {};
struct CenterViewOnEntityEvent : CameraEvent {
    std::array<float, 3> point{}; // Cartesian, Å
    std::uint8_t flag = 0;
};

struct CopyViewEvent : CameraEvent {};
// Also the filter that pasteViewText takes. All six parts pass by default, so a raiser clears the
// ones the view should keep: with pasteZoom at 0 the text's zoom is left out.
struct PasteViewSpecialEvent : CameraEvent {
    std::uint8_t pastePos = 1;
    std::uint8_t pasteLookAt = 1;
    std::uint8_t pasteRotation = 1;
    std::uint8_t pasteRotationCenter = 1;
    std::uint8_t pastePerspective = 1;
    std::uint8_t pasteZoom = 1;
};
struct PasteViewEvent : CameraEvent {};
