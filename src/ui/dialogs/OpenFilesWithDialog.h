#pragma once

#include "ui/dialogs/ImGuiLayerDialog.h"
#include "ui/dialogs/OpenFilesWithRules.h"

#include <functional>
#include <string>

// What the dialog reaches outside itself.
struct OpenFilesWithServices {
    XdgAssociations::Folders folders = XdgAssociations::foldersFromEnvironment();
    std::string programPath;
    // After writing: the desktop's caches of the two folders brought up to date.
    std::function<void(const XdgAssociations::Folders& folders)> refreshDesktop;
    std::function<void(std::uint32_t kind, const std::string& text)> notify;
};
// The running program's: its executable, the user's folders, the main window's notices.
OpenFilesWithServices programOpenFilesWithServices();

// "Open Files with Vexoral": one checkbox per format group; OK makes the program the
// desktop's default for the checked ones and gives the others up where it was.
class ImGuiLayerOpenFilesWith : public ImGuiLayerDialog {
public:
    ImGuiLayerOpenFilesWith(LayerStack* stack, OpenFilesWithServices services);

    OpenFilesWithRules::GroupFlags flags{true};

private:
    void drawContent();
    void accept();

    OpenFilesWithServices services_;
};
