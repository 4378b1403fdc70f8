/*
 * Diagonalises the inertia tensor of a set of atoms and can draw the three resulting axes as lines
 * in the structure. addInertiaAxisLines copies the atom list under one lock, computes under the
 * shared registry lock, creates the lines without it and marks the structure modified under the
 * exclusive one.
 */
#include "ui/shell/InertiaAxes.h"

#include "scene/Composition.h"
#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "scene/analysis/JacobiEigenSolver.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

namespace {

// The atomic mass constant in kg times 1e-20 m² per Å².
constexpr double kKilogramSquareMetresPerUnitAngstrom = 1.66053906892e-47;

constexpr const char* kAxisNames[3] = {"Ixx", "Iyy", "Izz"};
constexpr Scene::Color kAxisColors[3] = {{0.73f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.73f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.73f, 1.0f}};

std::vector<std::uint32_t> chosenAtoms(Structure& structure) {
    std::lock_guard lock(structure.entityLists.updateMutex);
    return structure.entityLists.selectedAtoms.empty() ? structure.entityLists.atoms : structure.entityLists.selectedAtoms;
}

} // namespace

PrincipalAxes principalAxesOfInertia(const std::vector<std::uint32_t>& atoms, const Structure& structure) {
    const std::array<double, 16> tensor = inertiaTensor(atoms, structure, false);
    JacobiEigenSolver solver;
    // The tensor is a 4×4 matrix stored by columns, with the centre in elements 12 to 14, while
    // the solver takes 3×3 by rows: row 0, column 1 comes from element 4.
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            solver.matrix[static_cast<std::size_t>(row * 3 + col)] = tensor[static_cast<std::size_t>(col * 4 + row)];
    solver.computeEigenvectors = 1;
    solver.sortMode = static_cast<std::uint8_t>(EigenSortMode::Ascending);
    solver.solve(30, 1e-12);

    PrincipalAxes result;
    result.centre = {tensor[12], tensor[13], tensor[14]};
    for (std::size_t k = 0; k < 3; ++k) {
        InertiaAxis& axis = result.axes[k];
        // Eigenvector k is a column of the row-ordered result: k = 1 reads elements 1, 4 and 7.
        axis.direction = {solver.eigenvectors[k], solver.eigenvectors[3 + k], solver.eigenvectors[6 + k]};
        axis.moment = solver.eigenvalues[k] * kKilogramSquareMetresPerUnitAngstrom;
    }
    return result;
}

bool addInertiaAxisLines(Structure& structure) {
    const std::vector<std::uint32_t> atoms = chosenAtoms(structure);
    if (atoms.empty()) return false;
    PrincipalAxes axes;
    {
        // This scope has to end before the exclusive lock below, since a thread that holds the
        // mutex shared cannot also take it exclusively.
        std::shared_lock lock(structure.registryMutex);
        axes = principalAxesOfInertia(atoms, structure);
    }
    using Scene::operator+;
    using Scene::operator-;
    using Scene::operator*;
    for (std::size_t k = 0; k < 3; ++k) {
        const InertiaAxis& axis = axes.axes[k];
        LineHandle line = structure.lineManager.create(axes.centre + axis.direction * 10.0,
                                                       axes.centre - axis.direction * 10.0, kAxisColors[k], 0.02f);
        line.setName(fmt::format("Principle Axis of Inertia ({:s})", kAxisNames[k]));
        // An eigenvalue of 100 is shown as 1.661E-45 kg m².
        line.setNote(fmt::format("{:s} = {:.3E} kg m²", kAxisNames[k], axis.moment));
    }
    std::unique_lock lock(structure.registryMutex);
    // New lines are a change to save and to undo.
    structure.sceneContext()->modified = 1;
    return true;
}
