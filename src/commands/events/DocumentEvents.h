#pragma once

#include "commands/StructureEvent.h"
#include "scene/BondDeterminationSettings.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Follow-up events that most jobs raise at once with the head of the event they handle.
struct ShowViewportMessageEvent : StructureEvent {
    std::string message;
    double seconds = 1.5;
};
// (advance, kind, storeAsBase): (1, 0, 0) after edits, (1, 1, 0) display and background,
// (1, 3, 0) cameras, (1, 4, 0) selection, (1, 5, 0) visibility from the scene tree,
// (0, 0, 1) a structure's first viewport after loading.
struct PushUndoSnapshotEvent : StructureEvent {
    std::uint8_t advance = 1;
    std::uint16_t kind = 0; // SnapshotKind
    std::uint8_t storeAsBase = 0;
};
struct RestoreUndoSnapshotEvent : StructureEvent {
    std::uint64_t index = 0;
};
struct UndoEvent : StructureEvent {};
struct RedoEvent : StructureEvent {};
struct ResetStructureEvent : StructureEvent {};
struct ShowResetStructurePopupEvent : StructureEvent {};

// Polyhedra, bonds, fragments.
struct AddPolyhedronEvent : StructureEvent {
    std::uint32_t centre = 0xFFFFFFFFu; // the null entity
    std::uint8_t fromSelection = 0;
};
struct AddPolyhedraEvent : StructureEvent {
    std::uint32_t mode = 0;
    std::uint32_t atom = 0xFFFFFFFFu; // the null entity
};
struct AddVoronoiCellEvent : StructureEvent {
    std::uint32_t atom = 0xFFFFFFFFu; // the null entity
};
struct AddBondEvent : StructureEvent {};
struct CopyBondStyleEvent : StructureEvent {
    std::uint32_t bond = 0xFFFFFFFFu; // the null entity
};
struct PasteBondStyleEvent : StructureEvent {
    std::uint32_t bond = 0xFFFFFFFFu; // the null entity
};
struct DetermineBondsEvent : StructureEvent {
    Scene::BondDeterminationSettings settings;
    std::uint8_t replaceExisting = 0;
    std::uint8_t updateMolecules = 0;
};
struct ApplyAtomDesignRulesEvent : StructureEvent {};
struct ApplyBondDesignRulesEvent : StructureEvent {};
struct GrowStructureEvent : StructureEvent {
    std::vector<std::uint32_t> atoms; // empty: the whole structure
    std::string_view title;           // a static text, the message prefix
    std::int32_t mode = 0;            // values other than 1, 2 and 3 count as 0
    std::uint8_t adjustCamera = 0;
};
struct CompleteFragmentsEvent : StructureEvent {
    std::vector<std::uint32_t> atoms;
    std::uint8_t flag = 0;
};
struct ReduceStructureEvent : StructureEvent {};

// Display toggles (a bit of the scene's display mask each).
struct ToggleAtomsVisibilityEvent : StructureEvent {};
struct ToggleReferenceAxesVisibilityEvent : StructureEvent {};
struct ToggleBondsVisibilityEvent : StructureEvent {};
struct ToggleBoxesVisibilityEvent : StructureEvent {};
struct ToggleHydrogenAtomsVisibilityEvent : StructureEvent {};
struct ToggleLabelsVisibilityEvent : StructureEvent {};
struct ToggleLinesVisibilityEvent : StructureEvent {};
struct ToggleMultipleBondsVisibilityEvent : StructureEvent {};
struct ToggleOnScreenDrawingsVisibilityEvent : StructureEvent {};
struct TogglePolyhedraVisibilityEvent : StructureEvent {};
struct ToggleSurfacesVisibilityEvent : StructureEvent {};
struct ToggleVectorsVisibilityEvent : StructureEvent {};

// Filling and calculations.
struct FillUnitCellEvent : StructureEvent {
    std::array<float, 3> min{0.0f, 0.0f, 0.0f}; // fractional
    std::array<float, 3> max{1.0f, 1.0f, 1.0f};
    std::uint8_t addBonds = 1;
    std::uint8_t resetView = 0;
};
struct FillAsymmetricUnitEvent : StructureEvent {
    std::uint8_t addBonds = 0;
    std::uint8_t resetView = 0;
};
struct FillSphericalRangeEvent : StructureEvent {
    std::array<float, 3> centre{}; // Cartesian, Å
    float innerRadius = 0.0f;
    float outerRadius = 0.0f;
    std::uint8_t addBonds = 0;
    std::uint8_t resetView = 0;
};
struct CalculateChargesEvent : StructureEvent {
    std::int32_t method = 0; // 0 QEq, 1 QEq-H
    float totalCharge = 0.0f;
    std::uint8_t selectionOnly = 0;
    std::uint8_t dipoleMoment = 0;
    std::uint8_t chemistryConvention = 1;
};
struct CalculateElectronDensityEvent : StructureEvent {
    std::int32_t filter = 0; // 0 all, 1 selected, 2 all but the selected atoms
    float gridResolution = 0.0f;
    float cutoffRadius = 0.0f;
    std::array<float, 3> origin{}; // fractional
};
struct CalculateSurfaceEvent : StructureEvent {
    std::int32_t surfaceType = 0; // 0 vdW surface, 1 void space, 2 contact surface
    float gridResolution = 0.0f;
    float probeRadius = 0.0f;
    std::array<float, 3> origin{};
    std::int32_t mode = 0; // 0 all, 1 selected only, 2 all but the selected atoms
};

// Creation and removal.
struct CreateBoxEvent : StructureEvent {
    std::array<double, 3> origin{};
    std::array<double, 3> length{};
    std::int32_t style = 0;
};
struct CreateUnitCellBoxEvent : StructureEvent {};
struct CreateLineThroughAtomsEvent : StructureEvent {};
struct AddCentroidEvent : StructureEvent {
    std::int32_t periodic = 0;
};
struct AddReferenceAxesEvent : StructureEvent {};
struct CreateGridSurfaceEvent : StructureEvent {};
struct RemoveAtomsBondsLinesEvent : StructureEvent {};
struct RemoveAllAtomsEvent : StructureEvent {};
struct RemoveAllBondsEvent : StructureEvent {};
struct RemoveAllBoxesEvent : StructureEvent {};
struct RemoveAllLabelsEvent : StructureEvent {};
struct RemoveAllLinesEvent : StructureEvent {};
struct RemoveAllReferenceAxesEvent : StructureEvent {};
struct RemoveAllSurfacesEvent : StructureEvent {};
struct RemoveAllPolyhedraEvent : StructureEvent {};
struct RemoveAllVectorsEvent : StructureEvent {};
struct RemoveAllWeakInteractionsEvent : StructureEvent {};
struct RemovePeriodicityEvent : StructureEvent {};
struct RemoveLooseAtomsEvent : StructureEvent {};

// The structure's update machinery.
struct UpdateAtomTransformsEvent : StructureEvent {};
struct RequestStructureUpdateEvent : StructureEvent {};
struct ApplyStructureUpdateEvent : StructureEvent {};
struct SetSceneContextFlagEvent : StructureEvent {};

// Backgrounds.
struct SetBackgroundEvent : StructureEvent {
    std::uint64_t index = 0; // background preset index; the low 32 bits count
};
struct SetBackgroundGradientEvent : StructureEvent {
    std::uint32_t gradient = 0; // 0..5
};
struct CycleBackgroundEvent : StructureEvent {
    std::uint8_t forward = 1;
};

// Clipboard.
struct CopySelectionEvent : StructureEvent {};
struct CutSelectionEvent : StructureEvent {};
struct PasteSelectionEvent : StructureEvent {};
struct PasteSelectionSpecialEvent : StructureEvent {
    std::array<double, 3> shift{}; // Cartesian, Å
    std::uint8_t fixedShift = 0;   // 1 paste at shift, 0 shift in the camera plane
    std::uint8_t includeAtoms = 1;
    std::uint8_t includeBonds = 1;
    std::uint8_t includeBoxes = 1;
    std::uint8_t includeLabels = 1;
    std::uint8_t includeLines = 1;
    std::uint8_t includePolyhedra = 1;
    std::uint8_t includeReferenceAxes = 1;
    std::uint8_t includeSurfaces = 1;
    std::uint8_t includeVectors = 1;
    std::uint8_t special = 0; // 1 from the popup
};
struct ShowPasteSpecialPopupEvent : StructureEvent {};
struct CopyStructureToClipboardEvent : StructureEvent {};
struct PasteStructureFromClipboardEvent : StructureEvent {};

// Styles, labels, vectors, properties.
struct SetAtomStyleEvent : StructureEvent {
    std::int32_t style = 0; // 0 spheres … 5 normalized
};
struct ResetStylesEvent : StructureEvent {};
struct AddLabelsToSelectionEvent : StructureEvent {
    std::uint32_t entity = 0xFFFFFFFFu; // the null entity
};
struct AddVectorEvent : StructureEvent {
    std::uint32_t atom = 0xFFFFFFFFu; // the null entity
    std::array<double, 3> direction{};
    double length = 0.0;
    std::array<float, 4> color{1.0f, 1.0f, 1.0f, 1.0f};
    std::int32_t style = 0;
    float width = 0.0f;
    std::int32_t coordinateType = 0; // 0 Cartesian, 1 u v w, 2 h k l
    std::uint8_t hasStyle = 0;
    std::uint8_t hasColor = 0;
    std::uint8_t hasWidth = 0;
};
struct DetermineHybridizationEvent : StructureEvent {};
