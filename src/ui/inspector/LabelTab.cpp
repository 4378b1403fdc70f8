/*
 * Builds the rows that show and edit a label, together with the functions that change its
 * components. A typical row is a set of callbacks: load the saved value, draw the widget and write
 * a change straight to the registry, commit, and put the saved value back. The drawn value is read
 * from the registry each time, so a row itself keeps just the value its undo button returns to. A
 * write marks the row, and the commit that follows brings glyphs and lists up to date; some rows
 * set the update request while writing, others leave it to the commit. The change functions take
 * plain values, so they work without a widget.
 */
#include "ui/inspector/LabelTab.h"

#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/FontFamilyCombo.h"
#include "ui/shell/VectorInputs.h"
#include "ui/shell/NumberInputs.h"
#include "ui/shell/WrappedTextBox.h"

#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <span>

using namespace objtab;

// The position in this array is the stored type number: the combo passes the index straight to
// changeLabelType. Reordering the items would change what existing labels mean.
const char* const kLabelTypeItems[3] = {"On-Screen (2D)", "In-Structure (3D)", "In-Structure (3D, on top)"};

namespace {

// A label without the component counts as type 0, which the rows below treat as a screen label.
std::int32_t readType(Structure& s, std::uint32_t e) {
    return readComponent<Scene::UnionStyleComponent>(s, e, [](const auto* c) { return c ? c->value : 0; });
}
// Returns a copy, so callers can go on using it after the read has ended. A missing component
// gives the default values.
Scene::LabelDataComponent readData(Structure& s, std::uint32_t e) {
    return readComponent<Scene::LabelDataComponent>(s, e, [](const auto* c) { return c ? *c : Scene::LabelDataComponent{}; });
}
template <class F>
void writeData(Structure& s, std::uint32_t e, F&& f) {
    writeComponent<Scene::LabelDataComponent>(s, e, f);
}
// NaN is caught first because std::clamp compares, and every comparison with NaN is false, so it
// would pass through unchanged. Thus 3.0 gives 2.0, 0.1 gives 0.5 and NaN gives 0.5.
float clampFactor(float v) { return std::isnan(v) ? 0.5f : std::clamp(v, 0.5f, 2.0f); }
// Handing out a pointer to member lets one row and one change function serve both factors. Any
// value other than Kerning selects the line spacing.
float Scene::LabelDataComponent::* factorMember(LabelFactor what) {
    return what == LabelFactor::Kerning ? &Scene::LabelDataComponent::kerning : &Scene::LabelDataComponent::lineSpacing;
}

// The commit of most rows: the glyphs are rebuilt and the lists follow.
template <class Row>
void plainCommit(Row&, Structure& s, std::uint32_t e) {
    // The request has to be in place before updateStructure runs, or this update would not see it.
    setUpdateRequest(s, e, 1);
    updateStructure(s);
}
// The placement rows rebuild the lists only while a glyph rebuild is pending.
template <class Row>
void placementCommit(Row&, Structure& s, std::uint32_t e) {
    // Position and offset rows set the request themselves when they write, so here it is only
    // tested. Its value is read only after its presence is known; with no request, or one other
    // than 1, the lists stay as they are.
    if (EntityHandle(&s, e).hasUpdateRequest() && updateRequestValue(s, e) == 1) updateStructure(s);
}

} // namespace

// Sets the update request itself, because the commit of the Type row does nothing but call
// updateStructure. The type is passed on without a range check; the combo supplies 0 to 2.
void changeLabelType(PropertyRow& row, Structure& s, std::uint32_t label, std::int32_t type) {
    LabelHandle(&s, label).setLabelStyle(type, true);
    setUpdateRequest(s, label, 1);
    markEdited(row);
}

// Clamped as an integer and then stored as a float: 2 becomes 4 and 1000 becomes 512. No update
// request is set here, as the row's commit does that, so a caller that bypasses the row must see
// to it.
void changeLabelPixelFontSize(PropertyRow& row, Structure& s, std::uint32_t label, int size) {
    const float v = static_cast<float>(std::clamp(size, 4, 512));
    writeData(s, label, [&](auto& d) { d.pixelFontSize = v; });
    markEdited(row);
}

// Writes a field of its own, so the pixel size is untouched and both sizes survive a change of
// type. Zero, negative sizes and NaN all end up as 0.01.
void changeLabelSceneFontSize(PropertyRow& row, Structure& s, std::uint32_t label, float size) {
    const float v = std::isnan(size) ? 0.01f : std::clamp(size, 0.01f, 512.0f);
    writeData(s, label, [&](auto& d) { d.sceneFontSize = v; });
    markEdited(row);
}

// Only the chosen factor is written: a kerning of 2.5 is stored as 2.0 and the line spacing keeps
// its value.
void changeLabelFactor(PropertyRow& row, Structure& s, std::uint32_t label, LabelFactor what, float value) {
    const float v = clampFactor(value);
    writeData(s, label, [&](auto& d) { d.*factorMember(what) = v; });
    markEdited(row);
}

void changeLabelText(PropertyRow& row, Structure& s, std::uint32_t label, std::string text) {
    // The text is moved inside the callback, so it can fill one component only; a second run would
    // find it already moved from.
    writeData(s, label, [&](auto& d) { d.text = std::move(text); });
    markEdited(row);
}

// The tolerance is smaller than the gap between neighbouring floats at 0.5 and 1.0, so only those
// exact values match. Everything else, such as 0.0, 0.3 or NaN, falls to item 0, which is Left or
// Top.
int labelPivotItem(float value) {
    if (std::fabs(value - 0.5f) <= 1e-8f) return 1;
    if (std::fabs(value - 1.0f) <= 1e-8f) return 2;
    return 0;
}

// The member pointer picks which cached list is copied, so the result does not change when the
// selection changes later.
std::vector<std::uint32_t> labelStyleTargets(bool selectedOnly, Structure& s, std::uint32_t label) {
    return othersOf(s.entityLists.copy(selectedOnly ? &EntityListCache::selectedLabels : &EntityListCache::labels), label);
}

// The style travels as text, through the same pair of functions that copying and pasting use, so a
// property missing from that text is not passed on either.
bool applyLabelStyleTo(Structure& s, std::uint32_t label, const std::vector<std::uint32_t>& targets) {
    return applyStyleToEach(s, label, targets, labelStyleText, applyLabelStyleText, true);
}

// A failed paste returns before the request is set. On success the request is needed here, since
// the style row's commit only calls updateStructure.
bool pasteLabelStyleText(Structure& s, std::uint32_t label, std::string_view text) {
    if (!pasteStyle(s, label, s.labelManager.isLabel(label), text, applyLabelStyleText)) return false;
    setUpdateRequest(s, label, 1);
    return true;
}

namespace {

using Vec3Row = ValuePropertyRow<Scene::Vec3f>;
using FloatRow = ValuePropertyRow<float>;

// Each button takes one column, measured with the undo glyph whatever button will stand there.
// With 300 pixels available and columns of 24, two buttons leave 252 for the input.
float rowWidth(int buttons) {
    float w = ImGui::GetContentRegionAvail().x;
    for (int i = 0; i < buttons; ++i) w -= rowButtonColumnWidth(kUndoGlyph);
    return w;
}

// Positions are stored as doubles, but a row saves them as floats. The undo button therefore
// writes back the nearest float: 0.1 returns as about 0.1000000015.
Scene::Vec3f toFloat(const Scene::Vec3d& v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}
Scene::Vec3d toDouble(const Scene::Vec3f& v) { return {v[0], v[1], v[2]}; }

Scene::Vec3d readCoordinate(Structure& s, std::uint32_t e) {
    return readComponent<Scene::CoordinateComponent>(s, e, [](const auto* c) { return c ? c->value : Scene::Vec3d{}; });
}
Scene::Vec3d readShift(Structure& s, std::uint32_t e) {
    return readComponent<Scene::SpatialShiftComponent>(s, e, [](const auto* c) { return c ? c->value : Scene::Vec3d{}; });
}
void writeCoordinate(Structure& s, std::uint32_t e, const Scene::Vec3d& v) {
    writeComponent<Scene::CoordinateComponent>(s, e, [&](auto& c) { c.value = v; });
}

// The position rows: shown for screen labels (2D) or for scene labels (3D).
std::unique_ptr<Vec3Row> makePositionRow(bool screen) {
    // Both variants edit the same coordinate component, and the label's type decides which of them
    // is visible. Their names and ids differ so that the two rows can stand in one tab.
    return std::make_unique<Vec3Row>(
        screen ? "Position (2D)" : "Position (3D)", screen ? "objPosition2D" : "objPosition3D",
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            // Visibility is worked out in the draw step, so that step must run for a hidden row
            // too; otherwise the row could not come back after a change of type.
            row.alwaysDraw = true;
            row.savedValue = toFloat(readCoordinate(s, e));
        },
        [screen](Vec3Row& row, Structure& s, std::uint32_t e) {
            // Type 0 shows the screen row and any other type the scene row: for type 2 with screen
            // false, both sides are false and the row is visible.
            row.visible = (readType(s, e) == 0) == screen;
            if (!row.visible) return;
            // The whole coordinate is read and later written back, so editing X and Y in the 2D
            // row keeps the third value.
            Scene::Vec3d p = readCoordinate(s, e);
            const bool changed =
                screen ? inputVector2d("vecPosition2D", p.data(), rowWidth(1), "%.3f", 0,
                                       "The spatial X position of the label on the screen.",
                                       "The spatial Y position of the label on the screen.")
                       : inputVector3d("vecPosition3D", p.data(), rowWidth(2), "%.3f", 0,
                                       "The spatial X position of the label.", "The spatial Y position of the label.",
                                       "The spatial Z position of the label.");
            if (changed) {
                writeCoordinate(s, e, p);
                // The value 1 is what placementCommit looks for; without this line a moved label
                // would not update the lists.
                setUpdateRequest(s, e, 1);
                markEdited(row);
            }
        },
        placementCommit<Vec3Row>,
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            writeCoordinate(s, e, toDouble(row.savedValue));
            // Undo needs the same request as an edit, and the dirty flag makes the commit follow.
            setUpdateRequest(s, e, 1);
            row.dirty = true;
        },
        screen ? "The spatial position of the label on the screen." : "The spatial position of the label.",
        screen ? "inputPosition2D" : "inputPosition3D", true, true, false);
}

std::unique_ptr<FloatRow> makeFontSizeRow(bool screen) {
    // Pixel size and scene size are separate fields with a row each, and only the row that fits
    // the label's type is visible.
    return std::make_unique<FloatRow>(
        screen ? "Font Size (px)" : "Font Size (\u00c5)", screen ? "objFontSizePx" : "objFontSize",
        [screen](FloatRow& row, Structure& s, std::uint32_t e) {
            row.alwaysDraw = true;
            const Scene::LabelDataComponent d = readData(s, e);
            row.savedValue = screen ? d.pixelFontSize : d.sceneFontSize;
        },
        [screen](FloatRow& row, Structure& s, std::uint32_t e) {
            row.visible = (readType(s, e) == 0) == screen;
            if (!row.visible) return;
            const Scene::LabelDataComponent d = readData(s, e);
            if (screen) {
                // The stored float is cut to a whole number for display: 12.7 shows as 12. The
                // fraction is lost only when the user changes the value.
                int size = static_cast<int>(d.pixelFontSize);
                if (inputInt("###fontSizePx", &size, 1, 4)) changeLabelPixelFontSize(row, s, e, size);
            } else {
                float size = d.sceneFontSize;
                if (inputFloat("###fontSize", &size, 0.01f, 0.05f, "%.3f"))
                    changeLabelSceneFontSize(row, s, e, size);
            }
            showDelayedItemTooltip("The displayed font size of the label.");
        },
        plainCommit<FloatRow>,
        [screen](FloatRow& row, Structure& s, std::uint32_t e) {
            // The saved value is whatever the label held when it was loaded, so it may lie outside
            // the limits. A saved pixel size of 2 comes back as 4.
            const float v = screen ? std::clamp(row.savedValue, 4.0f, 512.0f) : std::clamp(row.savedValue, 0.01f, 512.0f);
            // Both branches name a float member of the same component, so the conditional yields
            // the member itself and the assignment goes into it.
            writeData(s, e, [&](auto& d) { (screen ? d.pixelFontSize : d.sceneFontSize) = v; });
            row.dirty = true;
        },
        "The displayed font size of the label.", screen ? "inputFontSizePx" : "inputFontSize", true, true, false);
}

std::unique_ptr<FloatRow> makeFactorRow(LabelFactor what) {
    const bool kerning = what == LabelFactor::Kerning;
    const char* tooltip = kerning ? "Adjusts the spacing between characters." : "The line spacing for a multiline label.";
    // The callbacks outlive this function, so they capture by value; the tooltip pointer refers to
    // a string literal, which stays valid.
    return std::make_unique<FloatRow>(
        kerning ? "Kerning" : "Line Spacing", kerning ? "objKerning" : "objLineSpacing",
        [what](FloatRow& row, Structure& s, std::uint32_t e) { row.savedValue = readData(s, e).*factorMember(what); },
        [what, kerning, tooltip](FloatRow& row, Structure& s, std::uint32_t e) {
            float v = readData(s, e).*factorMember(what);
            if (inputFloat(kerning ? "###kerning" : "###lineSpacing", &v, 0.01f, 0.1f, "%.2f"))
                changeLabelFactor(row, s, e, what, v);
            showDelayedItemTooltip(tooltip);
        },
        plainCommit<FloatRow>,
        [what](FloatRow& row, Structure& s, std::uint32_t e) {
            // Undo applies the same limits as an edit: a factor loaded as 0.3 returns as 0.5.
            const float v = clampFactor(row.savedValue);
            writeData(s, e, [&](auto& d) { d.*factorMember(what) = v; });
            row.dirty = true;
        },
        tooltip, kerning ? "inputKerning" : "inputLineSpacing", true, true, false);
}

// The axis chooses the wording and also indexes the pivot array, so it must be 0 for horizontal or
// 1 for vertical.
std::unique_ptr<FloatRow> makePivotRow(int axis) {
    const bool h = axis == 0;
    const char* tooltip = h ? "The horizontal alignment of the label." : "The vertical alignment of the label.";
    return std::make_unique<FloatRow>(
        h ? "H Alignment" : "V Alignment", h ? "objPivotX" : "objPivotY",
        [axis](FloatRow& row, Structure& s, std::uint32_t e) { row.savedValue = readData(s, e).pivot[axis]; },
        [axis, h, tooltip](FloatRow& row, Structure& s, std::uint32_t e) {
            // Names and values run in parallel, and labelPivotItem returns an index into both; a
            // change to one array needs the same change in the other two places.
            const char* items[3] = {h ? "Left" : "Top", "Centered", h ? "Right" : "Bottom"};
            const float values[3] = {0.0f, 0.5f, 1.0f};
            // A pivot between the three values, say 0.3, shows as the first item but stays stored
            // as it is until the user picks something.
            const int shown = labelPivotItem(readData(s, e).pivot[axis]);
            if (ImGui::BeginCombo(h ? "##pivotX" : "##pivotY", items[shown])) {
                for (int i = 0; i < 3; ++i) {
                    // Clicking the item already shown also counts as an edit, so picking Left on a
                    // pivot of 0.3 sets it to exactly 0.0.
                    if (ImGui::Selectable(items[i], i == shown)) {
                        writeData(s, e, [&](auto& d) { d.pivot[axis] = values[i]; });
                        markEdited(row);
                    }
                    if (i == shown) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            showDelayedItemTooltip(tooltip);
        },
        plainCommit<FloatRow>,
        [axis](FloatRow& row, Structure& s, std::uint32_t e) {
            // The saved pivot is limited but not snapped to one of the three items: 0.3 returns as
            // 0.3, and 1.4 as 1.0.
            const float v = std::clamp(row.savedValue, 0.0f, 1.0f);
            writeData(s, e, [&](auto& d) { d.pivot[axis] = v; });
            row.dirty = true;
        },
        tooltip, h ? "pivotX" : "pivotY", true, true, false);
}

void drawApplyPopup(StylePropertyRow& row, Structure& s, std::uint32_t e) {
    if (!ImGui::BeginPopup(row.popupId.c_str())) return;
    std::vector<std::uint32_t> targets;
    // Used only to grey out the second entry when no label is selected.
    const bool anySelected = !s.entityLists.copy(&EntityListCache::selectedLabels).empty();
    if (ImGui::MenuItem("\u2026 to All Labels")) targets = labelStyleTargets(false, s, e);
    if (ImGui::MenuItem("\u2026 to Selected Labels", nullptr, false, anySelected)) targets = labelStyleTargets(true, s, e);
    ImGui::EndPopup();
    // The style is applied after the popup has been ended, so no label changes in the middle of
    // drawing the menu. On frames without a click the target list is empty. The row becomes dirty,
    // and so commits, only when the call reports a change.
    if (applyLabelStyleTo(s, e, targets)) row.dirty = true;
}

} // namespace

// Rows are added in the order of the calls below. The font callback may be empty at this point:
// the Font row tests it before each use, and the owner can assign it later.
LabelEntityTab::LabelEntityTab(std::function<std::vector<std::string>()> fontCatalogue)
    : EntityTab("Properties", EntityTabKind::Label, "LabelEntityTab"), fonts(std::move(fontCatalogue)) {
    listTitle = "List of Labels";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Label", 32);
    using TypeRow = ValuePropertyRow<std::int32_t>;
    addRow(std::make_unique<TypeRow>(
        "Type", "objType", [](TypeRow& row, Structure& s, std::uint32_t e) { row.savedValue = readType(s, e); },
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            const std::int32_t type = readType(s, e);
            // A stored type outside 0 to 2 is shown as the first item, but it is not rewritten
            // until the user chooses one.
            const int shown = type == 1 || type == 2 ? type : 0;
            if (ImGui::BeginCombo("##labelType", kLabelTypeItems[shown])) {
                for (int i = 0; i < 3; ++i) {
                    if (ImGui::Selectable(kLabelTypeItems[i], i == shown)) changeLabelType(row, s, e, i);
                    if (i == shown) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
        },
        [](TypeRow&, Structure& s, std::uint32_t) { updateStructure(s); },
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            // Puts the old type back by the same two steps as changeLabelType, since this row's
            // commit does not set a request of its own.
            LabelHandle(&s, e).setLabelStyle(row.savedValue, true);
            setUpdateRequest(s, e, 1);
            row.dirty = true;
        },
        "The type of the label.", "inputType", true, true, false));
    // Both position rows are always added; the type decides on each draw which one is seen, so a
    // change of type needs no new rows.
    addRow(makePositionRow(true));
    addRow(makePositionRow(false));
    addRow(std::make_unique<Vec3Row>(
        "Offset", "objOffset3D",
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            row.alwaysDraw = true;
            row.savedValue = toFloat(readShift(s, e));
        },
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            // The offset belongs to scene labels, types 1 and 2. Hiding the row leaves the stored
            // shift as it was.
            row.visible = readType(s, e) != 0;
            if (!row.visible) return;
            Scene::Vec3d shift = readShift(s, e);
            if (inputVector3d("vecOffset3D", shift.data(), rowWidth(2), "%.3f", 0, "The spatial x offset of the label.",
                              "The spatial y offset of the label.", "The spatial z offset of the label.")) {
                setUpdateRequest(s, e, 1);
                {
                    // The exclusive lock covers both the validity test and the write, so the
                    // entity cannot be destroyed between them. The inner block releases it before
                    // the row is marked.
                    std::unique_lock lock(s.registryMutex);
                    if (s.registry.valid(toEntity(e))) LabelHandle(&s, e).setSpatialShift(shift);
                }
                markEdited(row);
            }
        },
        placementCommit<Vec3Row>,
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            {
                // The same pairing of test and write as in the edit above, with the lock released
                // before the request is set.
                std::unique_lock lock(s.registryMutex);
                if (s.registry.valid(toEntity(e))) LabelHandle(&s, e).setSpatialShift(row.savedValue);
            }
            setUpdateRequest(s, e, 1);
            row.dirty = true;
        },
        "The spatial offset of the label.", "inputOffset3D", true, true, false));
    // The rotation is an optional component, with a checkbox beside the slider to turn it on or
    // off. While it is missing, the value reads as 0.
    addRow(makeOptionalRow<Scene::OSDRotationComponent, float>(
        "Rotation", "objRotation", "The rotation of the label.", "inputRotation", "##hasRotation",
        "Enables/Disables a rotation for the label.",
        [](Structure& s, std::uint32_t e) {
            return readComponent<Scene::OSDRotationComponent>(s, e, [](const auto* c) { return c ? c->value : 0.0f; });
        },
        [](float& v) {
            if (!ImGui::SliderFloat("##rotation", &v, 0.0f, 359.999f, "%.1f deg")) return false;
            // An ImGui slider also accepts typed numbers, which may lie outside its range, so 400
            // is cut to 359.999 here. NaN becomes 0.
            v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 359.999f);
            return true;
        },
        [](Structure& s, std::uint32_t e) {
            // Repeats the steps of plainCommit, because this callback receives no row to pass to
            // it.
            setUpdateRequest(s, e, 1);
            updateStructure(s);
        }));
    // Fills the clear callback of the Font row, which does not carry the Clearable flag.
    auto nothing = [](TextPropertyRow&, Structure&, std::uint32_t) {};
    addRow(std::make_unique<TextPropertyRow>(
        "Text", "objText", [](TextPropertyRow& row, Structure& s, std::uint32_t e) { row.savedText = readData(s, e).text; },
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            // Each draw starts from a fresh copy of the stored text, and the copy is written back
            // only when the input reports a change.
            std::string text = readData(s, e).text;
            // Room is left for two buttons, undo and clear, and the box is five font heights tall.
            // The flag makes the Tab key insert a tab instead of moving to the next widget.
            if (inputTextMultilineWrapped("##labelText", text, ImVec2(rowWidth(2), 5.0f * ImGui::GetFontSize()),
                                          ImGuiInputTextFlags_AllowTabInput))
                changeLabelText(row, s, e, std::move(text));
            showDelayedItemTooltip("The displayed text of the label.");
        },
        plainCommit<TextPropertyRow>,
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            // The saved text is copied rather than moved, so the undo button can be used more than
            // once.
            writeData(s, e, [&](auto& d) { d.text = row.savedText; });
            row.dirty = true;
        },
        // The cleared text must reach the glyphs too: the commit that follows rebuilds them.
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            writeData(s, e, [](auto& d) { d.text.clear(); });
            row.dirty = true;
        },
        "The displayed text of the label.", "inputText",
        TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::Undoable | TextRowFlags::Clearable));
    addRow(std::make_unique<TextPropertyRow>(
        "Font", "objFont", [](TextPropertyRow& row, Structure& s, std::uint32_t e) { row.savedText = readData(s, e).font; },
        [this](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            std::string font = readData(s, e).font;
            // The catalogue does not change once read.
            if (fontNames.empty() && fonts) fontNames = fonts();
            // Declared outside the branch because the span may point into it, and it has to live
            // until the combo has been drawn.
            std::vector<std::string> extended;
            std::span<const std::string> names = fontNames;
            // In the usual case the font is in the catalogue and the span views it without a copy.
            // Otherwise a temporary list is built: with A and B known and C stored, the combo
            // offers A, B and C, while fontNames itself stays unchanged.
            if (fontNames.empty() || std::find(fontNames.begin(), fontNames.end(), font) == fontNames.end()) {
                extended = fontNames;
                // With no catalogue at all, the combo still offers this name besides the label's
                // own font.
                if (extended.empty()) extended.push_back("Roboto Bold");
                if (std::find(extended.begin(), extended.end(), font) == extended.end()) extended.push_back(font);
                names = extended;
            }
            if (fontFamilyCombo("##objFont", font, names)) {
                writeData(s, e, [&](auto& d) { d.font = font; });
                markEdited(row);
            }
            showDelayedItemTooltip("The used font of the label.");
        },
        plainCommit<TextPropertyRow>,
        [](TextPropertyRow& row, Structure& s, std::uint32_t e) {
            writeData(s, e, [&](auto& d) { d.font = row.savedText; });
            row.dirty = true;
        },
        nothing, "The used font of the label.", "inputFont",
        TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::Undoable));
    // As with the positions, both size rows are added and the label's type shows one of them.
    addRow(makeFontSizeRow(true));
    addRow(makeFontSizeRow(false));
    using ColorRow = ValuePropertyRow<Scene::Color>;
    // Shared by the load and draw steps, which each capture a copy. A label without a colour
    // component reads as the default colour.
    auto readColor = [](Structure& s, std::uint32_t e) {
        return readComponent<Scene::ColorComponent>(s, e, [](const auto* c) { return c ? c->value : Scene::Color{}; });
    };
    addRow(std::make_unique<ColorRow>(
        "Color", "objColor", [readColor](ColorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readColor(s, e); },
        [readColor](ColorRow& row, Structure& s, std::uint32_t e) {
            Scene::Color c = readColor(s, e);
            // Reports a change on each frame in which a drag alters the colour, so the label
            // follows the mouse. The Inspector window gathers these commits into one undo entry
            // when the widget is released.
            if (ImGui::ColorEdit4("##color", c.data(),
                                  ImGuiColorEditFlags_NoLabel | ImGuiColorEditFlags_NoSidePreview |
                                      ImGuiColorEditFlags_AlphaBar)) {
                writeComponent<Scene::ColorComponent>(s, e, [&](auto& color) { color.value = c; });
                markEdited(row);
            }
            showDelayedItemTooltip("The displayed text color of the label.");
        },
        plainCommit<ColorRow>,
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::ColorComponent>(s, e, [&](auto& color) { color.value = row.savedValue; });
            row.dirty = true;
        },
        "The displayed text color of the label.", "inputColor", true, true, false));
    // The commit only updates the structure, relying on the paste function to have set the request
    // for this label.
    addRow(styleRow(
        "objLabelStyle",
        {[](Structure& s, std::uint32_t e) { return s.labelManager.isLabel(e); }, labelStyleText, pasteLabelStyleText},
        drawApplyPopup, [](StylePropertyRow&, Structure& s, std::uint32_t) { updateStructure(s); },
        "##tagLabelStylePopup", "Copies or pastes the label style.", "inputLabelStyle"));
    addSection("Paragraph", 32);
    // The paragraph rows all commit through plainCommit, so a change to any of them rebuilds the
    // glyphs.
    addRow(makeFactorRow(LabelFactor::Kerning));
    addRow(makePivotRow(0));
    addRow(makePivotRow(1));
    addRow(makeFactorRow(LabelFactor::LineSpacing));
}
