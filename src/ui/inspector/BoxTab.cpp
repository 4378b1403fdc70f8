/*
 * Builds the inspector page of a box from property rows and supplies the callbacks those rows run.
 * Each row loads a saved value when an entity is set, then reads the component afresh whenever it
 * draws, so the widgets follow the registry and not the saved copy. Edits go straight into the
 * component and mark the row, while the update callbacks end in updateStructure. The saved value
 * is needed again when a row puts its old state back. Reads here take the registry lock shared,
 * for themselves.
 */
#include "ui/inspector/BoxTab.h"

#include "scene/EntityHandle.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/components/ObjectComponents.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/VectorInputs.h"

#include <algorithm>

using namespace objtab;

const char* const kBoxCoordinateItems[2] = {"Cartesian (X, Y, Z)", "Crystal Lattice (a, b, c)"};

// A stored value other than 0 gives item 0, so 2 shows as Cartesian just as 1 does. A stored 0
// gives item 1 only while the cell is valid; without one it shows item 0 and the component keeps
// its 0.
int boxCoordinateItem(std::int32_t stored, bool validCell) { return stored == 0 && validCell ? 1 : 0; }

void changeBoxCoordinates(PropertyRow& row, Structure& s, std::uint32_t box, int item) {
    // The inverse of boxCoordinateItem for a valid cell: item 1 writes 0, which reads back as item
    // 1, and item 0 writes 1, which reads back as item 0.
    writeComponent<Scene::UnionStyleComponent>(s, box, [&](auto& c) { c.value = item == 1 ? 0 : 1; });
    markEdited(row);
}

namespace {

using StyleRow = ValuePropertyRow<std::int32_t>;
using VectorRow = ValuePropertyRow<Scene::Vec3d>;

// The entity is ignored because the refresh covers the whole structure. The row type is a template
// parameter so that one body fits the callback signature of both StyleRow and VectorRow.
template <class Row>
void update(Row&, Structure& s, std::uint32_t) {
    updateStructure(s);
}

std::int32_t readStyle(Structure& s, std::uint32_t e) {
    // A box without the component reads as 0, so with a valid cell it shows as Crystal Lattice.
    return readComponent<Scene::UnionStyleComponent>(s, e, [](const auto* c) { return c ? c->value : 0; });
}

// One reader serves both vector rows. The shared lock covers the validity check and the component
// read, so no writer holding the lock can remove the entity in between. A dead entity or an absent
// component gives a zero vector.
Scene::Vec3d readVector(Structure& s, std::uint32_t e, bool origin) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    if (!s.registry.valid(entity)) return {};
    if (origin) {
        const auto* c = s.registry.tryGet<Scene::OriginComponent>(entity);
        return c ? c->value : Scene::Vec3d{};
    }
    const auto* c = s.registry.tryGet<Scene::BoxLengthComponent>(entity);
    return c ? Scene::Vec3d{c->value[0], c->value[1], c->value[2]} : Scene::Vec3d{};
}

void writeVector(Structure& s, std::uint32_t e, bool origin, const Scene::Vec3d& v) {
    if (origin) {
        writeComponent<Scene::OriginComponent>(s, e, [&](auto& c) { c.value = v; });
        return;
    }
    // Lengths are narrowed to float while the origin keeps its doubles. A typed length of 0.1
    // therefore comes back from readVector as about 0.100000001, which the three decimals of the
    // field hide.
    writeComponent<Scene::BoxLengthComponent>(s, e, [&](auto& c) {
        c.value = {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
    });
}

// The flag is captured by value in each callback, because the row outlives this call. It selects
// the component, the labels and the ids together, so the two rows can't mix them.
std::unique_ptr<VectorRow> makeVectorRow(bool origin) {
    const char* label = origin ? "Origin" : "Length";
    const char* id = origin ? "objOrigin" : "objLength";
    return std::make_unique<VectorRow>(
        label, id, [origin](VectorRow& row, Structure& s, std::uint32_t e) { row.savedValue = readVector(s, e, origin); },
        [origin](VectorRow& row, Structure& s, std::uint32_t e) {
            // A local copy is edited, and it reaches the component only when the input reports a
            // change. A frame without an edit writes nothing.
            Scene::Vec3d v = readVector(s, e, origin);
            // The column of the undo button is taken off the width, which leaves it room on the
            // same line.
            const float width = ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph);
            const bool changed =
                origin ? inputVector3d("vecOrigin3D", v.data(), width, "%.3f", 0, "The spatial X position of the box.",
                                       "The spatial Y position of the box.", "The spatial Z position of the box.")
                       : inputVector3d("vecLength3D", v.data(), width, "%.3f", 0, "The length (x) of the box.",
                                       "The length (y) of the box.", "The length (z) of the box.");
            if (changed) {
                writeVector(s, e, origin, v);
                markEdited(row);
            }
        },
        update<VectorRow>,
        [origin](VectorRow& row, Structure& s, std::uint32_t e) {
            // Puts back the value taken at load. The row is flagged dirty by hand because this
            // write doesn't pass through the input widget and its markEdited.
            writeVector(s, e, origin, row.savedValue);
            row.dirty = true;
        },
        origin ? "The spatial origin of the box." : "The individual lengths of the box.",
        origin ? "inputOrigin3D" : "inputLength3D", true, true, false);
}

// The colour comes from the handle and not from ColorComponent, so a box that has no colour of its
// own still has one to show. The lock is held across both the check and the handle's read.
Scene::Color effectiveColor(Structure& s, std::uint32_t e) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.valid(toEntity(e)) ? BoxHandle(&s, e).color() : Scene::Color{};
}

float effectiveRadius(Structure& s, std::uint32_t e) {
    std::shared_lock lock(s.registryMutex);
    return s.registry.valid(toEntity(e)) ? BoxHandle(&s, e).lineWidth() : 0.0f;
}

void commitUpdate(Structure& s, std::uint32_t) { updateStructure(s); }

} // namespace

// Order matters here: addRow appends to the section added last, so each addSection must come
// before its rows, and the page shows them in this sequence.
BoxEntityTab::BoxEntityTab() : EntityTab("Properties", EntityTabKind::Box, "BoxEntityTab") {
    listTitle = "List of Boxes";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Properties", 32);
    addRow(std::make_unique<StyleRow>(
        "Coordinates", "objCoordinates",
        [](StyleRow& row, Structure& s, std::uint32_t e) { row.savedValue = readStyle(s, e); },
        [](StyleRow& row, Structure& s, std::uint32_t e) {
            const bool valid = hasValidUnitCell(s);
            const int shown = boxCoordinateItem(readStyle(s, e), valid);
            // The combo is greyed out without a valid cell, since lattice coordinates would have
            // no axes to refer to. EndDisabled stands outside the BeginCombo branch because the
            // pair must balance even when the popup is closed.
            ImGui::BeginDisabled(!valid);
            if (ImGui::BeginCombo("##boxCoordinates", kBoxCoordinateItems[shown])) {
                for (int i = 0; i < 2; ++i) {
                    if (ImGui::Selectable(kBoxCoordinateItems[i], i == shown)) changeBoxCoordinates(row, s, e, i);
                    if (i == shown) ImGui::SetItemDefaultFocus();
                }
                ImGui::EndCombo();
            }
            ImGui::EndDisabled();
        },
        update<StyleRow>,
        [](StyleRow& row, Structure& s, std::uint32_t e) {
            // Restores the raw stored number and not a combo item, so a saved 2 returns as 2
            // although the combo shows it like 1. Values outside the range are pulled in: -1
            // becomes 0 and 5 becomes 2.
            writeComponent<Scene::UnionStyleComponent>(s, e, [&](auto& c) { c.value = std::clamp(row.savedValue, 0, 2); });
            row.dirty = true;
        },
        "The coordinate type of the box.", "inputCoordinateType", true, true, false));
    addRow(makeVectorRow(true));
    addRow(makeVectorRow(false));
    addSection("Style", 32);
    addRow(makeOptionalRow<Scene::ColorComponent, Scene::Color>(
        "Edge Color", "objColor", "Sets the displayed edge color for this box.", "inputColor", "##hasColor",
        "Enables/Disables a custom edge color for this box.", effectiveColor,
        [](Scene::Color& c) { return ImGui::ColorEdit4("##color", c.data(), kSwatchFlags); }, commitUpdate));
    addRow(makeOptionalRow<Scene::LineWidthComponent, float>(
        "Edge Radius", "objRadius", "Sets the displayed edge radius for this box.", "inputRadius", "##hasRadius",
        "Enables/Disables a custom edge radius for this box.", effectiveRadius,
        [](float& v) { return ImGui::SliderFloat("###radius", &v, 0.0f, 0.5f, "%.2f \u00c5"); }, commitUpdate));
}
