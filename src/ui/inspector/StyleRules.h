#pragma once

#include "scene/SceneContext.h"
#include "ui/inspector/PropertyRow.h"

#include <cstdint>
#include <string_view>

class Structure;
struct BackgroundPreset;

// What a style row's commit does to the structure.
enum class StyleCommit : std::uint8_t {
    Redraw,           // the views are redrawn at the next frame
    UpdateStructure,  // the lists and render data are rebuilt
    AtomTransforms,   // every atom's model matrix, then the rebuild
    LabelUpdates,     // every label asks for new glyphs, then the rebuild
    SurfaceExtract,   // every surface is extracted anew from its grid (request bit 1)
    SurfaceRefresh,   // every surface refreshes its drawing parameters (request bit 2)
};
void runStyleCommit(Structure& structure, StyleCommit commit);

// A slider row of one float of the scene's display defaults.
struct StyleFloatRow {
    const char* label;
    const char* id;
    const char* inputId;
    const char* widgetId;
    float Scene::SceneContext::* field;
    float min, max;
    const char* format;
    bool logarithmic;
    bool bounded;  // an entry is clamped to [min, max]; otherwise written as entered
    StyleCommit commit;
    const char* tooltip;
};
// Every float row of the style tab but the ellipsoid probability, in no particular order.
extern const StyleFloatRow kStyleFloatRows[19];
const StyleFloatRow* findStyleFloatRow(std::string_view rowId);

// ---- the "value changed" branches of the style rows, callable without a frame. Each
// writes the scene context at once (registry lock exclusive) and marks the row modified
// and dirty, so that the commit of the same frame passes the change on and the Inspector
// records the edit.

// Clamped to the row's bounds when it has them.
void changeStyleFloat(PropertyRow& row, Structure& structure, const StyleFloatRow& field, float value);
void changeStyleColor(PropertyRow& row, Structure& structure, Scene::Color Scene::SceneContext::* field,
                      const Scene::Color& color);
// The slider's percent times 0.01, clamped to [0.01, 0.999].
void changeEllipsoidProbability(PropertyRow& row, Structure& structure, float percent);

// The background style combo (items as the menus list them): the style each item stands
// for, and the item a stored style shows (a style outside 1 to 5 shows "Single Color").
std::uint8_t backgroundStyleOfItem(int item);
int backgroundItemOfStyle(std::uint8_t style);
// Writes the style and asks for the redraw at once.
void changeBackgroundStyle(PropertyRow& row, Structure& structure, std::uint8_t style);
void swapBackgroundColors(PropertyRow& row, Structure& structure);
// Both colours and the style of the preset.
void applyBackgroundPreset(PropertyRow& row, Structure& structure, const BackgroundPreset& preset);

void swapSurfaceDefaultColors(PropertyRow& row, Structure& structure);
void setSurfaceDefaultColors(PropertyRow& row, Structure& structure, const Scene::ColorRGB& positive,
                             const Scene::ColorRGB& negative);

// The vector type combo: items in order with the type each stores; a type outside 0 to 5
// shows "Single-Headed".
struct VectorTypeItem {
    std::int32_t type;
    const char* name;
};
extern const VectorTypeItem kVectorTypeItems[6];
const char* vectorTypeName(std::int32_t type);
void chooseVectorType(PropertyRow& row, Structure& structure, std::int32_t type);
