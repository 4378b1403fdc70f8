/*
 * Builds the rows that edit the scene-wide display settings and collects them in one tab. A row is
 * a ValuePropertyRow with four callbacks: one copies the current setting into savedValue, one
 * draws the widgets and hands an edit to a change function, one runs a StyleCommit, and one puts
 * savedValue back. The scene context is the shared state, so the draw callbacks read it afresh
 * instead of keeping a value. Reads copy under a shared lock of registryMutex and direct writes
 * run under an exclusive one; neither is held while a widget is drawn.
 */
#include "ui/inspector/StyleTab.h"

#include "environment/BackgroundPresets.h"
#include "environment/RendererSettings.h"
#include "scene/Structure.h"
#include "ui/inspector/StyleRules.h"
#include "ui/shell/BackgroundMenus.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/SurfacePresetMenu.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>

using Scene::SceneContext;

namespace {

using FloatRow = ValuePropertyRow<float>;
using IntRow = ValuePropertyRow<std::int32_t>;
using ColorRow = ValuePropertyRow<Scene::Color>;
// Two RGBA colors handled as one row value, so that loading and undo cover both together.
struct ColorPair {
    Scene::Color first{}, second{};
};
using ColorPairRow = ValuePropertyRow<ColorPair>;
// Like ColorPair but without alpha: the opacity of surfaces is a separate scene setting with a row
// of its own.
struct RgbPair {
    Scene::ColorRGB positive{}, negative{};
};
using RgbPairRow = ValuePropertyRow<RgbPair>;

// Reduces a color editor to its swatch, which opens the picker on a click, so that several fit on
// one line. The editor's label is dropped because the row carries one already.
constexpr ImGuiColorEditFlags kRgbFlags =
    ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoSidePreview;
constexpr ImGuiColorEditFlags kRgbaFlags = kRgbFlags | ImGuiColorEditFlags_AlphaBar;

// Returns a copy taken under the shared lock, which is released before the caller goes on. A
// widget can therefore edit the result freely, and nothing reaches the scene until a change
// function or writeScene is called.
template <class T>
T readScene(Structure& s, T SceneContext::* field) {
    std::shared_lock lock(s.registryMutex);
    return s.sceneContext()->*field;
}

// Runs the callback with the exclusive lock held. The callback must not call readScene or
// writeScene itself, because registryMutex would then be locked a second time on the same thread.
template <class F>
void writeScene(Structure& s, F&& write) {
    std::unique_lock lock(s.registryMutex);
    write(*s.sceneContext());
}

// Keeps the undo button at the row's right edge after a line of small buttons.
void fillLine() {
    ImGui::SameLine(0.0f, 0.0f);
    // The dummy fills the width that is left, minus the undo button's column: with 200 pixels left
    // and a column of 24 it is 176 wide. On a narrow panel with 10 left the difference would be
    // -14, so it is held at 0.
    ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph), 0.0f), 0.0f));
}

template <class Row>
void nothing(Row&, Structure&, std::uint32_t) {}

// Builds a slider row from a table entry. The draw, commit and undo callbacks keep a reference to
// the entry, so it has to outlive the row and must not be a temporary.
std::unique_ptr<FloatRow> floatRow(const StyleFloatRow& entry) {
    return std::make_unique<FloatRow>(
        entry.label, entry.id,
        [f = entry.field](FloatRow& row, Structure& s, std::uint32_t) { row.savedValue = readScene(s, f); },
        [&entry](FloatRow& row, Structure& s, std::uint32_t) {
            float value = readScene(s, entry.field);
            // The limits bound dragging, but without ImGui's clamp flag a number typed after
            // Ctrl+click can lie outside them. It then goes to changeStyleFloat as typed.
            if (ImGui::SliderFloat(entry.widgetId, &value, entry.min, entry.max, entry.format,
                                   entry.logarithmic ? ImGuiSliderFlags_Logarithmic : 0))
                changeStyleFloat(row, s, entry, value);
            showDelayedItemTooltip(entry.tooltip);
        },
        [&entry](FloatRow&, Structure& s, std::uint32_t) { runStyleCommit(s, entry.commit); },
        [&entry](FloatRow& row, Structure& s, std::uint32_t) {
            // Undo respects the limits of a bounded entry: with a range of 0.1 to 2.0, a saved 3.0
            // comes back as 2.0. An unbounded entry gets back exactly what was saved.
            const float value = entry.bounded ? std::clamp(row.savedValue, entry.min, entry.max) : row.savedValue;
            writeScene(s, [&](SceneContext& c) { c.*entry.field = value; });
            // The write above bypasses the change functions, so the row has to be flagged here.
            // Undo sets dirty and leaves modified as it is.
            row.dirty = true;
        },
        entry.tooltip, entry.inputId, true, true, false);
}

// The id must be one that findStyleFloatRow knows, because its result is dereferenced at once.
std::unique_ptr<FloatRow> floatRow(const char* id) { return floatRow(*findStyleFloatRow(id)); }

// The callbacks capture the text arguments as bare pointers, so these must live as long as the row
// does. String literals meet that; the c_str() of a local string would not.
std::unique_ptr<ColorRow> colorRow(const char* label, const char* id, const char* inputId, const char* widgetId,
                                   Scene::Color SceneContext::* field, StyleCommit commit, const char* tooltip) {
    return std::make_unique<ColorRow>(
        label, id, [field](ColorRow& row, Structure& s, std::uint32_t) { row.savedValue = readScene(s, field); },
        [=](ColorRow& row, Structure& s, std::uint32_t) {
            Scene::Color color = readScene(s, field);
            // ColorEdit4 returns true just in frames where the color was changed, so an untouched
            // row writes nothing.
            if (ImGui::ColorEdit4(widgetId, color.data(), kRgbaFlags)) changeStyleColor(row, s, field, color);
            showDelayedItemTooltip(tooltip);
            fillLine();
        },
        [commit](ColorRow&, Structure& s, std::uint32_t) { runStyleCommit(s, commit); },
        [field](ColorRow& row, Structure& s, std::uint32_t) {
            writeScene(s, [&](SceneContext& c) { c.*field = row.savedValue; });
            row.dirty = true;
        },
        tooltip, inputId, true, true, false);
}

std::unique_ptr<IntRow> backgroundStyleRow() {
    // Being static, the text can be used inside the lambdas below without a capture and stays
    // valid after the function returns.
    static constexpr const char* kTip = "Adjusts the background gradient style.";
    return std::make_unique<IntRow>(
        "Style", "objBackgroundStyle",
        [](IntRow& row, Structure& s, std::uint32_t) { row.savedValue = readScene(s, &SceneContext::backgroundType); },
        [](IntRow& row, Structure& s, std::uint32_t) {
            // The stored style number and the position in the list are different things.
            // backgroundItemOfStyle maps style to position for display, and backgroundStyleOfItem
            // maps a picked position back before it is stored.
            const int shown = backgroundItemOfStyle(readScene(s, &SceneContext::backgroundType));
            if (ImGui::BeginCombo("##gradientStyle", kBackgroundStyleChoices[static_cast<std::size_t>(shown)].label)) {
                // The 6 has to agree with the length of kBackgroundStyleChoices and with both
                // mappings; a new style means changing all of them.
                for (int i = 0; i < 6; ++i) {
                    if (ImGui::Selectable(kBackgroundStyleChoices[static_cast<std::size_t>(i)].label, i == shown))
                        changeBackgroundStyle(row, s, backgroundStyleOfItem(i));
                    if (i == shown) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            showDelayedItemTooltip(kTip);
        },
        [](IntRow&, Structure& s, std::uint32_t) { runStyleCommit(s, StyleCommit::Redraw); },
        [](IntRow& row, Structure& s, std::uint32_t) {
            // The row holds the style as a 32-bit integer, while the scene takes it as a byte. The
            // saved number was loaded from this same field, so the cast gives the old style back.
            writeScene(s, [&](SceneContext& c) { c.backgroundType = static_cast<std::uint8_t>(row.savedValue); });
            row.dirty = true;
        },
        kTip, "inputGradientStyle", true, true, false);
}

// Both colors are read under one lock. Two separate readScene calls could pair an old first color
// with a new second one if a write came between them.
ColorPair readBackground(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    return {s.sceneContext()->backgroundColorA, s.sceneContext()->backgroundColorB};
}

std::unique_ptr<ColorPairRow> backgroundColorsRow() {
    static constexpr const char* kTip = "Adjusts the background color(s).";
    return std::make_unique<ColorPairRow>(
        "Color(s)", "objBGColors", [](ColorPairRow& row, Structure& s, std::uint32_t) { row.savedValue = readBackground(s); },
        [](ColorPairRow& row, Structure& s, std::uint32_t) {
            ColorPair colors = readBackground(s);
            // Kept apart from colors, which the editors below overwrite in place. The preset list
            // is compared with the pair as it stood when this frame's drawing began.
            const ColorPair shown = colors;
            if (ImGui::ColorEdit3("##firstColor", colors.first.data(), kRgbFlags))
                changeStyleColor(row, s, &SceneContext::backgroundColorA, colors.first);
            showDelayedItemTooltip(kTip);
            // Style 0 uses a single color, so the second swatch and the swap button appear for the
            // other styles alone. The second color stays stored meanwhile and shows again when the
            // style changes.
            if (readScene(s, &SceneContext::backgroundType) != 0) {
                ImGui::SameLine();
                if (ImGui::ColorEdit3("##secondColor", colors.second.data(), kRgbFlags))
                    changeStyleColor(row, s, &SceneContext::backgroundColorB, colors.second);
                showDelayedItemTooltip(kTip);
                ImGui::SameLine();
                const float square = ImGui::GetFrameHeight();
                if (ImGui::Button("\uf07e##BGStyleSwapButton", ImVec2(square, square))) swapBackgroundColors(row, s);
                showDelayedItemTooltip("Swap colors");
            }
            ImGui::SameLine(0.0f, ImGui::GetStyle().ItemInnerSpacing.x);
            // Taken before the button is drawn, so the popup opens with its corner on the button's
            // corner rather than beside it.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            bool open = false;
            // The callback merely raises a flag. OpenPopup then runs at the same ID stack level as
            // BeginPopup below, which ImGui requires for both to mean the same popup.
            styleButton([&] { open = true; }, "BGPresets", true, "Presets");
            if (open) {
                ImGui::SetNextWindowPos(at);
                ImGui::OpenPopup("###");
            }
            fillLine();
            if (ImGui::BeginPopup("###")) {
                const BackgroundPresets& presets = RendererSettings::instance().backgroundPresets;
                const float font = ImGui::GetFontSize();
                int i = 0;
                for (const BackgroundPreset& preset : presets.entries()) {
                    const bool checked = backgroundPresetMatches(preset, shown.first, shown.second);
                    drawBackgroundSwatch(preset, font);
                    // The part after ## is not displayed but counts for the widget's ID, so two
                    // presets both named Dark stay distinct as Dark##ColorEntry0 and
                    // Dark##ColorEntry1. The flag keeps the popup open, which lets the user try
                    // several presets in a row.
                    if (ImGui::Selectable(fmt::format("{:s}##ColorEntry{:d}", preset.name, i++).c_str(), checked,
                                          ImGuiSelectableFlags_DontClosePopups))
                        applyBackgroundPreset(row, s, preset);
                }
                ImGui::EndPopup();
            }
        },
        [](ColorPairRow&, Structure& s, std::uint32_t) { runStyleCommit(s, StyleCommit::Redraw); },
        [](ColorPairRow& row, Structure& s, std::uint32_t) {
            // Both colors go back under one lock, so a reader never sees one restored and the
            // other not.
            writeScene(s, [&](SceneContext& c) {
                c.backgroundColorA = row.savedValue.first;
                c.backgroundColorB = row.savedValue.second;
            });
            row.dirty = true;
        },
        kTip, "inputGradientColors", true, true, false);
}

// The scene stores the probability as a fraction, while the slider and changeEllipsoidProbability
// work in percent. That conversion is why this row is not built from the float table.
std::unique_ptr<FloatRow> probabilityRow() {
    static constexpr const char* kTip = "Adjusts the probability of the thermal ellipsoids in the structure.";
    return std::make_unique<FloatRow>(
        "Probability", "objThermalEllipsoids",
        [](FloatRow& row, Structure& s, std::uint32_t) {
            row.savedValue = readScene(s, &SceneContext::ellipsoidProbability);
        },
        [](FloatRow& row, Structure& s, std::uint32_t) {
            // A stored 0.5 is shown as 50.0 %. The value is handed on in percent, without dividing
            // here.
            float percent = 100.0f * readScene(s, &SceneContext::ellipsoidProbability);
            if (ImGui::SliderFloat("##thermalEllipsoid", &percent, 1.0f, 99.9f, "%.1f %%"))
                changeEllipsoidProbability(row, s, percent);
            showDelayedItemTooltip(kTip);
        },
        [](FloatRow&, Structure& s, std::uint32_t) { runStyleCommit(s, StyleCommit::AtomTransforms); },
        [](FloatRow& row, Structure& s, std::uint32_t) {
            // Undo takes the same path as an edit, so the saved fraction is converted first: 0.5
            // goes in as 50.
            changeEllipsoidProbability(row, s, 100.0f * row.savedValue);
            // Cleared after the call, so that the row ends up unmodified whatever the change
            // function did to the flag.
            row.modified = false;
        },
        kTip, "inputThermalEllipsoid", true, true, false);
}

std::unique_ptr<ColorPairRow> ellipsoidColorsRow() {
    static constexpr const char* kTip = "The displayed line colors of the thermal ellipsoids (bright/dark mode).";
    // Captures nothing and is copied into the callbacks, so it remains usable after this function
    // has returned. One lock covers both colors, as in readBackground.
    auto read = [](Structure& s) {
        std::shared_lock lock(s.registryMutex);
        return ColorPair{s.sceneContext()->ellipsoidColorA, s.sceneContext()->ellipsoidColorB};
    };
    return std::make_unique<ColorPairRow>(
        "Line Color", "objLineColors", [read](ColorPairRow& row, Structure& s, std::uint32_t) { row.savedValue = read(s); },
        [read](ColorPairRow& row, Structure& s, std::uint32_t) {
            ColorPair colors = read(s);
            // The two swatches are written independently: an edit of one color stores that field
            // and leaves the other alone.
            if (ImGui::ColorEdit4("##lineColorA", colors.first.data(), kRgbaFlags))
                changeStyleColor(row, s, &SceneContext::ellipsoidColorA, colors.first);
            showDelayedItemTooltip("The color of thermal ellipsoid for bright objects.");
            ImGui::SameLine();
            if (ImGui::ColorEdit4("##lineColorB", colors.second.data(), kRgbaFlags))
                changeStyleColor(row, s, &SceneContext::ellipsoidColorB, colors.second);
            showDelayedItemTooltip("The color of thermal ellipsoid for dark objects.");
            fillLine();
        },
        [](ColorPairRow&, Structure& s, std::uint32_t) { runStyleCommit(s, StyleCommit::UpdateStructure); },
        [](ColorPairRow& row, Structure& s, std::uint32_t) {
            writeScene(s, [&](SceneContext& c) {
                c.ellipsoidColorA = row.savedValue.first;
                c.ellipsoidColorB = row.savedValue.second;
            });
            row.dirty = true;
        },
        kTip, "inputLineColors", true, true, false);
}

// One lock for both colors, so that the pair belongs together.
RgbPair readSurfaceDefaults(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    return {s.sceneContext()->surfacePositiveColor, s.sceneContext()->surfaceNegativeColor};
}

// The swatches, the swap button and the presets all work on one local pair and raise one flag. The
// scene is written once, at the end of the draw callback.
std::unique_ptr<RgbPairRow> surfaceColorsRow() {
    static constexpr const char* kTip = "Sets the default colors of the positive and negative surface values.";
    return std::make_unique<RgbPairRow>(
        "Colors", "objSurfaceColors",
        [](RgbPairRow& row, Structure& s, std::uint32_t) { row.savedValue = readSurfaceDefaults(s); },
        [](RgbPairRow& row, Structure& s, std::uint32_t) {
            RgbPair colors = readSurfaceDefaults(s);
            bool changed = ImGui::ColorEdit3("##posColor", colors.positive.data(), kRgbFlags);
            showDelayedItemTooltip("Default color for positive values");
            ImGui::SameLine();
            // The editor stands to the left of || on purpose: with changed first, short-circuiting
            // would skip drawing the second swatch in the frame in which the first one was edited.
            changed = ImGui::ColorEdit3("##negColor", colors.negative.data(), kRgbFlags) || changed;
            showDelayedItemTooltip("Default color for negative values");
            ImGui::SameLine();
            if (ImGui::Button("\uf07e")) {
                // Swaps the local copies; the scene follows through the write at the end.
                std::swap(colors.positive, colors.negative);
                changed = true;
            }
            showDelayedItemTooltip("Swap colors");
            ImGui::SameLine();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            if (ImGui::Button("\uf1fc##SurfacePresetsButton")) {
                ImGui::SetNextWindowPos(at);
                ImGui::OpenPopup("###SurfacePresetsPopup");
            }
            showDelayedItemTooltip("Presets");
            fillLine();
            if (ImGui::BeginPopup("###SurfacePresetsPopup")) {
                // The default colors have three channels, so the opacity is fetched separately to
                // serve as the fourth component of the colors passed to the preset menu.
                const float opacity = readScene(s, &SceneContext::surfaceOpacity);
                surfacePresetMenu(
                    [&](const SurfacePreset& preset) {
                        // Three channels are copied from the preset. Its choice therefore changes
                        // the colors and leaves the scene's surfaceOpacity untouched by this
                        // callback.
                        colors.positive = {preset.positiveColor[0], preset.positiveColor[1], preset.positiveColor[2]};
                        colors.negative = {preset.negativeColor[0], preset.negativeColor[1], preset.negativeColor[2]};
                        changed = true;
                    },
                    {colors.positive[0], colors.positive[1], colors.positive[2], opacity},
                    {colors.negative[0], colors.negative[1], colors.negative[2], opacity});
                ImGui::EndPopup();
            }
            // Has to come after the popup, since a preset picked there also sets changed. Both
            // colors are passed even if just one was edited.
            if (changed) setSurfaceDefaultColors(row, s, colors.positive, colors.negative);
        },
        [](RgbPairRow&, Structure& s, std::uint32_t) { runStyleCommit(s, StyleCommit::SurfaceRefresh); },
        [](RgbPairRow& row, Structure& s, std::uint32_t) {
            // Undo reuses the function that edits go through, then clears modified so that the
            // restored row does not count as changed.
            setSurfaceDefaultColors(row, s, row.savedValue.positive, row.savedValue.negative);
            row.modified = false;
        },
        kTip, "inputSurfaceColor", true, true, false);
}

// Picking a type goes through chooseVectorType, both from the list and on undo, so the two cannot
// drift apart in what they update.
std::unique_ptr<IntRow> vectorTypeRow() {
    static constexpr const char* kTip = "Sets the default type for vectors.";
    return std::make_unique<IntRow>(
        "Type", "objType", [](IntRow& row, Structure& s, std::uint32_t) { row.savedValue = readScene(s, &SceneContext::vectorStyle); },
        [](IntRow& row, Structure& s, std::uint32_t) {
            // Read once per drawing, so the preview text and the highlighted item agree even if
            // the list is open.
            const std::int32_t current = readScene(s, &SceneContext::vectorStyle);
            const char* preview = vectorTypeName(current);
            if (ImGui::BeginCombo("##vectorType", preview)) {
                for (const VectorTypeItem& item : kVectorTypeItems) {
                    const bool selected = item.name == preview;
                    if (ImGui::Selectable(item.name, selected)) chooseVectorType(row, s, item.type);
                    // Makes the current type the item that has the focus when the list opens.
                    if (selected) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            showDelayedItemTooltip(kTip);
        },
        [](IntRow&, Structure& s, std::uint32_t) { runStyleCommit(s, StyleCommit::UpdateStructure); },
        [](IntRow& row, Structure& s, std::uint32_t) {
            chooseVectorType(row, s, row.savedValue);
            row.modified = false;
        },
        kTip, "inputType", true, true, false);
}

} // namespace

StylePanelEntityTab::StylePanelEntityTab() : EntityTab("Styles", EntityTabKind::Styles, "StylePanelEntityTab") {
    // The settings belong to the scene and not to an entity, so no list is needed to pick one. The
    // row callbacks accordingly leave their entity id unnamed and unused.
    showEntityList = false;
    addSection("Background", 32);
    addRow(backgroundStyleRow());
    addRow(backgroundColorsRow());
    addSection("Scale Factors", 32);
    // Label, range, format, field and commit of these sliders come from their table entries. A
    // further plain slider needs an entry there and its id in one of these lists; an id without an
    // entry must not be used here.
    for (const char* id : {"objAtomScaling", "objBondScaling", "objBoxScaling", "objLabelScaling", "objLinesScaling",
                           "objVectorScaling"})
        addRow(floatRow(id));
    addSection("Shading", 32);
    for (const char* id : {"objSSAORadius", "objSSAOIntensity", "objSSAOExp"}) addRow(floatRow(id));
    addSection("Ellipsoids", 32);
    addRow(probabilityRow());
    addRow(ellipsoidColorsRow());
    addRow(floatRow("objThermalEllipsoidLineWidth"));
    addSection("Polyhedra", 32);
    addRow(colorRow("Edge Color", "objPHLineColor", "inputPHEdgeColor", "##phEdgeColor",
                    &SceneContext::polyhedronLineColor, StyleCommit::UpdateStructure,
                    "The default edge color of the polyhedra."));
    addRow(floatRow("objPolyhedronEdgeRadius"));
    addSection("Boxes", 32);
    // Shares the label Edge Color with the polyhedra row. The row id, the input id and the widget
    // id tell them apart and have to stay different.
    addRow(colorRow("Edge Color", "objBoxColor", "inputBoxColor", "##boxColor", &SceneContext::boxColor,
                    StyleCommit::UpdateStructure, "The default edge color of boxes."));
    addRow(floatRow("objBoxRadius"));
    addSection("Surfaces", 32);
    addRow(floatRow("objIsoValue"));
    addRow(floatRow("objOpacity"));
    addRow(surfaceColorsRow());
    // Applies to the bounding box of a surface, whereas the colors in the row above are those of
    // the surface itself.
    addRow(colorRow("BB Color", "objSurfacesLineColor", "inputSurfacesLineColor", "##surfacesLineColor",
                    &SceneContext::surfaceLineColor, StyleCommit::UpdateStructure,
                    "Sets the default edge color for surface bounding boxes."));
    addRow(floatRow("objSurfacesEdgeRadius"));
    addSection("Vectors", 32);
    addRow(vectorTypeRow());
    addRow(colorRow("Color", "objVectorColor", "inputVectorColor", "##vectorColor", &SceneContext::vectorColor,
                    StyleCommit::UpdateStructure, "Sets the default color for vectors."));
    for (const char* id : {"objVectorsRadius", "objVectorLengthScaling", "objVectorHeadLengthScale",
                           "objVectorHeadWidthScale"})
        addRow(floatRow(id));
}
