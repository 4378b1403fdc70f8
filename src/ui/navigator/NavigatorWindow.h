#pragma once

#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/PersistentLayers.h"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class LayerStack;
class MainWindowServices;
class Structure;
class StructureList;
class ImGuiLayerNavigator;
struct ImGuiWindow;

// What a section derived from the document stays valid until the document changes: its
// lists are rebuilt, an undo entry is pushed or restored, or the filter is edited.
struct DocumentStamp {
    const Structure* structure = nullptr;
    std::uint64_t generation = ~std::uint64_t{0};
    std::int32_t pushes = -1;
    std::uint32_t position = 0;
    std::string filter;

    bool operator==(const DocumentStamp&) const = default;
};
DocumentStamp documentStamp(Structure& structure, const std::string& filter);

// One section of the scene tree; draws its rows into the navigator's table.
class SceneTreeSection {
public:
    explicit SceneTreeSection(ImGuiLayerNavigator* navigator) : navigator(navigator) {}
    virtual ~SceneTreeSection() = default;
    virtual void draw(Structure& structure) = 0;

    // The section's header node (closed the first time it is seen); records what it drew.
    bool header(const std::string& label, bool dimmed);
    // A row drawn in this frame, by its text.
    void noteRow(std::string_view text);

    ImGuiLayerNavigator* navigator;
    // What the last frame drew: the header label (empty when the section was absent),
    // the header's id and window (where ImGui keeps its open state) and the rows' texts.
    std::string headerLabel;
    ImGuiID headerId = 0;
    ImGuiWindow* headerWindow = nullptr;
    std::vector<std::string> rowTexts;
    std::vector<ImVec2> rowPoints; // a point on each of those rows, in screen pixels
};

// "Navigator###Navigator": the scene tree of the current structure, one table with a
// section per entity kind, a search filter and three display options. Rows inspect,
// select, show, hide and delete entities. Only the rows in view are submitted, and what
// a section derives from the whole document is kept until the document changes.
class ImGuiLayerNavigator final : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Navigator###Navigator";

    // structures null: the application context's list.
    explicit ImGuiLayerNavigator(LayerStack* stack, StructureList* structures = nullptr);
    ~ImGuiLayerNavigator() override;
    void onImGuiRender() override;

    std::vector<std::unique_ptr<SceneTreeSection>> sections;
    std::weak_ptr<Structure> structure;
    std::string filterText;
    bool hoveringIndicator = true;
    bool coloredItems = true;
    bool showEmptyGroups = false;

    // Written once per frame before the sections draw.
    std::int32_t sectionIdCounter = 0;
    ImU32 dimmedTextColor = 0;

    MainWindowServices* mainWindow = nullptr;
    StructureList* structures = nullptr;

    // Raising from the rows: InspectEntityEvent queued, PushUndoSnapshotEvent at once.
    void inspect(std::uint32_t entity, std::uint32_t target) const;
    // One undo step of the kind, through the path every saved change takes (a selection
    // leaves the unsaved mark alone).
    void pushUndo(std::uint16_t kind) const;
    // A toggle's change that ends in its undo step, for the cells of rows and headers.
    std::function<void()> recorded(std::function<void()> change, SnapshotKind kind) const;

private:
    void drawTree(Structure& shown);
};

std::unique_ptr<ImGuiLayerNavigator> makeNavigatorLayer(LayerStack& stack);

// The 18 sections in their drawing order.
std::vector<std::unique_ptr<SceneTreeSection>> makeSceneTreeSections(ImGuiLayerNavigator* navigator);
