/*
 * Checks which entities gatherRenderList puts in each render list, and in what order. The
 * table-driven cases build a small structure with named entities, ask for one list id, and compare
 * the result with the named entities taken in the order of the cached visible lists. Separate
 * tests build their own structures: a large one gathered with two thread limits, a grid of bonds
 * compared with BondHandle, and a short row of atoms for order. One test gathers after the
 * structure's owner is gone. Where a structure is filled, rebuildEntityLists must run after its
 * entities are created and before the gather, because the lists start from that cache.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "RenderDataTestSupport.h"
#include "environment/RendererOptions.h"
#include "scene/EntityHandle.h"
#include "scene/ParallelChunks.h"
#include "scene/components/CommonComponents.h"
#include "scene/renderdata/GatherTasks.h"
#include "scene/renderdata/RenderListKind.h"

namespace {

using namespace renderdatatest;
using Names = std::set<std::string>;

// One entity of each case the rules tell apart, named for what it shows.
class GatherFixture {
public:
    // Atoms come first because bond() finds its ends by name in ids, and ids.at throws for a name
    // not yet added. In each pair or group the entities differ only in what one rule looks at,
    // such as 0.999 against 1.0 for the opaque limit, so a wrong result points to a single rule.
    GatherFixture() : s(makeStructure()) {
        atom("C", 6, 1.0f);
        atom("C translucent", 6, 0.999f);
        atom("C alpha 1.5", 6, 1.5f);
        atom("H", 1, 1.0f);
        atom("ellipsoid lines", 6, 1.0f, 2);
        atom("ellipsoid lines translucent", 6, 0.5f, 2);
        atom("style 6", 6, 1.0f, 6);
        bond("C-C", "C", "C alpha 1.5");
        bond("C-H", "C", "H");
        bond("C-C translucent", "C", "C translucent");

        ids["box"] = s->boxManager.create().entity;
        ids["box translucent"] = s->boxManager.create().entity;
        // Alpha sits in a different place for each type: boxes take a ColorComponent, polyhedra
        // and surfaces a LineColorComponent, and lines get theirs as an argument of create. The
        // plain box, polyhedron and surface get no colour here, so they also show that the colour
        // they start with counts as opaque.
        put<Scene::ColorComponent>(*s, ids["box translucent"], Scene::Color{1, 1, 1, 0.5f});
        ids["line"] = s->lineManager.create({0, 0, 0}, {1, 0, 0}, {1, 0, 0, 1}, 0.1f).entity;
        ids["line translucent"] = s->lineManager.create({0, 0, 0}, {1, 0, 0}, {1, 0, 0, 0.2f}, 0.1f).entity;
        ids["polyhedron"] = s->polyhedronManager.create().entity;
        ids["polyhedron alpha 1.5"] = s->polyhedronManager.create().entity;
        put<Scene::LineColorComponent>(*s, ids["polyhedron alpha 1.5"], Scene::Color{0, 0, 0, 1.5f});
        ids["surface"] = s->surfaceManager.create().entity;
        ids["surface translucent"] = s->surfaceManager.create().entity;
        put<Scene::LineColorComponent>(*s, ids["surface translucent"], Scene::Color{0, 0, 0, 0.5f});
        vector("vector", 1.0f, 1);
        vector("vector alpha 1.5", 1.5f, 1);
        vector("vector style 0", 1.0f, 0);
        vector("vector style 5", 1.0f, 5);
        vector("vector style 4 translucent", 0.999f, 4);
        // Must stay the last step: expectList builds its expectation from the cached lists, so an
        // entity created after this call would not be in them.
        s->entityLists.rebuildEntityLists();
    }

    // The gather's result, which must be exactly the named entities in cache order.
    void expectList(std::uint16_t id, const Names& names, bool transparency) {
        // The expected list is made by walking the cache and keeping the named entities, not by
        // walking the names, since a std::set would give alphabetical order. The vectors are then
        // compared element by element, so a missing, extra, repeated or swapped entity fails. A
        // name that the fixture does not hold makes ids.at throw rather than being passed over.
        RendererOptions options;
        options.setOption(RendererOption::Transparency, transparency);
        const std::vector<std::uint32_t> got = gatherRenderList(id, s, options);
        std::vector<std::uint32_t> expected;
        for (const std::uint32_t e : cachedOrder()) {
            for (const auto& name : names)
                if (ids.at(name) == e) expected.push_back(e);
        }
        EXPECT_EQ(got, expected) << "list " << id << " expected " << describe(expected) << " got " << describe(got);
    }

    // Public because the tests reach in: one clears the hydrogen flag on its context, another
    // resets the pointer to end the structure's life.
    std::shared_ptr<Structure> s;
    std::map<std::string, std::uint32_t> ids;

private:
    // The x position is the number of entities so far, so atoms stand 1 apart in order of
    // creation: "C" at 0, "C translucent" at 1, "C alpha 1.5" at 2, "H" at 3. The three bonds are
    // therefore 2, 3 and 1 long. Inserting an atom ahead of these changes those lengths, which
    // matters because a bond enclosed by its atoms' spheres is left out of the bond lists.
    void atom(const std::string& name, std::uint8_t z, float alpha, std::int32_t style = 0) {
        const auto e = s->atomManager.create(z, {static_cast<double>(ids.size()), 0.0, 0.0}, name).entity;
        put<Scene::ColorComponent>(*s, e, Scene::Color{0.5f, 0.5f, 0.5f, alpha});
        put<Scene::UnionStyleComponent>(*s, e, style);
        ids[name] = e;
    }
    void bond(const std::string& name, const std::string& a, const std::string& b) {
        ids[name] = s->bondManager.create(ids.at(a), ids.at(b), 1, BondCreateMode::Plain).entity;
    }
    // All vectors share one place and direction, so only alpha and style can decide which list
    // takes them.
    void vector(const std::string& name, float alpha, std::int32_t style) {
        const auto e = s->vectorManager.create({0, 0, 0}, {0, 0, 1}).entity;
        put<Scene::ColorComponent>(*s, e, Scene::Color{0, 0, 1, alpha});
        put<Scene::UnionStyleComponent>(*s, e, style);
        ids[name] = e;
    }
    // Joins the seven cached lists into one sequence. Each row of the table expects entities of a
    // single type, so only the order inside one cached list affects a comparison, not the order in
    // which the types are joined here.
    std::vector<std::uint32_t> cachedOrder() {
        std::vector<std::uint32_t> all;
        for (auto list : {&EntityListCache::visibleAtoms, &EntityListCache::visibleBonds, &EntityListCache::visibleBoxes,
                          &EntityListCache::visibleLines, &EntityListCache::visiblePolyhedra,
                          &EntityListCache::visibleSurfaces, &EntityListCache::visibleVectors}) {
            const auto part = s->entityLists.copy(list);
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }
    // Turns entity ids back into fixture names for the failure message. GoogleTest evaluates the
    // streamed text only when the comparison fails, so the nested search costs nothing in a
    // passing run.
    std::string describe(const std::vector<std::uint32_t>& list) const {
        std::string text;
        for (const auto e : list)
            for (const auto& [name, id] : ids)
                if (id == e) text += "[" + name + "]";
        return text;
    }
};

// One row asks for one list under one pair of switches. The name becomes part of the test's name,
// so it has to be unique and made of letters, digits and underscores only.
struct GatherCase {
    const char* name;
    std::uint16_t listId;
    bool transparency;
    bool showHydrogen;
    Names expected;
};

// These two sets must be defined above kGatherCases, which copies them during its own
// initialisation; objects in one source file are initialised from top to bottom. The atom set
// leaves out "style 6", which is not expected in any list.
const Names kAllAtomsDrawn{"C", "C translucent", "C alpha 1.5", "H", "ellipsoid lines", "ellipsoid lines translucent"};
const Names kAllVectors{"vector", "vector alpha 1.5", "vector style 0", "vector style 5", "vector style 4 translucent"};

// A list id is eight times the kind plus a slot, where slot 0 is opaque and slot 1 transparent. So
// 17 is kind 2, bonds, slot 1, and 89 is kind 11, vector heads, slot 1. The last rows probe the
// edges: 95 is 11 * 8 + 7, a slot without a gather, and 96 is 12 * 8, the first id past the last
// kind. Both must give an empty list.
const GatherCase kGatherCases[] = {
    // Transparency off: every opaque list keeps all its other rules allow, every transparent list is empty.
    {"off_atoms_opaque_keeps_translucent_atoms", 0, false, true, kAllAtomsDrawn},
    {"off_ellipses_opaque_keeps_style_2_only", 8, false, true, {"ellipsoid lines", "ellipsoid lines translucent"}},
    {"off_bonds_opaque_keeps_all", 16, false, true, {"C-C", "C-H", "C-C translucent"}},
    {"off_box_edges_keep_all", 24, false, true, {"box", "box translucent"}},
    {"off_box_corners_keep_all", 32, false, true, {"box", "box translucent"}},
    {"off_lines_keep_all", 40, false, true, {"line", "line translucent"}},
    {"off_polyhedron_edges_keep_all", 48, false, true, {"polyhedron", "polyhedron alpha 1.5"}},
    {"off_polyhedron_vertices_keep_all", 56, false, true, {"polyhedron", "polyhedron alpha 1.5"}},
    {"off_surface_edges_keep_all", 64, false, true, {"surface", "surface translucent"}},
    {"off_surface_corners_keep_all", 72, false, true, {"surface", "surface translucent"}},
    {"off_vector_shafts_keep_all", 80, false, true, kAllVectors},
    {"off_vector_heads_drop_styles_0_and_5", 88, false, true,
     {"vector", "vector alpha 1.5", "vector style 4 translucent"}},
    {"off_atoms_transparent_empty", 1, false, true, {}},
    {"off_ellipses_transparent_empty", 9, false, true, {}},
    {"off_bonds_transparent_empty", 17, false, true, {}},
    {"off_box_edges_transparent_empty", 25, false, true, {}},
    {"off_box_corners_transparent_empty", 33, false, true, {}},
    {"off_lines_transparent_empty", 41, false, true, {}},
    {"off_polyhedron_edges_transparent_empty", 49, false, true, {}},
    {"off_polyhedron_vertices_transparent_empty", 57, false, true, {}},
    {"off_surface_edges_transparent_empty", 65, false, true, {}},
    {"off_surface_corners_transparent_empty", 73, false, true, {}},
    {"off_vector_shafts_transparent_empty", 81, false, true, {}},
    {"off_vector_heads_transparent_empty", 89, false, true, {}},
    // Transparency on: alpha 1 and 1.5 are opaque atoms, 0.999 is not; style 6 never drawn.
    {"on_atoms_opaque_alpha_at_least_one", 0, true, true, {"C", "C alpha 1.5", "H", "ellipsoid lines"}},
    {"on_atoms_transparent_below_one", 1, true, true, {"C translucent", "ellipsoid lines translucent"}},
    {"on_ellipses_opaque", 8, true, true, {"ellipsoid lines"}},
    {"on_ellipses_transparent", 9, true, true, {"ellipsoid lines translucent"}},
    {"on_bonds_opaque_when_both_halves_are", 16, true, true, {"C-C", "C-H"}},
    {"on_bonds_transparent_with_one_translucent_half", 17, true, true, {"C-C translucent"}},
    {"on_box_edges_opaque_default_colour", 24, true, true, {"box"}},
    {"on_box_edges_transparent", 25, true, true, {"box translucent"}},
    {"on_box_corners_opaque", 32, true, true, {"box"}},
    {"on_box_corners_transparent", 33, true, true, {"box translucent"}},
    {"on_lines_opaque", 40, true, true, {"line"}},
    {"on_lines_transparent", 41, true, true, {"line translucent"}},
    // Kinds 6 to 11 call alpha 1.5 transparent.
    {"on_polyhedron_edges_opaque_only_at_one", 48, true, true, {"polyhedron"}},
    {"on_polyhedron_edges_alpha_1_5_transparent", 49, true, true, {"polyhedron alpha 1.5"}},
    {"on_polyhedron_vertices_opaque", 56, true, true, {"polyhedron"}},
    {"on_polyhedron_vertices_transparent", 57, true, true, {"polyhedron alpha 1.5"}},
    {"on_surface_edges_opaque", 64, true, true, {"surface"}},
    {"on_surface_edges_transparent", 65, true, true, {"surface translucent"}},
    {"on_surface_corners_opaque", 72, true, true, {"surface"}},
    {"on_surface_corners_transparent", 73, true, true, {"surface translucent"}},
    {"on_vector_shafts_opaque_only_at_one", 80, true, true, {"vector", "vector style 0", "vector style 5"}},
    {"on_vector_shafts_transparent", 81, true, true, {"vector alpha 1.5", "vector style 4 translucent"}},
    {"on_vector_heads_opaque_with_a_head", 88, true, true, {"vector"}},
    {"on_vector_heads_transparent_with_a_head", 89, true, true, {"vector alpha 1.5", "vector style 4 translucent"}},
    // Hidden hydrogen: the atom and every bond to it leave all lists.
    {"hidden_h_atoms_opaque", 0, true, false, {"C", "C alpha 1.5", "ellipsoid lines"}},
    {"hidden_h_atoms_off", 0, false, false,
     {"C", "C translucent", "C alpha 1.5", "ellipsoid lines", "ellipsoid lines translucent"}},
    {"hidden_h_bonds_opaque", 16, true, false, {"C-C"}},
    {"hidden_h_bonds_off", 16, false, false, {"C-C", "C-C translucent"}},
    {"hidden_h_bonds_transparent", 17, true, false, {"C-C translucent"}},
    // Ids the CPU does not fill.
    {"slot_2_has_no_gather", 2, true, true, {}},
    {"slot_7_has_no_gather", 95, true, true, {}},
    {"beyond_the_table", 96, true, true, {}},
};

// The table rows run under the suite name Cases/GatherTest, while the plain tests below run under
// GatherTest, so a test filter has to allow for both.
class GatherTest : public testing::TestWithParam<GatherCase> {};

TEST_P(GatherTest, KeepsExactlyItsEntitiesInCacheOrder) {
    const GatherCase& c = GetParam();
    GatherFixture f;
    // The flag is cleared after the fixture has rebuilt its cache, so the gather itself has to
    // apply the hydrogen rule. Each case builds a fresh fixture, so the change does not reach the
    // next row.
    if (!c.showHydrogen) f.s->sceneContext()->visibility &= ~Scene::ShowHydrogen;
    f.expectList(c.listId, c.expected, c.transparency);
}

INSTANTIATE_TEST_SUITE_P(Cases, GatherTest, testing::ValuesIn(kGatherCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A structure large enough for the atom and bond lists to be asked on several threads
// keeps the same entities, in the same order, as on one: every rule that tells them apart
// (hydrogen, translucent, ellipsoid style, hidden, bonds inside their atoms) occurs.
TEST(GatherTest, ALargeStructureGathersOnEveryCoreAsOnOne) {
    // The periods 4, 5, 7, 11 and 13 share no factor, so the features meet in every combination
    // along the chain, for example a hidden translucent hydrogen. Atoms come in groups of four
    // spaced 0.5 apart, with a gap of 3.0 between groups. That gives both short bonds buried in
    // their atoms and long ones that stick out.
    const std::shared_ptr<Structure> s = makeStructure();
    std::vector<std::uint32_t> atoms;
    double x = 0.0;
    for (std::size_t i = 0; i < 36000; ++i) {
        x += i % 4 == 0 ? 3.0 : 0.5;
        const std::uint32_t e = s->atomManager.create(i % 5 == 0 ? 1 : 6, {x, 0.0, 0.0}, "A").entity;
        if (i % 7 == 0) put<Scene::ColorComponent>(*s, e, Scene::Color{0.5f, 0.5f, 0.5f, 0.5f});
        if (i % 11 == 0) put<Scene::UnionStyleComponent>(*s, e, 2);
        if (i % 13 == 0) EntityHandle(s.get(), e).setVisible(false);
        // Links each atom to the one before it, so the first atom makes no bond. The new atom is
        // appended only afterwards; appending it earlier would make back() the atom itself.
        if (!atoms.empty()) s->bondManager.create(atoms.back(), e, 1, BondCreateMode::Plain);
        atoms.push_back(e);
    }
    s->entityLists.rebuildEntityLists();
    for (const bool showHydrogen : {true, false}) {
        if (showHydrogen) {
            s->sceneContext()->visibility |= Scene::ShowHydrogen;
        } else {
            s->sceneContext()->visibility &= ~Scene::ShowHydrogen;
        }
        for (const bool transparency : {false, true}) {
            RendererOptions options;
            options.setOption(RendererOption::Transparency, transparency);
            for (const std::uint16_t id : {0, 1, 8, 16, 17}) {
                SCOPED_TRACE("list " + std::to_string(id) + (transparency ? ", transparency" : "") +
                             (showHydrogen ? ", hydrogen shown" : ""));
                // chunkThreadLimit hands out a reference to shared state, so the limit of 1 stays
                // in force until it is overwritten. Setting 0 before the second gather lets that
                // one use several threads, and also keeps the limit of 1 from reaching later
                // tests.
                chunkThreadLimit() = 1;
                const std::vector<std::uint32_t> serial = gatherRenderList(id, s, options);
                chunkThreadLimit() = 0;
                const std::vector<std::uint32_t> parallel = gatherRenderList(id, s, options);
                EXPECT_EQ(serial, parallel);
                // Guards against a comparison of two short or empty lists, which would prove
                // little. The smallest case has transparency on and hydrogen hidden: 36000 * 4/5 *
                // 6/7 * 12/13 leaves about 22,787 atoms, still above the bound. Only list 0 is
                // checked, as list 1 is rightly empty with transparency off.
                if (id == 0) {
                    EXPECT_GT(serial.size(), 20000u);
                }
            }
        }
    }
}

// With transparency each bond goes to the side its handle calls it: a union style takes the
// bond's own half colours, style 0 its atoms' (an atom without a colour counts as opaque).
TEST(GatherTest, EachBondGoesToTheSideItsHandleCallsIt) {
    const std::shared_ptr<Structure> s = makeStructure();
    const float alphas[] = {1.0f, 0.5f, 1.5f, -1.0f};  // -1: no colour of its own
    double x = 0.0;
    // Places an atom at the running x and moves x on by 3.0, so two calls in a row give the ends
    // of a bond 3.0 long. A negative alpha removes the colour component instead of storing the
    // number.
    const auto atom = [&](float alpha) {
        const std::uint32_t e = s->atomManager.create(6, {x, 0.0, 0.0}, "C").entity;
        x += 3.0;
        if (alpha < 0.0f)
            drop<Scene::ColorComponent>(*s, e);
        else
            put<Scene::ColorComponent>(*s, e, Scene::Color{0.5f, 0.5f, 0.5f, alpha});
        return e;
    };
    // Each look is chosen to set the bond's colours against its atoms'. Style 0 with own halves of
    // 0.5 shows that those are ignored, style 2 with opaque halves must win over translucent
    // atoms, and the two mixed rows make first one half and then the other translucent. The alphas
    // are both set or both -1, which is why testing firstAlpha alone is enough further down.
    const struct {
        int style;
        float firstAlpha, secondAlpha;  // the bond's own; -1: none of its own
    } looks[] = {{0, -1, -1}, {0, 0.5f, 0.5f}, {1, -1, -1}, {1, 0.5f, 1.0f}, {1, 1.0f, 0.2f}, {2, 1.0f, 1.0f}};
    std::vector<std::uint32_t> bonds;
    for (const float a : alphas)
        for (const float b : alphas)
            for (const auto& look : looks) {
                // Every bond gets two atoms of its own, so 4 * 4 * 6 combinations give 96 bonds
                // and 192 atoms. The extra 10.0 keeps one pair away from the next.
                const std::uint32_t first = atom(a), second = atom(b);
                x += 10.0;
                const std::uint32_t bond = s->bondManager.create(first, second, 1, BondCreateMode::Plain).entity;
                if (look.style != 0) putStyle(*s, bond, look.style);
                if (look.firstAlpha >= 0.0f)
                    put<Scene::BondColorComponent>(*s, bond, Scene::Color{1, 0, 0, look.firstAlpha},
                                                   Scene::Color{0, 1, 0, look.secondAlpha});
                bonds.push_back(bond);
            }
    s->entityLists.rebuildEntityLists();
    RendererOptions options;
    options.setOption(RendererOption::Transparency, true);
    // Bonds between atoms 3 Å apart stick out of their spheres: none is left out as enclosed.
    const std::vector<std::uint32_t> opaque = gatherRenderList(renderListId(RenderListKind::Bonds, 0), s, options);
    const std::vector<std::uint32_t> transparent = gatherRenderList(renderListId(RenderListKind::Bonds, 1), s, options);
    std::size_t opaqueCount = 0;
    for (const std::uint32_t bond : bonds) {
        bool isOpaque = false;
        {
            // The registry is read under a shared lock, held just for this one query. Both gathers
            // have already returned by then, so they do not run while the test holds the mutex.
            std::shared_lock lock(s->registryMutex);
            isOpaque = BondHandle(s.get(), bond).isBondOpaque();
        }
        opaqueCount += isOpaque ? 1 : 0;
        const bool inOpaque = std::find(opaque.begin(), opaque.end(), bond) != opaque.end();
        const bool inTransparent = std::find(transparent.begin(), transparent.end(), bond) != transparent.end();
        // The two checks together say that a bond is in exactly one of the lists, on the side the
        // handle names.
        EXPECT_EQ(inOpaque, isOpaque) << "bond " << bond;
        EXPECT_EQ(inTransparent, !isOpaque) << "bond " << bond;
    }
    // Both sides must occur, or the loop above could pass with a rule that calls all bonds the
    // same.
    EXPECT_GT(opaqueCount, 0u);
    EXPECT_LT(opaqueCount, bonds.size());
}

TEST(GatherTest, ExpiredStructureGivesEveryListEmpty) {
    GatherFixture f;
    // The weak reference has to be taken before the reset, which gives up the fixture's ownership.
    // The gather must then cope with a structure it cannot lock and return an empty list for both
    // slots of each kind.
    std::weak_ptr<Structure> reference = f.s;
    f.s.reset();
    RendererOptions options;
    for (const bool transparency : {false, true}) {
        options.setOption(RendererOption::Transparency, transparency);
        for (std::uint16_t kind = 0; kind < kRenderListKindCount; ++kind) {
            for (std::uint16_t slot = 0; slot < 2; ++slot) {
                const auto id = renderListId(static_cast<RenderListKind>(kind), slot);
                EXPECT_TRUE(gatherRenderList(id, reference, options).empty()) << "list " << id;
            }
        }
    }
}

TEST(GatherTest, OrderFollowsTheCacheNotCreation) {
    auto s = makeStructure();
    std::vector<std::uint32_t> atoms;
    for (int i = 0; i < 6; ++i) atoms.push_back(s->atomManager.create(6, {double(i), 0, 0}, "C").entity);
    s->entityLists.rebuildEntityLists();
    RendererOptions options;
    EXPECT_EQ(gatherRenderList(0, s, options), s->entityLists.copy(&EntityListCache::visibleAtoms));
    // Dropping entities in the middle keeps the order of the rest.
    put<Scene::UnionStyleComponent>(*s, atoms[1], 6);
    put<Scene::UnionStyleComponent>(*s, atoms[4], 6);
    // The styles changed after the rebuild and no second rebuild follows, so the gather must read
    // the style at the time of the call. Erasing the two atoms from a copy of the cache leaves the
    // other four in their cached order.
    auto expected = s->entityLists.copy(&EntityListCache::visibleAtoms);
    std::erase_if(expected, [&](std::uint32_t e) { return e == atoms[1] || e == atoms[4]; });
    EXPECT_EQ(gatherRenderList(0, s, options), expected);
}

}  // namespace
