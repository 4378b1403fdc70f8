/*
 * Looks up a symmetry operation in the structure's cell and does the arithmetic on it: its matrix,
 * its effect on a point and the wrap into the cell. The lookups return copies, so the results stay
 * usable after the lock is released.
 */
#include "ui/inspector/SymmetryOperationRules.h"

#include "scene/Structure.h"
#include "scene/reference/SymmetryOperationType.h"
#include "scene/reference/UnitCell.h"

#include <cmath>
#include <mutex>
#include <shared_mutex>

SymmetryOperation chosenSymmetryOperation(Structure& s, std::uint32_t index) {
    std::shared_lock lock(s.registryMutex);
    const Scene::UnitCellContext& cell = *s.unitCellContext();
    if (hasValidUnitCell(s) && index < cell.operators.size()) return cell.operators[index];
    return SymmetryOperation{};
}

std::string chosenSymmetryOperationText(Structure& s, std::uint32_t index) {
    std::shared_lock lock(s.registryMutex);
    const Scene::UnitCellContext& cell = *s.unitCellContext();
    if (hasValidUnitCell(s) && index < cell.operatorTexts.size()) return cell.operatorTexts[index];
    return "x, y, z";
}

std::string symmetryOperationTypeText(const SymmetryOperation& operation) {
    return std::string(symmetryOperationTypeName(classifySymmetryOperation(operation)));
}

// Puts each translation component behind its rotation row. For r = 1, rotation elements 3 to 5 go
// to places 4 to 6 and translation[1] to place 7.
std::array<double, 12> symmetryOperationMatrix(const SymmetryOperation& op) {
    std::array<double, 12> m{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c) m[4 * r + c] = op.rotation[3 * r + c];
        m[4 * r + 3] = op.translation[r];
    }
    return m;
}

Scene::Vec3d applySymmetryOperation(const SymmetryOperation& op, const Scene::Vec3d& p) {
    Scene::Vec3d r{};
    for (std::size_t i = 0; i < 3; ++i)
        r[i] = op.rotation[3 * i] * p[0] + op.rotation[3 * i + 1] * p[1] + op.rotation[3 * i + 2] * p[2] +
               op.translation[i];
    return r;
}

Scene::Vec3d wrappedToUnitCell(const Scene::Vec3d& p) {
    Scene::Vec3d w{};
    for (std::size_t i = 0; i < 3; ++i) {
        // For -0.25 this gives 0.75. For -1e-20 the sum with 1 rounds to exactly 1, which the
        // second floor turns into 0.
        const double u = p[i] - std::floor(p[i]);
        w[i] = u - std::floor(u);
    }
    return w;
}
