/*
 * Builds the tools that turn pointer input into actions in a viewport and puts them into the main
 * window's four slots. A table indexed by tool id gives the maker for each tool, and a second
 * table, indexed by slot, gives the ids to install and the one to start with. Installing walks the
 * slots, makes each tool through the first table and hands it over to its slot. Both tables depend
 * on position, so a new tool id or slot needs its entry at the matching index.
 */
#include "ui/viewport/ViewportTools.h"

#include "ui/viewport/CameraTools.h"
#include "ui/viewport/EditTools.h"
#include "ui/viewport/MoveObjectsTool.h"
#include "ui/viewport/SelectionTools.h"

#include <cstddef>
#include <mutex>
#include <span>

namespace {

using ToolFactory = std::unique_ptr<ViewportTool> (*)(ToolSlot*);

template <class Tool>
std::unique_ptr<ViewportTool> make(ToolSlot* slot) {
    return std::make_unique<Tool>(slot);
}

// The factory table holds plain function pointers that take just a slot, so the roll axis is fixed
// at compile time; the three roll ids thus share one tool class.
template <ToolId Axis>
std::unique_ptr<ViewportTool> makeRoll(ToolSlot* slot) {
    return std::make_unique<RollCameraTool>(slot, Axis);
}

// One maker per tool id, indexed by id; id 0 needs none.
constexpr std::array<ToolFactory, 15> kToolFactories = {
    nullptr,                            // 0 None: every slot holds it from construction
    &make<SelectObjectsTool>,           // 1 SelectObjects
    &make<RotateCameraTool>,            // 2 RotateCamera
    &makeRoll<ToolId::RollHorizontal>,  // 3 RollHorizontal
    &makeRoll<ToolId::RollVertical>,    // 4 RollVertical
    &makeRoll<ToolId::RollSight>,       // 5 RollSight
    &make<PanCameraTool>,               // 6 PanCamera
    &make<ZoomCameraTool>,              // 7 ZoomCamera
    &make<InspectClickTool>,            // 8 InspectClick
    &make<CenterClickTool>,             // 9 CenterClick
    &make<MoveObjectsTool>,             // 10 MoveObjects
    &make<DrawOnScreenTool>,            // 11 DrawOnScreen
    &make<MeasureTool>,                 // 12 Measure
    &make<ExpandAtomsTool>,             // 13 ExpandAtoms
    &make<DeleteObjectsTool>,           // 14 DeleteObjects
};

constexpr ToolId kActionTools[] = {ToolId::PanCamera,     ToolId::RotateCamera,  ToolId::RollHorizontal,
                                   ToolId::RollVertical,  ToolId::RollSight,     ToolId::ZoomCamera,
                                   ToolId::SelectObjects, ToolId::MoveObjects,   ToolId::DrawOnScreen,
                                   ToolId::Measure,       ToolId::ExpandAtoms,   ToolId::DeleteObjects};
constexpr ToolId kInspectTools[] = {ToolId::InspectClick};
constexpr ToolId kSelectTools[] = {ToolId::SelectObjects};
constexpr ToolId kCentreTools[] = {ToolId::CenterClick};

struct SlotTools {
    std::span<const ToolId> installed;
    ToolId start;
};

// Slot 0's tools are the user's choice of action; the others are fixed.
constexpr std::array<SlotTools, 4> kSlotTools = {{
    {kActionTools, ToolId::RotateCamera},
    {kInspectTools, ToolId::InspectClick},
    {kSelectTools, ToolId::SelectObjects},
    {kCentreTools, ToolId::CenterClick},
}};

} // namespace

// The range check comes before the table access. A negative id would turn into a huge index in the
// cast and be refused by the same check.
std::unique_ptr<ViewportTool> makeViewportTool(ToolId id, ToolSlot* slot) {
    const auto index = static_cast<std::size_t>(id);
    if (index >= kToolFactories.size() || !kToolFactories[index]) return nullptr;
    return kToolFactories[index](slot);
}

// The position in the array decides the tools: slots[2] gets kSlotTools[2], whatever slot it is.
void installViewportTools(const std::array<ToolSlot*, 4>& slots) {
    for (std::size_t i = 0; i < slots.size(); ++i) {
        ToolSlot* slot = slots[i];
        if (!slot) continue;
        // Held until the end of this iteration, so another thread taking the same mutex sees the
        // slot either before the change or with its tools and start tool in place.
        std::lock_guard lock(slot->mutex());
        for (ToolId id : kSlotTools[i].installed)
            if (std::unique_ptr<ViewportTool> tool = makeViewportTool(id, slot)) slot->installTool(std::move(tool));
        // Comes after the loop because the start tool has to be installed first; each start id in
        // kSlotTools also appears in its own installed list.
        slot->setTool(kSlotTools[i].start);
    }
}
