#pragma once

#include "appcore/UpdateChecker.h"
#include "ui/dialogs/ImGuiLayerDialog.h"

#include <functional>
#include <memory>
#include <string>

// "Vexoral Update Available": this and the latest version, the release date, the
// download page as a link and the release notes. Every check that finds an update opens
// one; Close, Enter or Escape closes it.
class ImGuiLayerUpdateAvailable : public ImGuiLayerDialog {
public:
    static constexpr const char* kTitle = "Vexoral Update Available";
    static constexpr const char* kIdSuffix = "###ShowRelease";

    ImGuiLayerUpdateAvailable(LayerStack* stack, UpdateRelease release,
                              std::function<void(const std::string& url)> openUrl);

    std::string currentVersionText; // "v2026.11.1"
    std::string latestVersion;
    std::string releaseDateText;    // "(YYYY-MM-DD)", "()" without a date
    std::string releaseNotes;
    std::string downloadUrl;

private:
    void drawContent();

    std::function<void(const std::string& url)> openUrl_;
};

// The notice of a reply; its link goes to the main window's URL opener.
std::unique_ptr<ImGuiLayerUpdateAvailable> createUpdateNotice(LayerStack& stack, UpdateRelease release);
