// What Save writes must survive Undo and Redo: the document text before and after each
// snapshot round trip is compared as the native writer writes it.
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "io/native/NativeDocument.h"
#include "io/native/StructureJson.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CameraData.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"
#include "scene/undo/SnapshotCodec.h"
#include "scene/undo/UndoHistory.h"

using nlohmann::json;
using namespace Scene;

namespace {

// Push and apply take snapshot kinds as a 16-bit number, so the enum value is cast once here; the
// edits further down cast their own kind in the same way.
constexpr std::uint16_t kWhole = static_cast<std::uint16_t>(SnapshotKind::WholeScene);

// Brings the structure up to date before writing it, so that two texts differ by content and not
// by pending updates. Both tests call it without holding registryMutex. A failed write is recorded
// as a test failure but does not stop the caller, which still gets the text of whatever the writer
// left in `out`.
std::string documentText(Structure& s) {
    updateStructure(s);
    json out;
    EXPECT_TRUE(StructureToJson(&out).execute(s));
    return out.dump();
}

// Every kind of entity, with hybridization codes and attached hydrogens on the atoms.
std::shared_ptr<Structure> richStructure(OpenStructures& file) {
    // A missing file is recorded here without stopping; json::parse then throws on the unreadable
    // stream, and that ends the test.
    std::ifstream in(std::string(VX_TEST_DATA_DIR) + "/io/native/every-kind.json");
    EXPECT_TRUE(in.good());
    json object = json::parse(in);
    // The codes count up from 2, so the atoms of the file get 2, 3, 4 and so on. Because
    // neighbours differ, a snapshot that gave an atom its neighbour's code would change the text.
    int code = 2;
    for (json& atom : object["atoms"]) {
        atom["hybrid"] = code++;
        atom["attH"] = 8;
    }
    std::shared_ptr<Structure> s = createStructure(file.callbacksHolder, "", kNoDefaultView | kNoDefaultLights);
    EXPECT_TRUE(StructureFromJson(&object).execute(*s));
    // The second test saves through `file`, not through the structure, and expects exactly one
    // structure after reopening, so the structure has to be added here and once.
    file.add(s);
    updateStructure(*s);
    return s;
}

// Returns a copy of the ids, so the list a test holds stays the same while its edits change the
// structure.
std::vector<std::uint32_t> atomsOf(Structure& s) { return s.entityLists.copy(&EntityListCache::atoms); }

// Every component the document keeps in its registry; the per-frame request flags are not
// document content.
using StoredComponents = snapshot::TypeList<
    ActiveComponent, AsymmetricUnitCellAtomComponent, AtomComponent, AxesComponent, BondComponent, BoxComponent,
    CameraComponent, DeletedComponent, LabelComponent, MoleculeComponent, PolyhedronComponent, RenderableComponent,
    SelectableComponent, SelectedComponent, UnitCellAtomComponent, VectorComponent, VisibleComponent,
    ChildrenComponent, ParentComponent, ColorComponent, DirectionComponent, NoteComponent, CoordinateComponent,
    FractionalCoordinateComponent, IsoValueComponent, TagComponent, HeadLengthScaleComponent,
    HeadWidthScaleComponent, LengthComponent, LengthScaleComponent, WidthComponent, LineColorComponent,
    LineWidthComponent, ModelMatrixComponent, NormalizedDirectionComponent, OriginComponent, OpacityComponent,
    OSDRotationComponent, RadiusComponent, RepeatComponent, SpatialShiftComponent, AttachedHydrogenComponent,
    AtomDataComponent, AtomIDComponent, AtomRadiusComponent, AtomDisplacementComponent, AtomHybridizationComponent,
    AtomProbabilityComponent, CellShiftComponent, CellTupleComponent, OxidationStateComponent,
    NuclearChargeComponent, ElectronicChargeComponent, TotalChargeComponent, MassComponent, OccupancyComponent,
    WyckoffPositionComponent, AxesColorComponent, AxesRotationsComponent, AxesStyleComponent, AxesTypeComponent,
    BondRecordComponent, BondColorComponent, BondOrderComponent, BondIDComponent,
    BondPlaneComponent, BoxLengthComponent, CameraData, CameraOSDDrawingComponent, LabelDataComponent,
    LineDataComponent, PolyhedronHullComponent, PolyhedronVerticesComponent, SurfaceColorComponent,
    SurfaceGridSizeComponent, SurfaceGridVectorsComponent, SurfaceMinMaxValueComponent,
    SurfaceVolumetricDataComponent, UnionStyleComponent, EnableLightingComponent, FlatShadingComponent,
    LightComponent, LightDataComponent, LineComponent, RotationMatrixComponent, SurfaceComponent>;

// Each stored component type in turn is emptied and the whole-scene snapshot taken before
// is applied: the document must read as it did, and the pool hold what it held.
TEST(UndoRoundTripTest, AWholeSceneSnapshotBringsBackEveryStoredComponent) {
    OpenStructures file;
    std::shared_ptr<Structure> s = richStructure(file);
    {
        std::unique_lock lock(s->registryMutex);
        // front() on an empty list is undefined, hence the fallback id; the valid() check then
        // decides whether the components are written. They give the pools of bond orders and bond
        // ids an entry to lose: a pool that is empty from the start would just compare 0 with 0.
        const ecs::Entity bond = toEntity(s->entityLists.bonds.empty() ? 0 : s->entityLists.bonds.front());
        if (s->registry.valid(bond)) {
            s->registry.emplaceOrReplace<BondOrderComponent>(bond, 1.5f);
            s->registry.emplaceOrReplace<BondIDComponent>(bond, 4);
        }
    }
    // Taken after the bond edits and before the snapshot, so that the text and the payload
    // describe the same scene.
    const std::string expected = documentText(*s);
    // If the writer left out either key, all later comparisons would still agree and say nothing
    // about codes or hydrogens, so the test stops here in that case.
    ASSERT_NE(expected.find("\"hybrid\""), std::string::npos);
    ASSERT_NE(expected.find("\"attH\""), std::string::npos);
    std::vector<std::uint8_t> payload;
    {
        std::shared_lock lock(s->registryMutex);
        s->undoHistory.writeScene(payload);
    }
    // The lambda runs once per listed type. One payload serves them all: applying it restores the
    // scene, so the next type starts from the full document again. If a type fails to come back,
    // later types may fail as a consequence, so the first reported trace is the one to look at.
    snapshot::forEachType(StoredComponents{}, [&]<class T>() {
        SCOPED_TRACE(typeid(T).name());
        std::size_t held = 0;
        {
            std::unique_lock lock(s->registryMutex);
            ecs::Storage<T>& pool = s->registry.storage<T>();
            // Counted before the pool is emptied. The size catches a loss that the text cannot
            // show, namely of a component that the writer does not put into the document.
            held = pool.size();
            pool.clear();
        }
        // A new reader for each type starts again at the first byte. It is given just a pointer
        // and a length, so `payload` has to stay alive and unchanged through the whole loop.
        SnapshotReader reader({payload.data(), payload.size()});
        s->undoHistory.apply(reader, kWhole);
        EXPECT_TRUE(reader.ok);
        EXPECT_EQ(documentText(*s), expected);
        std::shared_lock lock(s->registryMutex);
        EXPECT_EQ(s->registry.storage<T>().size(), held);
    });
}

// `change` runs first and `kind` is then handed to push, so the snapshot is taken of the edited
// scene. `name` labels the failure messages.
struct Edit {
    const char* name;
    SnapshotKind kind;
    std::function<void(Structure&)> change;
};

// Ten different edits, each pushed as the program pushes it, then undone one by one back to
// the loaded document and redone to the last: every step reads byte for byte as it did, and
// Save and reopen keeps the codes and hydrogens.
TEST(UndoRoundTripTest, HybridizationAndHydrogensSurviveTenUndoRedoStepsAndSaving) {
    OpenStructures file;
    std::shared_ptr<Structure> s = richStructure(file);
    const std::vector<std::uint32_t> atoms = atomsOf(*s);
    ASSERT_GE(atoms.size(), 3u);
    const std::uint32_t first = atoms[0], second = atoms[1], third = atoms[2];
    // For edits that reach into the registry directly. It holds the exclusive lock while `f` runs,
    // so `f` must not lock registryMutex again. The visibility, selection and box edits go through
    // their own calls without it.
    const auto locked = [](Structure& st, const std::function<void(ecs::Registry&)>& f) {
        std::unique_lock lock(st.registryMutex);
        f(st.registry);
    };
    // The lambdas capture the atom ids and `locked` by reference, so the list must not outlive
    // this test body. The order matters too: the check after saving relies on the hybridization
    // edit being the fourth from the end.
    const std::vector<Edit> edits = {
        {"hide an atom", SnapshotKind::Visibility, [&](Structure& st) { EntityHandle(&st, first).setVisible(false); }},
        {"select an atom", SnapshotKind::Selection, [&](Structure& st) { EntityHandle(&st, second).setSelected(true); }},
        {"rename an atom", SnapshotKind::WholeScene,
         [&](Structure& st) { locked(st, [&](ecs::Registry& r) { r.emplaceOrReplace<TagComponent>(toEntity(first), "Renamed"); }); }},
        {"move an atom", SnapshotKind::WholeScene,
         [&](Structure& st) {
             locked(st, [&](ecs::Registry& r) { r.patch<CoordinateComponent>(toEntity(third), [](CoordinateComponent& c) { c.value[0] += 0.5; }); });
         }},
        {"attach other hydrogens", SnapshotKind::WholeScene,
         [&](Structure& st) { locked(st, [&](ecs::Registry&) { AtomHandle(&st, first).setAttachedHydrogens(3); }); }},
        {"remove the hydrogens", SnapshotKind::WholeScene,
         [&](Structure& st) { locked(st, [&](ecs::Registry&) { AtomHandle(&st, second).removeAttachedHydrogens(); }); }},
        {"change a hybridization code", SnapshotKind::WholeScene,
         [&](Structure& st) {
             locked(st, [&](ecs::Registry& r) { r.emplaceOrReplace<AtomHybridizationComponent>(toEntity(second), std::uint8_t{9}); });
         }},
        {"add a box", SnapshotKind::WholeScene, [](Structure& st) { st.boxManager.create(); }},
        {"change the structure's note", SnapshotKind::SceneSettings,
         [&](Structure& st) { locked(st, [&](ecs::Registry&) { st.sceneContext()->note = "edited"; }); }},
        {"recolour an atom", SnapshotKind::WholeScene,
         [&](Structure& st) {
             locked(st, [&](ecs::Registry& r) { r.emplaceOrReplace<ColorComponent>(toEntity(first), Color{0.1f, 0.2f, 0.3f, 1.0f}); });
         }},
    };
    UndoHistory& history = s->undoHistory;
    // Records the loaded document before any edit; without this entry the tenth undo would have no
    // state to go back to.
    ASSERT_TRUE(history.push(kWhole, 0.0, false, true));
    // states[i] is the text before edits[i], and states[i + 1] the text after it, which makes
    // eleven texts for ten edits.
    std::vector<std::string> states = {documentText(*s)};
    for (const Edit& edit : edits) {
        edit.change(*s);
        ASSERT_TRUE(history.push(static_cast<std::uint16_t>(edit.kind), 0.0, true, false));
        states.push_back(documentText(*s));
        // An edit that left the text alone would make its undo and redo steps pass without proving
        // anything.
        EXPECT_NE(states.back(), states[states.size() - 2]) << edit.name << " changed nothing";
    }
    // The index is unsigned: the test compares before it decrements, so the body sees 9 down to 0
    // and the loop ends without using a wrapped value.
    for (std::size_t i = edits.size(); i-- > 0;) {
        SCOPED_TRACE(std::string("undo ") + edits[i].name);
        ASSERT_TRUE(history.undo());
        EXPECT_EQ(documentText(*s), states[i]);
    }
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(std::string("redo ") + edits[i].name);
        ASSERT_TRUE(history.redo());
        EXPECT_EQ(documentText(*s), states[i + 1]);
    }
    // From the last state, three undos take back the colour, the note and the box. That leaves
    // states[7], where the hybridization edit is the latest one still in effect, so what gets
    // saved is a scene restored by undo.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(history.undo());
    const std::string saved = documentText(*s);
    // dump() without an indent writes no spaces, so the key and its value can be searched for as
    // one piece.
    EXPECT_NE(saved.find("\"hybrid\":9"), std::string::npos);
    for (NativeEncoding encoding : {NativeEncoding::Ubjson, NativeEncoding::Json}) {
        std::vector<std::uint8_t> bytes;
        ASSERT_TRUE(encodeNativeDocument(file, encoding, bytes));
        // A new, empty set of structures for each encoding, so nothing of the original can stand
        // in for what was read. The comparison is of document texts, not of bytes, which lets one
        // expected text serve both encodings.
        OpenStructures reopened;
        NativeReadResult result = readNativeDocument(bytes, encoding, reopened, true);
        ASSERT_TRUE(result.ok) << result.error;
        ASSERT_EQ(result.structures.size(), 1u);
        EXPECT_EQ(documentText(*result.structures[0]), saved);
    }
}

}  // namespace
