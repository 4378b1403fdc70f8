/*
 * Covers the part of SettingsStore that deals with the settings file: typed and colour values,
 * groups, saving, the main window's geometry and the choice of theme. A written value can be read
 * from the store at once but reaches the disk with a sync or save, which merges it with what the
 * file holds by then. Tests therefore check either the store or, through onDisk(), the file. Where
 * a test writes the file itself or wants to drop the values in memory, it resets the store, whose
 * reference stays usable afterwards.
 */
#include "environment/SettingsStore.h"

#include "environment/FilePreloader.h"
#include "platform/SafeFile.h"

#include "QtTestApplication.h"
#include "SettingsTestSupport.h"

#include <QScreen>
#include <QSettings>
#include <QWindow>

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

class SettingsFileTest : public SettingsFixture {
protected:
    SettingsStore& store = SettingsStore::instance();

    // What the file holds for a key, as QSettings reads it back from disk.
    QVariant onDisk(const char* group, const char* key) {
        // Pending values must be written out before the file is read. A call to onDisk() is
        // therefore a save as well, with its merge, and not a mere look at the file.
        store.syncSettingsFile();
        QSettings file(store.settingsFilePath(), QSettings::IniFormat);
        return file.value(QString("%1/%2").arg(group, key));
    }
};

TEST_F(SettingsFileTest, ColoursAreReadFromTheirNames) {
    store.writeValue("Colors", "Red", QString("#ff0000"));
    store.writeValue("Colors", "Named", QString("blue"));
    store.writeValue("Colors", "Junk", QString("no colour"));
    store.writeValue("Colors", "WithAlpha", QString("#80ff0000"));

    EXPECT_EQ(store.readColor("Colors", "Red", {0.5f, 0.5f, 0.5f}), (ColorRGB{1, 0, 0}));
    EXPECT_EQ(store.readColor("Colors", "Named", {0.5f, 0.5f, 0.5f}), (ColorRGB{0, 0, 1}));
    // A text that names no colour gives opaque black; the fallback serves only a key that is
    // absent.
    EXPECT_EQ(store.readColorRGBA("Colors", "Junk", {0.5f, 0.5f, 0.5f, 0.5f}), (ColorRGBA{0, 0, 0, 1}));
    EXPECT_EQ(store.readColor("Colors", "Absent", {0.25f, 0.5f, 0.75f}), (ColorRGB{0.25f, 0.5f, 0.75f}));
    const ColorRGBA withAlpha = store.readColorRGBA("Colors", "WithAlpha", {0, 0, 0, 0});
    EXPECT_EQ(withAlpha[0], 1.0f);
    // In an eight digit name the first pair is alpha: hex 80 is 128, and 128 / 255 is about 0.502.
    EXPECT_NEAR(withAlpha[3], 128.0f / 255.0f, 1e-6);
}

TEST_F(SettingsFileTest, ColoursAreWrittenAsLowerCaseNames) {
    store.writeColorRGBA("Colors", "A", {1.0f, 0.0f, 0.0f, 0.5f});
    store.writeColor("Colors", "B", {0.0f, 1.0f, 0.8f});
    store.writeColorRGBA("Colors", "C", {2.0f, -1.0f, 0.0f, 1.0f}); // out of range is limited
    // Each part is limited to 0 to 1, multiplied by 255 and rounded: alpha 0.5 gives 127.5, stored
    // as 128 or hex 80, and 0.8 gives 204 or hex cc. writeColor() leaves the alpha pair out.
    EXPECT_EQ(onDisk("Colors", "A").toString(), "#80ff0000");
    EXPECT_EQ(onDisk("Colors", "B").toString(), "#00ffcc");
    EXPECT_EQ(onDisk("Colors", "C").toString(), "#ffff0000");
}

TEST_F(SettingsFileTest, TypedReadsConvertOrFallBack) {
    store.writeValue("Typed", "Text", QString("abc"));
    store.writeValue("Typed", "Number", 42);
    store.writeValue("Typed", "Float", 2.5);
    // 2 to the power of 40 does not fit into 32 bits, so a read that went through an int would
    // lose it.
    store.writeValue("Typed", "Big", QVariant::fromValue<qulonglong>(1ull << 40));
    store.writeValue("Typed", "Flag", true);
    store.writeValue("Typed", "List", QStringList{"a", "b"});

    // A key that exists but cannot be converted reads as 0, while an absent key gives the caller's
    // fallback 9.
    EXPECT_EQ(store.readInt("Typed", "Text", 9), 0);
    EXPECT_EQ(store.readInt("Typed", "Number", 9), 42);
    EXPECT_EQ(store.readInt("Typed", "Absent", 9), 9);
    EXPECT_EQ(store.readString("Typed", "Text", "d"), "abc");
    EXPECT_EQ(store.readString("Typed", "Absent", "d"), "d");
    EXPECT_EQ(store.readFloat("Typed", "Float", 0.0f), 2.5f);
    EXPECT_EQ(store.readDouble("Typed", "Absent", 1.25), 1.25);
    EXPECT_EQ(store.readUInt64("Typed", "Big", 0), 1ull << 40);
    EXPECT_TRUE(store.readBool("Typed", "Flag", false));
    EXPECT_EQ(store.readStringList("Typed", "List", {}), (QStringList{"a", "b"}));

    // Values survive the round trip through the file.
    store.syncSettingsFile();
    // With the values in memory dropped, the two reads that follow can only be answered from the
    // file.
    SettingsStore::instance().resetForTesting();
    EXPECT_EQ(store.readInt("Typed", "Number", 9), 42);
    EXPECT_EQ(store.readStringList("Typed", "List", {}), (QStringList{"a", "b"}));
}

// A group holding keys and a subgroup, beside a group of a similar name that must survive.
TEST_F(SettingsFileTest, GroupsAreListedAndRemovedWithEverythingInThem) {
    settings_test::writeText(userConfig() / "Vexoral.ini",
                             "[Atoms]\nFe=1\nC=2\n[AtomsMore]\nKept=4\n");
    // The file was written behind the store's back, so the store has to start over to see it.
    store.resetForTesting();
    store.writeValue("Atoms/Deep", "X", 3);
    QStringList keys = store.groupKeys("Atoms");
    // Sorted so that the test does not depend on the order in which the keys are listed.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"C", "Fe"})) << "keys of subgroups are not listed";
    EXPECT_TRUE(store.groupKeys("Absent").isEmpty());

    store.writeValue("Atoms", "N", 5);
    EXPECT_EQ(store.groupKeys("Atoms").size(), 3) << "a key written through the store is listed at once";

    store.removeGroup("Atoms");
    EXPECT_TRUE(store.groupKeys("Atoms").isEmpty());
    // Removal covers the subgroup too, though groupKeys() did not list it. The match has to
    // include the separator: "Atoms/" begins "Atoms/Deep/X" but not "AtomsMore/Kept", while the
    // bare name would begin both.
    EXPECT_FALSE(onDisk("Atoms/Deep", "X").isValid());
    EXPECT_FALSE(onDisk("Atoms", "Fe").isValid());
    EXPECT_EQ(onDisk("AtomsMore", "Kept").toInt(), 4);

    store.removeGroup(""); // would be the whole file
    EXPECT_EQ(store.groupKeys("AtomsMore"), QStringList{"Kept"});
}

TEST_F(SettingsFileTest, ASaveTheUserAskedForSaysWhetherTheFileWasWritten) {
    store.writeValue("Bonds", "Threshold", 0.5);
    EXPECT_TRUE(store.saveSettingsFile());
    EXPECT_NE(settings_test::readText(userConfig() / "Vexoral.ini").find("Threshold=0.5"), std::string::npos);

    // A folder where the file should be: nothing can be written, and the caller learns it.
    std::filesystem::remove(userConfig() / "Vexoral.ini");
    std::filesystem::create_directories(userConfig() / "Vexoral.ini");
    store.writeValue("Bonds", "Threshold", 0.7);
    EXPECT_FALSE(store.saveSettingsFile());
    EXPECT_TRUE(std::filesystem::is_directory(userConfig() / "Vexoral.ini"));
    // The one entry expected is the folder that took the file's place.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(userConfig())) ++entries;
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

// Another instance of the program saves between this one's start and its exit: what
// each of them changed is in the file afterwards, and what this one only wrote back as
// it had read it (as the exit writes every setting) does not undo the other's change.
TEST_F(SettingsFileTest, AnotherInstancesChangesAreKept) {
    writeText(userConfig() / "Vexoral.ini", "[Renderer]\nMSAA=4\nFXAA=true\n[Font]\nFontSize=16\n");
    store.resetForTesting();
    // These reads are part of the scenario: the store remembers what it handed out, and a later
    // write of the same value then does not count as a change.
    const int msaa = store.readInt("Renderer", "MSAA", 1);
    const bool fxaa = store.readBool("Renderer", "FXAA", false);
    const double fontSize = store.readDouble("Font", "FontSize", 12);
    // The default handed out for an absent key is remembered in the same way, so writing true back
    // below does not replace the false that the other instance has stored.
    const bool hover = store.readBool("Renderer", "ShowHoverEffect", true); // absent: the default

    // The other instance: anti-aliasing off, a hover setting and a new group.
    writeText(userConfig() / "Vexoral.ini",
              "[Renderer]\nMSAA=4\nFXAA=false\nShowHoverEffect=false\n[Font]\nFontSize=16\n[Camera]\nX=1\n");

    // The only real change of this instance, from 16 to 20. FXAA is written back as true, just as
    // it was read, so the false now in the file stays.
    store.writeValue("Font", "FontSize", 20);
    store.writeValue("Renderer", "MSAA", msaa);
    store.writeValue("Renderer", "FXAA", fxaa);
    store.writeValue("Renderer", "ShowHoverEffect", hover);
    ASSERT_TRUE(store.syncSettingsFile());
    // Makes sure that 20 differs from the value read at the start; otherwise the write above would
    // be no change and the test would prove nothing.
    ASSERT_NE(fontSize, 20.0);

    EXPECT_EQ(onDisk("Font", "FontSize").toInt(), 20) << "this instance's change";
    EXPECT_FALSE(onDisk("Renderer", "FXAA").toBool()) << "the other's change";
    EXPECT_FALSE(onDisk("Renderer", "ShowHoverEffect").toBool()) << "the other's key is not reset to our default";
    EXPECT_EQ(onDisk("Camera", "X").toInt(), 1) << "the other's group";
    EXPECT_EQ(onDisk("Renderer", "MSAA").toInt(), 4);
    EXPECT_FALSE(store.readBool("Renderer", "FXAA", true)) << "the save reads in the other's changes";

    // A setting never stored is filled in with what this instance holds, where still absent.
    store.readBool("Selection", "Show", true);
    // Equal to the default just read, so it is no change, yet neither instance has stored the key
    // and the sync adds it.
    store.writeValue("Selection", "Show", true);
    ASSERT_TRUE(store.syncSettingsFile());
    EXPECT_TRUE(onDisk("Selection", "Show").toBool());
}

// A full disk fails the save: the file stays byte for byte, the change stays pending
// and goes out with the next save that has room.
TEST_F(SettingsFileTest, AFailedSaveLeavesTheFileAndKeepsTheChanges) {
    const std::string old = "[Bonds]\nThreshold=0.3\n[Keep]\nMe=1\n";
    writeText(userConfig() / "Vexoral.ini", old);
    store.resetForTesting();
    store.writeValue("Bonds", "Threshold", 0.5);
    {
        // The limit ends with this block, so the second save runs without it.
        Platform::ScopedFileSpaceLimit full(10);
        EXPECT_FALSE(store.saveSettingsFile());
    }
    EXPECT_EQ(settings_test::readText(userConfig() / "Vexoral.ini"), old);
    EXPECT_FALSE(warnings().empty()) << "the failure is logged";
    EXPECT_TRUE(store.saveSettingsFile());
    // The value was written to the store only once, before the failed save, so 0.5 on disk must
    // come from the change that was kept pending. The Keep group shows that the rest of the file
    // came through as well.
    EXPECT_EQ(onDisk("Bonds", "Threshold").toDouble(), 0.5);
    EXPECT_EQ(onDisk("Keep", "Me").toInt(), 1);
}

class WindowGeometryTest : public SettingsFileTest {
protected:
    void SetUp() override {
        // Windows and screens need a QGuiApplication, so it has to exist before a test creates a
        // QWindow or asks for the primary screen.
        settings_test::guiApplication();
        SettingsFileTest::SetUp();
    }
    QRect screenArea() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(WindowGeometryTest, FirstStartChangesNothingAndShowsTheWindowNormally) {
    QWindow window;
    window.setGeometry(10, 20, 300, 200);
    store.restoreWindowGeometry(&window);
    // With no geometry stored, restoring leaves the window as its creator placed it.
    EXPECT_EQ(window.geometry(), QRect(10, 20, 300, 200));
    store.showWindowFromSettings(&window);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen));
    // All three calls accept a null window and return without doing anything that would end the
    // test.
    store.restoreWindowGeometry(nullptr);
    store.saveWindowGeometry(nullptr);
    store.showWindowFromSettings(nullptr);
}

TEST_F(WindowGeometryTest, SavedGeometryAndScreenAreRestored) {
    const QRect area = screenArea();
    // Placed relative to the usable area of the screen, so the rectangle starts on it wherever
    // that area begins. Geometry outside every screen would not be restored.
    const QRect stored(area.x() + 5, area.y() + 6, 320, 240);
    {
        QWindow window;
        window.setGeometry(stored);
        store.saveWindowGeometry(&window);
    }
    EXPECT_EQ(onDisk("MainWindow", "Screen").toString(), QGuiApplication::primaryScreen()->name());
    EXPECT_EQ(onDisk("MainWindow", "Geometry").toRect(), stored);
    EXPECT_FALSE(onDisk("MainWindow", "Maximized").toBool());

    // A second window with another size, so the stored rectangle can only come from
    // restoreWindowGeometry().
    QWindow window;
    window.setGeometry(0, 0, 100, 100);
    store.restoreWindowGeometry(&window);
    EXPECT_EQ(window.geometry(), stored);
    EXPECT_EQ(window.screen(), QGuiApplication::primaryScreen());
}

TEST_F(WindowGeometryTest, GeometryOutsideEveryScreenIsNotApplied) {
    const QRect area = screenArea();
    // Neither stored value is usable: the rectangle starts 5000 pixels beyond the right and bottom
    // edges, and no screen has the stored name. The window has to keep its own geometry, or it
    // would open where nobody can see it.
    store.writeValue("MainWindow", "Geometry", QRect(area.right() + 5000, area.bottom() + 5000, 200, 100));
    store.writeValue("MainWindow", "Screen", QString("a screen that is gone"));
    QWindow window;
    window.setGeometry(30, 40, 200, 100);
    store.restoreWindowGeometry(&window);
    EXPECT_EQ(window.geometry(), QRect(30, 40, 200, 100));
}

TEST_F(WindowGeometryTest, MaximizedWindowStoresGeometryOnlyWhenThereIsNone) {
    QWindow window;
    window.setGeometry(50, 60, 400, 300);
    window.setWindowStates(Qt::WindowMaximized);
    store.saveWindowGeometry(&window);
    // Nothing was stored before, so even the geometry of a maximized window is taken, which gives
    // the next start something to restore.
    const QRect first = onDisk("MainWindow", "Geometry").toRect();
    EXPECT_TRUE(first.isValid());
    EXPECT_TRUE(onDisk("MainWindow", "Maximized").toBool());

    // Stands for the normal size from an earlier run. Saving a maximized window must leave it
    // alone, so that leaving the maximized state later has a sensible size to return to; only the
    // state flags are updated.
    store.writeValue("MainWindow", "Geometry", QRect(1, 2, 300, 200));
    window.setGeometry(70, 80, 500, 400);
    store.saveWindowGeometry(&window);
    EXPECT_EQ(onDisk("MainWindow", "Geometry").toRect(), QRect(1, 2, 300, 200));
    EXPECT_TRUE(onDisk("MainWindow", "Maximized").toBool());
    EXPECT_FALSE(onDisk("MainWindow", "Fullscreen").toBool());
}

TEST_F(WindowGeometryTest, FullScreenWinsOverMaximized) {
    store.writeValue("MainWindow", "Fullscreen", true);
    store.writeValue("MainWindow", "Maximized", true);
    QWindow window;
    store.showWindowFromSettings(&window);
    EXPECT_TRUE(window.windowStates() & Qt::WindowFullScreen);

    // The Maximized flag is still stored, so clearing Fullscreen alone lets it take effect for the
    // next window.
    store.writeValue("MainWindow", "Fullscreen", false);
    QWindow second;
    store.showWindowFromSettings(&second);
    EXPECT_TRUE(second.windowStates() & Qt::WindowMaximized);
}

class ThemeLoadingTest : public SettingsFixture {};

// Two themes whose keys are the last part of their table names. The first has the key DefaultDark
// but the name Dark, so key and name are not interchangeable.
constexpr const char* kThemes = R"([Vexoral.Themes.DefaultDark]
Name = "Dark"
[Vexoral.Themes.DefaultDark.Colors]
Text = "#ffffff"
[Vexoral.Themes.Light]
Name = "Light"
[Vexoral.Themes.Light.Colors]
Text = "#000000"
)";

TEST_F(ThemeLoadingTest, UserCopyIsLoadedAndTheStoredStyleSelected) {
    // A program copy with one other theme. Finding exactly the two themes of the user's file shows
    // that it replaces this copy and is not merged with it.
    writeText(programConfig() / "Themes.toml", "[Vexoral.Themes.Program.Colors]\n");
    writeText(userConfig() / "Themes.toml", kThemes);
    SettingsStore& store = SettingsStore::instance();
    // Stored before loadThemes(), which picks the active theme by this value. Light is the second
    // table, so it would not be chosen merely for coming first.
    store.writeValue("Vexoral", "Style", QString("Light"));
    FilePreloader preloader;
    store.loadThemes(preloader);
    ASSERT_EQ(store.themes().themes().size(), 2u);
    EXPECT_EQ(store.themes().activeTheme()->key, "Light");
}

TEST_F(ThemeLoadingTest, BrokenThemeFileIsReportedAndTheListStaysEmpty) {
    writeText(programConfig() / "Themes.toml", "[Vexoral.Themes");
    SettingsStore& store = SettingsStore::instance();
    FilePreloader preloader;
    store.loadThemes(preloader);
    EXPECT_TRUE(store.themes().themes().empty());
    // The index is 0 although there is no theme, so it says nothing about whether an entry exists;
    // check the list before using it.
    EXPECT_EQ(store.themes().activeIndex(), 0u);
    EXPECT_TRUE(logged("  ... error while parsing file " + canonical(programConfig() / "Themes.toml"), "Vexoral.UIH"));
}

TEST_F(ThemeLoadingTest, NoThemeFileLogsNothing) {
    SettingsStore& store = SettingsStore::instance();
    FilePreloader preloader;
    store.loadThemes(preloader);
    EXPECT_TRUE(store.themes().themes().empty());
    // Having no theme file is an ordinary case and stays silent, in contrast to a broken one. The
    // full log is checked here, not only the warnings.
    EXPECT_TRUE(logs().empty());
}

} // namespace
