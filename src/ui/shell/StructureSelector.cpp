/*
 * Lists the open structures of the given files in one combo box and reports the row clicked in
 * this frame. Each call builds its entries anew from the weak pointers, and the preview, rows and
 * tooltips all come from that list. The choice is handed back as weak pointers, empty without a
 * click; making it the current structure is left to the caller.
 */
#include "ui/shell/StructureSelector.h"

#include "scene/SceneContext.h"
#include "scene/Structure.h"
#include "ui/shell/ImGuiCompat.h"
#include "ui/shell/ItemTooltip.h"

#include <imgui.h>

#include <fmt/format.h>

namespace {

// Weak pointers, so an entry does not keep a closed file or structure alive.
struct ComboEntry {
    std::string label;
    std::string tooltip;
    std::weak_ptr<StructureFile> file;
    std::weak_ptr<Structure> structure;
    bool selected = false;
};

// An upper bound, good enough for reserve: it adds up slots, including those buildEntries skips
// because they hold no structure.
std::size_t countLiveStructures(const std::vector<StructureList::FileInfo>& files) {
    std::size_t count = 0;
    for (const StructureList::FileInfo& info : files) {
        std::shared_ptr<StructureFile> file = info.file.lock();
        if (!file || !file->openStructures) continue;
        count += file->openStructures->size();
    }
    return count;
}

// Numbers count only what is still alive, so an expired entry leaves no gap.
std::vector<ComboEntry> buildEntries(const std::vector<StructureList::FileInfo>& files,
                                     const std::shared_ptr<Structure>& current) {
    std::vector<ComboEntry> entries;
    entries.reserve(countLiveStructures(files));
    std::uint32_t fileNumber = 0;
    for (const StructureList::FileInfo& info : files) {
        std::shared_ptr<StructureFile> file = info.file.lock();
        if (!file) continue;
        if (file->openStructures) {
            const OpenStructures& structures = *file->openStructures;
            std::uint32_t structureNumber = 0;
            for (std::size_t slot = 0; slot < structures.size(); ++slot) {
                std::shared_ptr<Structure> structure = structures.at(slot);
                if (!structure) continue;
                ComboEntry& entry = entries.emplace_back();
                entry.label = structureTitle(*structure->sceneContext(), fileNumber, structureNumber);
                entry.tooltip = file->fileName;
                entry.file = file;
                entry.structure = structure;
                // With no current structure, or an expired one, no entry is selected.
                entry.selected = current != nullptr && structure == current;
                ++structureNumber;
            }
        }
        // A file that is alive but has no structures still uses up a number. With an expired file,
        // an empty one and one holding a single structure, the only entry is numbered 2.1.
        ++fileNumber;
    }
    return entries;
}

} // namespace

std::string structureTitle(const Scene::SceneContext& sceneContext, std::uint32_t fileIndex,
                           std::uint32_t structureIndex) {
    // Widened before adding 1, so the highest 32-bit index does not wrap round to 0.
    const std::uint64_t fileNumber = std::uint64_t{fileIndex} + 1;
    const std::uint64_t structureNumber = std::uint64_t{structureIndex} + 1;
    if (sceneContext.tag.empty()) return fmt::format("{:d}.{:d}: Unnamed Structure", fileNumber, structureNumber);
    return fmt::format("{:d}.{:d}: {:s}", fileNumber, structureNumber, sceneContext.tag);
}

StructureChoice structureListCombo(const std::vector<StructureList::FileInfo>& files,
                                   const std::weak_ptr<Structure>& current, float width) {
    const std::vector<ComboEntry> entries = buildEntries(files, current.lock());
    // Stays empty when no entry is selected; the closed combo box then shows no text.
    std::string preview;
    for (const ComboEntry& entry : entries)
        if (entry.selected) preview = entry.label;

    StructureChoice choice;
    // A width of zero or less keeps the current item width; the pop below repeats the test so that
    // the two stay paired.
    if (width > 0.0f) ImGui::PushItemWidth(width);
    if (entries.empty()) {
        ImGui::BeginDisabled(true);
        if (ImGui::BeginCombo("##StructureList", "No Structures", 0)) ImGui::EndCombo();
        ImGui::EndDisabled();
    } else if (ImGui::BeginCombo("##StructureList", preview.c_str(), 0)) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const ComboEntry& entry = entries[i];
            const std::string label = fmt::format("{:s}##StructureListEntry{:d}", entry.label, i);
            if (ImGui::Selectable(label.c_str(), entry.selected)) {
                choice.file = entry.file;
                choice.structure = entry.structure;
            }
            showDelayedItemTooltip(entry.tooltip);
            // Puts the initial focus on the selected row when the list opens.
            if (entry.selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    if (width > 0.0f) ImGui::PopItemWidth();
    if (isItemHoveredDelayed()) ImGui::SetTooltip("Selected Structure");
    return choice;
}
