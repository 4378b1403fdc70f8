#include "scene/operations/VdwSurface.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <shared_mutex>

#include <fmt/format.h>

#include "scene/EntityHandle.h"
#include "scene/KindManagers.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/operations/CellGridSupport.h"

namespace {

struct GridShape {
    std::size_t na, nb, nc;  // intervals; the grid holds one more point per axis
    std::size_t index(std::size_t i, std::size_t j, std::size_t k) const { return (i * (nb + 1) + j) * (nc + 1) + k; }
};

struct Field {
    GridShape shape;
    std::array<float, 3> origin;
    std::array<float, 3> step;  // fractional
    std::array<float, 9> matrix;
    const std::vector<std::array<double, 4>>* atoms;
    const std::vector<float>* radii;

    float value(std::size_t i, std::size_t j, std::size_t k) const {
        const float p[3] = {origin[0] + float(i) * step[0], origin[1] + float(j) * step[1], origin[2] + float(k) * step[2]};
        float best = std::numeric_limits<float>::max();
        const auto& m = matrix;
        for (std::size_t n = 0; n < atoms->size(); ++n) {
            const auto& a = (*atoms)[n];
            float d[3];
            for (int axis = 0; axis < 3; ++axis) {
                d[axis] = p[axis] - static_cast<float>(a[axis]);
                d[axis] -= std::nearbyint(d[axis]);
            }
            const float x = std::fma(m[0], d[0], std::fma(m[3], d[1], m[6] * d[2]));
            const float y = std::fma(m[4], d[1], m[7] * d[2]);
            const float z = m[8] * d[2];
            best = std::min(best, std::sqrt(x * x + y * y + z * z) - (*radii)[n]);
        }
        return best;
    }
};

void copyClosingPlanes(Scene::GridValues& v, const GridShape& g) {
    for (std::size_t j = 0; j <= g.nb; ++j)
        for (std::size_t k = 0; k <= g.nc; ++k) v[g.index(g.na, j, k)] = v[g.index(0, j, k)];
    for (std::size_t i = 0; i <= g.na; ++i)
        for (std::size_t k = 0; k <= g.nc; ++k) v[g.index(i, g.nb, k)] = v[g.index(i, 0, k)];
    for (std::size_t i = 0; i <= g.na; ++i)
        for (std::size_t j = 0; j <= g.nb; ++j) v[g.index(i, j, g.nc)] = v[g.index(i, j, 0)];
}

bool near(double a, double b) { return std::abs(a - b) < 0.001; }

bool hasInversionAtOrigin(const Scene::UnitCellContext& cell) {
    return std::any_of(cell.operators.begin(), cell.operators.end(), [](const SymmetryOperation& op) {
        for (int i = 0; i < 9; ++i)
            if (!near(op.rotation[i], i % 4 == 0 ? -1.0 : 0.0)) return false;
        return std::all_of(op.translation.begin(), op.translation.end(),
                           [](double t) { return near(t - std::round(t), 0.0); });
    });
}

unsigned tasksFor(std::uint64_t points, unsigned requested) {
    if (requested != 0) return std::clamp(requested, 1u, 16u);
    return std::min<unsigned>(cellGridThreadLimit(), unsigned(std::max<std::uint64_t>(1, points / 5000)));
}

}  // namespace

bool CalculateVdwSurface::execute(Structure& structure) {
    if (!hasValidUnitCell(structure)) return false;
    const std::vector<std::uint32_t> list = filterUnitCellAtoms(structure, filterMode);
    if (list.empty() || !(gridResolution > 0.0f)) return false;

    Scene::UnitCellContext cell;
    std::vector<std::array<double, 4>> atoms;
    std::vector<float> radii;
    {
        std::shared_lock lock(structure.registryMutex);
        cell = *structure.unitCellContext();
        for (std::uint32_t e : list) {
            const ecs::Entity entity = toEntity(e);
            const auto* position = structure.registry.tryGet<Scene::FractionalCoordinateComponent>(entity);
            if (position == nullptr) continue;
            const std::uint8_t z = structure.registry.get<Scene::AtomDataComponent>(entity).atomicNumber;
            const double vdw = structure.callbacks != nullptr && structure.callbacks->vdwRadius != nullptr
                                   ? structure.callbacks->vdwRadius(z)
                                   : 1.0;
            atoms.push_back({position->value[0], position->value[1], position->value[2], 0.0});
            radii.push_back(static_cast<float>(vdw) + (surfaceType != 0 ? probeRadius : 0.0f));
        }
    }
    if (atoms.empty()) return false;

    const long la = roundHalfAway(cell.dimensions[0] / gridResolution);
    const long lb = roundHalfAway(cell.dimensions[1] / gridResolution);
    const long lc = roundHalfAway(cell.dimensions[2] / gridResolution);
    if (la < 2 || lb < 2 || lc < 2) return false;
    const auto clampAxis = [](long n) { return std::uint32_t(std::min<long>(n + 1, 1l << 30)); };
    if (checkedGridPointCount(clampAxis(la), clampAxis(lb), clampAxis(lc), maxCellGridPoints) == 0) return false;
    const GridShape g{std::size_t(la), std::size_t(lb), std::size_t(lc)};
    const std::size_t nA = g.na + 1, nB = g.nb + 1, nC = g.nc + 1;
    Scene::GridValues values;
    try {
        values.assign(nA * nB * nC, 0.0);
    } catch (const std::bad_alloc&) {
        return false;
    }

    const Field field{g, origin, {1.0f / float(g.na), 1.0f / float(g.nb), 1.0f / float(g.nc)},
                      cell.orthogonalisationF, &atoms, &radii};
    const bool halfOrigin = std::all_of(origin.begin(), origin.end(), [](float o) {
        return std::abs(2.0 * o - std::round(2.0 * o)) < 1e-5;
    });
    if (filterMode == 0 && halfOrigin && hasInversionAtOrigin(cell)) {
        // The field is inversion-symmetric: each value also stands at the mirrored point.
        const std::size_t half = nA / 2;
        runPlaneTasks(half, tasksFor(std::uint64_t(half) * (nB / 2) * (nC / 2), taskCount), [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t j = 0; j < nB; ++j)
                    for (std::size_t k = 0; k < nC; ++k) {
                        const double v = field.value(i, j, k);
                        values[g.index(i, j, k)] = v;
                        values[g.index(nA - 1 - i, nB - 1 - j, nC - 1 - k)] = v;
                    }
        });
        if (nA % 2 == 1)
            for (std::size_t j = 0; j < nB; ++j)
                for (std::size_t k = 0; k < nC; ++k) values[g.index(half, j, k)] = field.value(half, j, k);
    } else {
        runPlaneTasks(g.na, tasksFor(std::uint64_t(g.na) * g.nb * g.nc, taskCount), [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t j = 0; j < g.nb; ++j)
                    for (std::size_t k = 0; k < g.nc; ++k) values[g.index(i, j, k)] = field.value(i, j, k);
        });
        copyClosingPlanes(values, g);
    }

    if (surfaceType == 2) {
        struct Offset {
            int di, dj, dk;
            float length;
        };
        std::vector<Offset> offsets;
        const auto& m = cell.orthogonalisationF;
        const int ra = int(std::ceil(probeRadius / (cell.dimensions[0] / double(g.na))));
        const int rb = int(std::ceil(probeRadius / (cell.dimensions[1] / double(g.nb))));
        const int rc = int(std::ceil(probeRadius / (cell.dimensions[2] / double(g.nc))));
        for (int di = -ra; di <= ra; ++di)
            for (int dj = -rb; dj <= rb; ++dj)
                for (int dk = -rc; dk <= rc; ++dk) {
                    const float f[3] = {float(di) / float(g.na), float(dj) / float(g.nb), float(dk) / float(g.nc)};
                    const float x = m[0] * f[0] + m[3] * f[1] + m[6] * f[2];
                    const float y = m[4] * f[1] + m[7] * f[2];
                    const float z = m[8] * f[2];
                    const float length = std::sqrt(x * x + y * y + z * z);
                    if (length <= probeRadius) offsets.push_back({di, dj, dk, length});
                }
        Scene::GridValues contact;
        try {
            contact.assign(values.size(), 0.0);
        } catch (const std::bad_alloc&) {
            return false;
        }
        const float d = probeRadius;
        const auto wrap = [](long v, std::size_t n) { return std::size_t(((v % long(n)) + long(n)) % long(n)); };
        runPlaneTasks(g.na, tasksFor(std::uint64_t(g.na) * g.nb * g.nc, taskCount), [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i)
                for (std::size_t j = 0; j < g.nb; ++j)
                    for (std::size_t k = 0; k < g.nc; ++k) {
                        const float h = static_cast<float>(values[g.index(i, j, k)]);
                        float v = -0.1f;
                        if (h > d) {
                            v = d + h;
                        } else if (h > -d) {
                            bool any = false;
                            for (const Offset& o : offsets) {
                                const std::size_t n = g.index(wrap(long(i) + o.di, g.na), wrap(long(j) + o.dj, g.nb),
                                                              wrap(long(k) + o.dk, g.nc));
                                if (values[n] > 0.0) {
                                    v = any ? std::max(v, d - o.length) : d - o.length;
                                    any = true;
                                }
                            }
                        }
                        contact[g.index(i, j, k)] = v;
                    }
        });
        copyClosingPlanes(contact, g);
        values = std::move(contact);
    }

    const double tiny = std::ldexp(1.0, -150);
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < g.na; ++i)
        for (std::size_t j = 0; j < g.nb; ++j)
            for (std::size_t k = 0; k < g.nc; ++k) {
                const double v = values[g.index(i, j, k)];
                count += surfaceType == 0 ? v <= tiny : v > tiny;
            }
    if (count == 0) return false;
    const double fraction = double(count) / (double(g.na) * double(g.nb) * double(g.nc));
    volume = fraction * cell.volume;
    percentage = fraction * 100.0;

    SurfaceHandle surface = structure.surfaceManager.create();
    if (surface.isNull()) return false;
    surface.setName(surfaceType == 0 ? "van-der-Waals Surface" : surfaceType == 2 ? "Contact Surface" : "Void Space");
    surface.setNote(surfaceType == 0 ? fmt::format("vdW Volume: {:.2f} \u00c5\u00b3 ({:.1f}% occupied)", volume, percentage)
                                     : fmt::format("Volume: {:.2f} \u00c5\u00b3 ({:.1f}% porosity)", volume, percentage));
    {
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(surface.entity);
        registry.get<Scene::SurfaceGridSizeComponent>(e).value = {std::uint32_t(nA), std::uint32_t(nB), std::uint32_t(nC)};
        surface.volumetricData() = std::move(values);
        const std::array<std::size_t, 3> steps = {g.na, g.nb, g.nc};
        auto& vectors = surface.surfaceGridVectors();
        for (int axis = 0; axis < 3; ++axis)
            for (int r = 0; r < 3; ++r) vectors[axis][r] = cell.orthogonalisation[3 * axis + r] / double(steps[axis]);
        registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, 1);
        registry.emplaceOrReplace<Scene::SurfaceColorComponent>(
            e, Scene::SurfaceColorComponent{{0.933f, 0.867f, 0.533f}, {0.667f, 0.467f, 0.067f}});
        const auto start = cell.fractionalToCartesian({origin[0], origin[1], origin[2]});
        surface.setOrigin(Scene::Vec3d{start[0], start[1], start[2]});
    }
    surface.updateSurfaceMinMax();
    {
        std::unique_lock lock(structure.registryMutex);
        surface.updateSurfaceModelMatrix();
    }
    return true;
}
