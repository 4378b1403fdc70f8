/*
 * Drives the settings pages without a window or real dialogs: each test edits a page's working
 * copy, then applies, reverts, imports or exports it. Results are checked in the shared stores
 * behind the pages (AtomicData, BondDesigns, BvsParameterTable, SettingsStore) or in the files
 * written. Dialog requests and notifications land in the fixture's recorder, so a test picks up
 * the captured request and answers it itself. JSON imports run in two steps, a read that returns a
 * function and that function changing the page, and readOnTask and take play those steps.
 */
#include "SettingsTestServices.h"

#include "environment/BackgroundPresets.h"
#include "scene/reference/ElementTables.h"
#include "ui/settings/AtomDesignsPage.h"
#include "ui/settings/BondDesignRulesPage.h"
#include "ui/settings/BondDeterminationPage.h"
#include "ui/settings/BondValenceParametersPage.h"
#include "ui/settings/DefaultViewPage.h"
#include "ui/settings/SelectionHelperPage.h"
#include "ui/shell/NotificationCenter.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

using settingstest::SettingsPagesFixture;

// What the file task makes of the chosen file's contents, then runs on the GUI thread.
std::function<void()> readOnTask(const ShowLoadFileDialogEvent& request, std::string_view content) {
    // Static, so the flag outlives this call even if the returned function still refers to it. It
    // stays false for every read made here.
    static const std::atomic<bool> goOn{false};
    // An empty function stands for a request that has no reader. Calling it would throw
    // std::bad_function_call, so callers check it first.
    if (!request.readContents) return {};
    // The view is copied into a byte vector, so the text behind it need only live through this
    // call.
    return request.readContents(std::vector<std::uint8_t>(content.begin(), content.end()), goOn);
}
// Runs both import steps back to back, for tests that need nothing to happen between them. A
// failed ASSERT returns from this helper only; the calling test carries on.
void take(const ShowLoadFileDialogEvent& request, std::string_view content) {
    const std::function<void()> apply = readOnTask(request, content);
    ASSERT_TRUE(apply);
    apply();
}

class AtomDesignsPageTest : public SettingsPagesFixture {};

// Colour and radius of one element are separate overrides. Both are set and applied, then the
// colour alone is switched off in a second page, and the radius must survive in AtomicData and in
// the file.
TEST_F(AtomDesignsPageTest, ClearingAColourBoxRemovesOnlyThatOverride) {
    AtomDesignsSettingsPage page(recorded.services);
    page.load();
    // The index is the atomic number: 6 is carbon, which the settings file lists under its symbol
    // C.
    page.setCustomColor(6, true);
    page.setColor(6, {0.1f, 0.2f, 0.3f});
    page.setCustomRadius(6, true);
    // Six decimals on purpose, so that the rounding on Apply shows: 0.123456 is stored as 0.12346.
    page.setRadius(6, 0.123456f);
    ASSERT_TRUE(page.isModified());
    page.apply();
    EXPECT_FALSE(page.isModified());
    // The page edits three colour components; the applied colour has a fourth, an alpha of 1.
    EXPECT_EQ(AtomicData::instance().color(6), (std::array<float, 4>{0.1f, 0.2f, 0.3f, 1.0f}));
    EXPECT_DOUBLE_EQ(AtomicData::instance().displayRadius(6), 0.12346);  // 5 decimals

    // A new window's page shows carbon as applied.
    AtomDesignsSettingsPage reopened(recorded.services);
    reopened.load();
    EXPECT_TRUE(reopened.edited()[6].customColor);
    EXPECT_EQ(reopened.edited()[6].color, (std::array<float, 3>{0.1f, 0.2f, 0.3f}));

    reopened.setCustomColor(6, false);
    // The built-in colour shows at once, before Apply.
    EXPECT_EQ(reopened.edited()[6].color[0], ElementColors[6][0]);
    reopened.apply();
    EXPECT_EQ(AtomicData::instance().colorOverrides().count(6), 0u);
    EXPECT_EQ(AtomicData::instance().radiusOverrides().count(6), 1u);
    // The file is brought up to date before it is read. With no colour override left, the
    // AtomColors group must be absent altogether, not present and empty.
    SettingsStore::instance().syncSettingsFile();
    const std::string ini = settings_test::readText(iniFile());
    EXPECT_EQ(ini.find("[AtomColors]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("C=0.12346"), std::string::npos) << ini;
}

// Typed radii are clamped to 0 through 10000, so -5 becomes 0 and 20000 becomes 10000. Switching
// the override off brings back the built-in radius instead of keeping the last typed value.
TEST_F(AtomDesignsPageTest, RadiiFollowTheFieldsRules) {
    AtomDesignsSettingsPage page(recorded.services);
    page.load();
    page.setCustomRadius(1, true);
    page.setRadius(1, -5.0f);
    EXPECT_EQ(page.edited()[1].radius, 0.0f);
    page.setRadius(1, 20000.0f);
    EXPECT_EQ(page.edited()[1].radius, 10000.0f);
    page.setCustomRadius(1, false);
    EXPECT_FLOAT_EQ(page.edited()[1].radius, 0.2f);  // hydrogen's built-in display radius
}

TEST_F(AtomDesignsPageTest, ExportWritesTheEditsAndImportReachesOnlyALivePage) {
    // Held by pointer so the test can destroy the page while it still holds the request and the
    // functions that came from it.
    auto page = std::make_unique<AtomDesignsSettingsPage>(recorded.services);
    page->load();
    page->setCustomColor(26, true);
    page->requestExport();
    ASSERT_EQ(recorded.saves.size(), 1u);
    EXPECT_EQ(recorded.saves[0].title, "Export Atom Designs...");
    const std::string written(recorded.saves[0].bytes.begin(), recorded.saves[0].bytes.end());
    EXPECT_NE(written.find("\"Fe\":{\"color\""), std::string::npos);  // not applied, still exported

    page->requestImport();
    ASSERT_EQ(recorded.loads.size(), 1u);
    // A reference into the recorder's vector: another import request could reallocate it and leave
    // this dangling, so the test answers this one request repeatedly instead of asking again.
    const ShowLoadFileDialogEvent& request = recorded.loads[0];
    EXPECT_EQ(request.title.toStdString(), "Import Atom Designs...");
    EXPECT_EQ(request.nameFilters.size(), 2);
    EXPECT_EQ(request.notify, 1);
    EXPECT_FALSE(request.onContents);  // read on a file task, never on the GUI thread
    // The read alone leaves the page as it is; the call it returns changes it.
    const std::function<void()> apply = readOnTask(request, R"({"atomDesigns": {"O": {"radius": 1.25}}})");
    ASSERT_TRUE(apply);
    EXPECT_FALSE(page->edited()[8].customRadius);
    // The file names only O, so applying it must change oxygen in the table as it stands now. If
    // the read had copied the whole table, iron's override would come back here.
    page->setCustomColor(26, false);  // an edit meanwhile is kept
    apply();
    EXPECT_TRUE(page->edited()[8].customRadius);
    EXPECT_EQ(page->edited()[8].radius, 1.25f);
    EXPECT_FALSE(page->edited()[26].customColor);

    // Not what the page reads: nothing changes, and the user is told why.
    const AtomDesignTable before = page->edited();
    // Valid JSON, but an array at the top. The read still returns a function, which is why the
    // check in take passes; the failure is reported when that function runs.
    take(request, "[1, 2]");
    ASSERT_EQ(recorded.notes.size(), 1u);
    EXPECT_EQ(recorded.notes[0].second, "Import Atom Designs failed: not a JSON object.");
    EXPECT_EQ(recorded.notes[0].first, kNotificationWarning);
    EXPECT_TRUE(page->edited() == before);

    // The Settings window closed while the file was read, or before: the answer is dropped.
    const std::function<void()> late = readOnTask(request, R"({"atomDesigns": {"O": {"radius": 2}}})");
    // Empty contents are a failed import too. This one is run after the page has gone, to show
    // that the warning is dropped along with the data.
    const std::function<void()> failed = readOnTask(request, "");
    page.reset();
    late();
    failed();
    // Here even the read happens after the page was destroyed. It must still return a callable
    // function, one that does nothing.
    take(request, R"({"atomDesigns": {"O": {"radius": 2}}})");
    // Still the one note from the array above: none of the three late answers added another.
    EXPECT_EQ(recorded.notes.size(), 1u);
}

class BondDesignRulesPageTest : public SettingsPagesFixture {};

TEST_F(BondDesignRulesPageTest, AddingAndRemovingRules) {
    BondDesignRulesSettingsPage page(recorded.services);
    page.load();
    // -1 means that no rule is selected, the state of an empty list.
    EXPECT_EQ(page.edited().selected, -1);
    page.addRule();
    page.addRule();
    ASSERT_EQ(page.edited().rules.size(), 2u);
    EXPECT_EQ(page.edited().rules[0].tag, "Rule 1");
    EXPECT_EQ(page.edited().rules[1].tag, "Rule 2");
    EXPECT_EQ(page.edited().rules[1].priority, 100u);
    // Adding a rule also selects it, so the selection is now the index of the second one.
    EXPECT_EQ(page.edited().selected, 1);

    // Removing Rule 1 leaves Rule 2 alone in the list. The next rule makes the count two, so it is
    // called Rule 2 as well: tags are not unique and can't serve as keys.
    page.edited().selected = 0;
    page.removeSelectedRule();
    page.addRule();
    EXPECT_EQ(page.edited().rules.back().tag, "Rule 2");  // named from the count after adding

    // Removing the last entry moves the selection to the new last one, 1 to 0, and removing the
    // only entry sets it to -1, so it never points past the end.
    page.edited().selected = 1;  // the last one
    page.removeSelectedRule();
    EXPECT_EQ(page.edited().selected, 0);
    page.removeSelectedRule();
    EXPECT_EQ(page.edited().selected, -1);
    EXPECT_TRUE(page.edited().rules.empty());
}

TEST_F(BondDesignRulesPageTest, ApplySortsByPriorityStablyAndWritesTheFile) {
    BondDesignRulesSettingsPage page(recorded.services);
    page.load();
    // Rules 1 to 4 get priorities 300, 100, 200 and 100. Sorted ascending with ties in their old
    // order, they come out as Rule 2, Rule 4, Rule 3, Rule 1; an unstable sort could swap the
    // first two.
    for (std::uint32_t priority : {300u, 100u, 200u, 100u}) {
        page.addRule();
        page.edited().rules.back().priority = priority;
    }
    page.edited().selected = 0;  // the selection alone is no edit
    page.apply();
    const std::vector<BondDesignRule> live = BondDesigns::instance().rules();
    ASSERT_EQ(live.size(), 4u);
    EXPECT_EQ(live[0].tag, "Rule 2");  // the first of the two 100s
    EXPECT_EQ(live[1].tag, "Rule 4");
    EXPECT_EQ(live[2].priority, 200u);
    EXPECT_EQ(live[3].priority, 300u);
    // Sorting moves the rules, so an index from before Apply could now point at a different rule.
    // The selection is cleared.
    EXPECT_EQ(page.edited().selected, -1);
    EXPECT_FALSE(page.isModified());
    EXPECT_NE(settings_test::readText(userConfig() / "BondDesigns.json").find("\"Rule 4\""), std::string::npos);

    page.edited().selected = 2;
    EXPECT_FALSE(page.isModified());

    // Asked frame after frame while the rule is edited, and edited back.
    page.edited().rules[1].radius = 0.5f;
    // Asked twice with no edit in between: the first answer must not change the second.
    EXPECT_TRUE(page.isModified());
    EXPECT_TRUE(page.isModified());
    page.edited().rules[1].radius = 0.5f + 1e-6f;  // below what the file keeps
    EXPECT_TRUE(page.isModified());
    // Putting the applied value back makes the page unmodified again, so the answer comes from
    // comparing with the applied rules and is not latched by the first edit.
    page.edited().rules[1].radius = live[1].radius;
    EXPECT_FALSE(page.isModified());
    page.revert();
    EXPECT_FALSE(page.isModified());
}

TEST_F(BondDesignRulesPageTest, ImportReplacesTheListUntilCancel) {
    BondDesignRulesSettingsPage page(recorded.services);
    // One rule is applied first, so that the revert at the end has a list to return to that
    // differs from the imported one.
    page.addRule();
    page.apply();
    page.load();
    page.requestImport();
    ASSERT_EQ(recorded.loads.size(), 1u);
    EXPECT_FALSE(recorded.loads[0].onContents);
    // The priorities run 9 then 1, so a sort during import would put "a" first and be noticed.
    // Sorting waits for Apply.
    take(recorded.loads[0], R"({"bondDesigns": [{"tag": "b", "priority": 9}, {"tag": "a", "priority": 1}]})");
    ASSERT_EQ(page.edited().rules.size(), 2u);
    EXPECT_EQ(page.edited().rules[0].tag, "b");  // file order, not sorted
    EXPECT_EQ(page.edited().selected, 0);
    EXPECT_TRUE(page.isModified());

    // The same request is answered a second time. A rejected file leaves the rules of the first
    // import in place and posts one note.
    take(recorded.loads[0], R"({"bondDesigns": {"tag": "c"}})");
    EXPECT_EQ(page.edited().rules.size(), 2u);  // an object, not an array: nothing changes
    ASSERT_EQ(recorded.notes.size(), 1u);

    // Drops the whole imported list and goes back to the applied rules, here the single Rule 1.
    page.revert();
    ASSERT_EQ(page.edited().rules.size(), 1u);
    EXPECT_EQ(page.edited().rules[0].tag, "Rule 1");
}

class BondDeterminationPageTest : public SettingsPagesFixture {};

// setValue takes a pointer to member, so one setter serves several fields and picks the range by
// field. Minimum distance is kept within 0 and 5, so -1 gives 0 and 7 gives 5; the hydrogen bond
// threshold stops at 1 and its angle at 180.
TEST_F(BondDeterminationPageTest, TypedValuesAreKeptInTheirRanges) {
    BondDeterminationSettingsPage page;
    page.load();
    EXPECT_EQ(page.edited().minDist, 0.6f);
    page.setValue(&Scene::BondDeterminationSettings::minDist, -1.0f);
    EXPECT_EQ(page.edited().minDist, 0.0f);
    page.setValue(&Scene::BondDeterminationSettings::minDist, 7.0f);
    EXPECT_EQ(page.edited().minDist, 5.0f);
    page.setValue(&Scene::BondDeterminationSettings::thrHBond, 3.0f);
    EXPECT_EQ(page.edited().thrHBond, 1.0f);
    page.setValue(&Scene::BondDeterminationSettings::thrHBondAngle, 200.0f);
    EXPECT_EQ(page.edited().thrHBondAngle, 180.0f);
}

TEST_F(BondDeterminationPageTest, ApplyWritesOnlyWhatWasEdited) {
    SettingsStore& store = SettingsStore::instance();
    // An unrelated value gives the file known contents. Anything the page wrote without an edit
    // would then show up in the text comparison below.
    store.writeValue("Other", "Key", 1);
    ASSERT_TRUE(store.saveSettingsFile());
    const std::string before = settings_test::readText(iniFile());

    BondDeterminationSettingsPage page;
    page.load();
    page.apply();  // nothing modified
    ASSERT_TRUE(store.saveSettingsFile());
    EXPECT_EQ(settings_test::readText(iniFile()), before);

    page.resetToDefaults();  // already the defaults: still nothing to write
    EXPECT_FALSE(page.isModified());
    // An edit stays in the page until Apply: after the revert the store still holds 4.5, the value
    // it started with.
    page.setValue(&Scene::BondDeterminationSettings::maxDist, 3.5f);
    page.revert();
    EXPECT_EQ(store.getDouble("Bonds.MaxDistance").value, 4.5);

    // Entered again because the revert dropped it; without this line Apply would have nothing to
    // store.
    page.setValue(&Scene::BondDeterminationSettings::maxDist, 3.5f);
    page.apply();
    EXPECT_EQ(store.getDouble("Bonds.MaxDistance").value, 3.5);
    // The test saves the file itself, since this page is built without services. With a whole
    // settings window, the window asks for the save.
    ASSERT_TRUE(store.saveSettingsFile());
    EXPECT_NE(settings_test::readText(iniFile()).find("MaxDistance=3.5"), std::string::npos);
}

class BondValencePageTest : public SettingsPagesFixture {
protected:
    // Writes a small CIF file with one loop of seven columns, and returns its path. Each row takes
    // another element as its first atom, starting at index 11 of ElementSymbols, so the rows are
    // distinct parameters and their number is the count the page should show. Row 0 has valence 1
    // and Ro 1.500, row 1 has 2 and 1.510, and row 3 is back at valence 1 with 1.530.
    std::string writeCif(const std::string& name, int rows) {
        std::string text = "data_bvparm\nloop_\n_valence_param_atom_1\n_valence_param_atom_1_valence\n"
                           "_valence_param_atom_2\n_valence_param_atom_2_valence\n_valence_param_Ro\n"
                           "_valence_param_B\n_valence_param_details\n";
        for (int i = 0; i < rows; ++i)
            text += fmt::format("{:s} {:d} O -2 {:.3f} 0.37 ?\n", ElementSymbols[static_cast<std::size_t>(11 + i)], 1 + i % 3,
                                1.5 + 0.01 * i);
        const std::filesystem::path path = userDir() / name;
        settings_test::writeText(path, text);
        return path.string();
    }
};

TEST_F(BondValencePageTest, ImportingParametersShowsTheirCountAndWritesTheTable) {
    BondValenceParametersSettingsPage page(recorded.services);
    // A static function: the text describes the shared parameter table, not this page, so other
    // tests can read it after any import.
    EXPECT_EQ(BondValenceParametersSettingsPage::statusText(), "No reference data loaded");
    page.requestImport();
    ASSERT_EQ(recorded.loads.size(), 1u);
    EXPECT_FALSE(recorded.loads[0].onContents);
    // This import is answered with a path, unlike the JSON imports above, which are handed the
    // file's contents.
    ASSERT_TRUE(recorded.loads[0].onPath);
    recorded.loads[0].onPath(writeCif("bvparm2020.cif", 12));
    EXPECT_EQ(BondValenceParametersSettingsPage::statusText(), "12 BVS parameters found");
    // Only the file name is kept as the source, without its folder.
    EXPECT_EQ(BvsParameterTable::instance().source(), "bvparm2020.cif");
    EXPECT_TRUE(std::filesystem::exists(userConfig() / "BVS.json"));
    // The import takes effect at once, in the table and in BVS.json, so nothing is left for Apply
    // to do.
    EXPECT_FALSE(page.isModified());
}

TEST_F(BondValencePageTest, AFileWithoutParametersChangesNothingAndIsNamed) {
    BondValenceParametersSettingsPage page(recorded.services);
    // Three parameters are imported first, so that a failed import that emptied the table or
    // rewrote the file would be seen.
    page.importParameters(writeCif("bvparm2020.cif", 3));
    const std::string table = settings_test::readText(userConfig() / "BVS.json");
    const std::filesystem::path other = userDir() / "other.cif";
    // Well-formed CIF, but without the valence loop: the failure comes from finding no parameters,
    // not from a syntax error.
    settings_test::writeText(other, "data_x\n_cell_length_a 5\n");
    page.importParameters(other.string());
    EXPECT_EQ(BondValenceParametersSettingsPage::statusText(), "3 BVS parameters found");
    EXPECT_EQ(settings_test::readText(userConfig() / "BVS.json"), table);
    ASSERT_EQ(recorded.notes.size(), 1u);
    EXPECT_EQ(recorded.notes[0].second, "Failed to import BVS parameters from file '" + other.string() + "'.");

    page.importParameters("");  // a cancelled choice
    EXPECT_EQ(recorded.notes.size(), 1u);

    // Clearing is written out as well: BVS.json no longer holds the three parameters' text.
    page.clearParameters();
    EXPECT_EQ(BondValenceParametersSettingsPage::statusText(), "No reference data loaded");
    EXPECT_NE(settings_test::readText(userConfig() / "BVS.json"), table);
}

class DefaultViewPageTest : public SettingsPagesFixture {
protected:
    // The base set-up runs first, as it defines the CVars this page loads. Dusk is added because
    // the tests need a preset whose two colours differ.
    void SetUp() override {
        SettingsPagesFixture::SetUp();
        presets.addBuiltins();
        BackgroundPreset gradient;
        gradient.key = gradient.name = "Dusk";
        gradient.firstColor = {0.2f, 0.1f, 0.3f, 1.0f};
        gradient.secondColor = {0.9f, 0.5f, 0.1f, 1.0f};
        gradient.gradient = 1;
        presets.add(gradient);
    }
    // Gives 0 when no preset has the name, the same as for the first entry, so pass only names
    // known to be in the list.
    std::size_t indexOf(const char* name) const {
        for (std::size_t i = 0; i < presets.entries().size(); ++i)
            if (presets.entries()[i].name == name) return i;
        return 0;
    }
    BackgroundPresets presets;
};

TEST_F(DefaultViewPageTest, PresetsSetBothColoursAndTheTypeAndCancelRestores) {
    DefaultViewSettingsPage page(presets);
    page.load();
    // A copy, not a reference: it must keep the loaded values while the page is edited, for the
    // comparison after the revert.
    const DefaultViewSettingsPage::Values loaded = page.edited();
    EXPECT_EQ(loaded.backgroundType, 5);

    const std::size_t white = indexOf("White");
    page.choosePreset(white);
    EXPECT_EQ(page.edited().backgroundType, 0);
    // Presets carry four colour components and the page three, so only red, green and blue are
    // compared.
    EXPECT_EQ(page.edited().firstColor, (std::array<float, 3>{presets.entries()[white].firstColor[0],
                                                              presets.entries()[white].firstColor[1],
                                                              presets.entries()[white].firstColor[2]}));
    EXPECT_TRUE(page.presetChosen(white));

    page.choosePreset(indexOf("Dusk"));
    // The shift of 1e-5 squares to about 1e-10, below the 1e-8 limit, so the preset still counts
    // as chosen.
    page.edited().firstColor[0] += 1e-5f;  // well within 1e-8 squared
    EXPECT_TRUE(page.presetChosen(indexOf("Dusk")));
    // Swapped, the colours are the same pair in the other order. That no longer matches Dusk, as
    // first is compared with first and second with second.
    page.swapColors();
    EXPECT_FALSE(page.presetChosen(indexOf("Dusk")));
    page.revert();
    EXPECT_TRUE(page.edited() == loaded);
}

TEST_F(DefaultViewPageTest, ApplySetsTheCVarsAndTheSettingsGroup) {
    DefaultViewSettingsPage page(presets);
    page.load();
    page.edited().backgroundType = 0;  // single colour: the second colour is still applied
    page.edited().secondColor = {0.0f, 0.5f, 1.0f};
    page.edited().createUnitCellBox = true;
    page.apply();
    SettingsStore& store = SettingsStore::instance();
    EXPECT_EQ(store.getInt("Default.View.BackgroundType").value, 0);
    EXPECT_EQ(store.getColorRGB("Default.View.BackgroundSecondColor").value, (ColorRGB{0.0f, 0.5f, 1.0f}));
    EXPECT_TRUE(store.getBool("Default.View.CreateUnitCellBox").value);
    store.syncSettingsFile();
    // The file holds colours as hex bytes: 0 gives 00, 0.5 is 127.5 of 255 and rounds to 128,
    // which is 80, and 1 gives ff.
    EXPECT_NE(settings_test::readText(iniFile()).find("BackgroundSecondColor=#0080ff"), std::string::npos);
}

class SelectionHelperPageTest : public SettingsPagesFixture {};

TEST_F(SelectionHelperPageTest, ResetsChangeOnlyTheirOwnValues) {
    SelectionHelperSettingsPage page(recorded.services);
    page.load();
    // The hover and inspection colours both differ from their defaults before the reset, so a
    // reset that reached too far would change the second one.
    page.edited().hoverColor = {0.5f, 0.5f, 0.5f, 0.5f};
    page.edited().inspectionColor = {0.1f, 0.2f, 0.3f, 0.4f};
    page.edited().showHoverEffect = false;
    page.resetHover();
    EXPECT_TRUE(page.edited().showHoverEffect);
    EXPECT_EQ(page.edited().hoverColor, (std::array<float, 4>{1.0f, 1.0f, 1.0f, 0.05f}));
    EXPECT_EQ(page.edited().inspectionColor, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));

    page.edited().showCrosshair = true;
    page.resetCrosshair();
    EXPECT_FALSE(page.edited().showCrosshair);

    // The inspection colour is still edited at this point. Reverting it leaves the alpha below as
    // the only difference.
    page.revert();
    EXPECT_FALSE(page.isModified());
    page.edited().firstColor[3] = 0.75f;  // alpha alone is an edit
    EXPECT_TRUE(page.isModified());
    page.apply();
    EXPECT_EQ(SettingsStore::instance().getColorRGBA("Selections.FirstColor").value[3], 0.75f);
    // Counted over the whole test: one Apply gives one refresh, and the edits, resets and revert
    // before it gave none.
    EXPECT_EQ(recorded.selectionRefreshes, 1);
}

} // namespace
