#include "scene/operations/CellFilling.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>
#include <mutex>
#include <shared_mutex>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"

using namespace Scene;

namespace {

double snapDown(double x) {
    const double f = std::floor(x);
    if (x - f <= 5e-4) return f == 0.0 ? 0.0 : f;  // +0.0, never -0.0
    return x;
}

struct Template {
    std::uint32_t entity;
    std::array<double, 3> fractional;
    std::array<std::int32_t, 3> shift;
    std::uint8_t operation;
    std::uint32_t atomId;
};

}  // namespace

bool FillCellRange::execute(Structure& structure) {
    if (!hasValidUnitCell(structure)) return false;
    if (aMin > aMax || bMin > bMax || cMin > cMax) return false;
    ApplyPendingUpdate{}.execute(structure);
    const EntityList unitCell = structure.entityLists.copy(&EntityListCache::unitCellAtoms);
    if (unitCell.empty()) return true;

    std::vector<Template> templates;
    std::array<double, 9> m{};
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        m = structure.unitCellContext()->orthogonalisation;
        for (std::uint32_t atom : unitCell) {
            const ecs::Entity e = toEntity(atom);
            if (!registry.valid(e)) continue;
            Template t{atom, {0, 0, 0}, {0, 0, 0}, 0, 0};
            if (const auto* f = registry.tryGet<FractionalCoordinateComponent>(e)) t.fractional = f->value;
            if (const auto* s = registry.tryGet<CellShiftComponent>(e)) t.shift = s->value;
            if (const auto* d = registry.tryGet<AtomDataComponent>(e)) t.operation = d->symmetryOperation;
            if (const auto* id = registry.tryGet<AtomIDComponent>(e)) t.atomId = static_cast<std::uint32_t>(id->id);
            templates.push_back(t);
        }
    }

    const std::array<float, 3> lo{aMin, bMin, cMin};
    const std::array<float, 3> hi{aMax, bMax, cMax};
    std::array<std::int64_t, 3> first{}, last{};
    for (int a = 0; a < 3; ++a) {
        first[a] = static_cast<std::int64_t>(std::floor(lo[a]));
        last[a] = mode == 1 ? first[a] : static_cast<std::int64_t>(std::ceil(hi[a]));
    }

    // The copies to make first, each already claiming its place in the cell index (so a
    // later template of the same atom id and cell is skipped), then one batch of copies.
    struct Planned {
        const Template* from;
        std::array<double, 3> f;
        std::array<double, 3> c;
        CellAtomIndex::Cell cell;
        CellAtomIndex::CellEntry* entry;
    };
    std::vector<Planned> planned;
    // Most templates fall outside most of the cells of the range: per axis, one bit for each
    // cell that the template's coordinate lands in, so those are passed over without
    // computing their positions. Only for ranges of up to 8 cells per axis (one byte each).
    bool useMasks = mode != 1;
    for (int a = 0; a < 3; ++a) useMasks = useMasks && last[a] - first[a] < 8;
    std::array<std::vector<std::uint8_t>, 3> inside;
    if (useMasks) {
        for (int a = 0; a < 3; ++a) {
            inside[a].assign(templates.size(), 0);
            for (std::size_t n = 0; n < templates.size(); ++n)
                for (std::int64_t o = first[a]; o <= last[a]; ++o) {
                    const double x = snapDown(templates[n].fractional[a] + double(o) + 0);
                    if (!(x < lo[a] || x > hi[a])) inside[a][n] |= static_cast<std::uint8_t>(1u << (o - first[a]));
                }
        }
    }
    for (std::int64_t i = first[0]; i <= last[0]; ++i) {
        for (std::int64_t j = first[1]; j <= last[1]; ++j) {
            for (std::int64_t k = first[2]; k <= last[2]; ++k) {
                const std::array<double, 3> offset{double(i), double(j), double(k)};
                for (std::size_t n = 0; n < templates.size(); ++n) {
                    const Template& t = templates[n];
                    if (useMasks && !((inside[0][n] >> (i - first[0])) & (inside[1][n] >> (j - first[1])) &
                                      (inside[2][n] >> (k - first[2])) & 1))
                        continue;
                    if (mode == 1 && t.operation != 0) continue;
                    std::array<double, 3> f{};
                    bool outside = false;
                    for (int a = 0; a < 3; ++a) {
                        f[a] = t.fractional[a] + offset[a] + (mode == 1 ? t.shift[a] : 0);
                        f[a] = snapDown(f[a]);
                        if (mode != 1 && (f[a] < lo[a] || f[a] > hi[a])) outside = true;
                    }
                    if (outside) continue;
                    const CellAtomIndex::Cell cell{static_cast<std::int32_t>(std::floor(f[0])),
                                                   static_cast<std::int32_t>(std::floor(f[1])),
                                                   static_cast<std::int32_t>(std::floor(f[2]))};
                    CellAtomIndex::CellEntry& entry = structure.cellAtomIndex.getOrInsert(cell);
                    {
                        std::lock_guard indexLock(structure.cellAtomIndex.mutex);
                        if (entry.atoms.count(t.atomId) != 0) continue;
                    }
                    if (fractionalFilter && !fractionalFilter(f[0], f[1], f[2])) continue;
                    const std::array<double, 3> c{m[0] * f[0] + m[3] * f[1] + m[6] * f[2],
                                                  m[1] * f[0] + m[4] * f[1] + m[7] * f[2],
                                                  m[2] * f[0] + m[5] * f[1] + m[8] * f[2]};
                    if (cartesianFilter && !cartesianFilter(c[0], c[1], c[2])) continue;
                    {
                        std::lock_guard indexLock(structure.cellAtomIndex.mutex);
                        entry.atoms[t.atomId] = kNullEntity;
                    }
                    planned.push_back({&t, f, c, cell, &entry});
                }
            }
        }
    }
    std::vector<std::uint32_t> sources(planned.size());
    for (std::size_t p = 0; p < planned.size(); ++p) sources[p] = planned[p].from->entity;
    const std::vector<std::uint32_t> copies = structure.atomManager.createCopies(sources, AtomKind::Atom);
    {
        std::unique_lock lock(structure.registryMutex);
        for (std::size_t p = 0; p < planned.size(); ++p) {
            if (isNullEntity(copies[p])) continue;
            const Planned& plan = planned[p];
            AtomHandle copy(&structure, copies[p]);
            copy.setFractionalCoordinate({plan.f[0], plan.f[1], plan.f[2]});
            structure.registry.emplaceOrReplace<CellTupleComponent>(toEntity(copy.entity), plan.cell);
            copy.setCoordinate({plan.c[0], plan.c[1], plan.c[2]});
            copy.updateAtomModelMatrix();
            structure.registry.remove<CellShiftComponent>(toEntity(copy.entity));
        }
    }
    {
        std::lock_guard indexLock(structure.cellAtomIndex.mutex);
        for (std::size_t p = 0; p < planned.size(); ++p) {
            if (isNullEntity(copies[p])) planned[p].entry->atoms.erase(planned[p].from->atomId);
            else planned[p].entry->atoms[planned[p].from->atomId] = copies[p];
        }
    }
    ApplyPendingUpdate{}.execute(structure);
    return true;
}

FractionalRange fractionalRangeOfSphere(const UnitCellContext& cell, const std::array<double, 3>& centre,
                                        double radius) {
    const auto& f = cell.fractionalisation;  // column-major
    FractionalRange range;
    for (int row = 0; row < 3; ++row) {
        const double x = f[row] * centre[0] + f[3 + row] * centre[1] + f[6 + row] * centre[2];
        const double reach = radius * std::sqrt(f[row] * f[row] + f[3 + row] * f[3 + row] + f[6 + row] * f[6 + row]);
        range.min[row] = static_cast<float>(x - reach);
        range.max[row] = static_cast<float>(x + reach);
    }
    return range;
}
