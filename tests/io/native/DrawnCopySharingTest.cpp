// The drawn copies of a crystal hold only what differs from the unit-cell atom they were
// copied from: position, ids, element and style are read through it until a copy is given
// a value of its own, which is then kept, saved and undone like any other edit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "io/IoTestSupport.h"
#include "io/native/StructureJson.h"
#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/operations/SymmetryRestrictedMove.h"
#include "scene/reference/UnitCell.h"
#include "scene/undo/SnapshotCodec.h"
#include "scene/undo/UndoHistory.h"
#include "scene/components/Tags.h"

using namespace iotest;
using namespace Scene;

namespace {

// A site on the cell's corner is drawn on all eight corners of the cell, seven of its copies
// away from the site's own place; the site in the middle is drawn once, in its own place.
const std::string kCornerCif = "data_corner\n_cell_length_a 6\n_cell_length_b 7\n_cell_length_c 8\n"
                               "_cell_angle_alpha 90\n_cell_angle_beta 95\n_cell_angle_gamma 90\n"
                               "_symmetry_space_group_name_H-M 'P 1'\nloop_\n_atom_site_label\n_atom_site_type_symbol\n"
                               "_atom_site_fract_x\n_atom_site_fract_y\n_atom_site_fract_z\n"
                               "C1 C 0 0 0\nO1 O 0.5 0.5 0.5\n";

template <class T>
bool holds(const ecs::Registry& r, ecs::Entity e) {
    const ecs::Storage<T>* storage = r.find<T>();
    return storage != nullptr && storage->contains(e);
}

std::string documentText(Structure& s) {
    updateStructure(s);
    nlohmann::json out;
    EXPECT_TRUE(StructureToJson(&out).execute(s));
    return out.dump();
}

// The drawn copies of the corner site, the one in the site's own place first.
std::vector<std::uint32_t> cornerCopies(Structure& s) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t id : listOf(s, &EntityListCache::atoms)) {
        std::shared_lock lock(s.registryMutex);
        const ecs::Entity e = toEntity(id);
        if (s.registry.get<AtomDataComponent>(e).atomicNumber != 6) continue;
        if (holds<FractionalCoordinateComponent>(s.registry, e)) out.push_back(id);
        else out.insert(out.begin(), id);
    }
    return out;
}

TEST(DrawnCopySharingTest, CopiesReadPositionIdsElementAndStyleThroughTheirUnitCellAtom) {
    TempFolder folder;
    const Loaded loaded = load(folder.write("corner.cif", kCornerCif));
    ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    Structure& s = *loaded.structure();
    const std::vector<std::uint32_t> atoms = listOf(s, &EntityListCache::atoms);
    ASSERT_EQ(atoms.size(), 9u);
    std::shared_lock lock(s.registryMutex);
    const ecs::Registry& r = s.registry;
    const auto& o = s.unitCellContext()->orthogonalisation;
    std::size_t elsewhere = 0;
    for (std::uint32_t id : atoms) {
        const ecs::Entity e = toEntity(id);
        const ecs::Entity site = r.siteOf(e);
        ASSERT_NE(site, ecs::null);
        ASSERT_TRUE(r.contains<UnitCellAtomComponent>(site));
        EXPECT_FALSE(holds<AtomIDComponent>(r, e));
        EXPECT_FALSE(holds<AtomDataComponent>(r, e));
        EXPECT_FALSE(holds<UnionStyleComponent>(r, e));
        EXPECT_EQ(r.get<AtomIDComponent>(e).id, r.get<AtomIDComponent>(site).id);
        EXPECT_EQ(r.get<AtomIDComponent>(e).serial, r.get<AtomIDComponent>(site).serial);
        // Only a copy that stands in another place than its site holds a position: its own.
        const bool away = holds<FractionalCoordinateComponent>(r, e);
        elsewhere += away ? 1 : 0;
        EXPECT_EQ(holds<CoordinateComponent>(r, e), away);
        const Vec3d f = r.get<FractionalCoordinateComponent>(e).value;
        const Vec3d p = r.get<CoordinateComponent>(e).value;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(p[i], o[i] * f[0] + o[3 + i] * f[1] + o[6 + i] * f[2], 1e-9) << "axis " << i;
    }
    EXPECT_EQ(elsewhere, 7u);
}

// The edit with the registry lock held, as the jobs make it.
std::function<void(Structure&, std::uint32_t)> locked(void (*edit)(Structure&, std::uint32_t)) {
    return [edit](Structure& s, std::uint32_t atom) {
        std::unique_lock lock(s.registryMutex);
        edit(s, atom);
    };
}

struct CopyEdit {
    const char* name;
    std::function<void(Structure&, std::uint32_t)> change;
    std::function<bool(const ecs::Registry&, ecs::Entity)> holdsIt;
    // The edited value as read, for comparing the copy with its site.
    std::function<double(const ecs::Registry&, ecs::Entity)> read;
    const char* field;  // where the document keeps it
};

// Each edit of one copy: the copy holds its own value, its siblings keep reading the site's;
// Save writes the value, and Undo and Redo bring back either state byte for byte.
TEST(DrawnCopySharingTest, AnEditedCopyKeepsItsOwnValueThroughSaveAndUndo) {
    const std::vector<CopyEdit> edits = {
        {"style", locked([](Structure& s, std::uint32_t a) { AtomHandle(&s, a).setAtomStyle(3); }), holds<UnionStyleComponent>,
         [](const ecs::Registry& r, ecs::Entity e) { return double(r.get<UnionStyleComponent>(e).value); }, "style"},
        {"serial", locked([](Structure& s, std::uint32_t a) { AtomHandle(&s, a).setAtomSerial(41); }), holds<AtomIDComponent>,
         [](const ecs::Registry& r, ecs::Entity e) { return double(r.get<AtomIDComponent>(e).serial); }, "idAU"},
        {"element",
         locked([](Structure& s, std::uint32_t a) {
             s.registry.update<AtomDataComponent>(toEntity(a), [](AtomDataComponent& d) { d.atomicNumber = 14; });
         }),
         holds<AtomDataComponent>, [](const ecs::Registry& r, ecs::Entity e) { return double(r.get<AtomDataComponent>(e).atomicNumber); },
         "type"},
        // The copy in the site's own place, which held no position before, moved as the
        // viewport moves an atom.
        {"position", [](Structure& s, std::uint32_t a) { moveFreeAtom(s, a, {0.25, 0.5, 0.75}); }, holds<CoordinateComponent>,
         [](const ecs::Registry& r, ecs::Entity e) {
             const Vec3d p = r.get<CoordinateComponent>(e).value;
             return p[0] + 10.0 * p[1] + 100.0 * p[2];
         },
         "abc"},
    };
    for (const CopyEdit& edit : edits) {
        SCOPED_TRACE(edit.name);
        TempFolder folder;
        const Loaded loaded = load(folder.write("corner.cif", kCornerCif));
        ASSERT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
        Structure& s = *loaded.structure();
        const std::vector<std::uint32_t> copies = cornerCopies(s);
        ASSERT_EQ(copies.size(), 8u);
        const std::uint32_t edited = copies.front();
        const std::vector<std::uint32_t> atoms = listOf(s, &EntityListCache::atoms);
        const std::size_t editedAt = static_cast<std::size_t>(std::find(atoms.begin(), atoms.end(), edited) - atoms.begin());
        double before = 0.0;
        {
            std::shared_lock lock(s.registryMutex);
            const ecs::Entity site = s.registry.siteOf(toEntity(edited));
            ASSERT_FALSE(edit.holdsIt(s.registry, toEntity(edited)));
            before = edit.read(s.registry, site);
        }
        UndoHistory& history = s.undoHistory;
        ASSERT_TRUE(history.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, false, true));
        const std::string unedited = documentText(s);
        edit.change(s, edited);
        ASSERT_TRUE(history.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, true, false));
        const std::string changed = documentText(s);
        ASSERT_NE(changed, unedited);
        const auto expectEditedOnly = [&](Structure& in, std::uint32_t copy, const std::vector<std::uint32_t>& siblings) {
            std::shared_lock lock(in.registryMutex);
            const ecs::Registry& r = in.registry;
            EXPECT_TRUE(edit.holdsIt(r, toEntity(copy)));
            EXPECT_NE(edit.read(r, toEntity(copy)), before);
            for (std::uint32_t other : siblings) {
                EXPECT_FALSE(edit.holdsIt(r, toEntity(other)) && edit.read(r, toEntity(other)) == before)
                    << "a sibling holds the site's own value";
                EXPECT_EQ(edit.read(r, r.siteOf(toEntity(other))), before);
            }
        };
        const std::vector<std::uint32_t> siblings(copies.begin() + 1, copies.end());
        expectEditedOnly(s, edited, siblings);

        // The document Save writes holds the copy's own value and the siblings' site values.
        const nlohmann::json savedBefore = nlohmann::json::parse(unedited)["atoms"];
        const nlohmann::json savedAfter = nlohmann::json::parse(changed)["atoms"];
        ASSERT_EQ(savedAfter.size(), atoms.size());
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            SCOPED_TRACE(i);
            if (i == editedAt) EXPECT_NE(savedAfter[i].value(edit.field, nlohmann::json()), savedBefore[i].value(edit.field, nlohmann::json()));
            else EXPECT_EQ(savedAfter[i], savedBefore[i]);
        }

        ASSERT_TRUE(history.undo());
        EXPECT_EQ(documentText(s), unedited);
        {
            std::shared_lock lock(s.registryMutex);
            EXPECT_EQ(edit.read(s.registry, toEntity(edited)), before);
            EXPECT_FALSE(edit.holdsIt(s.registry, toEntity(edited)));
        }
        ASSERT_TRUE(history.redo());
        EXPECT_EQ(documentText(s), changed);
        expectEditedOnly(s, edited, siblings);
    }
}

// The entities that hold a value of T of their own, in id order.
template <class T>
std::vector<ecs::Entity> ownersOf(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Storage<T>* storage = s.registry.find<T>();
    std::vector<ecs::Entity> out;
    if (storage != nullptr) out.assign(storage->entities().begin(), storage->entities().end());
    std::sort(out.begin(), out.end());
    return out;
}

// The corner crystal with copies that hold styles of their own: a colour, a radius, no lighting.
Loaded mixedStyles(TempFolder& folder, std::vector<std::uint32_t>& copies) {
    Loaded loaded = load(folder.write("corner.cif", kCornerCif));
    EXPECT_EQ(loaded.result.status, LoadStatus::Ok) << loaded.result.errorText;
    Structure& s = *loaded.structure();
    copies = cornerCopies(s);
    std::unique_lock lock(s.registryMutex);
    s.registry.emplaceOrReplace<ColorComponent>(toEntity(copies[1]), Color{0.1f, 0.2f, 0.3f, 1.0f});
    AtomHandle(&s, copies[2]).setAtomRadius(0.9f);
    s.registry.remove<EnableLightingComponent>(toEntity(copies[3]));
    s.sceneContext()->modified = 0;
    return loaded;
}

// A style applied to all drawn atoms at once leaves every storage as applying it to one atom
// after another does; its Undo gives back the document Save writes, the unsaved mark and
// which copies held style values of their own; Redo the styled document.
TEST(DrawnCopySharingTest, AStyleAppliedToAllAtomsIsUndoneToTheSavedBytesAndOwnValues) {
    const char* const styles[] = {
        nullptr,  // the style of the copy with a colour of its own
        R"({"atomStyle":{"style":3}})",
        R"({"atomStyle":{"style":1,"lighting":false}})",
        R"({"atomStyle":{"color":[1,0,0,1],"radius":0.5}})",
    };
    for (const char* given : styles) {
        SCOPED_TRACE(given != nullptr ? given : "copied");
        TempFolder folder;
        std::vector<std::uint32_t> copies, same;
        Loaded loaded = mixedStyles(folder, copies);
        Loaded oneByOne = mixedStyles(folder, same);
        Structure& s = *loaded.structure();
        Structure& t = *oneByOne.structure();
        ASSERT_EQ(copies, same);
        const std::string text = given != nullptr ? std::string(given) : atomStyleText(EntityHandle(&s, copies[1]));
        const std::vector<std::uint32_t> atoms = listOf(s, &EntityListCache::atoms);
        ASSERT_EQ(listOf(t, &EntityListCache::atoms), atoms);

        UndoHistory& history = s.undoHistory;
        ASSERT_TRUE(history.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, false, true));
        const std::string unstyled = documentText(s);
        const auto colours = ownersOf<ColorComponent>(s);
        const auto kinds = ownersOf<UnionStyleComponent>(s);
        const auto radii = ownersOf<AtomRadiusComponent>(s);
        const auto lit = ownersOf<EnableLightingComponent>(s);

        ASSERT_TRUE(applyAtomStyleTextToEach(s, atoms, text));
        for (std::uint32_t atom : atoms) ASSERT_TRUE(applyAtomStyleText(EntityHandle(&t, atom), text));
        {
            std::vector<std::uint8_t> all, each;
            std::shared_lock lock(s.registryMutex), other(t.registryMutex);
            // What a style sets, pool by pool in slot order (the documents differ in their
            // load times, not in their atoms).
            s.undoHistory.writeSnapshot(static_cast<std::uint16_t>(SnapshotKind::AtomStyles), all);
            t.undoHistory.writeSnapshot(static_cast<std::uint16_t>(SnapshotKind::AtomStyles), each);
            EXPECT_EQ(all, each) << "every storage as one atom after another leaves it";
        }
        s.sceneContext()->modified = 1;  // as the push of an edit marks it
        ASSERT_TRUE(history.push(static_cast<std::uint16_t>(SnapshotKind::AtomStyles), 0.0, true, false));
        const std::string styled = documentText(s);
        ASSERT_NE(styled, unstyled);

        ASSERT_TRUE(history.undo());
        EXPECT_EQ(documentText(s), unstyled);
        EXPECT_EQ(s.sceneContext()->modified, 0);
        EXPECT_EQ(ownersOf<ColorComponent>(s), colours);
        EXPECT_EQ(ownersOf<UnionStyleComponent>(s), kinds);
        EXPECT_EQ(ownersOf<AtomRadiusComponent>(s), radii);
        EXPECT_EQ(ownersOf<EnableLightingComponent>(s), lit);
        ASSERT_TRUE(history.redo());
        EXPECT_EQ(documentText(s), styled);
        EXPECT_EQ(s.sceneContext()->modified, 1);
    }
}

// Every slot of a storage, ids and values, as bytes in slot order.
template <class T>
std::vector<std::uint8_t> slotsOf(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Storage<T>* storage = s.registry.find<T>();
    std::vector<std::uint8_t> out;
    if (storage == nullptr) return out;
    const auto* ids = reinterpret_cast<const std::uint8_t*>(storage->entities().data());
    out.assign(ids, ids + storage->entities().size() * sizeof(ecs::Entity));
    if constexpr (!std::is_empty_v<T>) {
        const auto* values = reinterpret_cast<const std::uint8_t*>(storage->values().data());
        out.insert(out.end(), values, values + storage->values().size() * sizeof(T));
    }
    return out;
}

void heard(ecs::Registry&, ecs::Entity) {}

// The Undo and Redo of a style applied to all drawn atoms, done twice, leave each storage they
// read back slot for slot as reading its records one after another and dropping the copies'
// values alike with their sites afterwards does (the way taken while a storage has listeners).
// From the second Undo on, a storage already holds the ids its record keeps, in their order.
TEST(DrawnCopySharingTest, AStyleUndoneLeavesEveryStorageAsReadingItsRecordsOneByOne) {
    const char* const styles[] = {
        R"({"atomStyle":{"style":3}})",
        R"({"atomStyle":{"style":1,"lighting":false}})",
        R"({"atomStyle":{"color":[1,0,0,1],"radius":0.5}})",
        R"({"atomStyle":{"color":[0,0,1,1]}})",  // the colours alone: the other records change nothing
    };
    for (const char* style : styles) {
        SCOPED_TRACE(style);
        TempFolder folder;
        std::vector<std::uint32_t> copies, same;
        Loaded loaded = mixedStyles(folder, copies);
        Loaded heardOne = mixedStyles(folder, same);
        Structure& s = *loaded.structure();
        Structure& t = *heardOne.structure();
        ASSERT_EQ(copies, same);
        {
            // A listener of the bonds' records: the edit goes as it goes in s, its Undo reads
            // the records one after another.
            std::unique_lock lock(t.registryMutex);
            t.registry.onUpdate<BondRecordComponent>().connect<&heard>();
            ASSERT_GT(t.registry.siteLinks().linked(), 0u) << "the drawn atoms read their sites";
        }
        const auto expectSameSlots = [&](const char* step) {
            SCOPED_TRACE(step);
            EXPECT_EQ(slotsOf<ColorComponent>(s), slotsOf<ColorComponent>(t));
            EXPECT_EQ(slotsOf<UnionStyleComponent>(s), slotsOf<UnionStyleComponent>(t));
            EXPECT_EQ(slotsOf<AtomRadiusComponent>(s), slotsOf<AtomRadiusComponent>(t));
            EXPECT_EQ(slotsOf<EnableLightingComponent>(s), slotsOf<EnableLightingComponent>(t));
            EXPECT_EQ(slotsOf<ModelMatrixComponent>(s), slotsOf<ModelMatrixComponent>(t));
            EXPECT_EQ(slotsOf<CoordinateComponent>(s), slotsOf<CoordinateComponent>(t));
        };
        for (Structure* each : {&s, &t}) {
            const std::vector<std::uint32_t> atoms = listOf(*each, &EntityListCache::atoms);
            ASSERT_TRUE(each->undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0.0, false, true));
            ASSERT_TRUE(applyAtomStyleTextToEach(*each, atoms, style));
            ASSERT_TRUE(each->undoHistory.push(static_cast<std::uint16_t>(SnapshotKind::AtomStyles), 0.0, true, false));
        }
        expectSameSlots("styled");
        for (const char* round : {"first", "second"}) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(s.undoHistory.undo());
            ASSERT_TRUE(t.undoHistory.undo());
            expectSameSlots("undone");
            ASSERT_TRUE(s.undoHistory.redo());
            ASSERT_TRUE(t.undoHistory.redo());
            expectSameSlots("redone");
        }
    }
}

}  // namespace
