#pragma once

#include "ui/shell/PersistentLayers.h"

#include <cstdint>
#include <memory>

class SettingsStore;

// "Previews": one live thumbnail per open viewport with its structure's name and file;
// a click makes that structure current. The pictures are the viewports' own preview
// images; the window asks for the visible ones to be refreshed every frame.
class ImGuiLayerPreviews : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Previews###Previews";
    enum SizeClass : std::uint32_t { Small = 0, Medium = 1, Large = 2 };

    explicit ImGuiLayerPreviews(LayerStack* stack);
    void onImGuiRender() override;

    // "Previews"/"Size", default Medium, above Large read as Large.
    void loadSettings(SettingsStore& store);
    void saveSettings(SettingsStore& store) const;

    std::uint32_t previewSize = Medium;
    // The column count of the last drawn gallery.
    std::int32_t lastColumns = 0;

private:
    void drawGallery();
    void drawSizePopup();
};

// As start-up and the menu make it: with the stored size.
std::unique_ptr<ImGuiLayerPreviews> makePreviewsLayer(LayerStack& stack);
