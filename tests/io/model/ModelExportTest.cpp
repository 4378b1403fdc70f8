/*
 * Checks the export of a structure to GLB and USD text. buildModelScene turns the loaded rutile
 * example into a ModelScene of named nodes with meshes, writeGlb and writeUsda serialise it, and
 * the modeltest readers parse the output back for comparison with the structure's registry or with
 * each other. Tests that need an isosurface first add a grid, then set its iso value and opacity,
 * then execute ApplyPendingUpdate, and build the scene last. An external validator also judges
 * some of the GLB files.
 */
#include "io/IoTestSupport.h"
#include "io/model/ModelFileReaders.h"

#include "environment/RendererOptions.h"
#include "io/model/GlbWriter.h"
#include "io/model/ModelSceneBuilder.h"
#include "io/model/SurfaceTriangles.h"
#include "io/model/UsdaWriter.h"
#include "io/readers/CubeReader.h"
#include "io/readers/VolumetricGrid.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/Tags.h"
#include "scene/entities/AtomMatrices.h"
#include "scene/renderdata/InstanceRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <set>

namespace {

using modeltest::Glb;
using modeltest::GlbPrimitive;

// Renderer options that set just the transparency switch. The tests rely on it in two ways:
// without it a translucent surface is left out, and a translucent atom is written unblended.
class Options : public RendererOptions {
public:
    explicit Options(bool transparency) { setOption(RendererOption::Transparency, transparency); }
};

std::string rutilePath() { return std::string(VX_PROGRAM_DIR) + "/Examples/Rutile.jvxr"; }

// Starts inside out, so the first point added sets both corners. If no point is added, lo stays
// above hi, and the bounds checks in the rutile test fail instead of passing on nothing.
struct Extent {
    std::array<float, 3> lo{1e30f, 1e30f, 1e30f};
    std::array<float, 3> hi{-1e30f, -1e30f, -1e30f};
    void add(const std::array<float, 3>& p) {
        for (std::size_t k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
};

// The atoms' Cartesian extent grown by each atom's drawn size (its ellipsoid's longest
// axis bounds it), and the colours the view gives them.
struct AtomFacts {
    // Positions alone. The gap between this and bound on one side is the drawn reach of the atoms
    // there, and the rutile test takes its tolerance from it.
    Extent centres;
    Extent bound;
    // Packed colours with the alpha byte set to 255, so atoms that differ in alpha alone share one
    // entry.
    std::set<std::uint32_t> colors;
    std::size_t count = 0;
};

// Collects the expected values straight from the registry, without going through the scene
// builder, so that the comparison with the exported meshes means something.
AtomFacts atomFacts(Structure& structure) {
    AtomFacts facts;
    std::size_t incomplete = 0;
    // The ids are copied before the lock is taken. Position, matrix and colour are then read under
    // one shared lock and belong to the same state of the structure.
    const std::vector<std::uint32_t> ids = iotest::listOf(structure, &EntityListCache::visibleAtoms);
    std::shared_lock lock(structure.registryMutex);
    for (const std::uint32_t id : ids) {
        const auto* position = structure.registry.tryGet<Scene::CoordinateComponent>(toEntity(id));
        const std::optional<Scene::Mat4f> model = Scene::atomModelMatrix(structure, id);
        const auto* color = structure.registry.tryGet<Scene::ColorComponent>(toEntity(id));
        // Such atoms are counted and reported once after the loop, so a single message gives their
        // number and the remaining atoms still enter the facts.
        if (position == nullptr || !model || color == nullptr) {
            ++incomplete;
            continue;
        }
        const Scene::Vec3f c = Scene::toFloat(position->value);
        // The unit sphere through the model matrix reaches as far along axis k as row k is long.
        const Scene::Mat4f& m = *model;
        std::array<float, 3> reach{};
        // The matrix is stored by columns, so row k is the elements k, 4 + k and 8 + k. Take half
        // axes 2, 1, 1 turned by 45 degrees about z: row x is 1.41, -0.71, 0 and the reach is the
        // root of 2.5, about 1.58. That is tighter than the longest axis, 2.
        for (std::size_t k = 0; k < 3; ++k) reach[k] = std::sqrt(m[k] * m[k] + m[4 + k] * m[4 + k] + m[8 + k] * m[8 + k]);
        facts.centres.add(c);
        facts.bound.add({c[0] - reach[0], c[1] - reach[1], c[2] - reach[2]});
        facts.bound.add({c[0] + reach[0], c[1] + reach[1], c[2] + reach[2]});
        // Setting the top byte also keeps each entry nonzero, which lets the rutile test use 0 for
        // "no colour matched".
        facts.colors.insert(packColorRgba8(color->value) | 0xFF000000u);
        ++facts.count;
    }
    EXPECT_EQ(incomplete, 0u) << "atoms without a position, size or colour";
    return facts;
}

std::vector<std::string> nodeNames(const nlohmann::json& document) {
    std::vector<std::string> names;
    // A document without a "nodes" key gives an empty list instead of an exception.
    for (const nlohmann::json& node : document.value("nodes", nlohmann::json::array()))
        names.push_back(node["name"].get<std::string>());
    return names;
}

std::vector<std::string> nodeNames(const ModelScene& scene) {
    std::vector<std::string> names;
    for (const ModelNode& node : scene.nodes) names.push_back(node.name);
    return names;
}

// Writes the scene and parses it back. Because the function returns a value it cannot use the
// ASSERT macros, so a failure is recorded with EXPECT and the caller goes on with an empty Glb.
Glb glbOf(const ModelScene& scene) {
    const std::optional<std::vector<char>> bytes = writeGlb(scene);
    EXPECT_TRUE(bytes.has_value());
    std::optional<Glb> glb = bytes ? modeltest::readGlb(*bytes) : std::nullopt;
    EXPECT_TRUE(glb.has_value()) << "not a GLB container";
    return glb ? std::move(*glb) : Glb{};
}

// Writes the file and has the Khronos validator read it: no errors and no warnings.
void expectValid(const ModelScene& scene, const iotest::TempFolder& folder, const std::string& name) {
    // The ASSERT macros leave just this function; the calling test carries on after a failure
    // here.
    const std::optional<std::vector<char>> bytes = writeGlb(scene);
    ASSERT_TRUE(bytes.has_value());
    const std::string path = folder.path(name);
    // The stream is a temporary, so it is destroyed at the end of this statement. That flushes and
    // closes the file before the validator opens it.
    std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    const modeltest::ValidatorReport validation = modeltest::validateWithKhronos(path);
    VX_REQUIRE_VALIDATOR(validation);
    EXPECT_EQ(validation.errors(), 0) << validation.report["issues"].dump(2);
    EXPECT_EQ(validation.warnings(), 0) << validation.report["issues"].dump(2);
}

// A spherical Gaussian blob on a cubic grid of `n` points and spacing `step` around `centre`;
// `sign` -1 makes it a hole, which the negative surface shows.
std::uint32_t addBlobSurface(Structure& structure, const Scene::Vec3d& centre, std::uint32_t n, double step,
                             double sigma, double sign) {
    VolumetricGrid grid;
    grid.size = {n, n, n};
    grid.steps = {{{step, 0, 0}, {0, step, 0}, {0, 0, step}}};
    // n points span n - 1 steps: 25 points at 0.2 cover 4.8, so half is 2.4 and the centre falls
    // on point 12 of each axis. With an even n the centre lies between two points.
    const double half = step * (n - 1) / 2.0;
    grid.origin = {centre[0] - half, centre[1] - half, centre[2] - half};
    // Widening the first factor makes the whole product 64-bit where size_t is, so large grids do
    // not wrap at 32 bits.
    grid.values.resize(std::size_t{n} * n * n);
    for (std::uint32_t x = 0; x < n; ++x)
        for (std::uint32_t y = 0; y < n; ++y)
            for (std::uint32_t z = 0; z < n; ++z) {
                const double dx = x * step - half, dy = y * step - half, dz = z * step - half;
                // The index runs fastest along z and slowest along x: for n = 25 the point (1, 2,
                // 3) is (25 + 2) * 25 + 3 = 678. The values peak at sign times 1 in the centre and
                // fall towards 0 outside.
                grid.values[(std::size_t{x} * n + y) * n + z] = sign * std::exp(-(dx * dx + dy * dy + dz * dz) / (sigma * sigma));
            }
    // The blob always shows at its iso values, so the reader's warnings stay empty.
    CubeReader reader;
    return addGridSurface(reader, structure, std::move(grid));
}

// Takes the exclusive lock itself, so the caller must not hold the registry mutex. The callers
// execute ApplyPendingUpdate once their surfaces are set, before they build a scene.
void setSurface(Structure& structure, std::uint32_t id, float iso, float opacity) {
    SurfaceHandle surface(&structure, id);
    std::unique_lock lock(structure.registryMutex);
    surface.setIsoValue(iso);
    // emplaceOrReplace works whether or not the surface already has the component, so a surface
    // may be set more than once.
    structure.registry.emplaceOrReplace<Scene::OpacityComponent>(toEntity(id), opacity);
    structure.registry.emplaceOrReplace<Scene::VisibleComponent>(toEntity(id));
}

// Changes just the given bits: with the visibility at 7, switching bit 2 off leaves 5, and
// switching it on again gives back 7.
void setVisibility(Structure& structure, std::uint32_t bits, bool on) {
    std::unique_lock lock(structure.registryMutex);
    std::uint32_t& visibility = structure.sceneContext()->visibility;
    visibility = on ? (visibility | bits) : (visibility & ~bits);
}

TEST(ModelExport, TheRutileExampleGivesItsKindsWithTheAtomsWhereAndHowTheViewDrawsThem) {
    iotest::Loaded loaded = iotest::load(rutilePath());
    const std::shared_ptr<Structure> rutile = loaded.structure();
    ASSERT_NE(rutile, nullptr) << rutilePath();
    const AtomFacts facts = atomFacts(*rutile);
    // With no atoms the two colour sets compared below would both be empty and equal, so their
    // presence is required first.
    ASSERT_GT(facts.count, 0u);

    const ModelScene scene = buildModelScene(rutile, Options(true));
    const Glb glb = glbOf(scene);
    const std::vector<std::string> names = nodeNames(glb.document);
    // Equal lists mean that the writer keeps the scene's nodes in order and neither adds nor drops
    // one.
    EXPECT_EQ(names, nodeNames(scene));
    for (const char* kind : {"Atoms", "Bonds", "Cell and Boxes"})
        EXPECT_NE(std::find(names.begin(), names.end(), kind), names.end()) << kind;
    EXPECT_EQ(glb.document["scenes"][0]["nodes"].size(), names.size()) << "every node is in the scene";

    // The atoms fill the structure's Cartesian extent, grown by their drawn sizes.
    Extent atoms;
    std::set<std::uint32_t> colors;
    for (const GlbPrimitive& p : modeltest::primitivesOfNode(glb, "Atoms")) {
        if (p.doubleSided) continue; // the displacement rings
        for (const auto& v : p.positions) atoms.add(v);
        // The material's colour is one of the atoms', through the writer's conversion.
        std::uint32_t rgba = 0;
        for (const std::uint32_t candidate : facts.colors) {
            // The material stores linear factors, not packed bytes, so each candidate colour is
            // converted the same way before comparison. Alpha is compared too, which means the
            // atoms must have been written as opaque.
            const std::array<double, 4> f = linearColorFactors(candidate);
            bool same = true;
            for (std::size_t k = 0; k < 4; ++k) same = same && std::fabs(f[k] - p.baseColor[k]) < 1e-9;
            if (same) rgba = candidate;
        }
        EXPECT_NE(rgba, 0u) << "a colour no atom has";
        colors.insert(rgba);
        EXPECT_FALSE(p.blended);
    }
    // Equality works in both directions: the loop above catches a foreign colour, and this line
    // catches an atom colour that no mesh uses.
    EXPECT_EQ(colors, facts.colors);
    for (std::size_t k = 0; k < 3; ++k) {
        // A mesh made of flat triangles can fall a little short of the true ellipsoid but should
        // not stick out of it. Hence the two tolerances: 0.001 outwards, but 5 percent of the
        // reach inwards, which is 0.025 for a reach of 0.5. The reach on the high side scales the
        // low side's check as well.
        const float reach = facts.bound.hi[k] - facts.centres.hi[k];
        EXPECT_LE(atoms.hi[k], facts.bound.hi[k] + 1e-3f) << "axis " << k;
        EXPECT_GE(atoms.hi[k], facts.bound.hi[k] - 0.05f * reach) << "axis " << k;
        EXPECT_GE(atoms.lo[k], facts.bound.lo[k] - 1e-3f) << "axis " << k;
        EXPECT_LE(atoms.lo[k], facts.bound.lo[k] + 0.05f * reach) << "axis " << k;
    }
    // The declared bounds are the data's, as the format requires.
    const nlohmann::json& first = glb.document["meshes"][0]["primitives"][0];
    // The primitive names its position accessor by index. That accessor's min and max are compared
    // with bounds recomputed from the decoded positions.
    const nlohmann::json& accessor = glb.document["accessors"][first["attributes"]["POSITION"].get<int>()];
    Extent declared;
    for (const auto& v : modeltest::vec3Accessor(glb, first["attributes"]["POSITION"].get<int>())) declared.add(v);
    for (std::size_t k = 0; k < 3; ++k) {
        // The comparison is exact, so the bounds written as JSON text must read back to the very
        // same floats.
        EXPECT_EQ(accessor["min"][k].get<float>(), declared.lo[k]);
        EXPECT_EQ(accessor["max"][k].get<float>(), declared.hi[k]);
    }

    iotest::TempFolder folder;
    expectValid(scene, folder, "rutile.glb");
}

// The oracle itself: a mesh naming a vertex it lacks must be reported, or a passing
// check above would mean nothing.
TEST(ModelExport, TheValidatorFindsAnIndexBeyondTheVertices) {
    ModelScene scene;
    ModelMesh mesh;
    mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.normals = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    // The vertices are numbered 0 to 2, so 3 is the first index out of range.
    mesh.indices = {0, 1, 3};
    scene.nodes.push_back({"Atoms", {mesh}});
    const std::optional<std::vector<char>> bytes = writeGlb(scene);
    // The writer does not check indices: it has to produce bytes for this mesh, or there would be
    // no file for the validator to reject.
    ASSERT_TRUE(bytes.has_value());
    iotest::TempFolder folder;
    const std::string path = folder.path("broken.glb");
    std::ofstream(path, std::ios::binary).write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    const modeltest::ValidatorReport validation = modeltest::validateWithKhronos(path);
    VX_REQUIRE_VALIDATOR(validation);
    EXPECT_GT(validation.errors(), 0);
}

TEST(ModelExport, AGridSurfaceLiesOnItsIsoValueWithBothSignsAndItsOpacity) {
    iotest::Loaded loaded = iotest::load(rutilePath());
    const std::shared_ptr<Structure> s = loaded.structure();
    ASSERT_NE(s, nullptr);
    // exp(-r²/σ²) = 0.5 at r = σ √ln 2.
    const double sigma = 1.2;
    const Scene::Vec3d centre{1.0, 1.5, 0.5};
    // Both grids reach 2.4 from their centres, far beyond the surface radius of about 1.0, so each
    // surface closes inside its grid. Along x the first grid ends at 3.4 and the second starts at
    // 4.6, so the two do not overlap.
    const std::uint32_t blob = addBlobSurface(*s, centre, 25, 0.2, sigma, 1.0);
    const std::uint32_t hole = addBlobSurface(*s, {centre[0] + 6, centre[1], centre[2]}, 25, 0.2, sigma, -1.0);
    setSurface(*s, blob, 0.5f, 0.6f);
    setSurface(*s, hole, 0.5f, 1.0f);
    ApplyPendingUpdate{}.execute(*s);

    const ModelScene scene = buildModelScene(s, Options(true));
    const Glb glb = glbOf(scene);
    const std::vector<GlbPrimitive> surfaces = modeltest::primitivesOfNode(glb, "Surfaces");
    // Each grid has values of one sign: the blob never gets down to -0.5 and the hole never up to
    // 0.5. That leaves one mesh per grid instead of two.
    ASSERT_EQ(surfaces.size(), 2u) << "the blob's positive and the hole's negative surface";
    // Here 1.2 times 0.8326, about 0.999.
    const double radius = sigma * std::sqrt(std::log(2.0));
    Scene::Color positive, negative;
    {
        // The block limits the lock to the two colour reads, so the second scene further down is
        // built with it released.
        std::shared_lock lock(s->registryMutex);
        positive = SurfaceHandle(s.get(), blob).positiveSurfaceColorRGBA();
        negative = SurfaceHandle(s.get(), hole).negativeSurfaceColorRGBA();
    }
    for (const GlbPrimitive& p : surfaces) {
        ASSERT_FALSE(p.positions.empty());
        // The blob's lies round the first centre, the hole's six ångström further along x.
        const bool ofBlob = p.positions[0][0] < centre[0] + 3.0;
        // The limit of centre + 3 in x, which is 4, lies midway between the two centres at 1 and
        // 7. With a radius of about 1 a single vertex is enough to tell which surface this is.
        const Scene::Vec3d c = ofBlob ? centre : Scene::Vec3d{centre[0] + 6, centre[1], centre[2]};
        for (std::size_t v = 0; v < p.positions.size(); ++v) {
            const double dx = p.positions[v][0] - c[0], dy = p.positions[v][1] - c[1], dz = p.positions[v][2] - c[2];
            const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
            // The tolerance is a quarter of the 0.2 grid step, so vertices must lie between the
            // grid points rather than snap to them.
            ASSERT_NEAR(r, radius, 0.05) << "vertex " << v;
            // Out of the blob (and out of the hole): along the radius.
            const double along = (p.normals[v][0] * dx + p.normals[v][1] * dy + p.normals[v][2] * dz) / r;
            // For a unit normal, 0.9 allows a tilt of about 26 degrees from the radius. The values
            // rise outwards at the hole and fall outwards at the blob, so the sign has to be
            // handled for each surface.
            ASSERT_GT(along, 0.9) << "vertex " << v;
        }
        // Counter-clockwise about the outward normals.
        for (std::size_t t = 0; t + 2 < p.indices.size(); t += 3) {
            const auto& a = p.positions[p.indices[t]];
            const auto& b = p.positions[p.indices[t + 1]];
            const auto& d = p.positions[p.indices[t + 2]];
            const Scene::Vec3f face = Scene::cross(Scene::Vec3f{b[0] - a[0], b[1] - a[1], b[2] - a[2]},
                                                   Scene::Vec3f{d[0] - a[0], d[1] - a[1], d[2] - a[2]});
            // Just the sign matters: the cross product follows the vertex order and is measured
            // against the direction from the centre to the first corner. A triangle without area
            // gives 0 and fails as well.
            const double out = face[0] * (a[0] - c[0]) + face[1] * (a[1] - c[1]) + face[2] * (a[2] - c[2]);
            ASSERT_GT(out, 0.0) << "triangle " << t / 3;
        }
        EXPECT_TRUE(p.doubleSided);
        // The expected colour is packed to 8 bits before conversion, so the exported factors have
        // to carry the same rounding to agree within 1e-9.
        const std::uint32_t rgba = packColorRgba8(ofBlob ? positive : negative);
        const std::array<double, 4> factors = linearColorFactors(rgba);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(p.baseColor[k], factors[k], 1e-9) << "blob " << ofBlob;
        EXPECT_EQ(p.blended, ofBlob) << "opacity 0.6 blends, 1 does not";
    }

    iotest::TempFolder folder;
    expectValid(scene, folder, "surfaces.glb");

    // Without transparency the view leaves the translucent surface out, and so does the file.
    const ModelScene opaque = buildModelScene(s, Options(false));
    const auto it = std::find_if(opaque.nodes.begin(), opaque.nodes.end(),
                                 [](const ModelNode& n) { return n.name == "Surfaces"; });
    ASSERT_NE(it, opaque.nodes.end());
    // The one mesh left is the hole's, whose opacity is 1; the node itself stays because it still
    // has something to show.
    EXPECT_EQ(it->meshes.size(), 1u);
}

TEST(ModelExport, OnlyTheKindsTheSceneShowsAreWritten) {
    iotest::Loaded loaded = iotest::load(rutilePath());
    const std::shared_ptr<Structure> s = loaded.structure();
    ASSERT_NE(s, nullptr);
    struct Case {
        std::uint32_t hidden;
        const char* missing;
    } cases[] = {
        {Scene::ShowBonds, "Bonds"},
        {Scene::ShowBoxes, "Cell and Boxes"},
        {Scene::ShowAtoms, "Atoms"},
    };
    for (const Case& c : cases) {
        // One kind is hidden at a time and shown again at the end of the pass, so each case starts
        // from the same scene. The checks between are EXPECTs, which do not leave the loop before
        // that happens.
        setVisibility(*s, c.hidden, false);
        const std::vector<std::string> names = nodeNames(buildModelScene(s, Options(true)));
        EXPECT_EQ(std::find(names.begin(), names.end(), c.missing), names.end()) << c.missing;
        // Hiding one kind must not empty the scene, otherwise the missing name would prove
        // nothing.
        EXPECT_FALSE(names.empty());
        setVisibility(*s, c.hidden, true);
    }
    // This clears all the bits and is not undone, so it has to come after the cases above.
    setVisibility(*s, 0xFFFFFFFFu, false);
    EXPECT_TRUE(buildModelScene(s, Options(true)).empty()) << "nothing shown, nothing written";
    // A weak pointer that never had a structure gives an empty scene, not a crash.
    EXPECT_TRUE(buildModelScene(std::weak_ptr<Structure>{}, Options(true)).empty());
}

TEST(ModelExport, TranslucentAtomsBlendOnlyWhileTheViewBlends) {
    iotest::Loaded loaded = iotest::load(rutilePath());
    const std::shared_ptr<Structure> s = loaded.structure();
    ASSERT_NE(s, nullptr);
    const std::vector<std::uint32_t> atoms = iotest::listOf(*s, &EntityListCache::visibleAtoms);
    ASSERT_FALSE(atoms.empty());
    {
        // The exclusive lock ends with this block, before the lambda below builds its scenes.
        std::unique_lock lock(s->registryMutex);
        // A copy is changed and written back, so the atom keeps its red, green and blue and just
        // the alpha becomes one half.
        Scene::Color c = s->registry.get<Scene::ColorComponent>(toEntity(atoms[0])).value;
        c[3] = 0.5f;
        s->registry.emplaceOrReplace<Scene::ColorComponent>(toEntity(atoms[0]), c);
    }
    // Builds a fresh scene for each setting from the same structure, so a difference in the count
    // comes from the option alone.
    const auto atomsBlended = [&](bool transparency) {
        const Glb glb = glbOf(buildModelScene(s, Options(transparency)));
        std::size_t blended = 0;
        for (const GlbPrimitive& p : modeltest::primitivesOfNode(glb, "Atoms")) blended += p.blended ? 1 : 0;
        return blended;
    };
    // Not an exact number, since how many meshes the translucent atom is split into is left open.
    EXPECT_GE(atomsBlended(true), 1u);
    EXPECT_EQ(atomsBlended(false), 0u);
}

TEST(ModelExport, TheUsdTextReadsBackToTheMeshesOfTheGlb) {
    iotest::Loaded loaded = iotest::load(rutilePath());
    const std::shared_ptr<Structure> s = loaded.structure();
    ASSERT_NE(s, nullptr);
    // At iso value 0.4 the surface has the radius 0.8 times the root of ln 2.5, about 0.77, well
    // inside the grid's half width of 1.375. Its opacity of 0.5 gives the comparison below a mesh
    // that is not opaque.
    const std::uint32_t blob = addBlobSurface(*s, {1.0, 1.0, 1.0}, 12, 0.25, 0.8, 1.0);
    setSurface(*s, blob, 0.4f, 0.5f);
    ApplyPendingUpdate{}.execute(*s);
    const ModelScene scene = buildModelScene(s, Options(true));
    // Both files come from the same scene object, so a mismatch below points to a writer or a
    // reader and not to the scene builder.
    const Glb glb = glbOf(scene);

    std::string error;
    const std::optional<modeltest::UsdLayer> layer = modeltest::UsdaReader(writeUsda(scene)).read(error);
    ASSERT_TRUE(layer.has_value()) << error;
    // Coordinates are in ångström, 1e-10 metres. The tolerance has to be this small because a
    // usual one such as 1e-6 would accept 0 too.
    EXPECT_NEAR(layer->metadata.at("metersPerUnit").number(), 1e-10, 1e-25);
    ASSERT_EQ(layer->prims.size(), 1u);
    const modeltest::UsdPrim& root = layer->prims[0];
    EXPECT_EQ(layer->metadata.at("defaultPrim").text(), root.name);
    // All nodes hang below one root prim, which is also the default prim, so its children are
    // counted against the nodes of the GLB.
    ASSERT_EQ(root.children.size(), glb.document["nodes"].size());

    // Narrows the parsed numbers to float. The exact comparisons that follow therefore ask the
    // text to carry enough digits to give back the same floats.
    const auto floats3 = [](const modeltest::UsdValue& v) {
        std::vector<std::array<float, 3>> out;
        for (const modeltest::UsdValue& t : v.list())
            out.push_back({static_cast<float>(t.list()[0].number()), static_cast<float>(t.list()[1].number()),
                           static_cast<float>(t.list()[2].number())});
        return out;
    };
    std::size_t meshes = 0;
    for (const nlohmann::json& node : glb.document["nodes"]) {
        const std::string name = node["name"].get<std::string>();
        // A USD name cannot hold blanks, so the node "Cell and Boxes" has to be looked up as
        // Cell_and_Boxes.
        const modeltest::UsdPrim* xform = root.child(usdIdentifier(name, "Node"));
        ASSERT_NE(xform, nullptr) << name;
        EXPECT_EQ(xform->type, "Xform");
        const std::vector<GlbPrimitive> primitives = modeltest::primitivesOfNode(glb, name);
        ASSERT_EQ(xform->children.size(), primitives.size()) << name;
        // Meshes have no shared key between the two formats and are paired by position, so both
        // writers must keep the scene's order. The counter meshes runs on across the nodes.
        for (std::size_t i = 0; i < primitives.size(); ++i, ++meshes) {
            const modeltest::UsdPrim& mesh = xform->children[i];
            const GlbPrimitive& p = primitives[i];
            ASSERT_EQ(mesh.type, "Mesh");
            EXPECT_EQ(floats3(*mesh.attributes.at("points").value), p.positions) << mesh.name;
            EXPECT_EQ(floats3(*mesh.attributes.at("normals").value), p.normals) << mesh.name;
            EXPECT_EQ(mesh.attributes.at("normals").metadata.at("interpolation").text(), "vertex");
            std::vector<std::uint32_t> indices;
            for (const modeltest::UsdValue& v : mesh.attributes.at("faceVertexIndices").value->list())
                indices.push_back(static_cast<std::uint32_t>(v.number()));
            EXPECT_EQ(indices, p.indices) << mesh.name;
            // There is one count per face and each is 3, so three times their number must equal
            // the number of indices.
            const auto& counts = mesh.attributes.at("faceVertexCounts").value->list();
            EXPECT_EQ(counts.size() * 3, p.indices.size());
            EXPECT_TRUE(std::all_of(counts.begin(), counts.end(), [](const auto& c) { return c.number() == 3; }));
            const auto& color = mesh.attributes.at("primvars:displayColor").value->list().at(0).list();
            // The displayed colour is a single entry for the whole mesh and holds the same linear
            // factors as the GLB material; alpha travels separately as the opacity.
            for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(color[k].number(), p.baseColor[k], 1e-6);
            EXPECT_NEAR(mesh.attributes.at("primvars:displayOpacity").value->list().at(0).number(), p.baseColor[3], 1e-6);
            EXPECT_EQ(mesh.attributes.at("doubleSided").value->number() != 0, p.doubleSided);
            EXPECT_TRUE(mesh.attributes.at("doubleSided").uniform);
            const std::vector<std::array<float, 3>> extent = floats3(*mesh.attributes.at("extent").value);
            // The extent is recomputed from the GLB's positions, so it is checked against the data
            // and not against another declared value.
            Extent e;
            for (const auto& v : p.positions) e.add(v);
            EXPECT_EQ(extent.at(0), e.lo);
            EXPECT_EQ(extent.at(1), e.hi);
        }
    }
    EXPECT_GE(meshes, 4u) << "atoms of two colours, bonds, the cell and the surface at least";
}

TEST(ModelExport, UsdNamesAreIdentifiers) {
    const struct {
        const char* name;
        const char* id;
    } cases[] = {
        {"Rutile", "Rutile"},
        {"Cell and Boxes", "Cell_and_Boxes"},
        {"9-ring", "_9_ring"},
        {"", "Structure"},
        {"Ti\xC3\xA9\"}", "Ti____"},
    };
    // Replacement works byte by byte: after Ti, the two bytes of the accented letter, the quote
    // and the brace give four underscores. A leading digit gets an underscore in front, and an
    // empty name takes the fallback.
    for (const auto& c : cases) EXPECT_EQ(usdIdentifier(c.name, "Structure"), c.id) << c.name;
}

TEST(ModelExport, TheSameSceneGivesTheSameBytesAndAnEmptySceneStillAFile) {
    iotest::Loaded loaded = iotest::load(rutilePath());
    ASSERT_NE(loaded.structure(), nullptr);
    const ModelScene scene = buildModelScene(loaded.structure(), Options(true));
    // The second scene is built anew, so the builder as well as the writer must give a stable
    // order and add nothing that changes from run to run.
    EXPECT_EQ(writeGlb(scene), writeGlb(buildModelScene(loaded.structure(), Options(true))));
    // An empty scene is valid input for the writer: it gives a container that can be read back,
    // not a missing result.
    const std::optional<std::vector<char>> empty = writeGlb(ModelScene{});
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(modeltest::readGlb(*empty).has_value());
}

TEST(ModelExport, IsosurfacesOfDegenerateGridsAreEmpty) {
    SurfaceComputeParams params;
    params.isoValue = 0.5f;
    params.inverseGrid = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    const std::vector<double> values(8, 1.0);
    // One sheet serves all the calls, so each call must clear what the last one left. The final
    // check depends on that, as it follows a call that stored a triangle.
    SurfaceSheet sheet;
    const struct {
        std::array<std::uint32_t, 3> size;
        std::size_t values;
    } cases[] = {
        {{1, 2, 4}, 8},  // a flat grid has no cubes
        {{2, 2, 2}, 7},  // fewer values than points
        {{2, 2, 2}, 8},  // every corner inside: no cut edge
    };
    for (const auto& c : cases) {
        params.gridSize = c.size;
        // The span can be shorter than the array, which is how the second case offers 7 values for
        // a grid of 8 points.
        extractIsosurface(params, std::span<const double>(values.data(), c.values), 0, sheet);
        EXPECT_TRUE(sheet.indices.empty());
    }
    // One corner above the level: one triangle round it, in the structure's frame.
    std::vector<double> corner(8, 0.0);
    // Only the three edges from this corner go from 1 to 0. Each is cut halfway at the level 0.5,
    // at (0.5, 0, 0), (0, 0.5, 0) and (0, 0, 0.5), so the coordinates of each vertex add up to
    // 0.5.
    corner[0] = 1.0;
    params.gridSize = {2, 2, 2};
    extractIsosurface(params, corner, 0, sheet);
    ASSERT_EQ(sheet.indices.size(), 3u);
    for (const auto& p : sheet.gridPositions) EXPECT_NEAR(p[0] + p[1] + p[2], 0.5f, 1e-6f);
    // The argument 1 asks for the negative surface at -0.5, and the values here are 0 or 1.
    extractIsosurface(params, corner, 1, sheet);
    EXPECT_TRUE(sheet.indices.empty()) << "no value below -0.5";
}

} // namespace
