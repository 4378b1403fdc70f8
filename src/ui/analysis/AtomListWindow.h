#pragma once

#include "ui/analysis/AtomListRules.h"
#include "ui/analysis/MultiSelect.h"
#include "ui/shell/PersistentLayers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SettingsStore;
class Structure;

// "Atoms": the atoms of the active structure in a sortable, filtered table; rows select
// atoms, a click inspects one, the middle button centres the view on it, and the list
// copies in six formats. The rows are entity ids; what they show is read each frame for
// the visible rows only.
class ImGuiLayerAtoms : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Atoms###Atoms";
    explicit ImGuiLayerAtoms(LayerStack* stack);
    void onImGuiRender() override;

    void loadSettings(SettingsStore& store) { settings = AtomListRules::loadSettings(store); }
    void saveSettings(SettingsStore& store) const { AtomListRules::saveSettings(store, settings); }

    // The rows of the source list whose names hold the filter (byte-wise), when anything
    // changed; then sorted. Locks: takes the structure's locks itself.
    void rebuildRows(Structure& structure, const std::vector<std::uint32_t>& source);
    // Sorts the rows; the first `sortedRows` of them, when still in order, are merged with
    // the rest sorted alone. Leaves sortedRows at 0.
    void sortRows(Structure& structure, const std::vector<AtomListRules::SortColumn>& columns, bool cartesianUnits);
    // What the rows copy, in display order.
    std::vector<AtomListRules::Row> copyRows(Structure& structure) const;
    std::array<double, 3> rowPosition(Structure& structure, std::uint32_t atom) const;
    void applySelectionRequests(Structure& structure, const std::vector<SelectionRequest>& requests);

    std::weak_ptr<Structure> structure;
    std::vector<std::uint32_t> rows;
    std::string filter;
    std::string lastFilter = "##nothing";
    AtomListRules::Settings settings;
    // The source list the rows were last built from.
    std::vector<std::uint32_t> listedSource;
    bool rowsDirty = true;
    bool resortPending = true;
    // How many leading rows are in sorted order, ahead of rows that came since the last sort.
    std::size_t sortedRows = 0;
    std::vector<AtomListRules::SortColumn> sortColumns;

private:
    // Follows a change of the source in sorted rows: drops the atoms that went, appends
    // those that came (filtered) for sortRows to merge in. False when it cannot.
    bool followSource(const std::vector<std::uint32_t>& source);
    void drawContent();
    void drawTable(Structure& structure);
    void drawCopyPopup(Structure& structure);
    void drawSettingsPopup();
    void reset();
    MultiSelect multiSelect_;
    // sortRows' keys, order and sorted rows, kept for the next sort.
    std::vector<AtomListRules::SortKey> sortKeys_;
    std::vector<std::uint32_t> sortOrder_;
    std::vector<std::uint32_t> sortedScratch_;
};

std::unique_ptr<ImGuiLayerAtoms> makeAtomListLayer(LayerStack& stack);
