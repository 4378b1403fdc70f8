/*
 * Builds the property page of a line and performs the edits and style transfers behind it. Rows
 * read copies of the line's components, and a changed value goes through a change function that
 * limits it where needed, writes it and marks the row edited. Length, direction, centre and width
 * are written through withLine, which holds the registry lock and works on a line handle; colour
 * and fragments are plain component writes. The value rows commit with a structure update, and the
 * style row pushes an undo snapshot before that update.
 */
#include "ui/inspector/LineTab.h"

#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/VectorInputs.h"
#include "ui/shell/NumberInputs.h"

#include <algorithm>
#include <cmath>

using namespace objtab;

namespace {

// Takes no lock itself, so the caller must hold one. Validity is tested first so that the
// component lookup is made only for a live entity.
bool isLineRaw(Structure& s, std::uint32_t e) {
    return s.registry.valid(toEntity(e)) && s.registry.contains<Scene::LineDataComponent>(toEntity(e));
}

// The line operations write under the exclusive lock.
template <class F>
void withLine(Structure& s, std::uint32_t e, F&& f) {
    // The lock is taken before the check and kept while the callback runs, so no other holder of
    // the mutex can remove the line in between. The callback must therefore not lock registryMutex
    // again. If the entity is not a line, nothing is called.
    std::unique_lock lock(s.registryMutex);
    if (isLineRaw(s, e)) f(LineHandle(&s, e));
}

// An entity without line data reads as a default-constructed component, so the rows need no check
// of their own.
Scene::LineDataComponent readData(Structure& s, std::uint32_t e) {
    return readComponent<Scene::LineDataComponent>(s, e, [](const auto* c) { return c ? *c : Scene::LineDataComponent{}; });
}

// The centre is kept in the general coordinate component, not in the line data; without that
// component it reads as a default vector.
Scene::Vec3d readCentre(Structure& s, std::uint32_t e) {
    return readComponent<Scene::CoordinateComponent>(s, e, [](const auto* c) { return c ? c->value : Scene::Vec3d{}; });
}

// Stores the width as given, adding the component if the line has none, and rebuilds the model
// matrix under the same lock so that other lock holders do not see one updated without the other.
// Limits are up to the caller.
void writeWidth(Structure& s, std::uint32_t e, float width) {
    withLine(s, e, [&](LineHandle h) {
        s.registry.emplaceOrReplace<Scene::WidthComponent>(toEntity(e), width);
        h.updateLineModelMatrix();
    });
}

} // namespace

void changeLineLength(PropertyRow& row, Structure& s, std::uint32_t line, double length) {
    // std::clamp would let NaN through, so it is replaced by the lower bound. A length of 0 also
    // becomes 0.01, and 5000 becomes 1000.
    const double value = std::isnan(length) ? 0.01 : std::clamp(length, 0.01, 1000.0);
    withLine(s, line, [&](LineHandle h) { h.setLineLength(value); });
    markEdited(row);
}

void changeLineDirection(PropertyRow& row, Structure& s, std::uint32_t line, const Scene::Vec3d& direction) {
    withLine(s, line, [&](LineHandle h) { h.setLineDirection(direction); });
    markEdited(row);
}

void changeLineCenter(PropertyRow& row, Structure& s, std::uint32_t line, const Scene::Vec3d& centre) {
    withLine(s, line, [&](LineHandle h) { h.setLineCenter(centre); });
    markEdited(row);
}

void changeLineWidth(PropertyRow& row, Structure& s, std::uint32_t line, float width) {
    // NaN falls back to the lower bound here too, before the value can reach the model matrix.
    writeWidth(s, line, std::isnan(width) ? 0.01f : std::clamp(width, 0.01f, 10.0f));
    markEdited(row);
}

void changeLineFragments(PropertyRow& row, Structure& s, std::uint32_t line, int fragments) {
    // Clamping has to come before the cast to eight bits: 300 would otherwise wrap to 44 and 256
    // to 0, whereas both now give 255.
    const auto value = static_cast<std::uint8_t>(std::clamp(fragments, 1, 255));
    writeComponent<Scene::LineDataComponent>(s, line, [&](auto& d) { d.fragments = value; });
    markEdited(row);
}

// The pointer to member chooses between the selected lines and all lines; the chosen list is
// copied out of the cache before othersOf works on it with the source line.
std::vector<std::uint32_t> lineStyleTargets(bool selectedOnly, Structure& s, std::uint32_t line) {
    return othersOf(s.entityLists.copy(selectedOnly ? &EntityListCache::selectedLines : &EntityListCache::lines), line);
}

// Uses the same text form of a style as copy and paste do, so a property added to that text
// reaches the other lines by this path as well.
bool applyLineStyleTo(Structure& s, std::uint32_t line, const std::vector<std::uint32_t>& targets) {
    return applyStyleToEach(s, line, targets, lineStyleText, applyLineStyleText);
}

bool pasteLineStyleText(Structure& s, std::uint32_t line, std::string_view text) {
    // The paste is told whether the entity is a line at all, as the inspector hands over just an
    // id.
    return pasteStyle(s, line, s.lineManager.isLine(line), text, applyLineStyleText);
}

namespace {

// The commit shared by the value rows. The row and entity parameters are there only to fit the
// callback's signature, since the update covers the whole structure.
template <class Row>
void update(Row&, Structure& s, std::uint32_t) {
    updateStructure(s);
}

// The width left for a widget once the undo button's column is set aside.
float rowWidth() { return ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph); }

void drawApplyPopup(StylePropertyRow& row, Structure& s, std::uint32_t e) {
    // ImGui requires EndPopup only after BeginPopup has returned true, hence the early return.
    if (!ImGui::BeginPopup(row.popupId.c_str())) return;
    std::vector<std::uint32_t> targets;
    const bool anySelected = !s.entityLists.copy(&EntityListCache::selectedLines).empty();
    if (ImGui::MenuItem("\u2026 to All Lines")) targets = lineStyleTargets(false, s, e);
    // The item is greyed out while no line is selected, and a disabled item cannot report a click.
    if (ImGui::MenuItem("\u2026 to Selected Lines", nullptr, false, anySelected)) targets = lineStyleTargets(true, s, e);
    ImGui::EndPopup();
    // The menu items merely fill the target list, which stays empty in frames without a click. The
    // styles are written after the popup has been closed off, and the row turns dirty only if the
    // call returns true.
    if (applyLineStyleTo(s, e, targets)) row.dirty = true;
}

} // namespace

// The context is kept as a bare pointer, both in the tab and in the style row's commit, so it must
// outlive the tab.
LineEntityTab::LineEntityTab(const InspectorContext* context)
    : EntityTab("Properties", EntityTabKind::Line, "LineEntityTab"), context(context) {
    listTitle = "List of Lines";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Line", 32);
    using LengthRow = ValuePropertyRow<double>;
    addRow(std::make_unique<LengthRow>(
        "Length", "objLength", [](LengthRow& row, Structure& s, std::uint32_t e) { row.savedValue = readData(s, e).length; },
        [](LengthRow& row, Structure& s, std::uint32_t e) {
            double length = readData(s, e).length;
            // The steps are 0.5 and, for the fast step, 5. From a length of 0.2, one step down
            // gives -0.3, which changeLineLength raises to 0.01.
            if (inputDouble("###length", &length, 0.5, 5.0, "%.2f \u00c5")) changeLineLength(row, s, e, length);
        },
        update<LengthRow>,
        [](LengthRow& row, Structure& s, std::uint32_t e) {
            // The saved length skips the clamp of changeLineLength, so a line that held 2000 is
            // handed 2000 again rather than 1000.
            withLine(s, e, [&](LineHandle h) { h.setLineLength(row.savedValue); });
            row.dirty = true;
        },
        "The displayed length of the line.", "inputLength", true, true, false));
    using Vec3Row = ValuePropertyRow<Scene::Vec3d>;
    addRow(std::make_unique<Vec3Row>(
        "Direction", "objDirection",
        [](Vec3Row& row, Structure& s, std::uint32_t e) { row.savedValue = readData(s, e).direction; },
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            Scene::Vec3d d = readData(s, e).direction;
            if (inputVector3d("vecDirection", d.data(), rowWidth(), "%.3f", 0, "The x direction of the line.",
                              "The y direction of the line.", "The z direction of the line."))
                changeLineDirection(row, s, e, d);
        },
        update<Vec3Row>,
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            withLine(s, e, [&](LineHandle h) { h.setLineDirection(row.savedValue); });
            row.dirty = true;
        },
        "The direction of the line.", "inputDirection", true, true, false));
    // What the page calls the origin is the line's centre: it is read with readCentre and written
    // with setLineCenter.
    addRow(std::make_unique<Vec3Row>(
        "Origin", "objOrigin", [](Vec3Row& row, Structure& s, std::uint32_t e) { row.savedValue = readCentre(s, e); },
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            Scene::Vec3d c = readCentre(s, e);
            if (inputVector3d("vecOrigin", c.data(), rowWidth(), "%.3f", 0, "The x origin of the line.",
                              "The y origin of the line.", "The z origin of the line."))
                changeLineCenter(row, s, e, c);
        },
        update<Vec3Row>,
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            withLine(s, e, [&](LineHandle h) { h.setLineCenter(row.savedValue); });
            row.dirty = true;
        },
        "The origin of the line.", "inputOrigin", true, true, false));
    addSection("Style", 32);
    using ColorRow = ValuePropertyRow<Scene::Color>;
    // The rows' callbacks run long after the constructor has returned, so they capture this helper
    // by value.
    auto readColor = [](Structure& s, std::uint32_t e) {
        return readComponent<Scene::ColorComponent>(s, e, [](const auto* c) { return c ? c->value : Scene::Color{}; });
    };
    addRow(std::make_unique<ColorRow>(
        "Color", "objColor", [readColor](ColorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readColor(s, e); },
        [readColor](ColorRow& row, Structure& s, std::uint32_t e) {
            Scene::Color c = readColor(s, e);
            if (ImGui::ColorEdit4("##color", c.data(), kSwatchFlags)) {
                writeComponent<Scene::ColorComponent>(s, e, [&](auto& color) { color.value = c; });
                markEdited(row);
            }
            ImGui::SameLine();
            // Pads the row out to the undo column with an item of no height, because the colour
            // editor is given no width of its own. The max keeps the size from going negative in a
            // narrow panel.
            ImGui::Dummy(ImVec2(std::max(0.0f, rowWidth()), 0.0f));
        },
        update<ColorRow>,
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::ColorComponent>(s, e, [&](auto& color) { color.value = row.savedValue; });
            row.dirty = true;
        },
        "The displayed color of the line.", "inputColor", true, true, false));
    using WidthRow = ValuePropertyRow<float>;
    // A line without a width component shows 0, which lies below the smallest width an edit can
    // store; the first edit therefore brings it to at least 0.01.
    auto readWidth = [](Structure& s, std::uint32_t e) {
        return readComponent<Scene::WidthComponent>(s, e, [](const auto* c) { return c ? c->value : 0.0f; });
    };
    addRow(std::make_unique<WidthRow>(
        "Width", "objWidth", [readWidth](WidthRow& row, Structure& s, std::uint32_t e) { row.savedValue = readWidth(s, e); },
        [readWidth](WidthRow& row, Structure& s, std::uint32_t e) {
            float w = readWidth(s, e);
            if (inputFloat("###width", &w, 0.01f, 0.1f, "%.2f \u00c5")) changeLineWidth(row, s, e, w);
        },
        update<WidthRow>,
        [](WidthRow& row, Structure& s, std::uint32_t e) {
            writeWidth(s, e, row.savedValue);
            row.dirty = true;
        },
        "The displayed width of the line.", "inputWidth", true, true, false));
    using FragmentsRow = ValuePropertyRow<std::uint8_t>;
    addRow(std::make_unique<FragmentsRow>(
        "Fragments", "objFragments",
        [](FragmentsRow& row, Structure& s, std::uint32_t e) { row.savedValue = readData(s, e).fragments; },
        [](FragmentsRow& row, Structure& s, std::uint32_t e) {
            // The byte is widened to an int for the input, which leaves room for steps past either
            // end: 253 plus a fast step of 5 is 258 and is stored as 255, and 1 minus 1 is stored
            // as 1.
            int f = readData(s, e).fragments;
            if (inputInt("###fragments", &f, 1, 5)) changeLineFragments(row, s, e, f);
        },
        update<FragmentsRow>,
        [](FragmentsRow& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::LineDataComponent>(s, e, [&](auto& d) { d.fragments = row.savedValue; });
            row.dirty = true;
        },
        "The number of fragments of the line.", "inputFragments", true, true, false));
    // The three functions in braces test whether the entity is a line, write its style as text,
    // and apply such text to it.
    addRow(styleRow(
        "objLineStyle",
        {[](Structure& s, std::uint32_t e) { return s.lineManager.isLine(e); }, lineStyleText, pasteLineStyleText},
        drawApplyPopup,
        [context](StylePropertyRow&, Structure& s, std::uint32_t) {
            // Applying a style can change many lines at once, so the snapshot takes the whole
            // scene instead of this one line.
            pushUndoSnapshot(context, s, static_cast<std::uint16_t>(SnapshotKind::WholeScene));
            updateStructure(s);
        },
        "##tagLineStylePopup", "Copies or pastes the line style.", "inputLineStyle"));
}
