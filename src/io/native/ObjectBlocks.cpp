/*
 * Moves labels, surfaces, reference axes, lines and boxes between a structure's registry and their
 * arrays in a structure object. Each writer walks a list of entity ids, skips those without the
 * needed components, leaves out various values equal to a default, and adds its key only when at
 * least one record came out. Each reader takes a missing key as success and a malformed list as
 * failure, and creates entities through the structure's managers, then fills in their components
 * under registryMutex. Entities made before a failing record stay in the structure, so the caller
 * has to deal with a partly filled one. The offsets passed to the readers displace what is read,
 * as a paste needs.
 */
#include "io/native/JsonBlocks.h"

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
#include "scene/operations/UnitCellEntities.h"
#include "scene/reference/JsonSettingsFile.h"
#include "scene/reference/UnitCellAtoms.h"

namespace nativejson {

// ---- labels and surfaces

void writeLabels(json& out, Structure& structure, const EntityList& list) {
    // No lock is taken here or in the other writers, although they read components straight from
    // the registry.
    const ecs::Registry& registry = structure.registry;
    json labels = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* data = registry.tryGet<Scene::LabelDataComponent>(e);
        // An id without label data gives no record, so records and ids need not match one to one.
        if (data == nullptr) continue;
        json record = json::object();
        if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e)) record["xyz"] = vec3(c->value);
        record["text"] = data->text;
        record["font"] = data->font;
        const auto* style = registry.tryGet<Scene::UnionStyleComponent>(e);
        const std::int32_t type = style != nullptr ? style->value : 0;
        record["style"] = type;
        // The squared length is tested, which saves the root: a shift of (0.3, 0.4, 0) is compared
        // as 0.25. A shift too small to matter is left out, and the reader then sets none.
        if (const auto* sh = registry.tryGet<Scene::SpatialShiftComponent>(e);
            sh != nullptr && sh->value[0] * sh->value[0] + sh->value[1] * sh->value[1] + sh->value[2] * sh->value[2] >= kEps)
            record["shift"] = vec3(sh->value);
        if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) {
            // Distance from opaque black, the colour that goes unwritten. (0, 0, 0, 1) gives 0 and
            // is left out, while half-transparent black gives 0.5 because alpha is measured from
            // 1.
            const double d = std::hypot(c->value[0], c->value[1], c->value[2]) + std::fabs(c->value[3] - 1.0f);
            if (d >= kEps) record["color"] = colorRGBA(c->value);
        }
        // Distance from the centre (0.5, 0.5): a centred label carries no pivot, and one at (0.5,
        // 0) measures 0.5.
        if (std::hypot(data->pivot[0] - 0.5f, data->pivot[1] - 0.5f) >= kEps)
            record["pivot"] = json::array({data->pivot[0], data->pivot[1]});
        if (const auto* r = registry.tryGet<Scene::OSDRotationComponent>(e); r != nullptr && std::fabs(r->value) >= kEps)
            record["rotation"] = roundForJson(r->value, 3);
        // One "fontSize" key serves two units: pixels for type 0, with 48 as the value left out,
        // and scene units for the other types, with 0.4. The number therefore means nothing
        // without "style", which is written for each label.
        const float size = type == 0 ? data->pixelFontSize : data->sceneFontSize;
        if (std::fabs(size - (type == 0 ? 48.0f : 0.4f)) >= kEps) record["fontSize"] = roundForJson(size, 4);
        // A value left out reads back as whatever a newly created label has, so the constants
        // compared here and above have to agree with those defaults.
        if (std::fabs(data->kerning - 1.0f) >= kEps) record["kerning"] = roundForJson(data->kerning, 4);
        if (std::fabs(data->lineSpacing - 1.0f) >= kEps) record["lineSpacing"] = roundForJson(data->lineSpacing, 4);
        writeEntityFlags(record, registry, e, true);
        labels.push_back(std::move(record));
    }
    // With no records the key is absent, which readLabels accepts as an empty list.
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
        // Position and text are the two members a label cannot do without; if either is missing or
        // of the wrong kind, the whole block fails. Most other members are optional and ignored
        // when unreadable.
        if (xyz == nullptr || !readVec3(*xyz, position) || text == nullptr || !text->is_string()) return false;
        std::int32_t type = 0;
        // Clamped rather than refused: 7 becomes 3 and -2 becomes 0. The type has to be known
        // before the position is moved and the label is created, as both depend on it.
        if (const json* v = member(record, "style"); v != nullptr && v->is_number()) type = std::clamp(toInt32(*v), 0, 3);
        if (type == 0) {
            position[0] += screen[0];
            position[1] += screen[1];
        } else if (type != 3) {
            for (std::size_t k = 0; k < 3; ++k) position[k] += offset[k];
        }
        std::array<double, 3> shift{};
        bool hasShift = false;
        // An unreadable shift counts as none and does not fail the label, unlike the shift of a
        // surface.
        if (const json* v = member(record, "shift")) hasShift = readVec3(*v, shift);
        LabelHandle label = structure.labelManager.create(type);
        if (label.isNull()) return false;
        {
            // The label is created before this lock and its flags are read after it. A shared
            // mutex is not recursive, so a call that takes registryMutex itself must stay outside
            // this scope.
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(label.entity);
            label.setCoordinate(position);
            if (hasShift) label.setSpatialShift(Scene::Vec3d{shift[0], shift[1], shift[2]});
            Scene::LabelDataComponent& data = registry.get<Scene::LabelDataComponent>(e);
            data.text = text->get<std::string>();
            if (const json* v = member(record, "font"); v != nullptr && v->is_string()) data.font = v->get<std::string>();
            Scene::Color color{};
            // The colour is stored only when it could be read, so a bad one leaves the label as it
            // was created.
            if (const json* v = member(record, "color"); v != nullptr && readJsonColorRGBA(*v, color))
                registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
            Scene::Vec2f pivot{};
            // Each coordinate is limited by itself: (1.4, -0.2) becomes (1, 0).
            if (const json* v = member(record, "pivot"); v != nullptr && readVec2FromJson(*v, pivot))
                data.pivot = {std::clamp(pivot[0], 0.0f, 1.0f), std::clamp(pivot[1], 0.0f, 1.0f)};
            double value = 0.0;
            // std::clamp hands NaN back unchanged, since its comparisons are false, hence the
            // separate test here and below. The angle is limited, not wrapped: 400 becomes 359.999
            // and -90 becomes 0.
            if (readNumber(record, "rotation", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::OSDRotationComponent>(e, static_cast<float>(std::clamp(value, 0.0, 359.999)));
            // The limits follow the unit chosen by the type. A size of 2 is raised to 4 pixels for
            // an on-screen label but kept as 2 scene units for the others.
            if (readNumber(record, "fontSize", value) && !std::isnan(value)) {
                if (type == 0) label.setLabelPixelFontSize(static_cast<float>(std::clamp(value, 4.0, 512.0)));
                else label.setLabelSceneFontSize(static_cast<float>(std::clamp(value, 0.01, 512.0)));
            }
            data.kerning = clampedNumber(record, "kerning", data.kerning, 0.5f, 2.0f);
            data.lineSpacing = clampedNumber(record, "lineSpacing", data.lineSpacing, 0.5f, 2.0f);
        }
        // Runs once the scope above has released the registry mutex.
        readEntityFlags(record, label, true);
    }
    return true;
}

// Size and grid values are both required for a record. Origin, shift and grid vectors are written
// even when the entity lacks the component, using zeros or the default vectors, whereas the
// appearance members appear only when their component exists.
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
        // The library's value type offers no reserve of its own, so the underlying array is
        // reached by reference; a large grid then does not reallocate while it is filled.
        data.get_ref<json::array_t&>().reserve(values->values.size());
        // Volumetric values go out unrounded, unlike the display numbers below, which pass through
        // roundForJson.
        for (double v : values->values) data.push_back(v);
        record["data"] = std::move(data);
        const auto* origin = registry.tryGet<Scene::OriginComponent>(e);
        record["xyz"] = vec3(origin != nullptr ? origin->value : Scene::Vec3d{});
        const auto* shift = registry.tryGet<Scene::SpatialShiftComponent>(e);
        record["shift"] = vec3(shift != nullptr ? shift->value : Scene::Vec3d{});
        const Scene::SurfaceGridVectorsComponent identity;
        const auto* grid = registry.tryGet<Scene::SurfaceGridVectorsComponent>(e);
        json gridValues = json::array();
        // The three vectors are flattened one after another into nine numbers, the layout
        // readSurfaces undoes with k / 3 and k % 3.
        for (const Scene::Vec3d& v : (grid != nullptr ? grid->value : identity.value))
            for (double c : v) gridValues.push_back(c);
        record["grid"] = std::move(gridValues);
        if (const auto* c = registry.tryGet<Scene::SurfaceColorComponent>(e)) {
            record["positiveColor"] = colorRGB(c->positive);
            record["negativeColor"] = colorRGB(c->negative);
        }
        if (const auto* v = registry.tryGet<Scene::IsoValueComponent>(e)) record["isoValue"] = roundForJson(v->value, 4);
        // Mode 0 is implied by absence; the reader leaves the component as created when the member
        // is missing.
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

// Nearly everything that can fail a record is parsed before the surface is created, so malformed
// input seldom leaves a half-made entity behind. Colours, origin and shift are strict when
// present; opacity, line width and the other display members are optional and limited to their
// ranges.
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
            // A grid needs two points along an axis to enclose any volume, so 1 by 10 by 10 is
            // refused.
            if (n[k] < 2) return false;
        }
        const json* data = member(record, "data");
        // The values must all be in the input, so a huge declared grid is refused before
        // anything is reserved for it.
        const std::uint64_t count = checkedGridPointCount(n[0], n[1], n[2]);
        // The number of values has to match exactly, neither short nor long: a 2 by 3 by 4 grid
        // has 24 points, so 23 or 25 values fail the document. A count of 0 is treated as a
        // refusal.
        if (data == nullptr || !data->is_array() || count == 0 || data->size() != count) return false;
        Scene::GridValues values;
        values.reserve(static_cast<std::size_t>(count));
        for (const json& v : *data) {
            // JSON has no notation for NaN or infinity, and the library dumps either as null, so
            // null is accepted here and read as zero. Any other kind of value that is not a number
            // fails the block.
            if (v.is_null()) values.push_back(0.0);
            else if (v.is_number()) values.push_back(toDouble(v));
            else return false;
        }
        std::array<double, 3> origin{};
        std::array<double, 3> shift{};
        // Absence means zero for both, but a member that is present and unreadable fails the
        // block.
        if (const json* v = member(record, "xyz"); v != nullptr && !readVec3(*v, origin)) return false;
        if (const json* v = member(record, "shift"); v != nullptr && !readVec3(*v, shift)) return false;
        // The displacement goes into the origin alone; adding it to the shift as well would move
        // the surface twice.
        for (std::size_t k = 0; k < 3; ++k) origin[k] += offset[k];
        std::array<Scene::Vec3d, 3> grid = Scene::SurfaceGridVectorsComponent{}.value;
        // A member that is not an array of nine is ignored and the default vectors stay, yet a
        // value inside the nine that is not a number fails the block.
        if (const json* v = member(record, "grid"); v != nullptr && v->is_array() && v->size() == 9) {
            for (std::size_t k = 0; k < 9; ++k) {
                if (!(*v)[k].is_number()) return false;
                // For k = 5 the target is grid[1][2], the third component of the second vector.
                grid[k / 3][k % 3] = toDouble((*v)[k]);
            }
        }
        // Both colours are parsed before the entity exists; the two flags remember which ones the
        // record really gave, so that the other is not overwritten with this local default.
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
            // The dimensions can still be refused here. The early return releases the mutex
            // through the lock's destructor.
            if (!surface.setSurfaceGridSize(n[0], n[1], n[2])) return false;
            if (const json* v = member(record, "mode"); v != nullptr && v->is_number())
                registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, std::clamp(toInt32(*v), 0, 2));
            if (hasPositive || hasNegative) {
                Scene::SurfaceColorComponent own;
                // Starts from the surface's present colours, so a record with only "positiveColor"
                // keeps the negative one, and the reverse.
                if (const auto* current = registry.tryGet<Scene::SurfaceColorComponent>(e)) own = *current;
                if (hasPositive) own.positive = colors.positive;
                if (hasNegative) own.negative = colors.negative;
                registry.emplaceOrReplace<Scene::SurfaceColorComponent>(e, own);
            }
            double value = 0.0;
            // The lower limit is above zero, so an isovalue of 0 or a negative one becomes 0.001;
            // values above 10 become 10.
            if (readNumber(record, "isoValue", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::IsoValueComponent>(e, static_cast<float>(std::clamp(value, 0.001, 10.0)));
            if (readNumber(record, "opacity", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::OpacityComponent>(e, static_cast<float>(std::clamp(value, 0.0, 1.0)));
            if (readNumber(record, "lineWidth", value) && !std::isnan(value))
                registry.emplaceOrReplace<Scene::LineWidthComponent>(e, static_cast<float>(std::clamp(value, 0.0, 0.5)));
            Scene::Color lineColor{};
            if (const json* v = member(record, "lineColor"); v != nullptr && readJsonColorRGBA(*v, lineColor))
                registry.emplaceOrReplace<Scene::LineColorComponent>(e, lineColor);
            // Six numbers fill three pairs: k = 3 goes to range[1][1]. Each is reduced to its low
            // byte and read as signed, so -1 passes through 0xFF and comes out as -1 again. An
            // element that is not a number keeps the component's default.
            if (const json* v = member(record, "repeat"); v != nullptr && v->is_array() && v->size() == 6) {
                Scene::RepeatComponent repeat;
                for (std::size_t k = 0; k < 6; ++k)
                    if ((*v)[k].is_number())
                        repeat.range[k / 2][k % 2] = static_cast<std::int8_t>(static_cast<std::uint8_t>(toInt32((*v)[k]) & 0xFF));
                registry.emplaceOrReplace<Scene::RepeatComponent>(e, repeat);
            }
            // The vector belongs to this record and is not used again, so it is moved to spare a
            // copy of the whole grid. Its length was checked against the same three dimensions
            // that were set above.
            surface.volumetricData() = std::move(values);
            surface.surfaceGridVectors() = grid;
        }
        readEntityFlags(record, surface, true);
        // Comes after the values are in place and with the mutex released. The mutex is then taken
        // anew for the model matrix, which follows the origin, shift and grid vectors set in the
        // block above.
        surface.updateSurfaceMinMax();
        std::unique_lock lock(structure.registryMutex);
        surface.updateSurfaceModelMatrix();
        surface.setUpdateRequest(-1);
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
        // The style component holds the position and sizes, so an entity without it has nothing to
        // write.
        if (style == nullptr) continue;
        json record = json::object();
        // Despite its name the member holds two numbers here, the position on the screen, and
        // readAxes reads it as a pair.
        record["xyz"] = json::array({style->position2D[0], style->position2D[1]});
        const Scene::AxesColorComponent fallback;
        const auto* colors = registry.tryGet<Scene::AxesColorComponent>(e);
        json colorList = json::array();
        // Axes without a colour component write the default colours, so the list is present in
        // each record.
        for (const Scene::Color& c : (colors != nullptr ? colors->colors : fallback.colors)) colorList.push_back(colorRGBA(c));
        record["colors"] = std::move(colorList);
        const auto* display = registry.tryGet<Scene::UnionStyleComponent>(e);
        record["style"] = display != nullptr ? display->value : 0;
        // Only the types 1 and 2 are stored. For any other value the member is absent, and the
        // reader then does no alignment.
        if (const auto* type = registry.tryGet<Scene::AxesTypeComponent>(e);
            type != nullptr && (type->coordinateSystem == 1 || type->coordinateSystem == 2))
            record["type"] = static_cast<int>(type->coordinateSystem);
        // These members are left out at 2.5, 0.12 and 3, and the reader falls back on the style of
        // newly created axes. The constants must therefore agree with the defaults there, or
        // omitted values would read back changed.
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
        // Creation and flags come first, while the registry mutex is free; the lock below then
        // covers the component writes up to its explicit release.
        AxesHandle axes = structure.axesManager.create();
        if (axes.isNull()) return false;
        readEntityFlags(record, axes, true);
        std::unique_lock lock(structure.registryMutex);
        ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(axes.entity);
        // A copy is edited and stored back in one step further down, so members the record lacks
        // keep the values the new axes started with.
        Scene::AxesStyleComponent style;
        if (const auto* current = registry.tryGet<Scene::AxesStyleComponent>(e)) style = *current;
        style.length = clampedNumber(record, "length", style.length, 1.0f, 8.0f);
        if (const json* v = member(record, "style"); v != nullptr && v->is_number())
            registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, std::clamp(toInt32(*v), 0, 2));
        style.width = clampedNumber(record, "width", style.width, 0.01f, 0.3f);
        style.arrowSize = clampedNumber(record, "arrowSize", style.arrowSize, 1.0f, 8.0f);
        Scene::Vec2f point{};
        // The sum is limited after the move: x = 0.95 with a displacement of 0.1 gives 1.05 and is
        // stored as 1. An unreadable position leaves the axes at their starting place, without the
        // displacement.
        if (const json* v = member(record, "xyz"); v != nullptr && readVec2FromJson(*v, point))
            style.position2D = {std::clamp(static_cast<float>(point[0] + screen[0]), 0.0f, 1.0f),
                                std::clamp(static_cast<float>(point[1] + screen[1]), 0.0f, 1.0f)};
        if (const json* v = member(record, "pivot"); v != nullptr && readVec2FromJson(*v, point))
            style.pivot = {std::clamp(point[0], 0.0f, 1.0f), std::clamp(point[1], 0.0f, 1.0f)};
        registry.emplaceOrReplace<Scene::AxesStyleComponent>(e, style);
        // Stays 0 unless the record names type 1 or 2, and decides after the unlock whether the
        // arrows are recomputed.
        std::uint8_t alignment = 0;
        if (const json* v = member(record, "type"); v != nullptr && v->is_number()) {
            const std::int32_t type = toInt32(*v);
            // Other numbers are ignored, not clamped as the style is: a type of 5 leaves the axes
            // unaligned instead of turning into 2.
            if (type == 1 || type == 2) {
                alignment = static_cast<std::uint8_t>(type);
                // The stored component is copied first so that changing the coordinate system does
                // not reset its other fields.
                Scene::AxesTypeComponent stored;
                if (const auto* current = registry.tryGet<Scene::AxesTypeComponent>(e)) stored = *current;
                stored.coordinateSystem = alignment;
                registry.emplaceOrReplace<Scene::AxesTypeComponent>(e, stored);
            }
        }
        if (const json* v = member(record, "colors"); v != nullptr && v->is_array() && v->size() == 3) {
            Scene::AxesColorComponent colors;
            if (const auto* current = registry.tryGet<Scene::AxesColorComponent>(e)) colors = *current;
            // Colours are taken one by one: if the second of three cannot be read, that axis keeps
            // its present colour and the other two still change. A list of another length is
            // ignored as a whole.
            for (std::size_t k = 0; k < 3; ++k) {
                Scene::Color c{};
                if (readJsonColorRGBA((*v)[k], c)) colors.colors[k] = c;
            }
            registry.emplaceOrReplace<Scene::AxesColorComponent>(e, colors);
        }
        // Released by hand because the alignment below works on the whole structure and is
        // executed without this mutex held.
        lock.unlock();
        // The arrows are not stored: cell-aligned axes take them from the cell read before.
        if (alignment != 0) {
            AlignAxes align;
            align.axesType = alignment;
            align.axesEntity = axes.entity;
            align.execute(structure);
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
        // Width is written even without a component, as 0, because readLines refuses a record that
        // has no numeric width. Colour falls back to opaque white, the same value the reader
        // assumes when it is missing.
        record["width"] = roundForJson(width != nullptr ? width->value : 0.0f, 4);
        const auto* color = registry.tryGet<Scene::ColorComponent>(e);
        record["color"] = colorRGBA(color != nullptr ? color->value : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f});
        // Counts of 0 and 1 are left out; the reader likewise acts only on numbers above 1.
        if (data->fragments > 1) record["fragments"] = static_cast<unsigned>(data->fragments);
        writeEntityFlags(record, registry, e, true);
        lines.push_back(std::move(record));
    }
    if (!lines.empty()) out["lines"] = std::move(lines);
}

// Stricter than the other readers here: two points and a width are required, and an unreadable
// colour fails the block instead of being ignored. These checks come before the creation, so a bad
// record adds no line of its own.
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
        // Both ends move by the same amount, which keeps length and direction: a line from (0, 0,
        // 0) to (1, 0, 0) displaced by (2, 0, 0) runs from (2, 0, 0) to (3, 0, 0).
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
                // The count is kept in one byte. 400 is limited to 255, where a plain conversion
                // would wrap it to 144.
                if (auto* data = structure.registry.tryGet<Scene::LineDataComponent>(toEntity(line.entity)))
                    data->fragments = static_cast<std::uint8_t>(std::min(fragments, 255));
            }
        }
        readEntityFlags(record, line, true);
    }
    return true;
}

// Origin, lengths and style are left out at zero, one and 0, the values readBoxes starts from.
// Colour and line width are written whenever the component exists.
void writeBoxes(json& out, Structure& structure, const EntityList& list) {
    const ecs::Registry& registry = structure.registry;
    json boxes = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        // The id is checked for validity first, so one whose entity is gone is skipped, as is an
        // entity that is not a box.
        if (!registry.valid(e) || !registry.contains<Scene::BoxComponent>(e)) continue;
        json record = json::object();
        if (const auto* o = registry.tryGet<Scene::OriginComponent>(e);
            o != nullptr && o->value[0] * o->value[0] + o->value[1] * o->value[1] + o->value[2] * o->value[2] >= kEps)
            record["origin"] = vec3(o->value);
        if (const auto* l = registry.tryGet<Scene::BoxLengthComponent>(e)) {
            // One differing edge is enough to write the three of them: lengths of (1, 1, 2) go out
            // whole, since the reader expects a full triple.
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
    // Without a valid cell there are no fractions to convert to, so lattice boxes then move by the
    // plain offset.
    std::array<double, 3> latticeOffset = offset;
    // A zero offset needs no conversion, so an ordinary document read skips both the cell test and
    // the lock.
    if (offset != std::array<double, 3>{} && hasValidUnitCell(structure)) {
        // Shared, since the cell is only read, and confined to this block: the loop below takes
        // the same mutex exclusively and would block on itself if this one were still held.
        std::shared_lock lock(structure.registryMutex);
        const auto& f = structure.unitCellContext()->fractionalisation;  // column-major
        // Row r of the product, with the element of column c at index 3 * c + r. In a cubic cell
        // with an edge of 4 the diagonal is 0.25, so an offset of (2, 0, 0) becomes (0.5, 0, 0),
        // half a cell.
        for (std::size_t r = 0; r < 3; ++r)
            latticeOffset[r] = f[r] * offset[0] + f[3 + r] * offset[1] + f[6 + r] * offset[2];
    }
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        std::array<double, 3> origin{};
        std::array<double, 3> lengths{1.0, 1.0, 1.0};
        // Absent members leave a unit box at the origin; present but unreadable ones fail the
        // block before a box is created.
        if (const json* o = member(record, "origin"); o != nullptr && !readVec3(*o, origin)) return false;
        if (const json* l = member(record, "lengths"); l != nullptr && !readVec3(*l, lengths)) return false;
        std::int32_t style = 0;
        if (const json* v = member(record, "style"); v != nullptr && v->is_number()) style = std::clamp(toInt32(*v), 0, 2);
        // Style 0 keeps its origin in cell fractions and so needs the converted displacement;
        // using the Cartesian one would move it by that many whole cells.
        const std::array<double, 3>& shift = style == 0 ? latticeOffset : offset;
        if (style != 2)
            for (std::size_t k = 0; k < 3; ++k) origin[k] += shift[k];
        BoxHandle box = structure.boxManager.create();
        if (box.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(box.entity);
            // Origin, lengths and style are set for each box, so these three do not depend on what
            // a newly created box starts with.
            registry.emplaceOrReplace<Scene::OriginComponent>(e, origin);
            registry.emplaceOrReplace<Scene::BoxLengthComponent>(
                e, Scene::Vec3f{static_cast<float>(lengths[0]), static_cast<float>(lengths[1]), static_cast<float>(lengths[2])});
            registry.emplaceOrReplace<Scene::UnionStyleComponent>(e, style);
            double width = 0.0;
            // NaN becomes a width of 0 here, where the line width of a surface ignores it and
            // keeps the existing value. Other numbers are limited to the range 0 to 0.5.
            if (readNumber(record, "width", width))
                registry.emplaceOrReplace<Scene::LineWidthComponent>(e, static_cast<float>(std::isnan(width) ? 0.0 : std::clamp(width, 0.0, 0.5)));
            Scene::Color color{};
            // An unreadable colour is ignored and the box keeps the one it was created with, in
            // contrast to readLines.
            if (const json* c = member(record, "color"); c != nullptr && readJsonColorRGBA(*c, color))
                registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
        }
        // As in the other readers, the flags are applied after the scope above has given up the
        // mutex.
        readEntityFlags(record, box, true);
    }
    return true;
}

// The cached lists of these kinds come newest first; in creation order a document read

}  // namespace nativejson
