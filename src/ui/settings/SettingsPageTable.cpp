/*
 * Builds the list of pages that the Settings window owns and shows. The push order is the display
 * order, and the front page is the one the window loads and opens with. The pages given the
 * services keep a reference, so the caller's object must outlive the returned list.
 */
#include "environment/RendererSettings.h"
#include "ui/settings/AtomDesignsPage.h"
#include "ui/settings/BondDesignRulesPage.h"
#include "ui/settings/BondDeterminationPage.h"
#include "ui/settings/BondValenceParametersPage.h"
#include "ui/settings/DefaultViewPage.h"
#include "ui/settings/SelectionHelperPage.h"
#include "ui/settings/SettingsWindow.h"
#include "ui/settings/UpdatesPage.h"

// Pages of one category stand together: the side bar groups adjacent pages only.
SettingsPages makeSettingsPages(const SettingsServices& services) {
    SettingsPages pages;
    pages.push_back(std::make_unique<AtomDesignsSettingsPage>(services));
    pages.push_back(std::make_unique<BondDesignRulesSettingsPage>(services));
    pages.push_back(std::make_unique<DefaultViewSettingsPage>(RendererSettings::instance().backgroundPresets));
    pages.push_back(std::make_unique<SelectionHelperSettingsPage>(services));
    pages.push_back(std::make_unique<BondDeterminationSettingsPage>());
    pages.push_back(std::make_unique<BondValenceParametersSettingsPage>(services));
    pages.push_back(std::make_unique<UpdatesSettingsPage>(services));
    return pages;
}
