#pragma once

#include "ui/shell/ImGuiLayer.h"

#include <functional>
#include <string>

class LayerStack;
class StructureFile;

// The question before a save replaces a file that another program changed or deleted
// since it was read or last written here, in the look of the other questions: "Yes"
// saves, "No" (or Escape) leaves the file on disk alone. The answer is given once; a
// layer that goes without one (the window closing) answers No.
class ImGuiLayerOverwriteFile : public ImGuiLayer {
public:
    static constexpr const char* kPopupName = "Overwrite File?###overwriteFile";
    static constexpr std::uint32_t kDrawOrderKey = 99;

    ImGuiLayerOverwriteFile(LayerStack* stack, std::string question, std::function<void(bool overwrite)> answered);
    ~ImGuiLayerOverwriteFile() override;
    void onImGuiRender() override;

    const std::string& question() const { return question_; }

private:
    void answer(bool overwrite);

    std::string question_;
    std::function<void(bool)> answered_;
    bool opened_ = false;
};

// The question for a save of `file` to its own path, or empty when the file on disk is
// still the one read or last written there (or nothing was recorded of it).
std::string diskChangeQuestion(const StructureFile& file);
