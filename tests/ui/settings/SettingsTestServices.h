/*
 * Lets settings pages and windows run in tests without real dialogs, and puts the process-wide
 * stores into a known state around each test. A test hands recorded.services to a page or window,
 * then reads the recorder's lists to see what was asked for. Saving the settings file is counted
 * but also really done, so the file can be read back.
 */
#pragma once

#include "environment/DefaultViewSettings.h"
#include "environment/SelectionSettings.h"
#include "environment/SettingsTestSupport.h"
#include "scene/reference/AtomicData.h"
#include "scene/reference/BondDesigns.h"
#include "scene/reference/BondSettings.h"
#include "scene/reference/BvsParameterTable.h"
#include "ui/settings/SettingsServices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace settingstest {

// Services that keep what the pages ask for: the dialog requests, notifications, links.
struct RecordingServices {
    // The callbacks capture this, so the recorder must stay where it was built: a copy's callbacks
    // would still fill the original's lists.
    RecordingServices() {
        services.requestLoadFile = [this](ShowLoadFileDialogEvent e) { loads.push_back(std::move(e)); };
        services.requestSaveFile = [this](ShowSaveFileDialogEvent e) { saves.push_back(std::move(e)); };
        services.openUrl = [this](const std::string& url) { urls.push_back(url); };
        services.notify = [this](std::uint32_t kind, const std::string& text) { notes.push_back({kind, text}); };
        services.selectionDisplayChanged = [this] { ++selectionRefreshes; };
        // Counted before the attempt, so a save that fails is counted too; its result goes back to
        // the caller.
        services.saveSettingsFile = [this] {
            ++settingsSaves;
            return SettingsStore::instance().saveSettingsFile();
        };
    }
    SettingsServices services;
    std::vector<ShowLoadFileDialogEvent> loads;
    std::vector<ShowSaveFileDialogEvent> saves;
    std::vector<std::string> urls;
    std::vector<std::pair<std::uint32_t, std::string>> notes;
    int selectionRefreshes = 0;
    int settingsSaves = 0;
};

// A fresh settings store and user folder with the CVars the pages edit, and empty
// reference data.
class SettingsPagesFixture : public settings_test::SettingsFixture {
protected:
    // The base set-up comes first, then the CVars, since pages read them on load.
    void SetUp() override {
        settings_test::SettingsFixture::SetUp();
        defineDefaultViewCVars();
        defineSelectionCVars();
        BondSettings::defineCVars();
        AtomicData::instance().clear();
        BondDesigns::instance().setRules({});
        BvsParameterTable::instance().clear();
    }
    // These singletons outlive the test. BondDesigns gets its default rules back, not the empty
    // list that SetUp gave it.
    void TearDown() override {
        AtomicData::instance().clear();
        BondDesigns::instance().loadDefaults();
        BvsParameterTable::instance().clear();
        settings_test::SettingsFixture::TearDown();
    }

    std::filesystem::path iniFile() const { return userConfig() / "Vexoral.ini"; }
    static std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

    RecordingServices recorded;
};

} // namespace settingstest
