/*
 * Checks the colour parser and the two preset lists, for backgrounds and for surfaces. Both lists
 * load the program's file first and the user's after it; an entry whose key is taken is refused
 * with a warning, but a user entry may take over the default. Backgrounds start from two built-in
 * entries and end by putting the default one into the CVars; surfaces get a fallback entry if no
 * file yields one. A faulty entry is reported and left out while the others are kept.
 */
#include "environment/BackgroundPresets.h"
#include "environment/HexColor.h"
#include "environment/SurfacePresets.h"

#include "environment/DefaultViewSettings.h"
#include "environment/FilePreloader.h"

#include "SettingsTestSupport.h"

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

TEST(HexColor, ParsesSixOrEightDigitsWithAlphaFirst) {
    // A byte is divided by 256, not 255, so FF gives 255 / 256 = 0.99609375 and not 1. Such
    // fractions are exact in float and can be compared for equality. Without alpha digits the
    // alpha is a full 1.
    EXPECT_EQ(parseHexColor("#FFFFFF"), (ColorRGBA{0.99609375f, 0.99609375f, 0.99609375f, 1.0f}));
    EXPECT_EQ(parseHexColor("#00000000"), (ColorRGBA{0, 0, 0, 0}));
    // With eight digits the first pair is alpha: 80 gives 128 / 256 = 0.5, and red follows.
    EXPECT_EQ(parseHexColor("#80FF0000"), (ColorRGBA{0.99609375f, 0, 0, 0.5f}));
    // With six digits the same leading 80 is red. Lower case digits count as well.
    EXPECT_EQ(parseHexColor("#80ff00"), (ColorRGBA{0.5f, 0.99609375f, 0, 1}));
    // Wrong numbers of digits (0, 3, 7 and 9), no #, a blank at either end, and letters beyond F.
    for (const char* bad : {"", "#", "#fff", "#1234567", "FFFFFF", "#FFFFFF ", " #FFFFFF", "#GG0000", "#123456789"})
        EXPECT_FALSE(parseHexColor(bad).has_value()) << bad;
}

class BackgroundPresetsTest : public SettingsFixture {
protected:
    void SetUp() override {
        SettingsFixture::SetUp();
        // Loading the presets ends by setting these CVars, so they have to be defined first.
        defineDefaultViewCVars();
        presets.addBuiltins();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : presets.entries()) out.push_back(e.name);
        return out;
    }
    BackgroundPresets presets;
    FilePreloader preloader;
};

TEST_F(BackgroundPresetsTest, BuiltInsAreBlackByDefaultAndWhite) {
    ASSERT_EQ(presets.entries().size(), 2u);
    EXPECT_EQ(presets.entries()[0].key, "Black");
    EXPECT_TRUE(presets.entries()[0].isDefault);
    // An exact 1, which no hex text could give, as FF ends at 255 / 256.
    EXPECT_EQ(presets.entries()[1].firstColor, (ColorRGBA{1, 1, 1, 1}));
    EXPECT_EQ(presets.entries()[1].index, 1);
}

TEST_F(BackgroundPresetsTest, NoFilesLeaveBlackSelectedAndSetItIntoTheCVars) {
    presets.load(preloader);
    EXPECT_EQ(names(), (std::vector<std::string>{"Black", "White"}));
    EXPECT_EQ(presets.defaultIndex(), 0u);
    // Black replaces the grey colours and the style 5 that the CVars were defined with.
    const BackgroundDefaults d = getBackgroundDefaults();
    EXPECT_EQ(d.firstColor, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(d.secondColor, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(d.style, 0);
    EXPECT_TRUE(logs().empty());
}

TEST_F(BackgroundPresetsTest, EntriesOfOneFileAreReadInKeyOrderAndChecked) {
    const std::string file = "f.toml";
    // The entries are visited in alphabetical order, not in that of the text: Alpha, Bad, Black2,
    // Half, Sky, Zero. Alpha and Sky are usable, the other four each break one rule. Loose is no
    // table and is passed over without a warning.
    const auto root = *parseTomlText(R"([Vexoral.Presets.Background.Sky]
Name = "Blue Sky"
Gradient = 9
FirstColor = "#0000ff"
SecondColor = "#400000ff"
[Vexoral.Presets.Background.Alpha]
Gradient = "2"
Color = "#808080"
[Vexoral.Presets.Background.Black2]
Name = "Black"
Color = "#000000"
[Vexoral.Presets.Background.Half]
Gradient = 2
FirstColor = "#ffffff"
[Vexoral.Presets.Background.Zero]
Gradient = -1
[Vexoral.Presets.Background.Bad]
Color = "#12"
[Vexoral.Presets.Background]
Loose = 3
)");
    // True although four of the six entries were refused.
    EXPECT_TRUE(presets.readEntries(root, file, 2));
    EXPECT_EQ(names(), (std::vector<std::string>{"Black", "White", "Alpha", "Blue Sky"}));
    const BackgroundPreset& alpha = presets.entries()[2];
    // Gradient is the text "2" and not a number, so it counts as 0, and the single Color fills
    // both ends.
    EXPECT_EQ(alpha.gradient, 0);
    EXPECT_EQ(alpha.secondColor, alpha.firstColor);
    EXPECT_EQ(alpha.origin, 2);
    const BackgroundPreset& sky = presets.entries()[3];
    // 9 is limited to 5, the highest style.
    EXPECT_EQ(sky.gradient, 5);
    EXPECT_EQ(sky.secondColor[3], 1.0f); // background colours are opaque
    // The refused entries between Alpha and Sky leave no gap in the numbering.
    EXPECT_EQ(sky.index, 3);

    // Two warnings per refused entry: the reason, then the entry and its file. Black2 fails by its
    // Name, which is that of a built-in. Half has a gradient and thus needs a second colour; Zero
    // has its -1 raised to 0 and thus needs Color.
    const std::vector<std::string> expected = {
        "'Color' could not be parsed for key entry 'Bad' in file 'f.toml'.",
        "Error while parsing the background definition 'Bad' in file 'f.toml'.",
        "Cannot overwrite internal backgrounds.",
        "Error while parsing the background definition 'Black2' in file 'f.toml'.",
        "No 'SecondColor' entry found for key 'Half' in file 'f.toml'.",
        "Error while parsing the background definition 'Half' in file 'f.toml'.",
        "No 'Color' entry found for key entry 'Zero' in file 'f.toml'.",
        "Error while parsing the background definition 'Zero' in file 'f.toml'.",
    };
    EXPECT_EQ(warnings(), expected);
}

TEST_F(BackgroundPresetsTest, UserFileAddsButNeverReplacesAndMayTakeTheDefault) {
    // Grey has no Name, so its key serves as one. It asks for the default here, and a user entry
    // can still take that away.
    writeText(programConfig() / "Backgrounds.toml", R"([Vexoral.Presets.Background.Grey]
Color = "#808080"
Default = true
[Vexoral.Presets.Background.Night]
Gradient = 1
FirstColor = "#000000"
SecondColor = "#000080"
)");
    // This Grey has another Name but the same key, and the key decides, so it is refused.
    writeText(userConfig() / "Backgrounds.toml", R"([Vexoral.Presets.Background.Grey]
Name = "Other Grey"
Color = "#707070"
[Vexoral.Presets.Background.Sea]
Name = "Sea"
Gradient = 3
FirstColor = "#008080"
SecondColor = "#004040"
Default = true
)");
    presets.load(preloader);
    EXPECT_EQ(names(), (std::vector<std::string>{"Black", "White", "Grey", "Night", "Sea"}));
    // 1 marks an entry from the program's file, 2 one from the user's.
    EXPECT_EQ(presets.entries()[2].origin, 1);
    EXPECT_EQ(presets.entries()[4].origin, 2);
    EXPECT_EQ(presets.defaultIndex(), 4u);
    // Just one entry carries the flag at the end; Grey has lost it to Sea.
    for (const auto& e : presets.entries()) EXPECT_EQ(e.isDefault, e.name == "Sea") << e.name;
    EXPECT_TRUE(logged("Background already defined."));

    const BackgroundDefaults d = getBackgroundDefaults();
    // 0x80 / 256 = 0.5 here and 0x40 / 256 = 0.25 in the second colour.
    EXPECT_EQ(d.firstColor, (std::array<float, 4>{0, 0.5f, 0.5f, 1}));
    EXPECT_EQ(d.secondColor, (std::array<float, 4>{0, 0.25f, 0.25f, 1}));
    EXPECT_EQ(d.style, 3);
}

TEST_F(BackgroundPresetsTest, FilesWithoutPresetsAreReported) {
    // This file has no Background table, the user's has an empty one. Both are reported as having
    // no definitions, but only the program's as failed, and that failure does not keep the user's
    // file from being read.
    writeText(programConfig() / "Backgrounds.toml", "[Vexoral.Presets]\n");
    writeText(userConfig() / "Backgrounds.toml", "[Vexoral.Presets.Background]\n");
    presets.load(preloader);
    const std::string program = canonical(programConfig() / "Backgrounds.toml");
    const std::string user = canonical(userConfig() / "Backgrounds.toml");
    const std::vector<std::string> expected = {
        "No background definitions found in file '" + program + "'.",
        "Parsing of file '" + program + "' failed.",
        "No background definitions found in file '" + user + "'.",
    };
    EXPECT_EQ(warnings(), expected);
}

TEST_F(BackgroundPresetsTest, BuiltInFileHoldsTheDefaultPreset) {
    installProgramConfig("Backgrounds.toml");
    presets.load(preloader);
    EXPECT_TRUE(warnings().empty());
    ASSERT_EQ(presets.entries().size(), 3u);
    // Index 2 follows the two built-ins, so Black has given up the default to the entry from the
    // file.
    EXPECT_EQ(presets.defaultIndex(), 2u);
    // Read back through the CVars, which shows that the default from the file was set there.
    EXPECT_EQ(getBackgroundDefaults().style, 5);
}

// Unlike for backgrounds, no CVars are defined and no entries are added before loading.
class SurfacePresetsTest : public SettingsFixture {
protected:
    SurfacePresets presets;
    FilePreloader preloader;
};

TEST_F(SurfacePresetsTest, WithoutFilesOnlyTheFallbackExists) {
    presets.load(preloader);
    ASSERT_EQ(presets.entries().size(), 1u);
    const SurfacePreset& e = presets.entries()[0];
    EXPECT_EQ(e.key, "Default");
    EXPECT_EQ(e.name, "Red / Blue");
    EXPECT_EQ(e.positiveColor, (ColorRGBA{1, 0, 0, 1}));
    EXPECT_EQ(e.negativeColor, (ColorRGBA{0, 0, 1, 1}));
    EXPECT_TRUE(e.isDefault);
    EXPECT_EQ(presets.defaultIndex(), 0u);
}

TEST_F(SurfacePresetsTest, EntriesAreCheckedAndAlphaLimited) {
    // A to D are kept, with alpha limited to the range 0 to 1: 1.7 gives 1 and -0.2 gives 0. C
    // writes 0 as an integer, which must be accepted as a number, while the text in D gives the
    // default of 1. E lacks a colour and F has one that is no hex text.
    const auto root = *parseTomlText(R"([Vexoral.Presets.Surface.A]
PositiveColor = "#ff0000"
NegativeColor = "#0000ff"
Alpha = 1.7
[Vexoral.Presets.Surface.B]
PositiveColor = "#ff0000"
NegativeColor = "#0000ff"
Alpha = -0.2
[Vexoral.Presets.Surface.C]
PositiveColor = "#ff0000"
NegativeColor = "#800000ff"
Alpha = 0
[Vexoral.Presets.Surface.D]
PositiveColor = "#ff0000"
NegativeColor = "#0000ff"
Alpha = "x"
[Vexoral.Presets.Surface.E]
PositiveColor = "#ff0000"
[Vexoral.Presets.Surface.F]
PositiveColor = "red"
NegativeColor = "#0000ff"
)");
    EXPECT_TRUE(presets.readEntries(root, "s.toml", 1));
    ASSERT_EQ(presets.entries().size(), 4u);
    EXPECT_EQ(presets.entries()[0].alpha, 1.0f);
    EXPECT_EQ(presets.entries()[1].alpha, 0.0f);
    EXPECT_EQ(presets.entries()[2].alpha, 0.0f);
    // The alpha digits 80 of the colour are ignored; the preset keeps its opacity in the alpha
    // field alone.
    EXPECT_EQ(presets.entries()[2].negativeColor[3], 1.0f);
    EXPECT_EQ(presets.entries()[3].alpha, 1.0f);
    // Again two warnings for a refused entry, the reason first.
    const std::vector<std::string> expected = {
        "No 'NegativeColor' entry found for 'E' in file 's.toml'.",
        "Error while parsing the preset definition 'E' in file 's.toml'.",
        "'PositiveColor' could not be parsed for entry 'F' in file 's.toml'.",
        "Error while parsing the preset definition 'F' in file 's.toml'.",
    };
    EXPECT_EQ(warnings(), expected);
}

TEST_F(SurfacePresetsTest, UserEntriesAddOnlyAndMayBecomeTheDefault) {
    writeText(programConfig() / "Surfaces.toml", R"([Vexoral.Presets.Surface.Orbitals]
PositiveColor = "#ff0000"
NegativeColor = "#0000ff"
Default = true
)");
    writeText(userConfig() / "Surfaces.toml", R"([Vexoral.Presets.Surface.Orbitals]
Name = "Mine"
PositiveColor = "#00ff00"
NegativeColor = "#0000ff"
[Vexoral.Presets.Surface.Green]
PositiveColor = "#00ff00"
NegativeColor = "#ff00ff"
Default = true
)");
    presets.load(preloader);
    // The fallback entry is absent once a file has supplied an entry.
    ASSERT_EQ(presets.entries().size(), 2u);
    // Red from the program's file; the user's green entry with the same key would give 0 here.
    EXPECT_EQ(presets.entries()[0].positiveColor[0], 0.99609375f);
    EXPECT_EQ(presets.defaultIndex(), 1u);
    EXPECT_FALSE(presets.entries()[0].isDefault);
    EXPECT_TRUE(logged("Surface style already defined."));
}

TEST_F(SurfacePresetsTest, OnlyEntryLackingAColourLeavesTheFallback) {
    writeText(programConfig() / "Surfaces.toml", "[Vexoral.Presets.Surface.X]\nPositiveColor = \"#ff0000\"\n");
    presets.load(preloader);
    ASSERT_EQ(presets.entries().size(), 1u);
    // A file without a usable entry ends like no file at all.
    EXPECT_EQ(presets.entries()[0].name, "Red / Blue");
    EXPECT_TRUE(logged("No 'NegativeColor' entry found for 'X' in file '" + canonical(programConfig() / "Surfaces.toml") +
                       "'."));
}

TEST_F(SurfacePresetsTest, BuiltInFileLoadsWithoutWarnings) {
    installProgramConfig("Surfaces.toml");
    presets.load(preloader);
    EXPECT_TRUE(warnings().empty());
    ASSERT_EQ(presets.entries().size(), 1u);
    EXPECT_EQ(presets.entries()[0].origin, 1);
}

} // namespace
