/*
 * Compares the window's ratio with the remembered one on each update and fires whichever rebuild
 * callbacks are set once they differ by 0.001 or more.
 */
#include "vulkan/DevicePixelRatioWatcher.h"

#include <QWindow>

#include <algorithm>
#include <cmath>

DevicePixelRatioWatcher::DevicePixelRatioWatcher(QWindow* window, float storedUiScale)
    : window_(window), uiScale_(clampUiScale(storedUiScale)) {
    if (window_) devicePixelRatio_ = static_cast<float>(window_->devicePixelRatio());
}

float DevicePixelRatioWatcher::clampUiScale(float stored) {
    // Zero marks the automatic scale and must bypass the clamp, which would turn it into 0.5; NaN
    // and infinity end up automatic too.
    if (!std::isfinite(stored) || std::fabs(stored) < 1e-8f) return 0.0f;
    return std::clamp(stored, 0.5f, 2.0f);
}

bool DevicePixelRatioWatcher::update(bool deviceExists) {
    if (!deviceExists || !window_) return false;
    const float ratio = static_cast<float>(window_->devicePixelRatio());
    if (std::fabs(ratio - devicePixelRatio_) < 0.001f) return false;
    devicePixelRatio_ = ratio;
    if (triggerRecreateUiRenderer) triggerRecreateUiRenderer();
    if (enqueueRecreateUiRenderer) enqueueRecreateUiRenderer();
    return true;
}
