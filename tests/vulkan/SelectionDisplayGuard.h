#pragma once

#include "environment/CVar.h"
#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "environment/SettingsStore.h"

// The selection, hover and crosshair CVars are process-wide: a test that changes them
// keeps one of these, which puts them back however the test ends. Constructing it makes
// sure they are defined (the renderer settings define them once per process).
class SelectionDisplayGuard {
public:
    SelectionDisplayGuard()
        : selections_(definedSelectionsShow()), hover_(getRendererShowHoverEffect()), crosshair_(getRendererShowCrosshair()),
          crosshairColor_(getRendererCrosshairColor()) {}
    ~SelectionDisplayGuard() {
        setSelectionsShow(selections_);
        setRendererShowHoverEffect(hover_);
        setRendererShowCrosshair(crosshair_);
        setCrosshairColor(crosshairColor_);
    }
    SelectionDisplayGuard(const SelectionDisplayGuard&) = delete;
    SelectionDisplayGuard& operator=(const SelectionDisplayGuard&) = delete;

    static void setCrosshairColor(const ColorRGBA& color) {
        SettingsStore::instance().setCVar("Renderer.CrosshairColor", CVarValue::colorRGBA(color));
    }

private:
    static bool definedSelectionsShow() {
        RendererSettings::instance();
        return getSelectionsShow();
    }

    bool selections_;
    bool hover_;
    bool crosshair_;
    ColorRGBA crosshairColor_;
};
