/*
 * Draws the Inspector window: each frame settles which structure and target to show, picks a page
 * for them, and lets the page's tab draw and commit its rows. The shared state is the structure,
 * entity and target plus needsLoad: code that changes the target raises the flag, and the next
 * page drawn clears it, usually after loading its tab. Row edits are held back as one pending edit
 * until no widget is active, while toolbar clicks are recorded at once. Within a frame the order
 * matters: follow the current structure, compare the history, draw, then record the finished edit.
 */
#include "ui/inspector/InspectorWindow.h"

#include "appcore/AppContext.h"
#include "appcore/StructureList.h"
#include "commands/MainWindowServices.h"
#include "commands/Events.h"
#include "scene/EntityHandle.h"
#include "scene/RegistryIds.h"
#include "scene/Structure.h"
#include "scene/StructureUpdate.h"
#include "scene/components/AtomComponents.h"
#include "scene/components/CommonComponents.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/DocumentEdits.h"
#include "ui/shell/EnqueueEvent.h"
#include "ui/shell/IconButtons.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"
#include "ui/shell/LayerStack.h"
#include "ui/shell/PropertyRows.h"
#include "vulkan/VulkanContext.h"
#include "vulkan/renderer/SceneRenderer.h"
#include "vulkan/text/FontManager.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <mutex>
#include <shared_mutex>

namespace {

// The null value is sorted out before the lock is taken. The shared lock ends with the call, so
// the answer describes that moment only, and a caller must not already hold registryMutex.
bool isAlive(Structure& s, std::uint32_t entity) {
    if (isNullEntity(entity)) return false;
    std::shared_lock lock(s.registryMutex);
    return s.registry.valid(toEntity(entity));
}

} // namespace

// The target is looked at before the entity because for some targets the second argument is no
// entity at all. With target 3 and value 5 the result is SymmetryOperation and the registry is
// never asked about 5. Only target 0 goes on to the kind tests.
InspectorPage inspectorPageFor(Structure* s, std::uint32_t entity, std::uint32_t target) {
    if (s == nullptr) return InspectorPage::NoStructure;
    switch (target) {
    case InspectTarget::Entity: break;
    case InspectTarget::Styles: return InspectorPage::Styles;
    case InspectTarget::UnitCell: return InspectorPage::UnitCell;
    case InspectTarget::SymmetryOperation: return InspectorPage::SymmetryOperation;
    case InspectTarget::AtomType: return InspectorPage::AtomType;
    default: return InspectorPage::UnknownTarget;
    }
    // A null entity and a dead one give the same page here; drawContent tells them apart by the
    // entity value it still holds.
    if (!isAlive(*s, entity)) return InspectorPage::Structure;
    // The first manager that claims the entity decides the page, so moving a test changes the
    // result for an entity that two managers would accept.
    if (s->atomManager.isAtom(entity)) return InspectorPage::Atom;
    if (s->atomManager.isAsymmetricUnitAtom(entity)) return InspectorPage::AsymmetricUnitAtom;
    if (s->atomManager.isUnitCellAtom(entity)) return InspectorPage::UnitCellAtom;
    if (s->bondManager.isBond(entity)) return InspectorPage::Bond;
    if (s->boxManager.isBox(entity)) return InspectorPage::Box;
    if (s->lineManager.isLine(entity)) return InspectorPage::Line;
    if (s->viewManager.isView(entity)) return InspectorPage::View;
    if (s->lightManager.isLight(entity)) return InspectorPage::Light;
    if (s->surfaceManager.isSurface(entity)) return InspectorPage::Surface;
    if (s->axesManager.isAxes(entity)) return InspectorPage::Axes;
    if (s->polyhedronManager.isPolyhedron(entity)) return InspectorPage::Polyhedron;
    if (s->vectorManager.isVector(entity)) return InspectorPage::Vector;
    if (s->labelManager.isLabel(entity)) return InspectorPage::Label;
    return InspectorPage::UnknownKind;
}

ImGuiLayerInspector::ImGuiLayerInspector(LayerStack* owner, StructureList* structures)
    : PersistentLayer(owner, LayerTypeId::Inspector, 49, kWindowName) {
    context.mainWindow = owner ? owner->owner() : nullptr;
    context.structures = structures;
    // A list passed in wins over the application's own; with neither, the pointer stays null.
    if (!context.structures)
        if (AppContext* app = currentAppContext()) context.structures = &app->structures;
    // The label fonts are those the text renderer found when it started; its list is not
    // changed afterwards.
    labelTab.fonts = [this] {
        // The renderer is looked up when the names are asked for, not when the layer is built.
        // Without a main window, a Vulkan context or a SceneRenderer the list comes back empty,
        // and the Label tab then asks again on a later draw.
        std::vector<std::string> names;
        VulkanContext* vulkan = context.mainWindow ? context.mainWindow->vulkanContext() : nullptr;
        if (auto* renderer = vulkan ? dynamic_cast<SceneRenderer*>(vulkan->renderer()) : nullptr) {
            names.reserve(renderer->fonts().availableFonts.size());
            for (const FontInfo& font : renderer->fonts().availableFonts) names.push_back(font.name);
        }
        return names;
    };
}

std::unique_ptr<ImGuiLayerInspector> makeInspectorLayer(LayerStack& stack) {
    return std::make_unique<ImGuiLayerInspector>(&stack);
}

// Stores the request without testing it: a dead entity or unknown code is sorted out when the page
// is chosen. The reload flag is raised even for the target already shown, so inspecting it again
// refreshes its saved values.
void ImGuiLayerInspector::inspect(const std::weak_ptr<Structure>& shown, std::uint32_t id, std::uint32_t code) {
    structure = shown;
    entity = id;
    target = code;
    needsLoad = true;
}

void ImGuiLayerInspector::followCurrentStructure() {
    const std::shared_ptr<Structure> held = structure.lock();
    const std::shared_ptr<Structure> current = context.currentStructure().lock();
    // A cleared current structure keeps the shown one as long as it stays open.
    if (held && (!current || current == held)) return;
    // Reached when the shown structure is gone or another one has become current. A target given
    // to inspect() therefore stays only while its structure is the current one or none is current.
    // If current is null here, the window falls back to its empty message.
    structure = current;
    entity = kNullEntity;
    target = InspectTarget::Entity;
    needsLoad = true;
}

// Tells a move through the history from a new entry by comparing with the previous frame. If
// pushes stay at 7 while the position goes from 7 to 6, the tab reloads; if pushes rise to 8, it
// does not, and the undo buttons keep their saved values. The first frame of a structure only
// stores the numbers.
void ImGuiLayerInspector::reloadAfterHistoryMove(Structure& shown) {
    const std::int32_t pushes = shown.undoHistory.pushesSoFar();
    const std::uint32_t position = shown.undoHistory.currentPosition();
    // Undo, Redo and a restore move the history without a push: the rows read the document
    // again, so that a value that is back shows no undo button.
    if (&shown == historyOf_ && pushes == historyPushes_ && position != historyPosition_) needsLoad = true;
    historyOf_ = &shown;
    historyPushes_ = pushes;
    historyPosition_ = position;
}

void ImGuiLayerInspector::onImGuiRender() {
    firstFrame = false;
    // The focus request applies to the next window begun, so it has to come before
    // beginTiledWindow. Clearing the flag keeps the window from grabbing the focus on every frame.
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    // With zero spacing the Indent and Unindent calls of the pages shift nothing. The matching pop
    // comes after the window has ended.
    ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, 0.0f);
    followCurrentStructure();
    // This shared pointer keeps the structure alive for the whole frame, since the pages below
    // work on a plain reference.
    const std::shared_ptr<Structure> shown = structure.lock();
    if (shown) reloadAfterHistoryMove(*shown);
    bool open = true;
    TiledLayout& layout = stack->tiledLayout;
    if (layout.beginTiledWindow(kWindowName, &open, ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
        if (!shown) {
            lastPage = InspectorPage::NoStructure;
            drawEmptyStateMessage("No structure active", "");
        } else {
            drawContent(*shown);
        }
    }
    layout.endTiledWindow();
    ImGui::PopStyleVar();
    // Stands outside the window's branch, so a pending edit is still recorded when the window's
    // content was not drawn this frame.
    recordFinishedEdit();
    if (!open) closed = true;
}

void ImGuiLayerInspector::drawContent(Structure& shown) {
    InspectorPage page = inspectorPageFor(&shown, entity, target);
    // A null entity is the normal request for this page; a value that is not null can only mean
    // that the entity is no longer valid.
    if (page == InspectorPage::Structure && !isNullEntity(entity)) {
        // The entity died meanwhile: the structure's page, loaded anew.
        entity = kNullEntity;
        needsLoad = true;
    }
    lastPage = page;
    // Several tabs hold a pointer to this context, so it must name the shown structure before one
    // of them draws.
    context.inspected = structure;
    switch (page) {
    case InspectorPage::Atom: drawAtomPage(shown, atomTab, &EntityListCache::atoms); return;
    case InspectorPage::AsymmetricUnitAtom:
        drawAtomPage(shown, auAtomTab, &EntityListCache::asymmetricUnitAtoms);
        return;
    case InspectorPage::UnitCellAtom: drawAtomPage(shown, ucAtomTab, &EntityListCache::unitCellAtoms); return;
    case InspectorPage::AtomType:
        if (needsLoad) {
            // For this target the entity field carries a number in its low seven bits: 154 (0x9A)
            // gives 26.
            atomTypeTab.atomicNumber = static_cast<std::uint8_t>(entity & 0x7F);
            atomTypeTab.entries.clear();
            needsLoad = false;
        }
        atomTypeTab.drawEntityList(shown);
        drawTabPage(shown, atomTypeTab, kNullEntity);
        return;
    case InspectorPage::Structure:
        if (needsLoad) {
            sceneTab.setEntity(shown, kNullEntity);
            needsLoad = false;
        }
        drawTabPage(shown, sceneTab, kNullEntity);
        return;
    case InspectorPage::Bond: drawObjectPage(shown, bondTab, &EntityListCache::bonds, ToolbarKind::Bond); return;
    case InspectorPage::Box: drawObjectPage(shown, boxTab, &EntityListCache::boxes, ToolbarKind::Box); return;
    case InspectorPage::Line: drawObjectPage(shown, lineTab, &EntityListCache::lines, ToolbarKind::Line); return;
    case InspectorPage::Light: drawObjectPage(shown, lightTab, &EntityListCache::lights, ToolbarKind::Light); return;
    case InspectorPage::Axes: drawObjectPage(shown, axesTab, &EntityListCache::axes, ToolbarKind::Axes); return;
    case InspectorPage::Polyhedron: drawObjectPage(shown, polyhedronTab, &EntityListCache::polyhedra, ToolbarKind::Polyhedron); return;
    case InspectorPage::Vector: drawObjectPage(shown, vectorTab, &EntityListCache::vectors, ToolbarKind::Vector); return;
    case InspectorPage::Label: drawObjectPage(shown, labelTab, &EntityListCache::labels, ToolbarKind::Label); return;
    case InspectorPage::Styles:
        // Loaded when the structure is handed over, so that each undo button goes back to
        // what the tab showed then.
        if (needsLoad) styleTab.setEntity(shown, kNullEntity);
        needsLoad = false;
        drawTabPage(shown, styleTab, kNullEntity);
        return;
    case InspectorPage::UnitCell:
        needsLoad = false;
        drawTabPage(shown, unitCellTab, kNullEntity);
        return;
    case InspectorPage::SymmetryOperation:
        if (needsLoad) {
            // Here the low eight bits of the entity field are the index, so 0x103 selects 3.
            symmetryOperationTab.selectedIndex = entity & 0xFFu;
            symmetryOperationTab.entries.clear();
            needsLoad = false;
        }
        symmetryOperationTab.drawEntityList(shown);
        drawTabPage(shown, symmetryOperationTab, kNullEntity);
        return;
    // Views have no ToolbarKind, so this page leaves out the toolbar argument.
    case InspectorPage::View: drawObjectPage(shown, viewTab, &EntityListCache::cameras); return;
    case InspectorPage::Surface: drawObjectPage(shown, surfaceTab, &EntityListCache::surfaces, ToolbarKind::Surface); return;
    case InspectorPage::UnknownKind:
        needsLoad = false;
        drawUnsupportedMessage("Object type not implemented yet", "");
        return;
    default:
        needsLoad = false;
        drawUnsupportedMessage("Inspector type not implemented yet", "");
        return;
    }
}

void ImGuiLayerInspector::drawTabPage(Structure& shown, EntityTab& tab, std::uint32_t pageEntity,
                                      std::optional<ToolbarKind> toolbar) {
    if (!ImGui::GetCurrentWindow()->SkipItems) separatorText(tab.title.c_str());
    ImGui::Indent();
    if (toolbar) drawToolbar(shown, *toolbar);
    // Taken before draw(), so that snapshots pushed by draw() or by commitAll() both count. If the
    // counter goes from 3 to 4, the edit is not noted a second time. commitAll() stands first in
    // the condition below and therefore runs in either case.
    const std::uint32_t pushedBefore = context.snapshotsPushed;
    tab.draw(shown, pageEntity);
    // A tab that recorded its own snapshots has recorded the edit.
    if (tab.commitAll(shown, pageEntity) && context.snapshotsPushed == pushedBefore) noteCommittedEdit(tab);
    ImGui::Unindent();
}

void ImGuiLayerInspector::drawEntityListOf(Structure& shown, EntityTab& tab, const EntityList EntityListCache::* list) {
    if (needsLoad) {
        tab.setEntity(shown, entity);
        tab.entries.clear();
        needsLoad = false;
    }
    // The list is held by value, so drawing does not depend on later changes to the cache.
    const EntityList ids = shown.entityLists.copy(list);
    tab.drawEntityList(shown, ids, [this](std::uint32_t chosen) {
        // A choice only changes the target; the tab is loaded for it in the next frame, when
        // drawContent picks the page again.
        entity = chosen;
        target = InspectTarget::Entity;
        needsLoad = true;
    });
}

void ImGuiLayerInspector::drawObjectPage(Structure& shown, EntityTab& tab, const EntityList EntityListCache::* list,
                                         std::optional<ToolbarKind> toolbar) {
    drawEntityListOf(shown, tab, list);
    drawTabPage(shown, tab, entity, toolbar);
}

// Differs from drawObjectPage in two ways: the toolbar appears only for the tab that is atomTab
// itself, and a successful commit is noted without looking at snapshotsPushed.
void ImGuiLayerInspector::drawAtomPage(Structure& shown, AtomEntityTabBase& tab,
                                       const EntityList EntityListCache::* list) {
    drawEntityListOf(shown, tab, list);
    if (!ImGui::GetCurrentWindow()->SkipItems) separatorText(tab.title.c_str());
    ImGui::Indent();
    if (&tab == &atomTab) drawToolbar(shown, ToolbarKind::Atom);
    tab.draw(shown, entity);
    if (tab.commitAll(shown, entity)) noteCommittedEdit(tab);
    ImGui::Unindent();
}

void ImGuiLayerInspector::drawToolbar(Structure& shown, ToolbarKind kind) {
    const ToolbarChange change = drawInspectorToolbar(kind, shown, entity, structure, context);
    // An empty kind equals no value, so a frame without a click passes both tests and records
    // nothing. Selection has its own path because it must not mark the document as modified.
    if (change.kind == SnapshotKind::Selection)
        recordSelectionChange(context.mainWindow, structure);
    else if (change.kind)
        recordDocumentEdit(context.mainWindow, structure, *change.kind);
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

// For example, kinds 3 and 3 stay 3, while 3 followed by 5 becomes 0. A further 5 still differs
// from 0, so the mix stays 0 until it is recorded.
void ImGuiLayerInspector::noteCommittedEdit(const EntityTab& tab) {
    // Edits of different kinds waiting together are recorded as one whole-scene entry.
    editKind_ = editPending_ && editKind_ != tab.committedKind ? 0 : tab.committedKind;
    // Kept apart from the shown structure, because the window may have moved to another one by the
    // time the widget is released.
    editedStructure_ = structure;
    editPending_ = true;
}

void ImGuiLayerInspector::recordFinishedEdit() {
    // A drag that commits on forty frames in a row thus ends as one undo entry, made on the first
    // frame without an active widget.
    if (!editPending_ || ImGui::IsAnyItemActive()) return;
    editPending_ = false;
    recordDocumentEdit(context.mainWindow, editedStructure_, static_cast<SnapshotKind>(editKind_));
    editKind_ = 0;
}
