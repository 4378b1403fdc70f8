/*
 * Converts a structure's scene settings, metadata, unit cell, views and lights to and from blocks
 * of a JSON document, with a writer and a reader for each. The writers leave out many values that
 * equal a default, so those defaults have to agree with what the readers assume. The readers
 * return false for a malformed block, and parse into local values before they lock the structure
 * and store the result. The display defaults run through tables that writing, reading and copying
 * share. Views and lights become new entities, one per record, so records before a bad one have
 * already been added.
 */
#include "io/native/JsonBlocks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/camera/CameraSteps.h"
#include "scene/components/Tags.h"
#include "scene/JsonValues.h"
#include "io/formats/SymmetryOperationParser.h"
#include "scene/reference/JsonSettingsFile.h"
#include "scene/reference/OperatorGroup.h"
#include "scene/reference/UnitCellAtoms.h"

namespace nativejson {

// ---- scene

struct ScaleKey {
    // `key` is the name inside the "scaling" object and `field` a pointer to member, so that one
    // loop can handle the factors on any SceneContext.
    const char* key;
    float Scene::SceneContext::* field;
};

// The loops that write, stage, read and install the factors all run over this table. A new factor
// needs a row here and no further code.
constexpr std::array<ScaleKey, 6> kScaleKeys{{{"atoms", &Scene::SceneContext::atomScale},
                                              {"bonds", &Scene::SceneContext::bondScale},
                                              {"boxes", &Scene::SceneContext::boxScale},
                                              {"labels", &Scene::SceneContext::labelScale},
                                              {"lines", &Scene::SceneContext::lineScale},
                                              {"vectors", &Scene::SceneContext::vectorScale}}};

// Takes no lock itself. The block is written even for a scene with default settings, because the
// background colours and type have no default that is left out.
void writeScene(json& out, const Scene::SceneContext& scene) {
    json block = json::object();
    if (!scene.tag.empty()) block["tag"] = scene.tag;
    if (!scene.note.empty()) block["note"] = scene.note;
    if (!scene.created.empty()) block["created"] = scene.created;
    json scaling = json::object();
    // A factor within kEps of 1 is left out, and so is the whole "scaling" object when no factor
    // remains. A bond scale of 1.5 alone gives {"bonds": 1.5}. A NaN compares false and is left
    // out too.
    for (const ScaleKey& k : kScaleKeys)
        if (std::fabs(scene.*k.field - 1.0f) >= kEps) scaling[k.key] = roundForJson(scene.*k.field, 4);
    if (!scaling.empty()) block["scaling"] = std::move(scaling);
    writeSceneGroups(block, scene);
    block["bgColors"] = json::array({colorRGBA(scene.backgroundColorA), colorRGBA(scene.backgroundColorB)});
    block["bgType"] = static_cast<unsigned>(scene.backgroundType);
    // A zero top byte marks a scene without a colour of its own, and no key is written for it. The
    // other bytes go out lowest first: 0xFF0080FF becomes [255, 128, 0].
    if ((scene.color >> 24) != 0)
        block["color"] = json::array({scene.color & 0xFFu, (scene.color >> 8) & 0xFFu, (scene.color >> 16) & 0xFFu});
    out["scene"] = std::move(block);
}

bool readScene(const json& in, Structure& structure) {
    const json* block = member(in, "scene");
    if (block == nullptr) return true;
    if (!block->is_object()) return false;
    Scene::SceneContext scene;  // the values read, applied at the end under the lock
    {
        // The local scene starts from the current values, so that a key missing in the document
        // keeps what the structure has. A field that is stored back at the end must also be copied
        // here, or the default of a fresh SceneContext would overwrite it.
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
            // Numbers outside 0.1 to 2 are pulled to the nearer bound, so 5 becomes 2. A NaN
            // resets the factor to 1, whereas the display defaults in readSceneGroups ignore a
            // NaN.
            double value = 0.0;
            if (readNumber(*scaling, k.key, value))
                scene.*k.field = std::isnan(value) ? 1.0f : static_cast<float>(std::clamp(value, 0.1, 2.0));
        }
    }
    if (!readSceneGroups(*block, scene)) return false;
    if (const json* v = member(*block, "bgType"); v != nullptr && isInteger(*v)) {
        // A type outside 0 to 5 becomes 5, on either side: -1 gives 5 and not 0.
        const std::int32_t type = toInt32(*v);
        scene.backgroundType = static_cast<std::uint8_t>(type < 0 || type > 5 ? 5 : type);
    }
    if (const json* v = member(*block, "bgColors"); v != nullptr && v->is_array()) {
        // One entry sets just the first colour, an empty array sets neither, and entries after the
        // second are ignored. A colour that does not read fails the block while the structure is
        // still unchanged.
        if (!v->empty() && !readJsonColorRGBA((*v)[0], scene.backgroundColorA)) return false;
        if (v->size() > 1 && !readJsonColorRGBA((*v)[1], scene.backgroundColorB)) return false;
    }
    if (const json* v = member(*block, "color"); v != nullptr && v->is_array() && v->size() == 3) {
        // The top byte is set so that writeScene sees a colour here and writes it again. Each
        // number keeps its low eight bits, so 300 becomes 44. An array of another length is
        // ignored, but a value in it that is no number fails the block.
        std::uint32_t packed = 0xFF000000u;
        for (std::size_t i = 0; i < 3; ++i) {
            if (!(*v)[i].is_number()) return false;
            packed |= (static_cast<std::uint32_t>(toInt32((*v)[i])) & 0xFFu) << (8 * i);
        }
        scene.color = packed;
    }
    // Nothing after this point can reject the document. The values are installed together under
    // one exclusive lock, so a reader that takes the lock sees the old scene or the new one, never
    // a mix.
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
    // The entries are guarded by a mutex of their own, not by the registry's. An empty map writes
    // no block, which readMetadata takes as "no entries", so the empty state survives a round
    // trip.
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
    // A missing block clears the entries, unlike the scene block, whose absence leaves the
    // structure as it is.
    if (block == nullptr) {
        std::unique_lock lock(*metadata.mutex);
        metadata.entries.clear();
        return true;
    }
    if (!block->is_object()) return false;
    // The entries are collected outside the lock. A value that is no string therefore returns
    // false with the old entries untouched, and the mutex is held just for the exchange.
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
    // Without a valid cell neither "unitCell" nor "symOps" is written. readUnitCell applies the
    // same test to what it read, so that both sides agree on which cells a document can hold.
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
        // The cell keeps its angles in radians and the document has degrees: pi/2 is written as
        // 90. The deviations are written as they are stored, and the reader takes them back
        // without a conversion.
        angles.push_back(roundForJson(cell.angles[i] * 180.0 / std::numbers::pi, 8));
        dimsEsd.push_back(roundForJson(cell.dimensionsESD[i], 8));
        anglesEsd.push_back(roundForJson(cell.anglesESD[i], 8));
        anyEsd = anyEsd || cell.dimensionsESD[i] != 0.0 || cell.anglesESD[i] != 0.0;
    }
    block["dimensions"] = std::move(dims);
    block["angles"] = std::move(angles);
    // The deviations are written as two complete triples as soon as one of the six values is not
    // zero.
    if (anyEsd) {
        block["dimensionsESD"] = std::move(dimsEsd);
        block["anglesESD"] = std::move(anglesEsd);
    }
    // The setting code is the group number times 100 plus the setting. 22701 gives the ID 227 and
    // the sub ID 1, while 14800 gives 148 and no sub ID, which reads back as setting 0.
    if (cell.settingCode != 0) block["spaceGroupID"] = static_cast<unsigned>(cell.settingCode / 100);
    if (cell.settingCode % 100 != 0) block["spaceGroupSubID"] = static_cast<unsigned>(cell.settingCode % 100);
    out["unitCell"] = std::move(block);
    json ops = json::array();
    for (const std::string& text : cell.operatorTexts) ops.push_back(text);
    out["symOps"] = std::move(ops);
}

// Takes lengths and angles in degrees and tells whether three such edges can span a cell. Angles
// of 90 give the sums 270, 90, 90 and 90 and pass. Three of 120 add up to 360, which is flat, and
// 30, 30, 90 gives -30, which cannot close. The tests are written as negated comparisons so that a
// NaN fails them.
bool cellIsSound(const std::array<double, 3>& d, const std::array<double, 3>& a) {
    if (!(d[0] > 0.0 && d[1] > 0.0 && d[2] > 0.0)) return false;
    const double sums[4] = {a[0] + a[1] + a[2], a[0] + a[1] - a[2], a[0] - a[1] + a[2], -a[0] + a[1] + a[2]};
    for (double s : sums)
        if (!(s >= 0.0 && s < 360.0)) return false;
    return true;
}

// The "symOps" written with a cell whose operators are its own rather than a row of the
// table (a setting with a moved origin): such a list is installed again, so that the atoms
// keep their symmetry. A list that is the setting's own, unreadable, or no group changes
// nothing.
void readOwnOperators(const json& in, Scene::UnitCellContext& cell) {
    const json* texts = member(in, "symOps");
    if (texts == nullptr || !texts->is_array() || texts->empty() || texts->size() > 192) return;
    // The operators are gathered here first. A return from within the loop thus leaves the cell
    // with the operators it came with.
    std::vector<SymmetryOperation> operators;
    operators.reserve(texts->size());
    for (const json& text : *texts) {
        if (!text.is_string()) return;
        // The texts write minus as U+2212; the parser reads the ASCII sign.
        const std::string& written = text.get_ref<const std::string&>();
        constexpr std::string_view kMinus = "\u2212";
        std::string plain;
        plain.reserve(written.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            // The sign takes three bytes in UTF-8. The index moves on by two here and by one in
            // the loop header, so the rest of the sign is not copied as text.
            if (std::string_view(written).substr(i, kMinus.size()) == kMinus) {
                plain.push_back('-');
                i += kMinus.size() - 1;
            } else {
                plain.push_back(written[i]);
            }
        }
        const SymmetryOperation op = parseSymmetryOperation(plain);
        // An operation with an empty row or column has no inverse and cannot belong to a group.
        // One such text drops the whole list, as a partial one would give the atoms a wrong
        // symmetry.
        if (hasZeroRowOrColumn(op)) return;
        operators.push_back(op);
    }
    // Equal counts and a match for each operator mean that the list is the cell's own, whatever
    // its order. It then needs no installing, and the cell keeps the records it was built with.
    const bool tabulated = operators.size() == cell.operators.size() &&
                           std::all_of(operators.begin(), operators.end(), [&](const SymmetryOperation& op) {
                               return std::any_of(cell.operators.begin(), cell.operators.end(),
                                                  [&](const SymmetryOperation& own) { return sameSymmetryOperation(op, own); });
                           });
    if (tabulated || !formsSymmetryGroup(operators)) return;
    // The Wyckoff records are moved along with the origin if the shifted setting found belongs to
    // the cell's own group. Dividing by 100 drops the setting, so 22701 and 22702 count as the
    // same group. Otherwise the cell gets an empty list. The setting code stays as it was in both
    // cases.
    const std::optional<ShiftedSetting> shifted = findShiftedSetting(operators);
    cell.setOperators(cell.settingCode, normalizedOperatorList(operators),
                      shifted && shifted->code / 100 == cell.settingCode / 100
                          ? shiftedWyckoffRecords(shifted->code, shifted->shift)
                          : std::vector<WyckoffRecord>{});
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
    // A document without a group ID gives the code 0, and a sub ID alone is not looked at.
    // Negative numbers count as 0. The bounds 230 and 99 keep the code at 23099 or less, which
    // fits the 16-bit field it is cast to below.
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
    // Tested while the angles are still the degrees of the document, and before a cell is built
    // from them.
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
        // A negative deviation is raised to 0, which the writer treats as none.
        cell.dimensionsESD[i] = std::max(0.0, dimsEsd[i]);
        cell.anglesESD[i] = std::max(0.0, anglesEsd[i]);
    }
    // Has to follow the constructor, since the list read is compared with the operators the cell
    // already has. Without a space group the "symOps" are ignored.
    if (code != 0) readOwnOperators(in, cell);
    cell.formatCellParameters();
    cell.computeReciprocal();
    std::unique_lock lock(structure.registryMutex);
    Scene::UnitCellContext& installed = *structure.unitCellContext();
    installed = std::move(cell);
    // The writer's own test of the shape: a cell it would not write back must not be read
    // either. Without a space group the structure is not periodic and the cell is not written.
    if (code == 0) installed.settingCode = 100;
    // The test looks at the structure, so the cell has to be installed first. The code 100 stands
    // in just for this call, and the real one is put back before the lock is released, so no one
    // who takes the lock sees it.
    const bool valid = hasValidUnitCell(structure);
    installed.settingCode = static_cast<std::int16_t>(code);
    return valid;
}


// `list` gives the order of the records, and `active` is the entity whose record gets the "active"
// mark. Entities without camera data are skipped.
void writeViews(json& out, Structure& structure, const EntityList& list, std::uint32_t active) {
    ecs::Registry& registry = structure.registry;
    json views = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        auto* camera = registry.tryGet<Scene::CameraData>(e);
        if (camera == nullptr) continue;
        json record = json::object();
        {
            // The camera has its own mutex. Holding it over all the reads keeps position, target
            // and rotation of one record from different moments apart.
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
                // The angle is written just for a perspective view, and 30 is left out because
                // readViews falls back to the same number.
                if (std::fabs(camera->fieldOfView - 30.0f) >= kEps) record["fieldOfView"] = camera->fieldOfView;
            } else {
                // An orthographic view is stored as half the height seen at the target, the
                // distance times the tangent of half the angle. Dividing by 360 both halves the
                // angle and turns it into radians. A camera 20 away with 30 degrees gives 20 *
                // tan(15°), about 5.36.
                const double dx = camera->position[0] - camera->lookAt[0];
                const double dy = camera->position[1] - camera->lookAt[1];
                const double dz = camera->position[2] - camera->lookAt[2];
                const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
                record["ortho"] = static_cast<float>(distance * std::tan(camera->fieldOfView * std::numbers::pi / 360.0));
            }
        }
        if (id == active) record["active"] = true;
        if (const auto* drawing = registry.tryGet<Scene::CameraOSDDrawingComponent>(e)) {
            // The colour and the width left out here are the fallbacks in readViews. Changing one
            // side alone would change drawings that were saved with the default.
            if (drawing->lineColor != 0xFF0000FFu) record["lineColor"] = colorRGBA(unpackColor(drawing->lineColor));
            if (std::fabs(drawing->lineWidth - 4.0f) >= kEps) record["lineWidth"] = roundForJson(drawing->lineWidth, 4);
            if (!drawing->points.empty()) {
                // The points are stored as four parallel arrays rather than one object per point.
                // The points (0.1, 0.2) and (0.3, 0.4) give "lineX" [0.1, 0.3] and "lineY" [0.2,
                // 0.4]. readViews relies on their equal lengths.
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
        // Entries after the fourth are not used, but they still have to be numbers.
        if (rotation == nullptr || !rotation->is_array() || rotation->size() < 4) return false;
        for (const json& e : *rotation)
            if (!e.is_number()) return false;
        Scene::Vec4f q{};
        for (std::size_t i = 0; i < 4; ++i) q[i] = static_cast<float>(toDouble((*rotation)[i]));
        // This is the squared length. A quaternion that is nearly zero or not finite describes no
        // rotation, so it is passed over and the view keeps the rotation it was created with.
        const float norm = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
        const bool rotate = std::isfinite(norm) && norm >= 1e-8f;
        const float gamma = clampedNumber(record, "gamma", 1.0f, 0.5f, 2.0f);
        std::uint32_t outlineWidth = 0;
        if (const json* v = member(record, "outlineWidth"); v != nullptr && v->is_number()) {
            const std::int32_t w = toInt32(*v);
            // A width outside 0 to 3 becomes 3, so -1 gives 3 as well.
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
        // Without a usable "aspect" the new camera keeps its own value. The writer stores one just
        // for views with a fixed aspect.
        const bool hasAspect = readNumber(record, "aspect", aspect) && !std::isnan(aspect);
        float fieldOfView = 30.0f;
        if (perspective) {
            fieldOfView = clampedNumber(record, "fieldOfView", 30.0f, 10.0f, 90.0f);
        } else {
            double ortho = 0.0;
            // A view that is not perspective cannot be rebuilt without its "ortho" value, so a
            // missing one fails the document.
            if (!readNumber(record, "ortho", ortho) || std::isnan(ortho)) return false;
            const double dx = position[0] - lookAt[0], dy = position[1] - lookAt[1], dz = position[2] - lookAt[2];
            const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
            // Inverts the writer's formula: 5.36 at a distance of 20 gives 2 * atan(0.268), about
            // 30 degrees. When position and target coincide the quotient is infinite and the angle
            // 180, which the clamp brings to 90. A NaN from positions that are not finite is
            // replaced by 90, as std::clamp would let it through.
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
        // The drawing is read if all four arrays are there, and otherwise ignored. Arrays of
        // different lengths fail the document, since their entries could no longer be matched to
        // points.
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
        // The entity is made after the whole record has been checked, so a bad record does not
        // leave an empty view behind.
        CameraHandle view = structure.viewManager.create();
        if (view.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(view.entity);
            if (auto* camera = registry.tryGet<Scene::CameraData>(e)) {
                // The registry lock is taken first and the camera's mutex inside it. Code that
                // needs both must keep this order, or two threads could wait for each other.
                std::lock_guard cameraLock(camera->cameraMutex.get());
                camera->position = position;
                camera->lookAt = lookAt;
                camera->rotationCenter = origin;
                camera->gamma = gamma;
                // Kept in step with `gamma` by hand: a gamma of 2 needs 0.5 here.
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
            // Starts from the component the view may already have, so that fields the document
            // does not hold keep their values.
            if (const auto* current = registry.tryGet<Scene::CameraOSDDrawingComponent>(e)) drawing = *current;
            drawing.points = std::move(points);
            drawing.lineWidth = lineWidth;
            drawing.lineColor = packColor(lineColor);
            registry.emplaceOrReplace<Scene::CameraOSDDrawingComponent>(e, std::move(drawing));
            registry.emplaceOrReplace<Scene::UpdateRequestComponent>(e, 0);
        }
        // A quaternion stored as unit (to float rounding) is kept as written: the camera's
        // update keeps it while it gives the matrix made from it, so that reading and
        // writing a document gives back its own text. One further from unit is kept scaled.
        if (rotate) {
            const Scene::Mat4f matrix = Scene::sceneRotationMatrixOfQuaternion(q);
            // `norm` is squared, so its root gives the length. (0, 0, 0, 2) has the norm 4 and is
            // divided by 2.
            if (std::fabs(norm - 1.0f) > 1e-6f) {
                const float length = std::sqrt(norm);
                for (float& c : q) c /= length;
            }
            view.modifyCameraData([&q](Scene::CameraData& c) { c.rotation = q; });
            view.setRotationFromTransform(Scene::transpose(matrix));
        }
        // Distance, extent and matrices follow from the values read: without this step a
        // reopened orthographic view kept a new view's distance and came out zoomed in.
        view.update();
        if (const json* v = member(record, "active"); v != nullptr && v->is_boolean() && v->get<bool>()) active = view.entity;
        readTagAndNote(record, view);
    }
    // Done after the loop, once all views exist. If several records are marked, the last one wins,
    // and if none is, the active camera is not changed here.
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
        // The numbers in these comparisons are the fallbacks that readLights passes for the same
        // keys. A light with the intensity 1 and the shininess 96 writes neither key and still
        // reads back the same.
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
        // The record is read into a local component, and the light entity is created afterwards. A
        // record without a colour or with an unreadable position therefore adds no light. When
        // "enabled" is missing, the component's own initial value stays.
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

// ---- the display defaults of the scene block, one table per group

struct SceneFloat {
    // The object inside the scene block that holds the key. Rows with the same group share one
    // object.
    const char* group;
    const char* key;
    float Scene::SceneContext::* field;
    // The writer leaves out a value within kEps of this one. The reader does not apply it: a
    // missing key keeps the value the scene already has.
    float fallback;
    // `low` and `high` bound the value on reading, and the writer does not check them. An
    // ellipsoid probability of 2 reads as 0.999.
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

// A colour with four components. There is no range here, because the colour reader either accepts
// the array or fails the block.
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

// Has no group name: the writer and the reader place these rows in "surfaces" themselves. A row
// for another group would need a change in both.
struct SceneRgb {
    const char* key;
    Scene::ColorRGB Scene::SceneContext::* field;
    Scene::ColorRGB fallback;
};

constexpr std::array<SceneRgb, 2> kSceneRgbs{{
    {"positiveColor", &Scene::SceneContext::surfacePositiveColor, {1.0f, 0.0f, 0.0f}},
    {"negativeColor", &Scene::SceneContext::surfaceNegativeColor, {0.0f, 0.0f, 1.0f}},
}};

// Ties a key of the "visibility" object to its bit in SceneContext::visibility.
struct VisibilityKey {
    const char* key;
    std::uint32_t bit;
};

// The rows are not in the order of the bits, so each key states its own. Bit 8 has no row: its
// state is neither written nor changed by reading.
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

// An unsigned image setting whose default is 0. `limit` is the largest value the reader lets
// through.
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

// readScene uses this in both directions, from the structure into its local scene and back. A
// display field missing here would be parsed and then lost, so one that is outside the tables
// needs its own line like the last two.
void copyDisplayDefaults(const Scene::SceneContext& from, Scene::SceneContext& to) {
    for (const SceneFloat& f : kSceneFloats) to.*f.field = from.*f.field;
    for (const SceneColor& c : kSceneColors) to.*c.field = from.*c.field;
    for (const SceneRgb& c : kSceneRgbs) to.*c.field = from.*c.field;
    for (const ImageKey& k : kImageKeys) to.*k.field = from.*k.field;
    to.vectorStyle = from.vectorStyle;
    to.visibility = from.visibility;
}

// Works for colours of three and of four components, and for four the alpha counts like the
// others. The result is squared, so callers compare it with the square of their tolerance.
template <std::size_t N>
double squaredDistance(const std::array<float, N>& a, const std::array<float, N>& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < N; ++i) d += (static_cast<double>(a[i]) - b[i]) * (static_cast<double>(a[i]) - b[i]);
    return d;
}

void writeSceneGroups(json& block, const Scene::SceneContext& scene) {
    json groups = json::object();
    // Makes a group's object at its first use, so a group with nothing but default values does not
    // appear in the document.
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
    // Just the hidden kinds are written, as false. A scene that shows everything in the table has
    // no "visibility" object.
    for (const VisibilityKey& v : kVisibility)
        if ((scene.visibility & v.bit) == 0) group("visibility")[v.key] = false;
    for (const ImageKey& k : kImageKeys)
        if (scene.*k.field != 0) group("imageSettings")[k.key] = scene.*k.field;
    // The groups are placed directly in the scene block beside "tag" and "scaling". An assignment
    // replaces a key of the same name, so a new group must not be named like one of the block's
    // own keys.
    for (auto it = groups.begin(); it != groups.end(); ++it) block[it.key()] = std::move(it.value());
}

// False on a colour given as an array that does not read.
bool readSceneGroups(const json& block, Scene::SceneContext& scene) {
    // A group that is missing or is no object gives null, and its settings then keep their values.
    auto group = [&block](const char* name) -> const json* {
        const json* g = member(block, name);
        return g != nullptr && g->is_object() ? g : nullptr;
    };
    for (const SceneFloat& f : kSceneFloats) {
        const json* g = group(f.group);
        double value = 0.0;
        // A NaN is skipped, since std::clamp would pass it on into the scene.
        if (g != nullptr && readNumber(*g, f.key, value) && !std::isnan(value))
            scene.*f.field = static_cast<float>(std::clamp(value, static_cast<double>(f.low), static_cast<double>(f.high)));
    }
    for (const SceneColor& c : kSceneColors) {
        const json* g = group(c.group);
        const json* v = g != nullptr ? member(*g, c.key) : nullptr;
        // A value that is no array is ignored, and a malformed array fails the block. `scene` may
        // be partly changed by then, which does no harm in readScene, as it drops its local copy.
        if (v != nullptr && v->is_array() && !readJsonColorRGBA(*v, scene.*c.field)) return false;
    }
    if (const json* g = group("surfaces")) {
        for (const SceneRgb& c : kSceneRgbs) {
            const json* v = member(*g, c.key);
            if (v != nullptr && v->is_array() && !readColorRGB(*v, scene.*c.field)) return false;
        }
    }
    if (const json* g = group("vectors")) {
        // Pulled into 0 to 6, so 9 becomes 6. A missing key keeps the current style, and the
        // writer omits style 1.
        if (const json* v = member(*g, "style"); v != nullptr && v->is_number()) scene.vectorStyle = std::clamp(toInt32(*v), 0, 6);
    }
    if (const json* g = group("visibility")) {
        for (const VisibilityKey& k : kVisibility) {
            const json* v = member(*g, k.key);
            if (v == nullptr || !v->is_boolean()) continue;
            // Changes one bit at a time and leaves the others alone. "bonds": false clears bit 2,
            // which turns 0xFFF into 0xFFB. A key that is missing or no boolean leaves its bit as
            // it was.
            if (v->get<bool>()) scene.visibility |= k.bit;
            else scene.visibility &= ~k.bit;
        }
    }
    if (const json* g = group("imageSettings")) {
        for (const ImageKey& k : kImageKeys) {
            const json* v = member(*g, k.key);
            if (v == nullptr || !v->is_number()) continue;
            // Negative numbers become 0 before the cast to unsigned. Without this step -5 would
            // turn into a huge number and end up at the limit. A width of 20000 is cut to 16000.
            const std::int32_t value = std::max(0, toInt32(*v));
            scene.*k.field = std::min(static_cast<std::uint32_t>(value), k.limit);
        }
    }
    return true;
}

}  // namespace nativejson
