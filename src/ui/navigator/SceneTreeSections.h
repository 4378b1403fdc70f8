#pragma once

#include "ui/navigator/NavigatorWindow.h"

#include <cstdint>
#include <memory>
#include <vector>

class Structure;

// The row popup every entity section shares: "Selected", "Visible", "Inspect…",
// "Delete". Each item's effect is also callable on its own; the three changes push
// their undo snapshot (Selection, Visibility, WholeScene) through the navigator.
void drawEntityPopup(ImGuiLayerNavigator& navigator, const char* popupId, Structure& structure, std::uint32_t entity);
void popupToggleSelected(ImGuiLayerNavigator& navigator, Structure& structure, std::uint32_t entity);
void popupToggleVisible(ImGuiLayerNavigator& navigator, Structure& structure, std::uint32_t entity);
// Marks the entity (with its bonds and children) for deletion.
void popupDelete(ImGuiLayerNavigator& navigator, Structure& structure, std::uint32_t entity);

// The sections made in the second file, in their places of the drawing order.
enum class ObjectSectionGroup : std::uint8_t { LightsAndLines, MoleculesToSurfaces, SymmetryOperations, Views };
void appendObjectSections(std::vector<std::unique_ptr<SceneTreeSection>>& sections, ImGuiLayerNavigator* navigator,
                          ObjectSectionGroup group);

enum class PatternSection : std::uint8_t { Lines, Polyhedra, Surfaces };
std::unique_ptr<SceneTreeSection> makePatternSection(ImGuiLayerNavigator* navigator, PatternSection which);

// What the Unit Cell Atoms (or Asymmetric Unit) section derived in its last drawn frame,
// indexed by atom id (serial); empty for other sections.
struct DerivedStatesView {
    const std::vector<std::uint8_t>* present = nullptr;
    const std::vector<std::uint8_t>* allVisible = nullptr;
    const std::vector<std::uint8_t>* allSelected = nullptr;
};
DerivedStatesView unitCellStatesOf(const SceneTreeSection& section);

// The operation texts of the Symmetry Operations rows as they are filtered: the stored
// text, or the operator written with the minus sign.
std::vector<std::string> symmetryOperationRowTexts(Structure& structure);
