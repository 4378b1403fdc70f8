/*
 * Edits one vector through rows that read the registry again at each draw and write a component
 * when a widget reports a change. Most rows come as a set of callbacks: store the current value,
 * draw, call updateStructure, and write the stored value back. Styles travel as text, both when
 * pasted and when applied to other vectors. The helpers take the registry lock themselves, so none
 * of them may be called while that lock is held.
 */
#include "ui/inspector/VectorTab.h"

#include "io/native/StyleObjects.h"
#include "scene/EntityHandle.h"
#include "scene/SceneContext.h"
#include "scene/StructureUpdate.h"
#include "scene/components/CommonComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/inspector/ObjectTabRows.h"
#include "ui/shell/VectorInputs.h"
#include "ui/shell/NumberInputs.h"

#include <algorithm>
#include <cmath>

using namespace objtab;

// Indexed by the type number held in UnionStyleComponent, so entries must not be reordered here;
// the menu order is set separately below.
const char* const kVectorTypeNames[6] = {"No Arrowhead",           "Single-Headed",
                                         "Double-Headed",          "Single-Headed, Centered",
                                         "Double-Headed, Centered", "No Arrowhead, Centered"};
// The order of the menu, as indices into the names: single-headed, double-headed, then no
// arrowhead, each followed by its centered form. Each number from 0 to 5 must occur once, or a
// type could not be picked.
const std::int32_t kVectorTypeOrder[6] = {1, 3, 2, 4, 0, 5};

namespace {

// Runs f with the registry locked shared and returns its result by value. If the entity no longer
// exists the result is T{}, so 0 for a float or an integer. f must not lock the registry again, as
// a shared_mutex is not recursive.
template <class T, class F>
T readVector(Structure& s, std::uint32_t e, F&& f) {
    std::shared_lock lock(s.registryMutex);
    if (!s.registry.valid(toEntity(e))) return T{};
    return f(VectorHandle(&s, e));
}

void setDirection(Structure& s, std::uint32_t e, const Scene::Vec3d& d) {
    std::unique_lock lock(s.registryMutex);
    // Changes an existing direction only; an entity without the component is left as it is.
    if (s.registry.valid(toEntity(e)) && s.registry.contains<Scene::DirectionComponent>(toEntity(e)))
        VectorHandle(&s, e).setDirection(d);
}

std::int32_t defaultType(Structure& s) {
    std::shared_lock lock(s.registryMutex);
    return s.sceneContext()->vectorStyle;
}

} // namespace

// Stores the length apart from the direction, which is scaled to unit length on the way: (0, 3, 4)
// with a new length of 2 becomes (0, 0.6, 0.8) and 2. One exclusive lock covers both writes, so no
// reader that takes the lock sees the new direction with the old length.
void changeVectorLength(PropertyRow& row, Structure& s, std::uint32_t vector, float length) {
    {
        std::unique_lock lock(s.registryMutex);
        const ecs::Entity e = toEntity(vector);
        if (s.registry.valid(e) && s.registry.contains<Scene::DirectionComponent>(e)) {
            VectorHandle handle(&s, vector);
            Scene::Vec3d d = handle.vectorDirection();
            const double n2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            // A direction shorter than 0.0001 is kept as it is, since dividing by a length near
            // zero would give huge or undefined components.
            if (n2 >= 1e-8) {
                const double n = std::sqrt(n2);
                d = {d[0] / n, d[1] / n, d[2] / n};
            }
            // Uses the handle directly, because the setDirection helper above would lock the same
            // mutex a second time.
            handle.setDirection(d);
            // The sign is dropped: an entered -2.5 is stored as 2.5.
            s.registry.emplaceOrReplace<Scene::LengthComponent>(e, std::fabs(length));
        }
    }
    markEdited(row);
}

void changeVectorDirection(PropertyRow& row, Structure& s, std::uint32_t vector, const Scene::Vec3d& direction) {
    setDirection(s, vector, direction);
    markEdited(row);
}

// Adds the component when the vector has none, so choosing a type also switches the custom type
// on. The number is not checked here; the menu passes 0 to 5.
void changeVectorType(PropertyRow& row, Structure& s, std::uint32_t vector, std::int32_t type) {
    emplaceOrReplace(s, vector, Scene::UnionStyleComponent{type});
    markEdited(row);
}

// Works on copies of the cached lists, so the result does not change if the selection does later.
// The remaining case, SameType, goes by the parent's element and not by the arrow type.
std::vector<std::uint32_t> vectorStyleTargets(VectorApplyTarget target, Structure& s, std::uint32_t vector) {
    if (target == VectorApplyTarget::Selected)
        return othersOf(s.entityLists.copy(&EntityListCache::selectedVectors), vector);
    const EntityList vectors = s.entityLists.copy(&EntityListCache::vectors);
    if (target == VectorApplyTarget::All) return othersOf(vectors, vector);
    return sameParentElementOf(s, vectors, vector);
}

// Hands over the writer and the reader of the style text, so applying a style uses the same reader
// as pasting one. The return value tells the popup whether to mark its row dirty.
bool applyVectorStyleTo(Structure& s, std::uint32_t vector, const std::vector<std::uint32_t>& targets) {
    return applyStyleToEach(s, vector, targets, vectorStyleText, applyVectorStyleText);
}

bool pasteVectorStyleText(Structure& s, std::uint32_t vector, std::string_view text) {
    return pasteStyle(s, vector, s.vectorManager.isVector(vector), text, applyVectorStyleText);
}

namespace {

using Vec3Row = ValuePropertyRow<Scene::Vec3d>;
using LengthRow = ValuePropertyRow<float>;
using TypeRow = ValuePropertyRow<OptionalValue<std::int32_t>>;

// Adapts updateStructure to the callback signature of each row class; commitUpdate below does the
// same for the optional rows, whose callback gets no row.
template <class Row>
void update(Row&, Structure& s, std::uint32_t) {
    updateStructure(s);
}
void commitUpdate(Structure& s, std::uint32_t) { updateStructure(s); }

// The width left after the column of the undo button, measured from the current cursor. In the
// type row it is therefore called after the checkbox and SameLine.
float vectorFieldRowWidth() { return ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph); }

void drawTypeRow(TypeRow& row, Structure& s, std::uint32_t e) {
    bool present = hasComponent<Scene::UnionStyleComponent>(s, e);
    // When Checkbox returns true, present already holds the new state. Switching on starts from
    // the scene's own vector type; switching off removes the component rather than storing a
    // default.
    if (ImGui::Checkbox("##hasType", &present)) {
        if (present)
            emplaceOrReplace(s, e, Scene::UnionStyleComponent{defaultType(s)});
        else
            removeComponent<Scene::UnionStyleComponent>(s, e);
        markEdited(row);
    }
    showDelayedItemTooltip("Enables/Disables a custom vector type.");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(vectorFieldRowWidth());
    // Read after the checkbox, so that the menu shows the effect of a toggle in the same frame.
    std::int32_t type = readVector<std::int32_t>(s, e, [](const VectorHandle& h) { return h.vectorStyle(); });
    // Keeps the index into the names within bounds: a stored 7 is shown as type 1. Only the local
    // copy changes, so the stored number stays until the user picks an entry.
    if (type < 0 || type > 5) type = 1;
    if (ImGui::BeginCombo("##vectorType", kVectorTypeNames[type])) {
        for (std::int32_t value : kVectorTypeOrder) {
            if (ImGui::Selectable(kVectorTypeNames[value], value == type)) changeVectorType(row, s, e, value);
            if (value == type) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    showDelayedItemTooltip("Sets a custom vector type for this vector.");
}

void drawApplyPopup(StylePropertyRow& row, Structure& s, std::uint32_t e) {
    // EndPopup may be called only after BeginPopup returned true, hence the early return.
    if (!ImGui::BeginPopup(row.popupId.c_str())) return;
    // Filled only in the frame in which an item is clicked, and empty in the others while the
    // popup is open.
    std::vector<std::uint32_t> targets;
    const bool hasParent = EntityHandle(&s, e).hasParent();
    const bool anySelected = !s.entityLists.copy(&EntityListCache::selectedVectors).empty();
    if (ImGui::MenuItem("\u2026 to All Vectors")) targets = vectorStyleTargets(VectorApplyTarget::All, s, e);
    if (ImGui::MenuItem("\u2026 to Vectors of the Same Type", nullptr, false, hasParent))
        targets = vectorStyleTargets(VectorApplyTarget::SameType, s, e);
    if (ImGui::MenuItem("\u2026 to Selected Vectors", nullptr, false, anySelected))
        targets = vectorStyleTargets(VectorApplyTarget::Selected, s, e);
    ImGui::EndPopup();
    // Reached in every frame the popup is open, so the row may become dirty only when the call
    // reports a change.
    if (applyVectorStyleTo(s, e, targets)) row.dirty = true;
}

} // namespace

// The context pointer is kept in the tab and copied into the style row's callback, so the context
// must outlive both.
VectorEntityTab::VectorEntityTab(const InspectorContext* context)
    : EntityTab("Properties", EntityTabKind::Vector, "VectorEntityTab"), context(context) {
    listTitle = "List of Vectors";
    showEntityList = true;
    addSection("General", 32);
    addRow(std::make_unique<TextPropertyRow>(nameRowPrototype()));
    addRow(std::make_unique<TextPropertyRow>(noteRowPrototype()));
    addSection("Properties", 32);
    // The value is read again at each draw, so a change made elsewhere appears at once. The stored
    // copy in savedValue is used only to write the old position back.
    addRow(std::make_unique<Vec3Row>(
        "Position", "objPosition",
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            row.savedValue = readVector<Scene::Vec3d>(s, e, [](const VectorHandle& h) { return h.coordinate(); });
        },
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            Scene::Vec3d p = readVector<Scene::Vec3d>(s, e, [](const VectorHandle& h) { return h.coordinate(); });
            if (inputVector3d("vecPosition", p.data(), vectorFieldRowWidth(), "%.3f", 0,
                              "The spatial X position of the vector.", "The spatial Y position of the vector.",
                              "The spatial Z position of the vector.")) {
                // Writes only when the input reports an edit; drawing alone leaves the component
                // and the row's state untouched.
                writeComponent<Scene::CoordinateComponent>(s, e, [&](auto& c) { c.value = p; });
                markEdited(row);
            }
        },
        update<Vec3Row>,
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            writeComponent<Scene::CoordinateComponent>(s, e, [&](auto& c) { c.value = row.savedValue; });
            row.dirty = true;
        },
        "The spatial position of the vector.", "inputPosition", true, true, false));
    // The three components are passed on as entered. Nothing here scales them to unit length,
    // unlike changeVectorLength, so (0, 3, 4) is handed over in just that form.
    addRow(std::make_unique<Vec3Row>(
        "Direction", "objDirection",
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            row.savedValue = readVector<Scene::Vec3d>(s, e, [](const VectorHandle& h) { return h.vectorDirection(); });
        },
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            Scene::Vec3d d = readVector<Scene::Vec3d>(s, e, [](const VectorHandle& h) { return h.vectorDirection(); });
            if (inputVector3d("vecDirection", d.data(), vectorFieldRowWidth(), "%.3f", 0,
                              "The x-component of the directional vector.",
                              "The y-component of the directional vector.",
                              "The z-component of the directional vector."))
                changeVectorDirection(row, s, e, d);
        },
        update<Vec3Row>,
        [](Vec3Row& row, Structure& s, std::uint32_t e) {
            setDirection(s, e, row.savedValue);
            row.dirty = true;
        },
        "The direction of the vector.", "inputDirection", true, true, false));
    // An edit goes through changeVectorLength and so also rewrites the direction as a unit vector.
    addRow(std::make_unique<LengthRow>(
        "Length", "objLength",
        [](LengthRow& row, Structure& s, std::uint32_t e) {
            row.savedValue = readVector<float>(s, e, [](const VectorHandle& h) { return h.vectorLength(); });
        },
        [](LengthRow& row, Structure& s, std::uint32_t e) {
            float length = readVector<float>(s, e, [](const VectorHandle& h) { return h.vectorLength(); });
            if (inputFloat("###length", &length, 0.01f, 0.1f, "%.2f \u00c5")) changeVectorLength(row, s, e, length);
        },
        update<LengthRow>,
        [](LengthRow& row, Structure& s, std::uint32_t e) {
            // The absolute value keeps the rule of changeVectorLength that a stored length is
            // never negative.
            emplaceOrReplace(s, e, Scene::LengthComponent{std::fabs(row.savedValue)});
            row.dirty = true;
        },
        "The displayed length of the vector.", "inputLength", true, true, false));
    addSection("Style", 32);
    addRow(std::make_unique<TypeRow>(
        "Type", "objType",
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            // Saves whether the component was present along with the type, because a vector
            // without one still reports a type through its handle.
            row.savedValue = {readVector<std::int32_t>(s, e, [](const VectorHandle& h) { return h.vectorStyle(); }),
                              hasComponent<Scene::UnionStyleComponent>(s, e)};
        },
        drawTypeRow, update<TypeRow>,
        [](TypeRow& row, Structure& s, std::uint32_t e) {
            // If there was no custom type before, the component is removed again and the saved
            // number is ignored. Writing it back would turn the scene's type into a custom one.
            if (row.savedValue.present)
                emplaceOrReplace(s, e, Scene::UnionStyleComponent{row.savedValue.value});
            else
                removeComponent<Scene::UnionStyleComponent>(s, e);
            row.dirty = true;
        },
        "Sets a custom vector type for this vector.", "inputType", true, true, false));
    addRow(makeOptionalRow<Scene::ColorComponent, Scene::Color>(
        "Color", "objColor", "Sets the color of the vector.", "inputColor", "##hasColor",
        "Enables/Disables a custom color for this vector.",
        [](Structure& s, std::uint32_t e) {
            return readVector<Scene::Color>(s, e, [](const VectorHandle& h) { return h.vectorColor(); });
        },
        [](Scene::Color& c) { return ImGui::ColorEdit4("##color", c.data(), kSwatchFlags); }, commitUpdate));
    // Describes one slider row, so that the four rows below differ only in data. The pointers
    // refer to string literals, which makes copies of the struct valid at any time.
    struct Slider {
        const char* label;
        const char* id;
        const char* tooltip;
        const char* inputId;
        const char* checkboxId;
        const char* checkboxTooltip;
        const char* widgetId;
        float low, high;
        const char* format;
        bool logarithmic;
    };
    const Slider radius{"Radius", "objRadius", "Sets the shaft radius of this vector.", "inputRadius", "##hasRadius",
                        "Enables/Disables a custom shaft radius for this vector.", "##Radius", 0.0f, 2.0f,
                        "%.2f \u00c5", false};
    // Logarithmic because the range spans three decades: the middle of the slider is about 3.16,
    // the geometric mean of 0.1 and 100, instead of about 50.
    const Slider lengthScale{"Length Scale", "objLengthScale", "Adjusts the length scale for this vector.",
                             "inputLengthScale", "##hasLengthScale",
                             "Enables/Disables a custom length scale for this vector.", "##LengthScale", 0.1f, 100.0f,
                             "%.2f", true};
    const Slider headLength{"Head Length", "objHeadLength", "Adjusts the head length scale for this vector.",
                            "inputHeadLength", "##hasHeadLength",
                            "Enables/Disables a custom head length scale for this vector.", "##HeadLength", 1.0f, 8.0f,
                            "%.2f", false};
    const Slider headWidth{"Head Width", "objHeadWidth", "Adjusts the head width scale for this vector.",
                           "inputHeadWidth", "##hasHeadWidth",
                           "Enables/Disables a custom head width scale for this vector.", "##HeadWidth", 1.0f, 8.0f,
                           "%.2f", false};
    auto slider = [](const Slider& sl) {
        // Captures the description by value. The Slider objects are locals of the constructor,
        // while the row keeps this callback and calls it long after they are gone.
        return [sl](float& v) {
            return ImGui::SliderFloat(sl.widgetId, &v, sl.low, sl.high, sl.format,
                                      sl.logarithmic ? ImGuiSliderFlags_Logarithmic : ImGuiSliderFlags_None);
        };
    };
    // The component argument serves only to name the type C; its value is not used. Capturing by
    // reference is fine for this lambda, which runs only inside the constructor, but the getter is
    // copied into the row's callback because that one lives on.
    auto add = [&](const Slider& sl, auto component, float (VectorHandle::*getter)() const) {
        using C = decltype(component);
        addRow(makeOptionalRow<C, float>(
            sl.label, sl.id, sl.tooltip, sl.inputId, sl.checkboxId, sl.checkboxTooltip,
            [getter](Structure& s, std::uint32_t e) {
                return readVector<float>(s, e, [getter](const VectorHandle& h) { return (h.*getter)(); });
            },
            slider(sl), commitUpdate));
    };
    // The Radius row reads width() and is tied to WidthComponent; no factor of two is applied here
    // between the two terms. Component and getter must belong together in each of these calls, as
    // the compiler would accept any float getter.
    add(radius, Scene::WidthComponent{}, &VectorHandle::width);
    add(lengthScale, Scene::LengthScaleComponent{}, &VectorHandle::lengthScale);
    add(headLength, Scene::HeadLengthScaleComponent{}, &VectorHandle::headLengthScale);
    add(headWidth, Scene::HeadWidthScaleComponent{}, &VectorHandle::headWidthScale);
    // The three functions test whether the entity is a vector, write its style as text, and paste
    // such a text.
    addRow(styleRow(
        "objVectorStyle",
        {[](Structure& s, std::uint32_t e) { return s.vectorManager.isVector(e); }, vectorStyleText,
         pasteVectorStyleText},
        drawApplyPopup,
        [context](StylePropertyRow&, Structure& s, std::uint32_t) {
            // Applying a style can change many vectors at once, so this row pushes a snapshot of
            // the whole scene before the update, where the other rows built here only call
            // updateStructure.
            pushUndoSnapshot(context, s, static_cast<std::uint16_t>(SnapshotKind::WholeScene));
            updateStructure(s);
        },
        "##tagVectorStylePopup", "Copies or pastes the vector style.", "inputVectorStyle"));
}
