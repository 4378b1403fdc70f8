/*
 * Plain records that ask for a change to a structure's selection, to the mode and kind filter that
 * selecting works with, or to the rubber band on screen. The first two groups inherit their target
 * from StructureEvent. The rubber band records name a viewport instead, and a drag runs through
 * show, update and finish or hide.
 */
#pragma once

#include "commands/StructureEvent.h"

#include <array>
#include <cstdint>
#include <memory>

// The declaration is enough here, since a weak_ptr member does not need the complete type.
class Viewport;

struct SelectAllEvent : StructureEvent {};
struct DeselectAllEvent : StructureEvent {};
struct InvertSelectionEvent : StructureEvent {};
struct DeleteSelectionEvent : StructureEvent {};
struct SelectMoleculesEvent : StructureEvent {};
struct GrowSelectionEvent : StructureEvent {};
struct ReduceSelectionEvent : StructureEvent {};

struct SelectAtomsEvent : StructureEvent {};
struct DeselectAtomsEvent : StructureEvent {};
struct SelectBondsEvent : StructureEvent {};
struct DeselectBondsEvent : StructureEvent {};
struct SelectBoxesEvent : StructureEvent {};
struct DeselectBoxesEvent : StructureEvent {};
struct SelectElementEvent : StructureEvent {
    // The default 0 is no element's atomic number, so the raiser has to set it.
    std::uint8_t element = 0; // atomic number
};
struct DeselectElementEvent : StructureEvent {
    std::uint8_t element = 0;
};
struct SelectMetalAtomsEvent : StructureEvent {};
struct DeselectMetalAtomsEvent : StructureEvent {};
struct SelectNonMetalAtomsEvent : StructureEvent {};
struct DeselectNonMetalAtomsEvent : StructureEvent {};
struct SelectPolyhedraEvent : StructureEvent {};
struct DeselectPolyhedraEvent : StructureEvent {};
struct SelectAtomsInUnitCellEvent : StructureEvent {};
struct DeselectAtomsInUnitCellEvent : StructureEvent {};
struct SelectVectorsEvent : StructureEvent {};
struct DeselectVectorsEvent : StructureEvent {};

// Selection mode: 0 none, 1 replace, 2 add, 3 subtract. Kind filter: 0 none, 1 atoms,
// 2 bonds, 3 polyhedra.
struct SetSelectionModeEvent : StructureEvent {
    std::uint8_t mode = 1;
};
struct ClearSelectionModeEvent : StructureEvent {};
struct SetSelectionModeReplaceEvent : StructureEvent {};
struct SetSelectionModeAddEvent : StructureEvent {};
struct SetSelectionModeSubtractEvent : StructureEvent {};
struct CycleSelectionModeEvent : StructureEvent {};
// With the defaults the test is < 1.0: an occupancy of 0.5 passes and a full 1.0 does not, which
// takes comparison 1 or 2.
struct SelectBySofEvent : StructureEvent {
    float sof = 1.0f;
    std::int32_t comparison = 0; // 0 <, 1 <=, 2 ==, 3 >, 4 >=
    std::uint8_t replaceSelection = 0;
};
struct SetSelectionFilterEvent : StructureEvent {
    std::uint8_t filter = 0;
};
struct ClearSelectionFilterEvent : StructureEvent {};
struct SetSelectionFilterAtomsEvent : StructureEvent {};
struct SetSelectionFilterBondsEvent : StructureEvent {};
struct CycleSelectionFilterEvent : StructureEvent {};

// The select tool's rubber band, in the viewport where it drags.
struct ShowSelectionRectangleEvent {
    // Held weakly, so a queued event does not keep a closed viewport alive; lock it and check
    // before use.
    std::weak_ptr<Viewport> viewport;
};
struct HideSelectionRectangleEvent {
    std::weak_ptr<Viewport> viewport;
};
// The corners are in drag order, not sorted. A drag from (300, 200) to (100, 50) leaves corner2
// below corner1 on both axes, and the unsigned 100 - 300 would wrap, so take the minimum and
// maximum per axis first.
struct UpdateSelectionRectangleEvent {
    std::array<std::uint32_t, 2> corner1{}; // window pixels of the drag start
    std::array<std::uint32_t, 2> corner2{}; // and of the mouse now
    std::weak_ptr<Viewport> viewport;
};
// Brings no corners of its own; those travel in UpdateSelectionRectangleEvent.
struct FinishRectangleSelectionEvent {
    std::weak_ptr<Viewport> viewport;
};
