#pragma once

#include "ui/shell/FileSaving.h"
#include "ui/shell/ImGuiLayer.h"

#include <memory>
#include <string>

class LayerStack;
class StructureFile;

// The question before a file with unsaved changes is closed. "Yes" saves it (a file
// without a native path of its own asks where first) and closes it once the write has
// succeeded; "No" (or N) closes it and drops the changes; "Cancel" (or Escape) keeps it
// open. The file is fixed when the question is made.
class ImGuiLayerSaveFile : public ImGuiLayer {
public:
    static constexpr const char* kPopupName = "Save File?###saveFile";
    static constexpr std::uint32_t kDrawOrderKey = 99;

    ImGuiLayerSaveFile(LayerStack* stack, std::weak_ptr<StructureFile> file);
    void onImGuiRender() override;

    std::weak_ptr<StructureFile> file;
    // The question "Yes" asks when the file needs a path; empty: the save dialog.
    SavePathQuestion askPath;

private:
    void drawBody();
    void saveAndClose();
    void closeWithoutSaving();

    bool opened_ = false;
};

// The question's text: with the file's name when it has one.
std::string saveFileQuestion(const StructureFile* file);
