#pragma once

#include "commands/StructureEvent.h"

#include <cstdint>
#include <string>

// Interface windows, theme and update check.
struct SetUiThemeEvent {
    std::string themeName; // a theme name of "Themes.toml"
};
struct ShowSettingsWindowEvent {};
struct ShowAboutWindowEvent {};
struct RequestExitEvent {};
struct CheckForUpdatesEvent {};

// Viewports, presentation and the device.
struct AddFileViewportEvent {};
struct ShowStructureViewportEvent : StructureEvent {};
struct RequestSwapchainCheckEvent {};
struct PostMainThreadCallbackEvent {};
struct RecreateUiRendererEvent {};
struct RecreateRendererEvent {};
struct WaitForDeviceIdleEvent {};
struct RecreateSwapchainEvent {};
struct SetMultisamplingEvent {
    std::uint32_t samples = 1;
};
struct SetPresentModeEvent {
    std::int32_t presentMode = 0; // a VkPresentModeKHR value
};
struct SetModelQualityEvent {
    std::uint8_t quality = 2; // 1 Low, 2 Normal, 3 High, 4 Ultra
};
struct RestartApplicationEvent {};
struct QuitApplicationEvent {};
struct RefreshSelectionDisplayEvent {};
struct MarkOffscreenTargetDirtyEvent {};
struct ClearViewportInspectionEvent {};

// Window state, cursor and interface scale.
struct ShowWindowNormalEvent {};
struct MinimizeWindowEvent {};
struct ToggleMinimizedEvent {};
struct MaximizeWindowEvent {};
struct ToggleMaximizedEvent {};
struct ToggleFullscreenEvent {};
struct ExitFullscreenEvent {};
struct SetCursorShapeEvent {
    std::int32_t shape = 0; // a Qt::CursorShape value
    std::uint8_t soft = 0;
};
struct ResetCursorShapeEvent {};
struct SetUiScaleEvent {
    float scale = 0.0f; // 0 = automatic
};
