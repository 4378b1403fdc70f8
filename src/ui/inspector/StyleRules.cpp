/*
 * Holds the rules behind the style rows: a table that ties each slider to a scene field, its range
 * and its commit, and functions that turn a new widget value into a write. Each change function
 * holds the registry lock for the write alone and then flags the row. The heavier follow-up work
 * is kept apart in runStyleCommit, which chooses between a redraw, a rebuild and a surface
 * request. The combo helpers translate between list positions and stored values by searching their
 * tables.
 */
#include "ui/inspector/StyleRules.h"

#include "environment/BackgroundPresets.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/operations/UpdateOperations.h"
#include "ui/inspector/SurfaceRules.h"
#include "ui/shell/BackgroundMenus.h"

#include <algorithm>
#include <mutex>
#include <shared_mutex>
#include <utility>

using Scene::SceneContext;

// The initialisers are positional, and the two bools are easily swapped: logarithmic comes first,
// bounded second. Iso-Value is the one row that is not bounded, so its 0.001 to 10 is just the
// slider's range. Labels repeat ("Radius" and "Edge Radius" occur twice), so the id is what tells
// rows apart and has to stay unique. The three ambient occlusion rows need no more than a redraw,
// whereas a scale, width or radius of drawn objects needs the rebuild. A new row also needs the
// array size raised here and in the header.
const StyleFloatRow kStyleFloatRows[19] = {
    {"Atoms", "objAtomScaling", "inputAtomScaling", "##atomScaling", &SceneContext::atomScale, 0.1f, 2.0f, "%.2f",
     false, true, StyleCommit::AtomTransforms, "Adjusts the scale factor for atoms in the structure."},
    {"Bonds", "objBondScaling", "inputBondScaling", "##bondScaling", &SceneContext::bondScale, 0.1f, 2.0f, "%.2f",
     false, true, StyleCommit::UpdateStructure, "Adjusts the scale factor for bonds in the structure."},
    {"Boxes", "objBoxScaling", "inputBoxScaling", "##boxScaling", &SceneContext::boxScale, 0.1f, 2.0f, "%.2f", false,
     true, StyleCommit::UpdateStructure, "Adjusts the scale factor for boxes in the structure."},
    {"Labels", "objLabelScaling", "inputLabelScaling", "##labelScaling", &SceneContext::labelScale, 0.1f, 2.0f,
     "%.2f", false, true, StyleCommit::LabelUpdates, "Adjusts the scale factor for labels in the structure."},
    {"Lines", "objLinesScaling", "inputLineScaling", "##lineScaling", &SceneContext::lineScale, 0.1f, 2.0f, "%.2f",
     false, true, StyleCommit::UpdateStructure, "Adjusts the scale factor for lines in the structure."},
    {"Vectors", "objVectorScaling", "inputVectorScaling", "##vectorScaling", &SceneContext::vectorScale, 0.1f, 2.0f,
     "%.2f", false, true, StyleCommit::UpdateStructure, "Adjusts the scale factor for vectors in the structure."},
    {"Radius", "objSSAORadius", "inputSSAORadius", "##ssaoRadius", &SceneContext::ssaoRadius, 0.1f, 8.0f,
     "%.2f \u00c5", false, true, StyleCommit::Redraw, "Distance within which nearby geometry can occlude a point."},
    {"Intensity", "objSSAOIntensity", "inputSSAOIntensity", "##ssaoIntensity", &SceneContext::ssaoIntensity, 0.0f,
     2.0f, "%.2f", false, true, StyleCommit::Redraw, "Intensity of the ambient occlusion darkening (0 disables it)."},
    {"Exponent", "objSSAOExp", "inputSSAOExp", "##ssaoExp", &SceneContext::ssaoExponent, 0.1f, 2.0f, "%.2f", false,
     true, StyleCommit::Redraw, "Occlusion falloff: higher values give sharper, more localized shadows."},
    {"Line Width", "objThermalEllipsoidLineWidth", "inputThermalEllipsoidLW", "##thermalEllipsoidLW",
     &SceneContext::ellipsoidLineWidth, 0.0f, 0.15f, "%.2f \u00c5", false, true, StyleCommit::UpdateStructure,
     "Adjusts the line width of the thermal ellipsoids."},
    {"Edge Radius", "objPolyhedronEdgeRadius", "inputPHEdgeRadius", "##phEdgeRadius",
     &SceneContext::polyhedronLineWidth, 0.0f, 0.5f, "%.2f \u00c5", false, true, StyleCommit::UpdateStructure,
     "Adjusts the default edge radius of the polyhedra."},
    {"Edge Radius", "objBoxRadius", "inputBoxRadius", "##boxRadius", &SceneContext::boxRadius, 0.0f, 0.5f,
     "%.2f \u00c5", false, true, StyleCommit::UpdateStructure, "Adjusts the default edge radius of boxes."},
    {"Iso-Value", "objIsoValue", "inputIsoValue", "##isoValue", &SceneContext::surfaceIsoValue, 0.001f, 10.0f, "%.3f",
     true, false, StyleCommit::SurfaceExtract, "Sets the default iso-value for surfaces."},
    {"Opacity", "objOpacity", "inputOpacity", "##surfOpacity", &SceneContext::surfaceOpacity, 0.0f, 1.0f, "%.3f",
     false, true, StyleCommit::SurfaceRefresh, "Sets the default opacity for surfaces."},
    {"BB Radius", "objSurfacesEdgeRadius", "inputSurfacesEdgeRadius", "##surfacesEdgeRadius",
     &SceneContext::surfaceLineWidth, 0.0f, 0.5f, "%.2f \u00c5", false, true, StyleCommit::UpdateStructure,
     "Sets the default edge radius for surface bounding boxes."},
    {"Radius", "objVectorsRadius", "inputVectorShaftRadius", "##vectorsRadius", &SceneContext::vectorRadius, 0.0f,
     2.0f, "%.2f \u00c5", false, true, StyleCommit::UpdateStructure, "Sets the default shaft radius for vectors."},
    {"Length Scale", "objVectorLengthScaling", "inputVectorLengthScaling", "##vectorLengthScaling",
     &SceneContext::vectorLengthScale, 0.1f, 100.0f, "%.2f", true, true, StyleCommit::UpdateStructure,
     "Adjusts the length scale factor for vectors in the structure."},
    {"Head Length", "objVectorHeadLengthScale", "inputVectorHeadLengthScale", "##vectorHeadLengthScale",
     &SceneContext::vectorHeadLength, 1.0f, 8.0f, "%.2f", false, true, StyleCommit::UpdateStructure,
     "Adjusts the head length scale for vectors in the structure."},
    {"Head Width", "objVectorHeadWidthScale", "inputVectorHeadWidthScale", "##vectorHeadWidthScale",
     &SceneContext::vectorHeadWidth, 1.0f, 8.0f, "%.2f", false, true, StyleCommit::UpdateStructure,
     "Adjusts the head width scale for vectors in the structure."},
};

// Compares the characters of the id, case included, and gives the first match or null for an
// unknown id. The pointer refers to the static table, so it stays valid and must not be freed.
const StyleFloatRow* findStyleFloatRow(std::string_view rowId) {
    for (const StyleFloatRow& r : kStyleFloatRows)
        if (rowId == r.id) return &r;
    return nullptr;
}

// Cases that `break` go on to the rebuild at the end; those that `return` skip it. A new case has
// to choose between the two.
void runStyleCommit(Structure& s, StyleCommit commit) {
    switch (commit) {
    case StyleCommit::Redraw: s.sceneContext()->redrawRequested.store(1); return;
    case StyleCommit::UpdateStructure: break;
    // Runs before the rebuild, so that updateStructure comes after the new atom matrices.
    case StyleCommit::AtomTransforms: UpdateAtomTransforms().execute(s); break;
    case StyleCommit::LabelUpdates: RequestLabelUpdates().execute(s); break;
    // Both surface cases post a request for every surface and leave without the rebuild.
    case StyleCommit::SurfaceExtract: requestEverySurfaceUpdate(s, kSurfaceExtract); return;
    case StyleCommit::SurfaceRefresh: requestEverySurfaceUpdate(s, kSurfaceRefresh); return;
    }
    updateStructure(s);
}

namespace {

// Both flags are needed: modified marks the row as changed since its load, and dirty makes the
// next commit run.
void markEdited(PropertyRow& row) {
    row.modified = true;
    row.dirty = true;
}

// Runs `write` on the scene context under the exclusive lock, which is released on return, before
// the callers flag the row. Changes to several fields belong in one call, so that a reader taking
// the lock sees them all or none.
template <class F>
void writeScene(Structure& s, F&& write) {
    std::unique_lock lock(s.registryMutex);
    write(*s.sceneContext());
}

} // namespace

// The field comes from the table entry, so one function serves every slider. Typing 3.5 for Atoms
// stores 2.0, its upper bound, while 25 for Iso-Value is stored as 25.
void changeStyleFloat(PropertyRow& row, Structure& s, const StyleFloatRow& field, float value) {
    if (field.bounded) value = std::clamp(value, field.min, field.max);
    writeScene(s, [&](SceneContext& c) { c.*field.field = value; });
    markEdited(row);
}

// The caller picks the colour by member pointer; the value is stored as given, with no clamping.
void changeStyleColor(PropertyRow& row, Structure& s, Scene::Color SceneContext::* field, const Scene::Color& color) {
    writeScene(s, [&](SceneContext& c) { c.*field = color; });
    markEdited(row);
}

// Stores a fraction, not the percent: 50 becomes 0.5, 0 is raised to 0.01 and 100 is lowered to
// 0.999, so the stored probability never reaches 0 or 1.
void changeEllipsoidProbability(PropertyRow& row, Structure& s, float percent) {
    const float fraction = std::clamp(percent * 0.01f, 0.01f, 0.999f);
    writeScene(s, [&](SceneContext& c) { c.ellipsoidProbability = fraction; });
    markEdited(row);
}

std::uint8_t backgroundStyleOfItem(int item) {
    // The range is tested before the cast, since a negative item such as -1 would turn into a huge
    // index. Items outside 0 to 5 give style 0.
    return item >= 0 && item < 6 ? kBackgroundStyleChoices[static_cast<std::size_t>(item)].style : 0;
}

// The inverse search. A style missing from the list falls back to item 0, so the combo always has
// an entry to show.
int backgroundItemOfStyle(std::uint8_t style) {
    for (std::size_t i = 0; i < kBackgroundStyleChoices.size(); ++i)
        if (kBackgroundStyleChoices[i].style == style) return static_cast<int>(i);
    return 0;
}

void changeBackgroundStyle(PropertyRow& row, Structure& s, std::uint8_t style) {
    writeScene(s, [&](SceneContext& c) { c.backgroundType = style; });
    // Set after the write has released its lock, so the new style is already in place when the
    // request is seen.
    s.sceneContext()->redrawRequested.store(1);
    markEdited(row);
}

// Exchanges the two colours under one lock, so no reader holding it finds the same colour in both.
// Swapping twice restores the start.
void swapBackgroundColors(PropertyRow& row, Structure& s) {
    writeScene(s, [](SceneContext& c) { std::swap(c.backgroundColorA, c.backgroundColorB); });
    markEdited(row);
}

// Replaces colours and style together, so a locked reader cannot pair the new colours with the old
// gradient. Unlike changeBackgroundStyle it requests no redraw itself and leaves that to the
// commit.
void applyBackgroundPreset(PropertyRow& row, Structure& s, const BackgroundPreset& preset) {
    writeScene(s, [&](SceneContext& c) {
        c.backgroundColorA = preset.firstColor;
        c.backgroundColorB = preset.secondColor;
        c.backgroundType = preset.gradient;
    });
    markEdited(row);
}

// Touches the scene's default colours alone; it does not visit any surface.
void swapSurfaceDefaultColors(PropertyRow& row, Structure& s) {
    writeScene(s, [](SceneContext& c) { std::swap(c.surfacePositiveColor, c.surfaceNegativeColor); });
    markEdited(row);
}

// Both colours are written in one locked step, so the pair stays matched for readers.
void setSurfaceDefaultColors(PropertyRow& row, Structure& s, const Scene::ColorRGB& positive,
                             const Scene::ColorRGB& negative) {
    writeScene(s, [&](SceneContext& c) {
        c.surfacePositiveColor = positive;
        c.surfaceNegativeColor = negative;
    });
    markEdited(row);
}

// The order is that of the menu, not of the numbers: the second item stores 3 and the fifth stores
// 0. The position must therefore not be used as the type. The first entry is also the fallback of
// vectorTypeName, so moving it changes what an unknown type shows.
const VectorTypeItem kVectorTypeItems[6] = {{1, "Single-Headed"}, {3, "Single-Headed, Centered"},
                                            {2, "Double-Headed"}, {4, "Double-Headed, Centered"},
                                            {0, "No Arrowhead"},  {5, "No Arrowhead, Centered"}};

// Searches by stored type: 4 gives "Double-Headed, Centered", though it is the fourth item, at
// index 3. The result is never null, so it can go straight to a widget.
const char* vectorTypeName(std::int32_t type) {
    for (const VectorTypeItem& item : kVectorTypeItems)
        if (item.type == type) return item.name;
    return kVectorTypeItems[0].name;
}

// Expects the `type` of an item, not its index, and stores it unchecked.
void chooseVectorType(PropertyRow& row, Structure& s, std::int32_t type) {
    writeScene(s, [&](SceneContext& c) { c.vectorStyle = type; });
    markEdited(row);
}
