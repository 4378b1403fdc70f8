/*
 * Checks how a Structure comes into being and how its index of atoms by lattice cell answers. The
 * first tests build structures directly with flags, then through createStructure, where a
 * callbacks holder supplies the running number, the background and the bond thresholds. A table of
 * cells follows, each set on an empty structure and judged by hasValidUnitCell. The index tests
 * fill cells one at a time or all at once with assign, and take find as the reference for the
 * batch call findEach. The thread limit behind chunkThreadLimit() is shared state, so the test
 * that changes it has to set it back.
 */
#include "scene/Structure.h"

#include <cctype>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "scene/ParallelChunks.h"
#include "scene/components/CameraData.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/SceneTestSupport.h"

namespace {

using namespace scenetest;

// "2026-12-21T16:07:43.123456+00:00": digits where the pattern has 'd'.
bool isIsoTimestamp(const std::string& text) {
    // Only the shape is checked: month 99 would pass. The offset is literal, so a time in another
    // zone fails. The size test comes first because the loop indexes both strings with one i.
    const std::string pattern = "dddd-dd-ddTdd:dd:dd.dddddd+00:00";
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // isdigit is undefined for negative values, which a plain char can hold, hence the cast.
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

// Every value differs from the opaque black and type 0 that a structure gets without this
// callback, and the two colours differ from each other, so a skipped or swapped field shows up in
// the test.
BackgroundDefaults greyBackground() {
    BackgroundDefaults b;
    b.firstColor = {0.8f, 0.8f, 0.8f, 1.0f};
    b.secondColor = {0.5f, 0.5f, 0.5f, 1.0f};
    b.style = 5;
    return b;
}

// Sets two thresholds and leaves the rest at the struct's own defaults.
Scene::BondDeterminationSettings customThresholds() {
    Scene::BondDeterminationSettings s;
    s.thrCov = 0.4f;
    s.thrMetallophilic = 0.3f;
    return s;
}

TEST(StructureTest, NewStructureHasViewTwoLightsAndConsistentLists) {
    Structure s(nullptr, 0);
    // One view and two lights. The entity lists are read below without an update call, so
    // construction itself has to fill them.
    EXPECT_EQ(s.registry.alive(), 3u);
    EXPECT_EQ(level(s), 0);
    EXPECT_EQ(s.entityLists.listsChanged, 1);
    ASSERT_EQ(s.entityLists.cameras.size(), 1u);
    ASSERT_EQ(s.entityLists.lights.size(), 2u);
    const std::uint32_t view = s.entityLists.cameras[0];
    EXPECT_EQ(s.cameraManager.activeCamera(), view);
    EXPECT_EQ(EntityHandle(&s, view).name(), "View 1");

    const auto& camera = s.registry.get<Scene::CameraData>(ecs::toEntity(view));
    EXPECT_EQ(camera.position, (Scene::Vec3f{0, 0, 25}));
    EXPECT_EQ(camera.lookAt, (Scene::Vec3f{0, 0, 0}));
    EXPECT_EQ(camera.projectionType, 0u);
    EXPECT_EQ(camera.fieldOfView, 30.0f);
    EXPECT_FLOAT_EQ(camera.aspect, 16.0f / 9.0f);
    EXPECT_EQ(camera.viewportSize, (std::array<std::uint32_t, 2>{1000, 1000}));

    // Both lights, whatever order the list has them in.
    int seen = 0;
    // A light with neither expected name enters no branch and leaves seen below 2, which the check
    // after the loop catches.
    for (std::uint32_t light : s.entityLists.lights) {
        const auto& data = s.registry.get<Scene::LightDataComponent>(ecs::toEntity(light));
        const std::string name = EntityHandle(&s, light).name();
        if (name == "Light 1") {
            EXPECT_EQ(data.intensity, 1.0f);
            EXPECT_EQ(data.position, (Scene::Vec3f{1000, 1000, 1000}));
            EXPECT_EQ(data.shininess, 96.0f);
            ++seen;
        } else if (name == "Light 2") {
            EXPECT_EQ(data.intensity, 0.5f);
            EXPECT_EQ(data.position, (Scene::Vec3f{-1000, -1000, -500}));
            EXPECT_EQ(data.color, (Scene::ColorRGB{0.8f, 0.9f, 1.0f}));
            EXPECT_EQ(data.ambient, 0.0f);
            EXPECT_EQ(data.shininess, 64.0f);
            ++seen;
        }
        EXPECT_EQ(data.enabled, 1u);
        EXPECT_FALSE(EntityHandle(&s, light).isRenderable());
    }
    EXPECT_EQ(seen, 2);
    // All 32 visibility bits start set.
    EXPECT_EQ(s.sceneContext()->visibility, 0xFFFFFFFFu);
    EXPECT_FALSE(hasValidUnitCell(s));
}

TEST(StructureTest, FlagsSuppressViewAndLights) {
    // The flags combine bitwise. With both set nothing is created, and the active camera is then
    // kNullEntity rather than some leftover id.
    Structure none(nullptr, kNoDefaultView | kNoDefaultLights);
    EXPECT_EQ(none.registry.alive(), 0u);
    EXPECT_EQ(none.cameraManager.activeCamera(), kNullEntity);
    Structure viewOnly(nullptr, kNoDefaultLights);
    EXPECT_EQ(viewOnly.registry.alive(), 1u);
}

TEST(StructureTest, DefaultLightsAreAddedOnlyToAStructureWithoutLight) {
    auto s = emptyStructure();
    s->lightManager.create();
    s->createDefaultLights();
    // One light of the caller's own is enough to make createDefaultLights do nothing; had it added
    // its two, the size would be 3.
    EXPECT_EQ(s->registry.find<Scene::LightComponent>()->size(), 1u);
    // Counters only grow: the first light after the two defaults is number 3.
    Structure full(nullptr, 0);
    EXPECT_EQ(full.lightManager.create().name(), "Light 3");
}

TEST(StructureTest, CreateStructureNumbersPerHolderAndKeepsGivenNames) {
    StructureCallbacks callbacks;
    // Both holders share one callbacks object but count separately, which is why c below becomes
    // "Structure 1" although two structures already exist.
    StructureCallbacksHolder first{&callbacks};
    StructureCallbacksHolder second{&callbacks};
    auto a = createStructure(first, "", 0);
    auto b = createStructure(first, "Quartz", 0);
    auto c = createStructure(second, "", 0);
    // Destroying a does not give its number back. In the first holder a took 1 and b took 2, even
    // though b came with its own name, so d gets 3.
    a.reset();
    auto d = createStructure(first, "", 0);
    ASSERT_TRUE(b && c && d);
    EXPECT_EQ(b->sceneContext()->tag, "Quartz");
    EXPECT_EQ(b->sceneContext()->number, 2u);
    EXPECT_EQ(c->sceneContext()->tag, "Structure 1");
    EXPECT_EQ(d->sceneContext()->tag, "Structure 3");
    // With the last argument true the structure gets number 0 and the holder's counter stays at 3.
    auto unnumbered = createStructure(first, "", 0, true);
    EXPECT_EQ(unnumbered->sceneContext()->number, 0u);
    EXPECT_EQ(first.structureCounter, 3u);
    EXPECT_TRUE(isIsoTimestamp(d->sceneContext()->created)) << d->sceneContext()->created;
}

TEST(StructureTest, CreateStructureTakesBackgroundAndThresholdsFromCallbacks) {
    StructureCallbacks callbacks;
    StructureCallbacksHolder empty{&callbacks};
    // No callback is set yet, so this structure shows the fallback values.
    auto plain = createStructure(empty, "", 0);
    EXPECT_EQ(plain->sceneContext()->backgroundColorA, (Scene::Color{0, 0, 0, 1}));
    EXPECT_EQ(plain->sceneContext()->backgroundType, 0);
    EXPECT_EQ(plain->bondDeterminationSettings()->thrHBondAngle, 120.0f);

    // The holder keeps a pointer to callbacks, so functions set now take effect at the next
    // createStructure call through the same holder.
    callbacks.backgroundDefaults = &greyBackground;
    callbacks.bondSettings = &customThresholds;
    auto custom = createStructure(empty, "", 0);
    EXPECT_EQ(custom->sceneContext()->backgroundColorA, (Scene::Color{0.8f, 0.8f, 0.8f, 1.0f}));
    EXPECT_EQ(custom->sceneContext()->backgroundColorB, (Scene::Color{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(custom->sceneContext()->backgroundType, 5);
    EXPECT_EQ(custom->bondDeterminationSettings()->thrCov, 0.4f);
    EXPECT_EQ(custom->bondDeterminationSettings()->thrMetallophilic, 0.3f);

    // A holder without any callbacks must still yield a structure.
    StructureCallbacksHolder noCallbacks;
    EXPECT_NE(createStructure(noCallbacks, "", 0), nullptr);
}

// One row of the table: lengths, angles in degrees and the space group code. The name becomes part
// of the test's name, so it has to be unique and made of letters and digits.
struct CellCase {
    const char* name;
    std::int16_t code;
    double a, b, c, alpha, beta, gamma;
    bool periodic;
};

class ValidUnitCellTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(ValidUnitCellTest, AcceptsOnlyCellsWithVolume) {
    const CellCase& c = GetParam();
    auto s = emptyStructure();
    // setCell takes the code last, whereas CellCase holds it second.
    setCell(*s, c.a, c.b, c.c, c.alpha, c.beta, c.gamma, c.code);
    EXPECT_EQ(hasValidUnitCell(*s), c.periodic);
}

// Three angles enclose a volume only if their sum is below 360 and each is smaller than the sum of
// the other two. 100, 100, 100 passes with a sum of 300, while 30, 60, 90 fails because 30 + 60
// only equals 90. A code of 0 rejects even a cell of sound shape.
INSTANTIATE_TEST_SUITE_P(Table, ValidUnitCellTest,
                         ::testing::Values(CellCase{"Cubic", 100, 5, 5, 5, 90, 90, 90, true},
                                           CellCase{"NoSpaceGroup", 0, 5, 5, 5, 90, 90, 90, false},
                                           CellCase{"ZeroLength", 100, 0, 5, 5, 90, 90, 90, false},
                                           CellCase{"NegativeLength", 100, 5, 5, -1, 90, 90, 90, false},
                                           CellCase{"Monoclinic", 100, 5, 6, 7, 90, 110, 90, true},
                                           CellCase{"AnglesSumTo360", 100, 5, 5, 5, 120, 120, 120, false},  // sum 360
                                           CellCase{"Flat", 100, 5, 5, 5, 30, 60, 90, false},  // α+β = γ
                                           CellCase{"ZeroAngle", 100, 5, 5, 5, 0, 90, 90, false},
                                           CellCase{"AllAnglesZero", 100, 5, 5, 5, 0, 0, 0, false},
                                           CellCase{"StraightAngle", 100, 5, 5, 5, 90, 180, 90, false},
                                           CellCase{"Rhombohedral", 100, 5, 5, 5, 100, 100, 100, true}),
                         [](const ::testing::TestParamInfo<CellCase>& row) { return std::string(row.param.name); });

TEST(CellAtomIndexTest, FindsOnlyInsertedCells) {
    auto s = emptyStructure();
    EXPECT_FALSE(s->cellAtomIndex.contains({0, 0, 0}));
    // getOrInsert creates the missing cell; its atoms map leads from atom id 7 to entity 3.
    s->cellAtomIndex.getOrInsert({-1, 0, 0}).atoms[7] = 3;
    EXPECT_TRUE(s->cellAtomIndex.contains({-1, 0, 0}));
    EXPECT_FALSE(s->cellAtomIndex.contains({0, -1, 0}));
    // Negative first indices must not hide the second.
    s->cellAtomIndex.getOrInsert({-1, 5, 0});
    // On a cell already present getOrInsert returns the existing entry, so the atom stored before
    // the other insertion is still there.
    EXPECT_EQ(s->cellAtomIndex.getOrInsert({-1, 0, 0}).atoms.at(7), 3u);
    s->cellAtomIndex.clear();
    EXPECT_FALSE(s->cellAtomIndex.contains({-1, 0, 0}));
}

// Enough queries for several chunks, each answered as find answers it, on one thread or many.
TEST(CellAtomIndexTest, FindEachAnswersAsFindOnAnyThreadCount) {
    auto s = emptyStructure();
    for (std::int32_t a = -20; a < 20; ++a)
        for (std::int32_t b = 0; b < 20; ++b) {
            CellAtomIndex::CellEntry& entry = s->cellAtomIndex.getOrInsert({a, b, 0});
            // The entity differs for every cell and id, as b * 10 + id stays below 1000: cell (2,
            // 3, 0) with id 1 gives 2031. Negative sums wrap in the unsigned cast, still without
            // collisions.
            for (std::uint32_t id = 1; id <= 3; ++id) entry.atoms[id] = static_cast<std::uint32_t>(a * 1000 + b * 10) + id;
        }
    std::vector<CellAtomIndex::Query> queries;
    for (std::int32_t a = -22; a < 22; ++a)       // cells beyond both ends are absent
        for (std::int32_t b = -1; b < 21; ++b)
            for (std::int32_t c = 0; c < 2; ++c)  // c 1 is never indexed
                for (std::uint32_t id = 0; id <= 20; ++id)  // ids 0 and 4.. are absent
                    queries.push_back({{a, b, c}, id});
    // Runs the batch under a given thread limit. The entity of an absent result is replaced by 0,
    // so that two runs can be compared whole.
    const auto answers = [&](unsigned threads) {
        chunkThreadLimit() = threads;
        const std::vector<CellAtomIndex::Found> found = s->cellAtomIndex.findEach(queries);
        chunkThreadLimit() = 0;
        std::vector<std::pair<bool, std::uint32_t>> out;
        for (const CellAtomIndex::Found& f : found) out.emplace_back(f.present, f.present ? f.entity : 0);
        return out;
    };
    const auto serial = answers(1);
    // Has to be fatal, since the loop below indexes serial by the position of the query.
    ASSERT_EQ(serial.size(), queries.size());
    std::size_t present = 0;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        std::uint32_t entity = 0;
        const bool found = s->cellAtomIndex.find(queries[i].cell, queries[i].atomId, entity);
        ASSERT_EQ(serial[i].first, found) << i;
        if (found) {
            EXPECT_EQ(serial[i].second, entity) << i;
        }
        present += found ? 1 : 0;
    }
    // Without this count, find and findEach could agree by both finding nothing. The indexed cells
    // hold 40 * 20 * 3 = 2400 atoms, each asked for once.
    EXPECT_EQ(present, 40u * 20u * 3u);
    // Equality of the vectors also covers the order: answers stay in the order of the queries
    // however the work is split.
    EXPECT_EQ(answers(8), serial);
}

// assign replaces the whole index: the old cells go, a later placement of the same cell and
// atom id wins, and runs of one cell interleaved with others land in the right cells.
TEST(CellAtomIndexTest, AssignReplacesTheIndexWithLaterPlacementsWinning) {
    auto s = emptyStructure();
    s->cellAtomIndex.getOrInsert({9, 9, 9}).atoms[1] = 99;
    // Each placement is a cell, an atom id and an entity.
    const std::vector<CellAtomIndex::Placed> placed{
        {{0, 0, 0}, 1, 10}, {{0, 0, 0}, 2, 11}, {{-1, 0, 0}, 1, 12},
        {{0, 0, 0}, 1, 13},  // the same cell again after another: replaces 10
        {{-1, 0, 0}, 1, 14}, {{-1, 0, 0}, 1, 15},  // twice in one run: the last stays
    };
    s->cellAtomIndex.assign(placed);
    EXPECT_FALSE(s->cellAtomIndex.contains({9, 9, 9}));
    struct Row {
        const char* name;
        CellAtomIndex::Cell cell;
        std::uint32_t id;
        bool present;
        std::uint32_t entity;
    };
    for (const Row& row : {Row{"replaced after another cell", {0, 0, 0}, 1, true, 13},
                           Row{"placed once", {0, 0, 0}, 2, true, 11},
                           Row{"last of a run", {-1, 0, 0}, 1, true, 15},
                           Row{"id only in another cell", {-1, 0, 0}, 2, false, 0},
                           Row{"old cell", {9, 9, 9}, 1, false, 0}}) {
        std::uint32_t entity = 0;
        EXPECT_EQ(s->cellAtomIndex.find(row.cell, row.id, entity), row.present) << row.name;
        // The entity is compared only for atoms that are found; the 0 in the other rows is a
        // filler.
        if (row.present) {
            EXPECT_EQ(entity, row.entity) << row.name;
        }
    }
    // Three placements went into this cell under two ids, so a replaced atom must not be counted
    // twice.
    EXPECT_EQ(s->cellAtomIndex.getOrInsert({0, 0, 0}).atoms.size(), 2u);
    // Assigning nothing empties the index.
    s->cellAtomIndex.assign({});
    EXPECT_FALSE(s->cellAtomIndex.contains({0, 0, 0}));
}

}  // namespace
