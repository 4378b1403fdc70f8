/*
 * Serves the inspector's object tabs: it stores update requests on entities, picks the entities a
 * style goes to, and moves styles as text between entities and the clipboard. An apply runs from a
 * target list, built by othersOf or sameParentElementOf, into applyStyleToEach, while a paste
 * passes the length test in pasteStyle first. The helpers that touch the registry lock the
 * structure's registryMutex themselves, so a caller must not already hold it.
 */
#include "ui/shell/DocumentEdits.h"
#include "ui/inspector/ObjectTabRows.h"

#include "io/native/Clipboard.h"

#include "commands/Events.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/shell/EnqueueEvent.h"

#include <QString>

namespace objtab {

void setUpdateRequest(Structure& s, std::uint32_t e, std::int32_t value) {
    if (isNullEntity(e)) return;
    emplaceOrReplace(s, e, Scene::UpdateRequestComponent{value});
}

void mergeUpdateRequest(Structure& s, std::uint32_t e, std::int32_t bits) {
    if (isNullEntity(e)) return;
    // The read and the write share one exclusive lock, so bits set by another thread in between
    // can't be lost. A pending 2 merged with 1 is stored as 3.
    std::unique_lock lock(s.registryMutex);
    const ecs::Entity entity = toEntity(e);
    if (!s.registry.valid(entity)) return;
    const auto* now = s.registry.tryGet<Scene::UpdateRequestComponent>(entity);
    s.registry.emplaceOrReplace<Scene::UpdateRequestComponent>(entity, (now ? now->value : 0) | bits);
}

std::int32_t updateRequestValue(Structure& s, std::uint32_t e) {
    return readComponent<Scene::UpdateRequestComponent>(s, e, [](const auto* c) { return c ? c->value : 0; });
}

std::unique_ptr<StylePropertyRow> styleRow(std::string_view id, StyleClipboard clipboard,
                                           StylePropertyRow::Callback popup, StylePropertyRow::Callback commit,
                                           std::string_view popupId, std::string_view tooltip,
                                           std::string_view inputId) {
    return std::make_unique<StylePropertyRow>(
        "Style", id,
        [clipboard](StylePropertyRow&, Structure& s, std::uint32_t e) {
            if (clipboard.isKind(s, e)) setClipboardText(clipboard.textOf(EntityHandle(&s, e)));
        },
        [clipboard](StylePropertyRow& row, Structure& s, std::uint32_t e) {
            // A refused text leaves the row clean, so no commit follows it.
            if (clipboard.paste(s, e, styleTextFromClipboard())) row.dirty = true;
        },
        std::move(popup), std::move(commit), popupId, tooltip, inputId, true, true);
}

bool pastableLength(std::string_view text) {
    if (text.empty()) return false;
    // The limit counts UTF-16 units, not bytes: 1024 letters "é" take 2048 bytes and still pass,
    // while an emoji outside the basic plane counts as two.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).size() <= 1024;
}

std::vector<std::uint32_t> othersOf(const EntityList& list, std::uint32_t inspected) {
    std::vector<std::uint32_t> out;
    out.reserve(list.size());
    for (std::uint32_t id : list)
        if (id != inspected) out.push_back(id);
    return out;
}

std::vector<std::uint32_t> sameParentElementOf(Structure& s, const EntityList& list, std::uint32_t inspected) {
    std::vector<std::uint32_t> out;
    std::shared_lock lock(s.registryMutex);
    const ecs::Registry& r = s.registry;
    const auto* parents = r.find<Scene::ParentComponent>();
    const ecs::SharedReader<Scene::AtomDataComponent> atoms(r);
    if (parents == nullptr || !atoms) return out;
    auto elementOf = [&](std::uint32_t id, std::uint8_t& z) {
        const auto* p = parents->tryGet(toEntity(id));
        // The parent id is tested for a live entity before the atom lookup, so a stale id counts
        // as having no parent atom.
        if (p == nullptr || isNullEntity(p->parent) || !r.valid(toEntity(p->parent))) return false;
        const auto* a = atoms.tryGet(toEntity(p->parent));
        if (a == nullptr) return false;
        z = a->atomicNumber;
        return true;
    };
    std::uint8_t z = 0;
    if (!elementOf(inspected, z)) return out;
    for (std::uint32_t id : list) {
        std::uint8_t other = 0;
        if (id != inspected && elementOf(id, other) && other == z) out.push_back(id);
    }
    return out;
}

bool applyStyleToEach(Structure& s, std::uint32_t inspected, const std::vector<std::uint32_t>& targets,
                      StyleWriter writer, StyleApplier applier, bool request) {
    if (targets.empty()) return false;
    const std::string style = writer(EntityHandle(&s, inspected));
    if (style.empty()) return false;
    // The appliers' results are not collected: true means that there was a style and at least one
    // target, not that each target accepted it.
    for (std::uint32_t t : targets) {
        applier(EntityHandle(&s, t), style);
        if (request) setUpdateRequest(s, t, 1);
    }
    return true;
}

bool pasteStyle(Structure& s, std::uint32_t entity, bool ofKind, std::string_view text, StyleApplier applier) {
    return ofKind && pastableLength(text) && applier(EntityHandle(&s, entity), text);
}

void pushUndoSnapshot(const InspectorContext* context, Structure& s, std::uint16_t kind) {
    if (context == nullptr || context->mainWindow == nullptr) return;
    std::shared_ptr<Structure> target = context->inspected.lock();
    // The recorder needs a shared pointer to the very structure being edited. The inspected one is
    // tried first, then the current one; if neither is `s`, nothing is recorded or counted.
    if (target.get() != &s) target = context->currentStructure().lock();
    if (target.get() != &s) return;
    ++context->snapshotsPushed;
    recordDocumentEdit(context->mainWindow, target, static_cast<SnapshotKind>(kind));
}

} // namespace objtab
