#include "scene/operations/CellFilling.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <mutex>
#include <shared_mutex>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomMatrices.h"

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

    // Each slot filled by the thread that reads its atom (see UntouchedArray).
    UntouchedArray<Template> templates;
    std::size_t templateCount = 0;
    std::array<double, 9> m{};
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        m = structure.unitCellContext()->orthogonalisation;
        // Read on every core under this thread's lock; atoms no longer valid are dropped after.
        templates = UntouchedArray<Template>(unitCell.size());
        std::vector<std::uint8_t> valid(unitCell.size(), 0);
        forEachChunk(unitCell.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t n = begin; n < end; ++n) {
                const std::uint32_t atom = unitCell[n];
                const ecs::Entity e = toEntity(atom);
                if (!registry.valid(e)) continue;
                Template t{atom, {0, 0, 0}, {0, 0, 0}, 0, 0};
                if (const auto* f = registry.tryGet<FractionalCoordinateComponent>(e)) t.fractional = f->value;
                if (const auto* s = registry.tryGet<CellShiftComponent>(e)) t.shift = s->value;
                if (const auto* d = registry.tryGet<AtomDataComponent>(e)) t.operation = d->symmetryOperation;
                if (const auto* id = registry.tryGet<AtomIDComponent>(e)) t.atomId = static_cast<std::uint32_t>(id->id);
                templates.construct(n, t);
                valid[n] = 1;
            }
        });
        std::size_t kept = 0;
        for (std::size_t n = 0; n < unitCell.size(); ++n)
            if (valid[n] != 0) {
                if (kept != n) templates.construct(kept, templates[n]);
                ++kept;
            }
        templateCount = kept;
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
    struct Located {
        std::array<double, 3> f;
        std::array<double, 3> c;
        CellAtomIndex::Cell cell;
    };
    struct Planned {
        const Template* from;
        const Located* at;
        CellAtomIndex::CellEntry* entry;
        std::uint32_t* slot;  // the claimed place's entity; elements stay where they are in the map
    };
    std::vector<Planned> planned;
    // Most templates fall outside most of the cells of the range: per axis, one bit for each
    // cell that the template's coordinate lands in, so those are passed over without
    // computing their positions. Only for ranges of up to 8 cells per axis (one byte each).
    bool useMasks = mode != 1;
    for (int a = 0; a < 3; ++a) useMasks = useMasks && last[a] - first[a] < 8;
    std::array<std::vector<std::uint8_t>, 3> inside;
    if (useMasks) {
        for (int a = 0; a < 3; ++a) inside[a].assign(templateCount, 0);
        forEachChunk(templateCount, 16384, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (int a = 0; a < 3; ++a)
                for (std::size_t n = begin; n < end; ++n)
                    for (std::int64_t o = first[a]; o <= last[a]; ++o) {
                        const double x = snapDown(templates[n].fractional[a] + double(o) + 0);
                        if (!(x < lo[a] || x > hi[a])) inside[a][n] |= static_cast<std::uint8_t>(1u << (o - first[a]));
                    }
        });
    }
    // The position of template t shifted by `offset`; false where it falls outside the range.
    const auto locate = [&](const Template& t, const std::array<double, 3>& offset, std::array<double, 3>& f,
                            CellAtomIndex::Cell& cell, std::array<double, 3>& c) {
        if (mode == 1 && t.operation != 0) return false;
        bool outside = false;
        for (int a = 0; a < 3; ++a) {
            f[a] = t.fractional[a] + offset[a] + (mode == 1 ? t.shift[a] : 0);
            f[a] = snapDown(f[a]);
            if (mode != 1 && (f[a] < lo[a] || f[a] > hi[a])) outside = true;
        }
        if (outside) return false;
        cell = {static_cast<std::int32_t>(std::floor(f[0])), static_cast<std::int32_t>(std::floor(f[1])),
                static_cast<std::int32_t>(std::floor(f[2]))};
        c = {m[0] * f[0] + m[3] * f[1] + m[6] * f[2], m[1] * f[0] + m[4] * f[1] + m[7] * f[2],
             m[2] * f[0] + m[5] * f[1] + m[8] * f[2]};
        return true;
    };
    const auto accepted = [&](const Template& t, const std::array<double, 3>& offset) {
        std::array<double, 3> f{}, c{};
        CellAtomIndex::Cell cell{};
        if (!locate(t, offset, f, cell, c)) return false;
        if (fractionalFilter && !fractionalFilter(f[0], f[1], f[2])) return false;
        return !(cartesianFilter && !cartesianFilter(c[0], c[1], c[2]));
    };
    // First the placements inside the range that pass the filters, by offset and within one
    // offset in template order; then, in one hold of the index, each claims its place unless
    // that template already stands in its cell. The filters only look at the position, so
    // asking them first gives the same plan, and they are never called with the index held.
    // The lists hold only template numbers: at a million atoms, fresh memory costs more
    // than working the positions out twice.
    std::vector<std::array<double, 3>> offsets;
    for (std::int64_t i = first[0]; i <= last[0]; ++i)
        for (std::int64_t j = first[1]; j <= last[1]; ++j)
            for (std::int64_t k = first[2]; k <= last[2]; ++k) offsets.push_back({double(i), double(j), double(k)});
    // The templates are cut into runs, each listed by offset on a core of its own; the runs
    // joined in template order give the lists of one pass. The filters are the caller's
    // code, so with any filter set one thread asks them all.
    const bool filtered = static_cast<bool>(fractionalFilter) || static_cast<bool>(cartesianFilter);
    const std::size_t runs = filtered ? 1 : chunkCount(templateCount, 16384);
    const std::size_t perRun = (templateCount + runs - 1) / runs;
    std::vector<std::vector<std::vector<std::uint32_t>>> byRun(runs, std::vector<std::vector<std::uint32_t>>(offsets.size()));
    const auto listRun = [&](std::size_t run) {
        std::vector<std::vector<std::uint32_t>>& byOffset = byRun[run];
        const std::size_t begin = std::min(templateCount, run * perRun);
        const std::size_t end = std::min(templateCount, begin + perRun);
        if (useMasks) {
            // Each template visits only the offsets its masks allow.
            const std::size_t nj = static_cast<std::size_t>(last[1] - first[1] + 1);
            const std::size_t nk = static_cast<std::size_t>(last[2] - first[2] + 1);
            for (std::size_t n = begin; n < end; ++n)
                for (std::size_t i = 0; (inside[0][n] >> i) != 0; ++i) {
                    if (((inside[0][n] >> i) & 1) == 0) continue;
                    for (std::size_t j = 0; (inside[1][n] >> j) != 0; ++j) {
                        if (((inside[1][n] >> j) & 1) == 0) continue;
                        for (std::size_t k = 0; (inside[2][n] >> k) != 0; ++k) {
                            if (((inside[2][n] >> k) & 1) == 0) continue;
                            const std::size_t o = (i * nj + j) * nk + k;
                            if (accepted(templates[n], offsets[o])) byOffset[o].push_back(static_cast<std::uint32_t>(n));
                        }
                    }
                }
        } else {
            for (std::size_t o = 0; o < offsets.size(); ++o)
                for (std::size_t n = begin; n < end; ++n)
                    if (accepted(templates[n], offsets[o])) byOffset[o].push_back(static_cast<std::uint32_t>(n));
        }
    };
    forEachChunk(runs, 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t run = begin; run < end; ++run) listRun(run);
    });
    // Where each listed placement lands, worked out on every core in the order they claim
    // their places: by offset, then run, then template.
    std::vector<std::size_t> firstOf(offsets.size() * runs + 1, 0);
    for (std::size_t o = 0; o < offsets.size(); ++o)
        for (std::size_t run = 0; run < runs; ++run)
            firstOf[o * runs + run + 1] = firstOf[o * runs + run] + byRun[run][o].size();
    const std::size_t total = firstOf.back();
    UntouchedArray<Located> located(total);
    forEachBlock(offsets.size() * runs, 1, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t list = begin; list < end; ++list) {
            const std::size_t o = list / runs;
            std::size_t at = firstOf[list];
            for (const std::uint32_t n : byRun[list % runs][o]) {
                Located& place = located.construct(at++);
                locate(templates[n], offsets[o], place.f, place.cell, place.c);
            }
        }
    });
    planned.reserve(total);
    {
        std::lock_guard indexLock(structure.cellAtomIndex.mutex);
        // Each cell's map is sized once for every placement that may claim a place in it.
        // Most placements of a sweep fall into the cell of the one before.
        {
            std::unordered_map<CellAtomIndex::CellEntry*, std::size_t> perCell;
            CellAtomIndex::CellEntry* entry = nullptr;
            std::size_t run = 0;
            for (std::size_t at = 0; at < total; ++at, ++run) {
                if (entry != nullptr && located[at].cell == located[at - 1].cell) continue;
                if (entry != nullptr) perCell[entry] += run;
                entry = &structure.cellAtomIndex.getOrInsertHeld(located[at].cell);
                run = 0;
            }
            if (entry != nullptr) perCell[entry] += run;
            for (const auto& [cellEntry, count] : perCell) cellEntry->atoms.reserve(cellEntry->atoms.size() + count);
        }
        CellAtomIndex::CellEntry* entry = nullptr;
        std::size_t at = 0;
        for (std::size_t o = 0; o < offsets.size(); ++o) {
            for (std::vector<std::vector<std::uint32_t>>& byOffset : byRun) {
                for (const std::uint32_t n : byOffset[o]) {
                    const Template& t = templates[n];
                    const Located& place = located[at];
                    if (entry == nullptr || place.cell != located[at - 1].cell)
                        entry = &structure.cellAtomIndex.getOrInsertHeld(place.cell);
                    ++at;
                    const auto [claimed, fresh] = entry->atoms.try_emplace(t.atomId, kNullEntity);
                    if (!fresh) continue;
                    planned.push_back({&t, &place, entry, &claimed->second});
                }
                byOffset[o] = {};
            }
        }
    }
    std::vector<std::uint32_t> sources(planned.size());
    for (std::size_t p = 0; p < planned.size(); ++p) sources[p] = planned[p].from->entity;
    // Every copy's matrix is worked out once, below, from its final place: an ellipsoid's
    // decomposes its tensor, so none is computed with the copy only to be computed again.
    const std::vector<std::uint32_t> copies =
        structure.atomManager.createCopiesWithoutMatrices(sources, AtomKind::Atom);
    // Most copies stand in their unit-cell atom's own place: their fraction, cell and position
    // read through the site are already the planned ones. Which copies need any write is
    // worked out on every core; the writes stay in plan order.
    std::vector<std::uint8_t> settled(planned.size(), 0);
    {
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        forEachChunk(planned.size(), 8192, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t p = begin; p < end; ++p) {
                if (isNullEntity(copies[p])) continue;
                const Planned& plan = planned[p];
                const ecs::Entity e = toEntity(copies[p]);
                const Vec3d f{plan.at->f[0], plan.at->f[1], plan.at->f[2]};
                const CoordinateComponent c{Vec3d{plan.at->c[0], plan.at->c[1], plan.at->c[2]}};
                const auto* read = registry.tryGet<FractionalCoordinateComponent>(e);
                const auto* tuple = registry.tryGet<CellTupleComponent>(e);
                const auto* position = registry.tryGet<CoordinateComponent>(e);
                // A cell shift read through the site would be let go with the whole link.
                settled[p] = read != nullptr && std::memcmp(&read->value, &f, sizeof f) == 0 && tuple != nullptr &&
                             tuple->value == plan.at->cell && position != nullptr &&
                             std::memcmp(position, &c, sizeof c) == 0 &&
                             registry.tryGet<CellShiftComponent>(e) == nullptr;
            }
        });
    }
    {
        std::unique_lock lock(structure.registryMutex);
        for (std::size_t p = 0; p < planned.size(); ++p) {
            if (isNullEntity(copies[p]) || settled[p] != 0) continue;
            const Planned& plan = planned[p];
            AtomHandle copy(&structure, copies[p]);
            // A copy in its unit-cell atom's own place keeps reading the atom's fraction and
            // cell; only a copy elsewhere holds its own.
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(copy.entity);
            const Vec3d f{plan.at->f[0], plan.at->f[1], plan.at->f[2]};
            const auto* read = registry.tryGet<FractionalCoordinateComponent>(e);
            if (read == nullptr || std::memcmp(&read->value, &f, sizeof f) != 0) registry.emplaceOrReplace<FractionalCoordinateComponent>(e, f);
            const auto* tuple = registry.tryGet<CellTupleComponent>(e);
            if (tuple == nullptr || tuple->value != plan.at->cell)
                registry.emplaceOrReplace<CellTupleComponent>(e, plan.at->cell);
            copy.setCoordinate({plan.at->c[0], plan.at->c[1], plan.at->c[2]});
            structure.registry.remove<CellShiftComponent>(toEntity(copy.entity));
        }
        // A drawn ellipsoid keeps its matrix, a sphere none (it is derived where read): which
        // slots to make or drop is found on every core, the few changes made here.
        std::vector<std::uint8_t> slotChange(planned.size(), 0);
        forEachChunk(planned.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
            const ecs::Registry& registry = structure.registry;
            for (std::size_t p = begin; p < end; ++p) {
                const ecs::Entity e = toEntity(copies[p]);
                if (isNullEntity(copies[p]) || !registry.contains<AtomComponent>(e)) continue;
                const bool keeps = drawnAsEllipsoid(registry, e);
                if (keeps != registry.contains<ModelMatrixComponent>(e)) slotChange[p] = keeps ? 1 : 2;
            }
        });
        for (std::size_t p = 0; p < planned.size(); ++p) {
            if (slotChange[p] == 1) structure.registry.emplace<ModelMatrixComponent>(toEntity(copies[p]));
            if (slotChange[p] == 2) structure.registry.remove<ModelMatrixComponent>(toEntity(copies[p]));
        }
        // Each copy's matrix slot is as it should be now and each writes only its own, so they
        // are worked out on every core (an ellipsoid decomposes its tensor).
        forEachChunk(planned.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
            for (std::size_t p = begin; p < end; ++p)
                if (!isNullEntity(copies[p])) AtomHandle(&structure, copies[p]).updateAtomModelMatrix();
        });
    }
    {
        std::lock_guard indexLock(structure.cellAtomIndex.mutex);
        for (std::size_t p = 0; p < planned.size(); ++p) {
            if (isNullEntity(copies[p])) planned[p].entry->atoms.erase(planned[p].from->atomId);
            else *planned[p].slot = copies[p];
        }
    }
    if (updateLists) ApplyPendingUpdate{}.execute(structure);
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
