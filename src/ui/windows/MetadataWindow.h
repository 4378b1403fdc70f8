#pragma once

#include "appcore/StructureList.h"
#include "commands/events/InspectionEvents.h"
#include "ui/shell/PersistentLayers.h"
#include "ui/shell/StructureSelector.h"
#include "ui/windows/MetadataRules.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class Structure;

// What the Metadata window reaches outside itself; empty members drop the request.
struct MetadataWindowServices {
    std::function<std::vector<StructureList::FileInfo>()> files;
    std::function<std::weak_ptr<Structure>()> currentStructure;
    // The combo's pick made current (focusing its view).
    std::function<void(const StructureChoice& choice)> activate;
    // A DOI or database link; the address is built by the window's rules.
    std::function<void(const std::string& url)> openUrl;
    std::function<void(ShowSaveFileDialogEvent event)> requestSaveFile;
    // The web bases of the two kinds of link (settings "Metadata"/"DoiResolver", "CodHost").
    std::string doiResolver = std::string(MetadataRules::kDefaultDoiResolver);
    std::string codHost = std::string(MetadataRules::kDefaultCodHost);
};
// The running program's: the application's structures, the main window's bus.
MetadataWindowServices programMetadataServices();

// "Metadata": the key/value data a reader kept with the current structure, filterable,
// with a copy menu per cell, DOI and database links, coloured refinement figures and an
// export of the SHELX texts a CIF carries.
class ImGuiLayerMetadata : public PersistentLayer {
public:
    static constexpr const char* kWindowName = "Metadata###Metadata";
    static constexpr const char* kNothingApplied = "##nothing";

    ImGuiLayerMetadata(LayerStack* stack, MetadataWindowServices services);
    void onImGuiRender() override;

    std::weak_ptr<Structure> structure;
    std::string filter;
    std::string appliedFilter = kNothingApplied;
    std::vector<MetadataRules::Entry> entries;
    std::vector<MetadataRules::Row> rows; // views into entries
    bool dirty = true;

private:
    void copyEntries(const std::shared_ptr<Structure>& shown);
    void drawTable();
    void drawKeyCell(const MetadataRules::Row& row);
    void drawValueCell(const MetadataRules::Row& row);
    void drawPlainCell(const MetadataRules::Row& row);

    MetadataWindowServices services_;
    // The structure whose metadata `entries` holds.
    std::weak_ptr<Structure> copiedFrom_;
};

std::unique_ptr<ImGuiLayerMetadata> makeMetadataLayer(LayerStack& stack);
