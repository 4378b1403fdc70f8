#pragma once

#include "ui/settings/SettingsPage.h"
#include "ui/settings/SettingsServices.h"
#include "ui/shell/ImGuiLayer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

using SettingsPages = std::vector<std::unique_ptr<SettingsPage>>;
using SettingsPageMaker = std::function<SettingsPages(const SettingsServices&)>;

// The program's pages in the window's order (SettingsPageTable.cpp). The pages keep a
// reference to the services, which the window owns.
SettingsPages makeSettingsPages(const SettingsServices& services);

// "Settings": the pages grouped by category in a side bar with a search field, the
// current page on the right, and OK, Apply and Cancel for the edits of all pages
// together. One at a time; closing throws away what was not applied.
// GUI thread, inside the frame.
class ImGuiLayerSettings : public ImGuiLayer {
public:
    static constexpr std::int32_t kTypeId = 54;
    static constexpr std::uint32_t kDrawOrderKey = 222;
    static constexpr const char* kWindowName = "Settings###Settings";

    // Makes the pages and shows the first one (only its load() runs).
    ImGuiLayerSettings(LayerStack* stack, SettingsServices services,
                       const SettingsPageMaker& makePages = makeSettingsPages);
    ~ImGuiLayerSettings() override;

    void onImGuiRender() override;

    // What the side bar and the buttons do.
    void selectPage(SettingsPage* page);
    bool anyModified() const;
    // Every page applied in order, then the settings file written; a failed write is
    // reported and the previous file stays whole.
    void applyAll();
    void pressOk();
    void pressApply();
    // Cancel, Escape and the title bar's close button: the edits are thrown away.
    void pressCancel();
    // The pages the side bar lists under the current filter.
    std::vector<SettingsPage*> listedPages() const;

    const std::vector<std::unique_ptr<SettingsPage>>& pages() const { return pages_; }
    SettingsPage* currentPage() const { return current_; }
    std::string filter;

private:
    void close();
    void drawSideBar(float width, float height);
    void drawContent(float height);
    void drawButtons(float uiScale);

    SettingsServices services_; // before the pages, which refer to it
    SettingsPages pages_;
    SettingsPage* current_ = nullptr;
    bool closeRequested_ = false;
};
