#pragma once

#include "environment/CVar.h"

// The selection, hover and crosshair CVars ("Selections.", "Renderer.") and their
// mirror in the settings-file groups "Selection" and "Renderer". The getters are safe
// on the render thread (see SettingsStore).
struct SelectionSettings {};

void defineSelectionCVars();
void loadSelectionSettings();
void saveSelectionSettings();

void setSelectionsShow(bool show);
void setRendererShowHoverEffect(bool show);
void setRendererShowCrosshair(bool show);

bool getSelectionsShow();
ColorRGBA getSelectionsFirstColor();
ColorRGBA getSelectionsSecondColor();
bool getRendererShowHoverEffect();
ColorRGBA getRendererHoverEffectColor();
ColorRGBA getRendererInspectionColor();
bool getRendererShowCrosshair();
ColorRGBA getRendererCrosshairColor();
