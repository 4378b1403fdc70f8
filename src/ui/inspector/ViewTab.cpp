/*
 * Builds the property page of a view out of value rows. Each factory hands its row small functions
 * that load the saved value, draw the widgets, commit an edit and undo it. The widgets start from
 * the camera's current value on each draw, while the saved value serves the undo alone, so the
 * camera is the single source of what is shown. Edits go through the change and choose functions
 * of ViewRules, which write the camera and flag the row. The constructor at the end puts the rows
 * into sections.
 */
#include "ui/inspector/ViewTab.h"

#include "scene/EntityHandle.h"
#include "scene/Structure.h"
#include "ui/inspector/ViewRules.h"
#include "ui/shell/AspectRatioField.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/VectorInputs.h"

#include <imgui.h>

#include <cmath>
#include <memory>

namespace {

using OutlineRow = ValuePropertyRow<OutlineValue>;
using IntRow = ValuePropertyRow<std::int32_t>;
using FloatRow = ValuePropertyRow<float>;
using PositionRow = ValuePropertyRow<Scene::Vec3f>;
using AspectRow = ValuePropertyRow<AspectValue>;

constexpr const char* kFovTip = "Controls the angular width of the visible scene, influencing depth perception through "
                                "scaling and spatial relationships.";
constexpr const char* kAspectTip = "Forces the viewport to maintain a specific aspect ratio.\nResizing the window will "
                                   "add letterboxing to preserve these proportions.";

// The redraw of the structure's views at the next frame.
template <class Row>
void requestRedraw(Row&, Structure& s, std::uint32_t) {
    // Only a flag is raised, so several rows committing in one frame ask for the same redraw. The
    // row and the view id go unused; they are there to match the signature of a commit function.
    s.sceneContext()->redrawRequested.store(1);
}

// The commit of rows that have no further step to take once the edit itself has written the
// camera, such as the projection, whose edit already ends in a camera update.
template <class Row>
void nothing(Row&, Structure&, std::uint32_t) {}

// ImGui measures the free width from the cursor, so the result depends on where in the row this is
// called. With 200 pixels left and a button column of 24 it returns 176.
float undoRoomWidth() { return ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph); }

std::unique_ptr<OutlineRow> outlineRow() {
    return std::make_unique<OutlineRow>(
        "Outline", "objOutline",
        [](OutlineRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            // The braces follow the member order of OutlineValue, colour first and width second.
            row.savedValue = {camera.outlineColor(), camera.outlineWidth()};
        },
        [](OutlineRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            const float square = ImGui::GetFrameHeight();
            const ImGuiStyle& style = ImGui::GetStyle();
            // The slider gives up the room of the square colour button and one gap: 176 pixels
            // less a square of 20 and a spacing of 4 leaves 152.
            ImGui::SetNextItemWidth(undoRoomWidth() - square - style.ItemInnerSpacing.x);
            int width = static_cast<int>(camera.outlineWidth());
            if (ImGui::SliderInt("##outlineWidth", &width, 0, 3, "%d px")) changeOutlineWidth(row, s, e, width);
            showDelayedItemTooltip("Sets the width of the contour lines in pixels.");
            ImGui::SameLine(0.0f, style.ItemInnerSpacing.x);
            // Read from the camera again rather than from the local width, so dragging the slider
            // to 0 removes the colour button in the same frame. The dummy has the button's size
            // and keeps the layout of the row steady. The stored colour is untouched and comes
            // back with the next width above 0.
            if (camera.outlineWidth() == 0) {
                ImGui::Dummy(ImVec2(square, square));
                return;
            }
            // ColorEdit3 writes into this copy, and the camera changes only when it reports an
            // edit. The flags leave just the clickable colour square.
            Scene::ColorRGB color = camera.outlineColor();
            if (ImGui::ColorEdit3("##outlineColor", color.data(),
                                  ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoLabel |
                                      ImGuiColorEditFlags_NoSidePreview))
                changeOutlineColor(row, s, e, color);
            showDelayedItemTooltip("Sets the outline color. Black provides the best contrast for an illustrative look.");
        },
        // Outlines are drawn by the renderer's next recording, asked for at once.
        requestRedraw<OutlineRow>,
        [](OutlineRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            // Both parts are restored together, whichever of them was edited. The dirty flag then
            // lets the commit ask for a redraw, as after an edit.
            camera.setOutlineWidth(row.savedValue.width);
            camera.setOutlineColor(row.savedValue.color);
            row.dirty = true;
        },
        "Enhances perception by drawing outlines around distinct, non-intersecting objects.", "inputOutline", true,
        true, false);
}

std::unique_ptr<IntRow> simulationRow() {
    return std::make_unique<IntRow>(
        "Simulation", "objCVD",
        [](IntRow& row, Structure& s, std::uint32_t e) {
            row.savedValue = static_cast<std::int32_t>(CameraHandle(&s, e).colorFilter());
        },
        [](IntRow& row, Structure& s, std::uint32_t e) {
            // Read once before the list is drawn, so the highlighted entry stays the same for the
            // whole loop even when a click changes the filter halfway through.
            const auto current = static_cast<std::int32_t>(CameraHandle(&s, e).colorFilter());
            // The temporary string gives ImGui a null-terminated text and lives until the end of
            // this condition, which is as long as BeginCombo needs it.
            if (ImGui::BeginCombo("##cvdType", std::string(colorFilterName(current)).c_str())) {
                for (const ColorFilterEntry& entry : kColorFilters) {
                    const bool selected = entry.code == current;
                    if (ImGui::Selectable(entry.name, selected)) chooseColorFilter(row, s, e, entry.code);
                    showDelayedItemTooltip(entry.tooltip);
                    // Applies to the item submitted just before, so it has to stay behind the
                    // Selectable. It makes keyboard navigation start at the current entry when the
                    // list opens.
                    if (selected) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
        },
        nothing<IntRow>,
        [](IntRow& row, Structure& s, std::uint32_t e) {
            CameraHandle(&s, e).setColorFilter(static_cast<std::uint32_t>(row.savedValue));
            row.dirty = true;
        },
        "Simulation of a color vision deficiency (CVD).", "inputCVD", true, true, false);
}

std::unique_ptr<FloatRow> gammaRow() {
    return std::make_unique<FloatRow>(
        "Gamma", "objGamma",
        [](FloatRow& row, Structure& s, std::uint32_t e) { row.savedValue = CameraHandle(&s, e).gamma(); },
        [](FloatRow& row, Structure& s, std::uint32_t e) {
            // The slider edits a local copy; the camera is written only in frames where the value
            // changed.
            float gamma = CameraHandle(&s, e).gamma();
            if (ImGui::SliderFloat("##gamma", &gamma, 0.5f, 2.0f, "%.2f")) changeGamma(row, s, e, gamma);
        },
        requestRedraw<FloatRow>,
        [](FloatRow& row, Structure& s, std::uint32_t e) {
            CameraHandle(&s, e).setGamma(row.savedValue);
            row.dirty = true;
        },
        "The intensity of the gamma correction.", "inputGamma", true, true, false);
}

std::unique_ptr<IntRow> projectionRow() {
    struct Entry {
        const char* name;
        const char* tooltip;
    };
    // The index is the projection code itself, so reordering the entries would change what gets
    // stored. Being static lets the lambdas below use the table without capturing it, which they
    // need in order to stay captureless.
    static constexpr Entry entries[2] = {
        {"Orthographic", "Displays objects with uniform scale and parallel lines, ignoring depth distortion. (Default)"},
        {"Perspective",
         "Simulates depth by scaling objects with distance and converging lines toward vanishing points."}};
    return std::make_unique<IntRow>(
        "Projection", "objProjection",
        [](IntRow& row, Structure& s, std::uint32_t e) { row.savedValue = CameraHandle(&s, e).projectionType(); },
        [](IntRow& row, Structure& s, std::uint32_t e) {
            // Any stored code other than 1 is shown as orthographic, which also keeps the index
            // inside the two entries.
            const std::int32_t current = CameraHandle(&s, e).projectionType() == 1 ? 1 : 0;
            if (ImGui::BeginCombo("##projectionType", entries[current].name)) {
                for (std::int32_t i = 0; i < 2; ++i) {
                    if (ImGui::Selectable(entries[i].name, i == current)) chooseProjection(row, s, e, i);
                    showDelayedItemTooltip(entries[i].tooltip);
                    if (i == current) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
        },
        nothing<IntRow>,
        [](IntRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            // Written without chooseProjection, since an undo should not mark the row as modified.
            // The camera update still has to follow the new type.
            camera.setProjectionType(static_cast<std::uint32_t>(row.savedValue));
            camera.update();
            row.dirty = true;
        },
        "Sets the projection type of the view.", "inputProjectionType", true, true, false);
}

std::unique_ptr<FloatRow> fieldOfViewRow() {
    auto fov = std::make_unique<FloatRow>(
        "Field of View", "objFOV",
        [](FloatRow& row, Structure& s, std::uint32_t e) { row.savedValue = CameraHandle(&s, e).fieldOfView(); },
        [](FloatRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            const bool perspective = camera.isPerspective();
            // Shown only in perspective projection; a hidden row is still asked every frame,
            // so that it shows again from the frame after a switch to perspective.
            if (!row.visible) {
                row.visible = perspective;
                return;
            }
            float shown = 2.0f * camera.fieldOfView();
            // The projection row comes earlier on the page, so a switch to orthographic can reach
            // this point while the row is still visible. It is then drawn disabled for this one
            // frame.
            ImGui::BeginDisabled(!perspective);
            if (ImGui::SliderFloat("##FOV", &shown, 20.0f, 180.0f, "%.1f\u00b0")) changeFieldOfView(row, s, e, shown);
            showDelayedItemTooltip(kFovTip);
            ImGui::EndDisabled();
            // Set after the widgets, so hiding takes effect from the next frame and the current
            // one is drawn in full.
            row.visible = perspective;
        },
        nothing<FloatRow>,
        [](FloatRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            // The undo uses the size-keeping setter just as the edit does, so the camera also
            // moves back along its view direction instead of only changing its angle.
            camera.setFieldOfViewKeepingSize(row.savedValue);
            camera.update();
            row.dirty = true;
        },
        kFovTip, "inputFOV", true, true, false);
    // Without this a hidden row would not be drawn again, and its draw function is the only place
    // that can make it visible.
    fov->alwaysDraw = true;
    return fov;
}

std::unique_ptr<PositionRow> positionRow() {
    return std::make_unique<PositionRow>(
        "Position", "objPosition",
        [](PositionRow& row, Structure& s, std::uint32_t e) { row.savedValue = CameraHandle(&s, e).position(); },
        [](PositionRow& row, Structure& s, std::uint32_t e) {
            // Must stay a copy: changeViewPosition gets its offset by comparing the new position
            // with the one still stored in the camera.
            Scene::Vec3f position = CameraHandle(&s, e).position();
            if (inputVector3f("viewPosition", position.data(), undoRoomWidth(), "%.3f", 0,
                              "The spatial X position of the view.", "The spatial Y position of the view.",
                              "The spatial Z position of the view."))
                changeViewPosition(row, s, e, position);
        },
        requestRedraw<PositionRow>,
        // Back to the loaded position as an edit would go there, so the view keeps the
        // direction it had.
        [](PositionRow& row, Structure& s, std::uint32_t e) {
            changeViewPosition(row, s, e, row.savedValue);
            // changeViewPosition has just marked the row modified, but the position is the loaded
            // one again, so the mark is taken back. The dirty flag stays set and brings the
            // redraw.
            row.modified = false;
        },
        "The spatial position of the view.", "inputPosition", true, true, false);
}

std::unique_ptr<AspectRow> fixAspectRow() {
    return std::make_unique<AspectRow>(
        "Fix Aspect", "objAspect",
        [](AspectRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            row.savedValue = {camera.aspectRatio(), camera.hasFixedAspectRatio()};
        },
        [](AspectRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            bool fixed = camera.hasFixedAspectRatio();
            // The checkbox updates the local flag in place, so the ratio field below is enabled or
            // disabled in the same frame as the click.
            if (ImGui::Checkbox("##hasFixedAspect", &fixed)) changeFixAspect(row, s, e, fixed);
            showDelayedItemTooltip(kAspectTip);
            ImGui::SameLine();
            float ratio = camera.aspectRatio();
            // Measured after SameLine, so this is the width that remains to the right of the
            // checkbox.
            ImGui::SetNextItemWidth(undoRoomWidth());
            ImGui::BeginDisabled(!fixed);
            if (aspectRatioField("###aspect", ratio)) commitAspectRatio(row, s, e, ratio);
            showDelayedItemTooltip("Sets the fixed aspect ratio. Supports standard decimals\nor exact fractions like "
                                   "'16/9' or '16:10'.");
            ImGui::EndDisabled();
        },
        requestRedraw<AspectRow>,
        [](AspectRow& row, Structure& s, std::uint32_t e) {
            CameraHandle camera(&s, e);
            // A saved ratio of 0 or less cannot shape a viewport and is passed over, but the flag
            // below is restored either way. The viewport is fitted before the ratio is stored, in
            // the same order as in commitAspectRatio.
            if (row.savedValue.aspect > 0.0f) {
                camera.fitViewportToAspect(row.savedValue.aspect);
                camera.setAspectRatio(row.savedValue.aspect);
            }
            camera.setFixedAspectRatio(row.savedValue.fixed ? 1 : 0);
            row.dirty = true;
        },
        kAspectTip, "inputAspect", true, true, false);
}

} // namespace

// Rows are added right after the section they are listed under, and their order is the drawing
// order the rows rely on: the field of view follows the projection and reacts to it. The name and
// note rows are copies of shared prototypes, the others come from the factories above.
ViewEntityTab::ViewEntityTab() : EntityTab("Properties", EntityTabKind::View, "ViewEntityTab") {
    listTitle = "List of Views";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Perception", 32);
    addRow(outlineRow());
    addRow(simulationRow());
    addRow(gammaRow());
    addSection("Properties", 32);
    addRow(projectionRow());
    addRow(fieldOfViewRow());
    addRow(positionRow());
    addRow(fixAspectRow());
}
