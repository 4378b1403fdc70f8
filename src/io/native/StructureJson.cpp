#include "io/native/StructureJson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/JsonValues.h"
#include "scene/reference/JsonSettingsFile.h"
#include "scene/reference/UnitCellAtoms.h"

using nlohmann::json;

double roundForJson(double value, int decimals) {
    const double narrowed = static_cast<double>(static_cast<float>(value));
    if (!std::isfinite(narrowed)) return value;
    const double scale = std::pow(10.0, decimals);
    double x = narrowed * scale;
    x += x < 0.0 ? -0.49999999999999994 : 0.49999999999999994;
    return std::trunc(x) / scale;
}

namespace {

constexpr double kEps = 1e-8;

// ---- value helpers shared by every block

const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool isInteger(const json& v) { return v.is_number_integer(); }

// The low 32 bits of an integer as a signed value; a float truncated toward zero
// (saturated, NaN as 0). The caller has checked that `v` is a number.
std::int32_t toInt32(const json& v) {
    if (v.is_number_unsigned()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::uint64_t>()));
    if (v.is_number_integer()) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v.get<std::int64_t>()));
    const double d = v.get<double>();
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(d);
}

std::uint32_t toUint32(const json& v) {
    if (v.is_number_unsigned()) return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    if (v.is_number_integer()) return static_cast<std::uint32_t>(v.get<std::int64_t>());
    const double d = v.get<double>();
    if (!(d > 0.0)) return 0;
    if (d >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(d);
}

double toDouble(const json& v) { return v.get<double>(); }

// Reads `key` as a number into `out` when present and numeric.
bool readNumber(const json& object, const char* key, double& out) {
    const json* v = member(object, key);
    if (v == nullptr || !v->is_number()) return false;
    out = toDouble(*v);
    return true;
}

bool readInteger(const json& object, const char* key, std::int32_t& out) {
    const json* v = member(object, key);
    if (v == nullptr || !isInteger(*v)) return false;
    out = toInt32(*v);
    return true;
}

bool readVec3(const json& value, std::array<double, 3>& out) {
    if (!value.is_array() || value.size() < 3) return false;
    for (const json& e : value)
        if (!e.is_number()) return false;
    for (std::size_t i = 0; i < 3; ++i) out[i] = toDouble(value[i]);
    return true;
}

json vec3(const std::array<double, 3>& v) { return json::array({v[0], v[1], v[2]}); }

unsigned channel(float value) {
    const double scaled = 255.0 * static_cast<double>(value);
    if (!(scaled > 0.0)) return 0;
    if (scaled >= 255.0) return 255;
    return static_cast<unsigned>(std::lround(scaled));
}

json colorRGBA(const Scene::Color& c) { return json::array({channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])}); }

// ---- common entity members

void writeTagAndNote(json& record, const ecs::Registry& registry, ecs::Entity e) {
    if (const auto* tag = registry.tryGet<Scene::TagComponent>(e); tag != nullptr && !tag->value.empty())
        record["tag"] = tag->value;
    if (const auto* note = registry.tryGet<Scene::NoteComponent>(e); note != nullptr && !note->value.empty())
        record["note"] = note->value;
}

void writeEntityFlags(json& record, const ecs::Registry& registry, ecs::Entity e, bool display) {
    writeTagAndNote(record, registry, e);
    if (registry.contains<Scene::SelectedComponent>(e)) record["selected"] = true;
    if (!display) return;
    if (!registry.contains<Scene::VisibleComponent>(e)) record["hidden"] = true;
    if (!registry.contains<Scene::EnableLightingComponent>(e)) record["lighting"] = false;
    if (registry.contains<Scene::FlatShadingComponent>(e)) record["flatShading"] = true;
}

// Locking setters: the caller holds no registry lock.
void readTagAndNote(const json& record, EntityHandle handle) {
    if (const json* v = member(record, "tag"); v != nullptr && v->is_string()) handle.setName(v->get_ref<const std::string&>());
    if (const json* v = member(record, "note"); v != nullptr && v->is_string())
        handle.setNote(v->get_ref<const std::string&>());
}

void readEntityFlags(const json& record, EntityHandle handle, bool display) {
    readTagAndNote(record, handle);
    if (const json* v = member(record, "selected"); v != nullptr && v->is_boolean()) {
        const bool selected = v->get<bool>();
        if (handle.isSelected() != selected) handle.setSelected(selected);
    }
    if (!display) return;
    if (const json* v = member(record, "hidden"); v != nullptr && v->is_boolean()) handle.setVisible(!v->get<bool>());
    if (const json* v = member(record, "lighting"); v != nullptr && v->is_boolean()) {
        if (handle.hasLighting() != v->get<bool>()) handle.setLighting(v->get<bool>());
    }
    if (const json* v = member(record, "flatShading"); v != nullptr && v->is_boolean()) {
        if (handle.hasFlatShading() != v->get<bool>()) handle.setFlatShading(v->get<bool>());
    }
}

// ---- scene

json colorRGB(const Scene::ColorRGB& c);
bool readColorRGB(const json& v, Scene::ColorRGB& out);
void writeSceneGroups(json& block, const Scene::SceneContext& scene);
bool readSceneGroups(const json& block, Scene::SceneContext& scene);

struct ScaleKey {
    const char* key;
    float Scene::SceneContext::* field;
};

constexpr std::array<ScaleKey, 6> kScaleKeys{{{"atoms", &Scene::SceneContext::atomScale},
                                              {"bonds", &Scene::SceneContext::bondScale},
                                              {"boxes", &Scene::SceneContext::boxScale},
                                              {"labels", &Scene::SceneContext::labelScale},
                                              {"lines", &Scene::SceneContext::lineScale},
                                              {"vectors", &Scene::SceneContext::vectorScale}}};

void writeScene(json& out, const Scene::SceneContext& scene) {
    json block = json::object();
    if (!scene.tag.empty()) block["tag"] = scene.tag;
    if (!scene.note.empty()) block["note"] = scene.note;
    if (!scene.created.empty()) block["created"] = scene.created;
    json scaling = json::object();
    for (const ScaleKey& k : kScaleKeys)
        if (std::fabs(scene.*k.field - 1.0f) >= kEps) scaling[k.key] = roundForJson(scene.*k.field, 4);
    if (!scaling.empty()) block["scaling"] = std::move(scaling);
    writeSceneGroups(block, scene);
    block["bgColors"] = json::array({colorRGBA(scene.backgroundColorA), colorRGBA(scene.backgroundColorB)});
    block["bgType"] = static_cast<unsigned>(scene.backgroundType);
    if ((scene.color >> 24) != 0)
        block["color"] = json::array({scene.color & 0xFFu, (scene.color >> 8) & 0xFFu, (scene.color >> 16) & 0xFFu});
    out["scene"] = std::move(block);
}

void copyDisplayDefaults(const Scene::SceneContext& from, Scene::SceneContext& to);

bool readScene(const json& in, Structure& structure) {
    const json* block = member(in, "scene");
    if (block == nullptr) return true;
    if (!block->is_object()) return false;
    Scene::SceneContext scene;  // the values read, applied at the end under the lock
    {
        std::shared_lock lock(structure.registryMutex);
        const Scene::SceneContext& current = *structure.sceneContext();
        scene.tag = current.tag;
        scene.note = current.note;
        scene.created = current.created;
        for (const ScaleKey& k : kScaleKeys) scene.*k.field = current.*k.field;
        copyDisplayDefaults(current, scene);
        scene.backgroundColorA = current.backgroundColorA;
        scene.backgroundColorB = current.backgroundColorB;
        scene.backgroundType = current.backgroundType;
        scene.color = current.color;
    }
    if (const json* v = member(*block, "tag"); v != nullptr && v->is_string()) scene.tag = v->get<std::string>();
    if (const json* v = member(*block, "note"); v != nullptr && v->is_string()) scene.note = v->get<std::string>();
    if (const json* v = member(*block, "created"); v != nullptr && v->is_string()) scene.created = v->get<std::string>();
    if (const json* scaling = member(*block, "scaling"); scaling != nullptr && scaling->is_object()) {
        for (const ScaleKey& k : kScaleKeys) {
            double value = 0.0;
            if (readNumber(*scaling, k.key, value))
                scene.*k.field = std::isnan(value) ? 1.0f : static_cast<float>(std::clamp(value, 0.1, 2.0));
        }
    }
    if (!readSceneGroups(*block, scene)) return false;
    if (const json* v = member(*block, "bgType"); v != nullptr && isInteger(*v)) {
        const std::int32_t type = toInt32(*v);
        scene.backgroundType = static_cast<std::uint8_t>(type < 0 || type > 5 ? 5 : type);
    }
    if (const json* v = member(*block, "bgColors"); v != nullptr && v->is_array()) {
        if (!v->empty() && !readJsonColorRGBA((*v)[0], scene.backgroundColorA)) return false;
        if (v->size() > 1 && !readJsonColorRGBA((*v)[1], scene.backgroundColorB)) return false;
    }
    if (const json* v = member(*block, "color"); v != nullptr && v->is_array() && v->size() == 3) {
        std::uint32_t packed = 0xFF000000u;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!(*v)[i].is_number()) return false;
            packed |= (static_cast<std::uint32_t>(toInt32((*v)[i])) & 0xFFu) << (8 * i);
        }
        scene.color = packed;
    }
    std::unique_lock lock(structure.registryMutex);
    Scene::SceneContext& target = *structure.sceneContext();
    target.tag = std::move(scene.tag);
    target.note = std::move(scene.note);
    target.created = std::move(scene.created);
    for (const ScaleKey& k : kScaleKeys) target.*k.field = scene.*k.field;
    copyDisplayDefaults(scene, target);
    target.backgroundColorA = scene.backgroundColorA;
    target.backgroundColorB = scene.backgroundColorB;
    target.backgroundType = scene.backgroundType;
    target.color = scene.color;
    return true;
}

// ---- metadata

void writeMetadata(json& out, Structure& structure) {
    Scene::MetadataContext& metadata = *structure.metadataContext();
    std::shared_lock lock(*metadata.mutex);
    if (metadata.entries.empty()) return;
    json block = json::object();
    for (const auto& [key, value] : metadata.entries) block[key] = value;
    out["metadata"] = std::move(block);
}

bool readMetadata(const json& in, Structure& structure) {
    Scene::MetadataContext& metadata = *structure.metadataContext();
    const json* block = member(in, "metadata");
    if (block == nullptr) {
        std::unique_lock lock(*metadata.mutex);
        metadata.entries.clear();
        return true;
    }
    if (!block->is_object()) return false;
    std::unordered_map<std::string, std::string> entries;
    entries.reserve(block->size());
    for (auto it = block->begin(); it != block->end(); ++it) {
        if (!it.value().is_string()) return false;
        entries.emplace(it.key(), it.value().get<std::string>());
    }
    std::unique_lock lock(*metadata.mutex);
    metadata.entries = std::move(entries);
    return true;
}

// ---- unit cell and symmetry operations

void writeUnitCell(json& out, const Structure& structure) {
    if (!hasValidUnitCell(structure)) return;
    const Scene::UnitCellContext& cell = *structure.unitCellContext();
    json block = json::object();
    json dims = json::array();
    json angles = json::array();
    json dimsEsd = json::array();
    json anglesEsd = json::array();
    bool anyEsd = false;
    for (std::size_t i = 0; i < 3; ++i) {
        dims.push_back(roundForJson(cell.dimensions[i], 8));
        angles.push_back(roundForJson(cell.angles[i] * 180.0 / std::numbers::pi, 8));
        dimsEsd.push_back(roundForJson(cell.dimensionsESD[i], 8));
        anglesEsd.push_back(roundForJson(cell.anglesESD[i], 8));
        anyEsd = anyEsd || cell.dimensionsESD[i] != 0.0 || cell.anglesESD[i] != 0.0;
    }
    block["dimensions"] = std::move(dims);
    block["angles"] = std::move(angles);
    if (anyEsd) {
        block["dimensionsESD"] = std::move(dimsEsd);
        block["anglesESD"] = std::move(anglesEsd);
    }
    if (cell.settingCode != 0) block["spaceGroupID"] = static_cast<unsigned>(cell.settingCode / 100);
    if (cell.settingCode % 100 != 0) block["spaceGroupSubID"] = static_cast<unsigned>(cell.settingCode % 100);
    out["unitCell"] = std::move(block);
    json ops = json::array();
    for (const std::string& text : cell.operatorTexts) ops.push_back(text);
    out["symOps"] = std::move(ops);
}

bool cellIsSound(const std::array<double, 3>& d, const std::array<double, 3>& a) {
    if (!(d[0] > 0.0 && d[1] > 0.0 && d[2] > 0.0)) return false;
    const double sums[4] = {a[0] + a[1] + a[2], a[0] + a[1] - a[2], a[0] - a[1] + a[2], -a[0] + a[1] + a[2]};
    for (double s : sums)
        if (!(s >= 0.0 && s < 360.0)) return false;
    return true;
}

bool readUnitCell(const json& in, Structure& structure) {
    const json* block = member(in, "unitCell");
    if (block == nullptr) return true;
    if (!block->is_object()) return false;
    std::array<double, 3> dims{};
    std::array<double, 3> angles{};
    const json* d = member(*block, "dimensions");
    const json* a = member(*block, "angles");
    if (d == nullptr || a == nullptr || !readVec3(*d, dims) || !readVec3(*a, angles)) return false;
    std::int32_t code = 0;
    if (const json* id = member(*block, "spaceGroupID")) {
        if (!isInteger(*id)) return false;
        const std::int32_t group = std::max(0, toInt32(*id));
        if (group > 230) return false;
        code = group * 100;
        if (const json* sub = member(*block, "spaceGroupSubID")) {
            if (!isInteger(*sub)) return false;
            const std::int32_t setting = std::max(0, toInt32(*sub));
            if (setting > 99) return false;
            code += setting;
        }
    }
    if (!cellIsSound(dims, angles)) return false;
    std::array<double, 3> dimsEsd{};
    std::array<double, 3> anglesEsd{};
    const json* de = member(*block, "dimensionsESD");
    const json* ae = member(*block, "anglesESD");
    if (de != nullptr && !readVec3(*de, dimsEsd)) return false;
    if (ae != nullptr && !readVec3(*ae, anglesEsd)) return false;
    Scene::UnitCellContext cell(static_cast<std::int16_t>(code), dims[0], dims[1], dims[2], angles[0], angles[1],
                                angles[2]);
    for (std::size_t i = 0; i < 3; ++i) {
        cell.dimensionsESD[i] = std::max(0.0, dimsEsd[i]);
        cell.anglesESD[i] = std::max(0.0, anglesEsd[i]);
    }
    cell.formatCellParameters();
    cell.computeReciprocal();
    std::unique_lock lock(structure.registryMutex);
    *structure.unitCellContext() = std::move(cell);
    return true;
}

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
        const auto& u = c->crystal.tensor;
        const auto& rot = c->crystal.rotation;
        const bool isotropic = std::fabs(u[0] - u[1]) < kEps && std::fabs(u[0] - u[2]) < kEps &&
                               std::fabs(rot[0] - 1.0) < kEps && std::fabs(rot[4] - 1.0) < kEps &&
                               std::fabs(rot[8] - 1.0) < kEps;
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
void applyAtomRecord(EntityHandle& handle, const AtomRecord& atom) {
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
    if (atom.displacement == 6)
        handle.setAnisotropicDisplacement(atom.u[0], atom.u[1], atom.u[2], atom.u[3], atom.u[4], atom.u[5]);
    else if (atom.displacement == 1 && atom.u[0] > 0.0)
        handle.setIsotropicDisplacement(atom.u[0]);
}

void finishAtoms(Structure& structure, const std::vector<std::uint32_t>& ids) {
    std::unique_lock lock(structure.registryMutex);
    for (std::uint32_t id : ids) EntityHandle(&structure, id).updateAtomModelMatrix();
}

void writeAsymmetricUnitAtoms(json& out, Structure& structure, const EntityList& list) {
    if (list.empty() || !hasValidUnitCell(structure)) return;
    const ecs::Registry& registry = structure.registry;
    json atoms = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e) || !registry.contains<Scene::AtomDataComponent>(e)) continue;
        json record = json::object();
        writeAtomProperties(record, registry, e);
        if (const auto* f = registry.tryGet<Scene::FractionalCoordinateComponent>(e)) record["abc"] = vec3(f->value);
        if (const auto* i = registry.tryGet<Scene::AtomIDComponent>(e))
            record["id"] = static_cast<std::uint32_t>(i->serial);
        if (const auto* s = registry.tryGet<Scene::CellShiftComponent>(e); s != nullptr && s->value != std::array<std::int32_t, 3>{})
            record["cellShift"] = json::array({s->value[0], s->value[1], s->value[2]});
        writeEntityFlags(record, registry, e, false);
        atoms.push_back(std::move(record));
    }
    if (!atoms.empty()) out["auAtoms"] = std::move(atoms);
}

bool readAsymmetricUnitAtoms(const json& in, Structure& structure, std::vector<std::uint32_t>& ids) {
    const json* list = member(in, "auAtoms");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    if (list->empty()) return true;
    const std::size_t n = list->size();
    const bool explicitIds = (*list)[0].is_object() && member((*list)[0], "id") != nullptr;
    std::vector<bool> used(n + 1, false);
    ids.reserve(n);
    for (std::size_t index = 0; index < n; ++index) {
        const json& record = (*list)[index];
        if (!record.is_object()) return false;
        std::array<double, 3> abc{};
        const json* abcValue = member(record, "abc");
        if (abcValue == nullptr || !readVec3(*abcValue, abc)) return false;
        std::int32_t auId = static_cast<std::int32_t>(index + 1);
        if (explicitIds) {
            const json* idValue = member(record, "id");
            if (idValue == nullptr || !isInteger(*idValue)) return false;
            const std::int64_t v = idValue->is_number_unsigned()
                                       ? static_cast<std::int64_t>(std::min<std::uint64_t>(idValue->get<std::uint64_t>(), n + 1))
                                       : idValue->get<std::int64_t>();
            if (v < 1 || v > static_cast<std::int64_t>(n) || used[static_cast<std::size_t>(v)]) return false;
            used[static_cast<std::size_t>(v)] = true;
            auId = static_cast<std::int32_t>(v);
        }
        AtomRecord atom;
        if (!readAtomRecord(record, atom, true)) return false;
        std::array<double, 3> position{};
        {
            std::shared_lock lock(structure.registryMutex);
            position = structure.unitCellContext()->fractionalToCartesian(abc);
        }
        AtomHandle handle = structure.atomManager.create(atom.z, position, std::string(), AtomKind::AsymmetricUnit);
        if (handle.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(handle.entity);
            registry.emplaceOrReplace<Scene::AtomIDComponent>(e, auId, auId);
            registry.get<Scene::AtomDataComponent>(e).symmetryOperation = 0;
            applyAtomRecord(handle, atom);
            handle.setFractionalCoordinate(abc);
            if (atom.hasShift) registry.emplaceOrReplace<Scene::CellShiftComponent>(e, atom.shift);
        }
        readEntityFlags(record, handle, false);
        ids.push_back(handle.entity);
    }
    finishAtoms(structure, ids);
    return true;
}

void writeAtoms(json& out, Structure& structure, const EntityList& list, bool cartesianOnly = false) {
    if (list.empty()) return;
    const ecs::Registry& registry = structure.registry;
    const bool periodic = !cartesianOnly && hasValidUnitCell(structure);
    json atoms = json::array();
    atoms.get_ref<json::array_t&>().reserve(list.size());
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        json record = json::object();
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
        atoms.push_back(std::move(record));
    }
    out["atoms"] = std::move(atoms);
}

bool readAtoms(const json& in, Structure& structure, std::vector<std::uint32_t>& ids, const double* pasteOffset = nullptr) {
    const json* list = member(in, "atoms");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    if (list->empty()) return true;
    ids.reserve(list->size());
    const bool periodic = pasteOffset == nullptr && hasValidUnitCell(structure);
    std::size_t operatorCount = 1;
    if (periodic) {
        std::shared_lock lock(structure.registryMutex);
        operatorCount = structure.unitCellContext()->operators.size();
    }
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        AtomRecord atom;
        if (!readAtomRecord(record, atom, false)) return false;
        const bool symmetryForm = periodic && member(record, "symOp") != nullptr;
        std::array<double, 3> position{};
        std::array<double, 3> abc{};
        std::uint32_t auId = 0;
        std::uint8_t op = 0;
        if (symmetryForm) {
            const json* opValue = member(record, "symOp");
            if (!isInteger(*opValue)) return false;
            const std::uint32_t index = toUint32(*opValue) & 0xFFu;
            if (index >= operatorCount) return false;
            op = static_cast<std::uint8_t>(index);
            const json* abcValue = member(record, "abc");
            if (abcValue == nullptr || !readVec3(*abcValue, abc)) return false;
            if (const json* au = member(record, "idAU"); au != nullptr && isInteger(*au)) auId = toUint32(*au);
        } else {
            const json* xyz = member(record, "xyz");
            if (xyz == nullptr || !readVec3(*xyz, position)) return false;
            if (pasteOffset != nullptr)
                for (std::size_t k = 0; k < 3; ++k) position[k] += pasteOffset[k];
        }
        AtomHandle handle = structure.atomManager.create(atom.z, position, std::string(), AtomKind::Atom);
        if (handle.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(handle.entity);
            applyAtomRecord(handle, atom);
            if (symmetryForm) {
                registry.get<Scene::AtomIDComponent>(e).serial = static_cast<std::int32_t>(auId);
                registry.get<Scene::AtomDataComponent>(e).symmetryOperation = op;
                handle.setFractionalCoordinate(abc);
                handle.setCoordinate(structure.unitCellContext()->fractionalToCartesian(abc));
            }
        }
        readEntityFlags(record, handle, true);
        ids.push_back(handle.entity);
    }
    finishAtoms(structure, ids);
    return true;
}

// ---- bonds and their thresholds

void writeBonds(json& out, Structure& structure, const EntityList& atoms, const EntityList& bonds) {
    if (atoms.empty() || bonds.empty()) return;
    const ecs::Registry& registry = structure.registry;
    std::unordered_map<std::uint32_t, std::uint32_t> index;
    index.reserve(atoms.size());
    for (std::size_t i = 0; i < atoms.size(); ++i) index.emplace(atoms[i], static_cast<std::uint32_t>(i));
    // A second bond between the same two atoms would make the document unreadable.
    std::unordered_set<std::uint64_t> pairs;
    pairs.reserve(bonds.size());
    json list = json::array();
    list.get_ref<json::array_t&>().reserve(bonds.size());
    for (std::uint32_t id : bonds) {
        const ecs::Entity e = toEntity(id);
        const auto* link = registry.tryGet<Scene::BondConnectivityComponent>(e);
        if (link == nullptr) continue;
        const auto a = index.find(link->first);
        const auto b = index.find(link->second);
        if (a == index.end() || b == index.end() || a->second == b->second) continue;
        const std::uint64_t lo = std::min(a->second, b->second);
        const std::uint64_t hi = std::max(a->second, b->second);
        if (!pairs.insert((lo << 32) | hi).second) continue;
        json record = json::object();
        record["atoms"] = json::array({a->second, b->second});
        const auto* style = registry.tryGet<Scene::UnionStyleComponent>(e);
        const std::int32_t styleValue = style != nullptr ? style->value : 0;
        record["style"] = styleValue;
        if (styleValue != 0) {
            if (const auto* c = registry.tryGet<Scene::BondColorComponent>(e))
                record["colors"] = json::array({colorRGBA(c->first), colorRGBA(c->second)});
        }
        if (const auto* r = registry.tryGet<Scene::RadiusComponent>(e)) record["radius"] = roundForJson(r->value, 3);
        if (const auto* t = registry.tryGet<Scene::BondTypeComponent>(e)) {
            record["type"] = static_cast<unsigned>(t->type);
            if (t->fragments != 1) record["fragments"] = static_cast<unsigned>(t->fragments);
        }
        writeEntityFlags(record, registry, e, true);
        list.push_back(std::move(record));
    }
    if (!list.empty()) out["bonds"] = std::move(list);
}

bool readBonds(const json& in, Structure& structure, const std::vector<std::uint32_t>& atomIds) {
    const json* list = member(in, "bonds");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    if (list->empty()) return true;
    if (atomIds.empty()) return false;
    std::unordered_set<std::uint64_t> pairs;
    pairs.max_load_factor(1.0f);
    pairs.reserve(list->size());
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        const json* atoms = member(record, "atoms");
        if (atoms == nullptr || !atoms->is_array() || atoms->size() != 2 || !(*atoms)[0].is_number() ||
            !(*atoms)[1].is_number())
            return false;
        const std::uint32_t i = toUint32((*atoms)[0]);
        const std::uint32_t j = toUint32((*atoms)[1]);
        if (i >= atomIds.size() || j >= atomIds.size() || i == j) return false;
        const std::uint64_t lo = std::min(i, j);
        const std::uint64_t hi = std::max(i, j);
        if (!pairs.insert((lo << 32) | hi).second) return false;
        Scene::Color first{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
        Scene::Color second = first;
        if (const json* colors = member(record, "colors"); colors != nullptr && colors->is_array() && colors->size() == 2) {
            if (!readJsonColorRGBA((*colors)[0], first) || !readJsonColorRGBA((*colors)[1], second)) return false;
        }
        std::int32_t style = 1;
        float radius = 0.07f;
        std::uint8_t type = 1;
        std::uint8_t fragments = 1;
        double value = 0.0;
        if (const json* v = member(record, "style"); v != nullptr && v->is_number()) style = std::clamp(toInt32(*v), 0, 3);
        if (readNumber(record, "radius", value)) radius = std::max(0.0f, static_cast<float>(value));
        if (const json* v = member(record, "type"); v != nullptr && v->is_number())
            type = static_cast<std::uint8_t>(toInt32(*v) & 0xFF);
        if (const json* v = member(record, "fragments"); v != nullptr && v->is_number()) {
            const std::int32_t f = toInt32(*v);
            fragments = f < 2 ? 1 : static_cast<std::uint8_t>(f & 0xFF);
        }
        BondHandle bond = structure.bondManager.create(atomIds[i], atomIds[j], type, BondCreateMode::Plain);
        if (bond.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(bond.entity);
            registry.get<Scene::BondTypeComponent>(e).fragments = fragments;
            bond.setBondRadius(radius);
            registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, style);
            bond.setBondColors(first, second);
            bond.updateBondModelMatrix();
        }
        readEntityFlags(record, bond, true);
    }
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

// ---- views and lights

json vec3f(const Scene::Vec3f& v) { return json::array({v[0], v[1], v[2]}); }

json colorRGB(const Scene::ColorRGB& c) { return json::array({channel(c[0]), channel(c[1]), channel(c[2])}); }

// An array of at least three numbers: 0..1 when any is floating-point, else over 255;
// each channel clamped to 0..1.
bool readColorRGB(const json& v, Scene::ColorRGB& out) {
    if (!v.is_array() || v.size() < 3) return false;
    bool anyFloat = false;
    for (const json& e : v) {
        if (!e.is_number()) return false;
        anyFloat = anyFloat || e.is_number_float();
    }
    for (std::size_t i = 0; i < 3; ++i) {
        double c = toDouble(v[i]);
        if (!anyFloat) c /= 255.0;
        out[i] = std::isnan(c) ? 0.0f : static_cast<float>(std::clamp(c, 0.0, 1.0));
    }
    return true;
}

std::uint32_t packColor(const Scene::Color& c) {
    std::uint32_t packed = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const float v = c[i] < 0.0f || std::isnan(c[i]) ? 0.0f : std::min(c[i], 1.0f);
        packed |= static_cast<std::uint32_t>(static_cast<int>(255.0f * v + 0.5f)) << (8 * i);
    }
    return packed;
}

Scene::Color unpackColor(std::uint32_t packed) {
    Scene::Color c{};
    for (std::size_t i = 0; i < 4; ++i) c[i] = static_cast<float>((packed >> (8 * i)) & 0xFFu) / 255.0f;
    return c;
}

// Column-major rotation matrix of a unit quaternion (x, y, z, w).
Scene::Mat4f rotationOfQuaternion(const Scene::Vec4f& q) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    Scene::Mat4f m = Scene::identityMat4f();
    m[0] = 1 - 2 * (y * y + z * z);
    m[1] = 2 * (x * y + z * w);
    m[2] = 2 * (x * z - y * w);
    m[4] = 2 * (x * y - z * w);
    m[5] = 1 - 2 * (x * x + z * z);
    m[6] = 2 * (y * z + x * w);
    m[8] = 2 * (x * z + y * w);
    m[9] = 2 * (y * z - x * w);
    m[10] = 1 - 2 * (x * x + y * y);
    return m;
}

void writeViews(json& out, Structure& structure, const EntityList& list, std::uint32_t active) {
    ecs::Registry& registry = structure.registry;
    json views = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        auto* camera = registry.tryGet<Scene::CameraData>(e);
        if (camera == nullptr) continue;
        json record = json::object();
        {
            std::lock_guard lock(camera->cameraMutex.get());
            record["position"] = vec3f(camera->position);
            record["lookAt"] = vec3f(camera->lookAt);
            record["rotation"] = json::array({camera->rotation[0], camera->rotation[1], camera->rotation[2], camera->rotation[3]});
            record["originRot"] = vec3f(camera->rotationCenter);
            if (std::fabs(camera->gamma - 1.0f) >= kEps) record["gamma"] = camera->gamma;
            record["outlineWidth"] = camera->outlineWidth;
            record["outlineColor"] = colorRGB(camera->outlineColor);
            if (camera->fixAspect != 0) {
                record["fixAspect"] = true;
                record["aspect"] = roundForJson(camera->aspect, 4);
            }
            if (camera->colorFilter != 0) record["colorFilter"] = camera->colorFilter;
            if (camera->projectionType == 1) {
                record["perspective"] = true;
                if (std::fabs(camera->fieldOfView - 30.0f) >= kEps) record["fieldOfView"] = camera->fieldOfView;
            } else {
                const double dx = camera->position[0] - camera->lookAt[0];
                const double dy = camera->position[1] - camera->lookAt[1];
                const double dz = camera->position[2] - camera->lookAt[2];
                const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                record["ortho"] = static_cast<float>(distance * std::tan(camera->fieldOfView * std::numbers::pi / 360.0));
            }
        }
        if (id == active) record["active"] = true;
        if (const auto* drawing = registry.tryGet<Scene::CameraOSDDrawingComponent>(e)) {
            if (drawing->lineColor != 0xFF0000FFu) record["lineColor"] = colorRGBA(unpackColor(drawing->lineColor));
            if (std::fabs(drawing->lineWidth - 4.0f) >= kEps) record["lineWidth"] = roundForJson(drawing->lineWidth, 4);
            if (!drawing->points.empty()) {
                json xs = json::array(), ys = json::array(), ts = json::array(), cs = json::array();
                for (const Scene::OSDDrawingPoint& p : drawing->points) {
                    xs.push_back(p.x);
                    ys.push_back(p.y);
                    ts.push_back(p.t);
                    cs.push_back(p.c);
                }
                record["lineX"] = std::move(xs);
                record["lineY"] = std::move(ys);
                record["lineT"] = std::move(ts);
                record["lineC"] = std::move(cs);
            }
        }
        writeTagAndNote(record, registry, e);
        views.push_back(std::move(record));
    }
    if (!views.empty()) out["views"] = std::move(views);
}

bool readVec3f(const json* v, Scene::Vec3f& out) {
    std::array<double, 3> d{};
    if (v == nullptr || !readVec3(*v, d)) return false;
    out = {static_cast<float>(d[0]), static_cast<float>(d[1]), static_cast<float>(d[2])};
    return true;
}

float clampedNumber(const json& record, const char* key, float fallback, float low, float high) {
    double v = 0.0;
    if (!readNumber(record, key, v) || std::isnan(v)) return fallback;
    return static_cast<float>(std::clamp(v, static_cast<double>(low), static_cast<double>(high)));
}

bool readViews(const json& in, Structure& structure) {
    const json* list = member(in, "views");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    std::uint32_t active = kNullEntity;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        Scene::Vec3f position{}, lookAt{}, origin{};
        if (!readVec3f(member(record, "position"), position) || !readVec3f(member(record, "lookAt"), lookAt) ||
            !readVec3f(member(record, "originRot"), origin))
            return false;
        const json* rotation = member(record, "rotation");
        if (rotation == nullptr || !rotation->is_array() || rotation->size() < 4) return false;
        for (const json& e : *rotation)
            if (!e.is_number()) return false;
        Scene::Vec4f q{};
        for (std::size_t i = 0; i < 4; ++i) q[i] = static_cast<float>(toDouble((*rotation)[i]));
        const float norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        const bool rotate = std::isfinite(norm) && norm >= 1e-8f;
        const float gamma = clampedNumber(record, "gamma", 1.0f, 0.5f, 2.0f);
        std::uint32_t outlineWidth = 0;
        if (const json* v = member(record, "outlineWidth"); v != nullptr && v->is_number()) {
            const std::int32_t w = toInt32(*v);
            outlineWidth = w < 0 || w > 3 ? 3u : static_cast<std::uint32_t>(w);
        }
        Scene::ColorRGB outlineColor{0.0f, 0.0f, 0.0f};
        if (const json* v = member(record, "outlineColor"); v != nullptr && !readColorRGB(*v, outlineColor)) return false;
        std::uint32_t colorFilter = 0;
        if (const json* v = member(record, "colorFilter"); v != nullptr && v->is_number())
            colorFilter = static_cast<std::uint32_t>(std::clamp(toInt32(*v), 0, 16));
        bool perspective = false;
        if (const json* v = member(record, "perspective"); v != nullptr && v->is_boolean()) perspective = v->get<bool>();
        bool fixAspect = false;
        if (const json* v = member(record, "fixAspect"); v != nullptr && v->is_boolean()) fixAspect = v->get<bool>();
        double aspect = 0.0;
        const bool hasAspect = readNumber(record, "aspect", aspect) && !std::isnan(aspect);
        float fieldOfView = 30.0f;
        if (perspective) {
            fieldOfView = clampedNumber(record, "fieldOfView", 30.0f, 10.0f, 90.0f);
        } else {
            double ortho = 0.0;
            if (!readNumber(record, "ortho", ortho) || std::isnan(ortho)) return false;
            const double dx = position[0] - lookAt[0], dy = position[1] - lookAt[1], dz = position[2] - lookAt[2];
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double degrees = 2.0 * std::atan(std::max(ortho, 0.01) / distance) * 180.0 / std::numbers::pi;
            fieldOfView = static_cast<float>(std::clamp(std::isnan(degrees) ? 90.0 : degrees, 10.0, 90.0));
        }
        Scene::Color lineColor = unpackColor(0xFF0000FFu);
        if (const json* v = member(record, "lineColor"); v != nullptr && !readJsonColorRGBA(*v, lineColor)) return false;
        const float lineWidth = clampedNumber(record, "lineWidth", 4.0f, 0.1f, 64.0f);
        std::vector<Scene::OSDDrawingPoint> points;
        const json* xs = member(record, "lineX");
        const json* ys = member(record, "lineY");
        const json* ts = member(record, "lineT");
        const json* cs = member(record, "lineC");
        if (xs != nullptr && ys != nullptr && ts != nullptr && cs != nullptr && xs->is_array() && ys->is_array() &&
            ts->is_array() && cs->is_array()) {
            const std::size_t n = xs->size();
            if (ys->size() != n || ts->size() != n || cs->size() != n) return false;
            points.reserve(n);
            for (std::size_t i = 0; i < n; ++i) {
                if (!(*xs)[i].is_number() || !(*ys)[i].is_number() || !(*ts)[i].is_number() || !(*cs)[i].is_number())
                    return false;
                points.push_back({static_cast<float>(toDouble((*xs)[i])), static_cast<float>(toDouble((*ys)[i])),
                                  static_cast<float>(toDouble((*ts)[i])), toUint32((*cs)[i])});
            }
        }
        CameraHandle view = structure.viewManager.create();
        if (view.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(view.entity);
            if (auto* camera = registry.tryGet<Scene::CameraData>(e)) {
                std::lock_guard cameraLock(camera->cameraMutex.get());
                camera->position = position;
                camera->lookAt = lookAt;
                camera->rotationCenter = origin;
                if (rotate) {
                    const float length = std::sqrt(norm);
                    for (float& c : q) c /= length;
                    camera->rotation = q;
                    camera->rotationMatrix = rotationOfQuaternion(q);
                }
                camera->gamma = gamma;
                camera->inverseGamma = 1.0f / gamma;
                camera->outlineWidth = outlineWidth;
                camera->outlineColor = outlineColor;
                camera->colorFilter = colorFilter;
                if (hasAspect) camera->aspect = static_cast<float>(std::clamp(aspect, 0.1, 10.0));
                camera->fixAspect = fixAspect ? 1 : 0;
                camera->fieldOfView = fieldOfView;
                camera->projectionType = perspective ? 1u : 0u;
            }
            Scene::CameraOSDDrawingComponent drawing;
            if (const auto* current = registry.tryGet<Scene::CameraOSDDrawingComponent>(e)) drawing = *current;
            drawing.points = std::move(points);
            drawing.lineWidth = lineWidth;
            drawing.lineColor = packColor(lineColor);
            registry.emplaceOrReplace<Scene::CameraOSDDrawingComponent>(e, std::move(drawing));
            registry.emplaceOrReplace<Scene::UpdateRequestComponent>(e, 0);
        }
        if (const json* v = member(record, "active"); v != nullptr && v->is_boolean() && v->get<bool>()) active = view.entity;
        readTagAndNote(record, view);
    }
    if (!isNullEntity(active)) structure.cameraManager.setActiveCamera(active);
    return true;
}

void writeLights(json& out, Structure& structure, const EntityList& list) {
    const ecs::Registry& registry = structure.registry;
    json lights = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* light = registry.tryGet<Scene::LightDataComponent>(e);
        if (light == nullptr) continue;
        json record = json::object();
        record["position"] = vec3f(light->position);
        record["color"] = colorRGB(light->color);
        if (light->enabled == 0) record["enabled"] = false;
        if (std::fabs(light->intensity - 1.0f) >= kEps) record["intensity"] = roundForJson(light->intensity, 4);
        if (std::fabs(light->ambient - 0.5f) >= kEps) record["ambient"] = roundForJson(light->ambient, 4);
        if (std::fabs(light->diffuse - 0.5f) >= kEps) record["diffuse"] = roundForJson(light->diffuse, 4);
        if (std::fabs(light->specular - 1.5f) >= kEps) record["specular"] = roundForJson(light->specular, 4);
        if (std::fabs(light->shininess - 96.0f) >= kEps) record["shininess"] = roundForJson(light->shininess, 4);
        writeTagAndNote(record, registry, e);
        lights.push_back(std::move(record));
    }
    if (!lights.empty()) out["lights"] = std::move(lights);
}

bool readLights(const json& in, Structure& structure) {
    const json* list = member(in, "lights");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        Scene::LightDataComponent light;
        const json* color = member(record, "color");
        if (!readVec3f(member(record, "position"), light.position) || color == nullptr || !readColorRGB(*color, light.color))
            return false;
        if (const json* v = member(record, "enabled"); v != nullptr && v->is_boolean()) light.enabled = v->get<bool>() ? 1u : 0u;
        light.intensity = clampedNumber(record, "intensity", 1.0f, 0.0f, 3.0f);
        light.ambient = clampedNumber(record, "ambient", 0.5f, 0.0f, 3.0f);
        light.diffuse = clampedNumber(record, "diffuse", 0.5f, 0.0f, 3.0f);
        light.specular = clampedNumber(record, "specular", 1.5f, 0.0f, 3.0f);
        light.shininess = clampedNumber(record, "shininess", 96.0f, 1.0f, 256.0f);
        LightHandle handle = structure.lightManager.create();
        if (handle.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            structure.registry.emplaceOrReplace<Scene::LightDataComponent>(toEntity(handle.entity), light);
        }
        readTagAndNote(record, handle);
    }
    return true;
}

// ---- labels and surfaces

void writeLabels(json& out, Structure& structure, const EntityList& list) {
    const ecs::Registry& registry = structure.registry;
    json labels = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* data = registry.tryGet<Scene::LabelDataComponent>(e);
        if (data == nullptr) continue;
        json record = json::object();
        if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e)) record["xyz"] = vec3(c->value);
        record["text"] = data->text;
        record["font"] = data->font;
        const auto* style = registry.tryGet<Scene::UnionStyleComponent>(e);
        const std::int32_t type = style != nullptr ? style->value : 0;
        record["style"] = type;
        if (const auto* sh = registry.tryGet<Scene::SpatialShiftComponent>(e);
            sh != nullptr && sh->value[0] * sh->value[0] + sh->value[1] * sh->value[1] + sh->value[2] * sh->value[2] >= kEps)
            record["shift"] = vec3(sh->value);
        if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) {
            const double d = std::hypot(c->value[0], c->value[1], c->value[2]) + std::fabs(c->value[3] - 1.0f);
            if (d >= kEps) record["color"] = colorRGBA(c->value);
        }
        if (std::hypot(data->pivot[0] - 0.5f, data->pivot[1] - 0.5f) >= kEps)
            record["pivot"] = json::array({data->pivot[0], data->pivot[1]});
        if (const auto* r = registry.tryGet<Scene::OSDRotationComponent>(e); r != nullptr && std::fabs(r->value) >= kEps)
            record["rotation"] = roundForJson(r->value, 3);
        const float size = type == 0 ? data->pixelFontSize : data->sceneFontSize;
        if (std::fabs(size - (type == 0 ? 48.0f : 0.4f)) >= kEps) record["fontSize"] = roundForJson(size, 4);
        if (std::fabs(data->kerning - 1.0f) >= kEps) record["kerning"] = roundForJson(data->kerning, 4);
        if (std::fabs(data->lineSpacing - 1.0f) >= kEps) record["lineSpacing"] = roundForJson(data->lineSpacing, 4);
        writeEntityFlags(record, registry, e, true);
        labels.push_back(std::move(record));
    }
    if (!labels.empty()) out["labels"] = std::move(labels);
}

// On-screen labels (type 0) move by `screen` in x and y, in-structure labels (types 1
// and 2) by `offset`; type 3 stays.
bool readLabels(const json& in, Structure& structure, const std::array<double, 3>& offset, const std::array<double, 2>& screen) {
    const json* list = member(in, "labels");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        std::array<double, 3> position{};
        const json* xyz = member(record, "xyz");
        const json* text = member(record, "text");
        if (xyz == nullptr || !readVec3(*xyz, position) || text == nullptr || !text->is_string()) return false;
        std::int32_t type = 0;
        if (const json* v = member(record, "style"); v != nullptr && v->is_number()) type = std::clamp(toInt32(*v), 0, 3);
        if (type == 0) {
            position[0] += screen[0];
            position[1] += screen[1];
        } else if (type != 3) {
            for (std::size_t k = 0; k < 3; ++k) position[k] += offset[k];
        }
        std::array<double, 3> shift{};
        bool hasShift = false;
        if (const json* v = member(record, "shift")) hasShift = readVec3(*v, shift);
        LabelHandle label = structure.labelManager.create(type);
        if (label.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(label.entity);
            label.setCoordinate(position);
            if (hasShift) label.setSpatialShift(Scene::Vec3d{shift[0], shift[1], shift[2]});
            Scene::LabelDataComponent& data = registry.get<Scene::LabelDataComponent>(e);
            data.text = text->get<std::string>();
            if (const json* v = member(record, "font"); v != nullptr && v->is_string()) data.font = v->get<std::string>();
            Scene::Color color{};
            if (const json* v = member(record, "color"); v != nullptr && readJsonColorRGBA(*v, color))
                registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
            Scene::Vec2f pivot{};
            if (const json* v = member(record, "pivot"); v != nullptr && readVec2FromJson(*v, pivot))
                data.pivot = {std::clamp(pivot[0], 0.0f, 1.0f), std::clamp(pivot[1], 0.0f, 1.0f)};
            double value = 0.0;
            if (readNumber(record, "rotation", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::OSDRotationComponent>(e, static_cast<float>(std::clamp(value, 0.0, 359.999)));
            if (readNumber(record, "fontSize", value) && !std::isnan(value)) {
                if (type == 0) label.setLabelPixelFontSize(static_cast<float>(std::clamp(value, 4.0, 512.0)));
                else label.setLabelSceneFontSize(static_cast<float>(std::clamp(value, 0.01, 512.0)));
            }
            data.kerning = clampedNumber(record, "kerning", data.kerning, 0.5f, 2.0f);
            data.lineSpacing = clampedNumber(record, "lineSpacing", data.lineSpacing, 0.5f, 2.0f);
        }
        readEntityFlags(record, label, true);
    }
    return true;
}

void writeSurfaces(json& out, Structure& structure, const EntityList& list) {
    const ecs::Registry& registry = structure.registry;
    json surfaces = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* size = registry.tryGet<Scene::SurfaceGridSizeComponent>(e);
        const auto* values = registry.tryGet<Scene::SurfaceVolumetricDataComponent>(e);
        if (size == nullptr || values == nullptr) continue;
        json record = json::object();
        record["size"] = json::array({size->value[0], size->value[1], size->value[2]});
        json data = json::array();
        data.get_ref<json::array_t&>().reserve(values->values.size());
        for (double v : values->values) data.push_back(v);
        record["data"] = std::move(data);
        const auto* origin = registry.tryGet<Scene::OriginComponent>(e);
        record["xyz"] = vec3(origin != nullptr ? origin->value : Scene::Vec3d{});
        const auto* shift = registry.tryGet<Scene::SpatialShiftComponent>(e);
        record["shift"] = vec3(shift != nullptr ? shift->value : Scene::Vec3d{});
        const Scene::SurfaceGridVectorsComponent identity;
        const auto* grid = registry.tryGet<Scene::SurfaceGridVectorsComponent>(e);
        json gridValues = json::array();
        for (const Scene::Vec3d& v : (grid != nullptr ? grid->value : identity.value))
            for (double c : v) gridValues.push_back(c);
        record["grid"] = std::move(gridValues);
        if (const auto* c = registry.tryGet<Scene::SurfaceColorComponent>(e)) {
            record["positiveColor"] = colorRGB(c->positive);
            record["negativeColor"] = colorRGB(c->negative);
        }
        if (const auto* v = registry.tryGet<Scene::IsoValueComponent>(e)) record["isoValue"] = roundForJson(v->value, 4);
        if (const auto* m = registry.tryGet<Scene::UnionStyleComponent>(e); m != nullptr && m->value != 0) record["mode"] = m->value;
        if (const auto* v = registry.tryGet<Scene::OpacityComponent>(e)) record["opacity"] = roundForJson(v->value, 4);
        if (const auto* v = registry.tryGet<Scene::LineWidthComponent>(e)) record["lineWidth"] = roundForJson(v->value, 4);
        if (const auto* v = registry.tryGet<Scene::LineColorComponent>(e)) record["lineColor"] = colorRGBA(v->value);
        if (const auto* r = registry.tryGet<Scene::RepeatComponent>(e))
            record["repeat"] = json::array({r->range[0][0], r->range[0][1], r->range[1][0], r->range[1][1], r->range[2][0], r->range[2][1]});
        writeEntityFlags(record, registry, e, true);
        surfaces.push_back(std::move(record));
    }
    if (!surfaces.empty()) out["surfaces"] = std::move(surfaces);
}

bool readSurfaces(const json& in, Structure& structure, const std::array<double, 3>& offset) {
    const json* list = member(in, "surfaces");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        const json* size = member(record, "size");
        if (size == nullptr || !size->is_array() || size->size() != 3) return false;
        std::array<std::uint32_t, 3> n{};
        for (std::size_t k = 0; k < 3; ++k) {
            if (!(*size)[k].is_number()) return false;
            n[k] = toUint32((*size)[k]);
            if (n[k] < 2) return false;
        }
        const json* data = member(record, "data");
        // The values must all be in the input, so a huge declared grid is refused before
        // anything is reserved for it.
        const std::uint64_t count = checkedGridPointCount(n[0], n[1], n[2]);
        if (data == nullptr || !data->is_array() || count == 0 || data->size() != count) return false;
        std::vector<double> values;
        values.reserve(static_cast<std::size_t>(count));
        for (const json& v : *data) {
            if (v.is_null()) values.push_back(0.0);
            else if (v.is_number()) values.push_back(toDouble(v));
            else return false;
        }
        std::array<double, 3> origin{};
        std::array<double, 3> shift{};
        if (const json* v = member(record, "xyz"); v != nullptr && !readVec3(*v, origin)) return false;
        if (const json* v = member(record, "shift"); v != nullptr && !readVec3(*v, shift)) return false;
        for (std::size_t k = 0; k < 3; ++k) origin[k] += offset[k];
        std::array<Scene::Vec3d, 3> grid = Scene::SurfaceGridVectorsComponent{}.value;
        if (const json* v = member(record, "grid"); v != nullptr && v->is_array() && v->size() == 9) {
            for (std::size_t k = 0; k < 9; ++k) {
                if (!(*v)[k].is_number()) return false;
                grid[k / 3][k % 3] = toDouble((*v)[k]);
            }
        }
        Scene::SurfaceColorComponent colors;
        bool hasPositive = false;
        bool hasNegative = false;
        if (const json* v = member(record, "positiveColor")) {
            if (!readColorRGB(*v, colors.positive)) return false;
            hasPositive = true;
        }
        if (const json* v = member(record, "negativeColor")) {
            if (!readColorRGB(*v, colors.negative)) return false;
            hasNegative = true;
        }
        SurfaceHandle surface = structure.surfaceManager.create();
        if (surface.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(surface.entity);
            surface.setOrigin(Scene::Vec3d{origin[0], origin[1], origin[2]});
            surface.writeSpatialShift(Scene::Vec3d{shift[0], shift[1], shift[2]});
            if (!surface.setSurfaceGridSize(n[0], n[1], n[2])) return false;
            if (const json* v = member(record, "mode"); v != nullptr && v->is_number())
                registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, std::clamp(toInt32(*v), 0, 2));
            if (hasPositive || hasNegative) {
                Scene::SurfaceColorComponent own;
                if (const auto* current = registry.tryGet<Scene::SurfaceColorComponent>(e)) own = *current;
                if (hasPositive) own.positive = colors.positive;
                if (hasNegative) own.negative = colors.negative;
                registry.emplaceOrReplace<Scene::SurfaceColorComponent>(e, own);
            }
            double value = 0.0;
            if (readNumber(record, "isoValue", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::IsoValueComponent>(e, static_cast<float>(std::clamp(value, 0.001, 10.0)));
            if (readNumber(record, "opacity", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::OpacityComponent>(e, static_cast<float>(std::clamp(value, 0.0, 1.0)));
            if (readNumber(record, "lineWidth", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::LineWidthComponent>(e, static_cast<float>(std::clamp(value, 0.0, 0.5)));
            Scene::Color lineColor{};
            if (const json* v = member(record, "lineColor"); v != nullptr && readJsonColorRGBA(*v, lineColor))
                registry.emplaceOrReplace<Scene::LineColorComponent>(e, lineColor);
            if (const json* v = member(record, "repeat"); v != nullptr && v->is_array() && v->size() == 6) {
                Scene::RepeatComponent repeat;
                for (std::size_t k = 0; k < 6; ++k)
                    if ((*v)[k].is_number())
                        repeat.range[k / 2][k % 2] = static_cast<std::int8_t>(static_cast<std::uint8_t>(toInt32((*v)[k]) & 0xFF));
                registry.emplaceOrReplace<Scene::RepeatComponent>(e, repeat);
            }
            surface.volumetricData() = std::move(values);
            surface.surfaceGridVectors() = grid;
        }
        readEntityFlags(record, surface, true);
        surface.updateSurfaceMinMax();
        std::unique_lock lock(structure.registryMutex);
        surface.updateSurfaceModelMatrix();
        surface.setUpdateRequest(-1);
    }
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

// ---- the display defaults of the scene block, one table per group

struct SceneFloat {
    const char* group;
    const char* key;
    float Scene::SceneContext::* field;
    float fallback;
    float low;
    float high;
};

// In each group's reading order.
constexpr std::array<SceneFloat, 14> kSceneFloats{{
    {"ellipsoids", "probability", &Scene::SceneContext::ellipsoidProbability, 0.5f, 0.01f, 0.999f},
    {"ellipsoids", "lineWidth", &Scene::SceneContext::ellipsoidLineWidth, 0.02f, 0.0f, 0.15f},
    {"boxes", "radius", &Scene::SceneContext::boxRadius, 0.04f, 0.0f, 0.5f},
    {"surfaces", "isoValue", &Scene::SceneContext::surfaceIsoValue, 0.05f, 0.001f, 10.0f},
    {"surfaces", "opacity", &Scene::SceneContext::surfaceOpacity, 1.0f, 0.0f, 1.0f},
    {"surfaces", "lineWidth", &Scene::SceneContext::surfaceLineWidth, 0.0f, 0.0f, 0.5f},
    {"ssao", "radius", &Scene::SceneContext::ssaoRadius, 2.0f, 0.1f, 8.0f},
    {"ssao", "intensity", &Scene::SceneContext::ssaoIntensity, 1.0f, 0.0f, 2.0f},
    {"ssao", "exponent", &Scene::SceneContext::ssaoExponent, 1.0f, 0.1f, 2.0f},
    {"polyhedra", "lineWidth", &Scene::SceneContext::polyhedronLineWidth, 0.04f, 0.0f, 0.5f},
    {"vectors", "radius", &Scene::SceneContext::vectorRadius, 0.07f, 0.0f, 2.0f},
    {"vectors", "lengthScale", &Scene::SceneContext::vectorLengthScale, 1.0f, 0.1f, 100.0f},
    {"vectors", "headLength", &Scene::SceneContext::vectorHeadLength, 4.0f, 1.0f, 8.0f},
    {"vectors", "headWidth", &Scene::SceneContext::vectorHeadWidth, 2.0f, 1.0f, 8.0f},
}};

struct SceneColor {
    const char* group;
    const char* key;
    Scene::Color Scene::SceneContext::* field;
    Scene::Color fallback;
};

constexpr std::array<SceneColor, 6> kSceneColors{{
    {"ellipsoids", "colorA", &Scene::SceneContext::ellipsoidColorA, {0.0f, 0.0f, 0.0f, 1.0f}},
    {"ellipsoids", "colorB", &Scene::SceneContext::ellipsoidColorB, {0.6275f, 0.6275f, 0.6275f, 1.0f}},
    {"boxes", "color", &Scene::SceneContext::boxColor, {0.2f, 0.2f, 0.2f, 1.0f}},
    {"surfaces", "lineColor", &Scene::SceneContext::surfaceLineColor, {0.0f, 0.0f, 0.0f, 1.0f}},
    {"polyhedra", "lineColor", &Scene::SceneContext::polyhedronLineColor, {0.0f, 0.0f, 0.0f, 1.0f}},
    {"vectors", "color", &Scene::SceneContext::vectorColor, {0.0f, 0.0f, 1.0f, 1.0f}},
}};

struct SceneRgb {
    const char* key;
    Scene::ColorRGB Scene::SceneContext::* field;
    Scene::ColorRGB fallback;
};

constexpr std::array<SceneRgb, 2> kSceneRgbs{{
    {"positiveColor", &Scene::SceneContext::surfacePositiveColor, {1.0f, 0.0f, 0.0f}},
    {"negativeColor", &Scene::SceneContext::surfaceNegativeColor, {0.0f, 0.0f, 1.0f}},
}};

struct VisibilityKey {
    const char* key;
    std::uint32_t bit;
};

constexpr std::array<VisibilityKey, 11> kVisibility{{{"atoms", 1u << 0},
                                                     {"axes", 1u << 1},
                                                     {"bonds", 1u << 2},
                                                     {"boxes", 1u << 3},
                                                     {"hydrogen", 1u << 4},
                                                     {"labels", 1u << 5},
                                                     {"lines", 1u << 6},
                                                     {"multipleBonds", 1u << 11},
                                                     {"drawing", 1u << 10},
                                                     {"polyhedra", 1u << 7},
                                                     {"vectors", 1u << 9}}};

struct ImageKey {
    const char* key;
    std::uint32_t Scene::SceneContext::* field;
    std::uint32_t limit;
};

constexpr std::array<ImageKey, 8> kImageKeys{{{"width", &Scene::SceneContext::imageWidth, 16000},
                                              {"height", &Scene::SceneContext::imageHeight, 16000},
                                              {"axes", &Scene::SceneContext::imageAxes, 2},
                                              {"bgType", &Scene::SceneContext::imageBackgroundType, 4},
                                              {"colorDepth", &Scene::SceneContext::imageColorDepth, 2},
                                              {"embed", &Scene::SceneContext::imageEmbed, 2},
                                              {"aspect", &Scene::SceneContext::imageAspect, 2},
                                              {"crop", &Scene::SceneContext::imageCrop, 2}}};

void copyDisplayDefaults(const Scene::SceneContext& from, Scene::SceneContext& to) {
    for (const SceneFloat& f : kSceneFloats) to.*f.field = from.*f.field;
    for (const SceneColor& c : kSceneColors) to.*c.field = from.*c.field;
    for (const SceneRgb& c : kSceneRgbs) to.*c.field = from.*c.field;
    for (const ImageKey& k : kImageKeys) to.*k.field = from.*k.field;
    to.vectorStyle = from.vectorStyle;
    to.visibility = from.visibility;
}

template <std::size_t N>
double squaredDistance(const std::array<float, N>& a, const std::array<float, N>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < N; ++i) d += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return d;
}

void writeSceneGroups(json& block, const Scene::SceneContext& scene) {
    json groups = json::object();
    auto group = [&groups](const char* name) -> json& {
        if (!groups.contains(name)) groups[name] = json::object();
        return groups[name];
    };
    for (const SceneFloat& f : kSceneFloats)
        if (std::fabs(scene.*f.field - f.fallback) >= kEps) group(f.group)[f.key] = roundForJson(scene.*f.field, 4);
    // Colours closer than 0.1 to their default are left out and read back as the default.
    for (const SceneColor& c : kSceneColors)
        if (squaredDistance(scene.*c.field, c.fallback) >= 0.01) group(c.group)[c.key] = colorRGBA(scene.*c.field);
    for (const SceneRgb& c : kSceneRgbs)
        if (squaredDistance(scene.*c.field, c.fallback) >= 0.01) group("surfaces")[c.key] = colorRGB(scene.*c.field);
    if (scene.vectorStyle != 1) group("vectors")["style"] = scene.vectorStyle;
    for (const VisibilityKey& v : kVisibility)
        if ((scene.visibility & v.bit) == 0) group("visibility")[v.key] = false;
    for (const ImageKey& k : kImageKeys)
        if (scene.*k.field != 0) group("imageSettings")[k.key] = scene.*k.field;
    for (auto it = groups.begin(); it != groups.end(); ++it) block[it.key()] = std::move(it.value());
}

// False on a colour given as an array that does not read.
bool readSceneGroups(const json& block, Scene::SceneContext& scene) {
    auto group = [&block](const char* name) -> const json* {
        const json* g = member(block, name);
        return g != nullptr && g->is_object() ? g : nullptr;
    };
    for (const SceneFloat& f : kSceneFloats) {
        const json* g = group(f.group);
        double value = 0.0;
        if (g != nullptr && readNumber(*g, f.key, value) && !std::isnan(value))
            scene.*f.field = static_cast<float>(std::clamp(value, static_cast<double>(f.low), static_cast<double>(f.high)));
    }
    for (const SceneColor& c : kSceneColors) {
        const json* g = group(c.group);
        const json* v = g != nullptr ? member(*g, c.key) : nullptr;
        if (v != nullptr && v->is_array() && !readJsonColorRGBA(*v, scene.*c.field)) return false;
    }
    if (const json* g = group("surfaces")) {
        for (const SceneRgb& c : kSceneRgbs) {
            const json* v = member(*g, c.key);
            if (v != nullptr && v->is_array() && !readColorRGB(*v, scene.*c.field)) return false;
        }
    }
    if (const json* g = group("vectors")) {
        if (const json* v = member(*g, "style"); v != nullptr && v->is_number()) scene.vectorStyle = std::clamp(toInt32(*v), 0, 6);
    }
    if (const json* g = group("visibility")) {
        for (const VisibilityKey& k : kVisibility) {
            const json* v = member(*g, k.key);
            if (v == nullptr || !v->is_boolean()) continue;
            if (v->get<bool>()) scene.visibility |= k.bit;
            else scene.visibility &= ~k.bit;
        }
    }
    if (const json* g = group("imageSettings")) {
        for (const ImageKey& k : kImageKeys) {
            const json* v = member(*g, k.key);
            if (v == nullptr || !v->is_number()) continue;
            const std::int32_t value = std::max(0, toInt32(*v));
            scene.*k.field = std::min(static_cast<std::uint32_t>(value), k.limit);
        }
    }
    return true;
}

// ---- reference axes

void writeAxes(json& out, Structure& structure, const EntityList& list) {
    const ecs::Registry& registry = structure.registry;
    json axes = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* style = registry.tryGet<Scene::AxesStyleComponent>(e);
        if (style == nullptr) continue;
        json record = json::object();
        record["xyz"] = json::array({style->position2D[0], style->position2D[1]});
        const Scene::AxesColorComponent fallback;
        const auto* colors = registry.tryGet<Scene::AxesColorComponent>(e);
        json colorList = json::array();
        for (const Scene::Color& c : (colors != nullptr ? colors->colors : fallback.colors)) colorList.push_back(colorRGBA(c));
        record["colors"] = std::move(colorList);
        const auto* display = registry.tryGet<Scene::UnionStyleComponent>(e);
        record["style"] = display != nullptr ? display->value : 0;
        if (const auto* type = registry.tryGet<Scene::AxesTypeComponent>(e);
            type != nullptr && (type->coordinateSystem == 1 || type->coordinateSystem == 2))
            record["type"] = static_cast<int>(type->coordinateSystem);
        if (std::fabs(style->length - 2.5f) >= kEps) record["length"] = roundForJson(style->length, 4);
        if (std::fabs(style->width - 0.12f) >= kEps) record["width"] = roundForJson(style->width, 4);
        if (std::fabs(style->arrowSize - 3.0f) >= kEps) record["arrowSize"] = roundForJson(style->arrowSize, 4);
        if (std::hypot(style->pivot[0] - 0.5f, style->pivot[1] - 0.5f) >= kEps)
            record["pivot"] = json::array({style->pivot[0], style->pivot[1]});
        writeEntityFlags(record, registry, e, true);
        axes.push_back(std::move(record));
    }
    if (!axes.empty()) out["axes"] = std::move(axes);
}

// The screen position moves by `screen` before it is clamped to the viewport.
bool readAxes(const json& in, Structure& structure, const std::array<double, 2>& screen) {
    const json* list = member(in, "axes");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        AxesHandle axes = structure.axesManager.create();
        if (axes.isNull()) return false;
        readEntityFlags(record, axes, true);
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(axes.entity);
        Scene::AxesStyleComponent style;
        if (const auto* current = registry.tryGet<Scene::AxesStyleComponent>(e)) style = *current;
        style.length = clampedNumber(record, "length", style.length, 1.0f, 8.0f);
        if (const json* v = member(record, "style"); v != nullptr && v->is_number())
            registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, std::clamp(toInt32(*v), 0, 2));
        style.width = clampedNumber(record, "width", style.width, 0.01f, 0.3f);
        style.arrowSize = clampedNumber(record, "arrowSize", style.arrowSize, 1.0f, 8.0f);
        Scene::Vec2f point{};
        if (const json* v = member(record, "xyz"); v != nullptr && readVec2FromJson(*v, point))
            style.position2D = {std::clamp(static_cast<float>(point[0] + screen[0]), 0.0f, 1.0f),
                                std::clamp(static_cast<float>(point[1] + screen[1]), 0.0f, 1.0f)};
        if (const json* v = member(record, "pivot"); v != nullptr && readVec2FromJson(*v, point))
            style.pivot = {std::clamp(point[0], 0.0f, 1.0f), std::clamp(point[1], 0.0f, 1.0f)};
        registry.emplaceOrReplace<Scene::AxesStyleComponent>(e, style);
        if (const json* v = member(record, "type"); v != nullptr && v->is_number()) {
            const std::int32_t type = toInt32(*v);
            if (type == 1 || type == 2) {
                Scene::AxesTypeComponent stored;
                if (const auto* current = registry.tryGet<Scene::AxesTypeComponent>(e)) stored = *current;
                stored.coordinateSystem = static_cast<std::uint8_t>(type);
                registry.emplaceOrReplace<Scene::AxesTypeComponent>(e, stored);
            }
        }
        if (const json* v = member(record, "colors"); v != nullptr && v->is_array() && v->size() == 3) {
            Scene::AxesColorComponent colors;
            if (const auto* current = registry.tryGet<Scene::AxesColorComponent>(e)) colors = *current;
            for (std::size_t k = 0; k < 3; ++k) {
                Scene::Color c{};
                if (readJsonColorRGBA((*v)[k], c)) colors.colors[k] = c;
            }
            registry.emplaceOrReplace<Scene::AxesColorComponent>(e, colors);
        }
    }
    return true;
}

// ---- lines and boxes

void writeLines(json& out, Structure& structure, const EntityList& list) {
    const ecs::Registry& registry = structure.registry;
    json lines = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* data = registry.tryGet<Scene::LineDataComponent>(e);
        if (data == nullptr) continue;
        json record = json::object();
        record["points"] = json::array({vec3(data->start), vec3(data->end)});
        const auto* width = registry.tryGet<Scene::WidthComponent>(e);
        record["width"] = roundForJson(width != nullptr ? width->value : 0.0f, 4);
        const auto* color = registry.tryGet<Scene::ColorComponent>(e);
        record["color"] = colorRGBA(color != nullptr ? color->value : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f});
        if (data->fragments > 1) record["fragments"] = static_cast<unsigned>(data->fragments);
        writeEntityFlags(record, registry, e, true);
        lines.push_back(std::move(record));
    }
    if (!lines.empty()) out["lines"] = std::move(lines);
}

bool readLines(const json& in, Structure& structure, const std::array<double, 3>& offset) {
    const json* list = member(in, "lines");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        Scene::Color color{1.0f, 1.0f, 1.0f, 1.0f};
        if (const json* c = member(record, "color"); c != nullptr && !readJsonColorRGBA(*c, color)) return false;
        const json* points = member(record, "points");
        std::array<double, 3> start{};
        std::array<double, 3> end{};
        if (points == nullptr || !points->is_array() || points->size() != 2 || !readVec3((*points)[0], start) ||
            !readVec3((*points)[1], end))
            return false;
        double width = 0.0;
        if (!readNumber(record, "width", width)) return false;
        for (std::size_t k = 0; k < 3; ++k) {
            start[k] += offset[k];
            end[k] += offset[k];
        }
        LineHandle line = structure.lineManager.create(start, end, color, static_cast<float>(width));
        if (line.isNull()) return false;
        if (const json* f = member(record, "fragments"); f != nullptr && f->is_number()) {
            const std::int32_t fragments = toInt32(*f);
            if (fragments > 1) {
                std::unique_lock lock(structure.registryMutex);
                if (auto* data = structure.registry.tryGet<Scene::LineDataComponent>(toEntity(line.entity)))
                    data->fragments = static_cast<std::uint8_t>(std::min(fragments, 255));
            }
        }
        readEntityFlags(record, line, true);
    }
    return true;
}

void writeBoxes(json& out, Structure& structure, const EntityList& list) {
    const ecs::Registry& registry = structure.registry;
    json boxes = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e) || !registry.contains<Scene::BoxComponent>(e)) continue;
        json record = json::object();
        if (const auto* o = registry.tryGet<Scene::OriginComponent>(e);
            o != nullptr && o->value[0] * o->value[0] + o->value[1] * o->value[1] + o->value[2] * o->value[2] >= kEps)
            record["origin"] = vec3(o->value);
        if (const auto* l = registry.tryGet<Scene::BoxLengthComponent>(e)) {
            bool differs = false;
            for (float v : l->value) differs = differs || std::fabs(v - 1.0f) >= kEps;
            if (differs) record["lengths"] = json::array({l->value[0], l->value[1], l->value[2]});
        }
        if (const auto* s = registry.tryGet<Scene::UnionStyleComponent>(e); s != nullptr && s->value != 0)
            record["style"] = s->value;
        if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) record["color"] = colorRGBA(c->value);
        if (const auto* w = registry.tryGet<Scene::LineWidthComponent>(e)) record["width"] = roundForJson(w->value, 3);
        writeEntityFlags(record, registry, e, true);
        boxes.push_back(std::move(record));
    }
    if (!boxes.empty()) out["boxes"] = std::move(boxes);
}

// `offset` moves Cartesian boxes; lattice boxes (style 0) move by the same displacement
// in fractions of the cell, so that a pasted box keeps its place beside the other
// pasted entities; style 2 stays.
bool readBoxes(const json& in, Structure& structure, const std::array<double, 3>& offset) {
    const json* list = member(in, "boxes");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    std::array<double, 3> latticeOffset = offset;
    if (offset != std::array<double, 3>{} && hasValidUnitCell(structure)) {
        std::shared_lock lock(structure.registryMutex);
        const auto& f = structure.unitCellContext()->fractionalisation;  // column-major
        for (std::size_t r = 0; r < 3; ++r)
            latticeOffset[r] = f[r] * offset[0] + f[3 + r] * offset[1] + f[6 + r] * offset[2];
    }
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        std::array<double, 3> origin{};
        std::array<double, 3> lengths{1.0, 1.0, 1.0};
        if (const json* o = member(record, "origin"); o != nullptr && !readVec3(*o, origin)) return false;
        if (const json* l = member(record, "lengths"); l != nullptr && !readVec3(*l, lengths)) return false;
        std::int32_t style = 0;
        if (const json* v = member(record, "style"); v != nullptr && v->is_number()) style = std::clamp(toInt32(*v), 0, 2);
        const std::array<double, 3>& shift = style == 0 ? latticeOffset : offset;
        if (style != 2)
            for (std::size_t k = 0; k < 3; ++k) origin[k] += shift[k];
        BoxHandle box = structure.boxManager.create();
        if (box.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(box.entity);
            registry.emplaceOrReplace<Scene::OriginComponent>(e, origin);
            registry.emplaceOrReplace<Scene::BoxLengthComponent>(
                e, Scene::Vec3f{static_cast<float>(lengths[0]), static_cast<float>(lengths[1]), static_cast<float>(lengths[2])});
            registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, style);
            double width = 0.0;
            if (readNumber(record, "width", width))
                registry.emplaceOrReplace<Scene::LineWidthComponent>(e, static_cast<float>(std::isnan(width) ? 0.0 : std::clamp(width, 0.0, 0.5)));
            Scene::Color color{};
            if (const json* c = member(record, "color"); c != nullptr && readJsonColorRGBA(*c, color))
                registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
        }
        readEntityFlags(record, box, true);
    }
    return true;
}

// The cached lists of these kinds come newest first; in creation order a document read
// and written again comes out the same. No reader depends on the order.
EntityList inCreationOrder(EntityList list) {
    std::sort(list.begin(), list.end(), [](std::uint32_t a, std::uint32_t b) { return (a & 0xFFFFFFu) < (b & 0xFFFFFFu); });
    return list;
}

bool readAll(const json& in, Structure& structure) {
    if (!readScene(in, structure) || !readMetadata(in, structure) || !readUnitCell(in, structure)) return false;
    constexpr std::array<double, 3> kNoOffset{};
    constexpr std::array<double, 2> kNoScreenOffset{};
    if (!readAxes(in, structure, kNoScreenOffset) || !readBoxes(in, structure, kNoOffset) || !readViews(in, structure) ||
        !readLights(in, structure) ||
        !readLabels(in, structure, kNoOffset, kNoScreenOffset) || !readLines(in, structure, kNoOffset) ||
        !readSurfaces(in, structure, kNoOffset))
        return false;
    std::vector<std::uint32_t> auAtomIds;
    std::vector<std::uint32_t> atomIds;
    if (!readAsymmetricUnitAtoms(in, structure, auAtomIds)) return false;
    if (!readAtoms(in, structure, atomIds)) return false;
    if (auAtomIds.empty() && !atomIds.empty()) finalizeAsymmetricUnit(structure);
    if (!readBonds(in, structure, atomIds) || !readBondSettings(in, structure) ||
        !readVectors(in, structure, atomIds, kNoOffset))
        return false;
    generateUnitCellAtoms(structure);
    return true;
}

}  // namespace

bool SelectionToJson::execute(Structure& structure) {
    if (out_ == nullptr) return false;
    try {
        std::uint8_t pending = 0;
        {
            std::lock_guard lock(structure.entityLists.updateMutex);
            pending = structure.entityLists.pendingUpdateLevel;
        }
        if (pending != 0) structure.entityLists.rebuildEntityLists();
        const EntityList atoms = structure.entityLists.copy(&EntityListCache::selectedAtoms);
        const EntityList bonds = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedBonds));
        const EntityList lines = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedLines));
        const EntityList labels = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedLabels));
        const EntityList axes = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedAxes));
        const EntityList vectors = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedVectors));
        const EntityList surfaces = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedSurfaces));
        const EntityList boxes = inCreationOrder(structure.entityLists.copy(&EntityListCache::selectedBoxes));
        json result = json::object();
        {
            std::shared_lock lock(structure.registryMutex);
            writeAtoms(result, structure, atoms, true);
            writeAxes(result, structure, axes);
            writeBonds(result, structure, atoms, bonds);
            writeLabels(result, structure, labels);
            writeLines(result, structure, lines);
            writeSurfaces(result, structure, surfaces);
            writeBoxes(result, structure, boxes);
            writeVectors(result, structure, vectors, atoms);
        }
        if (result.empty()) return false;
        *out_ = std::move(result);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

bool structureHasContent(Structure& structure) {
    EntityListCache& lists = structure.entityLists;
    std::lock_guard lock(lists.updateMutex);
    return !(lists.atoms.empty() && lists.bonds.empty() && lists.boxes.empty() && lists.labels.empty() &&
             lists.lines.empty() && lists.polyhedra.empty() && lists.surfaces.empty() && lists.vectors.empty());
}

std::array<double, 3> normalisedOffset(std::array<double, 3> d) {
    const double squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (squared >= 1e-8) {
        const double length = std::sqrt(squared);
        for (double& v : d) v /= length;
    }
    return d;
}

// Right minus up of the active view, or (1, -1, 0) without one.
std::array<double, 3> viewOffset(Structure& structure) {
    std::array<double, 3> d{1.0, -1.0, 0.0};
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (!isNullEntity(view) && structure.entityPool.isAlive(view)) {
        std::shared_lock lock(structure.registryMutex);
        if (auto* camera = structure.registry.tryGet<Scene::CameraData>(toEntity(view))) {
            std::lock_guard cameraLock(camera->cameraMutex.get());
            const Scene::Mat4f& m = camera->rotationMatrix;  // column-major
            for (int c = 0; c < 3; ++c) d[c] = static_cast<double>(m[c * 4 + 0]) - static_cast<double>(m[c * 4 + 1]);
        }
    }
    return normalisedOffset(d);
}

// 32 pixels right and down in the active view, or (0.05, -0.05) of the viewport.
std::array<double, 2> screenOffset(Structure& structure) {
    std::array<double, 2> s{0.05, -0.05};
    if (!structureHasContent(structure)) return s;
    const std::uint32_t view = structure.cameraManager.activeCamera();
    if (isNullEntity(view) || !structure.entityPool.isAlive(view)) return s;
    std::shared_lock lock(structure.registryMutex);
    if (auto* camera = structure.registry.tryGet<Scene::CameraData>(toEntity(view))) {
        std::lock_guard cameraLock(camera->cameraMutex.get());
        const auto [w, h] = camera->viewportSize;
        if (w != 0 && h != 0) s = {32.0 / w, -32.0 / h};
    }
    return s;
}

}  // namespace

bool SelectionFromJson::execute(Structure& structure) {
    if (in_ == nullptr) return false;
    try {
        // Every pasted kind that is built here lives in Cartesian space, so one offset
        // moves the whole paste rigidly.
        if (useShift) offset = shift;
        else if (!structureHasContent(structure)) offset = {0.0, 0.0, 0.0};
        else offset = viewOffset(structure);
        const std::array<double, 2> screen = screenOffset(structure);
        if (pasteAxes && !readAxes(*in_, structure, screen)) return false;
        if (pasteBoxes && !readBoxes(*in_, structure, offset)) return false;
        if (pasteLabels && !readLabels(*in_, structure, offset, screen)) return false;
        if (pasteLines && !readLines(*in_, structure, offset)) return false;
        if (pasteSurfaces && !readSurfaces(*in_, structure, offset)) return false;
        std::vector<std::uint32_t> atomIds;
        if (pasteAtoms) {
            if (!readAtoms(*in_, structure, atomIds, offset.data())) return false;
            if (pasteBonds && !readBonds(*in_, structure, atomIds)) return false;
        }
        if (pasteVectors && !readVectors(*in_, structure, atomIds, offset)) return false;
        return true;
    } catch (...) {
        return false;
    }
}

bool StructureToJson::execute(Structure& structure) {
    if (out_ == nullptr) return true;
    try {
        std::uint8_t pending = 0;
        {
            std::lock_guard lock(structure.entityLists.updateMutex);
            pending = structure.entityLists.pendingUpdateLevel;
        }
        if (pending != 0) structure.entityLists.rebuildEntityLists();
        const EntityList atoms = structure.entityLists.copy(&EntityListCache::atoms);
        const EntityList auAtoms = structure.entityLists.copy(&EntityListCache::asymmetricUnitAtoms);
        const EntityList lines = inCreationOrder(structure.entityLists.copy(&EntityListCache::lines));
        const EntityList labels = inCreationOrder(structure.entityLists.copy(&EntityListCache::labels));
        const EntityList axes = inCreationOrder(structure.entityLists.copy(&EntityListCache::axes));
        const EntityList vectors = inCreationOrder(structure.entityLists.copy(&EntityListCache::vectors));
        const EntityList surfaces = inCreationOrder(structure.entityLists.copy(&EntityListCache::surfaces));
        const EntityList views = inCreationOrder(structure.entityLists.copy(&EntityListCache::cameras));
        const EntityList lights = inCreationOrder(structure.entityLists.copy(&EntityListCache::lights));
        const std::uint32_t activeView = structure.cameraManager.activeCamera();
        const EntityList boxes = inCreationOrder(structure.entityLists.copy(&EntityListCache::boxes));
        const EntityList bonds = inCreationOrder(structure.entityLists.copy(&EntityListCache::bonds));
        if (!out_->is_object()) *out_ = json::object();
        std::shared_lock lock(structure.registryMutex);
        writeScene(*out_, *structure.sceneContext());
        writeMetadata(*out_, structure);
        writeUnitCell(*out_, structure);
        writeAsymmetricUnitAtoms(*out_, structure, auAtoms);
        writeAtoms(*out_, structure, atoms);
        writeAxes(*out_, structure, axes);
        writeBonds(*out_, structure, atoms, bonds);
        writeBondSettings(*out_, structure);
        writeViews(*out_, structure, views, activeView);
        writeLights(*out_, structure, lights);
        writeLabels(*out_, structure, labels);
        writeLines(*out_, structure, lines);
        writeSurfaces(*out_, structure, surfaces);
        writeBoxes(*out_, structure, boxes);
        writeVectors(*out_, structure, vectors, atoms);
    } catch (...) {
        // Only memory exhaustion gets here; the object keeps what was written.
    }
    return true;
}

bool StructureFromJson::execute(Structure& structure) {
    if (in_ == nullptr) return false;
    try {
        return readAll(*in_, structure);
    } catch (...) {
        return false;
    }
}
