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

bool isAlive(Structure& s, std::uint32_t entity) {
    if (isNullEntity(entity)) return false;
    std::shared_lock lock(s.registryMutex);
    return s.registry.valid(toEntity(entity));
}

} // namespace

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
    if (!isAlive(*s, entity)) return InspectorPage::Structure;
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
    if (!context.structures)
        if (AppContext* app = currentAppContext()) context.structures = &app->structures;
    // The label fonts are those the text renderer found when it started; its list is not
    // changed afterwards.
    labelTab.fonts = [this] {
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
    structure = current;
    entity = kNullEntity;
    target = InspectTarget::Entity;
    needsLoad = true;
}

void ImGuiLayerInspector::onImGuiRender() {
    firstFrame = false;
    if (focusRequested) {
        ImGui::SetNextWindowFocus();
        focusRequested = false;
    }
    ImGui::PushStyleVar(ImGuiStyleVar_IndentSpacing, 0.0f);
    followCurrentStructure();
    const std::shared_ptr<Structure> shown = structure.lock();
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
    recordFinishedEdit();
    if (!open) closed = true;
}

void ImGuiLayerInspector::drawContent(Structure& shown) {
    InspectorPage page = inspectorPageFor(&shown, entity, target);
    if (page == InspectorPage::Structure && !isNullEntity(entity)) {
        // The entity died meanwhile: the structure's page, loaded anew.
        entity = kNullEntity;
        needsLoad = true;
    }
    lastPage = page;
    context.inspected = structure;
    switch (page) {
    case InspectorPage::Atom: drawAtomPage(shown, atomTab, &EntityListCache::atoms); return;
    case InspectorPage::AsymmetricUnitAtom:
        drawAtomPage(shown, auAtomTab, &EntityListCache::asymmetricUnitAtoms);
        return;
    case InspectorPage::UnitCellAtom: drawAtomPage(shown, ucAtomTab, &EntityListCache::unitCellAtoms); return;
    case InspectorPage::AtomType:
        if (needsLoad) {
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
    case InspectorPage::Bond: drawObjectPage(shown, bondTab, &EntityListCache::bonds); return;
    case InspectorPage::Box: drawObjectPage(shown, boxTab, &EntityListCache::boxes); return;
    case InspectorPage::Line: drawObjectPage(shown, lineTab, &EntityListCache::lines); return;
    case InspectorPage::Light: drawObjectPage(shown, lightTab, &EntityListCache::lights); return;
    case InspectorPage::Axes: drawObjectPage(shown, axesTab, &EntityListCache::axes); return;
    case InspectorPage::Polyhedron: drawObjectPage(shown, polyhedronTab, &EntityListCache::polyhedra); return;
    case InspectorPage::Vector: drawObjectPage(shown, vectorTab, &EntityListCache::vectors); return;
    case InspectorPage::Label: drawObjectPage(shown, labelTab, &EntityListCache::labels); return;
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
            symmetryOperationTab.selectedIndex = entity & 0xFFu;
            symmetryOperationTab.entries.clear();
            needsLoad = false;
        }
        symmetryOperationTab.drawEntityList(shown);
        drawTabPage(shown, symmetryOperationTab, kNullEntity);
        return;
    case InspectorPage::View: drawObjectPage(shown, viewTab, &EntityListCache::cameras); return;
    case InspectorPage::Surface: drawObjectPage(shown, surfaceTab, &EntityListCache::surfaces); return;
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

void ImGuiLayerInspector::drawTabPage(Structure& shown, EntityTab& tab, std::uint32_t pageEntity) {
    if (!ImGui::GetCurrentWindow()->SkipItems) separatorText(tab.title.c_str());
    ImGui::Indent();
    const std::uint32_t pushedBefore = context.snapshotsPushed;
    tab.draw(shown, pageEntity);
    // A tab that recorded its own snapshots has recorded the edit.
    if (tab.commitAll(shown, pageEntity) && context.snapshotsPushed == pushedBefore) {
        editedStructure_ = structure;
        editPending_ = true;
    }
    ImGui::Unindent();
}

void ImGuiLayerInspector::drawEntityListOf(Structure& shown, EntityTab& tab, const EntityList EntityListCache::* list) {
    if (needsLoad) {
        tab.setEntity(shown, entity);
        tab.entries.clear();
        needsLoad = false;
    }
    const EntityList ids = shown.entityLists.copy(list);
    tab.drawEntityList(shown, ids, [this](std::uint32_t chosen) {
        entity = chosen;
        target = InspectTarget::Entity;
        needsLoad = true;
    });
}

void ImGuiLayerInspector::drawObjectPage(Structure& shown, EntityTab& tab, const EntityList EntityListCache::* list) {
    drawEntityListOf(shown, tab, list);
    drawTabPage(shown, tab, entity);
}

void ImGuiLayerInspector::drawAtomPage(Structure& shown, AtomEntityTabBase& tab,
                                       const EntityList EntityListCache::* list) {
    drawEntityListOf(shown, tab, list);
    if (!ImGui::GetCurrentWindow()->SkipItems) separatorText(tab.title.c_str());
    ImGui::Indent();
    if (&tab == &atomTab) {
        drawAtomToolbar(shown);
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
    }
    tab.draw(shown, entity);
    if (tab.commitAll(shown, entity)) {
        editedStructure_ = structure;
        editPending_ = true;
    }
    ImGui::Unindent();
}

void ImGuiLayerInspector::drawAtomToolbar(Structure& shown) {
    EntityHandle atom(&shown, entity);
    const std::uint32_t id = entity;
    const bool visibleNow = atom.isVisible();
    visibilityToggleButton([&] { atom.setVisible(!atom.isVisible()); }, "atomVisibility", visibleNow, true,
                           visibleNow ? "Visible" : "Hidden");
    ImGui::SameLine();
    focusButton(
        [&] {
            Scene::Vec3d centre{};
            {
                std::shared_lock lock(shown.registryMutex);
                if (const auto* c = shown.registry.tryGet<Scene::CoordinateComponent>(toEntity(id))) centre = c->value;
            }
            if (!context.mainWindow) return;
            CenterViewOnEntityEvent event;
            event.structure = context.currentStructure();
            event.camera = kNullEntity;
            event.point = {static_cast<float>(centre[0]), static_cast<float>(centre[1]), static_cast<float>(centre[2])};
            event.flag = 1;
            enqueueEvent(*context.mainWindow, std::move(event));
        },
        "atomFocus", true, "Focus object");
    ImGui::SameLine();
    const bool selectedNow = atom.isSelected();
    selectedToggleButton(
        [&] {
            if (!atom.isSelectable()) return;
            atom.setSelected(!atom.isSelected());
            shown.entityLists.markSelectionChanged();
        },
        "atomSelected", selectedNow, true, selectedNow ? "Selected" : "Unselected");
    ImGui::SameLine();
    const bool lit = atom.hasLighting();
    lightingToggleButton(
        [&] {
            atom.toggleLighting();
            updateStructure(shown);
        },
        "atomLighting", lit, true, lit ? "Lighting enabled" : "Lighting disabled");

    std::int32_t atomId = 0, serial = 0;
    {
        std::shared_lock lock(shown.registryMutex);
        if (const auto* c = shown.registry.tryGet<Scene::AtomIDComponent>(toEntity(id))) {
            atomId = c->id;
            serial = c->serial;
        }
    }
    if (serial == 0) return;
    // The corresponding atoms are found by their serial and id, not by list position, so
    // a deleted asymmetric-unit atom never sends the button to its neighbour.
    auto goTo = [&](const char* label, const char* tooltip, const EntityList EntityListCache::* list, bool bySerial,
                    std::int32_t key) {
        ImGui::SameLine();
        if (ImGui::Button(label, ImVec2(toggleButtonWidth(), 0.0f)) && key != 0 && context.mainWindow) {
            const EntityList candidates = shown.entityLists.copy(list);
            std::uint32_t found = kNullEntity;
            {
                std::shared_lock lock(shown.registryMutex);
                for (std::uint32_t candidate : candidates) {
                    const auto* c = shown.registry.tryGet<Scene::AtomIDComponent>(toEntity(candidate));
                    if (c && (bySerial ? c->serial : c->id) == key) {
                        found = candidate;
                        break;
                    }
                }
            }
            if (!isNullEntity(found)) {
                InspectEntityInInspectorEvent event;
                event.structure = structure;
                event.entity = found;
                event.kind = InspectTarget::Entity;
                enqueueEvent(*context.mainWindow, std::move(event));
            }
        }
        showDelayedItemTooltip(tooltip);
    };
    goTo("AU", "Go to the corresponding atom of the asymmetric unit.", &EntityListCache::asymmetricUnitAtoms, true,
         serial);
    goTo("UC", "Go to the corresponding atom of the unit cell.", &EntityListCache::unitCellAtoms, false, atomId);
}

void ImGuiLayerInspector::recordFinishedEdit() {
    if (!editPending_ || ImGui::IsAnyItemActive()) return;
    editPending_ = false;
    if (!context.mainWindow) return;
    // The one path of every document edit: it marks the document modified and pushes the
    // undo snapshot.
    triggerEvent(*context.mainWindow,
                 PushUndoSnapshotEvent{{editedStructure_}, 1, static_cast<std::uint16_t>(SnapshotKind::WholeScene), 0});
}
