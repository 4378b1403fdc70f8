#include "io/native/JsonBlocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

#include "scene/ParallelChunks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/entities/AtomGeometry.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/entities/BondValues.h"
#include "scene/entities/EntityStyle.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/JsonValues.h"
#include "scene/reference/JsonSettingsFile.h"
#include "scene/reference/UnitCellAtoms.h"

namespace nativejson {

// ---- atoms (both kinds share most of the record)

void writeAtomProperties(json& record, const ecs::Registry& registry, ecs::Entity e) {
    const auto& data = registry.get<Scene::AtomDataComponent>(e);
    const double z = data.atomicNumber;
    record["type"] = static_cast<unsigned>(data.atomicNumber);
    if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) record["color"] = colorRGBA(c->value);
    if (const auto* r = registry.tryGet<Scene::AtomRadiusComponent>(e)) record["radius"] = roundForJson(r->value, 3);
    if (const auto* s = registry.tryGet<Scene::UnionStyleComponent>(e); s != nullptr && s->value != 0)
        record["style"] = s->value;
    if (const auto* c = registry.tryGet<Scene::OxidationStateComponent>(e); c != nullptr && c->value != 0)
        record["oxidationState"] = static_cast<int>(c->value);
    if (const auto* c = registry.tryGet<Scene::AtomHybridizationComponent>(e); c != nullptr && c->value != 0)
        record["hybrid"] = static_cast<unsigned>(c->value);
    if (const auto* c = registry.tryGet<Scene::AttachedHydrogenComponent>(e); c != nullptr && c->value != 0)
        record["attH"] = static_cast<unsigned>(c->value);
    if (const auto* c = registry.tryGet<Scene::NuclearChargeComponent>(e); c != nullptr && std::fabs(c->value - z) >= kEps)
        record["nuclearCharge"] = c->value;
    if (const auto* c = registry.tryGet<Scene::ElectronicChargeComponent>(e);
        c != nullptr && std::fabs(c->value + z) >= kEps)
        record["elecCharge"] = c->value;
    if (const auto* c = registry.tryGet<Scene::TotalChargeComponent>(e); c != nullptr && std::fabs(c->value) >= kEps)
        record["totalCharge"] = c->value;
    if (const auto* c = registry.tryGet<Scene::OccupancyComponent>(e); c != nullptr && std::fabs(c->value - 1.0f) >= kEps)
        record["occupancy"] = c->value;
    if (const auto* c = registry.tryGet<Scene::AtomDisplacementComponent>(e)) {
        const auto& u = c->tensor;
        // The frame is decomposed only for equal diagonal values.
        const auto unrotated = [&] {
            const auto rot = Scene::crystalEllipsoid(*c).rotation;
            return std::fabs(rot[0] - 1.0) < kEps && std::fabs(rot[4] - 1.0) < kEps && std::fabs(rot[8] - 1.0) < kEps;
        };
        const bool isotropic = std::fabs(u[0] - u[1]) < kEps && std::fabs(u[0] - u[2]) < kEps && unrotated();
        record["ellipsoid"] = isotropic ? json::array({u[0]}) : json::array({u[0], u[1], u[2], u[3], u[4], u[5]});
    }
}

// The members every atom record shares, checked before the atom is created.
struct AtomRecord {
    std::uint8_t z = 0;
    Scene::Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float radius = 1.0f;
    std::int32_t style = 0;
    std::int8_t oxidation = 0;
    std::uint8_t hybrid = 0;
    std::uint8_t hydrogens = 0;
    int displacement = 0;  // 0 none, 1 isotropic, 6 anisotropic
    std::array<double, 6> u{};
    float nuclear = 0.0f;
    float electronic = 0.0f;
    float total = 0.0f;
    float occupancy = 1.0f;
    bool hasShift = false;
    std::array<std::int32_t, 3> shift{};
    // The displacement of the six values, worked out as the record is read; false when
    // they are not positive definite.
    bool anisotropic = false;
    Scene::AtomDisplacementComponent tensor;
};

bool readAtomRecord(const json& record, AtomRecord& atom, bool withShift) {
    const json* type = member(record, "type");
    if (type == nullptr || !type->is_number()) return false;
    atom.z = static_cast<std::uint8_t>(std::clamp(toInt32(*type), 0, 118));
    if (const json* c = member(record, "color")) {
        if (!readJsonColorRGBA(*c, atom.color)) return false;
    }
    double value = 0.0;
    if (readNumber(record, "radius", value)) atom.radius = std::max(0.0f, static_cast<float>(value));
    std::int32_t i = 0;
    if (readInteger(record, "style", i)) atom.style = std::clamp(i, 0, 7);
    if (readInteger(record, "oxidationState", i)) atom.oxidation = static_cast<std::int8_t>(std::clamp(i, -128, 127));
    if (readInteger(record, "hybrid", i)) atom.hybrid = static_cast<std::uint8_t>(std::clamp(i, 0, 11));
    if (readInteger(record, "attH", i)) atom.hydrogens = static_cast<std::uint8_t>(std::clamp(i, 0, 8));
    if (const json* el = member(record, "ellipsoid"); el != nullptr && el->is_array()) {
        if (el->size() == 1) {
            if ((*el)[0].is_number()) {
                atom.displacement = 1;
                atom.u[0] = std::max(0.0, toDouble((*el)[0]));
            }
        } else if (el->size() == 6) {
            for (std::size_t k = 0; k < 6; ++k) {
                if (!(*el)[k].is_number()) return false;
                atom.u[k] = toDouble((*el)[k]);
            }
            atom.displacement = 6;
            atom.anisotropic = Scene::displacementFromTensor(atom.u, atom.tensor);
        } else {
            return false;
        }
    }
    if (withShift) {
        if (const json* s = member(record, "cellShift"); s != nullptr && s->is_array() && s->size() == 3) {
            for (std::size_t k = 0; k < 3; ++k) {
                if (!isInteger((*s)[k])) return false;
                atom.shift[k] = toInt32((*s)[k]);
            }
            atom.hasShift = atom.shift != std::array<std::int32_t, 3>{};
        }
    }
    atom.nuclear = static_cast<float>(atom.z);
    atom.electronic = -static_cast<float>(atom.z);
    if (readNumber(record, "nuclearCharge", value)) atom.nuclear = std::max(0.0f, static_cast<float>(value));
    if (readNumber(record, "elecCharge", value)) atom.electronic = static_cast<float>(value);
    if (readNumber(record, "totalCharge", value)) atom.total = static_cast<float>(value);
    if (readNumber(record, "occupancy", value)) atom.occupancy = std::clamp(static_cast<float>(value), 0.0f, 1.0f);
    return true;
}

// Raw: the caller holds registryMutex exclusive.
void applyAtomRecord(AtomHandle& handle, const AtomRecord& atom) {
    ecs::Registry& registry = handle.structure->registry;
    const ecs::Entity e = toEntity(handle.entity);
    registry.emplaceOrReplace<Scene::ColorComponent>(e, atom.color);
    handle.setAtomStyle(atom.style);
    registry.emplaceOrReplace<Scene::AtomRadiusComponent>(e, static_cast<double>(atom.radius));
    const float z = atom.z;
    if (std::fabs(atom.nuclear - z) >= kEps) registry.emplaceOrReplace<Scene::NuclearChargeComponent>(e, atom.nuclear);
    if (std::fabs(atom.electronic + z) >= kEps)
        registry.emplaceOrReplace<Scene::ElectronicChargeComponent>(e, atom.electronic);
    if (std::fabs(atom.total) >= kEps) registry.emplaceOrReplace<Scene::TotalChargeComponent>(e, atom.total);
    if (std::fabs(atom.occupancy - 1.0f) >= kEps) registry.emplaceOrReplace<Scene::OccupancyComponent>(e, atom.occupancy);
    if (atom.oxidation != 0) registry.emplaceOrReplace<Scene::OxidationStateComponent>(e, atom.oxidation);
    if (atom.hybrid != 0) registry.emplaceOrReplace<Scene::AtomHybridizationComponent>(e, atom.hybrid);
    if (atom.hydrogens != 0) handle.setAttachedHydrogens(atom.hydrogens);
    if (atom.displacement == 6) {
        // As setAnisotropicDisplacement, with the tensor decomposed already.
        if (atom.anisotropic) registry.emplaceOrReplace<Scene::AtomDisplacementComponent>(e, atom.tensor);
    } else if (atom.displacement == 1 && atom.u[0] > 0.0)
        handle.setIsotropicDisplacement(atom.u[0]);
}

void finishAtoms(Structure& structure, const std::vector<std::uint32_t>& ids) {
    std::unique_lock lock(structure.registryMutex);
    ecs::Registry& registry = structure.registry;
    // Each atom's matrix slot is set first, in order, as the update of one atom after
    // another would set it; then each writes only its own slot, so the matrices (an
    // ellipsoid decomposes its tensor) are worked out on every core.
    std::vector<std::uint8_t> slotChange(ids.size(), 0);
    forEachChunk(ids.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) {
            const ecs::Entity e = toEntity(ids[i]);
            if (!registry.contains<Scene::AtomComponent>(e)) continue;
            const bool keeps = Scene::drawnAsEllipsoid(registry, e);
            if (keeps != registry.contains<Scene::ModelMatrixComponent>(e)) slotChange[i] = keeps ? 1 : 2;
        }
    });
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (slotChange[i] == 1) registry.emplace<Scene::ModelMatrixComponent>(toEntity(ids[i]));
        if (slotChange[i] == 2) registry.remove<Scene::ModelMatrixComponent>(toEntity(ids[i]));
    }
    forEachChunk(ids.size(), 4096, [&](std::size_t begin, std::size_t end, std::size_t) {
        for (std::size_t i = begin; i < end; ++i) AtomHandle(&structure, ids[i]).updateAtomModelMatrix();
    });
}

RecordList asymmetricUnitRecords(Structure& structure, const EntityList& list) {
    if (list.empty() || !hasValidUnitCell(structure)) return {};
    const ecs::Registry& registry = structure.registry;
    return {list.size(), [&registry, &list](std::size_t i, json& record) {
                const ecs::Entity e = toEntity(list[i]);
                if (!registry.valid(e) || !registry.contains<Scene::AtomDataComponent>(e)) return false;
                record = json::object();
                writeAtomProperties(record, registry, e);
                if (const auto* f = registry.tryGet<Scene::FractionalCoordinateComponent>(e)) record["abc"] = vec3(f->value);
                if (const auto* id = registry.tryGet<Scene::AtomIDComponent>(e))
                    record["id"] = static_cast<std::uint32_t>(id->serial);
                if (const auto* s = registry.tryGet<Scene::CellShiftComponent>(e);
                    s != nullptr && s->value != std::array<std::int32_t, 3>{})
                    record["cellShift"] = json::array({s->value[0], s->value[1], s->value[2]});
                writeEntityFlags(record, registry, e, false);
                return true;
            }};
}

namespace {

void collect(json& out, const char* name, const RecordList& records) {
    json list = json::array();
    list.get_ref<json::array_t&>().reserve(records.count);
    for (std::size_t i = 0; i < records.count; ++i) {
        json record;
        if (records.make(i, record)) list.push_back(std::move(record));
    }
    if (!list.empty()) out[name] = std::move(list);
}

}  // namespace

void writeAsymmetricUnitAtoms(json& out, Structure& structure, const EntityList& list) {
    collect(out, "auAtoms", asymmetricUnitRecords(structure, list));
}

namespace {

// Room for `count` more entities and as many more values in each of the given storages,
// grown once on the calling thread in the order given (the order the first entity would
// make them) rather than batch by batch, whose freed blocks the allocator would keep.
template <class... Components>
void reserveEntities(Structure& structure, std::size_t count) {
    std::unique_lock lock(structure.registryMutex);
    ecs::Registry& registry = structure.registry;
    registry.entities().reserve(registry.entities().size() + count);
    (registry.storage<Components>().reserve(registry.storage<Components>().size() + count), ...);
}

// Reads a record list a round at a time, two rounds bounding what is held at once: its
// records are decoded and checked on every core (parse(record, out) fills `out` from one
// object record and is false when it is malformed), then apply(start, records) takes them
// in list order on the calling thread, from the round's first up to the first that did not
// parse, and is false to stop. False at the first record that is not an object or does not
// parse, or when apply refuses. While a round is applied, the next one is parsed on the
// other cores (on one thread, after it), so parse must not read what apply changes.
template <class Parsed, class Parse, class Apply>
bool readInRounds(const StoredRecords& list, Parse&& parse, Apply&& apply) {
    constexpr std::size_t kRound = std::size_t{1} << 13;
    constexpr std::size_t kMinChunk = 256;
    struct Round {
        std::vector<Parsed> parsed;
        std::vector<std::uint8_t> ok;
        std::size_t start = 0;
        std::size_t good = 0;  // the records before the first that did not parse
    };
    const auto parseRound = [&](Round& round, std::size_t start) {
        const std::size_t count = std::min(kRound, list.size() - start);
        round.start = start;
        round.parsed.assign(count, Parsed{});
        round.ok.assign(count, 0);
        forEachChunk(count, kMinChunk, [&](std::size_t begin, std::size_t end, std::size_t) {
            json scratch;
            for (std::size_t i = begin; i < end; ++i) {
                const json* entry = list.at(start + i, scratch);
                round.ok[i] = entry != nullptr && entry->is_object() && parse(*entry, round.parsed[i]) ? 1 : 0;
            }
        });
        round.good = static_cast<std::size_t>(std::find(round.ok.begin(), round.ok.end(), 0) - round.ok.begin());
    };
    if (list.empty()) return true;
    const bool ahead = chunkThreads() > 1;
    std::array<Round, 2> rounds;
    // Both rounds' room is taken here, on the calling thread, so that the thread that parses
    // ahead finds it rather than making its own.
    for (Round& round : rounds) {
        round.parsed.reserve(std::min(kRound, list.size()));
        round.ok.reserve(std::min(kRound, list.size()));
    }
    parseRound(rounds[0], 0);
    for (std::size_t r = 0;; ++r) {
        Round& current = rounds[r % 2];
        Round& next = rounds[(r + 1) % 2];
        const std::size_t count = current.parsed.size();
        const std::size_t nextStart = current.start + count;
        const bool more = current.good == count && nextStart < list.size();
        // The next round's parse, on a thread of its own while this one is applied. Its
        // future waits for it on every way out, as the thread writes `next`.
        std::future<void> parsing;
        if (more && ahead) {
            try {
                parsing = std::async(std::launch::async, [&parseRound, &next, nextStart] { parseRound(next, nextStart); });
            } catch (const std::system_error&) {
                // No thread to be had: parsed after the apply.
            }
        }
        const bool applied = apply(current.start, std::span<const Parsed>(current.parsed.data(), current.good));
        if (!applied || !more) {
            if (parsing.valid()) parsing.wait();
            return applied && current.good == count;
        }
        if (parsing.valid()) parsing.get();
        else parseRound(next, nextStart);
    }
}

// An apply for readInRounds that takes the records one by one: apply(index, parsed).
template <class Apply>
auto eachRecord(Apply& apply) {
    return [&apply](std::size_t start, auto records) {
        for (std::size_t i = 0; i < records.size(); ++i)
            if (!apply(start + i, records[i])) return false;
        return true;
    };
}

struct StoredAsymmetricUnitAtom {
    std::array<double, 3> abc{};
    std::int64_t id = 0;  // the record's id when the list names them, within 1..size
    AtomRecord atom;
    StoredFlags flags;
};

}  // namespace

bool readAsymmetricUnitAtoms(const json& in, Structure& structure, std::vector<std::uint32_t>& ids) {
    const json* stored = member(in, "auAtoms");
    if (stored == nullptr) return true;
    const StoredRecords list(*stored);
    if (!list.isList()) return false;
    if (list.empty()) return true;
    // Fractions of no cell: the writer could not write them back.
    if (!hasValidUnitCell(structure)) return false;
    const std::size_t n = list.size();
    json scratch;
    const json* first = list.at(0, scratch);
    if (first == nullptr) return false;
    const bool explicitIds = first->is_object() && member(*first, "id") != nullptr;
    scratch = nullptr;
    std::vector<bool> used(n + 1, false);
    ids.reserve(n);
    const auto parse = [n, explicitIds](const json& record, StoredAsymmetricUnitAtom& out) {
        const json* abcValue = member(record, "abc");
        if (abcValue == nullptr || !readVec3(*abcValue, out.abc)) return false;
        if (explicitIds) {
            const json* idValue = member(record, "id");
            if (idValue == nullptr || !isInteger(*idValue)) return false;
            const std::int64_t v = idValue->is_number_unsigned()
                                       ? static_cast<std::int64_t>(std::min<std::uint64_t>(idValue->get<std::uint64_t>(), n + 1))
                                       : idValue->get<std::int64_t>();
            if (v < 1 || v > static_cast<std::int64_t>(n)) return false;
            out.id = v;
        }
        if (!readAtomRecord(record, out.atom, true)) return false;
        storeEntityFlags(record, out.flags);
        return true;
    };
    const auto apply = [&](std::size_t index, const StoredAsymmetricUnitAtom& parsed) {
        std::int32_t auId = static_cast<std::int32_t>(index + 1);
        if (explicitIds) {
            if (used[static_cast<std::size_t>(parsed.id)]) return false;
            used[static_cast<std::size_t>(parsed.id)] = true;
            auId = static_cast<std::int32_t>(parsed.id);
        }
        const AtomRecord& atom = parsed.atom;
        std::array<double, 3> position{};
        {
            std::shared_lock lock(structure.registryMutex);
            position = structure.unitCellContext()->fractionalToCartesian(parsed.abc);
        }
        AtomHandle handle = structure.atomManager.create(atom.z, position, std::string(), AtomKind::AsymmetricUnit);
        if (handle.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(handle.entity);
            registry.emplaceOrReplace<Scene::AtomIDComponent>(e, auId, auId);
            registry.update<Scene::AtomDataComponent>(e, [](Scene::AtomDataComponent& d) { d.symmetryOperation = 0; });
            applyAtomRecord(handle, atom);
            handle.setFractionalCoordinate(parsed.abc);
            if (atom.hasShift) registry.emplaceOrReplace<Scene::CellShiftComponent>(e, atom.shift);
        }
        giveEntityFlags(parsed.flags, handle, false);
        ids.push_back(handle.entity);
        return true;
    };
    // The run of records from `i` made in one batch: each takes a number that is free and
    // sets no flag whose giving could take away a component the batch gave (an empty tag
    // removes the name). Marks their numbers used.
    std::vector<std::array<double, 3>> positions;
    std::vector<std::uint8_t> elements;
    const auto applyRound = [&](std::size_t start, std::span<const StoredAsymmetricUnitAtom> records) {
        for (std::size_t i = 0; i < records.size();) {
            std::size_t j = i;
            while (j < records.size()) {
                const StoredFlags& f = records[j].flags;
                if (f.selected >= 0 || (f.tag.has_value() && f.tag->empty())) break;
                if (explicitIds) {
                    const auto id = static_cast<std::size_t>(records[j].id);
                    if (used[id]) break;
                    used[id] = true;
                }
                ++j;
            }
            if (j == i) {
                if (!apply(start + i, records[i])) return false;
                ++i;
                continue;
            }
            const std::span<const StoredAsymmetricUnitAtom> run = records.subspan(i, j - i);
            positions.resize(run.size());
            elements.resize(run.size());
            {
                std::shared_lock lock(structure.registryMutex);
                const auto* cell = structure.unitCellContext();
                for (std::size_t k = 0; k < run.size(); ++k) {
                    positions[k] = cell->fractionalToCartesian(run[k].abc);
                    elements[k] = run[k].atom.z;
                }
            }
            const std::vector<std::string_view> names(run.size());
            const std::vector<std::uint32_t> made =
                structure.atomManager.createMany(elements, positions, names, AtomKind::AsymmetricUnit);
            if (made.size() != run.size()) return false;
            {
                std::unique_lock lock(structure.registryMutex);
                ecs::Registry& registry = structure.registry;
                for (std::size_t k = 0; k < run.size(); ++k) {
                    const StoredAsymmetricUnitAtom& parsed = run[k];
                    const auto auId = static_cast<std::int32_t>(explicitIds ? parsed.id : static_cast<std::int64_t>(start + i + k + 1));
                    AtomHandle handle(&structure, made[k]);
                    const ecs::Entity e = toEntity(made[k]);
                    registry.emplaceOrReplace<Scene::AtomIDComponent>(e, auId, auId);
                    registry.update<Scene::AtomDataComponent>(e, [](Scene::AtomDataComponent& d) { d.symmetryOperation = 0; });
                    applyAtomRecord(handle, parsed.atom);
                    handle.setFractionalCoordinate(parsed.abc);
                    if (parsed.atom.hasShift) registry.emplaceOrReplace<Scene::CellShiftComponent>(e, parsed.atom.shift);
                }
            }
            for (std::size_t k = 0; k < run.size(); ++k) giveEntityFlags(run[k].flags, AtomHandle(&structure, made[k]), false);
            ids.insert(ids.end(), made.begin(), made.end());
            i = j;
        }
        return true;
    };
    reserveEntities<Scene::AsymmetricUnitCellAtomComponent, Scene::EnableLightingComponent,
                    Scene::CoordinateComponent, Scene::FractionalCoordinateComponent, Scene::CellTupleComponent,
                    Scene::ColorComponent, Scene::TagComponent, Scene::UnionStyleComponent, Scene::AtomIDComponent,
                    Scene::AtomDataComponent, Scene::AtomRadiusComponent, Scene::MassComponent>(structure, n);
    if (!readInRounds<StoredAsymmetricUnitAtom>(list, parse, applyRound)) return false;
    finishAtoms(structure, ids);
    return true;
}

namespace {

// The occupancy an atom made from the record compares with: its own, or 1 when it keeps none.
float comparedOccupancy(const AtomRecord& atom) {
    return std::fabs(atom.occupancy - 1.0f) >= kEps ? atom.occupancy : 1.0f;
}

template <class T>
bool gives(const ecs::Registry& registry, ecs::Entity site) {
    return registry.resolve<T>(site) != nullptr;
}

// A displayed atom's record as read on any thread: the members every atom shares, where it
// stands and, when it is of the symmetry form, the unit-cell atom it may be made a copy of
// with the displacement that copy would hold.
struct StoredAtom {
    AtomRecord atom;
    bool symmetryForm = false;
    std::array<double, 3> position{};
    std::array<double, 3> abc{};
    std::uint32_t auId = 0;
    std::uint8_t op = 0;
    std::uint32_t site = kNullEntity;
    Scene::AtomDisplacementComponent displacement;
    bool displaced = false;
    StoredFlags flags;
};

// The displacement readLinkedAtom gives the copy, worked out while the record is read.
void storeLinkedDisplacement(StoredAtom& stored) {
    const AtomRecord& atom = stored.atom;
    if (atom.displacement == 6) {
        stored.displaced = atom.anisotropic;
        if (stored.displaced) stored.displacement = atom.tensor;
    } else if (atom.displacement == 1 && atom.u[0] > 0.0) {
        stored.displacement = Scene::isotropicDisplacement(atom.u[0]);
        stored.displaced = true;
    }
}

// What readLinkedAtom asks of the record and the site before it makes the copy. The caller
// holds no registry lock.
bool linksToSite(Structure& structure, std::uint32_t site, const StoredAtom& stored) {
    using namespace Scene;
    const ecs::Registry& registry = structure.registry;
    const ecs::Entity from = toEntity(site);
    const AtomRecord& atom = stored.atom;
    if (atom.hydrogens != 0) return false;
    // Tag and note as readTagAndNote leaves them on a new atom: no tag member keeps the
    // empty name, an empty one removes it.
    const std::optional<std::string>& tag = stored.flags.tag;
    const std::optional<std::string>& note = stored.flags.note;
    const bool noted = note.has_value() && !note->empty();
    const bool named = !tag.has_value() || !tag->empty();
    const bool displaced = stored.displaced;
    const float z = atom.z;
    const bool nuclear = std::fabs(atom.nuclear - z) >= kEps;
    const bool electronic = std::fabs(atom.electronic + z) >= kEps;
    const bool total = std::fabs(atom.total) >= kEps;
    const bool occupied = std::fabs(atom.occupancy - 1.0f) >= kEps;
    std::shared_lock lock(structure.registryMutex);
    if (!registry.valid(from) || registry.containsAny<LineColorComponent, LineWidthComponent, PolyhedronHullComponent>(from))
        return false;
    if ((!named && gives<TagComponent>(registry, from)) || (!noted && gives<NoteComponent>(registry, from)) ||
        (!displaced && gives<AtomDisplacementComponent>(registry, from)) ||
        (!nuclear && gives<NuclearChargeComponent>(registry, from)) ||
        (!electronic && gives<ElectronicChargeComponent>(registry, from)) ||
        (!total && gives<TotalChargeComponent>(registry, from)) ||
        (!occupied && gives<OccupancyComponent>(registry, from)) ||
        (atom.oxidation == 0 && gives<OxidationStateComponent>(registry, from)) ||
        (atom.hybrid == 0 && gives<AtomHybridizationComponent>(registry, from)) ||
        gives<AttachedHydrogenComponent>(registry, from) || gives<AtomProbabilityComponent>(registry, from))
        return false;
    return true;
}

// Gives each copy of its site the record's values. Each copy's atom has taken its number
// already. The caller holds no registry lock; the display flags are left to the caller.
void fillLinkedAtoms(Structure& structure, std::span<const std::uint32_t> copies, std::span<const StoredAtom> stored) {
    using namespace Scene;
    ecs::Registry& registry = structure.registry;
    const StructureCallbacks* callbacks = structure.callbacks;
    std::vector<double> masses(copies.size(), 1.0);
    if (callbacks != nullptr && callbacks->elementMass != nullptr)
        for (std::size_t k = 0; k < copies.size(); ++k) masses[k] = callbacks->elementMass(stored[k].atom.z);
    std::unique_lock lock(structure.registryMutex);
    for (std::size_t k = 0; k < copies.size(); ++k) {
        const AtomRecord& atom = stored[k].atom;
        const std::array<double, 3>& abc = stored[k].abc;
        const std::optional<std::string>& tag = stored[k].flags.tag;
        const std::optional<std::string>& note = stored[k].flags.note;
        const bool noted = note.has_value() && !note->empty();
        const bool named = !tag.has_value() || !tag->empty();
        const float z = atom.z;
        const ecs::Entity e = toEntity(copies[k]);
        registry.assign(e, CoordinateComponent{structure.unitCellContext()->fractionalToCartesian(abc)});
        registry.assign(e, FractionalCoordinateComponent{abc});
        registry.assign(e, CellTupleComponent{Scene::latticeCellOf(abc)});
        registry.assign(e, ColorComponent{atom.color});
        if (named) registry.assign(e, TagComponent{tag.has_value() ? *tag : std::string()});
        if (noted) registry.assign(e, NoteComponent{*note});
        registry.assign(e, UnionStyleComponent{atom.style});
        registry.assign(e, AtomRadiusComponent{static_cast<double>(atom.radius)});
        registry.assign(e, MassComponent{masses[k]});
        if (std::fabs(atom.nuclear - z) >= kEps) registry.assign(e, NuclearChargeComponent{atom.nuclear});
        if (std::fabs(atom.electronic + z) >= kEps) registry.assign(e, ElectronicChargeComponent{atom.electronic});
        if (std::fabs(atom.total) >= kEps) registry.assign(e, TotalChargeComponent{atom.total});
        if (std::fabs(atom.occupancy - 1.0f) >= kEps) registry.assign(e, OccupancyComponent{atom.occupancy});
        if (atom.oxidation != 0) registry.assign(e, OxidationStateComponent{atom.oxidation});
        if (atom.hybrid != 0) registry.assign(e, AtomHybridizationComponent{atom.hybrid});
        if (stored[k].displaced) registry.assign(e, stored[k].displacement);
    }
}

// A displayed atom of the symmetry form made as a copy of its unit-cell atom `site`: it
// holds only the values of the record that differ from the ones the site gives, byte for
// byte, and so ends as an atom made with every value of its own and linked to the site
// afterwards (linkToUnitCellAtoms) does, without holding the values twice meanwhile. The
// null id, with nothing made, where that atom could not be linked (its record leaves out a
// kind of value the site gives, or it would hold values a copy takes from its site) or
// differs in a value worked out from several (the mass of attached hydrogens): such an
// atom is made whole and linked later.
std::uint32_t readLinkedAtom(Structure& structure, std::uint32_t site, const StoredAtom& stored) {
    if (!linksToSite(structure, site, stored)) return kNullEntity;
    AtomHandle handle = structure.atomManager.createCopy(site, AtomKind::Atom);
    if (handle.isNull()) return kNullEntity;
    // The number a new atom takes, so that the atoms made after the document's are numbered alike.
    ++structure.atomManager.nameCounter;
    fillLinkedAtoms(structure, std::span<const std::uint32_t>(&handle.entity, 1), std::span<const StoredAtom>(&stored, 1));
    giveDisplayFlags(stored.flags, handle, true);
    return handle.entity;
}

// Whether the record's atom is made as a copy of its site among others (readLinkedAtom for
// each, in one batch): it links to an alive atom and sets no display flag, so that nothing
// but its own values follows its creation.
bool linksInBatch(Structure& structure, const StoredAtom& stored) {
    const StoredFlags& f = stored.flags;
    if (isNullEntity(stored.site) || f.selected >= 0 || f.hidden >= 0 || f.lighting >= 0 || f.flatShading >= 0)
        return false;
    if (!linksToSite(structure, stored.site, stored)) return false;
    std::shared_lock lock(structure.registryMutex);
    return structure.registry
        .containsAny<Scene::AtomComponent, Scene::AsymmetricUnitCellAtomComponent, Scene::UnitCellAtomComponent>(
            toEntity(stored.site));
}

// Room for `count` more displayed atoms in the storages that their batches of copies fill.
void reserveCopies(Structure& structure, std::size_t count) {
    reserveEntities<Scene::AtomComponent, Scene::RenderableComponent, Scene::VisibleComponent,
                    Scene::SelectableComponent, Scene::EnableLightingComponent, Scene::ModelMatrixComponent>(structure,
                                                                                                              count);
}

}  // namespace

RecordList atomRecords(Structure& structure, const EntityList& list, bool cartesianOnly) {
    if (list.empty()) return {};
    const ecs::Registry& registry = structure.registry;
    const bool periodic = !cartesianOnly && hasValidUnitCell(structure);
    return {list.size(), [&registry, &list, periodic](std::size_t i, json& record) {
                const ecs::Entity e = toEntity(list[i]);
                record = json::object();
                writeAtomProperties(record, registry, e);
                const auto* ids = registry.tryGet<Scene::AtomIDComponent>(e);
                if (periodic && ids != nullptr && ids->serial != 0) {
                    record["symOp"] = static_cast<unsigned>(registry.get<Scene::AtomDataComponent>(e).symmetryOperation);
                    if (const auto* f = registry.tryGet<Scene::FractionalCoordinateComponent>(e)) record["abc"] = vec3(f->value);
                    record["idAU"] = static_cast<std::uint32_t>(ids->serial);
                } else if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e)) {
                    record["xyz"] = vec3(c->value);
                }
                writeEntityFlags(record, registry, e, true);
                return true;
            }};
}

void writeAtoms(json& out, Structure& structure, const EntityList& list, bool cartesianOnly) {
    collect(out, "atoms", atomRecords(structure, list, cartesianOnly));
}

bool readAtoms(const json& in, Structure& structure, std::vector<std::uint32_t>& ids, const double* pasteOffset,
               const UnitCellSites* sites) {
    const json* stored = member(in, "atoms");
    if (stored == nullptr) return true;
    const StoredRecords list(*stored);
    if (!list.isList()) return false;
    if (list.empty()) return true;
    ids.reserve(list.size());
    const bool periodic = pasteOffset == nullptr && hasValidUnitCell(structure);
    std::size_t operatorCount = 1;
    if (periodic) {
        std::shared_lock lock(structure.registryMutex);
        operatorCount = structure.unitCellContext()->operators.size();
    }
    const auto parse = [&](const json& record, StoredAtom& out) {
        AtomRecord& atom = out.atom;
        if (!readAtomRecord(record, atom, false)) return false;
        out.symmetryForm = periodic && member(record, "symOp") != nullptr;
        if (out.symmetryForm) {
            const json* opValue = member(record, "symOp");
            if (!isInteger(*opValue)) return false;
            const std::uint32_t index = toUint32(*opValue) & 0xFFu;
            if (index >= operatorCount) return false;
            out.op = static_cast<std::uint8_t>(index);
            const json* abcValue = member(record, "abc");
            if (abcValue == nullptr || !readVec3(*abcValue, out.abc)) return false;
            if (const json* au = member(record, "idAU"); au != nullptr && isInteger(*au)) out.auId = toUint32(*au);
            if (sites != nullptr) {
                std::array<double, 3> within = out.abc;
                const std::array<std::int32_t, 3> cell = Scene::latticeCellOf(out.abc);
                for (std::size_t k = 0; k < 3; ++k) within[k] -= static_cast<double>(cell[k]);
                out.site = sites->find(within, atom.z, comparedOccupancy(atom));
                if (!isNullEntity(out.site)) storeLinkedDisplacement(out);
            }
        } else {
            const json* xyz = member(record, "xyz");
            if (xyz == nullptr || !readVec3(*xyz, out.position)) return false;
            if (pasteOffset != nullptr)
                for (std::size_t k = 0; k < 3; ++k) out.position[k] += pasteOffset[k];
        }
        storeEntityFlags(record, out.flags);
        return true;
    };
    const auto apply = [&](std::size_t, const StoredAtom& parsed) {
        if (!isNullEntity(parsed.site)) {
            const std::uint32_t linked = readLinkedAtom(structure, parsed.site, parsed);
            if (!isNullEntity(linked)) {
                ids.push_back(linked);
                return true;
            }
        }
        const AtomRecord& atom = parsed.atom;
        AtomHandle handle = structure.atomManager.create(atom.z, parsed.position, std::string(), AtomKind::Atom);
        if (handle.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(handle.entity);
            applyAtomRecord(handle, atom);
            if (parsed.symmetryForm) {
                registry.update<Scene::AtomIDComponent>(e, [&](Scene::AtomIDComponent& id) { id.serial = static_cast<std::int32_t>(parsed.auId); });
                registry.update<Scene::AtomDataComponent>(e, [&](Scene::AtomDataComponent& d) { d.symmetryOperation = parsed.op; });
                handle.setFractionalCoordinate(parsed.abc);
                handle.setCoordinate(structure.unitCellContext()->fractionalToCartesian(parsed.abc));
            }
        }
        giveEntityFlags(parsed.flags, handle, true);
        ids.push_back(handle.entity);
        return true;
    };
    if (sites != nullptr) reserveCopies(structure, list.size());
    std::vector<std::uint32_t> sources;
    const auto applyRound = [&](std::size_t start, std::span<const StoredAtom> records) {
        for (std::size_t i = 0; i < records.size();) {
            // A run of atoms made as copies of their sites, all at once.
            sources.clear();
            std::size_t j = i;
            while (j < records.size() && linksInBatch(structure, records[j])) sources.push_back(records[j++].site);
            if (j == i) {
                if (!apply(start + i, records[i])) return false;
                ++i;
                continue;
            }
            // Their matrices are worked out with every atom's once the list is read (finishAtoms).
            const std::vector<std::uint32_t> copies =
                structure.atomManager.createCopiesWithoutMatrices(sources, AtomKind::Atom);
            if (std::find(copies.begin(), copies.end(), kNullEntity) != copies.end()) return false;
            structure.atomManager.nameCounter += static_cast<std::uint32_t>(copies.size());
            fillLinkedAtoms(structure, copies, records.subspan(i, j - i));
            ids.insert(ids.end(), copies.begin(), copies.end());
            i = j;
        }
        return true;
    };
    if (!readInRounds<StoredAtom>(list, parse, applyRound)) return false;
    finishAtoms(structure, ids);
    return true;
}

// ---- bonds and their thresholds

RecordList bondRecords(Structure& structure, const EntityList& atoms, const EntityList& bonds) {
    if (atoms.empty() || bonds.empty()) return {};
    const ecs::Registry& registry = structure.registry;
    std::unordered_map<std::uint32_t, std::uint32_t> index;
    index.reserve(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) index.emplace(atoms[i], static_cast<std::uint32_t>(i));
    // Which bonds are written is settled here, in list order: a second bond between the
    // same two atoms would make the document unreadable, so the first one alone is kept.
    struct Row {
        std::uint32_t bond, first, second;  // the bond, its atoms' positions in `atoms`
    };
    auto rows = std::make_shared<std::vector<Row>>();
    std::unordered_set<std::uint64_t> pairs;
    pairs.reserve(bonds.size());
    for (std::uint32_t id : bonds) {
        const auto* link = registry.tryGet<Scene::BondRecordComponent>(toEntity(id));
        if (link == nullptr) continue;
        const auto a = index.find(link->first);
        const auto b = index.find(link->second);
        if (a == index.end() || b == index.end() || a->second == b->second) continue;
        const std::uint64_t lo = std::min(a->second, b->second);
        const std::uint64_t hi = std::max(a->second, b->second);
        if (pairs.insert((lo << 32) | hi).second) rows->push_back({id, a->second, b->second});
    }
    return {rows->size(), [&registry, rows](std::size_t i, json& record) {
                const Row& row = (*rows)[i];
                const ecs::Entity e = toEntity(row.bond);
                record = json::object();
                record["atoms"] = json::array({row.first, row.second});
                const auto* t = registry.tryGet<Scene::BondRecordComponent>(e);
                const std::int32_t styleValue = t != nullptr ? t->style : 0;
                record["style"] = styleValue;
                if (styleValue != 0) {
                    const Scene::BondColorComponent c = Scene::bondColorsOf(registry, e);
                    record["colors"] = json::array({colorRGBA(c.first), colorRGBA(c.second)});
                }
                record["radius"] = roundForJson(Scene::bondRadiusOf(registry, e), 3);
                if (t != nullptr) {
                    record["type"] = static_cast<unsigned>(t->type);
                    if (t->fragments != 1) record["fragments"] = static_cast<unsigned>(t->fragments);
                }
                writeEntityFlags(record, registry, e, true);
                return true;
            }};
}

void writeBonds(json& out, Structure& structure, const EntityList& atoms, const EntityList& bonds) {
    collect(out, "bonds", bondRecords(structure, atoms, bonds));
}

namespace {

struct StoredBond {
    std::uint32_t i = 0;  // the two atoms' positions in the list of atoms
    std::uint32_t j = 0;
    Scene::Color first{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
    Scene::Color second = first;
    std::int32_t style = 1;
    float radius = 0.07f;
    std::uint8_t type = 1;
    std::uint8_t fragments = 1;
    StoredFlags flags;
};

// Puts the elements from `from` on, all of them bonds of `made`, in the order of `made`.
template <class T>
void keepInBondOrder(ecs::Registry& registry, std::size_t from, const std::vector<std::uint32_t>& made) {
    ecs::Storage<T>* storage = registry.find<T>();
    if (storage == nullptr || storage->size() <= from + 1) return;
    std::unordered_map<std::uint32_t, std::uint32_t> rank;
    rank.reserve(made.size());
    for (std::size_t k = 0; k < made.size(); ++k) rank.emplace(made[k], static_cast<std::uint32_t>(k));
    std::vector<std::pair<std::uint32_t, ecs::Entity>> wanted;
    wanted.reserve(storage->size() - from);
    for (std::size_t pos = from; pos < storage->size(); ++pos) {
        const ecs::Entity e = storage->entities()[pos];
        wanted.emplace_back(rank.at(toId(e)), e);
    }
    if (std::is_sorted(wanted.begin(), wanted.end())) return;
    std::sort(wanted.begin(), wanted.end());
    for (std::size_t k = 0; k < wanted.size(); ++k) storage->swapSlots(from + k, storage->position(wanted[k].second));
}

// Makes the bonds of `stored` (with their requests) in one batch and gives each its record's
// values, ending with every storage as making them one after another would leave it: a
// bond whose colours or radius only its record gives takes them after the batch gave the
// designed ones to the others, so those storages are put back in the bonds' order.
bool makeBonds(Structure& structure, const std::vector<BondRequest>& requests, std::span<const StoredBond> stored,
               std::vector<std::uint32_t>& made) {
    const auto sizeOf = [&]<class T>() {
        const ecs::Storage<T>* storage = structure.registry.find<T>();
        return storage != nullptr ? storage->size() : std::size_t{0};
    };
    std::size_t colours = 0;
    std::size_t radii = 0;
    {
        std::shared_lock lock(structure.registryMutex);
        colours = sizeOf.template operator()<Scene::BondColorComponent>();
        radii = sizeOf.template operator()<Scene::RadiusComponent>();
    }
    if (structure.bondManager.createPlain(requests) != requests.size()) return false;
    {
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        // The batch appends its bonds to the bond tags in request order.
        const std::span<const ecs::Entity> bonds = registry.storage<Scene::BondComponent>().entities();
        made.resize(requests.size());
        for (std::size_t k = 0; k < made.size(); ++k) made[k] = toId(bonds[bonds.size() - made.size() + k]);
        for (std::size_t k = 0; k < made.size(); ++k) {
            const StoredBond& parsed = stored[k];
            Scene::Color first = parsed.first;
            Scene::Color second = parsed.second;
            if (requests[k].atomA > requests[k].atomB) std::swap(first, second);
            const ecs::Entity e = toEntity(made[k]);
            Scene::BondRecordComponent& record = registry.get<Scene::BondRecordComponent>(e);
            record.fragments = parsed.fragments;
            record.style = Scene::bondStyleValue(parsed.style);
            Scene::keepBondRadius(registry, e, parsed.radius);
            Scene::keepBondColors(registry, e, first, second);
        }
        keepInBondOrder<Scene::BondColorComponent>(registry, colours, made);
        keepInBondOrder<Scene::RadiusComponent>(registry, radii, made);
    }
    for (std::size_t k = 0; k < made.size(); ++k) giveEntityFlags(stored[k].flags, BondHandle(&structure, made[k]), true);
    return true;
}

// The atom pairs of the bonds read so far, each as its lower position in the high half
// and its higher one in the low half: one probed array sized for the list rather than a
// node per pair.
class BondPairs {
public:
    explicit BondPairs(std::size_t expected) {
        std::size_t capacity = 16;
        while (capacity < 2 * expected) capacity *= 2;
        slots_.assign(capacity, kEmpty);
    }
    // False when the pair is held already.
    bool insert(std::uint64_t pair) {
        if (2 * (used_ + 1) > slots_.size()) grow();
        std::uint64_t& slot = slotOf(pair);
        if (slot == pair) return false;
        slot = pair;
        ++used_;
        return true;
    }

private:
    // No pair: its two positions differ.
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    std::uint64_t& slotOf(std::uint64_t pair) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t at = static_cast<std::size_t>((pair * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        while (slots_[at] != kEmpty && slots_[at] != pair) at = (at + 1) & mask;
        return slots_[at];
    }
    void grow() {
        std::vector<std::uint64_t> old(2 * slots_.size(), kEmpty);
        old.swap(slots_);
        for (const std::uint64_t pair : old)
            if (pair != kEmpty) slotOf(pair) = pair;
    }

    std::vector<std::uint64_t> slots_;
    std::size_t used_ = 0;
};

}  // namespace

bool readBonds(const json& in, Structure& structure, const std::vector<std::uint32_t>& atomIds) {
    const json* stored = member(in, "bonds");
    if (stored == nullptr) return true;
    const StoredRecords list(*stored);
    if (!list.isList()) return false;
    if (list.empty()) return true;
    if (atomIds.empty()) return false;
    BondPairs pairs(list.size());
    const std::size_t atomCount = atomIds.size();
    const auto parse = [atomCount](const json& record, StoredBond& out) {
        const json* atoms = member(record, "atoms");
        if (atoms == nullptr || !atoms->is_array() || atoms->size() != 2 || !(*atoms)[0].is_number() ||
            !(*atoms)[1].is_number())
            return false;
        out.i = toUint32((*atoms)[0]);
        out.j = toUint32((*atoms)[1]);
        if (out.i >= atomCount || out.j >= atomCount || out.i == out.j) return false;
        if (const json* colors = member(record, "colors"); colors != nullptr && colors->is_array() && colors->size() == 2) {
            if (!readJsonColorRGBA((*colors)[0], out.first) || !readJsonColorRGBA((*colors)[1], out.second)) return false;
        }
        double value = 0.0;
        if (const json* v = member(record, "style"); v != nullptr && v->is_number()) out.style = std::clamp(toInt32(*v), 0, 3);
        if (readNumber(record, "radius", value)) out.radius = std::max(0.0f, static_cast<float>(value));
        if (const json* v = member(record, "type"); v != nullptr && v->is_number())
            out.type = static_cast<std::uint8_t>(toInt32(*v) & 0xFF);
        if (const json* v = member(record, "fragments"); v != nullptr && v->is_number()) {
            const std::int32_t f = toInt32(*v);
            out.fragments = f < 2 ? 1 : static_cast<std::uint8_t>(f & 0xFF);
        }
        storeEntityFlags(record, out.flags);
        return true;
    };
    const auto apply = [&](std::size_t, const StoredBond& parsed) {
        const std::uint32_t i = parsed.i;
        const std::uint32_t j = parsed.j;
        const std::uint64_t lo = std::min(i, j);
        const std::uint64_t hi = std::max(i, j);
        if (!pairs.insert((lo << 32) | hi)) return false;
        Scene::Color first = parsed.first;
        Scene::Color second = parsed.second;
        // The bond holds its atoms in the order of their ids and its half colours in that
        // order too: colours stored with the atoms the other way round change places with them.
        if (atomIds[i] > atomIds[j]) std::swap(first, second);
        BondHandle bond = structure.bondManager.create(atomIds[i], atomIds[j], parsed.type, BondCreateMode::Plain);
        if (bond.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(bond.entity);
            Scene::BondRecordComponent& made = registry.get<Scene::BondRecordComponent>(e);
            made.fragments = parsed.fragments;
            made.style = Scene::bondStyleValue(parsed.style);
            Scene::keepBondRadius(registry, e, parsed.radius);
            Scene::keepBondColors(registry, e, first, second);
        }
        giveEntityFlags(parsed.flags, bond, true);
        return true;
    };
    std::vector<BondRequest> requests;
    std::vector<std::uint32_t> made;
    const auto applyRound = [&](std::size_t start, std::span<const StoredBond> records) {
        for (std::size_t i = 0; i < records.size();) {
            // A run of bonds that set no display flag, made at once; the first repeated pair
            // ends it, and is then refused on its own.
            requests.clear();
            std::size_t j = i;
            while (j < records.size()) {
                const StoredBond& parsed = records[j];
                const StoredFlags& f = parsed.flags;
                if (f.selected >= 0 || f.hidden >= 0 || f.lighting >= 0 || f.flatShading >= 0) break;
                const std::uint64_t lo = std::min(parsed.i, parsed.j);
                const std::uint64_t hi = std::max(parsed.i, parsed.j);
                if (!pairs.insert((lo << 32) | hi)) break;
                requests.push_back({atomIds[parsed.i], atomIds[parsed.j], parsed.type});
                ++j;
            }
            if (j == i) {
                if (!apply(start + i, records[i])) return false;
                ++i;
                continue;
            }
            if (!makeBonds(structure, requests, records.subspan(i, j - i), made)) return false;
            i = j;
        }
        return true;
    };
    structure.bondManager.reserve(list.size());
    if (!readInRounds<StoredBond>(list, parse, applyRound)) return false;
    structure.bondAngleTable.rebuildFlag.store(1);
    return true;
}

struct ThresholdKey {
    const char* key;
    float Scene::BondDeterminationSettings::* field;
    float low;
    float high;
    int decimals;
};

// In the order the reader applies them.
constexpr std::array<ThresholdKey, 8> kThresholds{{
    {"thrCov", &Scene::BondDeterminationSettings::thrCov, 0.0f, 1.0f, 4},
    {"maxDist", &Scene::BondDeterminationSettings::maxDist, 0.001f, 5.0f, 4},
    {"minDist", &Scene::BondDeterminationSettings::minDist, 0.001f, 5.0f, 4},
    {"thrDative", &Scene::BondDeterminationSettings::thrDative, 0.001f, 5.0f, 4},
    {"thrHydrogen", &Scene::BondDeterminationSettings::thrHydrogen, 0.001f, 5.0f, 4},
    {"thrHBond", &Scene::BondDeterminationSettings::thrHBond, 0.001f, 5.0f, 4},
    {"thrHBondAngle", &Scene::BondDeterminationSettings::thrHBondAngle, 90.0f, 180.0f, 2},
    {"thrMetallophilic", &Scene::BondDeterminationSettings::thrMetallophilic, 0.001f, 5.0f, 4},
}};

void writeBondSettings(json& out, Structure& structure) {
    const Scene::BondDeterminationSettings& settings = *structure.bondDeterminationSettings();
    json block = json::object();
    for (const ThresholdKey& k : kThresholds) block[k.key] = roundForJson(settings.*k.field, k.decimals);
    out["bondSettings"] = std::move(block);
}

bool readBondSettings(const json& in, Structure& structure) {
    Scene::BondDeterminationSettings defaults;
    if (structure.callbacks != nullptr && structure.callbacks->bondSettings != nullptr)
        defaults = structure.callbacks->bondSettings();
    std::unique_lock lock(structure.registryMutex);
    Scene::BondDeterminationSettings& settings = *structure.bondDeterminationSettings();
    settings = defaults;
    const json* block = member(in, "bondSettings");
    if (block == nullptr) return true;
    if (!block->is_object()) return false;
    for (const ThresholdKey& k : kThresholds) {
        const json* v = member(*block, k.key);
        if (v == nullptr || !v->is_number_float()) continue;
        const float f = static_cast<float>(v->get<double>());
        if (!std::isfinite(f)) return false;
        settings.*k.field = std::clamp(f, k.low, k.high);
    }
    if (settings.minDist > settings.maxDist) std::swap(settings.minDist, settings.maxDist);
    if (settings.thrHydrogen < settings.thrHBond) std::swap(settings.thrHydrogen, settings.thrHBond);
    return true;
}


// ---- vectors

void writeVectors(json& out, Structure& structure, const EntityList& list, const EntityList& atoms) {
    const ecs::Registry& registry = structure.registry;
    json vectors = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* direction = registry.tryGet<Scene::DirectionComponent>(e);
        const auto* position = registry.tryGet<Scene::CoordinateComponent>(e);
        if (direction == nullptr || position == nullptr) continue;
        json record = json::object();
        record["directon"] = vec3(direction->value);
        record["xyz"] = vec3(position->value);
        const auto* length = registry.tryGet<Scene::LengthComponent>(e);
        record["length"] = roundForJson(length != nullptr ? length->value : 0.0f, 5);
        if (const auto* v = registry.tryGet<Scene::UnionStyleComponent>(e)) record["style"] = v->value;
        if (const auto* v = registry.tryGet<Scene::ColorComponent>(e)) record["color"] = colorRGBA(v->value);
        if (const auto* v = registry.tryGet<Scene::WidthComponent>(e)) record["width"] = roundForJson(v->value, 4);
        if (const auto* v = registry.tryGet<Scene::LengthScaleComponent>(e)) record["lengthScale"] = roundForJson(v->value, 4);
        if (const auto* v = registry.tryGet<Scene::HeadLengthScaleComponent>(e)) record["headLength"] = roundForJson(v->value, 4);
        if (const auto* v = registry.tryGet<Scene::HeadWidthScaleComponent>(e)) record["headWidth"] = roundForJson(v->value, 4);
        if (const auto* parent = registry.tryGet<Scene::ParentComponent>(e); parent != nullptr && !isNullEntity(parent->parent)) {
            const auto it = std::find(atoms.begin(), atoms.end(), parent->parent);
            if (it != atoms.end()) record["atom"] = static_cast<std::uint64_t>(it - atoms.begin());
        }
        writeEntityFlags(record, registry, e, true);
        vectors.push_back(std::move(record));
    }
    if (!vectors.empty()) out["vectors"] = std::move(vectors);
}

bool readVectors(const json& in, Structure& structure, const std::vector<std::uint32_t>& atomIds,
                 const std::array<double, 3>& offset) {
    const json* list = member(in, "vectors");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        std::array<double, 3> direction{};
        std::array<double, 3> position{};
        const json* d = member(record, "directon");
        const json* p = member(record, "xyz");
        if (d == nullptr || !readVec3(*d, direction) || p == nullptr || !readVec3(*p, position)) return false;
        for (std::size_t k = 0; k < 3; ++k) position[k] += offset[k];
        VectorHandle vector = structure.vectorManager.create(position, direction);
        if (vector.isNull()) return false;
        readEntityFlags(record, vector, true);
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(vector.entity);
            double value = 0.0;
            if (readNumber(record, "length", value))
                registry.emplaceOrReplace<Scene::LengthComponent>(e, static_cast<float>(std::fabs(value)));
            Scene::Color color{};
            if (const json* v = member(record, "color"); v != nullptr && readJsonColorRGBA(*v, color))
                registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
            if (readNumber(record, "width", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::WidthComponent>(e, static_cast<float>(std::clamp(value, 0.0, 2.0)));
            if (readNumber(record, "lengthScale", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::LengthScaleComponent>(e, static_cast<float>(std::clamp(value, 0.1, 100.0)));
            if (readNumber(record, "headLength", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::HeadLengthScaleComponent>(e, static_cast<float>(std::clamp(value, 1.0, 8.0)));
            if (readNumber(record, "headWidth", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::HeadWidthScaleComponent>(e, static_cast<float>(std::clamp(value, 1.0, 8.0)));
            if (const json* v = member(record, "style"); v != nullptr && v->is_number())
                registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, std::clamp(toInt32(*v), 0, 6));
        }
        if (const json* v = member(record, "atom"); v != nullptr && v->is_number()) {
            const std::uint32_t index = toUint32(*v);
            if (index < atomIds.size() && atomIds[index] != vector.entity) EntityHandle(&structure, atomIds[index]).addChild(vector);
        }
    }
    return true;
}

}  // namespace nativejson
