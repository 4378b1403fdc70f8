#include "SettingsTestServices.h"

#include "../ImGuiTestContext.h"
#include "environment/DefaultViewSettings.h"
#include "ui/settings/BondDeterminationPage.h"
#include "ui/settings/DefaultViewPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/shell/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using settingstest::SettingsPagesFixture;

// A page that counts what the window asks of it.
struct CountingPage final : SettingsPage {
    // The log belongs to the test and is shared by the pages, so it shows the order of calls
    // between them. It must outlive the page.
    CountingPage(std::string n, std::string c, std::vector<std::string>* log) : pageName(std::move(n)), cat(std::move(c)), log(log) {}
    std::string_view name() const override { return pageName; }
    std::string_view category() const override { return cat; }
    void draw() override {}
    void load() override { log->push_back("load " + pageName); }
    void unload() override { log->push_back("unload " + pageName); }
    // Clears the flag as a real page does once its edits are stored; otherwise the window would
    // still report edits after Apply.
    void apply() override {
        log->push_back("apply " + pageName);
        modified = false;
    }
    void revert() override {
        log->push_back("revert " + pageName);
        modified = false;
    }
    bool isModified() const override { return modified; }
    std::string pageName;
    std::string cat;
    std::vector<std::string>* log;
    bool modified = false;
};

class SettingsWindowTest : public SettingsPagesFixture {
protected:
    // The third constructor argument builds the pages, here four counting ones in two categories
    // instead of the program's own. They point at this fixture's log, so the window must not
    // outlive the test.
    std::unique_ptr<ImGuiLayerSettings> countingWindow() {
        return std::make_unique<ImGuiLayerSettings>(nullptr, recorded.services, [this](const SettingsServices&) {
            SettingsPages pages;
            for (const auto& [name, category] : std::vector<std::pair<const char*, const char*>>{
                     {"Atom Designs", "Appearance"}, {"Bond Design Rules", "Appearance"},
                     {"Bond Determination", "Chemistry"}, {"Bond Valence Parameters", "Chemistry"}})
                pages.push_back(std::make_unique<CountingPage>(name, category, &log));
            return pages;
        });
    }
    // The cast is unchecked: use it only with a window from countingWindow, whose pages are
    // CountingPage objects.
    CountingPage& page(ImGuiLayerSettings& window, std::size_t i) {
        return static_cast<CountingPage&>(*window.pages()[i]);
    }
    std::vector<std::string> log;
};

TEST_F(SettingsWindowTest, OpensOnTheFirstPageWithOnlyItsLoadRun) {
    auto window = countingWindow();
    EXPECT_EQ(window->typeId, 54);
    EXPECT_EQ(window->drawOrderKey, 222u);
    EXPECT_TRUE(window->visible);
    EXPECT_EQ(window->currentPage(), window->pages()[0].get());
    // Opening loads the first page alone. The others are loaded when they are selected.
    EXPECT_EQ(log, std::vector<std::string>{"load Atom Designs"});

    window->pressOk();  // nothing edited: nothing applied, the file not written
    EXPECT_TRUE(window->closed);
    EXPECT_EQ(log, std::vector<std::string>{"load Atom Designs"});
    EXPECT_EQ(recorded.settingsSaves, 0);
}

TEST_F(SettingsWindowTest, SwitchingPagesUnloadsAndLoadsAndOkAppliesEveryEditedPage) {
    auto window = countingWindow();
    window->selectPage(window->pages()[2].get());
    // Selecting the current page again must not unload and reload it, which would add two more
    // entries to the log.
    window->selectPage(window->pages()[2].get());  // the current page: nothing
    EXPECT_EQ(log, (std::vector<std::string>{"load Atom Designs", "unload Atom Designs", "load Bond Determination"}));

    log.clear();
    // Page 0 is no longer the current one, but its edit must count all the same.
    page(*window, 0).modified = true;
    page(*window, 2).modified = true;
    ASSERT_TRUE(window->anyModified());
    window->pressApply();
    EXPECT_FALSE(window->closed);
    EXPECT_FALSE(window->anyModified());  // Apply turns disabled again
    // Once any page is edited, Apply calls apply on all four, edited or not, so a page's apply has
    // to cope with having no edits.
    EXPECT_EQ(log, (std::vector<std::string>{"apply Atom Designs", "apply Bond Design Rules", "apply Bond Determination",
                                             "apply Bond Valence Parameters"}));
    // One save for the whole round, not one per page.
    EXPECT_EQ(recorded.settingsSaves, 1);

    log.clear();
    page(*window, 1).modified = true;
    page(*window, 3).modified = true;
    window->pressCancel();
    EXPECT_TRUE(window->closed);
    // Cancel is narrower than Apply: only the two edited pages are reverted, in page order.
    EXPECT_EQ(log, (std::vector<std::string>{"revert Bond Design Rules", "revert Bond Valence Parameters"}));
}

TEST_F(SettingsWindowTest, TheFilterListsPagesByNameOrCategoryWithoutCase) {
    auto window = countingWindow();
    // Asks the window afresh on each call, so it follows the filter as it is set at that moment.
    auto names = [&] {
        std::vector<std::string> out;
        for (SettingsPage* p : window->listedPages()) out.emplace_back(p->name());
        return out;
    };
    window->filter = "chem";
    EXPECT_EQ(names(), (std::vector<std::string>{"Bond Determination", "Bond Valence Parameters"}));
    window->filter = "APPEAR";
    EXPECT_EQ(names(), (std::vector<std::string>{"Atom Designs", "Bond Design Rules"}));
    // The filter matches as one piece of text, space included: it finds Design and Determination
    // but not Bond Valence Parameters.
    window->filter = "bond d";
    EXPECT_EQ(names(), (std::vector<std::string>{"Bond Design Rules", "Bond Determination"}));
    window->filter = "nothing like it";
    EXPECT_TRUE(names().empty());
    EXPECT_EQ(window->currentPage(), window->pages()[0].get());  // the right pane stays
    window->filter.clear();
    EXPECT_EQ(names().size(), 4u);
}

TEST_F(SettingsWindowTest, CancelRevertsBothEditedPagesOfTheProgram) {
    // Without a page builder the window makes the program's own pages. The tests below reach them
    // by index, so the order matters: 2 is the default view and 4 is bond determination.
    ImGuiLayerSettings window(nullptr, recorded.services);
    ASSERT_EQ(window.pages().size(), 7u);
    EXPECT_EQ(window.pages()[0]->name(), "Atom Designs");
    EXPECT_EQ(window.pages()[6]->name(), "Updates");
    EXPECT_EQ(window.pages()[6]->category(), "System");
    auto* defaultView = dynamic_cast<DefaultViewSettingsPage*>(window.pages()[2].get());
    auto* bonds = dynamic_cast<BondDeterminationSettingsPage*>(window.pages()[4].get());
    // The casts give null if the page order changes; stopping here avoids a crash further down.
    ASSERT_TRUE(defaultView && bonds);

    window.selectPage(defaultView);
    defaultView->edited().backgroundType = 1;
    window.selectPage(bonds);
    bonds->setValue(&Scene::BondDeterminationSettings::maxDist, 2.0f);
    window.selectPage(defaultView);  // edits survive switching
    EXPECT_EQ(defaultView->edited().backgroundType, 1);

    window.pressCancel();
    EXPECT_FALSE(window.anyModified());
    // Both values are the ones from before the edits, 5 and 4.5. The edits never left the pages,
    // and no save was asked for.
    EXPECT_EQ(SettingsStore::instance().getInt("Default.View.BackgroundType").value, 5);
    EXPECT_EQ(SettingsStore::instance().getDouble("Bonds.MaxDistance").value, 4.5);
    EXPECT_EQ(recorded.settingsSaves, 0);
}

TEST_F(SettingsWindowTest, OkAppliesBothEditedPagesAndWritesTheSettingsFile) {
    ImGuiLayerSettings window(nullptr, recorded.services);
    auto* defaultView = dynamic_cast<DefaultViewSettingsPage*>(window.pages()[2].get());
    auto* bonds = dynamic_cast<BondDeterminationSettingsPage*>(window.pages()[4].get());
    window.selectPage(defaultView);
    defaultView->edited().backgroundType = 1;
    window.selectPage(bonds);
    bonds->setValue(&Scene::BondDeterminationSettings::maxDist, 2.0f);
    // OK applies both pages, though only the bond page is showing, and saves the file before the
    // test reads it below.
    window.pressOk();
    EXPECT_EQ(SettingsStore::instance().getInt("Default.View.BackgroundType").value, 1);
    EXPECT_EQ(SettingsStore::instance().getDouble("Bonds.MaxDistance").value, 2.0);
    const std::string ini = settings_test::readText(iniFile());
    EXPECT_NE(ini.find("BackgroundType=1"), std::string::npos) << ini;
    EXPECT_NE(ini.find("MaxDistance=2"), std::string::npos) << ini;
    EXPECT_TRUE(recorded.notes.empty());
}

TEST_F(SettingsWindowTest, AFailedWriteOfTheSettingsFileIsReported) {
    // Opening a directory for writing fails, so this makes the save fail while the rest of Apply
    // works as usual.
    std::filesystem::create_directories(iniFile());  // a folder where the file should be
    ImGuiLayerSettings window(nullptr, recorded.services);
    auto* bonds = dynamic_cast<BondDeterminationSettingsPage*>(window.pages()[4].get());
    window.selectPage(bonds);
    bonds->setValue(&Scene::BondDeterminationSettings::maxDist, 2.0f);
    window.pressApply();
    ASSERT_EQ(recorded.notes.size(), 1u);
    EXPECT_EQ(recorded.notes[0].first, kNotificationError);
    EXPECT_NE(recorded.notes[0].second.find("could not be written"), std::string::npos);
    // The failed save must leave what was at the path alone, not replace it.
    EXPECT_TRUE(std::filesystem::is_directory(iniFile()));
}

// Every page drawn in a headless frame, as the side bar lists them under a filter.
TEST_F(SettingsWindowTest, EveryPageDrawsAndTheFilterKeepsItsNodesOpen) {
    // Declared before the window, so the ImGui context is still there when the window is
    // destroyed.
    uitest::ImGuiTestContext imgui;
    ImGuiLayerSettings window(nullptr, recorded.services);
    const auto draw = [&] { window.onImGuiRender(); };
    imgui.frame(draw);
    for (const auto& page : window.pages()) {
        window.selectPage(page.get());
        imgui.frame(draw);
        // ImGui carries layout state from frame to frame, so the second frame covers drawing with
        // what the first one left behind.
        imgui.frame(draw);
        EXPECT_TRUE(uitest::ImGuiTestContext::windowShown(ImGuiLayerSettings::kWindowName)) << page->name();
    }
    window.filter = "chem";
    imgui.frame(draw);
    window.filter.clear();
    imgui.frame(draw);
    EXPECT_FALSE(window.closed);

    // Escape closes, throwing the edits away.
    auto* bonds = dynamic_cast<BondDeterminationSettingsPage*>(window.pages()[4].get());
    // The loop above left the last page selected, so this edits a page that is not showing. Escape
    // must revert it too.
    bonds->setValue(&Scene::BondDeterminationSettings::minDist, 1.0f);
    // Focus is set explicitly, so the key press does not depend on what the earlier frames left
    // focused.
    ImGui::FocusWindow(uitest::ImGuiTestContext::window(ImGuiLayerSettings::kWindowName));
    imgui.pressKey(ImGuiKey_Escape, draw);
    EXPECT_TRUE(window.closed);
    EXPECT_FALSE(window.anyModified());
}

TEST_F(SettingsWindowTest, AStoredAngleBelowNinetyIsRaisedAtTheFirstDrawnFrame) {
    // Loading takes the stored 45 as it is; the lower limit of 90 is enforced by draw, so a page
    // that is loaded but never drawn keeps 45.
    SettingsStore::instance().setCVar("Bonds.BVTHydrogenBondAngle", CVarValue::float64(45.0));
    uitest::ImGuiTestContext imgui;
    BondDeterminationSettingsPage page;
    page.load();
    EXPECT_EQ(page.edited().thrHBondAngle, 45.0f);
    // The page is drawn alone in a plain window, so the change comes from its own draw and not
    // from the settings window.
    imgui.frame([&] { uitest::ImGuiTestContext::inWindow("page", ImVec2(0, 0), ImVec2(800, 600), [&] { page.draw(); }); });
    EXPECT_EQ(page.edited().thrHBondAngle, 90.0f);
    // The raised angle counts as an edit, as the page now differs from the stored 45, so Apply
    // would have something to write.
    EXPECT_TRUE(page.isModified());
}

} // namespace
