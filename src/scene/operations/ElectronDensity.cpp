#include "scene/operations/ElectronDensity.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/analysis/StructureFactors.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/operations/CellGridSupport.h"

namespace {

struct DensityImage {
    float x, y, z, unused;
    float coef[4];
    float expo[4];
};

struct AtomTerms {
    std::array<float, 3> fractional;
    float coef[4];
    float expo[4];
};

std::array<float, 3> toCartesian(const std::array<float, 9>& o, float a, float b, float c) {
    return {o[0] * a + o[3] * b + o[6] * c, o[1] * a + o[4] * b + o[7] * c, o[2] * a + o[5] * b + o[8] * c};
}

}  // namespace

bool CalculateElectronDensity::execute(Structure& structure) {
    if (!hasValidUnitCell(structure) || !(resolution > 0.0f)) return false;
    const std::vector<std::uint32_t> atoms = filterUnitCellAtoms(structure, mode);
    if (atoms.empty()) return false;

    Scene::UnitCellContext cell;
    std::vector<AtomTerms> terms;
    {
        std::shared_lock lock(structure.registryMutex);
        cell = *structure.unitCellContext();
        for (std::uint32_t e : atoms) {
            const ecs::Entity entity = toEntity(e);
            const auto& data = structure.registry.get<Scene::AtomDataComponent>(entity);
            const auto* position = structure.registry.tryGet<Scene::FractionalCoordinateComponent>(entity);
            if (position == nullptr) continue;
            double charge = 0.0;
            if (const auto* q = structure.registry.tryGet<Scene::TotalChargeComponent>(entity))
                charge = std::clamp(std::round(static_cast<double>(q->value)), -10.0, 10.0);
            const FormFactorCoefficients f = lookupFormFactor(data.atomicNumber & 0x7F, static_cast<std::int8_t>(charge));
            AtomTerms t{};
            for (int i = 0; i < 3; ++i) t.fractional[i] = static_cast<float>(position->value[i]);
            if (f.element != 0 || f.charge != 0) {
                const double a[4] = {f.a1, f.a2, f.a3, f.a4};
                const double b[4] = {f.b1, f.b2, f.b3, f.b4};
                for (int i = 0; i < 4; ++i) {
                    if (!(b[i] > 0.0)) continue;
                    const float bi = static_cast<float>(b[i]);
                    t.coef[i] = static_cast<float>(a[i]) * std::pow(12.566371f / bi, 1.5f);
                    t.expo[i] = -39.47842f / bi;
                }
            }
            terms.push_back(t);
        }
    }
    if (terms.empty()) return false;

    const long na = roundHalfAway(cell.dimensions[0] / resolution) + 1;
    const long nb = roundHalfAway(cell.dimensions[1] / resolution) + 1;
    const long nc = roundHalfAway(cell.dimensions[2] / resolution) + 1;
    if (na < 3 || nb < 3 || nc < 3) return false;
    if (checkedGridPointCount(std::uint32_t(std::min<long>(na, 1l << 30)), std::uint32_t(std::min<long>(nb, 1l << 30)),
                              std::uint32_t(std::min<long>(nc, 1l << 30)), maxCellGridPoints) == 0)
        return false;
    Scene::GridValues values;
    try {
        values.assign(std::size_t(na) * std::size_t(nb) * std::size_t(nc), 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    // Every lattice image that can come within the cut-off of the grid.
    const std::array<float, 9>& o = cell.orthogonalisationF;
    std::vector<DensityImage> images;
    float lower[3], upper[3];
    for (int axis = 0; axis < 3; ++axis) {
        const float reach = cutoff / static_cast<float>(cell.dimensions[axis]);
        lower[axis] = origin[axis] - reach;
        upper[axis] = origin[axis] + 1.0f + reach;
    }
    for (const AtomTerms& t : terms) {
        float f[3];
        for (int axis = 0; axis < 3; ++axis) f[axis] = t.fractional[axis] - std::floor(t.fractional[axis]);
        for (int i = int(std::floor(lower[0])); i <= int(std::floor(upper[0])); ++i)
            for (int j = int(std::floor(lower[1])); j <= int(std::floor(upper[1])); ++j)
                for (int k = int(std::floor(lower[2])); k <= int(std::floor(upper[2])); ++k) {
                    const float p[3] = {f[0] + i, f[1] + j, f[2] + k};
                    bool inside = true;
                    for (int axis = 0; axis < 3; ++axis) inside = inside && p[axis] >= lower[axis] && p[axis] <= upper[axis];
                    if (!inside) continue;
                    const auto c = toCartesian(o, p[0], p[1], p[2]);
                    DensityImage image{c[0], c[1], c[2], 0.0f, {}, {}};
                    std::copy(std::begin(t.coef), std::end(t.coef), image.coef);
                    std::copy(std::begin(t.expo), std::end(t.expo), image.expo);
                    images.push_back(image);
                }
    }

    const float cutoff2 = cutoff * cutoff;
    const auto evaluate = [&](std::size_t first, std::size_t end) {
        for (std::size_t i = first; i < end; ++i)
            for (long j = 0; j < nb - 1; ++j)
                for (long k = 0; k < nc - 1; ++k) {
                    const auto p = toCartesian(o, origin[0] + float(i) / float(na - 1), origin[1] + float(j) / float(nb - 1),
                                               origin[2] + float(k) / float(nc - 1));
                    float s = 0.0f;
                    for (const DensityImage& image : images) {
                        const float dx = p[0] - image.x, dy = p[1] - image.y, dz = p[2] - image.z;
                        const float r2 = dx * dx + dy * dy + dz * dz;
                        if (!(r2 < cutoff2)) continue;
                        for (int t = 0; t < 4; ++t) s += image.coef[t] * std::exp(image.expo[t] * r2);
                    }
                    values[std::size_t(k) + std::size_t(nc) * (std::size_t(j) + std::size_t(nb) * i)] = s;
                }
    };
    const unsigned hw = cellGridThreadLimit();
    unsigned tasks = taskCount != 0 ? std::clamp(taskCount, 1u, 16u)
                                    : (na - 1 < 4 ? 1u : std::min<unsigned>(hw, unsigned((na - 1) / 2)));
    runPlaneTasks(std::size_t(na - 1), tasks, evaluate);

    // The closing planes repeat the first ones.
    const auto at = [&](long i, long j, long k) -> double& {
        return values[std::size_t(k) + std::size_t(nc) * (std::size_t(j) + std::size_t(nb) * std::size_t(i))];
    };
    for (long j = 0; j < nb; ++j)
        for (long k = 0; k < nc; ++k) at(na - 1, j, k) = at(0, j, k);
    for (long i = 0; i < na; ++i)
        for (long k = 0; k < nc; ++k) at(i, nb - 1, k) = at(i, 0, k);
    for (long i = 0; i < na; ++i)
        for (long j = 0; j < nb; ++j) at(i, j, nc - 1) = at(i, j, 0);

    SurfaceHandle surface = structure.surfaceManager.create();
    if (surface.isNull()) return false;
    surface.setName("Electron Density");
    surface.setNote(fmt::format("Calculated ED of the Promolecule (Resolution: {:.2f} \u00c5)", resolution));
    {
        std::unique_lock lock(structure.registryMutex);
        // The size is within the cap already; the values move in without a second copy.
        structure.registry.get<Scene::SurfaceGridSizeComponent>(toEntity(surface.entity)).value = {
            std::uint32_t(na), std::uint32_t(nb), std::uint32_t(nc)};
        surface.volumetricData() = std::move(values);
        const std::array<long, 3> steps = {na - 1, nb - 1, nc - 1};
        auto& vectors = surface.surfaceGridVectors();
        for (int axis = 0; axis < 3; ++axis)
            for (int r = 0; r < 3; ++r) vectors[axis][r] = cell.orthogonalisation[3 * axis + r] / double(steps[axis]);
        const auto start = toCartesian(o, origin[0], origin[1], origin[2]);
        surface.setOrigin(Scene::Vec3d{start[0], start[1], start[2]});
    }
    surface.updateSurfaceMinMax();
    {
        std::unique_lock lock(structure.registryMutex);
        surface.updateSurfaceModelMatrix();
    }
    return true;
}
