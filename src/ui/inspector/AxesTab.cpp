/*
 * Builds the inspector page for a set of reference axes and holds the edit functions its rows
 * call. A row rereads its value from the entity's components when it is drawn, writes a change
 * straight back and is marked edited. Its commit then asks for the refresh or rebuild, and its
 * undo writes back the value saved at load. The basis takes effect in two steps: the code has to
 * be stored before the commit runs, because the commit reads it from the component to align the
 * arrows.
 */
#include "ui/inspector/AxesTab.h"

#include "scene/EntityHandle.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/operations/UnitCellEntities.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/VectorInputs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

using namespace objtab;

// The index is the stored basis code: the combo writes the index itself, so picking the third item
// stores 2. Reordering the texts would change what already stored codes show.
const char* const kAxesSystemItems[3] = {"Cartesian (X, Y, Z)", "Crystal Lattice (a, b, c)",
                                         "Reciprocal Lattice (a*, b*, c*)"};
// A preset replaces the three axis colours together, alpha included. The popup loop and the range
// check in applyAxesColorPreset both assume four entries, so a fifth one needs those bounds moved
// too.
const AxesColorPreset kAxesColorPresets[4] = {
    {"RGB (Default)", {Scene::Color{1, 0, 0, 1}, Scene::Color{0, 1, 0, 1}, Scene::Color{0, 0, 1, 1}}},
    {"Black", {Scene::Color{0, 0, 0, 1}, Scene::Color{0, 0, 0, 1}, Scene::Color{0, 0, 0, 1}}},
    {"Gray", {Scene::Color{0.5f, 0.5f, 0.5f, 1}, Scene::Color{0.5f, 0.5f, 0.5f, 1}, Scene::Color{0.5f, 0.5f, 0.5f, 1}}},
    {"White", {Scene::Color{1, 1, 1, 1}, Scene::Color{1, 1, 1, 1}, Scene::Color{1, 1, 1, 1}}},
};

namespace {

// An entity without the component reads as a default style, so the load and draw callbacks always
// have values to work with.
Scene::AxesStyleComponent readStyle(Structure& s, std::uint32_t e) {
    return readComponent<Scene::AxesStyleComponent>(s, e, [](const auto* c) { return c ? *c : Scene::AxesStyleComponent{}; });
}
std::uint8_t readSystem(Structure& s, std::uint32_t e) {
    return readComponent<Scene::AxesTypeComponent>(s, e, [](const auto* c) -> std::uint8_t { return c ? c->coordinateSystem : 0; });
}
// Turns a size into a pointer to its field, which lets one set of callbacks serve the three size
// rows. The return after the switch covers a value that matches no enumerator.
float Scene::AxesStyleComponent::* memberOf(AxesSize what) {
    switch (what) {
    case AxesSize::Length: return &Scene::AxesStyleComponent::length;
    case AxesSize::Width: return &Scene::AxesStyleComponent::width;
    case AxesSize::ArrowSize: return &Scene::AxesStyleComponent::arrowSize;
    }
    return &Scene::AxesStyleComponent::length;
}
void writePosition(Structure& s, std::uint32_t e, Scene::Vec2f p) {
    // NaN needs its own branch, because std::clamp decides by comparisons that are false for NaN
    // and would hand it back unchanged. A position of (1.4, -0.2) is stored as (1, 0), and a NaN
    // component becomes 0.
    for (float& v : p) v = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    writeComponent<Scene::AxesStyleComponent>(s, e, [&](auto& c) { c.position2D = p; });
    // The Position row's commit looks for exactly this value, 1, before it rebuilds; a position
    // written without the request would not be picked up by that commit.
    setUpdateRequest(s, e, 1);
}

} // namespace

// Stores the code and nothing more. The arrows keep their direction until commitAxesSystem runs,
// so a caller outside the row has to follow up with the commit.
void changeAxesSystem(PropertyRow& row, Structure& s, std::uint32_t axes, std::uint8_t code) {
    writeComponent<Scene::AxesTypeComponent>(s, axes, [&](auto& c) { c.coordinateSystem = code; });
    markEdited(row);
}

void commitAxesSystem(Structure& s, std::uint32_t axes) {
    if (isNullEntity(axes)) return;
    setUpdateRequest(s, axes, 2);
    AlignAxes align;
    // The code is read back from the component instead of being passed in, so an edit and an undo
    // can share this commit: both leave their code in the component first.
    align.axesType = readSystem(s, axes);
    align.axesEntity = axes;
    align.execute(s);
}

void changeAxesPosition(PropertyRow& row, Structure& s, std::uint32_t axes, Scene::Vec2f position) {
    writePosition(s, axes, position);
    markEdited(row);
}

// The limits match those given to the sliders in the constructor, and the two have to be changed
// together. A width of 0.5 gives 0.3, a length of 0 gives 1, and NaN gives the lower limit instead
// of passing through the clamp.
float clampedAxesSize(AxesSize what, float value) {
    const float low = what == AxesSize::Width ? 0.01f : 1.0f;
    const float high = what == AxesSize::Width ? 0.3f : 8.0f;
    return std::isnan(value) ? low : std::clamp(value, low, high);
}

void changeAxesSize(PropertyRow& row, Structure& s, std::uint32_t axes, AxesSize what, float value) {
    // Dear ImGui sliders also accept typed numbers, which can lie beyond the slider's ends, so the
    // range is enforced here and not left to the widget.
    const float stored = clampedAxesSize(what, value);
    writeComponent<Scene::AxesStyleComponent>(s, axes, [&](auto& c) { c.*memberOf(what) = stored; });
    markEdited(row);
}

void applyAxesColorPreset(PropertyRow& row, Structure& s, std::uint32_t axes, int preset) {
    // An index outside 0 to 3 would read past the preset table; it leaves the colours as they are
    // and the row unmarked.
    if (preset < 0 || preset > 3) return;
    writeComponent<Scene::AxesColorComponent>(s, axes, [&](auto& c) { c.colors = kAxesColorPresets[preset].colors; });
    markEdited(row);
}

namespace {

void drawColors(ValuePropertyRow<std::array<Scene::Color, 3>>& row, Structure& s, std::uint32_t e) {
    std::array<Scene::Color, 3> colors = readComponent<Scene::AxesColorComponent>(
        s, e, [](const auto* c) { return c ? c->colors : std::array<Scene::Color, 3>{}; });
    bool changed = false;
    const char* ids[3] = {"##xColor", "##yColor", "##zColor"};
    constexpr ImGuiColorEditFlags flags =
        ImGuiColorEditFlags_NoAlpha | ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview;
    for (int i = 0; i < 3; ++i) {
        if (i > 0) ImGui::SameLine();
        // The |= always calls the editor. A short-circuiting || would drop the remaining swatches
        // from the frame in which an earlier one changed. ColorEdit3 touches three floats, so the
        // alpha read with the colour is written back as it was.
        changed |= ImGui::ColorEdit3(ids[i], colors[i].data(), flags);
    }
    ImGui::SameLine();
    const std::string button = fmt::format("{:s}##AxesStyleButton", "\uf1fc");
    if (ImGui::Button(button.c_str())) {
        ImGui::SetNextWindowPos(ImGui::GetItemRectMin());
        ImGui::OpenPopup("###AxesStylePopup");
    }
    showDelayedItemTooltip("Color presets");
    if (changed) {
        writeComponent<Scene::AxesColorComponent>(s, e, [&](auto& c) { c.colors = colors; });
        markEdited(row);
    }
    // The popup must be opened and begun at the same level of the ID stack, so both calls stay
    // outside the PushID loop below. Edits of the swatches are written before this point, so a
    // preset picked in the same frame wins.
    if (ImGui::BeginPopup("###AxesStylePopup")) {
        const float side = ImGui::GetTextLineHeight();
        for (int p = 0; p < 4; ++p) {
            ImGui::PushID(p);
            ImDrawList* draw = ImGui::GetWindowDrawList();
            const ImVec2 at = ImGui::GetCursorScreenPos();
            for (int i = 0; i < 3; ++i) {
                const Scene::Color& c = kAxesColorPresets[p].colors[i];
                // Squares are laid out with a gap of 2 pixels. With a line height of 16 they start
                // at offsets 0, 18 and 36. The draw list does not move the cursor, so the Dummy
                // below reserves the 54 pixels that the menu item has to clear.
                const ImVec2 lo(at.x + i * (side + 2.0f), at.y);
                draw->AddRectFilled(lo, ImVec2(lo.x + side, lo.y + side), ImGui::ColorConvertFloat4ToU32({c[0], c[1], c[2], c[3]}));
            }
            ImGui::Dummy(ImVec2(3.0f * (side + 2.0f), side));
            ImGui::SameLine();
            if (ImGui::MenuItem(kAxesColorPresets[p].name)) applyAxesColorPreset(row, s, e, p);
            ImGui::PopID();
        }
        ImGui::EndPopup();
    }
}

} // namespace

// The callbacks of a value row come in a fixed order: load the saved value, draw, commit, undo. An
// undo writes the saved value and sets the row dirty, leaving the refresh to the commit as an edit
// does.
AxesEntityTab::AxesEntityTab() : EntityTab("Properties", EntityTabKind::Axes, "AxesEntityTab") {
    listTitle = "List of Reference Axes";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Style", 32);
    constexpr const char* systemTooltip =
        "Switches the coordinate system between Cartesian coordinates (X, Y, Z),\ncrystal lattice vectors (a, b, c), "
        "and reciprocal lattice vectors (a*, b*, c*).";
    using SystemRow = ValuePropertyRow<std::uint8_t>;
    addRow(std::make_unique<SystemRow>(
        "Coord. System", "objCS", [](SystemRow& row, Structure& s, std::uint32_t e) { row.savedValue = readSystem(s, e); },
        [systemTooltip](SystemRow& row, Structure& s, std::uint32_t e) {
            const std::uint8_t code = readSystem(s, e);
            // A code other than 1 or 2 is shown as Cartesian to keep the index inside the table.
            // The list below compares against the raw code, so a stored 5 previews as Cartesian
            // with no item highlighted.
            const int shown = code == 1 || code == 2 ? code : 0;
            // The lattice bases come from the unit cell, so without a valid cell the whole combo
            // is locked, the Cartesian item included. The tooltip call stays after EndDisabled.
            ImGui::BeginDisabled(!hasValidUnitCell(s));
            if (ImGui::BeginCombo("##axesSystem", kAxesSystemItems[shown])) {
                for (int i = 0; i < 3; ++i) {
                    if (ImGui::Selectable(kAxesSystemItems[i], i == code))
                        changeAxesSystem(row, s, e, static_cast<std::uint8_t>(i));
                    if (i == code) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            ImGui::EndDisabled();
            showDelayedItemTooltip(systemTooltip);
        },
        [](SystemRow&, Structure& s, std::uint32_t e) { commitAxesSystem(s, e); },
        [](SystemRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::AxesTypeComponent>(s, e, [&](auto& c) { c.coordinateSystem = row.savedValue; });
            row.dirty = true;
        },
        systemTooltip, "inputAxesSystem", true, true, false));
    using PositionRow = ValuePropertyRow<Scene::Vec2f>;
    addRow(std::make_unique<PositionRow>(
        "Position (2D)", "objPosition2D",
        [](PositionRow& row, Structure& s, std::uint32_t e) { row.savedValue = readStyle(s, e).position2D; },
        [](PositionRow& row, Structure& s, std::uint32_t e) {
            Scene::Vec2f p = readStyle(s, e).position2D;
            if (inputVector2f("vecPosition2D", p.data(), ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph),
                              "%.3f", 0, "The spatial X position of the reference axes on the screen.",
                              "The spatial Y position of the reference axes on the screen."))
                changeAxesPosition(row, s, e, p);
        },
        // The lists are rebuilt only while the mesh request is pending; a committed edit
        // is recorded as an undo entry, so the row is not committed every frame.
        [](PositionRow&, Structure& s, std::uint32_t e) {
            // Only a pending request of 1 triggers the rebuild; with another value, or on a null
            // entity, the commit does nothing.
            if (!isNullEntity(e) && updateRequestValue(s, e) == 1) updateStructure(s);
        },
        [](PositionRow& row, Structure& s, std::uint32_t e) {
            // Undo takes the same path as an edit, which repeats the clamp and renews the rebuild
            // request.
            writePosition(s, e, row.savedValue);
            row.dirty = true;
        },
        "The spatial position of the reference axes on the screen.", "inputPosition2D", true, true, false));
    using ColorsRow = ValuePropertyRow<std::array<Scene::Color, 3>>;
    addRow(std::make_unique<ColorsRow>(
        "Colors", "objColors",
        [](ColorsRow& row, Structure& s, std::uint32_t e) {
            row.savedValue = readComponent<Scene::AxesColorComponent>(
                s, e, [](const auto* c) { return c ? c->colors : std::array<Scene::Color, 3>{}; });
        },
        drawColors, [](ColorsRow&, Structure& s, std::uint32_t e) { setUpdateRequest(s, e, 2); },
        [](ColorsRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::AxesColorComponent>(s, e, [&](auto& c) { c.colors = row.savedValue; });
            row.dirty = true;
        },
        "The displayed colors of the reference axes.", "inputColors", true, true, false));
    // One entry describes one slider row. The strings are literals, so the pointers stay valid
    // after the constructor returns.
    struct Size {
        AxesSize what;
        const char* label;
        const char* id;
        const char* inputId;
        const char* widgetId;
        const char* tooltip;
        float low, high;
        const char* format;
    };
    const Size sizes[] = {
        {AxesSize::Length, "Length", "objLength", "inputBaseLength", "##baseLength", "The length of the reference axes.",
         1.0f, 8.0f, "%.2f \u00c5"},
        {AxesSize::Width, "Width", "objWidth", "inputBaseWidth", "##baseRadius", "The width of the reference axes.", 0.01f,
         0.3f, "%.2f \u00c5"},
        {AxesSize::ArrowSize, "Arrow Size", "objArrowSize", "inputArrowSize", "##arrowSize",
         "The arrow size of the reference axes.", 1.0f, 8.0f, "%.2f"},
    };
    using SizeRow = ValuePropertyRow<float>;
    // The callbacks capture their entry by value. They run long after this local table is gone, so
    // a captured reference would dangle.
    for (const Size& size : sizes) {
        addRow(std::make_unique<SizeRow>(
            size.label, size.id,
            [size](SizeRow& row, Structure& s, std::uint32_t e) { row.savedValue = readStyle(s, e).*memberOf(size.what); },
            [size](SizeRow& row, Structure& s, std::uint32_t e) {
                float v = readStyle(s, e).*memberOf(size.what);
                if (ImGui::SliderFloat(size.widgetId, &v, size.low, size.high, size.format))
                    changeAxesSize(row, s, e, size.what, v);
            },
            [](SizeRow&, Structure& s, std::uint32_t e) { setUpdateRequest(s, e, 1); },
            [size](SizeRow& row, Structure& s, std::uint32_t e) {
                // The saved value is clamped again, so an undo cannot store a size outside the
                // slider's range even if the loaded one lay beyond it.
                const float v = clampedAxesSize(size.what, row.savedValue);
                writeComponent<Scene::AxesStyleComponent>(s, e, [&](auto& c) { c.*memberOf(size.what) = v; });
                row.dirty = true;
            },
            size.tooltip, size.inputId, true, true, false));
    }
    using OptionsRow = ValuePropertyRow<std::int32_t>;
    addRow(std::make_unique<OptionsRow>(
        "Options", "objHidePerpendicular",
        [](OptionsRow& row, Structure& s, std::uint32_t e) {
            row.savedValue = readComponent<Scene::UnionStyleComponent>(s, e, [](const auto* c) { return c ? c->value : 0; });
        },
        [](OptionsRow& row, Structure& s, std::uint32_t e) {
            const std::int32_t v =
                readComponent<Scene::UnionStyleComponent>(s, e, [](const auto* c) { return c ? c->value : 0; });
            const char* items[2] = {"Show All Axes", "Hide Perpendicular Axes"};
            // Any value but 1 previews as the first item, which keeps the index within the two
            // texts.
            if (ImGui::BeginCombo("##axesStyle", items[v == 1 ? 1 : 0])) {
                for (int i = 0; i < 2; ++i)
                    if (ImGui::Selectable(items[i], i == v)) {
                        // The component may be absent, and absence reads as 0, so the choice is
                        // written with a call that adds the component when needed.
                        emplaceOrReplace(s, e, Scene::UnionStyleComponent{i});
                        markEdited(row);
                    }
                ImGui::EndCombo();
            }
            showDelayedItemTooltip("Sets the displayed style for the reference axes.");
        },
        [](OptionsRow&, Structure& s, std::uint32_t e) { setUpdateRequest(s, e, 2); },
        [](OptionsRow& row, Structure& s, std::uint32_t e) {
            // A row loaded without the component saved 0, so its undo stores an explicit 0 instead
            // of removing the component again.
            emplaceOrReplace(s, e, Scene::UnionStyleComponent{std::clamp(row.savedValue, 0, 2)});
            row.dirty = true;
        },
        "Sets the displayed style for the reference axes.", "inputAxesStyle", true, true, false));
}
