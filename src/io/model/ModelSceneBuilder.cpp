/*
 * Turns what a structure's view shows into triangle meshes, grouped by node and material.
 * buildModelScene takes the visibility bits, has the render-list jobs produce instance records,
 * and places a unit solid or a set of ellipse rings per record. Polyhedron faces and isosurfaces
 * are then built straight from the registry. Everything gathers in one NodeMeshes per node, whose
 * take() drops non-finite geometry before the scene gets it. The list and registry locks are taken
 * one after the other, so an entity may vanish between being listed and being read, and the append
 * functions test for that.
 */
#include "io/model/ModelSceneBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "environment/RendererOptions.h"
#include "io/model/SurfaceTriangles.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/InstanceRecord.h"
#include "scene/renderdata/MeshGenerators.h"
#include "scene/renderdata/RenderListBuilders.h"
#include "scene/renderdata/RenderListKind.h"

using Scene::operator+;
using Scene::operator-;
using Scene::operator*;

namespace {

using Scene::Vec3f;

// The values index both the node array in buildModelScene and kModelNodeNames, so the two orders
// must agree. The assertion below checks the count alone.
enum NodeIndex : std::size_t { AtomsNode, BondsNode, PolyhedraNode, SurfacesNode, BoxesNode, LinesNode, VectorsNode };
constexpr std::size_t kNodeCount = 7;
static_assert(std::size(kModelNodeNames) == kNodeCount);

enum class Shape : std::uint8_t { Sphere, Cylinder, Cone, EllipseRings };

// The render lists that become instanced solids, with the node they go to and the
// visibility bit under which the view draws them.
struct InstancedList {
    RenderListKind kind;
    Shape shape;
    NodeIndex node;
    std::uint32_t visibility;
};

// Table order decides mesh order within a node, since a mesh is created when its material first
// turns up. Polyhedron edges come before faces, which are appended after the instanced lists.
constexpr InstancedList kInstancedLists[] = {
    {RenderListKind::Atoms, Shape::Sphere, AtomsNode, Scene::ShowAtoms},
    {RenderListKind::DisplacementEllipses, Shape::EllipseRings, AtomsNode, Scene::ShowAtoms},
    {RenderListKind::Bonds, Shape::Cylinder, BondsNode, Scene::ShowBonds},
    {RenderListKind::PolyhedronEdges, Shape::Cylinder, PolyhedraNode, Scene::ShowPolyhedra},
    {RenderListKind::PolyhedronVertices, Shape::Sphere, PolyhedraNode, Scene::ShowPolyhedra},
    {RenderListKind::SurfaceGridEdges, Shape::Cylinder, SurfacesNode, Scene::ShowSurfaces},
    {RenderListKind::SurfaceGridCorners, Shape::Sphere, SurfacesNode, Scene::ShowSurfaces},
    {RenderListKind::BoxEdges, Shape::Cylinder, BoxesNode, Scene::ShowBoxes},
    {RenderListKind::BoxCorners, Shape::Sphere, BoxesNode, Scene::ShowBoxes},
    {RenderListKind::Lines, Shape::Cylinder, LinesNode, Scene::ShowLines},
    {RenderListKind::VectorShafts, Shape::Cylinder, VectorsNode, Scene::ShowVectors},
    {RenderListKind::VectorHeads, Shape::Cone, VectorsNode, Scene::ShowVectors},
};

// The vector heads' cone, as the view's mesh has it.
constexpr float kConeRadius = 0.70710677f;

bool finite(const Vec3f& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A zero vector, or one holding NaN, fails the length test and gives +z, so there is no division
// by zero.
Vec3f unit(const Vec3f& v) {
    const float length = std::sqrt(Scene::dot(v, v));
    return length > 0.0f ? v * (1.0f / length) : Vec3f{0.0f, 0.0f, 1.0f};
}

// Red is the lowest byte, so alpha is the top one: 0x80FF0000 becomes 0xFFFF0000. Meshes are keyed
// on the full value, so this also keeps opaque objects of one colour together.
std::uint32_t opaqueColor(std::uint32_t rgba) { return rgba | 0xFF000000u; }

// The unit solids the view's instance transforms place: the sphere of radius 1, the
// capped cylinder of radius 1 from z = -0.5 to 0.5 and the head cone, with fewer facets
// for many instances.
class UnitShapes {
public:
    // The count is the total over all instanced lists, as one set of solids serves the whole
    // scene. The limits are inclusive: 20000 instances still get level 9 and 16 segments, 20001
    // get level 6 and 8 segments, and beyond 200000 the sphere level falls to 3.
    explicit UnitShapes(std::size_t instances) {
        const std::uint32_t sphereLevel = instances <= 20000 ? 9 : instances <= 200000 ? 6 : 3;
        const std::uint16_t segments = instances <= 20000 ? 16 : 8;
        PositionMesh sphere;
        generateSphere(sphere, {sphereLevel, 1.0f});
        for (const PositionVertex& v : sphere.vertices) sphere_.vertices.push_back({v.position, unit(v.position)});
        sphere_.indices = sphere.indices;
        generateCylinder(cylinder_, {segments, 1, 1.0f, 1.0f, 1.0f, 1});
        generateCone(cone_, {1.0f, kConeRadius, segments});
    }

    const PositionNormalMesh& of(Shape shape) const {
        switch (shape) {
        case Shape::Sphere: return sphere_;
        case Shape::Cylinder: return cylinder_;
        case Shape::Cone:
        case Shape::EllipseRings: return cone_;
        }
        return sphere_;
    }

private:
    PositionNormalMesh sphere_;
    PositionNormalMesh cylinder_;
    PositionNormalMesh cone_;
};

// Replaces unusable normals in place and rebuilds the mesh only when some position is not finite.
// Needs one normal per position, as both are read with the same index.
void dropNonFinite(ModelMesh& mesh) {
    for (Vec3f& n : mesh.normals)
        if (!finite(n)) n = {0.0f, 0.0f, 1.0f};
    if (std::all_of(mesh.positions.begin(), mesh.positions.end(), finite)) return;
    constexpr std::uint32_t kUnused = 0xFFFFFFFFu;
    std::vector<std::uint32_t> remap(mesh.positions.size(), kUnused);
    ModelMesh kept;
    kept.material = mesh.material;
    // Vertices are renumbered in order of first use by a kept triangle. With vertex 1 bad,
    // triangles (0,1,2) and (0,2,3) leave just the second, stored as (0,1,2) over three vertices.
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const std::uint32_t* t = &mesh.indices[i];
        if (!finite(mesh.positions[t[0]]) || !finite(mesh.positions[t[1]]) || !finite(mesh.positions[t[2]])) continue;
        for (int k = 0; k < 3; ++k) {
            if (remap[t[k]] == kUnused) {
                remap[t[k]] = static_cast<std::uint32_t>(kept.positions.size());
                kept.positions.push_back(mesh.positions[t[k]]);
                kept.normals.push_back(mesh.normals[t[k]]);
            }
            kept.indices.push_back(remap[t[k]]);
        }
    }
    mesh = std::move(kept);
}

// The meshes of one node, one per material, in the order their materials first appear.
class NodeMeshes {
public:
    // The reference points into a vector that grows with new materials, so it holds only until the
    // next call that adds one. Callers finish with it before asking again.
    ModelMesh& mesh(const ModelMaterial& material) {
        // Bit 32 carries the double-sided flag above the colour: 0xFF0000FF seen from both sides
        // gives 0x1FF0000FF, so the same colour seen from one side stays a separate mesh.
        const std::uint64_t key = (std::uint64_t{material.doubleSided} << 32) | material.color;
        const auto [it, added] = index_.try_emplace(key, meshes_.size());
        if (added) {
            meshes_.emplace_back();
            meshes_.back().material = material;
        }
        return meshes_[it->second];
    }
    // A grid or document with values that are not numbers must not leave them in a file.
    std::vector<ModelMesh> take() {
        for (ModelMesh& mesh : meshes_) dropNonFinite(mesh);
        // Must follow the clean-up above, which can empty a mesh. The vector is then moved out
        // while index_ keeps its entries, so take() has to be the last call on an object.
        std::erase_if(meshes_, [](const ModelMesh& m) { return m.indices.empty(); });
        return std::move(meshes_);
    }

private:
    std::map<std::uint64_t, std::size_t> index_;
    std::vector<ModelMesh> meshes_;
};

// A solid placed by an instance record: positions through the record's transform, normals
// through its inverse transpose; a mirroring transform has its triangles turned round.
void appendInstance(ModelMesh& mesh, const PositionNormalMesh& shape, const InstanceRecord& r) {
    const Vec3f c0 = r.column0;
    const Vec3f c1{r.column1[0], r.column1[1], r.column1[2]};
    const Vec3f c2{r.column2[0], r.column2[1], r.column2[2]};
    const Vec3f c3{r.column3[0], r.column3[1], r.column3[2]};
    if (!finite(c0) || !finite(c1) || !finite(c2) || !finite(c3)) return;
    // These are the columns of the inverse transpose times the determinant, so no division is
    // needed; unit() removes the scale and side the sign. Stretching x by 2 gives k0 = (1,0,0), k1
    // = (0,2,0), k2 = (0,0,2), and a normal along (1,1,0) turns towards (1,2,0), still
    // perpendicular to its stretched face.
    const Vec3f k0 = Scene::cross(c1, c2), k1 = Scene::cross(c2, c0), k2 = Scene::cross(c0, c1);
    const float det = Scene::dot(c0, k0);
    // A collapsed transform, such as a cylinder of zero length, has no volume to draw. The negated
    // comparison also rejects a NaN determinant, which overflowing products can give.
    if (!(std::fabs(det) > 1e-30f)) return;
    const float side = det > 0.0f ? 1.0f : -1.0f;
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (const PositionNormalVertex& v : shape.vertices) {
        const Vec3f& p = v.position;
        mesh.positions.push_back(c0 * p[0] + c1 * p[1] + c2 * p[2] + c3);
        const Vec3f& n = v.normal;
        mesh.normals.push_back(unit((k0 * n[0] + k1 * n[1] + k2 * n[2]) * side));
    }
    for (std::size_t i = 0; i + 2 < shape.indices.size(); i += 3) {
        const std::uint32_t a = base + shape.indices[i];
        const std::uint32_t b = base + shape.indices[i + 1];
        const std::uint32_t c = base + shape.indices[i + 2];
        if (det > 0.0f) mesh.indices.insert(mesh.indices.end(), {a, b, c});
        else mesh.indices.insert(mesh.indices.end(), {a, c, b});
    }
}

// The three rings of a displacement ellipsoid, one in each principal plane, as bands as
// wide as the line width asks (in hundredths of an ångström), the way the view draws them.
void appendEllipseRings(ModelMesh& mesh, const InstanceRecord& r) {
    constexpr std::uint32_t kSegments = 40;
    // For rings the columns are read as axis directions and the fourth components as their
    // lengths, with the line width in the last column. The first length is packed as a half float.
    const std::array<Vec3f, 3> axes{r.column0, Vec3f{r.column1[0], r.column1[1], r.column1[2]},
                                    Vec3f{r.column2[0], r.column2[1], r.column2[2]}};
    const std::array<float, 3> lengths{halfToFloat(r.column0w), r.column1[3], r.column2[3]};
    const Vec3f centre{r.column3[0], r.column3[1], r.column3[2]};
    // Widths under 1 count as 1, and a width of 2 gives an offset of 0.02 Å. A NaN width passes
    // through std::max in this argument order and is caught by the next test.
    const float band = std::max(r.column3[3], 1.0f) * 0.01f;
    if (!finite(centre) || !std::isfinite(band)) return;
    for (std::size_t w = 0; w < 3; ++w) {
        const std::size_t u = (w + 1) % 3, v = (w + 2) % 3;
        const Vec3f axisU = unit(axes[u]) * lengths[u];
        const Vec3f axisV = unit(axes[v]) * lengths[v];
        const Vec3f axisW = unit(axes[w]);
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        for (std::uint32_t k = 0; k < kSegments; ++k) {
            const double angle = 6.283185307179586 * k / kSegments;
            const Vec3f radial = axisU * static_cast<float>(std::cos(angle)) + axisV * static_cast<float>(std::sin(angle));
            const Vec3f out = unit(radial);
            for (const float edge : {1.0f, -1.0f}) {
                // The outer edge moves outwards and along +w, the inner one inwards and along -w,
                // so the band is tilted and shows some width both face-on and edge-on.
                mesh.positions.push_back(centre + radial + out * (edge * band) + axisW * (edge * band));
                mesh.normals.push_back(out);
            }
        }
        for (std::uint32_t k = 0; k < kSegments; ++k) {
            // Step k owns two vertices, the outer at a and the inner at a + 1. The remainder joins
            // step 39 back to step 0, so a ring has 80 vertices and 80 triangles.
            const std::uint32_t a = base + 2 * k, b = base + 2 * ((k + 1) % kSegments);
            mesh.indices.insert(mesh.indices.end(), {a, a + 1, b, b, a + 1, b + 1});
        }
    }
}

struct BuiltList {
    const InstancedList* list;
    bool opaque;
    std::vector<InstanceRecord> records;
};

// Both sides of every instanced list the scene shows, as the render-data jobs build them.
std::vector<BuiltList> buildInstancedLists(const std::weak_ptr<Structure>& structure, const RendererOptions& options,
                                           std::uint32_t visibility) {
    std::vector<BuiltList> built;
    for (const InstancedList& list : kInstancedLists) {
        if ((visibility & list.visibility) == 0) continue;
        for (const std::uint16_t slot : {std::uint16_t{0}, std::uint16_t{1}}) {
            const std::uint16_t id = renderListId(list.kind, slot);
            const std::vector<std::uint32_t> ids = gatherRenderList(id, structure, options);
            if (ids.empty()) continue;
            BuiltList b{&list, slot == 0, {}};
            if (buildRenderList(id, structure, ids, b.records) && !b.records.empty()) built.push_back(std::move(b));
        }
    }
    return built;
}

void appendPolyhedra(Structure& structure, bool transparency, NodeMeshes& meshes) {
    // The ids are copied before the registry lock is taken, so the two locks are not held
    // together. An entity can be deleted in between, hence the checks on each id below.
    const std::vector<std::uint32_t> ids = structure.entityLists.copy(&EntityListCache::visiblePolyhedra);
    std::shared_lock lock(structure.registryMutex);
    const ecs::Registry& registry = structure.registry;
    for (const std::uint32_t id : ids) {
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e) || registry.contains<Scene::DeletedComponent>(e) ||
            !registry.contains<Scene::VisibleComponent>(e))
            continue;
        const auto* hull = registry.tryGet<Scene::PolyhedronHullComponent>(e);
        if (hull == nullptr || hull->status != 1 || hull->faces.empty()) continue;
        Vec3f origin{};
        if (const auto* c = registry.tryGet<Scene::CoordinateComponent>(e)) origin = Scene::toFloat(c->value);
        Scene::Color colour{1.0f, 1.0f, 1.0f, 1.0f};
        if (const auto* c = registry.tryGet<Scene::ColorComponent>(e)) colour = c->value;
        const bool opaque = colour[3] >= 1.0f;
        if (!opaque && !transparency) continue;
        std::uint32_t rgba = packColorRgba8(colour);
        if (opaque) rgba = opaqueColor(rgba);
        const bool flat = registry.contains<Scene::FlatShadingComponent>(e);
        ModelMesh& mesh = meshes.mesh({rgba, false});
        const auto corner = [&](std::uint16_t index) {
            return index < hull->vertices.size() ? hull->vertices[index] : Vec3f{};
        };
        for (const Scene::PolyhedronFace& face : hull->faces) {
            if (face.indices.size() < 3) continue;
            const Vec3f faceNormal = unit(face.normal);
            const auto vertex = [&](const Vec3f& relative) {
                // Hull corners are relative to the polyhedron's origin, so unit(relative) gives
                // smooth normals pointing away from it. Corners are added anew for each face,
                // which lets flat shading give every face its own normal.
                mesh.positions.push_back(origin + relative);
                mesh.normals.push_back(flat ? faceNormal : unit(relative));
                return static_cast<std::uint32_t>(mesh.positions.size() - 1);
            };
            // A fan about the face's centre, as the view draws faces of five corners and more.
            Vec3f centre{};
            for (const std::uint16_t index : face.indices) centre = centre + corner(index);
            centre = centre * (1.0f / static_cast<float>(face.indices.size()));
            std::vector<std::uint32_t> ring;
            for (const std::uint16_t index : face.indices) ring.push_back(vertex(corner(index)));
            const auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
                const Vec3f cross = Scene::cross(mesh.positions[b] - mesh.positions[a], mesh.positions[c] - mesh.positions[a]);
                // Drops triangles with repeated or collinear corners, and NaN as well through the
                // negated form. The rest are turned to agree with the face normal, so the corners
                // may be listed either way round.
                if (!(Scene::dot(cross, cross) > 1e-20f)) return;
                if (Scene::dot(cross, faceNormal) < 0.0f) std::swap(b, c);
                mesh.indices.insert(mesh.indices.end(), {a, b, c});
            };
            // Three corners give one triangle, four give two split along the diagonal from corner
            // 0 to corner 2. Larger faces share an added middle vertex: a pentagon gets six
            // vertices and five triangles.
            if (ring.size() <= 4) {
                triangle(ring[0], ring[1], ring[2]);
                if (ring.size() == 4) triangle(ring[0], ring[2], ring[3]);
                continue;
            }
            const std::uint32_t middle = vertex(centre);
            for (std::size_t k = 0; k < ring.size(); ++k) triangle(middle, ring[k], ring[(k + 1) % ring.size()]);
        }
    }
}

struct SurfaceSource {
    SurfaceComputeParams params;
    Scene::RepeatComponent repeat;
    std::array<Vec3f, 3> spans{};
    const Scene::GridValues* values = nullptr;
};

void appendSheet(ModelMesh& mesh, const SurfaceSheet& sheet, const Scene::Mat4f& model) {
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (std::size_t i = 0; i < sheet.gridPositions.size(); ++i) {
        mesh.positions.push_back(Scene::transformPoint(model, sheet.gridPositions[i]));
        // Normals are not transformed here: extractIsosurface has already turned them, and the
        // repeated placements differ from the model by a translation alone.
        mesh.normals.push_back(sheet.normals[i]);
    }
    for (const std::uint32_t index : sheet.indices) mesh.indices.push_back(base + index);
}

void appendSurfaces(Structure& structure, bool transparency, NodeMeshes& meshes) {
    const std::vector<std::uint32_t> ids = structure.entityLists.copy(&EntityListCache::visibleSurfaces);
    for (const std::uint32_t id : ids) {
        const SurfaceHandle handle(&structure, id);
        // Read before the lock below is taken, so the surface may be gone once the registry is
        // locked; the validity test covers that.
        SurfaceSource source{makeSurfaceComputeParams(handle), {}, {}, nullptr};
        if (source.params.visible == 0) continue;
        if (source.params.opaque == 0 && !transparency) continue;
        // Held until this surface is finished, because the grid values are read in place from the
        // registry's component while the sheets are extracted.
        std::shared_lock lock(structure.registryMutex);
        const ecs::Registry& registry = structure.registry;
        const ecs::Entity e = toEntity(id);
        if (!registry.valid(e) || registry.contains<Scene::DeletedComponent>(e)) continue;
        const auto* data = registry.tryGet<Scene::SurfaceVolumetricDataComponent>(e);
        if (data == nullptr) continue;
        if (const auto* repeat = registry.tryGet<Scene::RepeatComponent>(e)) source.repeat = *repeat;
        const Scene::Mat4f& model = source.params.modelMatrix;
        // A repetition moves by the whole grid length, points - 1 steps, as each model column is
        // one step. With 11 points and a step of 0.5 Å the span is 5 Å, so the last plane of one
        // cell meets the first of the next.
        for (std::size_t axis = 0; axis < 3; ++axis) {
            const std::uint32_t points = source.params.gridSize[axis];
            const float steps = points > 0 ? static_cast<float>(points - 1) : 0.0f;
            for (std::size_t r = 0; r < 3; ++r) source.spans[axis][r] = model[axis * 4 + r] * steps;
        }
        // Phase 0 is the positive lobe and phase 1 the negative one, each with its own colour. A
        // level the grid does not reach gives no indices and creates no mesh.
        for (const std::uint32_t phase : {0u, 1u}) {
            SurfaceSheet sheet;
            extractIsosurface(source.params, data->values, phase, sheet);
            if (sheet.indices.empty()) continue;
            const Scene::Color colour = phase == 0 ? source.params.positiveColor : source.params.negativeColor;
            std::uint32_t rgba = packColorRgba8(colour);
            if (source.params.opaque != 0) rgba = opaqueColor(rgba);
            ModelMesh& mesh = meshes.mesh({rgba, true});
            const auto& r = source.repeat.range;
            // Once per repetition cell, as the view draws the surface.
            for (int i = r[0][0]; i < r[0][1]; ++i)
                for (int j = r[1][0]; j < r[1][1]; ++j)
                    for (int k = r[2][0]; k < r[2][1]; ++k) {
                        // Elements 12 to 14 are the translation of the column-major matrix. Range
                        // ends are exclusive, so 0 to 2 gives two copies along an axis, each with
                        // its own vertices, and an empty range gives none.
                        Scene::Mat4f placed = model;
                        for (std::size_t row = 0; row < 3; ++row)
                            placed[12 + row] += float(i) * source.spans[0][row] + float(j) * source.spans[1][row] +
                                                float(k) * source.spans[2][row];
                        appendSheet(mesh, sheet, placed);
                    }
        }
    }
}

} // namespace

ModelScene buildModelScene(const std::weak_ptr<Structure>& reference, const RendererOptions& options) {
    ModelScene scene;
    const std::shared_ptr<Structure> structure = reference.lock();
    if (!structure) return scene;
    std::uint32_t visibility = 0;
    {
        // The scope releases the lock before the list jobs run. Visibility is a snapshot, so the
        // same bits govern all kinds even if one is toggled meanwhile.
        std::shared_lock lock(structure->registryMutex);
        const Scene::SceneContext& context = *structure->sceneContext();
        visibility = context.visibility;
        scene.name = context.name.empty() ? context.tag : context.name;
    }
    const bool transparency = options.hasOption(RendererOption::Transparency);

    std::vector<BuiltList> lists = buildInstancedLists(reference, options, visibility);
    // UnitShapes needs the total to choose its facets, so all lists are built before the first one
    // is appended.
    std::size_t instances = 0;
    for (const BuiltList& list : lists) instances += list.records.size();
    const UnitShapes shapes(instances);

    std::array<NodeMeshes, kNodeCount> nodes;
    for (const BuiltList& list : lists) {
        const PositionNormalMesh& shape = shapes.of(list.list->shape);
        for (const InstanceRecord& record : list.records) {
            const std::uint32_t rgba = list.opaque ? opaqueColor(record.color) : record.color;
            if (list.list->shape == Shape::EllipseRings)
                appendEllipseRings(nodes[list.list->node].mesh({rgba, true}), record);
            else
                appendInstance(nodes[list.list->node].mesh({rgba, false}), shape, record);
        }
    }
    // Frees the instance records before the polyhedron and surface geometry needs memory of its
    // own.
    lists.clear();
    if ((visibility & Scene::ShowPolyhedra) != 0) appendPolyhedra(*structure, transparency, nodes[PolyhedraNode]);
    if ((visibility & Scene::ShowSurfaces) != 0) appendSurfaces(*structure, transparency, nodes[SurfacesNode]);

    for (std::size_t i = 0; i < kNodeCount; ++i) {
        std::vector<ModelMesh> meshes = nodes[i].take();
        if (!meshes.empty()) scene.nodes.push_back({kModelNodeNames[i], std::move(meshes)});
    }
    return scene;
}

bool drawsModelGeometry(Structure& structure) {
    std::uint32_t visibility = 0;
    {
        std::shared_lock lock(structure.registryMutex);
        visibility = structure.sceneContext()->visibility;
    }
    EntityListCache& lists = structure.entityLists;
    const std::pair<std::uint32_t, const EntityList EntityListCache::*> kinds[] = {
        {Scene::ShowAtoms, &EntityListCache::visibleAtoms},       {Scene::ShowBonds, &EntityListCache::visibleBonds},
        {Scene::ShowPolyhedra, &EntityListCache::visiblePolyhedra}, {Scene::ShowSurfaces, &EntityListCache::visibleSurfaces},
        {Scene::ShowBoxes, &EntityListCache::visibleBoxes},       {Scene::ShowLines, &EntityListCache::visibleLines},
        {Scene::ShowVectors, &EntityListCache::visibleVectors},
    };
    // Held over the whole loop, as the lists are tested in place and not copied. The first shown
    // kind with a non-empty list settles the answer.
    std::lock_guard lock(lists.updateMutex);
    for (const auto& [bit, list] : kinds)
        if ((visibility & bit) != 0 && !(lists.*list).empty()) return true;
    return false;
}
