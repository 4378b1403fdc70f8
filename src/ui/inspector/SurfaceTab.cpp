/*
 * Builds the rows of a surface's property tab and supplies the callbacks that load, draw, commit
 * and revert them. The editable value rows read the surface afresh in each draw, let ImGui change
 * a local copy and hand an edit to the functions of SurfaceRules, which write it at once and mark
 * the row. The saved value taken at load is kept apart from this and serves only to revert. A
 * commit rebuilds the structure for the repeat range, the bounding box style and a pasted style;
 * for the other rows it does nothing. Callbacks must reach the SurfaceRules functions with the
 * registry lock released.
 */
#include "ui/inspector/SurfaceTab.h"

#include "io/native/Clipboard.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "ui/inspector/MatrixCopy.h"
#include "ui/inspector/SurfaceRules.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/SurfacePresetMenu.h"
#include "ui/shell/VectorInputs.h"
#include "ui/shell/NumberInputs.h"


#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace {

using VectorRow = ValuePropertyRow<Scene::Vec3d>;
using RepeatRow = ValuePropertyRow<SurfaceRepeat>;
using ModeRow = ValuePropertyRow<std::int32_t>;
using FloatRow = ValuePropertyRow<SurfaceOverride<float>>;
using LineColorRow = ValuePropertyRow<SurfaceOverride<Scene::Color>>;
using ColorsRow = ValuePropertyRow<SurfaceOverride<SurfaceColors>>;

constexpr std::uint32_t kReportFlags = TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::ReadOnly;
// Reduces a colour edit to its clickable square: no number fields, no label, and no large preview
// beside the picker it opens.
constexpr ImGuiColorEditFlags kRgbFlags =
    ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoSidePreview;

// Fills the callback slots of text rows that only show a value, so that load, commit and revert
// have something to call.
void doNothing(TextPropertyRow&, Structure&, std::uint32_t) {}
// The same placeholder for typed rows. As a commit callback it suits rows whose edits are already
// complete once the change function has written the value and made its request.
template <class Row>
void nothing(Row&, Structure&, std::uint32_t) {}

// Measures from the current cursor position, so call it after the checkbox and SameLine: what is
// left is then the room between the checkbox and the undo button column. Called earlier, it would
// give a field that runs into that column.
float undoRoomWidth() { return ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph); }

// Takes the text by value because InputText wants a mutable string even with the read-only flag;
// the copy ends with the call.
void readOnlyField(const char* id, std::string text) { ImGui::InputText(id, &text, ImGuiInputTextFlags_ReadOnly); }

// Here `id` names the row and `field` selects the text; they may differ, as for the grid points,
// where row "objGP" shows "objPoints". The lambda keeps only the pointer `field`, so pass a string
// literal or something else that outlives the row.
std::unique_ptr<TextPropertyRow> gridRow(const char* label, const char* id, const char* inputId, const char* field,
                                         const char* tooltip) {
    return std::make_unique<TextPropertyRow>(
        label, id, doNothing,
        [field](TextPropertyRow&, Structure& s, std::uint32_t e) {
            readOnlyField((std::string("##") + field).c_str(), surfaceGridText(s, e, field));
        },
        doNothing, doNothing, doNothing, tooltip, inputId, kReportFlags);
}

// Shows two texts in one row and picks the layout anew in each draw, so it follows both the panel
// width and the length of the numbers.
std::unique_ptr<TextPropertyRow> valueRangeRow() {
    return std::make_unique<TextPropertyRow>(
        "Value Range", "objValueRange", doNothing,
        [](TextPropertyRow&, Structure& s, std::uint32_t e) {
            // Side by side while each half holds its number whole; else one under the other.
            const std::string low = surfaceGridText(s, e, "objMinValue");
            const std::string high = surfaceGridText(s, e, "objMaxValue");
            const ImGuiStyle& style = ImGui::GetStyle();
            const float whole = ImGui::CalcItemWidth();
            // Two halves and the gap between them fill the usual item width: with a width of 200
            // and a spacing of 8, each half is 96.
            const float half = (whole - style.ItemSpacing.x) / 2.0f;
            // The longer text decides for both fields, plus the frame padding on its two sides.
            // With a padding of 4 and halves of 96, texts up to 88 wide stay side by side; at 89
            // the fields are stacked at full width.
            const float need = std::max(ImGui::CalcTextSize(low.c_str()).x, ImGui::CalcTextSize(high.c_str()).x) +
                               2.0f * style.FramePadding.x;
            const bool sideBySide = need <= half;
            // Holds for both fields, hence the push rather than a width for the next item only; it
            // must be matched by the pop below.
            ImGui::PushItemWidth(sideBySide ? half : whole);
            readOnlyField("##objMinValue", low);
            showDelayedItemTooltip("Minimum Value");
            if (sideBySide) ImGui::SameLine();
            readOnlyField("##objMaxValue", high);
            showDelayedItemTooltip("Maximum Value");
            ImGui::PopItemWidth();
        },
        doNothing, doNothing, doNothing, "The value range of the voxel data (read-only).", "inputValRange",
        kReportFlags);
}

// Returns a copy and gives the shared lock back on return, so that the caller can go on to a
// change function, which must be entered without the lock. An invalid entity or a missing
// component yields a value-initialised vector instead of an error.
Scene::Vec3d readVector(Structure& s, std::uint32_t e, bool shift) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    if (!s.registry.valid(entity)) return {};
    if (shift) {
        const auto* c = s.registry.tryGet<Scene::SpatialShiftComponent>(entity);
        return c ? c->value : Scene::Vec3d{};
    }
    const auto* c = s.registry.tryGet<Scene::OriginComponent>(entity);
    return c ? c->value : Scene::Vec3d{};
}

// One builder for two rows: `shift` picks the component read, the texts and the change function.
// The two change functions share a signature, so the lambdas can hold either as a plain pointer.
std::unique_ptr<VectorRow> placementRow(bool shift) {
    auto change = shift ? changeSurfaceShift : changeSurfaceOrigin;
    return std::make_unique<VectorRow>(
        shift ? "Spatial Shift" : "Position", shift ? "objSpatialShift" : "objPosition",
        [shift](VectorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readVector(s, e, shift); },
        [shift, change](VectorRow& row, Structure& s, std::uint32_t e) {
            // A local copy for ImGui to edit; nothing reaches the surface unless the input reports
            // an edit.
            Scene::Vec3d value = readVector(s, e, shift);
            const bool edited =
                shift ? inputVector3d("vecShift", value.data(), undoRoomWidth(), "%.3f", 0,
                                      "The spatial x shift of the surface.", "The spatial y shift of the surface.",
                                      "The spatial z shift of the surface.")
                      : inputVector3d("vecPosition", value.data(), undoRoomWidth(), "%.3f", 0,
                                      "The spatial origin (X component) of the surface.",
                                      "The spatial origin (Y component) of the surface.",
                                      "The spatial origin (Z component) of the surface.");
            if (edited) change(row, s, e, value);
        },
        nothing<VectorRow>,
        [change](VectorRow& row, Structure& s, std::uint32_t e) {
            // Reverting takes the same path as an edit, so the model matrix and the update request
            // follow. That path also marks the row modified, which is why the flag is cleared
            // after the call and not before; the row stays dirty for the commit.
            change(row, s, e, row.savedValue);
            row.modified = false;
        },
        shift ? "The spatial shift of the surface." : "The spatial origin of the surface.",
        shift ? "inputSpatialShift" : "inputPosition", true, true, false);
}

// Draws a checkbox and three lines of minimum and maximum, one line per axis. Unlike the placement
// rows, its commit rebuilds the structure.
std::unique_ptr<RepeatRow> repeatRow() {
    return std::make_unique<RepeatRow>(
        "Repeat", "objRepeating",
        [](RepeatRow& row, Structure& s, std::uint32_t e) { row.savedValue = readSurfaceRepeat(s, e); },
        [](RepeatRow& row, Structure& s, std::uint32_t e) {
            // This snapshot governs the whole draw: after a click on the checkbox the fields keep
            // their former state until the next draw reads the surface again.
            const SurfaceRepeat current = readSurfaceRepeat(s, e);
            bool on = current.present;
            if (ImGui::Checkbox("##hasRepeating", &on)) enableSurfaceRepeat(row, s, e, on);
            showDelayedItemTooltip("Enables/Disables a repeating pattern for the surface.");
            ImGui::SameLine();
            // Remembers where the first field starts, right of the checkbox, so that the y and z
            // lines can begin at the same x instead of at the row's left edge.
            const float fieldsX = ImGui::GetCursorPosX();
            // With 208 left and a spacing of 8, each field gets 100. The floor of 5 keeps the
            // width positive in a very narrow panel, since ImGui gives zero and negative item
            // widths a different meaning.
            const float width = std::max((undoRoomWidth() - ImGui::GetStyle().ItemSpacing.x) / 2.0f, 5.0f);
            std::array<int, 6> bounds{};
            // Widens the signed bytes to the ints that the input edits. Only the first six of the
            // eight bytes are bounds; the last two have no field here.
            for (std::size_t i = 0; i < 6; ++i) bounds[i] = current.bytes[i];
            static constexpr const char* ids[6] = {"##xMin", "##xMax", "##yMin", "##yMax", "##zMin", "##zMax"};
            bool edited = false;
            ImGui::BeginDisabled(!current.present);
            for (std::size_t i = 0; i < 6; ++i) {
                // Fields 1, 3 and 5 (the maxima) join their minimum on the same line; fields 2 and
                // 4 open a new line at the remembered x.
                if (i % 2 == 1) ImGui::SameLine();
                else if (i > 0) ImGui::SetCursorPosX(fieldsX);
                ImGui::SetNextItemWidth(width);
                // The input stands left of the `||` so that it is called for each field. The other
                // way round, short-circuiting would leave out the fields after an edited one for
                // that frame.
                edited = inputInt(ids[i], &bounds[i], 1, 2) || edited;
            }
            ImGui::EndDisabled();
            // Bounds go out as typed; limiting them and ordering each pair is left to
            // changeSurfaceRepeat. The fields then show the corrected values at the next read.
            if (edited && current.present) changeSurfaceRepeat(row, s, e, bounds);
        },
        [](RepeatRow&, Structure& s, std::uint32_t) { updateStructure(s); },
        [](RepeatRow& row, Structure& s, std::uint32_t e) {
            // Writes the saved state directly, including whether there was a repeat at all, so
            // undoing the checkbox works as well as undoing a bound. As no change function is
            // involved, the request and the dirty mark have to be made here; without the latter
            // the commit would not run.
            writeSurfaceRepeat(s, e, row.savedValue);
            requestSurfaceUpdate(s, e, kSurfaceRefresh);
            row.dirty = true;
        },
        "Repeats the surfaces.", "inputRepeating", true, true, false);
}

// Offers the surface's generation mode as a combo of two entries whose position in the table is
// the stored value, so their order must not change.
std::unique_ptr<ModeRow> modeRow() {
    struct Entry {
        const char* name;
        const char* tooltip;
    };
    static constexpr Entry modes[2] = {{"Default", "Default surface generation"},
                                       {"Inverse", "Inverts surface normals (useful for voids and 3D model export)"}};
    // Shared by load and draw. The lock lives only as long as the lambda, which leaves it free for
    // chooseSurfaceMode. An invalid entity or one without the component counts as mode 0.
    auto read = [](Structure& s, std::uint32_t e) {
        std::shared_lock lock(s.registryMutex);
        const auto* c = s.registry.valid(toEntity(e)) ? s.registry.tryGet<Scene::UnionStyleComponent>(toEntity(e))
                                                      : nullptr;
        return c ? c->value : 0;
    };
    return std::make_unique<ModeRow>(
        "Mode", "objMode", [read](ModeRow& row, Structure& s, std::uint32_t e) { row.savedValue = read(s, e); },
        [read](ModeRow& row, Structure& s, std::uint32_t e) {
            // Folds anything other than 1 to 0, so the index into the two entries stays in range:
            // a stored 7 is shown as "Default".
            const int current = read(s, e) == 1 ? 1 : 0;
            if (ImGui::BeginCombo("##surfaceMode", modes[current].name)) {
                for (int i = 0; i < 2; ++i) {
                    if (ImGui::Selectable(modes[i].name, i == current)) chooseSurfaceMode(row, s, e, i);
                    showDelayedItemTooltip(modes[i].tooltip);
                    // Puts the keyboard focus on the current entry when the list opens.
                    if (i == current) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            showDelayedItemTooltip("Sets the mode for the surface generation.");
        },
        nothing<ModeRow>,
        [](ModeRow& row, Structure& s, std::uint32_t e) {
            // The saved value is the number as read, not the folded one used for drawing. The call
            // marks the row modified, so the flag is cleared afterwards.
            chooseSurfaceMode(row, s, e, row.savedValue);
            row.modified = false;
        },
        "Sets the mode for the surface generation.", "inputMode", true, true, false);
}

// What distinguishes one optional number row from the next. It is filled by position in the tab's
// constructor, so a new or moved member means adapting those lists. The text pointers are borrowed
// and must outlive the row, as string literals do; `checkbox` and `slider` are ImGui ids.
struct SurfaceFloatField {
    const char* label;
    const char* id;
    const char* inputId;
    SurfaceProperty property;
    const char* checkbox;
    const char* checkboxTip;
    const char* slider;
    float min, max;
    const char* format;
    bool logarithmic;
    const char* tooltip;
};

// Completes a revert after the saved value has been written back. A property without request bits
// gets no request; the dirty mark alone then leads to the commit, which does the work.
void finishRevert(PropertyRow& row, Structure& s, std::uint32_t e, SurfaceProperty property) {
    if (const std::int32_t bits = surfacePropertyRequest(property); bits != 0) requestSurfaceUpdate(s, e, bits);
    row.dirty = true;
}

// Only the two bounding box properties need the structure rebuilt. For iso-value and opacity the
// commit does nothing further, as their edits travel by the surface's own update request.
void commitRebuild(PropertyRow&, Structure& s, SurfaceProperty property) {
    if (property == SurfaceProperty::LineColor || property == SurfaceProperty::LineWidth) updateStructure(s);
}

// The lambdas copy the entry or its property instead of keeping the reference: the constructor
// passes temporaries, which are gone by the time the row is first drawn.
std::unique_ptr<FloatRow> floatRow(const SurfaceFloatField& entry) {
    return std::make_unique<FloatRow>(
        entry.label, entry.id,
        [p = entry.property](FloatRow& row, Structure& s, std::uint32_t e) { row.savedValue = readSurfaceFloat(s, e, p); },
        [entry](FloatRow& row, Structure& s, std::uint32_t e) {
            // The value is the surface's own or else the default, so a disabled slider still shows
            // the number in effect.
            const SurfaceOverride<float> current = readSurfaceFloat(s, e, entry.property);
            bool on = current.present;
            if (ImGui::Checkbox(entry.checkbox, &on)) enableSurfaceProperty(row, s, e, entry.property, on);
            showDelayedItemTooltip(entry.checkboxTip);
            ImGui::SameLine();
            ImGui::SetNextItemWidth(undoRoomWidth());
            // Without an own value there is nothing to edit: the checkbox must first give the
            // surface its override.
            ImGui::BeginDisabled(!current.present);
            float value = current.value;
            if (ImGui::SliderFloat(entry.slider, &value, entry.min, entry.max, entry.format,
                                   entry.logarithmic ? ImGuiSliderFlags_Logarithmic : 0))
                changeSurfaceFloat(row, s, e, entry.property, value);
            showDelayedItemTooltip(entry.tooltip);
            ImGui::EndDisabled();
        },
        [p = entry.property](FloatRow& row, Structure& s, std::uint32_t) { commitRebuild(row, s, p); },
        [p = entry.property](FloatRow& row, Structure& s, std::uint32_t e) {
            // The saved value carries its presence flag, so reverting a freshly ticked checkbox
            // removes the override again and the surface follows the default as before.
            writeSurfaceFloat(s, e, p, row.savedValue);
            finishRevert(row, s, e, p);
        },
        entry.tooltip, entry.inputId, true, true, false);
}

// The colour counterpart of the number rows, with an alpha bar in the picker because the line
// colour has four components. Its commit rebuilds the structure.
std::unique_ptr<LineColorRow> lineColorRow() {
    static constexpr const char* kTip = "Sets the line color of the bounding box.";
    return std::make_unique<LineColorRow>(
        "BB Color", "objBBColor",
        [](LineColorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readSurfaceLineColor(s, e); },
        [](LineColorRow& row, Structure& s, std::uint32_t e) {
            const SurfaceOverride<Scene::Color> current = readSurfaceLineColor(s, e);
            bool on = current.present;
            if (ImGui::Checkbox("##hasLColor", &on)) enableSurfaceProperty(row, s, e, SurfaceProperty::LineColor, on);
            showDelayedItemTooltip("Enables/Disables a custom line color for the bounding box.");
            ImGui::SameLine();
            ImGui::BeginDisabled(!current.present);
            Scene::Color color = current.value;
            if (ImGui::ColorEdit4("##lineColor", color.data(), kRgbFlags | ImGuiColorEditFlags_AlphaBar))
                changeSurfaceLineColor(row, s, e, color);
            showDelayedItemTooltip(kTip);
            ImGui::EndDisabled();
        },
        [](LineColorRow& row, Structure& s, std::uint32_t) { commitRebuild(row, s, SurfaceProperty::LineColor); },
        [](LineColorRow& row, Structure& s, std::uint32_t e) {
            // Restores both the colour and whether the surface had one of its own; the dirty mark
            // set next makes the commit rebuild the box.
            writeSurfaceLineColor(s, e, row.savedValue);
            finishRevert(row, s, e, SurfaceProperty::LineColor);
        },
        kTip, "inputBBColor", true, true, false);
}

std::array<float, 4> withAlpha(const Scene::ColorRGB& c, float alpha) { return {c[0], c[1], c[2], alpha}; }

// Gathers the edits of two pickers, a swap button and a preset menu in one local pair of colours,
// and writes that pair at most once per draw.
std::unique_ptr<ColorsRow> colorsRow() {
    return std::make_unique<ColorsRow>(
        "Colors", "objPosColors",
        [](ColorsRow& row, Structure& s, std::uint32_t e) { row.savedValue = readSurfaceColors(s, e); },
        [](ColorsRow& row, Structure& s, std::uint32_t e) {
            const SurfaceOverride<SurfaceColors> current = readSurfaceColors(s, e);
            bool on = current.present;
            if (ImGui::Checkbox("##hasColors", &on)) enableSurfaceProperty(row, s, e, SurfaceProperty::Colors, on);
            showDelayedItemTooltip("Enables/Disables customs colors for this surface.");
            ImGui::SameLine();
            ImGui::BeginDisabled(!current.present);
            SurfaceColors colors = current.value;
            bool changed = ImGui::ColorEdit3("##posColor", colors.positive.data(), kRgbFlags);
            showDelayedItemTooltip("Color for positive values");
            ImGui::SameLine();
            // The second picker is called first in the expression, so it is drawn even when the
            // first has just changed.
            changed = ImGui::ColorEdit3("##negColor", colors.negative.data(), kRgbFlags) || changed;
            showDelayedItemTooltip("Color for negative values");
            ImGui::SameLine();
            if (ImGui::Button("\uf07e##AxesStyleSwapButton")) {
                std::swap(colors.positive, colors.negative);
                changed = true;
            }
            showDelayedItemTooltip("Swap colors");
            ImGui::SameLine();
            // The click is only noted here, because the popup has to be opened outside the
            // disabled block that surrounds the button.
            const bool openPresets = ImGui::Button("\uf1fc##SurfacePresetsButton");
            showDelayedItemTooltip("Presets");
            // Top right corner of the presets button. It has to be taken while that button is
            // still the last item, before anything else is submitted.
            const ImVec2 popupAt(ImGui::GetItemRectMax().x, ImGui::GetItemRectMin().y);
            ImGui::EndDisabled();
            if (openPresets) {
                // Applies to the next window begun, which is the popup below, and is therefore set
                // only in the frame that opens it.
                ImGui::SetNextWindowPos(popupAt);
                ImGui::OpenPopup("###SurfacePresetsPopup");
            }
            // Runs in each draw and is true only while the popup is open. The id must equal the
            // one given to OpenPopup, at the same level of the id stack.
            if (ImGui::BeginPopup("###SurfacePresetsPopup", ImGuiWindowFlags_NoTitleBar |
                                                                ImGuiWindowFlags_AlwaysAutoResize |
                                                                ImGuiWindowFlags_NoSavedSettings)) {
                // The callback refers to locals of this draw, so the menu may call it only before
                // it returns and must not keep it.
                surfacePresetMenu(
                    [&](const SurfacePreset& preset) {
                        colors.positive = {preset.positiveColor[0], preset.positiveColor[1], preset.positiveColor[2]};
                        colors.negative = {preset.negativeColor[0], preset.negativeColor[1], preset.negativeColor[2]};
                        changed = true;
                    },
                    withAlpha(colors.positive, 0.0f), withAlpha(colors.negative, 0.0f));
                ImGui::EndPopup();
            }
            // One write for whatever changed above, so a swap or a preset sets both colours
            // together.
            if (changed) changeSurfaceColors(row, s, e, colors);
        },
        nothing<ColorsRow>,
        [](ColorsRow& row, Structure& s, std::uint32_t e) {
            writeSurfaceColors(s, e, row.savedValue);
            finishRevert(row, s, e, SurfaceProperty::Colors);
        },
        "Sets colors of the positive and negative surface values.", "inputColors", true, true, false);
}

std::unique_ptr<SurfaceStylePropertyRow> styleRow() {
    return std::make_unique<SurfaceStylePropertyRow>(
        "Style", "objSurfaceStyle",
        [](SurfaceStylePropertyRow&, Structure& s, std::uint32_t e) {
            // An empty text means the entity is not a surface; the clipboard then keeps what it
            // had.
            const std::string text = copiedSurfaceStyleText(s, e);
            if (!text.empty()) setClipboardText(text);
        },
        [](SurfaceStylePropertyRow& row, Structure& s, std::uint32_t e) {
            // Only an accepted paste makes the row dirty, and so only that leads to the rebuild in
            // the commit; a rejected text leaves everything as it was.
            if (pasteSurfaceStyleText(s, e, styleTextFromClipboard())) row.dirty = true;
        },
        [](SurfaceStylePropertyRow&, Structure& s, std::uint32_t) { updateStructure(s); },
        "Copies or pastes the surface style.", "inputSurfaceStyle");
}

} // namespace

SurfaceStylePropertyRow::SurfaceStylePropertyRow(std::string_view label, std::string_view id, Callback onCopy,
                                                 Callback onPaste, Callback onCommit, std::string_view tooltip,
                                                 std::string_view inputId)
    : PropertyRow(label, id, tooltip, inputId, true, true), onCopy(std::move(onCopy)), onPaste(std::move(onPaste)),
      onCommit(std::move(onCommit)) {
    // The row loads no saved value, so there is nothing an undo could bring back.
    undoable = false;
}

// Splits the row between two equal buttons. It leaves the undo column free although it has no undo
// itself, which keeps its right edge in line with the rows above.
void SurfaceStylePropertyRow::draw(Structure& structure, std::uint32_t entity) {
    drawRowLabel(*this);
    const float width = (undoRoomWidth() - ImGui::GetStyle().ItemSpacing.x) / 2.0f;
    if (ImGui::Button("\uf0c5", ImVec2(width, 0.0f))) onCopy(*this, structure, entity);
    showDelayedItemTooltip("Copy Style");
    ImGui::SameLine();
    if (ImGui::Button("\uf0ea", ImVec2(width, 0.0f))) onPaste(*this, structure, entity);
    showDelayedItemTooltip("Paste Style");
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

// Returns whether the callback ran. The mark is cleared first, so one set during the callback
// survives for the next commit. Copying never sets it and thus causes no rebuild.
bool SurfaceStylePropertyRow::commit(Structure& structure, std::uint32_t entity) {
    if (!dirty) return false;
    dirty = false;
    onCommit(*this, structure, entity);
    return true;
}

// Rows appear under the section added last before them, so the order of these calls is the layout
// of the tab.
SurfacePanelEntityTab::SurfacePanelEntityTab() : EntityTab("Properties", EntityTabKind::Surface, "SurfacePanelEntityTab") {
    listTitle = "List of Surfaces";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Grid", 32);
    addRow(gridRow("Dimension", "objDimension", "inputDimension", "objDimension", "The dimension of the grid data."));
    addRow(gridRow("Grid Points", "objGP", "inputGP", "objPoints", "The total number of grid points."));
    addRow(valueRangeRow());
    // The flag selects the component: false for the position, true for the spatial shift.
    addRow(placementRow(false));
    addRow(placementRow(true));
    addRow(repeatRow());
    addSection("Style", 32);
    addRow(modeRow());
    // The range spans four powers of ten, from 0.001 to 10, hence the logarithmic slider; on a
    // linear one the small values would share a sliver at the left end.
    addRow(floatRow({"Iso-Value", "objIsoValue", "inputIsoValue", SurfaceProperty::IsoValue, "##hasIsoValue",
                     "Enables/Disables a custom iso-value for this surface.", "##isoValue", 0.001f, 10.0f, "%.3f",
                     true, "Sets the iso-value for this surface."}));
    addRow(floatRow({"Opacity", "objOpacityValue", "inputOpacityValue", SurfaceProperty::Opacity, "##hasOpacity",
                     "Enables/Disables a custom opacity/transparency for this surface.", "##opacity", 0.0f, 1.0f,
                     "%.3f", false, "Sets the opacity/transparency for this surface."}));
    addRow(colorsRow());
    addRow(lineColorRow());
    addRow(floatRow({"BB Width", "objBBWidth", "inputBBWidth", SurfaceProperty::LineWidth, "##hasBBWidth",
                     "Enables/Disables a custom line width for the bounding box.", "##BBLineWidth", 0.0f, 0.5f,
                     "%.2f \u00c5", false, "Sets the line width of the bounding box."}));
    addRow(styleRow());
}
