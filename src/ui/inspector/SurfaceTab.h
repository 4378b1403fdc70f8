#pragma once

#include "ui/inspector/EntityTab.h"

#include <cstdint>

// "Properties" of one surface: its name and note, its grid (size, value range, placement
// and repeat range) and its style (mode, iso-value, opacity, colours, bounding box) with
// a copy and paste of the whole style. Edits are written at once; the surface's update
// request tells its render data what to redo.
class SurfacePanelEntityTab final : public EntityTab {
public:
    SurfacePanelEntityTab();
};

// The style row: a copy and a paste button, no undo; its commit rebuilds the structure.
class SurfaceStylePropertyRow final : public PropertyRow {
public:
    using Callback = std::function<void(SurfaceStylePropertyRow&, Structure&, std::uint32_t)>;

    SurfaceStylePropertyRow(std::string_view label, std::string_view id, Callback onCopy, Callback onPaste,
                            Callback onCommit, std::string_view tooltip, std::string_view inputId);

    void load(Structure&, std::uint32_t) override {}
    void draw(Structure& structure, std::uint32_t entity) override;
    bool commit(Structure& structure, std::uint32_t entity) override;

    Callback onCopy;
    Callback onPaste;
    Callback onCommit;
};
