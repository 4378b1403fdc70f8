#pragma once

#include "commands/events/ImageEvents.h"
#include "ui/shell/ImGuiLayer.h"

#include <memory>

class Structure;

// One image-sequence run: requests one frame per drawn frame (frames 0..frameCount),
// shows the progress popup with Cancel, and on every way out puts the camera, the scene
// and the transparency buffer back.
class ImGuiLayerExportImageSequence : public ImGuiLayer {
public:
    using Settings = Morvelt::Vulkan::RenderImageSequenceSettings;

    ImGuiLayerExportImageSequence(LayerStack* stack, std::weak_ptr<Structure> structure, Settings settings,
                                  bool writeFiles);
    void onImGuiRender() override;
    // One frame of the sequence per drawn frame, until the run ends.
    double secondsUntilRedraw() const override { return 0.0; }

    // Camera, scene and the enlarged transparency buffer back as they were.
    void restore();
    // silent: a frame failed (the writer reports it). Otherwise the user cancelled: the
    // queued frames are dropped and the dialog comes back with these settings.
    void abort(bool silent);
    // Queues the next frame; false once every frame was requested.
    bool requestNextFrame();
    // The end of a run that requested every frame.
    void finish();

    std::weak_ptr<Structure> structure;
    Settings settings;
    bool writeFiles = false;
    bool popupOpened = false;

private:
    void drawPopup();
};
