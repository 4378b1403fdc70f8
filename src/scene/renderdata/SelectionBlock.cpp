/*
 * Turns the display settings and the elapsed time into the block the shaders read. The settings
 * are first copied into a plain struct, so the packing step depends on nothing but its arguments.
 */
#include "scene/renderdata/SelectionBlock.h"

#include "environment/SelectionSettings.h"

SelectionDisplaySettings currentSelectionDisplaySettings() {
    SelectionDisplaySettings s;
    s.showSelection = getSelectionsShow();
    s.showHoverEffect = getRendererShowHoverEffect();
    s.showCrosshair = getRendererShowCrosshair();
    s.firstColor = getSelectionsFirstColor();
    s.secondColor = getSelectionsSecondColor();
    s.hoverColor = getRendererHoverEffectColor();
    s.inspectionColor = getRendererInspectionColor();
    s.crosshairColor = getRendererCrosshairColor();
    return s;
}

SelectionBlock makeSelectionBlock(const SelectionDisplaySettings& settings,
                                  std::chrono::steady_clock::duration sinceStart) {
    SelectionBlock block;
    // Packs the three switches into one word: selection and crosshair on with hover off gives 1 |
    // 4 = 5.
    block.flags = (settings.showSelection ? kSelectionShowFlag : 0u) | (settings.showHoverEffect ? kHoverEffectFlag : 0u) |
                  (settings.showCrosshair ? kCrosshairFlag : 0u);
    block.firstColor = settings.firstColor;
    block.secondColor = settings.secondColor;
    block.hoverColor = settings.hoverColor;
    block.inspectionColor = settings.inspectionColor;
    block.crosshairColor = settings.crosshairColor;
    // Ticks become seconds in double and are narrowed to float afterwards; 2.5 seconds give 10.
    block.time = static_cast<float>(std::chrono::duration<double>(sinceStart).count()) * 4.0f;
    return block;
}

// `start` must come from the same steady clock. Settings are read anew on each call, so a changed
// one appears in the next block.
SelectionBlock currentSelectionBlock(std::chrono::steady_clock::time_point start) {
    return makeSelectionBlock(currentSelectionDisplaySettings(), std::chrono::steady_clock::now() - start);
}
