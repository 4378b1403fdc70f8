#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "scene/RegistryIds.h"
#include "scene/SceneTestSupport.h"
#include "scene/components/BondComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/entities/BondGeometry.h"
#include "scene/entities/BondValues.h"
#include "scene/undo/HistorySnapshot.h"
#include "scene/undo/SnapshotReader.h"
#include "scene/undo/UndoHistory.h"

namespace {

using namespace scenetest;

const Scene::Color kOrange{1.0f, 140.0f / 255.0f, 0.0f, 1.0f};
const Scene::Color kBlue{0.0f, 0.0f, 1.0f, 1.0f};

BondDesignStyle defaultDesign(std::uint8_t, std::uint8_t, std::uint8_t) { return {}; }
BondDesignStyle colouredDesign(std::uint8_t, std::uint8_t, std::uint8_t) {
    BondDesignStyle d;
    d.colors = {kBlue, kOrange};
    d.bondStyle = 1;
    return d;
}
BondDesignStyle thickDesign(std::uint8_t, std::uint8_t, std::uint8_t) {
    BondDesignStyle d;
    d.radius = 0.2f;
    return d;
}

struct Made {
    std::unique_ptr<Structure> s;
    std::vector<std::uint32_t> bonds;
};

// Three bonds of a chain, made one by one or as one batch.
Made makeChain(const StructureCallbacks* callbacks, bool batch) {
    Made m{emptyStructure(callbacks), {}};
    std::vector<std::uint32_t> atoms;
    for (int i = 0; i < 4; ++i) atoms.push_back(m.s->atomManager.create(6, {1.5 * i, 0, 0}, "C").entity);
    if (batch) {
        std::vector<BondRequest> requests;
        for (int i = 0; i < 3; ++i) requests.push_back({atoms[i], atoms[i + 1], 1});
        EXPECT_EQ(m.s->bondManager.createPlain(requests), 3u);
        std::shared_lock lock(m.s->registryMutex);
        const auto ends = m.s->registry.find<Scene::BondRecordComponent>()->entities();
        for (const ecs::Entity e : ends) m.bonds.push_back(toId(e));
    } else {
        for (int i = 0; i < 3; ++i)
            m.bonds.push_back(m.s->bondManager.create(atoms[i], atoms[i + 1], 1, BondCreateMode::Plain).entity);
    }
    return m;
}

// Whichever way bonds are made, each reads its design's colours and radius, and holds them
// as components only where they differ from the defaults.
TEST(BondValuesTest, BondsHoldOnlyTheValuesTheirDesignChanges) {
    struct Case {
        const char* name;
        BondDesignStyle (*design)(std::uint8_t, std::uint8_t, std::uint8_t);
        bool holdsColours, holdsRadius;
    };
    const Case cases[] = {
        {"default design", &defaultDesign, false, false},
        {"no design callback", nullptr, false, false},
        {"own colours", &colouredDesign, true, false},
        {"own radius", &thickDesign, false, true},
    };
    for (const Case& c : cases) {
        for (const bool batch : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (batch ? ", batch" : ", one by one"));
            StructureCallbacks callbacks;
            callbacks.bondDesign = c.design;
            const BondDesignStyle design = c.design != nullptr ? c.design(1, 6, 6) : BondDesignStyle{};
            Made m = makeChain(&callbacks, batch);
            ASSERT_EQ(m.bonds.size(), 3u);
            std::shared_lock lock(m.s->registryMutex);
            const ecs::Registry& r = m.s->registry;
            EXPECT_EQ(r.find<Scene::BondColorComponent>()->size(), c.holdsColours ? 3u : 0u);
            EXPECT_EQ(r.find<Scene::RadiusComponent>()->size(), c.holdsRadius ? 3u : 0u);
            for (const std::uint32_t bond : m.bonds) {
                const Scene::BondColorComponent colours = Scene::bondColorsOf(r, toEntity(bond));
                EXPECT_EQ(colours.first, design.colors[0]);
                EXPECT_EQ(colours.second, design.colors[1]);
                EXPECT_EQ(Scene::bondRadiusOf(r, toEntity(bond)), design.radius);
                const BondHandle handle(m.s.get(), bond);
                if (design.bondStyle != 0) {
                    EXPECT_EQ(handle.bondFirstColor(), design.colors[0]);
                }
                const Scene::BondFrame frame = Scene::bondFrameOf(*m.s, bond);
                EXPECT_FLOAT_EQ(std::hypot(frame.model[0], frame.model[1], frame.model[2]),
                                design.radius * m.s->sceneContext()->bondScale);
            }
        }
    }
}

// An edit stores the value once it differs from the default and keeps it from then on, a
// default written over nothing stores nothing, and a value that saves differently from
// the default (a negative zero, a NaN) counts as its own.
TEST(BondValuesTest, EditedValuesOverrideTheDefaults) {
    Made m = makeChain(nullptr, false);
    const std::uint32_t bond = m.bonds[1];
    const ecs::Entity e = toEntity(bond);
    std::unique_lock lock(m.s->registryMutex);
    ecs::Registry& r = m.s->registry;
    BondHandle handle(m.s.get(), bond);

    handle.setBondRadius(Scene::kDefaultBondRadius).setBondColors(kOrange);
    EXPECT_FALSE(r.contains<Scene::RadiusComponent>(e));
    EXPECT_FALSE(r.contains<Scene::BondColorComponent>(e));

    handle.setBondRadius(0.3f).setBondColors(kBlue, kOrange);
    handle.setStyle(1);
    EXPECT_EQ(Scene::bondRadiusOf(r, e), 0.3f);
    EXPECT_EQ(handle.bondFirstColor(), kBlue);
    EXPECT_EQ(handle.bondSecondColor(), kOrange);
    const Scene::Mat4f model = Scene::bondFrameOf(*m.s, bond).model;
    EXPECT_FLOAT_EQ(std::hypot(model[0], model[1], model[2]), 0.3f * m.s->sceneContext()->bondScale);
    // Back to the defaults: the bond reads them again through what it holds.
    handle.setBondRadius(Scene::kDefaultBondRadius).setBondColors(kOrange);
    EXPECT_EQ(Scene::bondRadiusOf(r, e), Scene::kDefaultBondRadius);
    EXPECT_EQ(handle.bondFirstColor(), kOrange);
    // The neighbours were never touched.
    EXPECT_FALSE(r.contains<Scene::RadiusComponent>(toEntity(m.bonds[0])));
    EXPECT_FALSE(r.contains<Scene::BondColorComponent>(toEntity(m.bonds[2])));

    const std::uint32_t other = m.bonds[2];
    Scene::keepBondRadius(r, toEntity(other), -0.0f * Scene::kDefaultBondRadius);
    EXPECT_TRUE(r.contains<Scene::RadiusComponent>(toEntity(other)));
    Scene::Color negativeZero = kOrange;
    negativeZero[2] = -0.0f;
    Scene::keepBondColors(r, toEntity(m.bonds[0]), negativeZero, kOrange);
    EXPECT_TRUE(r.contains<Scene::BondColorComponent>(toEntity(m.bonds[0])));
    EXPECT_FALSE(Scene::isDefaultBondRadius(std::numeric_limits<float>::quiet_NaN()));
    // What is not a bond reads the defaults rather than failing.
    EXPECT_EQ(Scene::bondRadiusOf(r, ecs::null), Scene::kDefaultBondRadius);
}

// A bond entry taken before an edit brings back the bond as it was: the value it did not
// hold is gone again and reads as the default, the one it held comes back.
TEST(BondValuesTest, BondUndoRestoresHeldAndAbsentValues) {
    Made m = makeChain(nullptr, false);
    Structure& s = *m.s;
    {
        std::unique_lock lock(s.registryMutex);
        BondHandle(&s, m.bonds[0]).setBondRadius(0.25f);
    }
    std::vector<std::uint8_t> before;
    {
        std::shared_lock lock(s.registryMutex);
        s.undoHistory.writeSnapshot(static_cast<std::uint16_t>(SnapshotKind::Bonds), before);
    }
    {
        std::unique_lock lock(s.registryMutex);
        BondHandle(&s, m.bonds[0]).setBondRadius(Scene::kDefaultBondRadius);
        BondHandle(&s, m.bonds[1]).setBondRadius(0.5f).setBondColors(kBlue);
    }
    SnapshotReader reader({before.data(), before.size()});
    s.undoHistory.apply(reader, static_cast<std::uint16_t>(SnapshotKind::Bonds));
    ASSERT_TRUE(reader.ok);
    std::shared_lock lock(s.registryMutex);
    const ecs::Registry& r = s.registry;
    EXPECT_EQ(Scene::bondRadiusOf(r, toEntity(m.bonds[0])), 0.25f);
    EXPECT_FALSE(r.contains<Scene::RadiusComponent>(toEntity(m.bonds[1])));
    EXPECT_FALSE(r.contains<Scene::BondColorComponent>(toEntity(m.bonds[1])));
    EXPECT_EQ(Scene::bondRadiusOf(r, toEntity(m.bonds[1])), Scene::kDefaultBondRadius);
    EXPECT_EQ(Scene::bondColorsOf(r, toEntity(m.bonds[1])).first, kOrange);
}

}  // namespace
