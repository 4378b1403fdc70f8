// Every style key of every kind comes back: through a copy and a paste onto a new entity,
// and through Save and reopen of the document.
#include "io/native/StyleObjects.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "appcore/StructureList.h"
#include "io/native/StructureJson.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/SurfaceComponents.h"
#include "scene/components/Tags.h"

using nlohmann::json;

namespace {

using Make = std::function<std::uint32_t(Structure&)>;
using Copy = std::function<std::string(const EntityHandle&)>;
using Apply = std::function<bool(EntityHandle, std::string_view)>;

// The makers return a bare entity id so that they all fit one signature in the kinds table; the
// tests wrap the id in an EntityHandle themselves.
std::uint32_t atom(Structure& s) { return s.atomManager.create(6, {0, 0, 0}, "C1").entity; }
// A bond needs two end atoms, so each call also adds two atoms to the structure. A test that
// shares one structure between kinds therefore holds more atoms than the one made by atom().
std::uint32_t bond(Structure& s) {
    const std::uint32_t a = s.atomManager.create(6, {0, 0, 0}, "C1").entity;
    const std::uint32_t b = s.atomManager.create(8, {1.2, 0, 0}, "O1").entity;
    return s.bondManager.create(a, b, 1, BondCreateMode::Plain).entity;
}
std::uint32_t line(Structure& s) { return s.lineManager.create({0, 0, 0}, {1, 0, 0}, {1, 1, 1, 1}, 0.05f).entity; }
std::uint32_t label(Structure& s) { return s.labelManager.create(0).entity; }
std::uint32_t polyhedron(Structure& s) {
    PolyhedronHandle p = s.polyhedronManager.create();
    // The lock is taken only once create has returned, and it covers the direct change to the
    // entity. It is released when the function returns, before the caller applies a style.
    std::unique_lock lock(s.registryMutex);
    // Four corners that do not lie in one plane, so the hull encloses a volume.
    p.setPolyhedronHull({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, -1, -1}});
    return p.entity;
}
std::uint32_t vector(Structure& s) { return s.vectorManager.create({0, 0, 0}, {0, 0, 1}).entity; }
std::uint32_t surface(Structure& s) {
    SurfaceHandle h = s.surfaceManager.create();
    std::unique_lock lock(s.registryMutex);
    h.setSurfaceGridSize(2, 2, 2);
    // The value count must match the grid set just above: 2 x 2 x 2 = 8.
    h.volumetricData().assign(8, 0.5);
    return h.entity;
}

// One row of the table that drives the copy and the save tests. The name is both the failure trace
// and the argument of firstOfKind, so it must match one of the strings compared there.
struct Kind {
    const char* name;
    Make make;
    Copy copy;
    Apply apply;
    // A style in which every key differs from what a new entity of the kind has.
    const char* style;
    // The complete set of keys expected in the copied object, not a sample. The copy test also
    // compares the count, so a key added to a style object must be added here and given a value in
    // the style text.
    std::vector<const char*> keys;
};

// Built once, on the first call. Row order matters: the save test matches styles by index, and
// atom must come before bond so that the styled atom is made before the bond's two unstyled ones.
const std::vector<Kind>& kinds() {
    static const std::vector<Kind> table = {
        {"atom", atom, atomStyleText, applyAtomStyleText,
         R"({"atomStyle": {"color": [0.0, 1.0, 0.0, 1.0], "style": 3, "radius": 0.625, "lighting": false}})",
         {"color", "style", "radius", "lighting"}},
        {"bond", bond, bondStyleText, applyBondStyleText,
         R"({"bondStyle": {"firstColor": [0.0, 1.0, 0.0, 1.0], "secondColor": [1.0, 0.0, 1.0, 1.0],
             "fragments": 4, "radius": 0.25, "style": 2, "lighting": false}})",
         {"firstColor", "secondColor", "fragments", "radius", "style", "lighting"}},
        {"line", line, lineStyleText, applyLineStyleText,
         R"({"lineStyle": {"color": [10, 20, 30, 200], "width": 0.25, "fragments": 7}})", {"color", "width", "fragments"}},
        {"label", label, labelStyleText, applyLabelStyleText,
         R"({"labelStyle": {"color": [10, 20, 30, 200], "font": "Other", "pivot": [0.25, 0.75], "kerning": 1.25,
             "lineSpacing": 1.5, "style": 0, "fontSize": 33.0}})",
         {"color", "font", "pivot", "kerning", "lineSpacing", "style", "fontSize"}},
        {"polyhedron", polyhedron, polyhedronStyleText, applyPolyhedronStyleText,
         R"({"polyhedronStyle": {"color": [10, 20, 30, 200], "lineWidth": 0.125, "lineColor": [40, 50, 60, 255],
             "flatShading": false}})",
         {"color", "lineWidth", "lineColor", "flatShading"}},
        {"vector", vector, vectorStyleText, applyVectorStyleText,
         R"({"vectorStyle": {"style": 2, "color": [10, 20, 30, 200], "width": 0.5, "lengthScale": 2.5,
             "headLength": 3.0, "headWidth": 2.0}})",
         {"style", "color", "width", "lengthScale", "headLength", "headWidth"}},
        {"surface", surface, surfaceStyleText, applySurfaceStyleText,
         R"({"surfaceStyle": {"mode": 1, "isoValue": 0.25, "opacity": 0.5, "positiveColor": [10, 20, 30],
             "negativeColor": [40, 50, 60], "lineWidth": 0.125, "lineColor": [70, 80, 90, 255], "lighting": false}})",
         {"mode", "isoValue", "opacity", "positiveColor", "negativeColor", "lineWidth", "lineColor", "lighting"}},
    };
    return table;
}

// The returned shared_ptr must outlive the EntityHandles built from its raw pointer, so each test
// keeps it in a local variable.
std::shared_ptr<Structure> newStructure(OpenStructures& file) {
    return file.create(kNoDefaultView | kNoDefaultLights).lock();
}

// The first entity of each kind in a structure, in the table's order.
std::uint32_t firstOfKind(Structure& s, const char* kind) {
    // Runs before the list is copied, so that the list reflects entities made or loaded just
    // before the call.
    updateStructure(s);
    const std::string k = kind;
    // Picks the list through a pointer to member. Any name not compared here ends at the axes
    // list, so a new kind needs its own branch.
    const EntityList EntityListCache::* list = k == "atom"         ? &EntityListCache::atoms
                                               : k == "bond"       ? &EntityListCache::bonds
                                               : k == "line"       ? &EntityListCache::lines
                                               : k == "label"      ? &EntityListCache::labels
                                               : k == "polyhedron" ? &EntityListCache::polyhedra
                                               : k == "vector"     ? &EntityListCache::vectors
                                               : k == "surface"    ? &EntityListCache::surfaces
                                               : k == "box"        ? &EntityListCache::boxes
                                                                   : &EntityListCache::axes;
    const EntityList ids = s.entityLists.copy(list);
    // An empty list gives kNullEntity, which the save test checks for before it builds a handle.
    return ids.empty() ? kNullEntity : ids.front();
}

TEST(StyleObjectsTest, ACopyPastedOntoANewEntityCarriesEveryKey) {
    OpenStructures file;
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::shared_ptr<Structure> s = newStructure(file);
        const EntityHandle source(s.get(), kind.make(*s));
        const EntityHandle target(s.get(), kind.make(*s));
        // Taken before any style is applied, as the text of an unstyled entity to compare against.
        const std::string fresh = kind.copy(target);
        ASSERT_TRUE(kind.apply(source, kind.style));
        const std::string copied = kind.copy(source);
        const json object = json::parse(copied);
        // The text is one object with a single outer key, such as "lineStyle"; the style keys sit
        // one level down, inside its value.
        ASSERT_EQ(object.size(), 1u);
        const json& style = object.begin().value();
        for (const char* key : kind.keys) EXPECT_TRUE(style.contains(key)) << key;
        // Together with the loop above, an equal count means there are no keys beyond the listed
        // ones.
        EXPECT_EQ(style.size(), kind.keys.size());
        // Compares the whole text, so one changed value is enough here. That every key differs
        // rests on the style texts in the table.
        EXPECT_NE(copied, fresh) << "the style differs from a new entity's";
        ASSERT_TRUE(kind.apply(target, copied));
        EXPECT_EQ(kind.copy(target), copied);
    }
}

// All kinds share one structure here, so a single save has to carry them side by side.
TEST(StyleObjectsTest, SaveAndReopenKeepEveryStyleValue) {
    OpenStructures file;
    std::shared_ptr<Structure> s = newStructure(file);
    std::vector<std::string> styles;
    for (const Kind& kind : kinds()) {
        const EntityHandle entity(s.get(), kind.make(*s));
        ASSERT_TRUE(kind.apply(entity, kind.style)) << kind.name;
        // The expected text is what the entity itself reports, not the table's literal, so key
        // order and number format need not match the literal.
        styles.push_back(kind.copy(entity));
    }
    // Boxes and axes have no style object: their style components are compared as stored.
    const BoxHandle box = s->boxManager.create();
    const AxesHandle axes = s->axesManager.create();
    {
        // The inner block releases this exclusive lock before boxAndAxes runs, which takes a
        // shared lock on the same mutex. Holding both in one thread could deadlock.
        std::unique_lock lock(s->registryMutex);
        ecs::Registry& r = s->registry;
        r.emplaceOrReplace<Scene::ColorComponent>(toEntity(box.entity), Scene::Color{0.2f, 0.4f, 0.6f, 0.8f});
        r.emplaceOrReplace<Scene::LineWidthComponent>(toEntity(box.entity), 0.125f);
        r.emplaceOrReplace<Scene::UnionStyleComponent>(toEntity(box.entity), 1);
        r.emplaceOrReplace<Scene::UnionStyleComponent>(toEntity(axes.entity), 1);
        // Unlike emplaceOrReplace, get needs the component to exist already, so this relies on
        // create having added it.
        r.get<Scene::AxesTypeComponent>(toEntity(axes.entity)).coordinateSystem = 2;
        auto& axesStyle = r.get<Scene::AxesStyleComponent>(toEntity(axes.entity));
        axesStyle.length = 4.0f;
        axesStyle.width = 0.25f;
    }
    const auto boxAndAxes = [](Structure& st) {
        // The ids are looked up before the lock is taken, so updateStructure runs while this
        // thread does not hold the mutex.
        const std::uint32_t b = firstOfKind(st, "box"), a = firstOfKind(st, "axes");
        std::shared_lock lock(st.registryMutex);
        const ecs::Registry& r = st.registry;
        const auto* color = r.tryGet<Scene::ColorComponent>(toEntity(b));
        const auto* width = r.tryGet<Scene::LineWidthComponent>(toEntity(b));
        const auto* boxStyle = r.tryGet<Scene::UnionStyleComponent>(toEntity(b));
        const auto* axesStyle = r.tryGet<Scene::UnionStyleComponent>(toEntity(a));
        const auto* type = r.tryGet<Scene::AxesTypeComponent>(toEntity(a));
        const auto* look = r.tryGet<Scene::AxesStyleComponent>(toEntity(a));
        // A missing component becomes a JSON null instead of a null dereference, so one lost on
        // reopening shows up as a text difference.
        return json{{"color", color ? json{color->value[0], color->value[1], color->value[3]} : json()},
                    {"width", width ? json(width->value) : json()},
                    {"boxStyle", boxStyle ? json(boxStyle->value) : json()},
                    {"axesStyle", axesStyle ? json(axesStyle->value) : json()},
                    {"type", type ? json(type->coordinateSystem) : json()},
                    {"length", look ? json(look->length) : json()},
                    {"axesWidth", look ? json(look->width) : json()}}
            .dump();
    };
    const std::string before = boxAndAxes(*s);

    json saved;
    // The round trip stays in memory: the same json object is filled by the writer and then handed
    // to the reader.
    ASSERT_TRUE(StructureToJson(&saved).execute(*s));
    std::shared_ptr<Structure> reopened = newStructure(file);
    ASSERT_TRUE(StructureFromJson(&saved).execute(*reopened));
    for (std::size_t i = 0; i < kinds().size(); ++i) {
        const Kind& kind = kinds()[i];
        SCOPED_TRACE(kind.name);
        // Three atoms were saved, one from atom() and two from bond(), so for "atom" this also
        // depends on the styled one still being first after reopening.
        const std::uint32_t id = firstOfKind(*reopened, kind.name);
        ASSERT_FALSE(isNullEntity(id));
        EXPECT_EQ(kind.copy(EntityHandle(reopened.get(), id)), styles[i]);
    }
    EXPECT_EQ(boxAndAxes(*reopened), before);
}

TEST(StyleObjectsTest, FragmentCountsAreClampedToOneTo255) {
    OpenStructures file;
    std::shared_ptr<Structure> s = newStructure(file);
    struct Case {
        const char* text;
        int fragments;
    };
    // Out-of-range counts are accepted and clamped, not refused. 300 cut to eight bits would give
    // 44 and -4 would give 252, so the expected 255 and 1 tell clamping from wrapping. The texts
    // also show that a style with a single key can be applied.
    for (const Case& c : {Case{R"({"lineStyle": {"fragments": 0}})", 1}, Case{R"({"lineStyle": {"fragments": -4}})", 1},
                          Case{R"({"lineStyle": {"fragments": 300}})", 255}}) {
        SCOPED_TRACE(c.text);
        const EntityHandle l(s.get(), line(*s));
        ASSERT_TRUE(applyLineStyleText(l, c.text));
        // Taken after the apply call and released at the end of each pass, before the next line is
        // created.
        std::shared_lock lock(s->registryMutex);
        // Reads the stored component rather than the copied text, so the clamp is shown to happen
        // on apply and not on output.
        EXPECT_EQ(s->registry.get<Scene::LineDataComponent>(toEntity(l.entity)).fragments, c.fragments);
    }
}

}  // namespace
