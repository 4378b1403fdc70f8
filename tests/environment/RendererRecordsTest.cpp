/*
 * Checks the small records kept in the settings store: frame rate and sample count, model quality,
 * font, and recent files. Tests put raw values into the store and load a record to see the limits
 * applied on reading, or set fields and save to see the limits applied on writing. Limits differ
 * between the two directions for the sample count, which load() treats more strictly than save().
 * The recent files tests also need real files on disk, since the list drops paths that do not
 * exist.
 */
#include "environment/FontSettings.h"
#include "environment/FrameRateSettings.h"
#include "environment/RecentFiles.h"

#include "SettingsTestSupport.h"

namespace {

using settings_test::SettingsFixture;
using settings_test::writeText;

class RendererRecordsTest : public SettingsFixture {
protected:
    SettingsStore& store = SettingsStore::instance();
};

TEST_F(RendererRecordsTest, FrameRateValuesAreLimitedOnLoad) {
    struct Case {
        int msaa;
        int expected;
    };
    // Odd counts fall back to 1, while even ones are kept up to 8. The limit comes before the odd
    // check: 16 becomes 8, and -1 also ends at 8 although it is odd, so a negative value counts as
    // too large.
    for (const Case& c : {Case{3, 1}, {5, 1}, {7, 1}, {6, 6}, {0, 1}, {2, 2}, {16, 8}, {-1, 8}}) {
        store.writeValue("Renderer", "MSAA", c.msaa);
        FrameRateSettings settings;
        settings.load();
        EXPECT_EQ(settings.msaaSamples, c.expected) << c.msaa;
    }
    // The range is 5 to 300: 1000 is cut to 300, 2 is raised to 5, and 144 passes unchanged.
    for (auto [stored, expected] : {std::pair{1000.0, 300.0f}, {2.0, 5.0f}, {144.0, 144.0f}}) {
        store.writeValue("Renderer", "MaxFPS", stored);
        FrameRateSettings settings;
        settings.load();
        EXPECT_EQ(settings.maxFps, expected) << stored;
    }
    // NaN fails every ordered comparison, so a plain range check could let it through. The rate
    // has to end at the lower limit 5.
    store.writeValue("Renderer", "MaxFPS", QString("nan"));
    FrameRateSettings nan;
    nan.load();
    EXPECT_EQ(nan.maxFps, 5.0f);
}

TEST_F(RendererRecordsTest, FrameRateSavingKeepsOddSampleCounts) {
    FrameRateSettings settings;
    // Without this flag save() would leave the MSAA key unwritten, and the checks below would read
    // their fallback 0.
    settings.msaaChosen = true;
    settings.msaaSamples = 3;
    settings.maxFps = 1000.0f;
    settings.limitFps = false;
    settings.save();
    // save() limits the count to 1 to 8 but does not turn odd counts into 1 as load() does: 3 is
    // stored as 3, 0 as 1 and 12 as 8.
    EXPECT_EQ(store.readInt("Renderer", "MSAA", 0), 3);
    EXPECT_EQ(store.readDouble("Renderer", "MaxFPS", 0), 300.0);
    EXPECT_FALSE(store.readBool("Renderer", "LimitFPS", true));
    settings.msaaSamples = 0;
    settings.save();
    EXPECT_EQ(store.readInt("Renderer", "MSAA", 0), 1);
    settings.msaaSamples = 12;
    settings.save();
    EXPECT_EQ(store.readInt("Renderer", "MSAA", 0), 8);
}

// The renderer's pick for the device is no choice: saving it would pin it for every later
// start, also on another device. A stored or chosen count is saved as it is.
TEST_F(RendererRecordsTest, SampleCountIsSavedOnlyOnceStoredOrChosen) {
    FrameRateSettings fresh;
    fresh.load();
    EXPECT_FALSE(fresh.msaaChosen);
    fresh.msaaSamples = 2; // what the renderer picked for the device
    fresh.save();
    // The fallback is an invalid QVariant, so an invalid result means that the key is absent,
    // which a numeric fallback could not tell from a stored number.
    EXPECT_FALSE(store.readValue("Renderer", "MSAA", QVariant()).isValid());
    fresh.msaaChosen = true; // the anti-aliasing menu
    fresh.msaaSamples = 4;
    fresh.save();
    EXPECT_EQ(store.readInt("Renderer", "MSAA", 0), 4);

    // Finding the key is enough for load() to set msaaChosen, so the count of 4 stays in the file
    // through later saves.
    FrameRateSettings next;
    next.load();
    EXPECT_TRUE(next.msaaChosen);
    EXPECT_EQ(next.msaaSamples, 4);
    next.save();
    EXPECT_EQ(store.readInt("Renderer", "MSAA", 0), 4);
}

TEST_F(RendererRecordsTest, ModelQualityUsesTheLowByteAndLevelsOneToFour) {
    std::uint8_t quality = 0;
    loadModelQuality(quality);
    EXPECT_EQ(quality, 2);
    // Only the low byte counts, and the limit follows: 258 - 256 = 2 is a valid level, 0 is raised
    // to 1 and 7 is cut to 4. Limiting first would turn 258 into 4.
    for (auto [stored, expected] : {std::pair{258, 2}, {0, 1}, {7, 4}, {3, 3}}) {
        store.writeValue("Renderer", "Quality", stored);
        loadModelQuality(quality);
        EXPECT_EQ(quality, expected) << stored;
    }
    saveModelQuality(0);
    EXPECT_EQ(store.readInt("Renderer", "Quality", 9), 1);
    saveModelQuality(9);
    EXPECT_EQ(store.readInt("Renderer", "Quality", 9), 4);
}

TEST_F(RendererRecordsTest, FontDefaultsAndLimits) {
    FontSettings font;
    font.load();
    EXPECT_EQ(font.fontFilename, "Roboto-Regular.ttf");
    EXPECT_EQ(font.fontSize, 16.0f);
    EXPECT_EQ(font.fontScaling, 1.0f);
    store.writeValue("Font", "FontScaling", 10.0);
    // Text that is no number ends at the lower limit 10 and not at the default 16, which is used
    // only when the key is absent.
    store.writeValue("Font", "FontSize", QString("large"));
    store.writeValue("Font", "FontFilename", QString("DejaVuSans.ttf"));
    font.load();
    EXPECT_EQ(font.fontScaling, 4.0f);
    EXPECT_EQ(font.fontSize, 10.0f);
    EXPECT_EQ(font.fontFilename, "DejaVuSans.ttf");
    // Saving limits too: 200 is stored as 96.
    font.fontSize = 200.0f;
    font.save();
    EXPECT_EQ(store.readFloat("Font", "FontSize", 0), 96.0f);
}

class RecentFilesTest : public RendererRecordsTest {
protected:
    // Creates a real file, because load() and add() are tested with paths that have to exist, and
    // returns its absolute path for comparison with the list.
    std::string makeFile(const std::string& name) {
        const auto path = root() / "files" / name;
        writeText(path, "x");
        return path.string();
    }
};

TEST_F(RecentFilesTest, MaxEntriesUsesTheLowByteAndOneToFifty) {
    // The low byte is taken before the limit: 300 - 256 = 44 stays, 256 leaves 0 and is raised to
    // 1, and 80 is cut to 50.
    for (auto [stored, expected] : {std::pair{300, 44}, {256, 1}, {80, 50}, {50, 50}, {0, 1}, {5, 5}}) {
        store.writeValue("RecentFiles", "MaxEntries", stored);
        RecentFiles files;
        files.load();
        EXPECT_EQ(files.maxEntries, expected) << stored;
    }
}

TEST_F(RecentFilesTest, LoadKeepsOnlyExistingRegularFilesUpToTheLimit) {
    QStringList list;
    for (int i = 0; i < 20; ++i) list << QString::fromStdString(makeFile("f" + std::to_string(i)));
    // The stored list now starts f0, folder, gone, f1, f2. The limit of 5 counts accepted files
    // only: cutting the raw list to 5 first would leave three paths, whereas f4 is expected in the
    // last place.
    list.insert(1, QString::fromStdString((root() / "files").string())); // a folder
    list.insert(2, QString::fromStdString((root() / "gone").string()));
    store.writeValue("RecentFiles", "RecentFiles", list);
    store.writeValue("RecentFiles", "MaxEntries", 5);
    RecentFiles files;
    files.load();
    ASSERT_EQ(files.paths.size(), 5u);
    EXPECT_EQ(files.paths[0], (root() / "files" / "f0").string());
    EXPECT_EQ(files.paths[1], (root() / "files" / "f1").string());
    EXPECT_EQ(files.paths[4], (root() / "files" / "f4").string());
}

TEST_F(RecentFilesTest, AddMovesToTheFrontAndDropsTheOldest) {
    RecentFiles files;
    files.maxEntries = 3;
    const std::string a = makeFile("a"), b = makeFile("b"), c = makeFile("c"), d = makeFile("d");
    files.add(a);
    files.add(b);
    files.add(c);
    // The list is c, b, a at this point. Adding a again moves it to the front without a second
    // entry, which gives a, c, b. Adding d then pushes out b, the last one.
    files.add(a);
    EXPECT_EQ(files.entries(), (std::vector<std::string>{a, c, b}));
    files.add(d);
    EXPECT_EQ(files.entries(), (std::vector<std::string>{d, a, c}));
    files.add((root() / "missing").string());
    EXPECT_EQ(files.entries().size(), 3u);
}

TEST_F(RecentFilesTest, RelativePathIsStoredAbsoluteAndTheListSurvivesSaving) {
    const std::string a = makeFile("rel");
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root() / "files");
    RecentFiles files;
    files.add("rel");
    // The working directory is put back before the check, so the entry can match only if add()
    // resolved "rel" against the directory that was current at the time of the call.
    std::filesystem::current_path(previous);
    ASSERT_EQ(files.entries().size(), 1u);
    EXPECT_EQ(files.entries()[0], a);

    {
        // The caller holds the mutex while it changes maxEntries and calls save(). The limit 0 is
        // stored as 1, which still leaves room for the one path.
        std::lock_guard lock(files.mutex);
        files.maxEntries = 0;
        files.save();
    }
    EXPECT_EQ(store.readInt("RecentFiles", "MaxEntries", 0), 1);
    RecentFiles loaded;
    loaded.load();
    EXPECT_EQ(loaded.entries(), (std::vector<std::string>{a}));
}

} // namespace
