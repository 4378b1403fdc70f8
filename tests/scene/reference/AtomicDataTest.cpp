/*
 * Exercises the AtomicData singleton through its sources of colours and radii: built-in tables, a
 * radius file in TOML and the overrides in the settings file. A test writes its files first and
 * then calls load, since lookups answer from what was last loaded or set. Values from files are
 * compared exactly with doubles, built-in ones with the widened float, which tells the two sources
 * apart.
 */
#include "scene/reference/AtomicData.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "scene/reference/ElementTables.h"
#include "environment/SettingsTestSupport.h"

namespace {

// AtomicData outlives a single test, so it is cleared on both sides of each one. Otherwise
// overrides loaded by one test would answer the lookups of the next.
class AtomicDataTest : public settings_test::SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        AtomicData::instance().clear();
    }
    void TearDown() override {
        AtomicData::instance().clear();
        SettingsFixture::TearDown();
    }

    // A settings file of our own text, opened again by the store.
    void writeSettingsFile(std::string_view text) {
        settings_test::writeText(userConfig() / "Vexoral.ini", text);
        // The store has to be reopened after the write, or load could still see the settings held
        // from before.
        SettingsStore::instance().resetForTesting();
    }
};

TEST_F(AtomicDataTest, BuiltInLookupsWithoutOverrides) {
    AtomicData& data = AtomicData::instance();
    data.load();
    EXPECT_EQ(data.displayRadius(0), 0.1);
    EXPECT_EQ(data.displayRadius(1), 0.2);
    // The table holds floats. 1.70f widened to double is not 1.7, so the expected value must take
    // the same path to be exactly equal.
    EXPECT_EQ(data.displayRadius(6), 0.2 * static_cast<double>(1.70f));
    EXPECT_EQ(data.displayRadius(119), 0.0);

    const auto dummy = data.color(0);
    EXPECT_EQ(dummy, (std::array<float, 4>{17.0f / 255.0f, 127.0f / 255.0f, 178.0f / 255.0f, 1.0f}));
    EXPECT_EQ(data.color(120), (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));

    struct Case {
        std::uint8_t z;
        int style;
        double radius;
    };
    // Styles 0 and 2 give the display radius, 3 the van der Waals and 4 the covalent one, 6 gives
    // zero, and 5 and the unknown styles 9 and -1 give 1.0. Element 134 is 128 + 6 and gets
    // carbon's 0.75, so the top bit of the number is ignored here.
    const Case cases[] = {{6, 0, 0.2 * static_cast<double>(1.70f)}, {6, 2, 0.2 * static_cast<double>(1.70f)},
                          {6, 3, static_cast<double>(1.70f)},        {6, 4, static_cast<double>(0.75f)},
                          {6, 5, 1.0},  {26, 5, 1.0},  {6, 6, 0.0},  {6, 9, 1.0},  {6, -1, 1.0},
                          {134, 4, static_cast<double>(0.75f)}};
    for (const Case& c : cases) EXPECT_EQ(data.radius(c.z, c.style), c.radius) << int(c.z) << " " << c.style;
    EXPECT_EQ(AtomicData::mass(8), static_cast<double>(ElementMasses[8]));
}

TEST_F(AtomicDataTest, RadiusFileEntries) {
    // Keys may be symbols in either case or numbers, even with a space or a plus sign. Unknown
    // elements and values that are not positive, finite floats are dropped one by one without
    // spoiling the rest.
    settings_test::writeText(programConfig() / "Radii.toml", R"([Vexoral.AtomicData.vdWRadii]
C = 2
N = 1.6
0 = 0.5
q = 0.6
119 = 1.0
-1 = 1.0
Xx = 1.0
D = 1.2
H = 1.3
2 = 1.5
He = 1.45
" 8" = 1.52
"+9" = 1.47
O = -1.0
S = 0.0
P = inf
Si = nan
Cl = "1.75"
[Vexoral.AtomicData.CovalentRadii]
fe = 1.1
)");
    AtomicData& data = AtomicData::instance();
    data.load();
    const ElementRadiusMap vdw = data.vdwRadii();
    // Where two keys mean the same element, the one further down holds: q over 0 gives 0.6, H over
    // D gives 1.3, and He over 2 gives 1.45.
    const ElementRadiusMap expected{{7, 1.6}, {0, 0.6}, {1, 1.3}, {2, 1.45}, {8, 1.52}, {9, 1.47}};
    EXPECT_EQ(vdw, expected);
    EXPECT_EQ(data.radius(7, 3), 1.6);
    EXPECT_EQ(data.radius(6, 3), static_cast<double>(1.70f));  // the integer 2 was refused
    EXPECT_EQ(data.radius(26, 4), 1.1);
    // The display radius always derives from the built-in table.
    EXPECT_EQ(data.displayRadius(7), 0.2 * static_cast<double>(ElementVdwRadii[7]));
}

TEST_F(AtomicDataTest, ShippedRadiusFileHoldsEveryElement) {
    installProgramConfig("Radii.toml");
    AtomicData& data = AtomicData::instance();
    data.load();
    // A radius written as an integer would be refused and lower this count, so the shipped file
    // must write 2.0 and not 2.
    EXPECT_EQ(data.vdwRadii().size(), 118u);
    EXPECT_EQ(data.covalentRadii().size(), 118u);
    // Equal to the double 1.7 and not to the widened 1.70f, so the value came from the file and
    // not from the built-in table.
    EXPECT_EQ(data.radius(6, 3), 1.7);
    EXPECT_EQ(data.radius(6, 4), 0.75);
    EXPECT_EQ(data.radius(118, 4), 1.57);
}

TEST_F(AtomicDataTest, UserCopyOfTheRadiusFileComesFirst) {
    settings_test::writeText(programConfig() / "Radii.toml", "[Vexoral.AtomicData.vdWRadii]\nC = 1.9\n");
    settings_test::writeText(userConfig() / "Radii.toml", "[Vexoral.AtomicData.vdWRadii]\nC = 1.8\n");
    AtomicData::instance().load();
    EXPECT_EQ(AtomicData::instance().radius(6, 3), 1.8);
}

TEST_F(AtomicDataTest, BrokenRadiusFileLeavesTheBuiltInTables) {
    // The section header lacks its closing bracket, so the whole file fails to parse and its valid
    // second line is lost too.
    settings_test::writeText(programConfig() / "Radii.toml", "[Vexoral.AtomicData.vdWRadii\nC = 1.9\n");
    AtomicData::instance().load();
    EXPECT_TRUE(AtomicData::instance().vdwRadii().empty());
    EXPECT_EQ(AtomicData::instance().radius(6, 3), static_cast<double>(1.70f));
}

TEST_F(AtomicDataTest, OverridesFromTheSettingsFile) {
    // Symbols such as fe match in any case, but the dummy element is only known as Q here. The
    // lower-case q is reported as unknown, so element 0 stays green instead of turning blue.
    writeSettingsFile("[AtomColors]\nfe=#ff0000\nQ=#00ff00\nq=#0000ff\nAbc=#ffffff\n"
                      "[AtomRadii]\nC=0.5\nXy=0.7\nD=0.25\n");
    AtomicData& data = AtomicData::instance();
    data.load();
    EXPECT_EQ(data.color(26), (std::array<float, 4>{1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(data.color(0), (std::array<float, 4>{0.0f, 1.0f, 0.0f, 1.0f}));
    EXPECT_EQ(data.colorOverrides().size(), 2u);
    EXPECT_EQ(data.displayRadius(6), 0.5);
    EXPECT_EQ(data.displayRadius(1), 0.25);
    // Style 1 follows the display radius and therefore sees the override.
    EXPECT_EQ(data.radius(6, 1), 0.5);
    EXPECT_EQ(data.radiusOverrides().size(), 2u);

    std::vector<std::string> unknown;
    for (const std::string& w : warnings())
        if (w.rfind("Unknown element type", 0) == 0) unknown.push_back(w);
    // Sorting makes the comparison independent of the order in which the keys were read. Upper
    // case sorts before lower case, which puts 'q' last.
    std::sort(unknown.begin(), unknown.end());
    EXPECT_EQ(unknown, (std::vector<std::string>{"Unknown element type 'Abc'.", "Unknown element type 'Xy'.",
                                                 "Unknown element type 'q'."}));
}

TEST_F(AtomicDataTest, SavedOverridesAreReadBack) {
    writeSettingsFile("[AtomColors]\nfe=#ff0000\nAbc=#ffffff\n[AtomRadii]\nc=0.5\n");
    AtomicData& data = AtomicData::instance();
    data.load();
    ElementColorMap colors = data.colorOverrides();
    colors[0] = {0.0f, 0.0f, 1.0f, 1.0f};
    // setOverrides takes both maps at once, so the radii have to be handed back to survive a
    // change of colours.
    data.setOverrides(colors, data.radiusOverrides());
    data.saveOverrides();
    // The text is read straight from disk below, so pending settings must be written out first.
    SettingsStore::instance().syncSettingsFile();

    const std::string ini = settings_test::readText(userConfig() / "Vexoral.ini");
    EXPECT_NE(ini.find("Fe=#ff0000"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Q=#0000ff"), std::string::npos) << ini;
    EXPECT_NE(ini.find("C=0.5"), std::string::npos) << ini;
    // Saving replaces the section as a whole: the unknown Abc disappears and fe gives way to the
    // canonical Fe instead of standing beside it.
    EXPECT_EQ(ini.find("Abc"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("fe="), std::string::npos) << ini;

    // With both the data and the store emptied, the values checked next can only come from the
    // file.
    data.clear();
    SettingsStore::instance().resetForTesting();
    data.load();
    EXPECT_EQ(data.color(0), (std::array<float, 4>{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(data.displayRadius(6), 0.5);

    // Saving empty maps must also remove the stored entries, or the load below would bring them
    // back.
    data.setOverrides({}, {});
    data.saveOverrides();
    data.load();
    EXPECT_TRUE(data.colorOverrides().empty());
    EXPECT_TRUE(data.radiusOverrides().empty());
}

// Loader threads look colours up while the settings page replaces the overrides.
TEST_F(AtomicDataTest, LookupsDuringReplacementStaySound) {
    AtomicData& data = AtomicData::instance();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                // Reaches past the largest override map, so lookups that find no override run at
                // the same time as the replacement.
                for (int z = 0; z < 128; ++z) {
                    const auto c = data.color(static_cast<std::uint8_t>(z));
                    // Built-in, unknown and override colours all have alpha 1, so this holds
                    // whichever set a reader sees. Another value would mean a torn read.
                    ASSERT_EQ(c[3], 1.0f);
                    ASSERT_GE(data.displayRadius(static_cast<std::uint8_t>(z)), 0.0);
                }
            }
        });
    for (int i = 0; i < 200; ++i) {
        ElementColorMap colors;
        ElementRadiusMap radii;
        // The maps hold between 100 and 119 entries, so their size changes from one replacement to
        // the next.
        for (int z = 0; z < 100 + i % 20; ++z) {
            colors[static_cast<std::uint8_t>(z)] = {0.5f, 0.5f, 0.5f, 1.0f};
            radii[static_cast<std::uint8_t>(z)] = 0.3;
        }
        data.setOverrides(std::move(colors), std::move(radii));
    }
    // The readers loop until this is set, so it has to come before the joins.
    stop = true;
    for (std::thread& t : readers) t.join();
}

}  // namespace
