/*
 * Builds the inspector page of a polyhedron and carries out the copy, paste and apply of its
 * style. The value rows read the registry on every draw, write an edit straight back and mark
 * themselves dirty; their commit then requests a rebuild and calls updateStructure. The clipboard
 * and the apply popup use the same pair of functions, polyhedronStyleText and
 * applyPolyhedronStyleText. The popup's items differ in the target list they build, and the style
 * itself is applied in one place after the popup has been drawn.
 */
#include "ui/inspector/PolyhedronTab.h"

#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "scene/components/Tags.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/inspector/ObjectTabRows.h"

#include <fmt/format.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

using namespace objtab;

std::uint64_t polyhedronHullCount(Structure& s, std::uint32_t polyhedron, HullCount what) {
    return readComponent<Scene::PolyhedronHullComponent>(s, polyhedron, [what](const auto* hull) -> std::uint64_t {
        // A hull with any status other than 1 reports 0, even if its lists still hold data.
        if (hull == nullptr || hull->status != 1) return 0;
        switch (what) {
        case HullCount::Vertices: return hull->vertices.size();
        case HullCount::Faces: return hull->faces.size();
        // The list is flat with two indices per edge, so a cube's 24 entries give 12 edges.
        case HullCount::Edges: return hull->edges.size() / 2;
        }
        return 0;
    });
}

std::vector<std::uint32_t> polyhedronStyleTargets(PolyhedronApplyTarget target, Structure& s, std::uint32_t polyhedron) {
    if (target == PolyhedronApplyTarget::Selected)
        return othersOf(s.entityLists.copy(&EntityListCache::selectedPolyhedra), polyhedron);
    const EntityList all = s.entityLists.copy(&EntityListCache::polyhedra);
    if (target == PolyhedronApplyTarget::All) return othersOf(all, polyhedron);
    // The type is the element of the parent atom, not the shape: a polyhedron with a silicon
    // parent matches the others with silicon parents, whatever their number of faces.
    return sameParentElementOf(s, all, polyhedron);
}

bool applyPolyhedronStyleTo(Structure& s, std::uint32_t polyhedron, const std::vector<std::uint32_t>& targets) {
    // The final true gives each target its own rebuild request. The inspected polyhedron is not
    // among the targets that polyhedronStyleTargets returns; its request comes from the style
    // row's commit.
    return applyStyleToEach(s, polyhedron, targets, polyhedronStyleText, applyPolyhedronStyleText, true);
}

bool pastePolyhedronStyleText(Structure& s, std::uint32_t polyhedron, std::string_view text) {
    return pasteStyle(s, polyhedron, s.polyhedronManager.isPolyhedron(polyhedron), text, applyPolyhedronStyleText);
}

namespace {

// The commit of the style value rows: the polyhedron's render data and the lists rebuild.
void rebuild(Structure& s, std::uint32_t e) {
    // This replaces a pending request value instead of merging bits into it, and it comes before
    // updateStructure so that the request is already in place when the update runs.
    setUpdateRequest(s, e, 1);
    updateStructure(s);
}
template <class Row>
void commitRebuild(Row&, Structure& s, std::uint32_t e) {
    rebuild(s, e);
}

void drawApplyPopup(StylePropertyRow& row, Structure& s, std::uint32_t e) {
    // The row calls this on every draw, and it returns at once while the popup is closed. EndPopup
    // may be called only after BeginPopup has returned true.
    if (!ImGui::BeginPopup(row.popupId.c_str())) return;
    std::vector<std::uint32_t> targets;
    const bool hasParent = EntityHandle(&s, e).hasParent();
    // The selection may consist of the inspected polyhedron alone. The item is then enabled, but
    // othersOf leaves an empty target list and a click changes nothing.
    const bool anySelected = !s.entityLists.copy(&EntityListCache::selectedPolyhedra).empty();
    if (ImGui::MenuItem("\u2026 to All Polyhedra")) targets = polyhedronStyleTargets(PolyhedronApplyTarget::All, s, e);
    if (ImGui::MenuItem("\u2026 to Polyhedra of the Same Type", nullptr, false, hasParent))
        targets = polyhedronStyleTargets(PolyhedronApplyTarget::SameType, s, e);
    if (ImGui::MenuItem("\u2026 to Selected Polyhedra", nullptr, false, anySelected))
        targets = polyhedronStyleTargets(PolyhedronApplyTarget::Selected, s, e);
    ImGui::EndPopup();
    // In frames without a click the target list is empty, so the apply returns false and the row
    // stays clean.
    if (applyPolyhedronStyleTo(s, e, targets)) row.dirty = true;
}

// TextPropertyRow calls its callbacks without testing them, and calling an empty std::function
// throws, so the count rows pass this for load, commit, revert and clear.
void nothing(TextPropertyRow&, Structure&, std::uint32_t) {}

std::unique_ptr<TextPropertyRow> makeCountRow(const char* label, const char* id, const char* fieldId,
                                              const char* tooltip, const char* inputId, HullCount what) {
    // The drawing callback keeps `fieldId` and `tooltip` as plain pointers, so they must outlive
    // the row; string literals do. The count is fetched on each draw, not at load, so a rebuilt
    // hull shows its new numbers without reloading the row.
    return std::make_unique<TextPropertyRow>(
        label, id, nothing,
        [fieldId, tooltip, what](TextPropertyRow&, Structure& s, std::uint32_t e) {
            std::string text = fmt::format("{:d}", polyhedronHullCount(s, e, what));
            ImGui::BeginDisabled();
            ImGui::InputText(fieldId, &text, ImGuiInputTextFlags_ReadOnly);
            ImGui::EndDisabled();
            showDelayedItemTooltip(tooltip);
        },
        nothing, nothing, nothing, tooltip, inputId,
        TextRowFlags::Visible | TextRowFlags::Loaded | TextRowFlags::ReadOnly);
}

} // namespace

PolyhedronEntityTab::PolyhedronEntityTab(const InspectorContext* context)
    : EntityTab("Properties", EntityTabKind::Polyhedron, "PolyhedronEntityTab"), context(context) {
    listTitle = "List of Polyhedra";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Polyhedron", 32);
    addRow(makeCountRow("Vertices", "objVertices", "##objVertices", "The number of vertices of the polyhedron.",
                        "inputVertices", HullCount::Vertices));
    addRow(makeCountRow("Faces", "objFaces", "##objFaces", "The number of faces of the polyhedron.", "inputFaces",
                        HullCount::Faces));
    addRow(makeCountRow("Edges", "objEdges", "##objEdges", "The number of edges of the polyhedron.", "inputEdges",
                        HullCount::Edges));
    addSection("Style", 32);
    using ColorRow = ValuePropertyRow<Scene::Color>;
    // A missing colour component reads as a default Color, so the row always has a value to show
    // and to save for undo.
    auto readColor = [](Structure& s, std::uint32_t e) {
        return readComponent<Scene::ColorComponent>(s, e, [](const auto* c) { return c ? c->value : Scene::Color{}; });
    };
    addRow(std::make_unique<ColorRow>(
        "Face Color", "objFaceColor",
        [readColor](ColorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readColor(s, e); },
        [readColor](ColorRow& row, Structure& s, std::uint32_t e) {
            // The picker edits a copy made outside the lock, and the component is written back
            // only in a frame where the picker reports a change.
            Scene::Color c = readColor(s, e);
            if (ImGui::ColorEdit4("##faceColor", c.data(), kSwatchFlags)) {
                emplaceOrReplace(s, e, Scene::ColorComponent{c});
                markEdited(row);
            }
        },
        commitRebuild<ColorRow>,
        [](ColorRow& row, Structure& s, std::uint32_t e) {
            emplaceOrReplace(s, e, Scene::ColorComponent{row.savedValue});
            row.dirty = true;
        },
        "The displayed color of the polyhedron.", "inputFaceColor", true, true, false));
    using FlatRow = ValuePropertyRow<std::int32_t>;
    // Flat shading is the presence of a component, not a stored value, so the row saves it as 1
    // for present and 0 for absent.
    addRow(std::make_unique<FlatRow>(
        "Flat Shading", "objFlatShading",
        [](FlatRow& row, Structure& s, std::uint32_t e) { row.savedValue = EntityHandle(&s, e).hasFlatShading() ? 1 : 0; },
        [](FlatRow& row, Structure& s, std::uint32_t e) {
            bool flat = EntityHandle(&s, e).hasFlatShading();
            if (ImGui::Checkbox("##flatShading", &flat)) {
                // Toggling gives the state the user chose because the checkbox was filled from the
                // entity in this same frame and reports true only when it flips.
                EntityHandle(&s, e).toggleFlatShading();
                markEdited(row);
            }
        },
        commitRebuild<FlatRow>,
        [](FlatRow& row, Structure& s, std::uint32_t e) {
            // Undo touches the registry only where the present state differs from the saved one:
            // saved 1 and now off puts the component back, saved 0 and now on removes it. The row
            // turns dirty either way, so a rebuild follows.
            if (!isNullEntity(e) && EntityHandle(&s, e).hasFlatShading() != (row.savedValue == 1)) {
                if (row.savedValue == 0)
                    EntityHandle(&s, e).removeFlatShading();
                else
                    emplaceOrReplace(s, e, Scene::FlatShadingComponent{});
            }
            row.dirty = true;
        },
        "Use a flat shading model for the polyhedron faces.", "inputFlatShading", true, true, false));
    addRow(makeOptionalRow<Scene::LineColorComponent, Scene::Color>(
        "Line Color", "objLineColor", "The displayed line color for the edges of the polyhedron.", "inputLineColor",
        "##hasLineColor", "Enables/Disables a custom line color for the edges of the polyhedron.",
        [](Structure& s, std::uint32_t e) {
            // The lock is held from the validity test through the read, so the entity can't be
            // destroyed between the two. A dead id gives a default colour.
            std::shared_lock lock(s.registryMutex);
            return s.registry.valid(toEntity(e)) ? PolyhedronHandle(&s, e).lineColor() : Scene::Color{};
        },
        [](Scene::Color& c) { return ImGui::ColorEdit4("##lineColor", c.data(), kSwatchFlags); }, rebuild));
    addRow(makeOptionalRow<Scene::LineWidthComponent, float>(
        "Line Width", "objPolyhedronLineWidth", "Adjusts the line width for the edges of the polyhedron.",
        "inputPHLineWidth", "##hasLineWidth", "Enables/Disables a custom line width for the edges of the polyhedron.",
        [](Structure& s, std::uint32_t e) {
            std::shared_lock lock(s.registryMutex);
            return s.registry.valid(toEntity(e)) ? PolyhedronHandle(&s, e).lineWidth() : 0.0f;
        },
        [](float& w) {
            if (!ImGui::SliderFloat("##lineWidth", &w, 0.0f, 0.5f, "%.2f \u00c5")) return false;
            // A value typed into the slider with Ctrl+click can lie outside its range, so 0.8 is
            // brought back to 0.5 here. NaN is tested first because std::clamp would pass it
            // through unchanged.
            w = std::isnan(w) ? 0.0f : std::clamp(w, 0.0f, 0.5f);
            return true;
        },
        rebuild));
    addRow(styleRow(
        "objPolyhedronStyle",
        {[](Structure& s, std::uint32_t e) { return s.polyhedronManager.isPolyhedron(e); }, polyhedronStyleText,
         pastePolyhedronStyleText},
        drawApplyPopup,
        [context](StylePropertyRow&, Structure& s, std::uint32_t e) {
            setUpdateRequest(s, e, 1);
            // The commit of the value rows only rebuilds, but this one also records a snapshot, of
            // the whole scene, since an apply can change many polyhedra at once. With a null
            // context the call does nothing.
            pushUndoSnapshot(context, s, static_cast<std::uint16_t>(SnapshotKind::WholeScene));
            updateStructure(s);
        },
        "##tagPolyhedronStylePopup", "Copies or pastes the polyhedron style.", "inputPolyhedronStyle"));
}
