#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class ImGuiLayerDialog;
class Structure;
struct DialogForm;

// What the three calculation dialogs share: the selection default of their first frame,
// the cell their grids span, the grid-points row and the choice lists with hover texts.
namespace AnalysisDialogParts {

// The structure has selected atoms (its cached list, read after any rebuild).
bool hasSelectedAtoms(Structure& structure);
// a, b, c of a valid cell; none for a molecule.
std::optional<std::array<double, 3>> cellEdges(Structure& structure);

// The first frame of the density and surface dialogs: the selected atoms' filter when
// atoms are selected, and a resolution that gives no cell edge more than 150 points.
void gridDialogDefaults(Structure* structure, std::int32_t& filterMode, float& gridResolution);
// The "Origin (abc):" row: a fractional shift of the grid, dragged within -1 … 1.
void originRow(const DialogForm& form, std::array<float, 3>& origin, const char* tooltip);

// The "Grid Points:" row. With a cell, Calculate is enabled only for a grid the jobs
// compute (more than two points per axis, at most their cap), and the button's hover
// says why not; without one the row is empty and the button keeps its state. Returns the
// row's text.
std::string gridPointsRow(ImGuiLayerDialog& dialog, const DialogForm& form, Structure* structure, float resolution);

struct Choice {
    const char* name;
    std::int32_t value;
    const char* tooltip;
};
// A combo of the given width-less entries (the form set the width); the hover text of
// the chosen entry also shows over the closed combo. The first entry takes the focus.
template <std::size_t N>
void choiceCombo(const char* id, std::int32_t& value, const Choice (&choices)[N]);
void choiceComboImpl(const char* id, std::int32_t& value, const Choice* choices, std::size_t count);

template <std::size_t N>
void choiceCombo(const char* id, std::int32_t& value, const Choice (&choices)[N]) {
    choiceComboImpl(id, value, choices, N);
}

}  // namespace AnalysisDialogParts
