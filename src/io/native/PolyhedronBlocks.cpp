/*
 * Converts the polyhedra of a structure to and from the "polyhedra" array of a JSON document. The
 * writer turns hull corners into absolute positions and names the parent atom by its place in the
 * atom list, since entity ids mean nothing in another session. The reader checks a whole record
 * before it creates an entity for it, then fills in the components, the parent, the hull and the
 * flags in that order.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "io/native/JsonBlocks.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/reference/JsonSettingsFile.h"

namespace nativejson {

// `atoms` must have the order in which the atoms are written to the same document, because "atom"
// is an index into it. The function takes no lock itself.
void writePolyhedra(json& out, Structure& structure, const EntityList& list, const EntityList& atoms) {
    const ecs::Registry& registry = structure.registry;
    json polyhedra = json::array();
    for (std::uint32_t id : list) {
        const ecs::Entity e = toEntity(id);
        const auto* position = registry.tryGet<Scene::CoordinateComponent>(e);
        if (position == nullptr) continue;
        json record = json::object();
        json vertices = json::array();
        if (const auto* hull = registry.tryGet<Scene::PolyhedronHullComponent>(e)) {
            // Hull corners are stored as float offsets from the polyhedron's position. With the
            // position (1, 2, 3) and a corner (0.5, 0, 0) the document gets (1.5, 2, 3).
            for (const Scene::Vec3f& v : hull->vertices)
                vertices.push_back(vec3({position->value[0] + static_cast<double>(v[0]),
                                         position->value[1] + static_cast<double>(v[1]),
                                         position->value[2] + static_cast<double>(v[2])}));
        }
        record["vertices"] = std::move(vertices);
        record["xyz"] = vec3(position->value);
        const auto* color = registry.tryGet<Scene::ColorComponent>(e);
        record["color"] = colorRGBA(color != nullptr ? color->value : Scene::Color{1.0f, 1.0f, 1.0f, 1.0f});
        if (const auto* v = registry.tryGet<Scene::LineWidthComponent>(e)) record["lineWidth"] = roundForJson(v->value, 4);
        if (const auto* v = registry.tryGet<Scene::LineColorComponent>(e)) record["lineColor"] = colorRGBA(v->value);
        if (const auto* parent = registry.tryGet<Scene::ParentComponent>(e); parent != nullptr && !isNullEntity(parent->parent)) {
            // With atoms {7, 9, 12} a parent 12 is written as 2. A parent that is not in the list
            // is left out, and the polyhedron reads back without one.
            const auto it = std::find(atoms.begin(), atoms.end(), parent->parent);
            if (it != atoms.end()) record["atom"] = static_cast<std::uint64_t>(it - atoms.begin());
        }
        writeEntityFlags(record, registry, e, true, true);
        polyhedra.push_back(std::move(record));
    }
    if (!polyhedra.empty()) out["polyhedra"] = std::move(polyhedra);
}

bool readPolyhedra(const json& in, Structure& structure, const std::vector<std::uint32_t>& atomIds,
                   const std::array<double, 3>& offset) {
    const json* list = member(in, "polyhedra");
    if (list == nullptr) return true;
    if (!list->is_array()) return false;
    for (const json& record : *list) {
        if (!record.is_object()) return false;
        std::array<double, 3> position{};
        const json* p = member(record, "xyz");
        if (p == nullptr || !readVec3(*p, position)) return false;
        // The offset moves the centre and, below, each corner alike, so the shape is kept.
        for (std::size_t k = 0; k < 3; ++k) position[k] += offset[k];

        const json* corners = member(record, "vertices");
        if (corners == nullptr || !corners->is_array()) return false;
        std::vector<Scene::Vec3f> vertices;
        vertices.reserve(corners->size());
        for (const json& corner : *corners) {
            std::array<double, 3> v{};
            if (!readVec3(corner, v)) return false;
            vertices.push_back({static_cast<float>(v[0] + offset[0]), static_cast<float>(v[1] + offset[1]),
                                static_cast<float>(v[2] + offset[2])});
        }

        Scene::Color color{1.0f, 1.0f, 1.0f, 1.0f};
        if (const json* v = member(record, "color"); v != nullptr && !readJsonColorRGBA(*v, color)) return false;
        Scene::Color lineColor{};
        const json* lineColorValue = member(record, "lineColor");
        if (lineColorValue != nullptr && !readJsonColorRGBA(*lineColorValue, lineColor)) return false;
        double lineWidth = 0.0;
        // A NaN width counts as absent, which also keeps it away from std::clamp below.
        const bool hasLineWidth = readNumber(record, "lineWidth", lineWidth) && !std::isnan(lineWidth);
        std::uint32_t parent = kNullEntity;
        if (const json* v = member(record, "atom"); v != nullptr && v->is_number()) {
            const std::uint32_t index = toUint32(*v);
            // `atomIds` maps the written index to the entity made for that atom. An index past its
            // end leaves the polyhedron without a parent instead of failing the document.
            if (index < atomIds.size()) parent = atomIds[index];
        }

        // Nothing of this record has touched the structure up to here, so a malformed record
        // leaves no half-made polyhedron. Those of earlier records are already in place when a
        // later one fails.
        PolyhedronHandle polyhedron = structure.polyhedronManager.create();
        if (polyhedron.isNull()) return false;
        {
            std::unique_lock lock(structure.registryMutex);
            ecs::Registry& registry = structure.registry;
            const ecs::Entity e = toEntity(polyhedron.entity);
            registry.emplaceOrReplace<Scene::ColorComponent>(e, color);
            registry.emplaceOrReplace<Scene::CoordinateComponent>(e, position);
            if (hasLineWidth)
                registry.emplaceOrReplace<Scene::LineWidthComponent>(e, static_cast<float>(std::clamp(lineWidth, 0.0, 0.5)));
            if (lineColorValue != nullptr) registry.emplaceOrReplace<Scene::LineColorComponent>(e, lineColor);
        }
        if (!isNullEntity(parent) && parent != polyhedron.entity) EntityHandle(&structure, parent).addChild(polyhedron);
        // The corners are handed over as absolute positions, after the centre was stored above. An
        // empty array is valid: the writer makes one for a polyhedron without a hull.
        if (!vertices.empty()) {
            std::unique_lock lock(structure.registryMutex);
            polyhedron.setPolyhedronHull(vertices);
        }
        readEntityFlags(record, polyhedron, true);
    }
    return true;
}

}  // namespace nativejson
