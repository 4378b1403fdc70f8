#pragma once

#include "commands/events/ImageEvents.h"
#include "ui/dialogs/ImGuiLayerDialog.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class Structure;

// "Render Image Sequence": where and how the frames of the active structure are written
// and how the camera moves between them. "Render Images" starts a writing run,
// "Simulate" the same motion in the viewport only. The structure keeps the last record.
class ImGuiLayerRenderImageSequence : public ImGuiLayerDialog {
public:
    using Settings = Morvelt::Vulkan::RenderImageSequenceSettings;
    static constexpr std::int32_t kModeNormal = 0;
    static constexpr std::int32_t kModeAfterCancel = 1;
    static constexpr const char* kLockTooltip = "Lock the proportions to prevent the structure from being distorted.";

    ImGuiLayerRenderImageSequence(LayerStack* stack, std::weak_ptr<Structure> structure, Settings settings,
                                  std::int32_t mode);

    // The folder dialog's choice.
    void setOutputFolder(std::string folder);
    // The first frame's steps (stored settings, prefix, saved scene state, size).
    void prepare();
    // Simulate and Render: scene overrides, stored settings, the run's layer.
    void startRun(bool writeFiles);
    // The accept button's state and tooltip from the folder and the frame count.
    void validate();

    std::mutex mutex;
    std::weak_ptr<Structure> structure;
    Settings settings;
    std::int32_t mode = kModeNormal;

private:
    void drawContent();
};

// The restore step of a run's end: camera back to its start, scene background and axes
// as saved. Takes the registry lock itself.
void restoreSequenceStartState(Structure& structure, const Morvelt::Vulkan::RenderImageSequenceSettings& settings);
void storeSequenceSettings(Structure& structure, const Morvelt::Vulkan::RenderImageSequenceSettings& settings);
