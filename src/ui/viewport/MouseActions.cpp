/*
 * Keeps the fixed list of mouse tools and answers which of its rows a structure is offered and
 * which row is current.
 */
#include "ui/viewport/MouseActions.h"

// The order of the rows carries meaning, because offeredMouseActions cuts the table by count: a
// tool that works without a unit cell has to stand among the first eight. The array size is fixed
// at ten, so a missing row would still compile and leave an empty last entry with a null icon.
const std::array<MouseAction, 10> mouseActionTable = {{
    {"Pan Camera", "(T)", "\xef\x81\x87", ToolId::PanCamera,
     "Translates the camera parallel to the view plane, keeping orientation fixed.\n"
     "Click and drag to shift the viewpoint."},
    {"Rotate Camera", "(R)", "\xef\x81\xb9", ToolId::RotateCamera,
     "Orbits the camera around the current pivot point.\n"
     "Click and drag to rotate the view around the structure."},
    {"Roll Camera", "(Shift+R)", "\xef\x80\xa1", ToolId::RollSight,
     "Rotates the camera about a given camera axis.\n"
     "Useful for aligning a bond, plane, or symmetry axis with the screen."},
    {"Zoom Camera", "(Z)", "\xef\x80\x8e", ToolId::ZoomCamera,
     "Moves the camera closer to or further from the structure.\n"
     "Click and drag, or scroll, to zoom in and out."},
    {"Select Objects", "(Q)", "\xef\x82\x96", ToolId::SelectObjects,
     "Selects objects by clicking, or a region by dragging a box.\n"
     "Hold Ctrl to select a complete molecule; hold Shift to add to the current selection."},
    {"Move Objects", "(M)", "\xef\x89\x96", ToolId::MoveObjects,
     "Translates the selected object(s) within the structure.\n"},
    {"Draw On-Screen", "(P)", "\xef\x81\x84", ToolId::DrawOnScreen,
     "On-screen drawing tool for annotations.\n"
     "Click on the C button to clear the screen."},
    {"Measure", "(I)", "\xef\x81\xa5", ToolId::Measure, "On-screen measuring tool for lengths and angles."},
    {"Expand Atoms", "(E)", "\xef\x81\x95", ToolId::ExpandAtoms,
     "Expands the coordination sphere of a given atom.\n"
     "Hold Ctrl to complete the fragment/molecule."},
    {"Delete Objects", "(Shift+Del)", "\xef\x81\x96", ToolId::DeleteObjects,
     "Deletes a single object by clicking on it.\n"
     "Hold Ctrl to delete a complete molecule."},
}};

std::span<const MouseAction> offeredMouseActions(bool hasValidUnitCell) {
    // The span points into the static table, so nothing is copied and it stays valid after the
    // call. Without a cell it ends with Measure.
    return std::span<const MouseAction>(mouseActionTable).first(hasValidUnitCell ? 10 : 8);
}

bool mouseActionIsCurrent(const MouseAction& action, ToolId current) {
    // The row carries RollSight, so comparing ids alone would show no row as current while one of
    // the other two roll tools is active.
    if (action.id == ToolId::RollSight)
        return current == ToolId::RollHorizontal || current == ToolId::RollVertical || current == ToolId::RollSight;
    return action.id == current;
}
