#pragma once

#include "scene/EntityHandle.h"
#include "scene/EntityListCache.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "ui/inspector/AtomTabs.h"
#include "ui/inspector/PropertyRow.h"
#include "ui/shell/ItemTooltip.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

struct InspectorContext;

// What the object tabs (bonds, boxes, labels, lights, vectors, lines, polyhedra, axes)
// share: component access under the registry lock, the row flags of an edit, update
// requests, the clipboard side of the style rows and the undo snapshots they record.
namespace objtab {

inline void markEdited(PropertyRow& row) {
    row.modified = true;
    row.dirty = true;
}

// f(const C*) under the registry lock held shared; f gets null when the entity is dead
// or lacks the component.
template <class C, class F>
auto readComponent(Structure& s, std::uint32_t e, F&& f) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    const C* c = s.registry.valid(entity) ? s.registry.tryGet<C>(entity) : nullptr;
    return f(c);
}

// f(C&) under the registry lock held exclusively; nothing when the component is absent.
template <class C, class F>
void writeComponent(Structure& s, std::uint32_t e, F&& f) {
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    if (!s.registry.valid(entity)) return;
    if (s.registry.contains<C>(entity)) s.registry.patch<C>(entity, [&](C& c) { f(c); });
}

template <class C>
bool hasComponent(Structure& s, std::uint32_t e) {
    std::shared_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    return s.registry.valid(entity) && s.registry.contains<C>(entity);
}

template <class C>
void emplaceOrReplace(Structure& s, std::uint32_t e, const C& value) {
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    if (s.registry.valid(entity)) s.registry.emplaceOrReplace<C>(entity, value);
}

template <class C>
void removeComponent(Structure& s, std::uint32_t e) {
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    if (s.registry.valid(entity)) s.registry.remove<C>(entity);
}

// Emplaces or replaces the entity's update request with `value`; nothing for the null id.
void setUpdateRequest(Structure& s, std::uint32_t e, std::int32_t value);
// ORs `bits` into the entity's update request, so that a pending refresh is kept.
void mergeUpdateRequest(Structure& s, std::uint32_t e, std::int32_t bits);
// The entity's update request value, 0 when it has none.
std::int32_t updateRequestValue(Structure& s, std::uint32_t e);

// A clipboard text a style paste may take: 1 to 1024 UTF-16 code units.
bool pastableLength(std::string_view text);

// The ids of `list` without `inspected`, in list order.
std::vector<std::uint32_t> othersOf(const EntityList& list, std::uint32_t inspected);
// The other ids of `list` whose parent atom has the atomic number of the inspected
// entity's parent atom; an entity whose parent is no atom is of no type and never taken.
std::vector<std::uint32_t> sameParentElementOf(Structure& s, const EntityList& list, std::uint32_t inspected);

using StyleWriter = std::string (*)(const EntityHandle&);
using StyleApplier = bool (*)(EntityHandle, std::string_view);
// The inspected entity's style, written once, applied to each target in order, each
// target then asked to rebuild when `request` is set; false without targets or style.
bool applyStyleToEach(Structure& s, std::uint32_t inspected, const std::vector<std::uint32_t>& targets,
                      StyleWriter writer, StyleApplier applier, bool request = false);
// A paste onto an entity of the tab's kind (`ofKind`): false, nothing changed, for an
// empty or too long text or one the applier refuses.
bool pasteStyle(Structure& s, std::uint32_t entity, bool ofKind, std::string_view text, StyleApplier applier);

// Records an undo snapshot of `kind` through the one path of every document edit (which
// also marks the document modified), and counts it in the context, so that the Inspector
// does not record the same edit a second time. Without a main window nothing is recorded.
void pushUndoSnapshot(const InspectorContext* context, Structure& s, std::uint16_t kind);

// How an object kind's style travels through the clipboard: whether an entity is of the
// kind, its style object text, and the paste of such a text onto it.
struct StyleClipboard {
    std::function<bool(Structure&, std::uint32_t)> isKind;
    std::function<std::string(const EntityHandle&)> textOf;
    std::function<bool(Structure&, std::uint32_t, std::string_view)> paste;
};

// The "Style" row of an object tab: copy and paste through the clipboard, the kind's
// apply popup and its commit; a paste marks the row changed.
std::unique_ptr<StylePropertyRow> styleRow(std::string_view id, StyleClipboard clipboard,
                                           StylePropertyRow::Callback popup, StylePropertyRow::Callback commit,
                                           std::string_view popupId, std::string_view tooltip,
                                           std::string_view inputId);

} // namespace objtab

namespace objtab {

// The "##has…" switch of an optional per-entity value: on stores the effective value
// (the structure's default while the entity has none), off removes the component.
template <class C, class V>
void switchOverride(PropertyRow& row, Structure& s, std::uint32_t e, bool on, const V& effective) {
    if (on)
        emplaceOrReplace(s, e, C{effective});
    else
        removeComponent<C>(s, e);
    markEdited(row);
}

// A row over an optional component C holding one V: the checkbox, then the value widget
// (disabled while off) on the width left of the undo button. `effective` reads the
// entity's value or the default and takes the registry lock itself; `widget` draws and
// reports a change, already clamped.
template <class C, class V>
std::unique_ptr<ValuePropertyRow<OptionalValue<V>>> makeOptionalRow(
    const char* label, const char* id, const char* tooltip, const char* inputId, const char* checkboxId,
    const char* checkboxTooltip, std::function<V(Structure&, std::uint32_t)> effective,
    std::function<bool(V&)> widget, std::function<void(Structure&, std::uint32_t)> commit) {
    using Row = ValuePropertyRow<OptionalValue<V>>;
    return std::make_unique<Row>(
        label, id,
        [effective](Row& row, Structure& s, std::uint32_t e) {
            row.savedValue = {effective(s, e), hasComponent<C>(s, e)};
        },
        [=](Row& row, Structure& s, std::uint32_t e) {
            bool present = hasComponent<C>(s, e);
            if (ImGui::Checkbox(checkboxId, &present)) switchOverride<C>(row, s, e, present, effective(s, e));
            showDelayedItemTooltip(checkboxTooltip);
            ImGui::SameLine();
            ImGui::BeginDisabled(!present);
            ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - rowButtonColumnWidth(kUndoGlyph));
            V value = effective(s, e);
            if (widget(value)) {
                emplaceOrReplace(s, e, C{value});
                markEdited(row);
            }
            ImGui::EndDisabled();
            showDelayedItemTooltip(tooltip);
        },
        [commit](Row&, Structure& s, std::uint32_t e) { commit(s, e); },
        [](Row& row, Structure& s, std::uint32_t e) {
            if (row.savedValue.present)
                emplaceOrReplace(s, e, C{row.savedValue.value});
            else
                removeComponent<C>(s, e);
            row.dirty = true;
        },
        tooltip, inputId, true, true, false);
}

// Colour widgets of the object tabs.
inline constexpr ImGuiColorEditFlags kSwatchFlags =
    ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoSidePreview | ImGuiColorEditFlags_AlphaBar;

} // namespace objtab
