/*
 * Reads polyhedra from JSON into a structure, inspects the components that result and writes them
 * out again. In the file the corners are absolute positions, while in the registry they are
 * offsets from the centre, and the tests check both directions of that conversion as well as the
 * link to a centre atom. The same records are also taken through a selection and pasted with a
 * shift. Entity lists are a cache, so a structure is updated before its polyhedra are listed.
 */
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "io/native/StructureJson.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/PolyhedronHull.h"

using nlohmann::json;

namespace {

class PolyhedraJsonTest : public ::testing::Test {
protected:
    // The default view and lights are left out, so the structure starts with nothing the JSON did
    // not ask for.
    std::shared_ptr<Structure> newStructure() {
        return createStructure(file.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
    }

    // A failed read gives null, which lets the malformed cases be checked with one comparison. The
    // reader holds a pointer to object, so object has to live until execute returns.
    std::shared_ptr<Structure> read(const json& object) {
        std::shared_ptr<Structure> s = newStructure();
        StructureFromJson reader(&object);
        return reader.execute(*s) ? s : nullptr;
    }

    static json write(Structure& s) {
        json out;
        StructureToJson(&out).execute(s);
        return out;
    }

    // The update has to come first, or the cached list would not yet show entities created by the
    // read. The tests call this before taking the shared lock on the same structure's
    // registryMutex, not while holding it.
    static std::vector<std::uint32_t> polyhedra(Structure& s) {
        updateStructure(s);
        return s.entityLists.copy(&EntityListCache::polyhedra);
    }

    // Supplies the callbacks holder for the structures made by newStructure, and as a member it
    // lives as long as the test.
    OpenStructures file;
};

// An octahedron around (1, 2, 3) with each corner one unit away along an axis. "atom" counts from
// zero, so 1 is the type 26 atom at the same place, and the line width has more decimals than the
// writer keeps.
const json kOctahedron = json::parse(R"({
  "atoms": [{"type": 6, "xyz": [5, 5, 5]}, {"type": 26, "xyz": [1, 2, 3]}],
  "polyhedra": [{"xyz": [1, 2, 3], "atom": 1, "color": [255, 0, 0, 128], "lineWidth": 0.123456,
                 "lineColor": [0, 0, 255, 255], "tag": "Polyhedron Fe1", "selected": true,
                 "vertices": [[2, 2, 3], [0, 2, 3], [1, 3, 3], [1, 1, 3], [1, 2, 4], [1, 2, 2]]}]
})");

TEST_F(PolyhedraJsonTest, ReadRebuildsHullAndParentAndWritesAbsoluteCorners) {
    std::shared_ptr<Structure> s = read(kOctahedron);
    ASSERT_NE(s, nullptr);
    const auto list = polyhedra(*s);
    ASSERT_EQ(list.size(), 1u);
    {
        // The lock ends with this block, before write goes through the same structure.
        std::shared_lock lock(s->registryMutex);
        const ecs::Entity e = toEntity(list[0]);
        const auto& hull = s->registry.get<Scene::PolyhedronHullComponent>(e);
        EXPECT_EQ(hull.status, static_cast<std::int32_t>(HullStatus::Complete));
        // Six corners of an octahedron give eight triangular faces; the faces are not in the JSON
        // and are built on reading.
        EXPECT_EQ(hull.faces.size(), 8u);
        ASSERT_EQ(hull.vertices.size(), 6u);
        // Corner 1 is (0, 2, 3) in the file and the centre is (1, 2, 3), so its stored x is 0 - 1
        // = -1.
        EXPECT_FLOAT_EQ(hull.vertices[1][0], -1.0f);
        // Reading keeps the full width. Rounding belongs to the writer, which turns the same value
        // into 0.1235 further down.
        EXPECT_FLOAT_EQ(s->registry.get<Scene::LineWidthComponent>(e).value, 0.123456f);
        const auto* parent = s->registry.tryGet<Scene::ParentComponent>(e);
        ASSERT_NE(parent, nullptr);
        EXPECT_FALSE(isNullEntity(parent->parent));
    }

    const json out = write(*s);
    ASSERT_TRUE(out.contains("polyhedra"));
    const json& record = out["polyhedra"][0];
    EXPECT_EQ(record["xyz"], json::parse("[1.0, 2.0, 3.0]"));
    // The writer adds the centre back: the stored offset (1, 0, 0) plus (1, 2, 3) gives (2, 2, 3).
    EXPECT_EQ(record["vertices"][0], json::parse("[2.0, 2.0, 3.0]"));
    EXPECT_EQ(record["vertices"][1], json::parse("[0.0, 2.0, 3.0]"));
    EXPECT_EQ(record["vertices"].size(), 6u);
    EXPECT_EQ(record["atom"], 1);
    EXPECT_DOUBLE_EQ(record["lineWidth"].get<double>(), 0.1235);
    EXPECT_EQ(record["color"], json::parse("[255, 0, 0, 128]"));
    EXPECT_EQ(record["lineColor"], json::parse("[0, 0, 255, 255]"));
    EXPECT_EQ(record["tag"], "Polyhedron Fe1");
    EXPECT_EQ(record["selected"], true);

    // Compares against the first output and not the source, because rounding has already happened
    // there; from then on the text must stay the same.
    std::shared_ptr<Structure> again = read(out);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(write(*again).dump(), out.dump());
}

TEST_F(PolyhedraJsonTest, DefaultsAndOmittedMembers) {
    // There are no atoms, so index 9 refers to nothing; it is dropped without failing the read.
    // The width 7 is brought down to 0.5.
    std::shared_ptr<Structure> s =
        read(json::parse(R"({"polyhedra": [{"xyz": [0.5, 0, 0], "vertices": [], "atom": 9, "lineWidth": 7}]})"));
    ASSERT_NE(s, nullptr);
    const auto list = polyhedra(*s);
    ASSERT_EQ(list.size(), 1u);
    {
        std::shared_lock lock(s->registryMutex);
        const ecs::Entity e = toEntity(list[0]);
        // Without corners there is no hull component at all, so code that reads polyhedra has to
        // use tryGet for it.
        EXPECT_EQ(s->registry.tryGet<Scene::PolyhedronHullComponent>(e), nullptr);
        EXPECT_EQ(s->registry.tryGet<Scene::LineColorComponent>(e), nullptr);
        EXPECT_FLOAT_EQ(s->registry.get<Scene::LineWidthComponent>(e).value, 0.5f);
    }
    const json record = write(*s)["polyhedra"][0];
    // The empty array is written rather than left out, because the reader rejects a record that
    // has no "vertices".
    EXPECT_EQ(record["vertices"], json::array());
    EXPECT_EQ(record["color"], json::parse("[255, 255, 255, 255]"));
    EXPECT_FALSE(record.contains("atom"));
    EXPECT_FALSE(record.contains("lineColor"));
}

TEST_F(PolyhedraJsonTest, AbsentOrEmptySectionCreatesNothingAndWritesNoMember) {
    // An empty array and a missing section must behave alike, and the empty one is not written
    // back.
    for (const char* text : {R"({})", R"({"polyhedra": []})"}) {
        std::shared_ptr<Structure> s = read(json::parse(text));
        ASSERT_NE(s, nullptr) << text;
        EXPECT_TRUE(polyhedra(*s).empty()) << text;
        EXPECT_FALSE(write(*s).contains("polyhedra")) << text;
    }
}

// Covers a section or record of the wrong type, a missing or short centre, missing or malformed
// corners, and colours of the wrong shape. An atom index out of range is absent here since the
// reader tolerates it.
TEST_F(PolyhedraJsonTest, MalformedRecordsFailTheRead) {
    const char* cases[] = {
        R"({"polyhedra": {}})",
        R"({"polyhedra": [5]})",
        R"({"polyhedra": [{"vertices": []}]})",
        R"({"polyhedra": [{"xyz": [1, 2], "vertices": []}]})",
        R"({"polyhedra": [{"xyz": [0, 0, 0]}]})",
        R"({"polyhedra": [{"xyz": [0, 0, 0], "vertices": {}}]})",
        R"({"polyhedra": [{"xyz": [0, 0, 0], "vertices": [[1, 2]]}]})",
        R"({"polyhedra": [{"xyz": [0, 0, 0], "vertices": [[1, 2, "x"]]}]})",
        R"({"polyhedra": [{"xyz": [0, 0, 0], "vertices": [], "color": "red"}]})",
        R"({"polyhedra": [{"xyz": [0, 0, 0], "vertices": [], "lineColor": [1, 2]}]})",
    };
    for (const char* text : cases) EXPECT_EQ(read(json::parse(text)), nullptr) << text;
}

// The selection indexes atoms by their place among the selected atoms; a polyhedron whose
// centre is not selected still carries complete absolute corners.
TEST_F(PolyhedraJsonTest, SelectionIndexesSelectedAtomsAndPasteMovesCorners) {
    const json source = json::parse(R"({
      "atoms": [{"type": 6, "xyz": [5, 5, 5]}, {"type": 26, "xyz": [1, 2, 3]}, {"type": 26, "xyz": [8, 8, 8]}],
      "polyhedra": [
        {"xyz": [1, 2, 3], "atom": 1, "vertices": [[2, 2, 3], [0, 2, 3], [1, 3, 3], [1, 1, 3], [1, 2, 4], [1, 2, 2]]},
        {"xyz": [8, 8, 8], "atom": 2, "vertices": [[9, 8, 8], [7, 8, 8], [8, 9, 8], [8, 7, 8], [8, 8, 9], [8, 8, 7]]}]
    })");
    std::shared_ptr<Structure> s = read(source);
    ASSERT_NE(s, nullptr);
    updateStructure(*s);
    const auto atoms = s->entityLists.copy(&EntityListCache::atoms);
    // The atom is found by its position, so the test does not depend on the order in which the
    // list returns the atoms.
    std::uint32_t fe1 = kNullEntity;
    for (std::uint32_t id : atoms) {
        std::shared_lock lock(s->registryMutex);
        if (AtomHandle(s.get(), id).coordinate() == Scene::Vec3d{1, 2, 3}) fe1 = id;
    }
    ASSERT_FALSE(isNullEntity(fe1));
    EntityHandle(s.get(), fe1).setSelected(true);
    // The loop runs over a copied list, so changing the selection does not disturb the iteration.
    // Both polyhedra are selected, but only one of their centre atoms.
    for (std::uint32_t id : polyhedra(*s)) EntityHandle(s.get(), id).setSelected(true);
    updateStructure(*s);

    json selection;
    ASSERT_TRUE(SelectionToJson(&selection).execute(*s));
    ASSERT_EQ(selection["atoms"].size(), 1u);
    ASSERT_EQ(selection["polyhedra"].size(), 2u);
    int withAtom = 0;
    for (const json& record : selection["polyhedra"]) {
        ASSERT_EQ(record["vertices"].size(), 6u);
        if (record["xyz"] == json::parse("[1.0, 2.0, 3.0]")) {
            // The atom has index 1 in the document but is the sole selected one, so in the
            // selection it becomes 0. Keeping 1 would point past the end of the selection's atoms.
            EXPECT_EQ(record["atom"], 0);
            ++withAtom;
        } else {
            EXPECT_FALSE(record.contains("atom"));
            EXPECT_EQ(record["vertices"][0], json::parse("[9.0, 8.0, 8.0]"));
        }
    }
    EXPECT_EQ(withAtom, 1);

    std::shared_ptr<Structure> target = newStructure();
    SelectionFromJson paste(&selection);
    paste.useShift = true;
    // Moves the centre (1, 2, 3) to (1.5, 1, 5) and (8, 8, 8) to (8.5, 7, 10). These numbers are
    // exact in binary, so the positions below can be compared with ==.
    paste.shift = {0.5, -1.0, 2.0};
    ASSERT_TRUE(paste.execute(*target));
    const auto pasted = polyhedra(*target);
    ASSERT_EQ(pasted.size(), 2u);
    int parented = 0;
    std::shared_lock lock(target->registryMutex);
    for (std::uint32_t id : pasted) {
        const ecs::Entity e = toEntity(id);
        const Scene::Vec3d p = PolyhedronHandle(target.get(), id).coordinate();
        EXPECT_TRUE(p == (Scene::Vec3d{1.5, 1.0, 5.0}) || p == (Scene::Vec3d{8.5, 7.0, 10.0}));
        const auto& hull = target->registry.get<Scene::PolyhedronHullComponent>(e);
        EXPECT_EQ(hull.status, static_cast<std::int32_t>(HullStatus::Complete));
        // The first corner is one unit along x from its centre in both polyhedra, so the offset is
        // (1, 0, 0) for either. It stays so only if the corners were shifted together with the
        // centre.
        EXPECT_FLOAT_EQ(hull.vertices[0][0], 1.0f);
        EXPECT_FLOAT_EQ(hull.vertices[0][1], 0.0f);
        if (const auto* parent = target->registry.tryGet<Scene::ParentComponent>(e); parent && !isNullEntity(parent->parent))
            ++parented;
    }
    // One record carried an "atom", so one pasted polyhedron gets a parent.
    EXPECT_EQ(parented, 1);
    lock.unlock();

    std::shared_ptr<Structure> skipped = newStructure();
    SelectionFromJson withoutPolyhedra(&selection);
    // Switching polyhedra off must not fail the paste, although the selection contains them.
    withoutPolyhedra.pastePolyhedra = false;
    ASSERT_TRUE(withoutPolyhedra.execute(*skipped));
    EXPECT_TRUE(polyhedra(*skipped).empty());
}

}  // namespace
