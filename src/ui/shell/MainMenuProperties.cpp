/*
 * Builds the rows of the properties menu, which opens calculation windows or starts calculations,
 * and of the options menu, which changes rendering and display settings. Calculations and changes
 * that concern the main window are queued as events, while renderer options and ambient occlusion
 * are set directly on the RendererSettings. Check marks are computed when the rows are built, and
 * the actions keep raw pointers to the services, so those have to outlive the menu. A null
 * renderer reads as every option off, and a null main window means that no event is queued.
 */
#include "ui/shell/InertiaAxes.h"
#include "ui/shell/MainMenu.h"
#include "ui/shell/MainMenuSupport.h"

#include "environment/RendererSettings.h"
#include "environment/SelectionSettings.h"
#include "scene/Structure.h"
#include "scene/undo/HistorySnapshot.h"
#include "ui/shell/PersistentLayers.h"
#include "vulkan/DeviceCapabilitySet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

constexpr const char* kIconQuality = "\uf219";
constexpr const char* kIconNotifications = "\uf0a2";
constexpr const char* kIconSettings = "\uf013";
constexpr const char* kNeedsCell = "Requires a periodic structure.";

// The flag and the lock are both tested, because the state holds only a weak pointer and the
// structure may be gone although the flag is set.
bool currentHasCell(const CurrentState& state) {
    if (!state.anyStructure) return false;
    const std::shared_ptr<Structure> structure = state.structure.lock();
    return structure && hasValidUnitCell(*structure);
}

// The lines are a change like any edit: the structure is rebuilt, redrawn and one
// whole-scene snapshot makes them undoable.
std::function<void()> inertiaAxesAction(const MainMenuContext& context, std::weak_ptr<Structure> target) {
    MainWindowServices* mainWindow = context.mainWindow;
    return [mainWindow, target = std::move(target)] {
        const std::shared_ptr<Structure> structure = target.lock();
        // The order of the tests matters: addInertiaAxisLines is called only once the structure is
        // locked, and a false result returns before anything is queued, so no undo step appears
        // without a change.
        if (!structure || !addInertiaAxisLines(*structure) || !mainWindow) return;
        enqueueEvent(*mainWindow, about<ApplyStructureUpdateEvent>(target));
        enqueueEvent(*mainWindow, about<RefreshRenderDataEvent>(target));
        // Queued last, after the structure update and the refresh, so that the snapshot comes
        // behind the events that complete the edit.
        PushUndoSnapshotEvent snapshot = about<PushUndoSnapshotEvent>(target);
        snapshot.kind = static_cast<std::uint16_t>(SnapshotKind::WholeScene);
        enqueueEvent(*mainWindow, std::move(snapshot));
    };
}

// Without a renderer the answer is false, so option rows are simply unchecked and callers need no
// null test of their own.
bool hasOption(const MainMenuContext& context, RendererOption option) {
    return context.renderer && context.renderer->hasOption(option);
}

// The check mark is fixed when the row is built, but the click toggles whatever the option is by
// then, so it stays correct if the option has been changed elsewhere in between.
MenuEntry optionItem(const MainMenuContext& context, const char* label, const char* icon, RendererOption option,
                     const char* tooltip = "") {
    RendererSettings* renderer = context.renderer;
    return withTooltip(checkedItem(label, icon, nullptr, hasOption(context, option),
                                   [renderer, option] {
                                       if (renderer) renderer->toggleOption(option);
                                   }),
                       tooltip);
}

// A display CVar: flipped, then the selection display is refreshed.
MenuEntry cvarItem(const MainMenuContext& context, const char* label, bool (*get)(), void (*set)(bool)) {
    MainWindowServices* mainWindow = context.mainWindow;
    return checkedItem(label, nullptr, nullptr, get(), [mainWindow, get, set] {
        set(!get());
        if (mainWindow) enqueueEvent(*mainWindow, RefreshSelectionDisplayEvent{});
    });
}

// Levels run from 1 to 4 and labels from 0 to 3, hence level - 1: level 2 is "Normal (Default)".
// Without a renderer the current level reads as 0, which matches no row.
std::vector<MenuEntry> modelQualityEntries(const MainMenuContext& context) {
    constexpr const char* kLabels[] = {"Low", "Normal (Default)", "High", "Ultra"};
    const std::uint8_t current = context.renderer ? context.renderer->modelQuality : 0;
    MainWindowServices* mainWindow = context.mainWindow;
    std::vector<MenuEntry> entries;
    for (std::uint8_t level = 1; level <= 4; ++level) {
        const bool checked = current == level;
        entries.push_back(checkedItem(kLabels[level - 1], nullptr, nullptr, checked, [mainWindow, level, checked] {
            // Choosing the level already in use does nothing, which avoids recreating the renderer
            // for no change.
            if (checked || !mainWindow) return;
            // The new level is queued ahead of the recreation, so that the renderer is rebuilt
            // with it.
            enqueueEvent(*mainWindow, SetModelQualityEvent{level});
            enqueueEvent(*mainWindow, RecreateRendererEvent{});
        }));
    }
    return entries;
}

// Here the value is the label index itself, 0 for "Off" up to 3 for "High Quality". The change is
// applied directly to the render graph settings at the click, without an event.
std::vector<MenuEntry> ambientOcclusionEntries(const MainMenuContext& context) {
    constexpr const char* kLabels[] = {"Off", "Low Quality", "Medium Quality (Default)", "High Quality"};
    RendererSettings* renderer = context.renderer;
    // A stored quality above 3 is shown as 3, so a value of 5 still checks "High Quality". Without
    // a renderer, -1 matches no row.
    const std::int32_t current =
        renderer ? std::min(renderer->renderGraphSettings.parameters().ssaoQuality, 3) : -1;
    std::vector<MenuEntry> entries;
    for (std::int32_t value = 0; value <= 3; ++value) {
        const bool checked = current == value;
        entries.push_back(checkedItem(kLabels[value], nullptr, nullptr, checked, [renderer, value, checked] {
            if (!checked && renderer) renderer->renderGraphSettings.setAmbientOcclusionQuality(value, *renderer);
        }));
    }
    return entries;
}

// Each row stands for a pair of settings, FXAA on or off and a sample count, and the two are
// applied together. "Off" is FXAA off with one sample, not a setting of its own.
std::vector<MenuEntry> antiAliasingEntries(const MainMenuContext& context) {
    struct Row {
        const char* label;
        bool fxaa;
        std::uint32_t samples;
        const char* tooltip;
    };
    constexpr Row kOff{"Off", false, 1, "Disables all anti-aliasing (best for performance)."};
    constexpr Row kWithFxaa[] = {
        {"FXAA", true, 1, "Fast approximate anti-aliasing (very low impact on performance)."},
        {"FXAA + MSAA x2", true, 2,
         "Fast approximate anti-aliasing combined with 2x multi-sample anti-aliasing (low impact on performance)."},
        {"FXAA + MSAA x4", true, 4,
         "Fast approximate anti-aliasing combined with 4x multi-sample anti-aliasing (medium impact on performance)."},
        {"FXAA + MSAA x8", true, 8,
         "Fast approximate anti-aliasing combined with 8x multi-sample anti-aliasing (high impact on performance)."},
    };
    constexpr Row kMsaaOnly[] = {
        {"MSAA x2", false, 2, "2x Multi-sample anti-aliasing (low impact on performance)."},
        {"MSAA x4", false, 4, "4x Multi-sample anti-aliasing (medium impact on performance)."},
        {"MSAA x8", false, 8, "8x Multi-sample anti-aliasing (high impact on performance)."},
    };
    const bool fxaa = hasOption(context, RendererOption::FXAA);
    // One sample needs no device support, so "Off" and "FXAA" can always be chosen. Without a
    // capability set the multisampled rows are all disabled.
    auto offered = [&](std::uint32_t samples) {
        if (samples == 1) return true;
        if (!context.capabilities) return false;
        // Every count other than 2 and 4 is tested as 8x, so a row with a new sample count needs
        // its own case here.
        const DeviceCapability id = samples == 2   ? DeviceCapability::Msaa2x
                                    : samples == 4 ? DeviceCapability::Msaa4x
                                                   : DeviceCapability::Msaa8x;
        return context.capabilities->contains(id);
    };
    RendererSettings* renderer = context.renderer;
    MainWindowServices* mainWindow = context.mainWindow;
    // A click acts also on the checked row: the option first, then the sample count.
    auto item = [&](const Row& row) {
        // The row is captured by value because the tables are local to this function, while the
        // click comes later; the string pointers in it refer to literals and stay valid.
        MenuEntry entry = menuItem(row.label, nullptr, nullptr, offered(row.samples), [renderer, mainWindow, row] {
            if (renderer) renderer->setOption(RendererOption::FXAA, row.fxaa);
            if (mainWindow) enqueueEvent(*mainWindow, SetMultisamplingEvent{row.samples});
        });
        // Both halves must match: with 4 samples and FXAA off, "MSAA x4" is checked and "FXAA +
        // MSAA x4" is not.
        entry.checked = context.sampleCount == row.samples && fxaa == row.fxaa;
        return withTooltip(std::move(entry), row.tooltip);
    };
    std::vector<MenuEntry> entries{item(kOff), menuSeparator()};
    for (const Row& row : kWithFxaa) entries.push_back(item(row));
    entries.push_back(menuSeparator());
    for (const Row& row : kMsaaOnly) entries.push_back(item(row));
    return entries;
}

} // namespace

// Five windows can be opened without a structure; the remaining rows need one, and the last two
// also need a valid unit cell. The two helper lambdas capture by reference, which works because
// they are called only while this function runs.
std::vector<MenuEntry> propertiesMenuEntries(const MainMenuContext& context) {
    const CurrentState state = readCurrentState(context);
    const bool any = state.anyStructure;
    const bool hasCell = currentHasCell(state);
    auto window = [&](const char* label, std::int32_t typeId, bool enabled) {
        return menuItem(label, nullptr, nullptr, enabled, showOrCreateAction(context, typeId));
    };
    // The tooltip explains why a row is disabled, so it is left empty once a cell exists.
    auto periodicOnly = [&](const char* label, std::int32_t typeId) {
        return withTooltip(window(label, typeId, hasCell), hasCell ? "" : kNeedsCell);
    };
    return {
        window("Bond Valence Sum…", LayerTypeId::BVS, true),
        window("Continuous Shape Measures…", LayerTypeId::CShM, true),
        window("CHN Analysis…", LayerTypeId::CHN, true),
        window("Visible Solid Angle…", LayerTypeId::VSA, true),
        menuSeparator(),
        window("Powder Pattern…", LayerTypeId::PXRD, true),
        menuSeparator(),
        window("Calculate Charges…", LayerTypeId::CalculateCharges, any),
        menuItem("Determine Hybridization", nullptr, nullptr, any,
                 enqueueAction(context, about<DetermineHybridizationEvent>(state.structure))),
        menuItem("Calculate Inertia Axes", nullptr, nullptr, any, inertiaAxesAction(context, state.structure)),
        periodicOnly("Calculate Surface…", LayerTypeId::CalculateSurface),
        periodicOnly("Calculate Electron Density…", LayerTypeId::CalculateElectronDensity),
    };
}

// The three submenus build their rows when their callback runs, so renderer values such as the
// model quality are read then. The check marks of the plain rows are read here, as this list is
// built.
std::vector<MenuEntry> optionsMenuEntries(const MainMenuContext& context) {
    return {
        subMenu("Model Quality…", kIconQuality, true, [context] { return modelQualityEntries(context); }),
        subMenu("SSAO…", nullptr, true, [context] { return ambientOcclusionEntries(context); }),
        subMenu("Anti-Aliasing…", nullptr, true, [context] { return antiAliasingEntries(context); }),
        optionItem(context, "Render on Demand", nullptr, RendererOption::RenderOnDemand,
                   "Renders only if necessary (improves performance significantly)."),
        optionItem(context, "Level of Detail", nullptr, RendererOption::LOD,
                   "Reduces mesh complexity at a distance for better performance."),
        menuSeparator(),
        optionItem(context, "Show All Structures", nullptr, RendererOption::ShowAllStructures,
                   "If this option is disabled, only the structures of the currently selected file are displayed."),
        optionItem(context, "Show Notifications", kIconNotifications, RendererOption::Notifications),
        cvarItem(context, "Show Selection", &getSelectionsShow, &setSelectionsShow),
        cvarItem(context, "Show Hover Effect", &getRendererShowHoverEffect, &setRendererShowHoverEffect),
        cvarItem(context, "Show Crosshair", &getRendererShowCrosshair, &setRendererShowCrosshair),
        optionItem(context, "Dim Inactive Structures", nullptr, RendererOption::DimInactive),
        menuSeparator(),
        optionItem(context, "Horizontal Scrolling", nullptr, RendererOption::HorizontalScrolling),
        optionItem(context, "Reverse Zoom Direction", nullptr, RendererOption::ReverseDirection),
        menuSeparator(),
        menuItem("Show Settings…", kIconSettings, "Ctrl+,", true, enqueueAction(context, ShowSettingsWindowEvent{})),
        menuSeparator(),
        menuItem("Open Files with Vexoral…", nullptr, nullptr, true,
                 showOrCreateAction(context, LayerTypeId::OpenFilesWith)),
    };
}
