#pragma once

#include "ui/inspector/AtomTabs.h"
#include "ui/inspector/AtomTypeTab.h"
#include "ui/inspector/AxesTab.h"
#include "ui/inspector/BondTab.h"
#include "ui/inspector/BoxTab.h"
#include "ui/inspector/LabelTab.h"
#include "ui/inspector/LightTab.h"
#include "ui/inspector/LineTab.h"
#include "ui/inspector/PolyhedronTab.h"
#include "ui/inspector/StructureTab.h"
#include "ui/inspector/VectorTab.h"
#include "scene/EntityListCache.h"
#include "ui/inspector/InspectorContext.h"
#include "ui/inspector/InspectorToolbar.h"
#include "ui/inspector/StyleTab.h"
#include "ui/inspector/SurfaceTab.h"
#include "ui/inspector/SymmetryOperationTab.h"
#include "ui/inspector/UnitCellTab.h"
#include "ui/inspector/ViewTab.h"
#include "ui/shell/PersistentLayers.h"

#include <cstdint>
#include <memory>
#include <optional>

class Structure;
class StructureList;

// What the Inspector shows beside an entity value.
namespace InspectTarget {
constexpr std::uint32_t Entity = 0; // the null entity, or one no longer alive: the structure
constexpr std::uint32_t Styles = 1;
constexpr std::uint32_t UnitCell = 2;
constexpr std::uint32_t SymmetryOperation = 3;
constexpr std::uint32_t AtomType = 4;
} // namespace InspectTarget

// The page a target of a structure gets, the kinds tested in the Inspector's order.
enum class InspectorPage : std::uint8_t {
    NoStructure,
    Structure,
    Styles,
    UnitCell,
    SymmetryOperation,
    AtomType,
    Atom,
    AsymmetricUnitAtom,
    UnitCellAtom,
    Bond,
    Box,
    Line,
    View,
    Light,
    Surface,
    Axes,
    Polyhedron,
    Vector,
    Label,
    UnknownKind,   // a live entity no manager knows
    UnknownTarget, // a target code above 4
};
// Locks: the kind tests take registryMutex shared themselves; the caller holds none.
InspectorPage inspectorPageFor(Structure* structure, std::uint32_t entity, std::uint32_t target);

// "Inspector###Inspector": the properties of one target of one structure, with the list
// of its kind, a toolbar and the tab of that kind; it commits the shown tab every frame
// and records each finished edit as one whole-scene undo entry, which marks the document
// modified. Pages of kinds whose tabs are not built yet say so.
class ImGuiLayerInspector final : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Inspector###Inspector";

    // structures null: the application context's list.
    explicit ImGuiLayerInspector(LayerStack* stack, StructureList* structures = nullptr);
    void onImGuiRender() override;

    // The inspect listeners' part: the target shown from the next frame, its tab reloaded.
    void inspect(const std::weak_ptr<Structure>& structure, std::uint32_t entity, std::uint32_t target);

    std::weak_ptr<Structure> structure;
    std::uint32_t entity = 0xFFFFFFFFu;
    std::uint32_t target = InspectTarget::Entity;
    bool needsLoad = true;

    InspectorContext context;
    AUAtomEntityTab auAtomTab{&context};
    AtomTypeEntityTab atomTypeTab;
    AtomEntityTab atomTab{&context};
    UCAtomEntityTab ucAtomTab{&context};
    ScenePanelEntityTab sceneTab{&context};
    BondEntityTab bondTab{&context};
    BoxEntityTab boxTab;
    LabelEntityTab labelTab;
    LightEntityTab lightTab;
    VectorEntityTab vectorTab{&context};
    LineEntityTab lineTab{&context};
    PolyhedronEntityTab polyhedronTab{&context};
    AxesEntityTab axesTab;
    UCPanelEntityTab unitCellTab;
    SymOpPanelEntityTab symmetryOperationTab;
    StylePanelEntityTab styleTab;
    ViewEntityTab viewTab;
    SurfacePanelEntityTab surfaceTab;

    // The page drawn in the last frame.
    InspectorPage lastPage = InspectorPage::NoStructure;

private:
    void followCurrentStructure();
    void drawContent(Structure& shown);
    void drawAtomPage(Structure& shown, AtomEntityTabBase& tab, const EntityList EntityListCache::* list);
    // The page's quick buttons; a click that changed the document is recorded at once.
    void drawToolbar(Structure& shown, ToolbarKind kind);
    void drawTabPage(Structure& shown, EntityTab& tab, std::uint32_t pageEntity,
                     std::optional<ToolbarKind> toolbar = std::nullopt);
    // The tab loaded when the target changed, then the list of its kind.
    void drawEntityListOf(Structure& shown, EntityTab& tab, const EntityList EntityListCache::* list);
    // A page of a kind with an entity list: the list, the tab's title, its rows.
    void drawObjectPage(Structure& shown, EntityTab& tab, const EntityList EntityListCache::* list,
                        std::optional<ToolbarKind> toolbar = std::nullopt);
    void recordFinishedEdit();
    void noteCommittedEdit(const EntityTab& tab);
    void reloadAfterHistoryMove(Structure& shown);

    // An edit committed while a widget is still held (a colour being dragged, a name
    // being typed) is recorded once the widget lets go.
    std::weak_ptr<Structure> editedStructure_;
    bool editPending_ = false;
    std::uint16_t editKind_ = 0;  // the undo kind of the pending edit
    // The history as the last frame saw it: the structure, its pushes and its position.
    const Structure* historyOf_ = nullptr;
    std::int32_t historyPushes_ = -1;
    std::uint32_t historyPosition_ = 0;
};

// As start-up and the menu make it.
std::unique_ptr<ImGuiLayerInspector> makeInspectorLayer(LayerStack& stack);
