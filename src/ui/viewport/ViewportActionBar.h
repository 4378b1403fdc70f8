#pragma once

#include <array>
#include <cstdint>
#include <memory>

class MainWindowServices;
class SceneViewportWindow;
class Structure;

// The bar's opacity `idleSeconds` after the last activity: 1 for two seconds, then
// fading over half a second; 0 or less once it is gone.
float actionBarOpacity(double idleSeconds);
// The idle time at which the fade starts, and at which the bar is gone.
inline constexpr double kActionBarFadeStart = 2.0;
inline constexpr double kActionBarFadeEnd = 2.5;

// The picker's colour as the pen stores it: RGBA bytes, red in the low byte.
std::uint32_t penColorFromChannels(const std::array<float, 4>& rgba);

// Sets the active view's pen colour, or empties its drawing. Both are changes to save
// and one step to undo; false when there is no live active view or nothing changed.
// Locks: take registryMutex exclusively; the caller holds none of the structure's locks.
bool setPenColor(Structure& structure, std::uint32_t color);
bool clearPenDrawing(Structure& structure);
// One undo step of the structure's views.
void pushCameraSnapshot(MainWindowServices& mainWindow, const std::shared_ptr<Structure>& structure);

// The column of tool buttons in the image's top-left corner with the roll and pen
// flyouts; `origin` in window coordinates.
void drawViewportActionBar(SceneViewportWindow& window, const std::weak_ptr<Structure>& structure,
                           std::array<float, 2> origin, float opacity);
