#pragma once

#include <functional>

class QWindow;

// Remembers the device pixel ratio the user interface was built for and asks for the
// UI renderer to be rebuilt when the window's ratio changes.
class DevicePixelRatioWatcher {
public:
    // storedUiScale: the "Vexoral"/"UIScale" setting; below 1e-8 in magnitude means automatic.
    DevicePixelRatioWatcher(QWindow* window, float storedUiScale);

    // True when the ratio changed and the rebuild was asked for. Does nothing before
    // the device exists (deviceExists false), so the first call after device creation
    // compares against the ratio read at construction.
    bool update(bool deviceExists);

    float devicePixelRatio() const { return devicePixelRatio_; }
    float uiScale() const { return uiScale_; }
    void setUiScale(float scale) { uiScale_ = clampUiScale(scale); }
    // uiScale when above 0, otherwise the device pixel ratio.
    float effectiveUiScale() const { return uiScale_ > 0.0f ? uiScale_ : devicePixelRatio_; }

    static float clampUiScale(float stored);

    // Delivered at once to the listeners, then one more queued for the next dispatch.
    std::function<void()> triggerRecreateUiRenderer;
    std::function<void()> enqueueRecreateUiRenderer;

private:
    QWindow* window_;
    float devicePixelRatio_ = 1.0f;
    float uiScale_ = 0.0f;
};
