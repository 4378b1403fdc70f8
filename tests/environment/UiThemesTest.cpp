/*
 * Loads theme files into a UiThemeList and checks parsing, defaults, warnings and the choice of
 * the active theme. load() in the fixture writes the text below the temporary root and passes that
 * path through the preloader, as a real file would go. Themes come out sorted by key and their
 * colours are stored by index, with themeColorName giving the name for an index. Entries that
 * cannot be used are replaced by defaults or skipped, whereas a colour that cannot be parsed costs
 * the whole theme. select() then picks by key, by name or by fallback, and color() reads from the
 * result.
 */
#include "environment/UiThemes.h"

#include "environment/FilePreloader.h"

#include "SettingsTestSupport.h"

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

class UiThemesTest : public SettingsFixture {
protected:
    bool load(const std::string& text, const char* name = "Themes.toml") {
        // Kept in the fixture because expected warnings contain the path and the preloader is
        // asked for it afterwards.
        path = (root() / name).string();
        writeText(path, text);
        return list.load(path, preloader);
    }
    // Returns a pointer into the list, or null if the key is absent. Do not keep it across another
    // load.
    const UiTheme* theme(std::string_view key) {
        for (const UiTheme& t : list.themes())
            if (t.key == key) return &t;
        return nullptr;
    }
    std::string path;
    FilePreloader preloader;
    UiThemeList list;
};

TEST_F(UiThemesTest, ThemesAreReadInKeyOrderWithTheirDefaults) {
    // Zeta stands first in the text to show that the order comes from the keys. The entries mix
    // usable values with wrong types, an unknown colour name and a theme whose Colors is not a
    // table.
    ASSERT_TRUE(load(R"([Vexoral.Themes.Zeta]
Name = "Z"
Author = "Someone"
Description = "A theme."
Revision = 2
Dark = 1
[Vexoral.Themes.Zeta.Colors]
Text = "#ff0000"
SidebarIcon = "#80000000"
NoSuchColour = "#123456"
WindowBg = 3
[Vexoral.Themes.Alpha]
Revision = 20000000
Dark = "yes"
[Vexoral.Themes.Alpha.Colors]
[Vexoral.Themes.NotATheme]
Colors = 5
)"));
    ASSERT_EQ(list.themes().size(), 2u);
    EXPECT_EQ(list.themes()[0].key, "Alpha");
    EXPECT_EQ(list.themes()[1].key, "Zeta");

    const UiTheme& alpha = list.themes()[0];
    EXPECT_EQ(alpha.name, "Unnamed Theme");
    EXPECT_EQ(alpha.author, "Unknown Author");
    EXPECT_EQ(alpha.description, "No description available.");
    // The 20000000 in the file is not taken over; the revision falls back to 1.
    EXPECT_EQ(alpha.revision, 1.0f);
    // The string "yes" does not count as true, while the integer 1 in Zeta does.
    EXPECT_FALSE(alpha.dark);
    EXPECT_TRUE(alpha.colors.empty());

    const UiTheme& zeta = list.themes()[1];
    EXPECT_EQ(zeta.name, "Z");
    EXPECT_EQ(zeta.author, "Someone");
    EXPECT_EQ(zeta.revision, 2.0f);
    EXPECT_TRUE(zeta.dark);
    // Four entries were given; the unknown name and the number 3 are skipped without dropping the
    // theme.
    ASSERT_EQ(zeta.colors.size(), 2u);
    // Components are divided by 256, not 255, so ff gives 255 / 256 = 0.99609375. With six digits
    // the alpha is exactly 1.
    EXPECT_EQ(zeta.colors.at(0), (ColorRGBA{0.99609375f, 0, 0, 1}));
    // With eight digits the alpha comes first: "80" gives 128 / 256 = 0.5 and the remaining zeros
    // are black.
    EXPECT_EQ(zeta.colors.at(85), (ColorRGBA{0, 0, 0, 0.5f}));
    EXPECT_TRUE(logged("UI theme 'NotATheme' is empty.", "Vexoral.UIH"));
    // The contents are forgotten once read.
    EXPECT_FALSE(preloader.waitFor(path));
}

TEST_F(UiThemesTest, BadColourDropsOnlyItsTheme) {
    ASSERT_TRUE(load(R"([Vexoral.Themes.A.Colors]
Text = "#fff"
[Vexoral.Themes.B.Colors]
Text = "#00ff00"
)"));
    ASSERT_EQ(list.themes().size(), 1u);
    EXPECT_EQ(list.themes()[0].key, "B");
    // The three-digit short form is not accepted. Theme B is still loaded, so load() returns true.
    EXPECT_TRUE(logged("Cannot parse color string '#fff' in UI theme 'A'.", "Vexoral.UIH"));
}

TEST_F(UiThemesTest, FilesWithoutThemesAreRefused) {
    struct Case {
        const char* name;
        const char* text;
        const char* warning;
    };
    // The first warning is for a file with no Themes entry; an empty Themes table and one that is
    // not a table share the second wording.
    const Case cases[] = {
        {"a.toml", "[Vexoral.Other]\n", "No UI theme in file '{}' found."},
        {"b.toml", "[Vexoral.Themes]\n", "No UI theme(s) found in the file '{}'."},
        {"c.toml", "[Vexoral]\nThemes = 3\n", "No UI theme(s) found in the file '{}'."},
        {"d.toml", "[Vexoral.Themes", "TOML-based UI theme file '{}' could not be parsed."},
    };
    for (const Case& c : cases) {
        clearLogs();
        EXPECT_FALSE(load(c.text, c.name)) << c.text;
        std::string warning = c.warning;
        // Puts the path in place of the two characters "{}". The path is set by load(), so this
        // has to come after it.
        warning.replace(warning.find("{}"), 2, path);
        EXPECT_TRUE(logged(warning, "Vexoral.UIH")) << c.text;
    }
    // Goes to the list directly, since the fixture's load() would create the file.
    EXPECT_FALSE(list.load((root() / "absent.toml").string(), preloader));
    EXPECT_TRUE(logged("TOML-based UI theme file '" + (root() / "absent.toml").string() + "' could not be loaded.",
                       "Vexoral.UIH"));
    EXPECT_TRUE(list.themes().empty());
}

TEST_F(UiThemesTest, SelectionPrefersKeyThenNameThenDefaultDark) {
    ASSERT_TRUE(load(R"([Vexoral.Themes.B]
Name = "C"
[Vexoral.Themes.B.Colors]
[Vexoral.Themes.C]
Name = "X"
[Vexoral.Themes.C.Colors]
[Vexoral.Themes.DefaultDark.Colors]
Text = "#101010"
)"));
    list.select("C");
    EXPECT_EQ(list.activeTheme()->key, "C"); // B's name is "C", but a key match wins
    // No key is "X", so the name decides and finds the theme with key C.
    list.select("X");
    EXPECT_EQ(list.activeTheme()->key, "C");
    list.select("nothing");
    EXPECT_EQ(list.activeTheme()->key, "DefaultDark");
    // An empty selection ends at DefaultDark, just like an unknown one.
    list.select("");
    EXPECT_EQ(list.activeTheme()->key, "DefaultDark");
    // Hex 10 is 16, and 16 / 256 is 0.0625.
    EXPECT_EQ(list.color(0), (ColorRGBA{16.0f / 256, 16.0f / 256, 16.0f / 256, 1}));
    // A colour the active theme does not define reads as opaque black.
    EXPECT_EQ(list.color(1), (ColorRGBA{0, 0, 0, 1}));
}

TEST_F(UiThemesTest, WithoutDefaultDarkTheSmallestKeyIsActive) {
    ASSERT_TRUE(load("[Vexoral.Themes.M.Colors]\n[Vexoral.Themes.K.Colors]\n"));
    list.select("unknown");
    // K stands second in the file but sorts before M.
    EXPECT_EQ(list.activeTheme()->key, "K");

    // A list that never loaded anything must still be usable: index 0, a null theme and opaque
    // black for any colour asked.
    UiThemeList empty;
    empty.select("anything");
    EXPECT_EQ(empty.activeIndex(), 0u);
    EXPECT_EQ(empty.activeTheme(), nullptr);
    EXPECT_EQ(empty.color(79), (ColorRGBA{0, 0, 0, 1}));
}

TEST(ThemeColorNames, IndexTableHasItsFixedNames) {
    EXPECT_EQ(themeColorName(0), "Text");
    EXPECT_EQ(themeColorName(33), "ResizeGripActive");
    // Index 34 is a gap inside the table with no name, while 91 lies just past the last entry;
    // both give an empty string.
    EXPECT_EQ(themeColorName(34), "");
    EXPECT_EQ(themeColorName(35), "TabHovered");
    EXPECT_EQ(themeColorName(62), "ModalWindowDimBg");
    EXPECT_EQ(themeColorName(78), "Crosshairs");
    EXPECT_EQ(themeColorName(79), "SidebarBackground");
    EXPECT_EQ(themeColorName(90), "SelectionBackground");
    EXPECT_EQ(themeColorName(91), "");
}

// The shipped theme file loads completely.
TEST_F(UiThemesTest, BuiltInThemeFileLoads) {
    installProgramConfig("Themes.toml");
    ASSERT_TRUE(list.load(canonical(programConfig() / "Themes.toml"), preloader));
    ASSERT_NE(theme("DefaultDark"), nullptr);
    EXPECT_GT(theme("DefaultDark")->colors.size(), 50u);
    // Any warning in the theme category fails the test, so a colour in the shipped file that
    // cannot be parsed is caught here.
    EXPECT_TRUE(warnings("Vexoral.UIH").empty());
}

} // namespace
