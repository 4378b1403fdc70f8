#pragma once

#include "commands/JobFrame.h"

#include <array>
#include <cstdint>
#include <vector>

class Structure;

namespace Scene {
struct CameraData;
}

// The selection commands. Each runs on the GUI thread with no structure lock held and
// changes the selection only through the structure's SelectionManager, so the mode and
// the kind filter apply. Unless said otherwise a job pushes a Selection snapshot whether
// or not anything changed.

// On or off for every selectable entity; "Select All" or "Deselect All".
void runSelectAllJob(Structure& structure, bool select, const JobFollowUps& then);

// Which cached list a kind job walks.
enum class SelectionKind : std::uint8_t { Atoms, Bonds, Boxes, Polyhedra, Vectors };
// On for every selectable entity of the kind; off for every selected one (every selectable
// box: boxes have no selected list of their own to walk).
void runSelectKindJob(Structure& structure, SelectionKind kind, bool select, const JobFollowUps& then);
// The atoms whose element is (metal true) or is not a metal.
void runSelectMetalAtomsJob(Structure& structure, bool metal, bool select, const JobFollowUps& then);
void runSelectElementJob(Structure& structure, std::uint8_t element, bool select, const JobFollowUps& then);
// Periodic structures only: the atoms with every fractional coordinate in [0, 1] and the
// bonds between two of them. Nothing at all without a valid cell.
void runUnitCellSelectionJob(Structure& structure, bool select, const JobFollowUps& then);
// Flips every visible entity; silent, without a snapshot, in mode 0 or when nothing changed.
void runInvertSelectionJob(Structure& structure, const JobFollowUps& then);
// Deletes the selection, with the entities that go with it (bonds at its atoms, children).
// When that changes nothing but those entities, they are removed at once and the entry
// records them alone (a Removal snapshot); else they are marked deleted, purged at the next
// frame, and the entry is a WholeScene snapshot. Returns the kind of the entry, or
// kSnapshotKindNone with "Delete Selection: nothing selected" and no snapshot.
std::uint16_t runDeleteSelectionJob(Structure& structure, const JobFollowUps& then);

// Mode 0 none, 1 replace, 2 add, 3 subtract; filter 0 none, 1 atoms, 2 bonds, 3 polyhedra.
// The value is stored and the filter applied under the mode mutex; nothing is raised.
void setSelectionMode(Structure& structure, std::uint8_t mode);
void setSelectionFilter(Structure& structure, std::uint8_t filter);
// The mode runs 0, 1, 2, 3, 0; the filter 0, 1, 2, 0 and reaches 3 only when set.
void cycleSelectionMode(Structure& structure);
void cycleSelectionFilter(Structure& structure);

// Whole molecules of the selected atoms and bonds (or of the inspected atom or bond),
// closed over the bonds in at most 1000 passes and applied in the current mode.
void runSelectMoleculesJob(Structure& structure, const JobFollowUps& then);
// One bond step: selected atoms gain their bonds, selected bonds their atoms.
void runGrowSelectionJob(Structure& structure, const JobFollowUps& then);
// Drops the boundary of the selection: ends of chains first, then atoms with fewer
// selected bonds. adjustCameraOnGrow is the renderer option of that name.
void runReduceSelectionJob(Structure& structure, bool adjustCameraOnGrow, const JobFollowUps& then);

// The rubber band in pixels of the viewport image, top-down.
struct SelectionRectangle {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const SelectionRectangle&) const = default;
};
// The corners come as window pixels that may lie left of or above the window: they are
// compared as signed values, so a drag out of the window keeps its orientation.
SelectionRectangle rectangleFromCorners(const std::array<std::uint32_t, 2>& a, const std::array<std::uint32_t, 2>& b,
                                        const std::array<std::int32_t, 2>& origin);
// Selects what the camera sees inside the rectangle, in the current mode or, with Shift,
// in Add mode (the previous mode restored afterwards). A rectangle without area, outside
// the image or on an empty image does nothing and returns false; else a Selection
// snapshot follows and the return is true.
bool runRectangleSelectionJob(Structure& structure, const SelectionRectangle& rectangle, std::uint32_t width,
                              std::uint32_t height, std::uint32_t camera, bool shiftHeld, const JobFollowUps& then);
